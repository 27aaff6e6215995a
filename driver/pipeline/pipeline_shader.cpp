/*
 * Keeps a shader in the form that pipelines are made from: copies of the runtime's arrays, the
 * translated program and, for a geometry shader, its stream-output table. CopyShaderDescArrays
 * fills a description, which Create moves into a new shader before BuildIl translates it. A vertex
 * shader is left untranslated there, and TranslateDxbc can be called for it later with an element
 * layout.
 */
#include "driver/pipeline/pipeline_shader.h"

#include <bit>

#include "driver/pipeline/descriptor_layout.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"

namespace yub {
namespace {

// The second token of a shader gives its length in dwords.
constexpr uint32_t kLengthToken = 1;

// True also when there is nothing to copy; false means only that the append failed. It adds to
// what `to` already holds, which lets several arrays be joined in one.
template <typename T>
bool CopyArray(const T* from, uint32_t count, HeapVector<T>& to) {
    return count == 0 || !from || to.Append(std::span(from, count));
}

// A gap of n components is written as a mask of n ones from bit 0 up.
uint32_t GapComponents(uint32_t mask) {
    // Masks 0x1, 0x3, 0x7 and 0xF give 1, 2, 3 and 4 components. A larger mask still gives 4, and
    // 0 gives 0.
    return mask >= 8 ? 4 : mask >= 4 ? 3 : mask >= 2 ? 2 : mask;
}

}  // namespace

HResult CopyShaderDescArrays(const uint32_t* code, const ddi::StageSignatures* signatures,
                             const ddi::StreamOutputShaderDesc* streamOutput,
                             const ddi::TessellationSignatures* tessellation, ShaderDesc& desc) {
    // The length is read from the code itself, so the caller must pass at least two tokens and as
    // many dwords as the second one states.
    if (code && !CopyArray(code, code[kLengthToken], desc.code)) {
        return kOutOfMemory;
    }
    // Tessellation signatures take precedence over plain ones when both are given. The order of
    // the copies matters, since the counts are what divides the joined array: with 3 inputs and 2
    // outputs, the outputs start at index 3 and the patch constants at 5.
    if (tessellation) {
        if (!CopyArray(tessellation->inputs, tessellation->inputCount, desc.signatures) ||
            !CopyArray(tessellation->outputs, tessellation->outputCount, desc.signatures) ||
            !CopyArray(tessellation->patchConstants, tessellation->patchConstantCount, desc.signatures)) {
            return kOutOfMemory;
        }
        desc.inputCount = tessellation->inputCount;
        desc.outputCount = tessellation->outputCount;
        desc.patchConstantCount = tessellation->patchConstantCount;
    } else if (signatures) {
        if (!CopyArray(signatures->inputs, signatures->inputCount, desc.signatures) ||
            !CopyArray(signatures->outputs, signatures->outputCount, desc.signatures)) {
            return kOutOfMemory;
        }
        desc.inputCount = signatures->inputCount;
        desc.outputCount = signatures->outputCount;
    }
    if (streamOutput) {
        desc.rasterizedStream = streamOutput->rasterizedStream;
        if (!CopyArray(streamOutput->entries, streamOutput->entryCount, desc.streamOutput) ||
            !CopyArray(streamOutput->strides, streamOutput->strideCount, desc.strides)) {
            return kOutOfMemory;
        }
    }
    return kOk;
}

UniquePtr<PipelineShader> PipelineShader::Create(HwlDeviceContext* context, const HwlDeviceSettings& settings,
                                                 ShaderDesc&& desc, HResult* result) {
    UniquePtr<PipelineShader> shader = New<PipelineShader>(context, std::move(desc));
    HResult status = shader ? shader->BuildIl(settings) : kOutOfMemory;
    if (result) {
        *result = status;
    }
    return Failed(status) ? nullptr : std::move(shader);
}

HResult PipelineShader::BuildIl(const HwlDeviceSettings& settings) {
    HResult result = kOk;
    // A shader without code is not an error: it simply has no translated program.
    if (desc_.stage != PipelineStage::Vertex && !desc_.code.empty()) {
        il_ = New<IlHolder>();
        if (!il_) {
            return kOutOfMemory;
        }
        if (TranslateDxbc(desc_, settings, *il_) != TranslateStatus::Ok) {
            // Dropping the holder keeps Il() null after a failed translation. The status is only
            // noted here, so a geometry shader still goes on to its stream-output table.
            il_.reset();
            result = kFail;
        }
    }
    if (desc_.stage == PipelineStage::Geometry) {
        const HResult table = BuildStreamOutTable();
        // A translation failure outranks whatever the table reports.
        result = Failed(result) ? result : table;
    }
    return result;
}

TranslateStatus PipelineShader::TranslateDxbc(const ShaderDesc& desc, const HwlDeviceSettings& settings,
                                              IlHolder& holder, InputLayout elementLayout) {
    TranslationOptions options;
    options.flags.Set(TranslationFlag::RangeBinding, settings.descriptorLayoutGenerationB);
    // Minimum precision promises at least 16 bits, so values are held and computed in 32 bits whatever the device's
    // half-precision setting says: the 16-bit operations are missing on some generations, and the interpolated inputs
    // and colour outputs are 32-bit values that they would read and write without conversion.
    options.inputLayout = elementLayout;
    // The table is borrowed from the layout, which must therefore live until the translation is
    // done.
    options.bindingTable = desc.layout ? &desc.layout->Bindings() : nullptr;
    const TranslateStatus status = TranslateDxbcToIl(desc.code, options, holder.program);
    holder.succeeded = status == TranslateStatus::Ok;
    return status;
}

HResult PipelineShader::BuildStreamOutTable() {
    // Without entries there is no table at all, so StreamOut() returns null and the rasterized
    // stream is not carried over.
    if (desc_.streamOutput.empty()) {
        return kOk;
    }
    streamOut_ = New<StreamOutTable>();
    // Room for every entry is reserved up front, which is why the results of the PushBack calls
    // below can be ignored.
    if (!streamOut_ || !streamOut_->entries.Reserve(desc_.streamOutput.size())) {
        streamOut_.reset();
        return kOutOfMemory;
    }
    for (const ddi::StreamOutputEntry& entry : desc_.streamOutput) {
        // For a real register the component count is the number of set bits among the low four:
        // mask 0xB gives 3. A gap names no register, so its mask is read as a length instead.
        const bool gap = entry.registerIndex == StreamOutTable::kGap;
        (void)streamOut_->entries.PushBack(
            {.stream = entry.stream,
             .outputSlot = entry.outputSlot,
             .componentCount =
                 gap ? GapComponents(entry.registerMask)
                     : static_cast<uint32_t>(std::popcount(entry.registerMask & StreamOutTable::kRegisterComponents)),
             .registerIndex = entry.registerIndex,
             .mask = entry.registerMask});
    }
    streamOut_->rasterizedStream = desc_.rasterizedStream;
    // Strides go from bytes to dwords, so 16 becomes 4. Slots past the given strides are set to 0,
    // and strides beyond the table's four slots are ignored.
    for (uint32_t i = 0; i < streamOut_->strides.size(); ++i) {
        streamOut_->strides[i] = i < desc_.strides.size() ? desc_.strides[i] / 4 : 0;
    }
    return kOk;
}

}  // namespace yub

// The bound compute shader as one ELF image for a debugger: its machine code, the IL it was compiled from, where the
// hardware keeps thread ids and reserved registers, and a minimal DWARF unit over the line program.

#include <array>
#include <cstring>

#include "driver/core/elf_writer.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"

namespace yub {
namespace {

// The one request the operation serves: the compiled compute shader.
constexpr uint32_t kComputeShaderRequest = 0;
constexpr uint16_t kNoScratchOffsetRegister = 0xFFFF;

// One abbreviation: a compile unit without children whose one attribute is the statement list, as a data1. The
// table ends with the null abbreviation, without which a reader finds none.
constexpr std::array<uint8_t, 8> kDebugAbbrev = {0x01, 0x11, 0x00, 0x10, 0x0B, 0x00, 0x00, 0x00};
// A version-2 unit of length 10 over abbreviation 0 with 8-byte addresses; its entry's statement list starts at 0.
constexpr std::array<uint8_t, 14> kDebugInfo = {0x0A, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00};

template <typename T>
std::span<const std::byte> BytesOf(const T& value) {
    return std::as_bytes(std::span(&value, 1));
}

std::span<const std::byte> BlobBytes(const sc::ScBufferDescriptor& buffer) {
    return {static_cast<const std::byte*>(buffer.data), buffer.data ? buffer.size : 0};
}

// The sections are added unchecked: one the writer cannot take is absent from the image.
void AddSection(ElfWriter& writer, std::string_view name, std::span<const std::byte> data) {
    static_cast<void>(writer.AddSection(name, data));
}

void AddExtraShaderSections(ElfWriter& writer, const sc::ScCompileOutput& output) {
    for (const sc::ScNamedBlob* blob : {&output.debugBlob, &output.scratchBlob}) {
        if (blob->name && blob->buffer.data && blob->buffer.size != 0) {
            AddSection(writer, blob->name, BlobBytes(blob->buffer));
        }
    }
}

void AddDwarfStubSections(ElfWriter& writer) {
    AddSection(writer, ".debug_abbrev", std::as_bytes(std::span(kDebugAbbrev)));
    AddSection(writer, ".debug_info", std::as_bytes(std::span(kDebugInfo)));
}

HResult AddDebugLineSection(ElfWriter& writer, const HwlShaderDebugInfo* debug) {
    HResult result = kOk;
    if (debug && debug->hasLineProgram) {
        if (debug->lineProgram.empty()) {
            result = kOutOfMemory;
        } else if (!writer.AddSection(".debug_line", debug->lineProgram)) {
            result = kFail;
        }
    }
    AddDwarfStubSections(writer);
    return result;
}

}  // namespace

HResult HwlDevice::GetShaderDebugElf(const uint32_t* request, ShaderDebugImage* result) {
    if (!request || request[0] != kComputeShaderRequest) {
        return kNotImpl;
    }
    auto* stage = static_cast<HwlComputeStage*>(bound_.stages[ToUnderlying(DdiStage::Compute)]);
    // A stage that has not made its object has no image: the query compiles nothing, though it waits for a compile
    // that the stage queued.
    HwlComputeShader* object = stage ? stage->MadeObject() : nullptr;
    if (object) {
        object->FinishJob();
    }
    if (!object || !object->IsCompiled()) {
        return kFail;
    }
    ElfWriter writer;
    const sc::ScCompileOutput& output = object->Output();
    const uint32_t scratchRegister = output.scratchOffsetRegister;
    if (output.scratchOffsetRegister != kNoScratchOffsetRegister) {
        AddSection(writer, ".kez_scratch_buffer_wave_offset_sgpr_idx", BytesOf(scratchRegister));
    }
    // The trap handler's vector registers are the client's reserve at the top of the program's.
    const uint32_t trapRegister = output.totalVectorRegisters - output.reservedVectorRegisters;
    AddSection(writer, ".kez_trap_reserved_vgpr_idx", BytesOf(trapRegister));

    const HwlShaderCode& code =
        stage->Links().Has(LinkFlag::UsesLinkedCode) && stage->Linked() ? stage->Linked()->OwnCode() : stage->OwnCode();
    const bool hasRecord = !code.il.empty() || code.debug;
    const HwlShaderDebugInfo* debug = code.debug;
    HResult pending = kOk;
    if (hasRecord) {
        AddSection(writer, ".ruzod", std::as_bytes(code.il));
        const std::array<uint32_t, 2> threadIds = {
            debug ? debug->threadIdLocation : 0,
            ChipSettings().waveSize * (debug ? debug->threadIdMultiplier : 0) * 16};
        AddSection(writer, ".kez_threadid_loc", std::as_bytes(std::span(threadIds)));
        if (debug && debug->hasVariableNames) {
            if (debug->variableNames.empty()) {
                pending = kOutOfMemory;
            } else {
                AddSection(writer, ".kez_varnames", debug->variableNames);
            }
        }
        AddSection(writer, ".kez_threadgroup_size", std::as_bytes(std::span(object->ThreadCounts())));
    }
    AddSection(writer, ".text", BlobBytes({output.code, output.codeSize}));
    AddExtraShaderSections(writer, output);
    if (Failed(pending)) {
        return pending;
    }
    if (hasRecord) {
        YUB_RETURN_IF_FAILED(AddDebugLineSection(writer, debug));
    }

    const uint32_t size = writer.GetImageSize();
    auto* image = result ? static_cast<std::byte*>(DrvHeapAlloc(size)) : nullptr;
    if (!image) {
        return kOutOfMemory;
    }
    if (!writer.Write({image, size})) {
        DrvHeapFree(image);
        return kFail;
    }
    *result = {.image = image, .size = size};
    return kOk;
}

}  // namespace yub

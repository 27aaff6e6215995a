#include "driver/pipeline/hwl/ps_record.h"

#include <bit>

#include "compiler/include/compile_output.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/compile_job.h"
#include "driver/pipeline/hwl/gfx_pipeline_desc.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/register_writer.h"
#include "driver/pipeline/states/state_blocks.h"

namespace yub {
namespace {

// The parameter slot of an input that no stage writes: the input takes its default value.
constexpr uint32_t kUnwrittenSlot = 32;
constexpr uint32_t kLimitWordValue = 0xFFFF;
constexpr BitField<0, 6> kInputOffset{};
constexpr BitField<8, 2> kInputDefault{};
constexpr BitFlag<10> kInputFlat{};
// 16-bit inputs, and two of them packed in one parameter, on the chips of configuration flag F4.
constexpr uint32_t kHalfInput = 0x1080000;
constexpr uint32_t kPackedHalfInput = 0x3080000;
constexpr uint32_t kPackedHalfInputSingleSource = 0x3180000;

// A target without a format, or with the unknown one.
constexpr uint32_t kNoFormat = 0;
constexpr uint32_t kUnknownFormat = 32;
constexpr uint32_t kDefaultExport = 4;
// Of a target's write mask: its alpha channel.
constexpr uint32_t kAlphaWriteMask = 1u << 3;

bool IsDistance(sc::InterfaceUsage usage) {
    return usage == sc::InterfaceUsage::ClipDistance || usage == sc::InterfaceUsage::CullDistance;
}

}  // namespace

HwlStatus HwlPsRecord::Compile(const HwlStageSetup& setup, uint32_t exportWord) {
    exportWord_ = exportWord;
    HwlStageSetup pixel = setup;
    pixel.hwStage = sc::HwStage::Pixel;
    YUB_RETURN_STATUS(CompileStage(pixel, 0, false));
    if (!job_) {
        return HwlStatus::Ok;
    }
    for (uint32_t target = 0; target < sc::kColourTargetCount; ++target) {
        job_->hwInfo.colourExportFormats[target] =
            static_cast<sc::ColourExportFormat>(packets::TargetNibble(exportWord, target));
    }
    return CompileJob();
}

bool HwlPsRecord::RunsPerSample() const {
    return job_ && job_->output.pixel.runsPerSample;
}

bool HwlPsRecord::WritesColour() const {
    return job_ && job_->output.pixel.colourChannelMask != 0;
}

uint32_t HwlPsRecord::ColourExportFormatWord() const {
    if (!job_) {
        return 1;
    }
    const sc::ScPixelOutput& pixel = job_->output.pixel;
    // The hardware hands the shader's colour exports, in order, to the targets whose format is not 0: a target that
    // the shader writes nothing to gets none, or the exports after it would land one target short.
    uint32_t formats = 0;
    for (uint32_t target = 0; target < sc::kColourTargetCount; ++target) {
        const uint32_t nibble = 0xFu << 4 * target;
        if ((pixel.colourChannelMask & nibble) != 0) {
            formats |= exportWord_ & nibble;
        }
    }
    return formats == 0 && pixel.depthExportFormatWord == 0 ? 1 : formats;
}

uint32_t HwlPsRecord::InputControl(const sc::ScPixelInput& input, const sc::ScOutputSlot* source) const {
    uint32_t control = kInputOffset(source ? source->outputRegister : kUnwrittenSlot) |
                       kInputDefault(input.defaultValue) | kInputFlat(input.flatShaded);
    if (source && device_.Config().gen130OrLater && input.halfPrecision) {
        control |= !input.packed ? kHalfInput : source->packed ? kPackedHalfInput : kPackedHalfInputSingleSource;
    }
    return control;
}

// Inputs and outputs are both sorted by usage and index, so one pass over the outputs finds every source.
uint32_t* HwlPsRecord::BuildRegisterImage(std::span<const sc::ScOutputSlot> previous, uint32_t* out) const {
    static const sc::ScCompileOutput kEmpty{};
    const sc::ScCompileOutput& o = job_ ? job_->output : kEmpty;
    const sc::ScPixelOutput& pixel = o.pixel;
    std::array<uint32_t, packets::kPixelInputControlCount> controls{};
    // Rows of one input register (an attribute beside distances in one register, say) read one parameter: the source
    // that one of them finds serves the others, which the stage before may have no rows of their own for.
    std::array<bool, packets::kPixelInputControlCount> sourced{};
    size_t match = 0;
    for (const sc::ScPixelInput& input : pixel.inputs.Rows()) {
        const sc::ScOutputSlot* source = nullptr;
        for (size_t i = match; i < previous.size(); ++i) {
            const bool anyIndex = input.usage == sc::InterfaceUsage::PrimitiveId;
            // Clip and cull distances that share a register go on in one parameter, which the stage before names
            // by one of the two.
            const bool sameUsage =
                previous[i].usage == input.usage || (IsDistance(previous[i].usage) && IsDistance(input.usage));
            if (sameUsage && (anyIndex || previous[i].usageIndex == input.usageIndex)) {
                source = &previous[i];
                match += i == match;
                break;
            }
        }
        if (input.inputRegister < controls.size() && (source || !sourced[input.inputRegister])) {
            controls[input.inputRegister] = InputControl(input, source);
            sourced[input.inputRegister] = source != nullptr;
        }
    }

    RegisterWriter w(out);
    w.Shader(packets::kPixelStage.programWords, {job_ ? ResourceWord() : 0});
    w.Shader(packets::kPixelStage.programWords + 1, {o.programWord});
    if (device_.Config().gen120OrLater) {
        w.Shader(packets::kPixelStage.limitWord, {kLimitWordValue});
    }
    w.Context(packets::kPixelColourExportFormat, {ColourExportFormatWord()});
    w.Context(packets::kPixelDepthExportFormat, {pixel.depthExportFormatWord});
    w.Context(packets::kPixelInputEnable, {pixel.inputEnableWord});
    w.Context(packets::kPixelInputAddress, {pixel.inputEnableWord});
    w.Context(packets::kPixelInputSetup, {pixel.inputControlWord});
    // The compiler's word is the mode of the position's place alone, which goes into its field of the register.
    w.Context(packets::kPixelBarycentricControl,
              {packets::kBarycentricMode(pixel.barycentricControlWord) | packets::kBarycentricAlwaysSet(true)});
    w.Context(packets::kDepthShaderControl, {pixel.depthControlWord});
    w.Context(packets::kColourChannelMask, {pixel.colourChannelMask});
    w.Context(packets::kPixelInputControl, controls);
    return w.Position();
}

uint32_t WriteProgramAddress(const HwlGpuDevice& device, uint32_t* out, uint64_t address) {
    return WriteStageProgramAddress(device.Config(), out, sc::HwStage::Pixel, address);
}

uint32_t RelocateProgramAddress(const HwlGpuDevice& device, uint32_t* packet, uint64_t oldBase, uint64_t newBase) {
    return RebaseStageProgramAddress(device.Config(), packet, oldBase, newBase);
}

uint32_t ComputeColourExportWord(const HwlGpuDevice& device, const BlendStateBlock* blend, uint64_t formatCodes,
                                 uint32_t numberCodes) {
    static const BlendStateBlock kNoBlend{};
    const BlendStateBlock& b = blend ? *blend : kNoBlend;
    uint32_t word = 0;
    for (uint32_t target = 0; target < sc::kColourTargetCount; ++target) {
        const uint32_t format = TargetFormatCode(formatCodes, target);
        uint32_t value = kDefaultExport;
        if (format != kNoFormat && format != kUnknownFormat) {
            const BlendStateBlock::Target& record = b.targets[target];
            const bool blends = record.blendEnable != 0;
            using namespace export_switch;
            const uint32_t flags = (blends ? kBlendsColour | kBlendsAlpha : 0u) |
                                   ((record.writeMask & kAlphaWriteMask) ? kWritesAlpha : 0u) |
                                   (b.alphaToCoverage != 0 ? kAlphaToCoverage : 0u);
            value = device.GetExportFormat(format, packets::TargetNibble(numberCodes, target), flags);
        }
        word |= packets::AtTargetNibble(value, target);
    }
    if (b.dualSource == 1) {
        word = packets::WithFirstTargetMirrored(word);
    }
    return word;
}

}  // namespace yub

// The pixel stage's hardware object. The format in which each colour target takes its export is part of the machine
// code, so the object keeps a copy of its code for each combination of target formats that it has been drawn with.

#include <algorithm>
#include <cstring>

#include "compiler/include/hw/data_format.h"
#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_compile_context.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/shaderxlate/device/program_record.h"

namespace yub {
namespace {

using sc::ShaderFlag;

constexpr uint32_t kPixelCodeKind = 36;
// The format that every target is asked for before the compile: 16-bit floats.
constexpr uint32_t kRequestedExportFormat = ToUnderlying(sc::ColourExportFormat::Float16);
// The export word of a shader that exports nothing: the hardware wants one export, so a single 32-bit red one is
// asked for. A shader that exports depth, stencil or coverage has its export and keeps the word 0.
constexpr uint32_t kNoExportWord = 1;
// Blend operations whose result depends on the destination in a way that needs every channel.
constexpr uint32_t kSpecialBlendOps[] = {5, 6, 11, 18, 19};

// Of the program word: the local memory that the compile gives the stage, and the limit that the driver writes over
// it for multisampled stages.
constexpr BitField<8, 6> kLdsUsed{};
constexpr BitField<8, 8> kLdsLimit{};
// The limit shares the local memory's bytes among the waves of the samples, in granules of dwords (fewer on chips of
// 64-lane waves), and stays inside the room that the compile's own part leaves, each of its units weighing
// kLdsUsedWeight / granule of the room's kLdsRoom.
constexpr uint32_t kLocalMemoryBytes = 65536;
constexpr uint32_t kNarrowWaveLanes = 64;
constexpr uint32_t kNarrowWaveGranule = 64;
constexpr uint32_t kWideWaveGranule = 128;
constexpr uint32_t kLdsRoom = 128;
constexpr uint32_t kLdsUsedWeight = 192;

uint32_t TargetGroup(uint32_t mask, uint32_t target) {
    return packets::TargetNibble(mask, target);
}

uint32_t ExportWordOf(uint32_t formats, const sc::ScPixelOutput& out) {
    return formats == 0 && out.depthExportFormatWord == 0 ? kNoExportWord : formats;
}

}  // namespace

uint32_t SmallFormatExportCode(uint32_t formatWord) {
    using enum sc::HwDataFormat;
    const auto k = static_cast<sc::HwDataFormat>(packets::kTargetFormat.Get(formatWord));
    const uint32_t s = packets::kTargetSwap.Get(formatWord);
    using namespace small_format;
    if (k == X8 || k == X16 || k == X32) {
        return s == packets::kSwapStandard ? kRedOnly : s == packets::kSwapAlternateReversed ? kAlphaOnly : kOther;
    }
    if (k == X8Y8 || k == X16Y16 || k == X32Y32) {
        return s == packets::kSwapStandard || s == packets::kSwapStandardReversed ? kRedAndGreen : kRedAndAlpha;
    }
    return kOther;
}

uint32_t ChooseExportFormat(const HwlPixelShader::Target& target, bool blend, bool allChannelsWritten,
                            bool specialBlend, uint32_t dualSourceIndex) {
    using enum sc::ColourExportFormat;
    using enum sc::HwNumberFormat;
    const auto is = [t = packets::kTargetNumberType.Get(target.formatWord)](auto type) {
        return t == static_cast<uint32_t>(type);
    };
    const auto code = [](sc::ColourExportFormat format) { return ToUnderlying(format); };
    const uint32_t kind = packets::kTargetFormat.Get(target.formatWord);
    const uint32_t w = target.widestChannel;
    const uint32_t small = SmallFormatExportCode(target.formatWord);
    const bool specialKind =
        kind >= ToUnderlying(sc::HwDataFormat::X24Y8) && kind <= ToUnderlying(sc::HwDataFormat::X32Y8Pad24);
    const bool dual = dualSourceIndex != 0;
    const bool full = allChannelsWritten && (target.typeless || specialBlend || dual);
    const bool srgb = is(packets::kTargetSrgb);
    using packets::kSixteenBitChannels;
    const bool wide = is(Uint) || is(Sint) || (is(Float) && w > packets::kWidestFloatInHalf) ||
                      ((is(Unorm) || is(Snorm)) && w == kSixteenBitChannels);

    if (small == small_format::kRedOnly && !full && !srgb) {
        return code(Red32);
    }
    if ((is(Unorm) || is(Snorm)) && w <= packets::kWidestNormalizedInHalf) {
        return code(Float16);
    }
    if (is(Float) && w <= packets::kWidestFloatInHalf) {
        return code(Float16);
    }
    if (srgb && w == packets::kSrgbChannelBits) {
        return code(Float16);
    }
    if (is(Sint) && w == kSixteenBitChannels && !dual) {
        return code(Sint16);
    }
    if (is(Snorm) && w == kSixteenBitChannels && !blend) {
        return code(Snorm16);
    }
    if (is(Uint) && w == kSixteenBitChannels && !dual) {
        return code(Uint16);
    }
    if (is(Unorm) && w == kSixteenBitChannels && !blend) {
        return code(Unorm16);
    }
    if (wide && small >= small_format::kRedOnly && small <= small_format::kRedAndAlpha) {
        return code(RedAlpha32);
    }
    if (wide || specialKind) {
        return code(All32);
    }
    return code(None);
}

HwlPixelShader::HwlPixelShader(HwlDevice& device, const HwlShaderCreateDesc& desc)
    : HwlShaderObject(device, *desc.stage, sc::HwStage::Pixel, packets::kPixelStage.userData),
      desc_(desc),
      variantLock_(device.Device().Flags().Has(DeviceFlag::Locking)) {}

HwlPixelShader::~HwlPixelShader() = default;

bool HwlPixelShader::PrepareCompile(HwlCompileRequest& request) {
    if (!HwlShaderObject::PrepareCompile(request)) {
        return false;
    }
    request.targetRequests.fill(kRequestedExportFormat);
    request.hwInfo.colourExportFormats.fill(static_cast<sc::ColourExportFormat>(kRequestedExportFormat));
    request.hwInfo.flags.Set(ShaderFlag::PrimitiveId, (desc_.variant & kPrimitiveIdOption) != 0);
    request.hwInfo.flags.Set(ShaderFlag::FetchBefore16BitInterpolation, FetchesBefore16BitInterpolation(device_));
    return true;
}

bool HwlPixelShader::FinishCompile(HwlCompileRequest& request) {
    if (!HwlShaderObject::FinishCompile(request)) {
        return false;
    }
    const sc::ScCompileOutput& out = Output();
    rsrc1_ = ComputeRsrc1({out.totalVectorRegisters, out.totalScalarRegisters, out.floatMode, out.ieeeMode}) |
             rsrc1::kPixelCapability(device_.ChipSettings().pixelProgramWordCapability);
    rsrc2_ = out.programWord;
    if (const uint32_t samples = samples_; samples != 0) {
        const uint32_t granule =
            device_.ChipSettings().waveSize == kNarrowWaveLanes ? kNarrowWaveGranule : kWideWaveGranule;
        const uint32_t limit = (kLocalMemoryBytes / (granule * sizeof(uint32_t))) / std::max(samples, 2u);
        const uint32_t used = kLdsUsed.Get(rsrc2_);
        const uint32_t room = kLdsRoom - std::min(kLdsRoom, used * kLdsUsedWeight / granule);
        kLdsLimit.Set(rsrc2_, std::min(room, limit));
    }
    barycentricControl_ =
        packets::kBarycentricMode(out.pixel.barycentricControlWord) | packets::kBarycentricAlwaysSet(true);

    uint32_t formats = 0;
    for (uint32_t target = 0; target < sc::kColourTargetCount; ++target) {
        if (TargetGroup(out.pixel.colourChannelMask, target) != 0) {
            formats |= request.targetRequests[target] << (4 * target);
        }
    }
    initialFormats_ = ExportWordOf(formats, out.pixel);
    if (!variants_.PushBack({initialFormats_, Code(), nullptr})) {
        return false;
    }
    currentCode_ = Code();
    hasSampleInput_ = out.pixel.runsPerSample;
    readsViewportIndex_ = std::ranges::any_of(out.pixel.inputs.Rows(), [](const sc::ScPixelInput& input) {
        return input.usage == sc::InterfaceUsage::ViewportArrayIndex;
    });
    return true;
}

void HwlPixelShader::Emit(HwlCmdBuf& buffer) const {
    const sc::ScPixelOutput& ps = Output().pixel;
    // Room for the code reference and the first write; each later write checks its own.
    buffer.Reserve(packets::kRegisterPacketDwords, 1);
    AddCodeRef(buffer, currentCode_, kPixelCodeKind);
    WriteCodeAddress(buffer, packets::kPixelStage.programAddress, currentCode_);
    buffer.WriteShaderReg(packets::kPixelStage.programWords, rsrc1_);
    buffer.WriteShaderReg(packets::kPixelStage.programWords + 1, rsrc2_);
    buffer.WriteContextReg(packets::kPixelColourExportFormat,
                           exportFormats_ == kNoExportFormats ? initialFormats_ : exportFormats_);
    buffer.WriteContextReg(packets::kPixelDepthExportFormat, ps.depthExportFormatWord);
    buffer.WriteContextReg(packets::kPixelInputEnable, ps.inputEnableWord);
    buffer.WriteContextReg(packets::kPixelInputAddress, ps.inputEnableWord);
    buffer.WriteContextReg(packets::kPixelInputSetup, ps.inputControlWord);
    buffer.WriteContextReg(packets::kPixelBarycentricControl, barycentricControl_);
    buffer.WriteContextReg(packets::kDepthShaderControl, ps.depthControlWord);
    buffer.WriteContextReg(packets::kColourChannelMask, ps.colourChannelMask);
    // The device's depth override follows the depth order the shader asks for; the output control writes it.
    device_.UpdateDepthOverrideForMode(ps.depthControlWord);
    EmitConstantTable();
}

void HwlPixelShader::UpdateExportFormats(const TargetState& state) {
    const uint32_t mask = Output().pixel.colourChannelMask;
    uint32_t count = 0;
    for (uint32_t target = 0; target < sc::kColourTargetCount; ++target) {
        if (TargetGroup(mask, target) != 0) {
            count = target + 1;
        }
    }
    uint32_t formats = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Target& target = state.targets[i];
        const uint32_t group = TargetGroup(mask, i);
        // A target that the shader exports nothing to gets no format: the hardware hands the shader's exports, in
        // order, to the targets that have one, and the compiler numbers them so.
        uint32_t format = group != 0 ? kRequestedExportFormat : 0;
        if (group != 0 && target.bound) {
            const bool blend = target.blendEnabled;
            const uint32_t op = target.colourBlendOp != 0 ? target.colourBlendOp : target.alphaBlendOp;
            const bool special = blend && std::ranges::find(kSpecialBlendOps, op) != std::end(kSpecialBlendOps);
            format = ChooseExportFormat(target, blend, group > 7, special, i == 0 && state.dualSource ? 1 : 0);
        }
        formats |= packets::AtTargetNibble(format, i);
    }
    if (state.mirrorsFirstTarget) {
        formats = packets::WithFirstTargetMirrored(formats);
    }
    // Compared and looked up as stored: a shader without exports keeps its own code under the word 1.
    const uint32_t word = ExportWordOf(formats, Output().pixel);
    if (word == exportFormats_) {
        return;
    }
    exportFormats_ = word;
    if (GpuMemoryObject* code = GetCodeVariant(word)) {
        currentCode_ = code;
    }
}

HwlPixelShader::VariantEntry* HwlPixelShader::FindVariant(uint32_t formats) {
    for (VariantEntry& entry : variants_) {
        if (entry.formats == formats) {
            return &entry;
        }
    }
    return nullptr;
}

GpuMemoryObject* HwlPixelShader::GetCodeVariant(uint32_t formats) {
    LockGuard guard(variantLock_);
    if (VariantEntry* entry = FindVariant(formats)) {
        return entry->code;
    }
    if (parent_) {
        GpuMemoryObject* code = parent_->GetCodeVariant(formats);
        return code && variants_.PushBack({formats, code, nullptr}) ? code : nullptr;
    }
    return BuildCodeVariant(formats);
}

// Under the variant lock. The code is patched where the compile said each target's export lies.
GpuMemoryObject* HwlPixelShader::BuildCodeVariant(uint32_t formats) {
    const sc::ScCompileOutput& out = Output();
    if (!out.code || out.codeSize == 0) {
        return nullptr;
    }
    HeapVector<uint32_t> words;
    if (!words.Resize(out.codeSize / 4)) {
        return nullptr;
    }
    std::memcpy(words.data(), out.code, words.size() * 4);
    for (uint32_t target = 0; target < sc::kColourTargetCount; ++target) {
        if (TargetGroup(out.pixel.colourChannelMask, target) == 0) {
            continue;
        }
        const uint32_t format = TargetGroup(formats, target);
        for (const sc::ScColourPatches* patches : {&out.pixel.colourPatches, &out.pixel.secondColourPatches}) {
            const sc::ColourExportPatch& patch = patches->targets[target];
            const uint32_t count = std::min(patches->variantWords, sc::ColourExportPatch::kMaxVariantWords);
            if (patch.codeWord < 0 || format >= sc::kColourExportFormatCount ||
                static_cast<size_t>(patch.codeWord) + count > words.size()) {
                continue;
            }
            std::copy_n(patch.variants[format].begin(), count, words.begin() + patch.codeWord);
        }
    }
    GpuMemoryPtr code = CreateCodeAllocation(std::as_bytes(std::span(words.data(), words.size())));
    if (!code) {
        return nullptr;
    }
    GpuMemoryObject* result = code.get();
    if (!variants_.PushBack({formats, result, std::move(code)})) {
        return nullptr;
    }
    return result;
}

HwlShaderObject* CreatePixelShaderObject(const HwlShaderCreateDesc& desc, HwlShaderObject* source, uint32_t flags) {
    if (!desc.stage) {
        return nullptr;
    }
    UniquePtr<HwlPixelShader> object = New<HwlPixelShader>(desc.Device(), desc);
    if (!object) {
        return nullptr;
    }
    object->isSecondary_ = desc.stage->Flags().Has(StageFlag::Secondary);
    object->samples_ = desc.stage->SampleCount();
    HwlVariantCode variant;
    HwlShaderCompileContext& context = static_cast<HwlShaderCompileContext&>(*desc.Device().CompileContext());
    HwlCompileRequest& request = desc.stage->Request();
    if (!source && !PrepareVariantCode(context, variant, desc, request)) {
        return nullptr;
    }
    const bool created = object->Create(request, source, (flags & kCreateAsync) != 0);
    // A queued compile reads the variant's IL, which goes with the holder.
    if (created && variant.Active()) {
        object->FinishJob();
    }
    ReleaseVariantCode(context, variant, desc, request);
    if (!created) {
        return nullptr;
    }
    if (desc.option == 0 && desc.variant == 0) {
        static_cast<HwlPixelStage*>(desc.stage)->SetDefaultObject(object.get());
    }
    return object.release();
}

}  // namespace yub

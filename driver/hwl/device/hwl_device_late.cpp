/*
 * Each device class derives workaround words from its chip, lets the chip settings override them,
 * and only then starts the base device. From then on the methods test a bit of workaround_ before
 * they raise a count, patch a register word or write extra packets into the primary command
 * buffer. Draw and dispatch hooks also read the bound shader state, so their answer belongs to
 * what is bound at the time of the call. A few methods keep state between calls: the last pipeline
 * flag, the rasterizer word and the register images.
 */
#include "driver/hwl/device/hwl_device_late.h"

#include <algorithm>

#include "driver/device/adapter/adapter.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/initial_state.h"
#include "driver/hwl/state/shader_state.h"
#include "support/align.h"

namespace yub {
namespace {

// The multi-wave group word packs the threads of a group as two factors.
constexpr BitField<0, 8> kGroupThreadsLow{};
constexpr BitField<14, 6> kGroupThreadsHigh{};
// A word of 0x8040 holds 2 in the high field and 64 in the low one, so it gives 128 threads. The
// largest product, 63 * 255, fits easily in 32 bits.
constexpr uint32_t GroupThreads(uint32_t packedGroup) {
    return kGroupThreadsHigh.Get(packedGroup) * kGroupThreadsLow.Get(packedGroup);
}

constexpr uint32_t kMultiWaveMinimum = 1024;
// Bits 15-23 of the register word: the field that a group of several waves raises to 8.
constexpr BitField<15, 9> kWaveLimit{};
// This is a value of the field, not a mask of the word: in place it reads 8 << 15, or 0x40000.
constexpr uint32_t kWaveLimitFloor = 8;

constexpr uint32_t kPipelineFlushActions = 0x04004000;
constexpr uint64_t kLargeThreadGroup = 256;
// Of the primitive-group word: the tessellated stages read the primitive id.
constexpr uint32_t kGroupReadsPrimitiveId = 1u << 19;

// Bit 12 of context register 0x003 follows whether the depth order of the pixel stage's depth control word is 2 or 3.
constexpr uint32_t kDepthOverrideModeBit = 1u << 12;
constexpr BitField<4, 2> kDepthOrder{};
constexpr uint32_t kFirstOverriddenDepthOrder = 2;
constexpr uint32_t kSampleControlFlagBit = 1u << 27;

}  // namespace

// Without a shader state the answer is false, which DrawWorkaroundHook relies on before it
// dereferences the state. Every mode other than OnChip counts as off-chip.
bool HwlDevice::UsesOffChipTessellation() const {
    return shaderState_ && shaderState_->Tessellation() != HwlShaderState::TessellationMode::OnChip;
}

HResult HwlDeviceLate::InitWithWorkarounds(const HwlWorkaroundWords& derived) {
    // The final words must be in place before the base device starts, so that a HasWorkaround call
    // made during the start already sees the overrides.
    workaround_ = derived;
    ApplyWorkaroundOverrides(workaround_, ChipSettings());
    // The qualified name bypasses virtual dispatch; a plain call would land in the derived
    // InitHardware again and recurse without end.
    return HwlDevice::InitHardware();
}

// A draw with both tessellation and geometry marks the pixel stage's viewport-index word.
void HwlDeviceLate::MarkTessellatedGeometry(uint32_t& word, uint32_t tessellation, uint32_t geometry) {
    constexpr BitFlag<16> kTessellatedGeometry{};
    if (workaround_.Has(workaround::kMarkTessellatedGeometry) && tessellation == 1 && geometry == 1) {
        kTessellatedGeometry.Set(word, true);
    }
}

// Off-chip tessellated draws whose stages read the primitive id wait for the geometry rings when a group holds at
// least `limit` patches.
void HwlDeviceLate::DrawWorkaroundHook(uint32_t limit, uint32_t count, uint32_t mode) {
    // This stands before the early return below because it depends neither on tessellation nor on
    // the count: a draw with count 0 still gets its index type.
    if (workaround_.Has(workaround::kIndexTypeAtDraw)) {
        HwlCmdBuf& buffer = Primary();
        buffer.Reserve(packets::kPacketDwords<packets::Opcode::IndexType>, 0);
        buffer.WriteIndexType(InputAssembler()->Is32BitIndex() ? 1 : 0);
    }
    // A count of 0 ends the hook unless mode is 1, where the event is still considered.
    if (!workaround_.Has(workaround::kDrawEvent) || (count == 0 && mode != 1) || !UsesOffChipTessellation()) {
        return;
    }
    const HwlShaderState& state = *ShaderState();
    if (state.PatchesPerGroup() >= limit && (state.PrimitiveGroupWord() & kGroupReadsPrimitiveId) != 0) {
        HwlCmdBuf& buffer = Primary();
        buffer.Reserve(packets::kPacketDwords<packets::Opcode::EventWrite>, 0);
        buffer.WriteEventWrite(packets::EventType::GeometryRingsIdle);
    }
}

// Thread groups of more than 256 threads get their caches flushed around the dispatch.
bool HwlDeviceLate::FlushesAroundDispatch() const {
    if (!workaround_.Has(workaround::kFlushAroundLargeGroups)) {
        return false;
    }
    const HwlComputeShader* compute = ShaderState()->ComputeObject();
    if (!compute) {
        return false;
    }
    const std::array<uint32_t, 3>& threads = compute->ThreadCounts();
    // The first factor is widened so that the whole product is computed in 64 bits. The comparison
    // is strict: 16 x 16 x 1 = 256 threads are not flushed, 16 x 17 x 1 = 272 are.
    return uint64_t{threads[0]} * threads[1] * threads[2] > kLargeThreadGroup;
}

void HwlDeviceLate::PreDispatchHook() {
    if (FlushesAroundDispatch()) {
        HwlCmdBuf& buffer = Primary();
        buffer.Reserve(3 * packets::kPacketDwords<packets::Opcode::EventWrite>, 0);
        buffer.WriteEventWrite(packets::EventType::DepthFlush);
        buffer.WriteEventWrite(packets::EventType::ColorFlush);
        buffer.WriteEventWrite(packets::EventType::CacheFlush);
    }
}

// The test is made afresh here, so the compute shader must stay bound from PreDispatchHook on for
// the two halves to match.
uint32_t HwlDeviceLate::PostDispatchHook() {
    if (FlushesAroundDispatch()) {
        HwlCmdBuf& buffer = Primary();
        buffer.Reserve(packets::kPacketDwords<packets::Opcode::EventWrite>, 0);
        buffer.WriteEventWrite(packets::EventType::CacheFlush);
    }
    return 0;
}

// The further word of the bound rasterizer state's description, the seventh of the record after its clamp and
// slope-scaled bias.
void HwlDeviceLate::UpdateRasterizerWorkaroundWord() {
    // The word is a copy taken now; a rasterizer state bound later shows up only after another
    // call.
    const HwlRasterizerState* rasterizer = Bound().rasterizer;
    rasterizerWorkaroundWord_ = workaround_.Has(workaround::kCopyRasterizerFurtherWord) && rasterizer
                                    ? rasterizer->RasterizerState::Desc().further
                                    : 0;
}

HResult HwlDeviceLateA::InitHardware() {
    return InitWithWorkarounds(DeriveWorkaroundsA(GetAdapter().Info().Chip()));
}

void HwlDeviceLateA::TrackPipelineFlag(std::optional<uint32_t> pipelineFlag) {
    if (!workaround_.Has(workaround::kSyncOnPipelineFlag) || !pipelineFlag) {
        return;
    }
    // Only a step from 1 to 0 writes the sync. An absent flag returned above without touching the
    // stored value, so the sequence 1, absent, 0 still syncs, while a first flag of 0 does not.
    if (lastPipelineFlag_ == 1 && *pipelineFlag == 0) {
        HwlCmdBuf& buffer = Primary();
        buffer.Reserve(packets::kPacketDwords<packets::Opcode::SurfaceSync>, 0);
        buffer.WriteSurfaceSync(nullptr, kPipelineFlushActions, true, 0, 0);
    }
    lastPipelineFlag_ = *pipelineFlag;
}

bool HwlDeviceLateA::AllowsPipelineOption(uint32_t optionWord) const {
    return !workaround_.Has(workaround::kSyncOnPipelineFlag) || optionWord != 1;
}

uint32_t HwlDeviceLateA::ClampCount(uint32_t count, uint32_t kind) const {
    return workaround_.Has(workaround::kClampKind4Count) && kind == 4 ? std::min(count, 2u) : count;
}

void HwlDeviceLateA::CollapsePrimitiveKind(uint32_t& kind, bool& changed) {
    constexpr uint32_t kCollapsed[] = {7, 11, 13, 15, 16, 17};
    // Kind 7 is itself in the list, so it also reports a change. For kinds outside the list,
    // changed keeps the caller's value.
    if (workaround_.Has(workaround::kCollapsePrimitives) &&
        std::ranges::find(kCollapsed, kind) != std::end(kCollapsed)) {
        kind = 7;
        changed = true;
    }
}

HResult HwlDeviceLateB::InitHardware() {
    return InitWithWorkarounds(DeriveWorkaroundsB(GetAdapter().Info().Chip()));
}

// A chip record without a wave size is refused here rather than divided by.
void HwlDeviceLateB::PatchWaveLimitField(uint32_t& registerWord, uint32_t x, uint32_t y, uint32_t z) {
    const uint32_t waveSize = ChipSettings().waveSize;
    if (!workaround_.Has(workaround::kMultiWaveMinimum) || waveSize == 0) {
        return;
    }
    const uint64_t threads = uint64_t{x} * y * z;
    // The division rounds up: with a wave size of 64, 64 threads make one wave and leave the word
    // alone, 65 make two.
    if ((threads + waveSize - 1) / waveSize > 1) {
        // The field is only ever raised: 3 becomes 8, 12 stays 12.
        kWaveLimit.Set(registerWord, std::max(kWaveLimit.Get(registerWord), kWaveLimitFloor));
    }
}

uint32_t HwlDeviceLateB::MinSizeForMultiWaveGroup(uint32_t packedGroup, uint32_t size) {
    const uint32_t waveSize = ChipSettings().waveSize;
    if (!workaround_.Has(workaround::kMultiWaveMinimum) || waveSize == 0) {
        return size;
    }
    const uint32_t waves = (GroupThreads(packedGroup) + waveSize - 1) / waveSize;
    return waves >= 2 ? std::max(size, kMultiWaveMinimum) : size;
}

uint32_t HwlDeviceLateB::MinSizeWhenFlagged(uint32_t size) {
    return workaround_.Has(workaround::kMultiWaveMinimum) ? std::max(size, kMultiWaveMinimum) : size;
}

// The repeated write goes around a write of the local stage's wave mask, with the value the start sequence gave it.
uint32_t HwlDeviceLateB::EmitLocalProgramWord(uint32_t value) {
    HwlCmdBuf& buffer = Primary();
    buffer.WriteShaderReg(packets::kLocalStage.programWords + 1, value);
    if (workaround_.Has(workaround::kRepeatLocalProgramWord) && InitialState()) {
        buffer.WriteShaderReg(packets::kLocalStage.limitWord, InitialState()->LocalStageMask());
        buffer.WriteShaderReg(packets::kLocalStage.programWords + 1, value);
    }
    return value;
}

bool HwlDeviceLateB::AllowsChipPath() const {
    return !kChipF120Rev40to59.Contains(GetAdapter().Info().Chip());
}

bool HwlDeviceLateB::CheckAgainstLimit(uint32_t value, uint32_t mode) const {
    if (!workaround_.Has(workaround::kCheckAgainstLimit)) {
        return false;
    }
    // The limit itself passes: with a limit of 10, 10 gives true and 11 gives false unless mode is
    // 1.
    return value <= ShaderState()->TrackedLimit() || mode == 1;
}

HResult HwlDeviceLateC::InitHardware() {
    HwlWorkaroundWords derived = DeriveWorkaroundsC(GetAdapter().Info().Chip());
    // The bit is dropped from the derived words, before InitWithWorkarounds applies the settings,
    // so an override still has the last word.
    if (GetAdapter().Info().Has(ddi::GpuFeature::Restricted)) {
        derived.words[workaround::kPadLastSubresource.word] &= ~workaround::kPadLastSubresource.Mask();
    }
    return InitWithWorkarounds(derived);
}

void HwlDeviceLateC::UpdateDepthOverrideForMode(uint32_t mode) {
    if (!workaround_.Has(workaround::kDepthOverrideByMode)) {
        return;
    }
    // A word of 0x20 holds depth order 2 and sets the bit; 0x10 holds 1 and clears it.
    const bool overridden = kDepthOrder.Get(mode) >= kFirstOverriddenDepthOrder;
    images_.depthOverride =
        overridden ? images_.depthOverride | kDepthOverrideModeBit : images_.depthOverride & ~kDepthOverrideModeBit;
}

void HwlDeviceLateC::UpdateSampleControlFlag(uint32_t flag) {
    // With the workaround off the bit is cleared, whereas UpdateDepthOverrideForMode then leaves
    // its image untouched.
    const bool set = workaround_.Has(workaround::kSampleControlFlag) && flag != 0;
    images_.sampleControl =
        set ? images_.sampleControl | kSampleControlFlagBit : images_.sampleControl & ~kSampleControlFlagBit;
}

void HwlDeviceLateC::ForceSingleFlag(uint32_t& word, int32_t a, int32_t b) {
    if (workaround_.Has(workaround::kNullWave) && ChipSettings().singleCountWorkaround == 0 && a == 1 && b == 0) {
        word |= 1;
    }
}

void HwlDeviceLateC::LimitCount(uint32_t& count, uint32_t a, uint32_t b, uint32_t c) {
    // The same workaround bit serves ForceSingleFlag when the setting is 0 and this branch when it
    // is 1, so one chip never takes both.
    if (workaround_.Has(workaround::kNullWave) && ChipSettings().singleCountWorkaround == 1 && a == 0) {
        count = 1;
        return;
    }
    if (workaround_.Has(workaround::kLimitCountByWave)) {
        // The 1 in the list prevents a division by zero when b and c are both 0. With a wave size
        // of 64, b = 4 and c = 16, a count of 10 becomes 4.
        count = std::min(count, ChipSettings().waveSize / std::max({b, c, 1u}));
    }
}

void HwlDeviceLateC::ForceMode2(HwlModeWords& record, uint32_t flag) {
    if (workaround_.Has(workaround::kForceMode2) && flag == 0) {
        record = {2, 0};
    }
}

void HwlDeviceLateC::EmitDrawRegisterClear() {
    if (workaround_.Has(workaround::kClearRegisterBeforeDraw)) {
        Primary().WriteContextReg(packets::kDrawClearedRegister, 0);
    }
}

void HwlDeviceLateC::PadSubresourceSize(const HwlPaddedResource& resource, const HwlPaddedSubresource& subresource,
                                        uint32_t mode, HwlSubresourceSize& size) const {
    constexpr uint32_t kPaddedMode = 1;
    constexpr uint32_t kPadUnit = 256;
    // lastLevelCount is tested for 0 before 1 is subtracted, since the unsigned result would wrap.
    // A lastLevelCount of 5 selects level 4.
    if (resource.levelCount <= 1 || mode != kPaddedMode || resource.lastLevelCount == 0 ||
        subresource.level != resource.lastLevelCount - 1 || !workaround_.Has(workaround::kPadLastSubresource)) {
        return;
    }
    uint32_t pad = 0;
    if (subresource.slice == 0 && subresource.level == 0) {
        pad = size.firstPad;
    } else if (!resource.entries.empty()) {
        pad = resource.entries.front().pad[subresource.aspect != 0 ? 1 : 0];
    }
    // A pad of 3 adds 768 bytes.
    size.size += uint64_t{pad} * kPadUnit;
    // Alignment comes after the pad, so the padded size is what gets rounded: 1000 with an
    // alignment of 256 becomes 1024. A size no larger than the alignment stays as it is.
    if ((resource.flags & HwlPaddedResource::kAlignedSize) && size.alignment != 0 && size.size > size.alignment) {
        size.size = AlignUp(size.size, uint64_t{size.alignment});
    }
}

}  // namespace yub

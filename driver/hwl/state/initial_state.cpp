/*
 * Turns the chip settings and the adapter's configuration into register words once, in Init, and
 * replays them into the primary command buffer as the start sequence. Init has to run before
 * EmitStart, EmitUserDataBase or the array writes, since these read the stored members and compute
 * nothing themselves. StartDwords predicts the size of what EmitStart writes, so a register added
 * to one must be added to the other under the same condition. EmitEndSequence takes back the unit
 * reservations and leaves the start register at 1. The multisample lookups at the top stand apart
 * and depend only on their constant table.
 */
#include "driver/hwl/state/initial_state.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "driver/device/adapter/adapter.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/state/draw_emitter.h"

namespace yub {
namespace {

// The start sequence's writes of the per-array configuration by register, and of the start register.
constexpr uint32_t kUnitRegisterDwords = 28;
// One copy-data packet: a header, a control dword, two dwords of source and two of destination.
constexpr uint32_t kStartRegisterDwords = 6;

// The largest value that fits in kWaveLimitBits bits: 2^6 - 1.
constexpr uint32_t kWaveLimitMax = 63;
constexpr uint32_t kWaveLimitBits = 6;
// Serves as the unit part of a stage mask, with all sixteen low bits set.
constexpr uint32_t kAllWaves = 0xFFFF;
// With a pixel wave limit the pixel stage leaves its first unit.
constexpr uint32_t kPixelWavesLimited = 0xFFFE;
// Of a stage mask: the stage's wave limit above its units.
constexpr BitField<16, 6> kMaskWaveLimit{};

// What a unit reservation register takes for the even and for the odd unit of its pair.
constexpr uint32_t kEvenUnitValue = 0x9C00;
// The even unit's value moved up by 16 bits: the pair shares one register, the even unit in the
// low half and the odd one in the high half.
constexpr uint32_t kOddUnitValue = 0x9C000000;
constexpr uint32_t kStartRegisterOn = 1;
// Already contains bit 0, kStartRegisterOn, so Init can assign it over the plain value; the second
// option lacks that bit and has to be ORed in.
constexpr uint32_t kStartRegisterFirstOption = 0x8000001;
constexpr uint32_t kStartRegisterSecondOption = 0x80000;
// Passed as both engine and array to WriteGfxIndex, to select all of them again.
constexpr uint32_t kAllEngines = 255;

// The compute registers of the start sequence; the last two only on the later chips.
constexpr std::array<uint32_t, 7> kComputeMaskRegisters = {
    packets::kComputeFirstGroup,         packets::kComputeFirstGroup + 1, packets::kComputeFirstGroup + 2,
    packets::kComputeStartMasks,         packets::kComputeStartMasks + 1, packets::kLaterComputeStartMasks,
    packets::kLaterComputeStartMasks + 1};
// The stage masks, in the order of the values below.
constexpr std::array<uint32_t, 6> kStageMaskRegisters = {
    packets::kExportStage.limitWord, packets::kGeometryStage.limitWord, packets::kHullStage.limitWord,
    packets::kLocalStage.limitWord,  packets::kPixelStage.limitWord,    packets::kVertexStage.limitWord};

constexpr packets::PacketFlags kGraphics{};
// Used for the compute masks and the restricted word; the stage masks go out with kGraphics
// instead.
constexpr packets::PacketFlags kCompute{.compute = true};

// The multisample modes of each sample count: the modes of the first levels, and the last level's own.
// A row of this many levels takes the same modes at every quality level, so it has no extended ones.
constexpr uint32_t kEveryLevel = std::numeric_limits<uint32_t>::max();

struct SampleModeRow {
    uint32_t samples;
    // Quality levels run from 0 to levels - 1.
    uint32_t levels;
    // Levels below `firstSplit` have `first`, below `secondSplit` `second`, the rest `last`.
    uint32_t firstSplit;
    // Equal to `firstSplit` in the rows with fewer than three ranges; `second` is then never
    // chosen.
    uint32_t secondSplit;
    SampleMode first;
    SampleMode second;
    SampleMode last;
};
// Each sample count appears once, and the splits must ascend, because the lookup tests
// `firstSplit` before `secondSplit`.
constexpr SampleModeRow kSampleModes[] = {
    {1, 1, 1, 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {2, 5, 4, 4, {1, 1, 1}, {1, 1, 1}, {1, 2, 1}},
    {4, 17, 8, 16, {2, 2, 2}, {2, 3, 2}, {2, 4, 2}},
    {8, 17, 16, 16, {3, 3, 3}, {3, 3, 3}, {3, 4, 3}},
    {16, kEveryLevel, kEveryLevel, kEveryLevel, {4, 4, 3}, {4, 4, 3}, {4, 4, 3}},
};

}  // namespace

// A count without a row gives a default SampleMode. For 4 samples, quality 7 gives {2, 2, 2},
// quality 10 gives {2, 3, 2} and quality 16 gives {2, 4, 2}.
SampleMode SampleModeFor(uint32_t samples, uint32_t quality) {
    for (const SampleModeRow& row : kSampleModes) {
        if (row.samples == samples) {
            // A quality past the row's end falls back to level 0 and is not clamped to the last
            // one: 4 samples at quality 17 get the mode of quality 0.
            const uint32_t level = quality < row.levels ? quality : 0;
            return level < row.firstSplit ? row.first : level < row.secondSplit ? row.second : row.last;
        }
    }
    return {};
}

// Finds the lowest quality level whose mode has twice as many samples as fragments. Modes change
// only at a row's splits, so the result is 0, `firstSplit` or `secondSplit`. A result of 0 also
// stands for a count with no such level, as with 1 sample, or with no row.
uint32_t FirstExtendedQuality(uint32_t samples) {
    for (const SampleModeRow& row : kSampleModes) {
        // Skipping the row of unlimited levels also keeps the loop below from running towards 2^32
        // steps.
        if (row.samples != samples || row.levels == kEveryLevel) {
            continue;
        }
        for (uint32_t level = 0; level < row.levels; ++level) {
            const SampleMode mode = SampleModeFor(samples, level);
            // The fields are base-2 logarithms, so a difference of one means a factor of two.
            if (mode.samplesLog2 == mode.fragmentsLog2 + 1) {
                return level;
            }
        }
    }
    return 0;
}

namespace {

// Clamps rather than masks: a setting of 70 becomes 63, whereas its low six bits alone would give
// 6. Unclamped, it would spill into the neighbouring field.
uint32_t WaveLimit(uint32_t value) {
    return std::min(value, kWaveLimitMax);
}

}  // namespace

// The context words that every chip starts with, the wave limits of family 110 and the tessellation words of
// family 130.
void HwlInitialState::InitContextWords(const HwlChipSettings& s, const ddi::ChipConfiguration& config) {
    contextA080_ = 0;
    defaultScissorTopLeft_ = packets::kScissorAlwaysSet.kMask;
    defaultScissorBottomRight_ = packets::kScissorUnbounded;
    clipRule_ = packets::kNoClipRule;
    contextA08C_ = packets::kContextRegA08CDefault;
    rasterConfig_ = config.rasterConfig;
    // EmitStart writes this word under the same condition, so earlier chips never use it.
    if (s.IsGen120OrLater()) {
        secondRasterConfig_ = config.secondRasterConfig;
    }
    contextA1B5_ = 1;
    viewportTransformControl_ = packets::kViewportTransformControlDefault;
    contextA208_ = 0;
    pointSize_ = packets::kDefaultPointSize;
    pointSizeLimits_ = packets::kDefaultPointSizeLimits;
    contextA2F9_ = packets::kContextRegA2F9Start;
    contextA08D_ = 0;
    contextA100_ = packets::kContextRegA100Default;
    contextA101_ = contextA102_ = 0;
    contextA316_ = packets::kContextRegA316Low;
    // Derived from contextA316_, so the two must change together; the family-130 branch below
    // recomputes both.
    contextA317_ = contextA316_ + packets::kContextRegA317Above;
    secondPixelViewportIndexWord_ = 0;
    if (s.IsGen110()) {
        const uint32_t limits[] = {s.stageWaveLimitPixel, s.stageWaveLimitVertex, s.stageWaveLimitGeometry,
                                   s.stageWaveLimitExport, s.stageWaveLimitHull};
        waveLimits_ = 0;
        for (uint32_t i = 0; i < std::size(limits); ++i) {
            // Five six-bit fields fill bits 0 to 29, in the order of `limits`. A geometry limit of
            // 10 has index 2 and lands at bit 12, as 0xA000. A sixth field would not fit in 32
            // bits, so the local stage gets a word of its own.
            waveLimits_ |= WaveLimit(limits[i]) << (kWaveLimitBits * i);
        }
        lastWaveLimit_ = WaveLimit(s.stageWaveLimitLocal);
    }
    if (s.IsGen130()) {
        if (s.domainOutputThreshold >= 32) {
            contextA316_ = packets::kContextRegA316High;
            contextA317_ = contextA316_ + packets::kContextRegA317Above;
        }
        blendConstantNext_ = packets::kBlendConstantNextDefault;
        tessDistribution_ = packets::kTessDistributionLow(s.tessDistributionLow) |
                            packets::kTessDistributionHigh(s.tessDistributionHigh);
    }
}

// The compute start masks, and from family 120 on each stage's wave limit.
void HwlInitialState::InitWaveMasks(const HwlChipSettings& s) {
    // The values follow kComputeMaskRegisters: three group words, two start masks, then the two
    // later start masks, which stay 0 on chips where WriteComputeMasks does not write them.
    computeMasks_ = {0, 0, 0, packets::kComputeStartMaskAll, packets::kComputeStartMaskAll, 0, 0};
    if (!s.IsGen120OrLater()) {
        return;
    }
    computeMasks_[kFirstLaterStartMask] = computeMasks_[kFirstLaterStartMask + 1] = packets::kComputeStartMaskAll;
    // The order must match kStageMaskRegisters, since WriteStageMasks pairs the two by index. An
    // export limit of 10 gives 0xAFFFF: 10 in the field at bit 16, above sixteen unit bits. The
    // hull entry differs, with its limit in the lowest bits and no unit mask.
    stageMasks_ = {
        kMaskWaveLimit(WaveLimit(s.stageWaveLimitExport)) | kAllWaves,
        kMaskWaveLimit(WaveLimit(s.stageWaveLimitGeometry)) | kAllWaves,
        WaveLimit(s.stageWaveLimitHull),
        (s.pixelWaveLimit != 0 ? kPixelWavesLimited : kAllWaves) | kMaskWaveLimit(WaveLimit(s.stageWaveLimitLocal)),
        kMaskWaveLimit(WaveLimit(s.stageWaveLimitPixel)) | kAllWaves,
        kMaskWaveLimit(WaveLimit(s.stageWaveLimitVertex)) | kAllWaves};
}

// Family 110 keeps one unit of each array back: by its reservation register, or out of the array's unit mask.
void HwlInitialState::InitArrayConfig(const HwlChipSettings& s, const ddi::ChipConfiguration& config) {
    const uint32_t engines = std::min(s.engineCount, kMaxEngines);
    const uint32_t arrays = std::min(s.arraysPerEngine, kMaxArrays);
    for (uint32_t e = 0; e < engines; ++e) {
        for (uint32_t a = 0; a < arrays; ++a) {
            // The configuration's table has a fixed stride of kMaxArrays per engine, however many
            // arrays the chip has.
            const uint32_t mask = config.activeUnitMasks[kMaxArrays * e + a];
            ArrayConfig& entry = arrays_[e][a];
            entry = {packets::kArrayUnitMask, mask};
            // An array without units keeps its zero mask. Going on would count 32 trailing zeros
            // and shift by the full width of the word, which is undefined.
            if (mask == 0) {
                continue;
            }
            const uint32_t lowest = static_cast<uint32_t>(std::countr_zero(mask));
            if (s.reserveUnitByRegister != 0) {
                // Two units share a register, so the unit number is halved to find it and its low
                // bit picks the value. With a mask of 0b1100 the lowest unit is 2: the second
                // reservation register, with the even value. This replaces the unit-mask write, so
                // the array still has just one register to write.
                entry = {packets::kUnitReservations + (lowest >> 1), (lowest & 1) ? kOddUnitValue : kEvenUnitValue};
            } else {
                // Clears just the lowest set bit: 0b1100 becomes 0b1000.
                entry.value = mask & ~(1u << lowest);
            }
        }
    }
}

// Computes and stores the words; the only thing it asks of the command buffer is the budget, and
// no packet is written here. It returns 0 on every path.
uint32_t HwlInitialState::Init() {
    const HwlChipSettings& s = device_.ChipSettings();
    const ddi::ChipConfiguration& config = device_.GetAdapter().Info().Caps().configuration;
    InitContextWords(s, config);
    InitWaveMasks(s);
    if (s.IsGen110()) {
        InitArrayConfig(s, config);
    }
    // Only the family-120 chips take the options at the start; every chip that writes the register ends with 1.
    if (s.IsGen120()) {
        // With both options the word becomes 0x8080001.
        startSequence_ = kStartRegisterOn;
        if (s.startRegisterFirstOption) {
            startSequence_ = kStartRegisterFirstOption;
        }
        if (s.startRegisterSecondOption) {
            startSequence_ |= kStartRegisterSecondOption;
        }
    }

    // The budget depends on the same two settings that EmitEndSequence tests before it writes.
    uint32_t dwords = 0;
    if (s.reserveUnitByRegister == 1) {
        dwords += kUnitRegisterDwords;
    }
    if (s.writeStartRegister) {
        dwords += kStartRegisterDwords;
    }
    if (dwords != 0) {
        device_.Primary().ReserveBudget(StateGroup::GraphicsAllocations, dwords, 0, 0);
    }
    return 0;
}

// Goes through the primary buffer one register at a time, which is why StartDwords can charge a
// fixed price for each.
void HwlInitialState::WriteContext(uint32_t reg, uint32_t value) {
    device_.Primary().WriteContextReg(reg, value);
}

// The registers are written one by one, each in a packet of its own, so the table need not list
// neighbouring registers.
void HwlInitialState::WriteStageMasks() {
    HwlCmdBuf& buffer = device_.Primary();
    for (uint32_t i = 0; i < kStageMaskRegisters.size(); ++i) {
        const uint32_t values[] = {stageMasks_[i]};
        buffer.WriteRegs(packets::Opcode::SetShaderReg, packets::kShaderRegBase, kStageMaskRegisters[i], values,
                         kGraphics);
    }
}

void HwlInitialState::WriteComputeMasks() {
    HwlCmdBuf& buffer = device_.Primary();
    // StartDwords counts the same 7 or 5 registers.
    const uint32_t count = device_.ChipSettings().IsGen120OrLater() ? 7 : 5;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t values[] = {computeMasks_[i]};
        buffer.WriteRegs(packets::Opcode::SetShaderReg, packets::kShaderRegBase, kComputeMaskRegisters[i], values,
                         kCompute);
    }
}

// Runs only for family 110, the one for which Init fills arrays_. The loop bounds repeat the
// clamps of InitArrayConfig, so each entry read here was set there.
void HwlInitialState::EmitArrayConfig() {
    const HwlChipSettings& s = device_.ChipSettings();
    HwlCmdBuf& buffer = device_.Primary();
    buffer.WriteEventWrite(packets::EventType::ColorFlush);
    if (s.reserveUnitByRegister == 1) {
        buffer.WriteEventWrite(packets::EventType::CacheFlush);
    }
    if (s.clearConfigAtStart) {
        buffer.WriteConfigReg(packets::kStartClearedConfig, 0);
    }
    const uint32_t indexRegister = device_.Registers().graphicsIndex;
    const uint32_t engines = std::min(s.engineCount, kMaxEngines);
    const uint32_t arrays = std::min(s.arraysPerEngine, kMaxArrays);
    for (uint32_t e = 0; e < engines; ++e) {
        for (uint32_t a = 0; a < arrays; ++a) {
            // Directs the config write that follows to this one array; without it the per-array
            // values would overwrite each other.
            buffer.WriteGfxIndex(e, a, indexRegister);
            buffer.WriteConfigReg(arrays_[e][a].reg, arrays_[e][a].value);
        }
    }
    // Ends the selection of a single array. Left out, later indexed register writes would reach
    // only the last array of the loop.
    buffer.WriteGfxIndex(kAllEngines, kAllEngines, indexRegister);
}

// Tests for family 120 exactly, because Init computes startSequence_ for no other.
void HwlInitialState::EmitStartRegister() {
    const HwlChipSettings& s = device_.ChipSettings();
    if (s.IsGen120() && s.writeStartRegister) {
        device_.Primary().WriteCopyData(packets::DataSource::Immediate, {nullptr, startSequence_},
                                        packets::DataDestination::ConfigRegister,
                                        {nullptr, packets::kStartSequenceRegister}, false, false);
    }
}

void HwlInitialState::EmitStart() {
    const HwlChipSettings& s = device_.ChipSettings();
    WriteContext(packets::kContextRegA080, contextA080_);
    WriteContext(packets::kDefaultScissorPair, defaultScissorTopLeft_);
    WriteContext(packets::kDefaultScissorPair + 1, defaultScissorBottomRight_);
    WriteContext(packets::kClipRule, clipRule_);
    WriteContext(packets::kContextRegA08C, contextA08C_);
    WriteContext(packets::kRasterConfig, rasterConfig_);
    // From family 120 on the wave limits travel in the stage masks; family 110 puts them in the
    // two wave limit registers further down.
    if (s.IsGen120OrLater()) {
        WriteContext(packets::kSecondRasterConfig, secondRasterConfig_);
        WriteStageMasks();
        if (s.IsGen130()) {
            WriteContext(packets::kBlendConstantNext, blendConstantNext_);
            WriteContext(packets::kTessDistributionRegister, tessDistribution_);
        }
    }
    WriteContext(packets::kContextRegA1B5, contextA1B5_);
    WriteContext(packets::kViewportTransformControl, viewportTransformControl_);
    WriteContext(packets::kContextRegA208, contextA208_);
    WriteContext(packets::kPointSize, pointSize_);
    WriteContext(packets::kPointSizeLimits, pointSizeLimits_);
    WriteContext(packets::kContextRegA2F9, contextA2F9_);
    WriteContext(packets::kContextRegA100, contextA100_);
    WriteContext(packets::kContextRegA101, contextA101_);
    WriteContext(packets::kContextRegA102, contextA102_);
    WriteContext(packets::kContextRegA317, contextA317_);
    WriteContext(packets::kPixelViewportIndexWord + 1, secondPixelViewportIndexWord_);
    WriteContext(packets::kContextRegA316, contextA316_);
    WriteContext(packets::kContextRegA08D, contextA08D_);
    WriteContext(packets::kDrawClearedRegister, 0);
    // The draws write the multi-instance flag only when it differs from the one they keep, and on some chips it never
    // does: the register starts with the kept flag, so that the first draw reads what the draws take it to hold.
    if (const HwlDrawEmitter* emitter = device_.DrawEmitter()) {
        WriteContext(packets::kPrimitiveRestartEnable, emitter->InstanceFlag());
    }
    if (s.IsGen110()) {
        WriteContext(packets::kWaveLimitRegisters, waveLimits_);
        WriteContext(packets::kWaveLimitRegisters + 1, lastWaveLimit_);
        EmitArrayConfig();
    }
    WriteComputeMasks();
    if (device_.GetAdapter().Info().Has(ddi::GpuFeature::Restricted)) {
        const uint32_t values[] = {0};
        device_.Primary().WriteRegs(packets::Opcode::SetShaderReg, packets::kShaderRegBase,
                                    packets::kComputeRestrictedWord, values, kCompute);
    }
    EmitStartRegister();
}

// Mirrors EmitStart. The 6 are the context writes before its first family test and the 14 those
// between that block and the draw emitter's flag. A family-130 chip with a draw emitter and no
// restricted feature has 20 + 7 + 1 + 6 + 2 + 1 = 37 registers, so 111 dwords.
uint32_t HwlInitialState::StartDwords() const {
    const HwlChipSettings& s = device_.ChipSettings();
    // One register to a packet.
    constexpr uint32_t kRegisterDwords = 3;
    uint32_t registers = 6 + 14 + (s.IsGen120OrLater() ? 7 : 5);
    uint32_t dwords = 0;
    if (s.IsGen120OrLater()) {
        registers += 1 + static_cast<uint32_t>(kStageMaskRegisters.size()) + (s.IsGen130() ? 2 : 0);
    }
    if (s.IsGen120() && s.writeStartRegister) {
        dwords += kStartRegisterDwords;
    }
    if (s.IsGen110()) {
        registers += 2;
        // Already in dwords, so it must stay out of the register count, which is multiplied by
        // three.
        dwords += ArrayConfigCount();
    }
    if (device_.GetAdapter().Info().Has(ddi::GpuFeature::Restricted)) {
        ++registers;
    }
    if (device_.DrawEmitter()) {
        ++registers;
    }
    return registers * kRegisterDwords + dwords;
}

uint32_t HwlInitialState::ArrayConfigCount() const {
    const HwlChipSettings& s = device_.ChipSettings();
    // Each array costs an index write and a config write of three dwords each. The 5 are the
    // colour flush event (2) and the closing index write (3). Four engines of two arrays, with all
    // three settings off, give 6 * 2 * 4 + 5 = 53.
    return 6 * s.arraysPerEngine * s.engineCount + 5 + (s.clearConfigAtStart ? 3 : 0) +
           (s.reserveUnitByRegister == 1 ? 2 : 0) + (s.writeStartRegister ? 6 : 0);
}

// Counts dwords, not registers: EmitUserDataBase writes one or two runs, each with two dwords of
// packet overhead and two values.
uint32_t HwlInitialState::ComputeRegCount() const {
    return device_.ChipSettings().IsGen120OrLater() ? 8 : 4;
}

// Writes the start masks again into the buffer it is given, which need not be the primary one. The
// group words of the start sequence are left alone.
void HwlInitialState::EmitUserDataBase(HwlCmdBuf& buffer) const {
    // The two masks are adjacent both in the array and in register space, so one packet carries
    // them.
    buffer.WriteRegs(packets::Opcode::SetShaderReg, packets::kShaderRegBase, packets::kComputeStartMasks,
                     std::span(computeMasks_.data() + kFirstStartMask, 2), kCompute);
    if (device_.ChipSettings().IsGen120OrLater()) {
        buffer.WriteRegs(packets::Opcode::SetShaderReg, packets::kShaderRegBase, packets::kLaterComputeStartMasks,
                         std::span(computeMasks_.data() + kFirstLaterStartMask, 2), kCompute);
    }
}

// Clears the whole range of reservation registers, whichever units Init picked. It selects no
// array itself and relies on the selection of all that EmitArrayConfig leaves behind.
void HwlInitialState::ResetArrayConfig() {
    HwlCmdBuf& buffer = device_.Primary();
    buffer.WriteEventWrite(packets::EventType::ColorFlush);
    buffer.WriteEventWrite(packets::EventType::CacheFlush);
    for (uint32_t i = 0; i < packets::kUnitReservationCount; ++i) {
        buffer.WriteConfigReg(packets::kUnitReservations + i, 0);
    }
}

void HwlInitialState::EmitEndSequence() {
    const HwlChipSettings& s = device_.ChipSettings();
    // Only family 110 reserves units at the start, and only its config-register form reaches the reservation
    // registers: the later chips' form begins far above them.
    if (s.reserveUnitByRegister == 1 && s.IsGen110()) {
        ResetArrayConfig();
    }
    // Applies to any family with the setting, unlike the start, where only family 120 writes the
    // register. Family 110 needs a different copy destination for it.
    if (s.writeStartRegister) {
        device_.Primary().WriteCopyData(
            packets::DataSource::Immediate, {nullptr, 1},
            s.IsGen110() ? packets::DataDestination::Register : packets::DataDestination::ConfigRegister,
            {nullptr, packets::kStartSequenceRegister}, false, false);
    }
}

}  // namespace yub

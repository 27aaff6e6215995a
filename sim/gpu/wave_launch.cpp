/*
 * Turns the state words of a shader stage into the registers that its waves begin with.
 * LaunchScalars builds the scalar registers as a packed list: a value that the program word does
 * not enable takes no register, and those after it move down. The Load functions fill vector
 * registers, at fixed numbers or, for pixels, at those that PixelInputRegister works out, and note
 * in `shaded` what each lane works on; they leave `exec` to the caller. ComputeGroupStart does
 * both halves for a compute group, cut into waves.
 */
#include "sim/gpu/wave_launch.h"

#include <algorithm>
#include <bit>

#include "compiler/include/hw/program_words.h"
#include "support/align.h"

namespace yub::sim {

using namespace sc;
using namespace sc::program_word;

namespace {

// The offset in bytes of a wave's part of the scratch ring. A program without scratch skips the
// check of the room; its offset is still computed, but LaunchScalars drops it on the same bit.
uint32_t ScratchOffset(const ComputeState& state, uint32_t wave) {
    using namespace scratch_ring_word;
    // Waves count from 0, so a ring with room for 4 serves waves 0 to 3 and faults on wave 4.
    if (kScratch.Get(state.programWord) && wave >= kWaves.Get(state.scratchRingWord)) {
        RaiseFault("the scratch ring has no room for wave ", wave, " of a group");
    }
    return wave * kUnitsPerWave.Get(state.scratchRingWord) * kUnitBytes;
}

// Gives a wave the threads from `first` on, x fastest.
void AssignThreads(WaveStart& wave, const ComputeState& state, uint32_t first, uint32_t count) {
    // `count` is whatever is left of the group and can exceed the lanes of a wave, so this needs
    // LowMask to give a full mask for counts past the width.
    wave.exec = LowMask<uint64_t>(count);
    uint32_t threadsPerStep = 1;
    // The field names the last axis loaded: 0 loads x alone, 1 x and y. It is capped at 2 because
    // a group has three axes. The registers of axes not loaded stay unwritten.
    for (uint32_t axis = 0; axis <= std::min(kLastThreadId.Get(state.programWord), 2u); ++axis) {
        LaneWords& ids = wave.vgprs[axis];
        for (uint32_t lane : LanesOf{wave.exec}) {
            // In a group of 8 x 4 x 2, thread 45 has x = 45 % 8 = 5, y = 45 / 8 % 4 = 1 and z = 45
            // / 32 % 2 = 1.
            ids[lane] = (first + lane) / threadsPerStep % state.groupSize[axis];
        }
        // Has to follow the lane loop: an axis divides by the sizes of the axes before it, not by
        // its own.
        threadsPerStep *= state.groupSize[axis];
    }
}

}  // namespace

// The order of the load calls is the register layout that the program was compiled for. A compute
// program with 4 words of user data and only the x and z group ids enabled finds x in s4 and z in
// s5.
std::vector<uint32_t> LaunchScalars(LaunchStage stage, uint32_t word, std::span<const uint32_t> userData,
                                    const SystemScalars& system) {
    uint32_t userCount = kUserSgprs.Get(word);
    // More words set than the program takes is fine, and the rest are ignored. Fewer must fault
    // here, before the copy below reads past the span.
    if (userCount > userData.size()) {
        RaiseFault("the program takes ", userCount, " words of user data, and ", userData.size(), " are set");
    }
    std::vector<uint32_t> sgprs(userData.begin(), userData.begin() + userCount);
    // A disabled value leaves no gap, so each flag shifts all the values loaded after it.
    auto load = [&](uint32_t value, bool enabled = true) {
        if (enabled) {
            sgprs.push_back(value);
        }
    };

    // The fields of `word` belong to the stage's own program word, so a field may only be read
    // under its own case.
    switch (stage) {
    case LaunchStage::Local: break;
    case LaunchStage::Hull:
        load(system.offchipOffset, kOffchipTessellation.Get(word));
        load(system.groupInfo, kHullGroupInfo.Get(word));
        load(system.tessFactorOffset);
        break;
    case LaunchStage::Export:
        load(system.offchipOffset, kOffchipTessellation.Get(word));
        // The same bit brings two registers here, so the ring offset follows the user data either
        // directly or after two others.
        load(system.streamOutConfig, kOffchipTessellation.Get(word));
        load(system.ringOffset);
        break;
    case LaunchStage::Geometry:
        load(system.ringOffset);
        load(system.geometryWaveId);
        break;
    case LaunchStage::Vertex:
        // Either bit brings the configuration word, but the index needs streams. A vertex stage
        // that only reads off-chip tessellation data therefore has this word ahead of its off-chip
        // offset.
        load(system.streamOutConfig, kStreams.Get(word) || kOffchipTessellation.Get(word));
        load(system.streamOutIndex, kStreams.Get(word));
        // Enabled buffers are packed: with buffers 0 and 2 enabled, the offset of buffer 2 comes
        // right after that of buffer 0.
        for (uint32_t buffer = 0; buffer < system.streamOutOffsets.size(); ++buffer) {
            load(system.streamOutOffsets[buffer], TestBit(kStreamOutBuffers.Get(word), buffer));
        }
        load(system.offchipOffset, kOffchipTessellation.Get(word));
        load(system.waveOrder, kVertexWaveOrder.Get(word));
        break;
    case LaunchStage::Pixel:
        load(system.parameterWord);
        load(system.waveOrder, kPixelWaveOrder.Get(word));
        break;
    case LaunchStage::Compute:
        load(system.groupId[0], kGroupIdX.Get(word));
        load(system.groupId[1], kGroupIdY.Get(word));
        load(system.groupId[2], kGroupIdZ.Get(word));
        load(system.groupInfo, kComputeGroupInfo.Get(word));
        break;
    }
    // Last for each stage, so turning scratch on moves no other register.
    load(system.scratchOffset, kScratch.Get(word));
    return sgprs;
}

// Adds up the widths of the enabled inputs with lower bits. With PerspectiveCentre,
// PerspectivePull and LineStipple enabled, they start at registers 0, 2 and 5.
std::optional<uint32_t> PixelInputRegister(uint32_t inputMask, PixelInput input) {
    if (!TestBit(inputMask, ToUnderlying(input))) {
        return std::nullopt;
    }
    uint32_t reg = 0;
    for (uint32_t bit = 0; bit < ToUnderlying(input); ++bit) {
        auto earlier = static_cast<PixelInput>(bit);
        if (TestBit(inputMask, bit)) {
            // The pull model is tested first, since its bit also lies below LinearCentroid and
            // would otherwise count as two registers.
            reg += earlier == PixelInput::PerspectivePull ? 3 : earlier <= PixelInput::LinearCentroid ? 2 : 1;
        }
    }
    return reg;
}

void LoadVertexInputs(WaveStart& wave, uint32_t inputComponents, std::span<const uint32_t> vertices,
                      std::span<const uint32_t> instances, const std::array<uint32_t, 2>& stepRates) {
    if (vertices.size() != kWaveLanes || instances.size() != kWaveLanes) {
        RaiseFault("a vertex wave is given ", vertices.size(), " vertices and ", instances.size(), " instances");
    }
    // The bound is inclusive: `inputComponents` is the number of registers less one, so 0 still
    // loads the vertex index.
    for (uint32_t reg = 0; reg <= inputComponents; ++reg) {
        LaneWords& words = wave.vgprs[reg];
        for (uint32_t lane = 0; lane < kWaveLanes; ++lane) {
            // A rate of 0 doubles as the mark for no division, which keeps the divisor below from
            // being 0. With rates 3 and 0, instance 7 loads 2, 0 and 7 into registers 1 to 3.
            const uint32_t rate = reg == kFirstDividedInstanceRegister       ? stepRates[0]
                                  : reg == kFirstDividedInstanceRegister + 1 ? stepRates[1]
                                                                             : 0;
            words[lane] = reg == kVertexIndexRegister     ? vertices[lane]
                          : reg == kInstanceIndexRegister ? instances[lane]
                          : rate != 0                     ? instances[lane] / rate
                                                          : 0;
        }
    }
    // The name takes the undivided instance, even where too few registers are loaded for the
    // program to see it.
    for (uint32_t lane = 0; lane < kWaveLanes; ++lane) {
        wave.shaded[lane] = {ShadedItem::Kind::Vertex, {vertices[lane], instances[lane], 0}};
    }
}

void LoadLocalInputs(WaveStart& wave, uint32_t inputComponents, std::span<const uint32_t> vertices,
                     std::span<const uint32_t> instances, std::span<const uint32_t> points) {
    // Register 1 must be among those loaded, so only a count of 0 is refused.
    if (inputComponents < kLocalPointRegister) {
        RaiseFault("a local wave loads ", inputComponents, " registers after the vertex, and no place in its group");
    }
    if (points.size() != kWaveLanes) {
        RaiseFault("a local wave is given ", points.size(), " places");
    }
    // Must come before the copy: it writes a divided instance into register 1, which the places
    // then replace.
    LoadVertexInputs(wave, inputComponents, vertices, instances);
    std::ranges::copy(points, wave.vgprs[kLocalPointRegister].begin());
}

// A short span is allowed. The lanes past its end keep a `shaded` kind of None.
void LoadHullInputs(WaveStart& wave, std::span<const HullLane> lanes) {
    if (lanes.size() > kWaveLanes) {
        RaiseFault("a hull wave is given ", lanes.size(), " lanes");
    }
    LaneWords& ids = wave.vgprs[kHullPrimitiveIdRegister];
    LaneWords& patches = wave.vgprs[kHullPatchRegister];
    ids.fill(0);
    patches.fill(0);
    for (size_t lane = 0; lane < lanes.size(); ++lane) {
        ids[lane] = lanes[lane].primitiveId;
        // Patch 3 and point 2 pack into 0x0203.
        patches[lane] = kHullLanePatch(lanes[lane].patch) | kHullLanePoint(lanes[lane].point);
        // The name holds the primitive id and not the patch's place in its group, which depends on
        // how the patches were grouped.
        wave.shaded[lane] = {ShadedItem::Kind::PatchThread, {lanes[lane].primitiveId, lanes[lane].point, 0}};
    }
}

void LoadDomainInputs(WaveStart& wave, std::span<const DomainLane> lanes) {
    if (lanes.size() > kWaveLanes) {
        RaiseFault("a domain wave is given ", lanes.size(), " lanes");
    }
    // Cleared first because the loop below reaches only the lanes given.
    for (uint32_t reg : {kDomainURegister, kDomainVRegister, kDomainPatchRegister, kDomainPrimitiveIdRegister}) {
        wave.vgprs[reg].fill(0);
    }
    for (size_t lane = 0; lane < lanes.size(); ++lane) {
        wave.vgprs[kDomainURegister][lane] = std::bit_cast<uint32_t>(lanes[lane].u);
        wave.vgprs[kDomainVRegister][lane] = std::bit_cast<uint32_t>(lanes[lane].v);
        wave.vgprs[kDomainPatchRegister][lane] = lanes[lane].patch;
        wave.vgprs[kDomainPrimitiveIdRegister][lane] = lanes[lane].primitiveId;
        // Coordinates are named by their bits, so two points match only if u and v are identical
        // bit for bit; 0.0 and -0.0 differ.
        wave.shaded[lane] = {
            ShadedItem::Kind::DomainPoint,
            {lanes[lane].primitiveId, std::bit_cast<uint32_t>(lanes[lane].u), std::bit_cast<uint32_t>(lanes[lane].v)}};
    }
}

void LoadPixelInputs(WaveStart& wave, uint32_t inputMask, std::span<const PixelLaneInputs> lanes) {
    if (lanes.size() != kWaveLanes) {
        RaiseFault("a pixel wave is given ", lanes.size(), " lanes");
    }
    auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    // A lane that covers no sample and only helps its quad is named by its place as well.
    for (uint32_t lane = 0; lane < kWaveLanes; ++lane) {
        const PixelLaneInputs& in = lanes[lane];
        // The range is tested before the cast, as converting a float that does not fit is
        // undefined. 12.5 becomes 12; negative, huge and NaN positions become ~0u.
        const auto pixel = [](float at) { return at >= 0 && at < 0x1p31f ? static_cast<uint32_t>(at) : ~0u; };
        wave.shaded[lane] = {
            ShadedItem::Kind::Pixel,
            {pixel(in.position[0]), pixel(in.position[1]), pixel_ancillary::kSampleIndex.Get(in.ancillary)}};
    }
    // Visits the inputs in bit order and asks for the first register of each. Mask bits above
    // FixedPosition are ignored.
    for (uint32_t bit = 0; bit <= ToUnderlying(PixelInput::FixedPosition); ++bit) {
        const auto input = static_cast<PixelInput>(bit);
        const std::optional<uint32_t> first = PixelInputRegister(inputMask, input);
        if (!first) {
            continue;
        }
        for (uint32_t lane = 0; lane < kWaveLanes; ++lane) {
            const PixelLaneInputs& in = lanes[lane];
            auto load = [&](uint32_t index, uint32_t value) { wave.vgprs[*first + index][lane] = value; };
            switch (input) {
            case PixelInput::PerspectiveSample:
            case PixelInput::PerspectiveCentre:
            case PixelInput::PerspectiveCentroid: {
                // The distance from the first of the three enumerators is the index, so their
                // order has to match kSample, kCentre and kCentroid.
                const auto& ij = in.perspective[bit - ToUnderlying(PixelInput::PerspectiveSample)];
                load(0, bits(ij[0]));
                load(1, bits(ij[1]));
                break;
            }
            case PixelInput::LinearSample:
            case PixelInput::LinearCentre:
            case PixelInput::LinearCentroid: {
                const auto& ij = in.linear[bit - ToUnderlying(PixelInput::LinearSample)];
                load(0, bits(ij[0]));
                load(1, bits(ij[1]));
                break;
            }
            case PixelInput::PerspectivePull:
                for (uint32_t i = 0; i < 3; ++i) {
                    load(i, bits(in.pull[i]));
                }
                break;
            case PixelInput::PositionX:
            case PixelInput::PositionY:
            case PixelInput::PositionZ:
            case PixelInput::PositionW: load(0, bits(in.position[bit - ToUnderlying(PixelInput::PositionX)])); break;
            case PixelInput::LineStipple: load(0, in.lineStipple); break;
            case PixelInput::FrontFace: load(0, in.frontFace); break;
            case PixelInput::Ancillary: load(0, in.ancillary); break;
            case PixelInput::Coverage: load(0, in.coverage); break;
            case PixelInput::FixedPosition: load(0, in.fixedPosition); break;
            }
        }
    }
}

// Both counts are stored as granules less one: a field of 0 means one granule, and 3 means four.
ShaderProgram ProgramOf(uint64_t codeAddress, uint32_t word) {
    using namespace resource_word;
    return {.codeAddress = codeAddress,
            .sgprCount = (kSgprGranulesLessOne.Get(word) + 1) * kSgprGranule,
            .vgprCount = (kVgprGranulesLessOne.Get(word) + 1) * kVgprGranule,
            .mode = ModeWord(kFloatMode.Get(word), kClampNanToZero.Get(word), kIeeeMode.Get(word))};
}

ShaderProgram ComputeProgramOf(const McIsa& isa, const ComputeState& state) {
    ShaderProgram program = ProgramOf(state.codeAddress, state.resourceWord);
    // The size of an LDS unit depends on the chip: 2 units with a shift of 9 are 1024 bytes.
    program.ldsBytes = kComputeLdsUnits.Get(state.programWord) << isa.LdsGranuleShift();
    return program;
}

std::vector<WaveStart> ComputeGroupStart(const ComputeState& state, std::array<uint32_t, 3> groupId, uint32_t ordinal) {
    // Widening the first factor makes the whole product 64-bit, so large sizes do not wrap at 32
    // bits and slip under the limit.
    uint64_t threads = uint64_t{state.groupSize[0]} * state.groupSize[1] * state.groupSize[2];
    if (threads == 0 || threads > McIsa::MaxGroupThreads()) {
        RaiseFault("a group has ", threads, " threads");
    }
    // With waves of 64 lanes, 100 threads take two waves, the second with 36 threads.
    uint32_t waveCount = DivideRoundingUp<uint32_t>(threads, kWaveLanes);
    std::vector<WaveStart> waves(waveCount);
    for (uint32_t i = 0; i < waveCount; ++i) {
        // Each group of a dispatch has the same number of waves, so `ordinal * waveCount + i`
        // numbers them without gaps: wave 1 of group 2, at 3 waves a group, is 7.
        SystemScalars system{
            .scratchOffset = ScratchOffset(state, i),
            .groupInfo = group_info::kWaves(waveCount) | group_info::kWaveOrder(ordinal * waveCount + i),
            .groupId = groupId};
        waves[i].sgprs = LaunchScalars(LaunchStage::Compute, state.programWord, state.userData, system);
        AssignThreads(waves[i], state, i * kWaveLanes, threads - i * kWaveLanes);
    }
    return waves;
}

}  // namespace yub::sim

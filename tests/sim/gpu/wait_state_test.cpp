// The dependences that the hardware leaves to the program: each planted with one wait state too few faults, and with
// enough runs.

#include "compiler/mc/isa/hw_opcodes.h"
#include "tests/sim/gpu/core_fixture.h"

namespace yub::sim {
namespace {

constexpr uint32_t kRowShiftRightOne = shuffle_control::kRowShiftRight + 1;

struct HazardCase {
    const char* name;
    // The wait states the hardware needs between the two on generations 13 to 16; 0 where it interlocks.
    std::array<uint32_t, 4> needed;
    // Lane shuffles begin with generation 15. On generation 13 a store's data counts on the export counter, which the
    // last test covers.
    McGeneration first;
    void (*write)(McEncoder&);
    void (*read)(McEncoder&);
    const char* fault;
};

const HazardCase kHazardCases[] = {
    {"a vector ALU write of a scalar register, then a buffer load with it as the offset",
     {0, 0, 5, 5},
     McGeneration::Gen13,
     [](McEncoder& e) { e.EncodeVop1(VReadfirstlaneB32, 4, V(1)); },
     [](McEncoder& e) {
         e.EncodeMubuf(BufferLoadDword, {.data = 2, .address = 1, .scalarOffset = 4, .offen = true});
         e.EncodeSopp(SWaitcnt, WaitcntImmediate(0, 7, 15));
     },
     "a buffer or image access of s4 comes"},
    {"a vector ALU write of a vector register, then a lane shuffle of it",
     {0, 0, 2, 2},
     McGeneration::Gen15,
     [](McEncoder& e) { e.EncodeVop1(VMovB32, 1, e.Constant(7)); },
     [](McEncoder& e) { e.EncodeVop1(VMovB32, 2, e.LaneShuffleSource(1, {.control = kRowShiftRightOne})); },
     "a lane shuffle of v1 comes"},
    {"a vector ALU write of exec, then a lane shuffle",
     {0, 0, 5, 5},
     McGeneration::Gen15,
     [](McEncoder& e) { e.EncodeVop1(VReadfirstlaneB32, kExecCode, V(3)); },
     [](McEncoder& e) { e.EncodeVop1(VMovB32, 2, e.LaneShuffleSource(0, {.control = kRowShiftRightOne})); },
     "a lane shuffle of exec_lo comes"},
    {"a scalar ALU write of m0, then a GDS read through its window",
     {0, 0, 1, 1},
     McGeneration::Gen13,
     [](McEncoder& e) { e.EncodeSop1(SMovB32, kM0Code, e.Constant(16)); },
     [](McEncoder& e) {
         e.EncodeDs(DsReadB32, {.gds = true, .dst = 2, .address = 1});
         e.EncodeSopp(SWaitcnt, WaitcntImmediate(15, 7, 0));
     },
     "a GDS access or message of m0 comes"},
    {"a scalar ALU write of m0, then a message, which carries it",
     {0, 0, 1, 1},
     McGeneration::Gen13,
     [](McEncoder& e) { e.EncodeSop1(SMovB32, kM0Code, e.Constant(16)); },
     [](McEncoder& e) { e.EncodeSopp(SSendmsg, sendmsg::kId(sendmsg::Id::Interrupt)); },
     "a GDS access or message of m0 comes"},
    {"a four-dword buffer store, then a write of one of its data registers",
     {0, 1, 1, 1},
     McGeneration::Gen14,
     [](McEncoder& e) { e.EncodeMubuf(BufferStoreDwordx4, {.data = 4, .address = 1, .offen = true}); },
     [](McEncoder& e) { e.EncodeVop1(VMovB32, 6, e.Constant(0)); },
     "a write of v6 comes"},
    {"a two-dword buffer store, then a write of one of its data registers",
     {0, 0, 0, 0},
     McGeneration::Gen14,
     [](McEncoder& e) { e.EncodeMubuf(BufferStoreDwordx2, {.data = 4, .address = 1, .offen = true}); },
     [](McEncoder& e) { e.EncodeVop1(VMovB32, 5, e.Constant(0)); },
     ""},
};

class WaitStates : public CoreTest {
protected:
    // The wait states between the two are `padding`, given as one s_nop, which counts for its immediate plus one.
    std::string FaultWith(const HazardCase& hazard, uint32_t padding) {
        hazard.write(e);
        if (padding > 0) {
            e.EncodeSopp(SNop, padding - 1);
        }
        hazard.read(e);
        return FaultOfRun();
    }
};

INSTANTIATE_TEST_SUITE_P(Generations, WaitStates, testing::ValuesIn(kMcGenerations));

// The generations whose hazards are covered by wait states.
class WaitStatesOnLayoutB : public WaitStates {};
INSTANTIATE_TEST_SUITE_P(Generations, WaitStatesOnLayoutB, testing::Values(McGeneration::Gen15, McGeneration::Gen16));

TEST_P(WaitStates, EachHazardFaultsWithOneWaitStateTooFew) {
    const uint64_t data = memory.Upload(Words(64, 0));
    SetSgprs(0, test::RawBuffer(data, 64 * 4).words);
    SetVgprs(1, {0, 0, ~0u, 5, 6, 7, 8});
    for (const HazardCase& hazard : kHazardCases) {
        if (GetParam() < hazard.first) {
            continue;
        }
        SCOPED_TRACE(hazard.name);
        const uint32_t needed = hazard.needed[ToUnderlying(GetParam()) - ToUnderlying(McGeneration::Gen13)];
        if (needed > 0) {
            const std::string fault = FaultWith(hazard, needed - 1);
            EXPECT_NE(fault.find(hazard.fault), std::string::npos) << fault;
        }
        EXPECT_EQ(FaultWith(hazard, needed), "");
    }
}

// A lane read into a scalar register, then a scalar load with it as the offset: on a chip whose scalar memory waits for
// such writes the load must come 4 wait states after it, on every generation; elsewhere the hardware interlocks.
TEST_P(WaitStates, AScalarLoadKeepsItsDistanceFromALaneReadWhereTheChipNeedsIt) {
    SetSgprs(0, test::RawBuffer(memory.Upload(Words(64, 0)), 64 * 4).words);
    SetVgprs(1, {8});
    const auto faultWith = [&](uint32_t padding) {
        e.EncodeVop1(VReadfirstlaneB32, 4, V(1));
        if (padding > 0) {
            e.EncodeSopp(SNop, padding - 1);
        }
        e.EncodeSmem(SmemHwOpcode(GetParam(), SBufferLoadDwordx, 4), {.data = 8, .isImmediate = false, .offset = 4});
        WaitForAll();
        return FaultOfRun();
    };
    EXPECT_EQ(faultWith(0), "");
    core.Settings().scalarMemoryWaitsForVectorWrites = true;
    const std::string fault = faultWith(3);
    EXPECT_NE(fault.find("a scalar memory access of s4 comes 3 wait states after a lane read of it"), std::string::npos)
        << fault;
    EXPECT_EQ(faultWith(4), "");
}

// An interpolation, then a lane read of the register that it wrote, by v_readfirstlane and by v_readlane: on a chip
// whose lane reads wait for interpolations the read must come 1 wait state after it, on every generation.
TEST_P(WaitStates, ALaneReadKeepsItsDistanceFromAnInterpolationWhereTheChipNeedsIt) {
    const Primitive primitive{{{}, {{{}, {F32(1), F32(3), F32(9)}}}}};
    start.interpolation = {.primitives = {primitive}, .primitiveOfQuad = {0}, .parameterWord = 5};
    start.exec = 0xF;
    const auto faultWith = [&](bool readFirstLane, uint32_t padding) {
        e.EncodeSop1(SMovB32, kM0Code, e.Constant(5));
        e.EncodeVintrp(VInterpMovF32, 6, ToUnderlying(InterpParam::P10), 1, 1);
        if (padding > 0) {
            e.EncodeSopp(SNop, padding - 1);
        }
        if (readFirstLane) {
            e.EncodeVop1(VReadfirstlaneB32, 4, V(6));
        } else if (HomeEncoding(e.Isa().Layout(), VReadlaneB32) == McEncoding::Vop2) {
            e.EncodeVop2(VReadlaneB32, 4, V(6), e.Constant(2));
        } else {
            e.EncodeVop3(VReadlaneB32, 4, V(6), e.Constant(2));
        }
        return FaultOfRun();
    };
    for (const bool readFirstLane : {true, false}) {
        SCOPED_TRACE(readFirstLane ? "v_readfirstlane" : "v_readlane");
        core.Settings().laneReadsWaitForInterpolation = false;
        EXPECT_EQ(faultWith(readFirstLane, 0), "");
        core.Settings().laneReadsWaitForInterpolation = true;
        const std::string fault = faultWith(readFirstLane, 0);
        EXPECT_NE(fault.find("a lane read of v6 comes 0 wait states after an interpolation of it"), std::string::npos)
            << fault;
        EXPECT_EQ(faultWith(readFirstLane, 1), "");
    }
}

// Instructions between the two count as wait states as an s_nop does.
TEST_P(WaitStatesOnLayoutB, AnyInstructionIsAWaitState) {
    SetVgprs(1, {~0u});
    e.EncodeVop1(VReadfirstlaneB32, kExecCode, V(1));
    for (uint32_t i = 0; i < 4; ++i) {
        e.EncodeVop1(VMovB32, 3, e.Constant(i));
    }
    e.EncodeVop1(VMovB32, 2, e.LaneShuffleSource(0, {.control = kRowShiftRightOne}));
    EXPECT_NE(FaultOfRun().find("comes 4 wait states after"), std::string::npos);

    e.EncodeVop1(VReadfirstlaneB32, kExecCode, V(1));
    e.EncodeSopp(SNop, 1);
    e.EncodeVop1(VMovB32, 3, e.Constant(0));
    e.EncodeSopp(SNop, 1);
    e.EncodeVop1(VMovB32, 2, e.LaneShuffleSource(0, {.control = kRowShiftRightOne}));
    EXPECT_EQ(FaultOfRun(), "");
}

// An export's or a GDS access's data, and on generation 13 a store's, may be overwritten only once the export counter
// has been waited for.
TEST_P(WaitStates, ExportCounterDataIsFreeOnlyAfterItsWait) {
    const uint64_t data = memory.Upload(Words(64, 0));
    SetSgprs(0, test::RawBuffer(data, 64 * 4).words);
    SetVgprs(1, {0, 3, 4});
    const auto overwrite = [&](bool waits) {
        if (waits) {
            e.EncodeSopp(SWaitcnt, WaitcntImmediate(15, 0, 15));
        }
        e.EncodeSopp(SNop, 7);
        e.EncodeVop1(VMovB32, 2, e.Constant(0));
        return FaultOfRun();
    };
    const std::string kFault = "v2 is written while an export or store still reads it";
    for (bool waits : {false, true}) {
        e.EncodeExp({.target = 12, .enableMask = 0b0011, .src = {3, 2, 0, 0}});
        EXPECT_EQ(overwrite(waits).find(kFault) != std::string::npos, !waits) << "export";

        e.EncodeSop1(SMovB32, kM0Code, e.Constant(16));
        e.EncodeSopp(SNop, 0);
        e.EncodeDs(DsWriteB32, {.gds = true, .address = 1, .data0 = 2});
        EXPECT_EQ(overwrite(waits).find(kFault) != std::string::npos, !waits) << "GDS write";

        e.EncodeMubuf(BufferStoreDword, {.data = 2, .address = 1, .offen = true});
        const bool storesCount = GetParam() == McGeneration::Gen13;
        EXPECT_EQ(overwrite(waits).find(kFault) != std::string::npos, storesCount && !waits) << "store";
    }
    // Past the counter's limit the oldest access has finished.
    for (uint32_t i = 0; i < 8; ++i) {
        e.EncodeExp({.target = 12, .enableMask = 0b0001, .src = {i == 0 ? 2u : 3u}});
    }
    EXPECT_EQ(overwrite(false), "");
}

}  // namespace
}  // namespace yub::sim

#include <numeric>

#include "compiler/include/hw/program_words.h"
#include "compiler/mc/isa/state_words.h"
#include "sim/gpu/wave_launch.h"
#include "tests/sim/gpu/core_fixture.h"

namespace yub::sim {
namespace {

YUB_CORE_SUITE(Programs);

TEST_P(Programs, DivergentLoopCallsARoutine) {
    e.EncodeVop1(VMovB32, 1, e.Constant(0));
    e.EncodeSop1(SGetpcB64, 0, 0);
    e.EncodeSopp(SBranch, 2);
    e.EncodeVop2(VAddCoU32, 1, V(0), 1);
    e.EncodeSop1(SSetpcB64, 0, 2);
    e.EncodeSop2(SAddU32, 0, 0, e.Constant(4));
    e.EncodeSop2(SAddcU32, 1, 1, e.Constant(0));

    uint32_t loop = e.NextIndex();
    e.EncodeSop1(SSwappcB64, 2, 0);
    e.EncodeVop2(VAddCoU32, 0, e.Constant(-1), 0);
    e.EncodeSop1(SAndSaveexecB64, 4, kVccCode);
    e.EncodeSopp(SCbranchExecnz);
    e.PatchBranchOffset(e.LastIndex(), loop);
    Run();
    ExpectLanes(1, [](uint32_t lane) { return lane * (lane + 1) / 2; });
    EXPECT_EQ(Join64(result.sgprs[4], result.sgprs[5]), LaneMask{1} << 63);
}

TEST_P(Programs, RegistersAreIndexed) {
    SetVgprs(4, {40, 50, 60});
    e.EncodeSopk(SMovB32, kM0Code, 2);
    if (OnLayoutB()) {
        e.EncodeSopc(SSetGprIdxOn, kM0Code, kIndexSource0);
        e.EncodeVop1(VMovB32, 1, V(4));
        e.EncodeSopc(SSetGprIdxOn, kM0Code, kIndexDestination);
        e.EncodeVop1(VMovB32, 3, V(4));
        e.EncodeSopp(SSetGprIdxOff);
    } else {
        e.EncodeVop1(VMovrelsB32, 1, V(4));
        e.EncodeVop1(VMovreldB32, 3, V(4));
    }
    e.EncodeVop1(VMovB32, 2, V(5));
    Run();
    EXPECT_EQ(Vgprs(1, 2), (Words{60, 40}));
}

TEST_P(Programs, PixelWaveInterpolatesAndExports) {
    Primitive first{{{}, {{{}, {F32(1), F32(3), F32(9)}}}}};
    Primitive second{{{}, {{{}, {F32(5), 77, F32(5)}}}}};
    start.interpolation = {.primitives = {first, second}, .primitiveOfQuad = {0, 1}, .parameterWord = 0x1234};
    start.sgprs = LaunchScalars(LaunchStage::Pixel, PackPixelProgramWord({.userSgprs = 1}, false, 0), Words{8, 9},
                                {.parameterWord = 0x1234});
    start.exec = 0x11;
    uint32_t inputs = 1 << ToUnderlying(PixelInput::PerspectivePull) | 1 << ToUnderlying(PixelInput::LinearCentre);
    SetVgprs(*PixelInputRegister(inputs, PixelInput::LinearCentre), {F32(0.5), F32(0.25)});

    e.EncodeSop1(SMovB32, kM0Code, 1);
    e.EncodeVintrp(VInterpP1F32, 5, 3, 1, 1);
    e.EncodeVintrp(VInterpP2F32, 5, 4, 1, 1);
    e.EncodeVintrp(VInterpMovF32, 6, ToUnderlying(InterpParam::P10), 1, 1);
    e.EncodeExp({.target = 2, .enableMask = 0b1001, .src = {5, 40, 40, 6}, .validMask = true, .done = true});
    e.EncodeSopp(SSendmsg, SendMsgImmediate(McMessage::EmitThenCut, 3));
    Run();

    ASSERT_EQ(result.exports.size(), 1u);
    const Export& colour = result.exports[0];
    EXPECT_TRUE(colour.target == 2 && colour.done && colour.lanes == 0x11);
    EXPECT_EQ(colour.channels[0][0], F32(4));
    EXPECT_EQ(colour.channels[3][4], 77u);
    EXPECT_EQ(result.messages, (std::vector<Message>{{McMessage::EmitThenCut, 3, 0x1234, 0x11}}));
}

// As a copy may, an export moves a register that some lanes never wrote (an output written on one path only), and
// says which lanes those are; a read of it by arithmetic still faults.
TEST_P(Programs, AnExportTakesUnwrittenLanesAndNamesThem) {
    start.exec = 0xF;
    e.EncodeSop1(SMovB64, kExecCode, e.Constant(0x3));
    e.EncodeVop1(VMovB32, 1, e.Constant(7));
    e.EncodeSop1(SMovB64, kExecCode, e.Constant(0xF));
    e.EncodeSopp(SNop, 1);
    e.EncodeExp({.target = 0, .enableMask = 0b0111, .src = {1, 2, 0, 0}, .done = true});
    Run();
    ASSERT_EQ(result.exports.size(), 1u);
    const Export& exported = result.exports[0];
    EXPECT_EQ(exported.unwritten[0], LaneMask{0xC});
    EXPECT_EQ(exported.unwritten[1], LaneMask{0xF});
    EXPECT_EQ(exported.unwritten[2], LaneMask{0});
    EXPECT_EQ(exported.channels[0][1], 7u);
    EXPECT_EQ(exported.channels[2][3], 3u);

    e.EncodeVop2(VAddCoU32, 3, e.Constant(1), 2);
    EXPECT_NE(FaultOfRun().find("v2 is unwritten in lane 0"), std::string::npos);
}

// Each thread passes its number through scratch and LDS to its mirror image, which is in another wave.
TEST_P(Programs, DispatchSharesLdsAndKeepsScratchApart) {
    constexpr uint32_t kThreads = 150, kGroups = 2;
    enum : uint32_t { Output = 0, Scratch = 4, GroupY = 8, ScratchOffset };
    uint64_t output = memory.Allocate(4 * kThreads * kGroups);
    ComputeState state{
        .resourceWord = resource_word::kVgprGranulesLessOne(1) | resource_word::kSgprGranulesLessOne(1),
        .programWord = PackComputeProgramWord(
            {.resources = {true, 8}, .loadsGroupId = {false, true, false}, .lastThreadIdComponent = 1, .ldsUnits = 3}),
        .scratchRingWord = scratch_ring_word::kWaves(3) | scratch_ring_word::kUnitsPerWave(1),
        .groupSize = {10, 15, 1}};
    SetSgprs(Output, test::StructuredBuffer(GetParam(), output, 4, kThreads * kGroups).words);
    SetSgprs(Scratch, test::PerLaneBuffer(GetParam(), memory.Allocate(3072), 3072).words);
    state.userData = start.sgprs;

    e.EncodeSop1(SMovB32, kM0Code, e.Constant(-1));
    e.EncodeVop3(VMadU32U24, 0, V(1), e.Constant(10), V(0));
    e.EncodeSopk(SMulI32, GroupY, kThreads);
    e.EncodeVop2(VAddCoU32, 1, GroupY, 0);
    e.EncodeMubuf(BufferStoreDword, {.data = 1, .resourceQuad = 1, .scalarOffset = ScratchOffset, .offset = 12});
    e.EncodeSopp(SBarrier);
    e.EncodeMubuf(BufferLoadDword, {.data = 2, .resourceQuad = 1, .scalarOffset = ScratchOffset, .offset = 12});
    e.EncodeVop2(VLshlrevB32, 0, e.Constant(2), 0);
    WaitForAll();
    e.EncodeDs(DsWriteB32, {.address = 0, .data0 = 2});
    e.EncodeSopp(SBarrier);
    e.EncodeVop2(VSubCoU32, 0, e.Constant(4 * (kThreads - 1)), 0);
    e.EncodeDs(DsReadB32, {.dst = 2, .address = 0});
    WaitForAll();
    e.EncodeMubuf(BufferStoreDword, {.data = 2, .address = 1, .idxen = true});
    state.codeAddress = UploadCode();
    core.Dispatch(state, {1, kGroups, 1});

    Words expected(kThreads * kGroups);
    std::iota(expected.rbegin() + kThreads, expected.rend(), 0);
    std::iota(expected.rbegin(), expected.rbegin() + kThreads, kThreads);
    EXPECT_EQ(memory.ReadArray<uint32_t>(output, expected.size()), expected);
}

TEST_P(Programs, MisuseIsAFaultThatNamesTheInstruction) {
    SetSgprs(0, test::RawBuffer(memory.Allocate(16), 4096).words);
    program.sgprCount = 8;
    core.Settings().instructionLimit = 100;
    auto load = [&](uint32_t reg, uint32_t quad = 0) {
        e.EncodeMubuf(BufferLoadDword, {.data = reg, .resourceQuad = quad});
    };
    auto use = [&](uint32_t code) { e.EncodeVop1(VNotB32, 9, code); };
    auto wait = [&](int32_t memory, int32_t lds) { e.EncodeSopp(SWaitcnt, WaitcntImmediate(memory, kNoWait, lds)); };
    auto setExec = [&](uint32_t lanes) { e.EncodeSop1(SMovB64, kExecCode, e.Constant(lanes)); };
    auto readLds = [&](uint32_t reg, uint32_t offset = 0) {
        e.EncodeSop1(SMovB32, kM0Code, e.Constant(-1));
        e.EncodeDs(DsReadU8, {.dst = reg, .offset = offset});
    };
    auto loadScalar = [&] { e.EncodeSmem(SmemHwOpcode(GetParam(), SBufferLoadDwordx, 4), {.data = 5}); };
    // Private memory, a dword for each lane, in s[4:7].
    SetSgprs(4, test::PerLaneBuffer(GetParam(), memory.Allocate(4 * kWaveLanes), 4 * kWaveLanes).words);
    auto keep = [&](uint32_t reg) { e.EncodeMubuf(BufferStoreDword, {.data = reg, .resourceQuad = 1}); };
    auto takeBack = [&](uint32_t reg) { load(reg, 1), wait(0, kNoWait); };
    constexpr VopModifiers kClamped{.clamp = true};
    auto maximum = [&](uint32_t a, uint32_t b, VopModifiers modifiers) {
        e.EncodeVop3(VMaxF32, 2, a, b, 0, modifiers);
    };

    // An empty text stands for a sound program.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"word 1: 0xffffffff does not decode", [&] { use(0), e.EmitWord(0xFFFFFFFF); }},
        {"word 0 (v_not_b32 v9, v1): v1 is unwritten in lane 0", [&] { use(V(1)); }},
        {"v9 is unwritten in lane 2", [&] { setExec(3), use(0), setExec(7), use(V(9)); }},
        {"v2 is unwritten", [&] { e.EncodeVop1(VMovB32, 2, V(1)), use(V(2)); }},
        {"", [&] { e.EncodeVop3(VCndmaskB32, 2, V(0), V(1), e.Constant(0)), use(V(2)); }},
        // A clamped maximum of a register with itself is a clamped copy, and moves the mark; no other maximum does.
        {"(v_not_b32 v9, v2): v2 is unwritten", [&] { maximum(V(1), V(1), kClamped), use(V(2)); }},
        {"", [&] { maximum(V(1), V(1), {.negMask = 3, .clamp = true}); }},
        {"v1 is unwritten", [&] { maximum(V(1), V(1), {}); }},
        {"v1 is unwritten", [&] { maximum(V(1), V(0), kClamped); }},
        {"v1 is unwritten", [&] { maximum(V(1), V(1), {.negMask = 1, .clamp = true}); }},
        {"s5 is unwritten", [&] { e.EncodeSop1(SMovB32, 5, kM0Code), use(5); }},
        {"scc is unwritten", [&] { e.EncodeSopp(SCbranchScc0); }},
        {"m0 is unwritten", [&] { e.EncodeDs(DsReadB32, {}); }},
        {"s8 is beyond", [&] { e.EncodeSop1(SMovB32, 8, 0); }},
        {"v48 is beyond", [&] { e.EncodeMubuf(BufferLoadDwordx2, {.data = 47}); }},
        {"v2 is used before", [&] { load(1), load(2), wait(1, 0), use(V(1)), use(V(2)); }},
        {"v9 is overwritten before", [&] { load(9), use(0); }},
        {"", [&] { load(1), load(1), e.EncodeMubuf(BufferStoreDword, {}), wait(1, kNoWait), use(V(1)); }},
        {"", [&] { setExec(1), load(9), setExec(2), use(0); }},
        {"v2 is used before", [&] { readLds(1), readLds(2), wait(0, 1), use(V(1)), use(V(2)); }},
        {"v1 is used before", [&] { readLds(1), loadScalar(), wait(0, 1), use(V(1)); }},
        {"s5 is used before", [&] { loadScalar(), readLds(1), wait(0, 1), use(5); }},
        {"outside every allocation", [&] { e.EncodeMubuf(BufferStoreDword, {.offset = 14}); }},
        // An unwritten register may be kept in private memory and taken back, unwritten still; only there.
        {"", [&] { keep(1), takeBack(2), e.EncodeVop1(VMovB32, 3, V(2)); }},
        {"(v_not_b32 v9, v2): v2 is unwritten in lane 0", [&] { keep(1), takeBack(2), use(V(2)); }},
        {"", [&] { keep(1), keep(0), takeBack(2), use(V(2)); }},
        {"v1 is unwritten in lane 0", [&] { e.EncodeMubuf(BufferStoreDword, {.data = 1}); }},
        {"v1 is unwritten in lane 0", [&] { e.EncodeMubuf(BufferStoreShort, {.data = 1, .resourceQuad = 1}); }},
        {"outside the 1024 bytes", [&] { readLds(1, 1000); }},
        {"has not ended after 100", [&] { e.EncodeSopp(SBranch, -1); }},
        {"there is no code", [&] { e.EncodeSopp(SBranch, 1); }},
    };
    for (const auto& [expected, write] : cases) {
        write();
        std::string fault = FaultOfRun();
        EXPECT_TRUE(*expected ? fault.find(expected) != std::string::npos : fault.empty())
            << "wanted \"" << expected << "\", got \"" << fault << '"';
    }
}

// Where part of a quad takes a derivative, the lanes it takes along (here those of the second quad) may have their
// unwritten registers read by a quad swizzle or shuffle; any other read of them is a fault still, and so is an
// exchange of lanes that are not taken along, or one that no lane is allowed.
TEST_P(Programs, OnlyQuadExchangesReadWhatTheLanesTakenAlongLeftUnwritten) {
    auto setExec = [&](uint32_t lanes) { e.EncodeSop1(SMovB64, kExecCode, e.Constant(lanes)); };
    auto writeFirstQuad = [&](uint32_t lanes) {
        setExec(0xF), e.EncodeVop1(VMovB32, 1, e.Constant(7)), setExec(lanes);
    };
    auto swizzle = [&] {
        e.EncodeDs(DsSwizzleB32, {.dst = 2, .address = 1, .offset = 0x8000 | 0x55});
        e.EncodeSopp(SWaitcnt, WaitcntImmediate(kNoWait, kNoWait, 0));
    };
    auto shuffle = [&] {
        if (OnLayoutB()) {
            e.EncodeSopp(SNop, 1);
            e.EncodeVop1(VMovB32, 2, e.LaneShuffleSource(1, {.control = 0x55, .boundControl = true}));
        } else {
            swizzle();
        }
    };
    const struct {
        const char* expected;
        LaneMask takenAlong;
        std::function<void()> write;
    } cases[] = {
        {"", 0xF0, [&] { writeFirstQuad(0xFF), swizzle(); }},
        {"", 0xF0, [&] { writeFirstQuad(0xFF), shuffle(); }},
        {"v1 is unwritten in lane 4", 0xF0, [&] { writeFirstQuad(0xFF), e.EncodeVop1(VNotB32, 9, V(1)); }},
        {"v1 is unwritten in lane 4", 0xF0, [&] { writeFirstQuad(0xFF), e.EncodeVop2(VXorB32, 3, V(1), 0); }},
        {"v1 is unwritten in lane 9", 0xF0, [&] { writeFirstQuad(0xFFF), swizzle(); }},
        {"v1 is unwritten in lane 9", 0xF0, [&] { writeFirstQuad(0xFFF), shuffle(); }},
        {"v1 is unwritten in lane 5", 0, [&] { writeFirstQuad(0xFF), swizzle(); }},
        {"v1 is unwritten in lane 5", 0, [&] { writeFirstQuad(0xFF), shuffle(); }},
    };
    for (const auto& [expected, takenAlong, write] : cases) {
        core.Settings().unwrittenExchangeLanes = takenAlong;
        write();
        std::string fault = FaultOfRun();
        EXPECT_TRUE(*expected ? fault.find(expected) != std::string::npos : fault.empty())
            << "wanted \"" << expected << "\", got \"" << fault << '"';
    }
}

// Reads of what was never written may be allowed for the waves of some stages only, by what their lanes shade: a wave
// of another stage, or one that shades nothing (a compute wave), still faults.
TEST_P(Programs, MayReadWhatIsUnwrittenOnlyInTheStagesAllowed) {
    using Kind = ShadedItem::Kind;
    core.Settings().unwrittenReadStages = UnwrittenReadStage(Kind::Pixel) | UnwrittenReadStage(Kind::DomainPoint);
    const struct {
        Kind shaded;
        bool faults;
    } cases[] = {{Kind::Pixel, false},
                 {Kind::DomainPoint, false},
                 {Kind::Vertex, true},
                 {Kind::PatchThread, true},
                 {Kind::None, true}};
    for (const auto& [shaded, faults] : cases) {
        start.shaded.fill({shaded, {}});
        e.EncodeVop1(VNotB32, 9, V(1));
        const std::string fault = FaultOfRun();
        EXPECT_EQ(fault.find("v1 is unwritten") != std::string::npos, faults)
            << static_cast<int>(shaded) << ": " << fault;
    }
}

// Three exclusive ors exchange two registers, the lanes that one leaves unwritten with the values: here v1, written in
// lanes 0-15, and v2, written in all. The GPU once stopped at the first of them. An exclusive or that is not part of a
// whole exchange still reads only what was written, and so does what follows the exchange.
TEST_P(Programs, AnExclusiveOrSwapMovesWhatIsUnwritten) {
    SetVgpr(2, [](uint32_t lane) { return 3 * lane; });
    auto setExec = [&](uint32_t lanes) { e.EncodeSop1(SMovB64, kExecCode, e.Constant(lanes)); };
    auto writeLow = [&] { setExec(0xFFFF), e.EncodeVop1(VMovB32, 1, e.Constant(7)), setExec(-1); };
    auto exclusiveOr = [&](uint32_t dst, uint32_t other) { e.EncodeVop2(VXorB32, dst, V(1), other); };
    auto swap = [&](const std::function<void()>& between = [] {}) {
        exclusiveOr(1, 2), between(), exclusiveOr(2, 2), between(), exclusiveOr(1, 2);
    };
    auto use = [&](uint32_t code) { e.EncodeVop1(VNotB32, 9, code); };

    writeLow(), swap(), e.EncodeVop1(VMovB32, 3, V(2)), setExec(0xFFFF), use(V(2));
    ASSERT_EQ(FaultOfRun(), "");
    ExpectLanes(1, [](uint32_t lane) { return 3 * lane; });
    EXPECT_EQ(FirstLanes(3, 16), Words(16, 7));

    const std::pair<const char*, std::function<void()>> cases[] = {
        {"", [&] { writeLow(), swap(), use(V(1)); }},
        {"(v_not_b32 v9, v2): v2 is unwritten in lane 16", [&] { writeLow(), swap(), use(V(2)); }},
        // As the compiler puts a branch for when no lane runs after the first step.
        {"", [&] { writeLow(), swap([&] { e.EncodeSopp(SCbranchExecz, 2); }), use(V(1)); }},
        {"", [&] { writeLow(), swap([&] { e.EncodeSopp(SNop, 0); }), use(V(1)); }},
        {"(v_xor_b32 v1, v1, v2): v1 is unwritten in lane 16", [&] { writeLow(), exclusiveOr(1, 2), use(V(1)); }},
        {"(v_xor_b32 v1, v1, v2): v1 is unwritten in lane 16",
         [&] { writeLow(), exclusiveOr(1, 2), exclusiveOr(2, 2), use(V(1)); }},
        {"(v_xor_b32 v1, v1, v2): v1 is unwritten in lane 16",
         [&] { writeLow(), exclusiveOr(1, 2), exclusiveOr(2, 2), exclusiveOr(1, 0); }},
        {"(v_xor_b32 v1, v1, v2): v1 is unwritten in lane 16",
         [&] { writeLow(), swap([&] { e.EncodeVop1(VMovB32, 4, V(0)); }); }},
    };
    for (const auto& [expected, write] : cases) {
        write();
        std::string fault = FaultOfRun();
        EXPECT_TRUE(*expected ? fault.find(expected) != std::string::npos : fault.empty())
            << "wanted \"" << expected << "\", got \"" << fault << '"';
    }
}

// A vector instruction reads a lane mask only for the lanes it runs: the dword of lanes 32-63 may be unwritten where
// only lanes 0-31 run, and the whole mask where none does, as after a branch that every lane skipped.
TEST_P(Programs, ALaneMaskIsReadOnlyWhereLanesRun) {
    program.sgprCount = 16;
    auto setExec = [&](uint32_t low, uint32_t high) {
        e.EncodeSop1(SMovB32, kExecCode, e.Constant(low));
        e.EncodeSop1(SMovB32, kExecCode + 1, e.Constant(high));
    };
    auto select = [&] { e.EncodeVop3(VCndmaskB32, 2, e.Constant(1), e.Constant(2), 10); };
    auto addWithCarry = [&] { e.EncodeVop3Sdst(VAddcCoU32, 2, 12, e.Constant(1), e.Constant(2), 10); };
    auto writeLow = [&] { e.EncodeSop1(SMovB32, 10, e.Constant(3)); };
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"", [&] { setExec(0, 0), select(); }},
        {"", [&] { setExec(0, 0), addWithCarry(); }},
        {"", [&] { writeLow(), setExec(0xF0, 0), select(); }},
        {"s11 is unwritten", [&] { writeLow(), setExec(0, 0x100), select(); }},
        {"s10 is unwritten", [&] { setExec(1, 0), select(); }},
        {"s11 is unwritten", [&] { writeLow(), setExec(0, 1), addWithCarry(); }},
    };
    for (const auto& [expected, write] : cases) {
        write();
        std::string fault = FaultOfRun();
        EXPECT_TRUE(*expected ? fault.find(expected) != std::string::npos : fault.empty())
            << "wanted \"" << expected << "\", got \"" << fault << '"';
    }
}

// A fault of addresses out of the data share names every lane whose own address is out, of either element of a pair
// and whatever an earlier lane met, and no lane outside exec; other faults name no lanes.
TEST_P(Programs, AnAddressOutOfTheDataShareNamesTheLanesThatMeetIt) {
    SetVgpr(1, [](uint32_t lane) { return lane % 3 == 0 ? 1020 : lane == 7 ? 0x10000 : 4 * lane; });
    e.EncodeSop1(SMovB32, kM0Code, e.Constant(-1));
    e.EncodeSop1(SMovB64, kExecCode, e.Constant(~0x8u));
    e.EncodeDs(DsRead2B32, {.dst = 2, .address = 1, .offset = 1 << 8});
    LaneMask expected = LaneMask{1} << 7;
    for (uint32_t lane = 0; lane < kWaveLanes; lane += 3) {
        expected |= lane == 3 ? 0 : LaneMask{1} << lane;
    }
    try {
        Run();
        ADD_FAILURE() << "no fault";
    } catch (const GpuFault& fault) {
        EXPECT_NE(std::string(fault.what()).find("address 0x400 is outside the 1024 bytes"), std::string::npos)
            << fault.what();
        EXPECT_EQ(fault.Lanes(), expected);
    }

    e.EncodeVop1(VNotB32, 9, V(5));
    try {
        Run();
        ADD_FAILURE() << "no fault";
    } catch (const GpuFault& fault) {
        EXPECT_EQ(fault.Lanes(), 0u) << fault.what();
    }
}

TEST(Launch, SystemScalarsFollowTheUserData) {
    SystemScalars system{.scratchOffset = 1,
                         .offchipOffset = 2,
                         .tessFactorOffset = 3,
                         .streamOutConfig = 4,
                         .streamOutIndex = 5,
                         .streamOutOffsets = {6, 7, 8, 9}};
    uint32_t vertex = PackVertexProgramWord(
        {.resources = {true, 1}, .streamOut = true, .streamOutBufferMask = 0b0101, .offchipTessellation = true});
    EXPECT_EQ(LaunchScalars(LaunchStage::Vertex, vertex, Words{70, 71}, system), (Words{70, 4, 5, 6, 8, 2, 1}));
    EXPECT_EQ(LaunchScalars(LaunchStage::Hull, PackHullProgramWord({}, true, false), {}, system), (Words{2, 3}));
}

}  // namespace
}  // namespace yub::sim

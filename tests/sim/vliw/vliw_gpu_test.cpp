/*
 * Runs small VLIW programs on the simulated GPU, each built around one feature, and compares what
 * every lane exports with a value computed in C++. A table entry builds its program through a
 * ProgramBuilder, says what each lane should give, and may prepare bindings or registers and check
 * more afterwards. The parameterised test picks an entry, a generation and a layout, fills r0,
 * applies the entry's setup, runs the group and reads parameter 0. That order matters, since a
 * setup adds to the standard inputs. The order of a gather's texels depends on the GPU's
 * configuration and has a test of its own.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "compiler/vliw/isa/fetch_ops.h"
#include "sim/vliw/disassembler.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/sim/vliw/program_builder.h"

namespace yub::sim::vliw::test {
namespace {

using enum VliwAluOp;
constexpr VliwCfOp Jump = VliwCfOp::Jump;
constexpr VliwCfOp Else = VliwCfOp::Else;
constexpr VliwCfOp Pop = VliwCfOp::Pop;
constexpr VliwCfOp Push = VliwCfOp::Push;
constexpr VliwCfOp LoopStart = VliwCfOp::LoopStart;
constexpr VliwCfOp LoopEnd = VliwCfOp::LoopEnd;
constexpr VliwCfOp RepStart = VliwCfOp::RepStart;
constexpr VliwCfOp LoopStartDefault = VliwCfOp::LoopStartDefault;
constexpr VliwCfOp LoopContinue = VliwCfOp::LoopContinue;
constexpr VliwCfOp LoopBreak = VliwCfOp::LoopBreak;
constexpr VliwCfOp Call = VliwCfOp::Call;
constexpr VliwCfOp Return = VliwCfOp::Return;
constexpr VliwCfOp VtxClause = VliwCfOp::VtxClause;
constexpr VliwCfOp TexClause = VliwCfOp::TexClause;
constexpr VliwCfOp ExportDone = VliwCfOp::ExportDone;
constexpr VliwCfOp ScratchWrite = VliwCfOp::ScratchWrite;
using C3 = VliwCfCond;

constexpr uint32_t kLanes = 16;

// Reads the bits as a float without converting the number: 0x3F800000 gives 1.0.
float F(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// Every lane starts with r0 = (lane as a float, lane as an integer, lane / 2 as a float, 1.0).
void StandardInputs(VliwWave& wave) {
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        // Lane 3 gets (3.0, 3, 1.5, 1.0). Cases that compare or add floats use x, while those that
        // need an index or an integer use y.
        wave.SetRegister(0, lane, {FloatBits(float(lane)), lane, FloatBits(lane * 0.5f), FloatBits(1.0f)});
    }
}

// A fetch of buffer `buffer`'s element at the index in y of r0 into r1, each channel of r1 from the element's
// channel that `select` names (4 gives 0, 5 gives 1). The case sets the format and the further fields.
void FetchElement(ProgramBuilder& b, uint32_t* w, uint32_t buffer, std::array<uint32_t, 4> select) {
    b.acc.SetVtxFetchOpcode(w, static_cast<uint32_t>(VliwFetchOp::Fetch));
    b.acc.SetVtxFetchType(w, 2);
    b.acc.SetVtxBufferId(w, buffer);
    b.acc.SetVtxSrcGpr(w, 0);
    // Select 1 takes the lane number from r0.y as an integer, so lane n fetches element n.
    b.acc.SetVtxSrcSelX(w, 1);
    b.acc.SetVtxDstGpr(w, 1);
    b.acc.SetVtxDstSelX(w, select[0]);
    b.acc.SetVtxDstSelY(w, select[1]);
    b.acc.SetVtxDstSelZ(w, select[2]);
    b.acc.SetVtxDstSelW(w, select[3]);
}

// Exports r`reg` as parameter 0 and ends the program, so that every case shows its result the same way.
void ExportAndEnd(ProgramBuilder& b, uint32_t reg) {
    // The selects pass the channels through in order, so channel c of the register is value[c] of
    // the export. All four are read, which is why the cases fill the channels they don't need with
    // zeros.
    b.Export(ExportDone, [&](uint32_t* w) {
        b.acc.SetExpType(w, static_cast<uint32_t>(VliwExportType::Parameter));
        b.acc.SetExpRwGpr(w, reg);
        b.acc.SetExpSelX(w, 0);
        b.acc.SetExpSelY(w, 1);
        b.acc.SetExpSelZ(w, 2);
        b.acc.SetExpSelW(w, 3);
    });
    b.End();
}

// The table sets these fields by position, so a new field belongs at the end, with a default. An
// entry that has a `verify` but no `setup` passes {} in its place.
struct Case {
    const char* name;
    std::function<void(ProgramBuilder&)> build;
    // The value of each lane's parameter-0 channel `chan`.
    uint32_t chan;
    // A value of -1.0 is a signal and not a number: the runner then requires that the lane
    // exported nothing. No case can therefore expect a real -1.0 from a lane that lives.
    std::function<float(uint32_t lane, VliwGeneration)> expected;
    // Runs after StandardInputs and before the program, so it can rely on r0 and add registers,
    // bindings or global memory.
    std::function<void(VliwGpu&, VliwWave&)> setup = {};
    // Further checks of the other channels.
    std::function<void(const VliwWave&)> verify = {};
    // The result counts control-flow words, which fillers add to.
    bool countsWords = false;
};

// One instruction group: the words that run together and the literals they share. Lit(n) in a word
// reads entry n of `literals`.
Group G(std::vector<AluWord> words, std::vector<uint32_t> literals = {}) {
    return {std::move(words), std::move(literals)};
}

AluWord MovW(ProgramBuilder& b, Dst dst, Src a) {
    return b.Op2(Mov, dst, a);
}

// A scratch export of element 3 + r2.x of an array of 8, all four channels of `reg`.
void ScratchElement(ProgramBuilder& b, VliwCfOp op, uint32_t type, uint32_t reg) {
    // The caller must have put the index in r2.x before this word. With r2.x at 5 the word reaches
    // element 8. For a write `reg` is the source, for a read it is the destination.
    b.Export(op, [&](uint32_t* w) {
        b.acc.SetExpType(w, type);
        b.acc.SetExpRwGpr(w, reg);
        b.acc.SetExpIndexGpr(w, 2);
        b.acc.SetExpArrayBase(w, 3);
        // The field holds the element count less one, so 7 stands for the 8 elements.
        b.acc.SetExpArraySize(w, 7);
        b.acc.SetExpCompMask(w, 0xF);
    });
}

// The runner refers to entries by their index, and the names become parts of the test names, so
// they have to be unique and made of letters and digits only.
const Case kCases[] = {
    {"SecondOperandSharesTheFirstOnesRead",
     [](ProgramBuilder& b) {
         // Slot x reads r0.x as both operands, in cycles 0 and 2 by its swizzle; slot y reads r1.x through the same
         // port in cycle 2. The second operand takes the first one's read, so the port is free for r1.
         AluWord x = b.Op2(Add, D(2, 0), R(0, 0), R(0, 0));
         b.acc.SetBankSwizzle(x.word.w, 1);
         AluWord y = b.Op2(Add, D(2, 1), R(1, 0), kOne);
         b.acc.SetBankSwizzle(y.word.w, 5);
         // The first group puts 0.5 into r1.x. Slot y then gives 0.5 + 1 = 1.5 in every lane,
         // which the further check looks for; had y picked up the value on x's port instead, it
         // would change with the lane.
         b.AluClause({G({MovW(b, D(1, 0), kHalf)}), G({x, y, MovW(b, D(2, 2), kZero), MovW(b, D(2, 3), kZero)})});
         ExportAndEnd(b, 2);
     },
     0,
     [](uint32_t lane, VliwGeneration) { return 2.0f * float(lane); },
     {},
     [](const VliwWave& wave) {
         for (uint32_t lane = 0; lane < kLanes; ++lane) {
             EXPECT_EQ(wave.exports.parameter[0][lane].value[1], FloatBits(1.5f));
         }
     }},
    {"InlineConstantsLiteralsAndModifiers",
     [](ProgramBuilder& b) {
         // Slot y is the one compared: it multiplies by the second literal, 3.0, and its output
         // modifier doubles the product, so lane 2 gives 2 x 3 x 2 = 12.
         b.AluClause({G({b.Op2(Add, D(1, 0), R(0, 0), kOne),
                         b.Op2(Mul, D(1, 1), R(0, 0), Lit(1)).Set([&](uint32_t* w) { b.acc.SetOutputModifier(w, 1); }),
                         b.Op2(Add, D(1, 2), R(0, 0).Neg(), kHalf.Neg()),
                         b.Op2(Mul, D(1, 3), R(0, 2).Abs(), Lit(0)).Set([&](uint32_t* w) { b.acc.SetClamp(w, 1); })},
                        {FloatBits(0.25f), FloatBits(3.0f)})});
         ExportAndEnd(b, 1);
     },
     1, [](uint32_t lane, VliwGeneration) { return lane * 3.0f * 2.0f; }},
    {"OneReadServesBothOperandsOfASlot",
     [](ProgramBuilder& b) {
         // Slot x reads r0.x for both operands in one read, which leaves port x free in cycle 1 for slot y's r2.x; the
         // second operand once took port x in cycle 1 as well, and the group was refused.
         b.AluClause({G({b.Op2(Add, D(1, 0), R(0, 0), R(0, 0)), b.Op2(Add, D(1, 1), kZero, R(2, 0)),
                         MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return 2.0f * lane; },
     [](VliwGpu&, VliwWave& wave) {
         // The standard inputs fill r0 only, so slot y's register needs a value of its own before
         // the group reads it.
         for (uint32_t lane = 0; lane < kLanes; ++lane) {
             wave.SetRegister(2, lane, {0, 0, 0, 0});
         }
     }},
    {"NegateAndClamp",
     [](ProgramBuilder& b) {
         // Both operands are negated before the addition: lane 4 gives -4 + -0.5 = -4.5. No lane
         // comes to -1.0, which the runner would take for a killed one.
         b.AluClause({G({b.Op2(Add, D(1, 2), R(0, 0).Neg(), kHalf.Neg()),
                         b.Op2(Mul, D(1, 3), R(0, 2).Abs(), Lit(0)).Set([&](uint32_t* w) { b.acc.SetClamp(w, 1); })},
                        {FloatBits(0.25f)}),
                      G({MovW(b, D(1, 0), kZero), MovW(b, D(1, 1), kZero)})});
         ExportAndEnd(b, 1);
     },
     2, [](uint32_t lane, VliwGeneration) { return -float(lane) - 0.5f; }},
    // A conditional move reads only the source that its test picks: lane 0 takes 1.0 and never reads r9, which only
    // the other lanes wrote.
    {"ConditionalMovePassesOverAnUnwrittenRegister",
     [](ProgramBuilder& b) {
         // The test is r0.y == 0, true in lane 0 alone. Lane 0 gets the inline 1.0, and lane 3
         // gets 13.0 from its r9.x.
         b.AluClause({G({b.Op3(CndEInt, D(1, 0), R(0, 1), kOne, R(9, 0)), MovW(b, D(1, 1), kZero),
                         MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return lane == 0 ? 1.0f : 10.0f + lane; },
     [](VliwGpu&, VliwWave& wave) {
         // Starting at lane 1 is the point of the case: r9 stays unwritten in lane 0, so a read of
         // both sources would touch an unset register there.
         for (uint32_t lane = 1; lane < kLanes; ++lane) {
             wave.SetRegister(9, lane, {FloatBits(10.0f + lane), 0, 0, 0});
         }
     }},
    {"ThreeSourceWithItsModifierForm",
     [](ProgramBuilder& b) {
         // MulAdd + 1 doubles.
         b.AluClause(
             {G({b.Op3(static_cast<VliwAluOp>(static_cast<uint32_t>(MulAdd) + 1), D(1, 0), R(0, 0), R(0, 2), kOne),
                 MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         // The doubling comes after the addition. Lane 4 gives (4 x 2 + 1) x 2 = 18.
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return (lane * (lane * 0.5f) + 1.0f) * 2.0f; }},
    {"DoublesOverChannelPairs",
     [](ProgramBuilder& b) {
         // A double takes two channels, the low dword in the first and the high one in the second,
         // and an operation on it fills two slots. Slots z and w convert r3 while x and y add. The
         // sum is converted in a second group because r2 holds it only after the first. Lane 2
         // gives 1.5 + 4.5 = 6.0.
         b.AluClause({G({b.Op2(Add64, D(2, 0), R(3, 0), R(4, 0)), b.Op2(Add64, D(2, 1), R(3, 1), R(4, 1)),
                         b.Op2(Flt64ToFlt32, D(5, 2), R(3, 0)), b.Op2(Flt64ToFlt32, D(5, 3), R(3, 1))}),
                      G({b.Op2(Flt64ToFlt32, D(5, 0), R(2, 0)), b.Op2(Flt64ToFlt32, D(5, 1), R(2, 1))})});
         ExportAndEnd(b, 5);
     },
     0, [](uint32_t lane, VliwGeneration) { return 1.5f + 2.25f * lane; },
     [](VliwGpu&, VliwWave& wave) {
         for (uint32_t lane = 0; lane < kLanes; ++lane) {
             const auto words = [](double d) {
                 // Splits the double's 64 bits into the channel pair that the operations expect:
                 // the low dword goes to x and the high dword to y.
                 const uint64_t bits = std::bit_cast<uint64_t>(d);
                 return Vec4{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), 0, 0};
             };
             wave.SetRegister(3, lane, words(1.5));
             wave.SetRegister(4, lane, words(2.25 * lane));
         }
     }},
    {"ByteOperations",
     [](ProgramBuilder& b) {
         // The sum of absolute differences goes byte by byte: 0x10 and 0x20 differ by 16, 0xFF and
         // 0x00 by 255, 0x03 and 0x01 by 2, 0x05 and 0x07 by 2. That makes 275, and the third
         // source adds the lane number, so lane 1 gives 276.
         b.AluClause(
             {G({b.Op3(SadUint, D(2, 0), Lit(0), Lit(1), R(0, 1)), b.Op3(LerpUint, D(2, 1), Lit(0), Lit(1), kIntOne)},
                {0x10FF0305, 0x20000107}),
              G({b.Op2(IntToFlt, D(1, 0), R(2, 0)), b.Op2(AndInt, D(2, 2), R(2, 1), Lit(0))}, {0xFF}),
              G({b.Op2(IntToFlt, D(1, 1), R(2, 2)), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return float(2 + 2 + 255 + 16 + lane); }},
    {"DoubleMultiplyOverFourSlots",
     [](ProgramBuilder& b) {
         // The multiplication takes all four vector slots, with the same operands repeated in z
         // and w, and its product is also found in channels z and w. The case compares r5.z,
         // converted from that second pair: lane 2 gives 1.5 x 4.5 = 6.75.
         b.AluClause({G({b.Op2(Mul64, D(2, 0), R(3, 0), R(4, 0)), b.Op2(Mul64, D(2, 1), R(3, 1), R(4, 1)),
                         b.Op2(Mul64, D(2, 2), R(3, 0), R(4, 0)), b.Op2(Mul64, D(2, 3), R(3, 1), R(4, 1))}),
                      G({b.Op2(Flt64ToFlt32, D(5, 0), R(2, 0)), b.Op2(Flt64ToFlt32, D(5, 1), R(2, 1)),
                         b.Op2(Flt64ToFlt32, D(5, 2), R(2, 2)), b.Op2(Flt64ToFlt32, D(5, 3), R(2, 3))})});
         ExportAndEnd(b, 5);
     },
     2, [](uint32_t lane, VliwGeneration) { return 1.5f * 2.25f * lane; },
     [](VliwGpu&, VliwWave& wave) {
         for (uint32_t lane = 0; lane < kLanes; ++lane) {
             const auto words = [](double d) {
                 const uint64_t bits = std::bit_cast<uint64_t>(d);
                 return Vec4{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), 0, 0};
             };
             wave.SetRegister(3, lane, words(1.5));
             wave.SetRegister(4, lane, words(2.25 * lane));
         }
     }},
    {"CubeCoordinates",
     [](ProgramBuilder& b) {
         // v = (3, 1, 0.5) points at face +x: t = -y, s = -z, twice the major axis 6.
         b.AluClause({G({b.Op2(Cube, D(1, 0), Lit(2), Lit(1)), b.Op2(Cube, D(1, 1), Lit(2), Lit(0)),
                         b.Op2(Cube, D(1, 2), Lit(0), Lit(2)), b.Op2(Cube, D(1, 3), Lit(1), Lit(2))},
                        {FloatBits(3.0f), FloatBits(1.0f), FloatBits(0.5f)})});
         ExportAndEnd(b, 1);
     },
     2, [](uint32_t, VliwGeneration) { return 6.0f; }},
    {"PreviousVectorAndScalarResults",
     [](ProgramBuilder& b) {
         // Neither result goes to a register, so the next group can get them only through the
         // previous-vector and previous-scalar selects. These refer to the group just before, so
         // no group may come between the two. Lane 3 gives 3 + 3 = 6 from the vector slot, plus 1
         // / 1.0 from the scalar one, which makes 7.
         b.AluClause({G({b.Op2(Add, NoWrite(0), R(0, 0), R(0, 0)), b.Op2(RecipIeee, NoWrite(0), R(0, 3))}),
                      G({b.Op2(Add, D(1, 0), PV(0), kPS), MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero),
                         MovW(b, D(1, 3), kZero)})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return 2.0f * lane + 1.0f; }},
    {"TimerCountsTheWordsRun",
     [](ProgramBuilder& b) {
         // The clause that reads the timer counts itself too: two Nops and its own word make 3.
         // Fillers would raise the number, so the entry sets countsWords and runs in the plain
         // layout only.
         b.Cf(VliwCfOp::Nop);
         b.Cf(VliwCfOp::Nop);
         b.AluClause(
             {G({b.Op2(UintToFlt, D(1, 0), {VliwSelect::kTimerLow, 0}), MovW(b, D(1, 1), {VliwSelect::kTimerHigh, 1}),
                 MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         ExportAndEnd(b, 1);
     },
     0,
     [](uint32_t, VliwGeneration) { return 3.0f; },
     {},
     {},
     true},
    {"PixelStageSelects",
     [](ProgramBuilder& b) {
         // The two selects are added as integers, 64 + 5, and converted to a float afterwards. Two
         // more groups bring the results into r1, because they read r2 from the first.
         b.AluClause({G({b.Op2(AddInt, D(2, 0), {VliwSelect::kLdsParameterBase, 0}, {VliwSelect::kNewPrimMaskQuad, 0}),
                         b.Op2(AndInt, D(2, 1), {VliwSelect::kNewPrimMaskPixelLow, 0}, Lit(0))},
                        {0xFF}),
                      G({b.Op2(UintToFlt, D(1, 0), R(2, 0)), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)}),
                      G({b.Op2(UintToFlt, D(1, 1), R(2, 1))})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t, VliwGeneration) { return 64.0f + 5.0f; },
     [](VliwGpu&, VliwWave& wave) {
         wave.ldsParameterBase = 64;
         wave.newPrimitiveQuads = 5;
         // The mask with 0xFF keeps 0x34 of this, 52 as a float in channel y, which the further
         // check compares.
         wave.newPrimitivePixels = 0x1234;
     },
     [](const VliwWave& wave) { EXPECT_EQ(wave.exports.parameter[0][0].value[1], FloatBits(float(0x34))); }},
    {"ConstantFileAndConstantCacheWindows",
     [](ProgramBuilder& b) {
         // An index into a window counts from the window's start. Window 0 begins at constant 16
         // of buffer 1, so its index 3 is constant 19, whose z is 190; together with constant 7's
         // y, 10, that gives 200. Index 17 of window 1 lies past the first 16 constants, so that
         // window has to be locked with 32.
         b.AluClause({G({b.Op2(Add, D(1, 0), C(7, 1), Kc(0, 3, 2)), b.Op2(Mov, D(1, 1), Kc(1, 17, 0)),
                         MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})},
                     VliwClauseOp::Alu, [&](uint32_t* w) {
                         b.acc.SetKcacheBank(w, 1, 0);
                         b.acc.SetKcacheAddr(w, 1, 0);  // Constants 16-31 of buffer 1.
                         b.acc.SetKcacheMode(w, VliwFieldAccessors::KcacheModeFor(16), 0);
                         b.acc.SetKcacheBank(w, 2, 1);
                         b.acc.SetKcacheAddr(w, 0, 1);  // Constants 0-31 of buffer 2.
                         b.acc.SetKcacheMode(w, VliwFieldAccessors::KcacheModeFor(32), 1);
                     });
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t, VliwGeneration) { return 10.0f + 190.0f; },
     [](VliwGpu& gpu, VliwWave&) {
         gpu.Bindings().constantFile[7] = {0, FloatBits(10.0f), 0, 0};
         gpu.Bindings().constantWritten[7] = true;
         gpu.Bindings().constantBuffers.resize(3, std::vector<Vec4>(32));
         gpu.Bindings().constantBuffers[1][19] = {0, 0, FloatBits(190.0f), 0};
     }},
    {"ConstantWindowsTwoAndThreeOfTheExtendedWord",
     [](ProgramBuilder& b) {
         // In the extended word, the setters' windows 0 and 1 stand for windows 2 and 3 of the
         // clause that follows. Window 2 reads buffer 1 from its start, so index 5 is constant 5.
         // Window 3 starts one step of 16 constants into buffer 2, so index 2 is constant 18. The
         // sum is 20 + 22 = 42.
         b.ExtendedWord([&](uint32_t* w) {
             b.acc.SetKcacheBank(w, 1, 0);
             b.acc.SetKcacheMode(w, 2, 0);
             b.acc.SetKcacheBank(w, 2, 1);
             b.acc.SetKcacheAddr(w, 1, 1);
             b.acc.SetKcacheMode(w, 1, 1);
         });
         b.AluClause({G({b.Op2(Add, D(1, 0), {VliwSelect::kKcacheBank2 + 5, 0}, {VliwSelect::kKcacheBank3 + 2, 1}),
                         MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t, VliwGeneration) { return 20.0f + 22.0f; },
     [](VliwGpu& gpu, VliwWave&) {
         gpu.Bindings().constantBuffers.resize(3, std::vector<Vec4>(32));
         gpu.Bindings().constantBuffers[1][5] = {FloatBits(20.0f), 0, 0, 0};
         gpu.Bindings().constantBuffers[2][18] = {0, FloatBits(22.0f), 0, 0};
     }},
    {"RelativeAddressingThroughTheAddressRegister",
     [](ProgramBuilder& b) {
         // AR.x = lane % 4, then r1.x = r(4 + AR.x).x.
         b.AluClause({G({b.Op2(AndInt, D(2, 0), R(0, 1), Lit(0))}, {3}), G({b.Op2(MovaInt, NoWrite(0), R(2, 0))}),
                      G({b.Op2(Mov, D(1, 0), R(4, 0).Rel()), MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero),
                         MovW(b, D(1, 3), kZero)})});
         // The address register is loaded in a group of its own, before the group that reads
         // through it. Lane 6 has 6 & 3 = 2 in it and so reads r6.x, which is 102.
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return 100.0f + lane % 4; },
     [](VliwGpu&, VliwWave& wave) {
         // Every lane gets all four registers that the address can reach, r4 to r7, with 100 to
         // 103 in x.
         for (uint32_t lane = 0; lane < kLanes; ++lane) {
             for (uint32_t r = 4; r < 8; ++r) {
                 wave.SetRegister(r, lane, {FloatBits(100.0f + (r - 4)), 0, 0, 0});
             }
         }
     }},
    {"PredicatesChooseTheLanesThatWrite",
     [](ProgramBuilder& b) {
         // Only the predicate is updated here, not the execution mask, so all lanes keep running
         // and the choice applies just to words that ask for it. The last Mov asks for lanes whose
         // predicate is set: lane 8 passes 8 > 7.5 and takes 1.0, while lane 7 keeps the 0 from
         // the first group.
         b.AluClause(
             {G({MovW(b, D(1, 0), kZero), MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)}),
              G({b.Op2(PredSetGt, NoWrite(0), R(0, 0), Lit(0)).Set([&](uint32_t* w) { b.acc.SetUpdatePred(w, 1); })},
                {FloatBits(7.5f)}),
              G({b.Op2(Mov, D(1, 0), kOne).Set([&](uint32_t* w) { b.acc.SetPredSel(w, 3); })})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return lane > 7 ? 1.0f : 0.0f; }},
    {"PushJumpElsePop",
     [](ProgramBuilder& b) {
         // The clause pushes the current mask before its test narrows it to lanes 10 to 15. The
         // pushed mask is what Else needs to find the other lanes and what Pop brings back.
         b.AluClause({G({b.Op2(PredSetGt, NoWrite(0), R(0, 0), Lit(0)).Set([&](uint32_t* w) {
                            b.acc.SetUpdateExecMask(w, 1);
                        })},
                        {FloatBits(9.5f)})},
                     VliwClauseOp::AluPushBefore);
         // Cf returns the index of its word. The target isn't known yet, so the address is 0 for
         // now and is set once the Else word exists. The jump is there for waves in which no lane
         // passed; here lanes 10 to 15 go on.
         const uint32_t jump = b.Cf(Jump, 0);
         b.AluClause({G({b.Op2(Mov, D(1, 0), kOne)})});
         // Switches to lanes 0 to 9, those of the pushed mask that failed the test, and they write
         // 0.5. Its own address leads to the Pop, past the second branch.
         const uint32_t elseWord = b.Cf(Else, 0);
         b.acc.SetCfAddr(b.CfWord(jump), elseWord);
         b.AluClause({G({b.Op2(Mov, D(1, 0), kHalf)})});
         // Takes one level off the stack, so all lanes run the next clause. Without it, lanes 10
         // to 15 would lack the zeros in y, z and w.
         const uint32_t pop = b.Cf(Pop, 0, 1);
         b.acc.SetCfAddr(b.CfWord(pop), pop + 1);
         b.acc.SetCfAddr(b.CfWord(elseWord), pop);
         b.AluClause({G({MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return lane > 9 ? 1.0f : 0.5f; }},
    {"NestedPushesPoppedTwiceAfterAClause",
     [](ProgramBuilder& b) {
         b.AluClause(
             {G({MovW(b, D(1, 0), kHalf), MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         // Two pushes, one inside the other: the first leaves lanes 4 to 15 active, the second
         // lanes 10 to 15.
         for (float limit : {3.5f, 9.5f}) {
             b.AluClause({G({b.Op2(PredSetGt, NoWrite(0), R(0, 0), Lit(0)).Set([&](uint32_t* w) {
                                b.acc.SetUpdateExecMask(w, 1);
                            })},
                            {FloatBits(limit)})},
                         VliwClauseOp::AluPushBefore);
         }
         // One clause word writes 1.0 in lanes 10 to 15 and then takes both levels off. A single
         // pop would bring back lanes 4 to 15 only, and the final export has to reach lanes 0 to 3
         // as well.
         b.AluClause({G({b.Op2(Mov, D(1, 0), kOne)})}, VliwClauseOp::AluPop2After);
         b.AluClause({G({b.Op2(Add, D(1, 1), R(1, 1), kOne)})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return lane > 9 ? 1.0f : 0.5f; }},
    {"ElseAndPopAfterClauses",
     [](ProgramBuilder& b) {
         b.AluClause({G({b.Op2(PredSetGt, NoWrite(0), R(0, 0), Lit(0)).Set([&](uint32_t* w) {
                            b.acc.SetUpdateExecMask(w, 1);
                        })},
                        {FloatBits(5.5f)})},
                     VliwClauseOp::AluPushBefore);
         // The clause types do the work of the Else and Pop words: this one switches to the other
         // lanes once its group has run, and the next restores the pushed mask at its end. With
         // the limit at 5.5, lane 6 takes 1.0 and lane 5 takes 0.5.
         b.AluClause({G({b.Op2(Mov, D(1, 0), kOne)})}, VliwClauseOp::AluElseAfter);
         b.AluClause({G({b.Op2(Mov, D(1, 0), kHalf)})}, VliwClauseOp::AluPopAfter);
         b.AluClause({G({MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return lane > 5 ? 1.0f : 0.5f; }},
    {"JumpPopsWhenNoLaneIsActive",
     [](ProgramBuilder& b) {
         b.AluClause(
             {G({MovW(b, D(1, 0), kHalf), MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         // No lane number exceeds 100, so the test leaves the mask empty, with the full mask on
         // the stack.
         b.AluClause({G({b.Op2(PredSetGt, NoWrite(0), R(0, 0), Lit(0)).Set([&](uint32_t* w) {
                            b.acc.SetUpdateExecMask(w, 1);
                        })},
                        {FloatBits(100.0f)})},
                     VliwClauseOp::AluPushBefore);
         // The pop count of 1 makes the taken jump remove the level that the clause pushed.
         // Without it no lane would be active for the addition at the target, and r1.x would stay
         // at 0.5 where 1.5 is expected.
         const uint32_t jump = b.Cf(Jump, 0, 1);
         b.AluClause({G({b.Op2(Mov, D(1, 0), Lit(0))}, {FloatBits(9.0f)})});
         // Next gives the index of the word that comes next, so the jump lands on the addition and
         // passes over the clause that writes 9.0.
         b.acc.SetCfAddr(b.CfWord(jump), b.Next());
         b.AluClause({G({b.Op2(Add, D(1, 0), R(1, 0), kOne)})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t, VliwGeneration) { return 1.5f; }},
    {"LoopOverALoopConstantReadsByTheLoopIndex",
     [](ProgramBuilder& b) {
         b.AluClause(
             {G({MovW(b, D(1, 0), kZero), MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         // The last argument picks loop constant 3, and LoopEnd has to name the same one. The
         // start word's address is where the loop leaves to, so it can be set only after the end
         // word is placed.
         const uint32_t start = b.Cf(LoopStart, 0, 0, C3::Active, 3);
         // r1.x += r(4 + loop index).x; the index runs 0, 1, 2, 3.
         b.AluClause(
             {G({b.Op2(Add, D(1, 0), R(1, 0), R(4, 0).Rel()).Set([&](uint32_t* w) { b.acc.SetIndexMode(w, 4); })})});
         // Goes back to the word after LoopStart, the first of the body, so that the loop isn't
         // set up afresh on each trip.
         const uint32_t end = b.Cf(LoopEnd, start + 1, 0, C3::Active, 3);
         b.acc.SetCfAddr(b.CfWord(start), end + 1);
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t, VliwGeneration) { return 1.0f + 2.0f + 3.0f + 4.0f; },
     [](VliwGpu& gpu, VliwWave& wave) {
         // Four trips, an index that starts at 0, and a step of 1. With r4 to r7 holding 1 to 4,
         // the sum is 10; a wrong start or step would add up other registers.
         gpu.Bindings().loopConstants[3] = {4, 0, 1};
         for (uint32_t lane = 0; lane < kLanes; ++lane) {
             for (uint32_t r = 4; r < 8; ++r) {
                 wave.SetRegister(r, lane, {FloatBits(float(r - 3)), 0, 0, 0});
             }
         }
     }},
    {"RepeatUntilAnAluClauseBreaks",
     [](ProgramBuilder& b) {
         b.AluClause(
             {G({MovW(b, D(1, 0), kZero), MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         const uint32_t start = b.Cf(RepStart, 0, 0, C3::Active, 1);
         // The count rises before the test, so even lane 0 gets to 1 before it can leave. Lane 4
         // leaves with 4, on the trip where 4 > 4 first fails.
         b.AluClause({G({b.Op2(Add, D(1, 0), R(1, 0), kOne)})});
         // Lanes whose count has reached their lane number leave.
         b.AluClause({G({b.Op2(PredSetGt, NoWrite(0), R(0, 0), R(1, 0)).Set([&](uint32_t* w) {
                         b.acc.SetUpdateExecMask(w, 1);
                     })})},
                     VliwClauseOp::AluBreak);
         // Lanes that have left stay out while the others go round again, and they come back once
         // the loop is over, for the export expects all sixteen.
         const uint32_t end = b.Cf(LoopEnd, start + 1, 0, C3::Active, 1);
         b.acc.SetCfAddr(b.CfWord(start), end + 1);
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return float(std::clamp<uint32_t>(lane, 1, 10)); },
     [](VliwGpu& gpu, VliwWave&) {
         // Ten trips at most. Lanes 10 to 15 never fail the test before the last trip ends and all
         // stop at 10, the upper bound of the expected clamp.
         gpu.Bindings().loopConstants[1] = {10, 0, 0};
     }},
    {"ContinueSkipsTheRestOfTheTrip",
     [](ProgramBuilder& b) {
         b.AluClause(
             {G({MovW(b, D(1, 0), kZero), MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         const uint32_t start = b.Cf(LoopStart, 0, 0, C3::Active, 2);
         // Lanes 4 to 15 pass the test and are the ones active at the continue word.
         b.AluClause({G({b.Op2(PredSetGt, NoWrite(0), R(0, 0), Lit(0)).Set([&](uint32_t* w) {
                            b.acc.SetUpdateExecMask(w, 1);
                        })},
                        {FloatBits(3.5f)})},
                     VliwClauseOp::AluPushBefore);
         // The lanes active here sit out the rest of the trip, and the Pop after it must not bring
         // them back. Lanes 0 to 3 alone reach the addition, in each of three trips, and end with
         // 3; the others take up the next trip at LoopEnd and end with 0.
         const uint32_t cont = b.Cf(LoopContinue, 0);
         const uint32_t pop = b.Cf(Pop, 0, 1);
         b.acc.SetCfAddr(b.CfWord(pop), pop + 1);
         b.AluClause({G({b.Op2(Add, D(1, 0), R(1, 0), kOne)})});
         const uint32_t end = b.Cf(LoopEnd, start + 1, 0, C3::Active, 2);
         // The continue word leads to LoopEnd itself and not past it, because the end word is what
         // starts the next trip.
         b.acc.SetCfAddr(b.CfWord(cont), end);
         b.acc.SetCfAddr(b.CfWord(start), end + 1);
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return lane > 3 ? 0.0f : 3.0f; },
     [](VliwGpu& gpu, VliwWave&) {
         gpu.Bindings().loopConstants[2] = {3, 0, 1};
     }},
    {"BreakWordLeavesTheLoop",
     [](ProgramBuilder& b) {
         b.AluClause(
             {G({MovW(b, D(1, 0), kZero), MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         const uint32_t start = b.Cf(LoopStartDefault, 0, 0, C3::Active, 5);
         b.AluClause({G({b.Op2(Add, D(1, 0), R(1, 0), kOne)})});
         // Every lane is active here, so the whole wave leaves in the first trip, after one
         // addition.
         const uint32_t brk = b.Cf(LoopBreak, 0);
         const uint32_t end = b.Cf(LoopEnd, start + 1, 0, C3::Active, 5);
         b.acc.SetCfAddr(b.CfWord(brk), end);
         b.acc.SetCfAddr(b.CfWord(start), end + 1);
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t, VliwGeneration) { return 1.0f; },
     [](VliwGpu& gpu, VliwWave&) {
         // With as many as 4095 trips allowed, a break that didn't work would show as a large
         // count and not as 1.
         gpu.Bindings().loopConstants[5] = {4095, 0, 0};
     }},
    {"CallAndReturn",
     [](ProgramBuilder& b) {
         // The subroutine sets r1.x to 6, and after its return the program goes on with the next
         // word, which adds 1. Since the addition reads r1.x, it would meet an unwritten register
         // if the call didn't run first.
         const uint32_t call = b.Cf(Call, 0);
         b.AluClause({G({b.Op2(Add, D(1, 0), R(1, 0), kOne)})});
         ExportAndEnd(b, 1);
         // The subroutine lies behind the word that ends the program, so it is entered through the
         // call alone.
         b.acc.SetCfAddr(b.CfWord(call), b.Next());
         b.AluClause(
             {G({MovW(b, D(1, 0), Lit(0)), MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)},
                {FloatBits(6.0f)})});
         b.Cf(Return, 0);
     },
     0, [](uint32_t, VliwGeneration) { return 7.0f; }},
    {"JumpOnABooleanConstant",
     [](ProgramBuilder& b) {
         b.AluClause(
             {G({MovW(b, D(1, 0), kOne), MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         // Boolean 4 is set, so this jump is taken and r1.x keeps its 1.0; otherwise the next
         // clause would zero it.
         const uint32_t taken = b.Cf(Jump, 0, 0, C3::BoolSet, 4);
         b.AluClause({G({MovW(b, D(1, 0), kZero)})});
         // The same boolean with the opposite condition, so this jump isn't taken and the addition
         // makes 2.0. A mistake in either jump would give 1.0.
         const uint32_t notTaken = b.Cf(Jump, 0, 0, C3::BoolClear, 4);
         b.AluClause({G({b.Op2(Add, D(1, 0), R(1, 0), kOne)})});
         b.acc.SetCfAddr(b.CfWord(taken), notTaken);
         b.acc.SetCfAddr(b.CfWord(notTaken), b.Next());
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t, VliwGeneration) { return 2.0f; },
     [](VliwGpu& gpu, VliwWave&) { gpu.Bindings().booleans = 1u << 4; }},
    {"KillDiscardsLanes",
     [](ProgramBuilder& b) {
         // The kill and the moves share a group, so r1 gets its values whether or not a lane dies.
         // Lanes 12 to 15 exceed 11.5, and their expected -1.0 means that they export nothing.
         b.AluClause({G({b.Op2(KillGt, NoWrite(0), R(0, 0), Lit(0)), MovW(b, D(1, 0), kOne), MovW(b, D(1, 1), kZero),
                         MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)},
                        {FloatBits(11.5f)})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return lane > 11 ? -1.0f : 1.0f; }},
    // A killed lane runs on, for its quad's derivatives, but a region pushed in valid-pixel mode passes it by, and
    // its exports go nowhere.
    {"KilledLanesRunOnOutsideValidPixelMode",
     [](ProgramBuilder& b) {
         // Lanes 12 to 15 die before anything is written to r1, so all that they hold there later
         // was written by killed lanes.
         b.AluClause({G({b.Op2(KillGt, NoWrite(0), R(0, 0), Lit(0))}, {FloatBits(11.5f)})});
         b.AluClause({G({b.Op2(Add, D(1, 0), R(0, 0), kOne), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         const uint32_t push = b.Cf(Push, 0);
         // The flag leaves the killed lanes out of the pushed region, so only lanes 0 to 11 write
         // r1.y.
         b.acc.SetCfValidPixelMode(b.CfWord(push), 1);
         b.AluClause({G({MovW(b, D(1, 1), kOne)})});
         const uint32_t pop = b.Cf(Pop, 0, 1);
         b.acc.SetCfAddr(b.CfWord(pop), pop + 1);
         b.acc.SetCfAddr(b.CfWord(push), pop + 1);
         ExportAndEnd(b, 1);
     },
     0,
     [](uint32_t lane, VliwGeneration) { return lane > 11 ? -1.0f : float(lane) + 1.0f; },
     {},
     [](const VliwWave& wave) {
         for (uint32_t lane = 0; lane < kLanes; ++lane) {
             const bool killed = lane > 11;
             EXPECT_EQ((wave.killed >> lane & 1) != 0, killed) << "lane " << lane;
             // Lane 13 must hold 14.0 in r1.x although it was killed, since the addition lay
             // outside the region.
             EXPECT_EQ(F(wave.gpr[1][lane][0]), float(lane) + 1.0f) << "lane " << lane;
             EXPECT_EQ((wave.written[1][1] >> lane & 1) != 0, !killed) << "lane " << lane;
         }
     }},
    {"VertexFetch",
     [](ProgramBuilder& b) {
         // The offset of 4 bytes skips the first dword of each element, and x takes the second of
         // the two dwords fetched. Element 3 holds 30, 31, 32, so the fetch sees 31 and 32, and
         // lane 3 gets 32 in x.
         b.FetchClause(VtxClause, {[&](uint32_t* w) {
                           FetchElement(b, w, 1, {1, 0, 4, 5});
                           b.acc.SetVtxDataFormat(w, yub::vliw::VliwDataFormat::k32x2);
                           b.acc.SetVtxOffset(w, 4);
                       }});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return float(lane * 10 + 2); },
     [](VliwGpu& gpu, VliwWave&) {
         VliwBuffer buffer;
         // The stride of three dwords differs from the two that the format reads, so an element's
         // place has to come from the stride and not from the format.
         buffer.strideDwords = 3;
         for (uint32_t i = 0; i < kLanes * 3; ++i) {
             buffer.dwords.push_back(FloatBits(float(i / 3 * 10 + i % 3)));
         }
         gpu.Bindings().vertexBuffers.resize(2);
         gpu.Bindings().vertexBuffers[1] = buffer;
     }},
    {"VertexFetchPastTheEndReadsZeros",
     // The buffer holds the elements of the first eight lanes only.
     [](ProgramBuilder& b) {
         b.FetchClause(VtxClause, {[&](uint32_t* w) {
                           FetchElement(b, w, 0, {0, 4, 4, 5});
                           b.acc.SetVtxDataFormat(w, yub::vliw::VliwDataFormat::k32);
                       }});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return lane < 8 ? float(lane + 1) : 0.0f; },
     [](VliwGpu& gpu, VliwWave&) {
         VliwBuffer buffer;
         buffer.strideDwords = 1;
         // Lane 7 reads the last element, 8.0; lane 8 has index 8, the first one outside, and gets
         // 0.
         for (uint32_t i = 0; i < 8; ++i) {
             buffer.dwords.push_back(FloatBits(float(i + 1)));
         }
         gpu.Bindings().vertexBuffers = {buffer};
     }},
    {"FetchOfABufferInGlobalMemory",
     // The buffer of a view of two channels lies in global memory from dword 8: the constant fields read both
     // channels of the lane's element, and the fetch sees global memory, not the buffer's own dwords.
     [](ProgramBuilder& b) {
         // Lane 3 reads dwords 8 + 6 and 8 + 7 of global memory, 30 and 31. The selects swap them,
         // so x is 31 and y is 30.
         b.FetchClause(VtxClause, {[&](uint32_t* w) {
                           FetchElement(b, w, 1, {1, 0, 2, 3});
                           b.acc.SetVtxUseConstFields(w, 1);
                       }});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return float(lane * 10 + 1); },
     [](VliwGpu& gpu, VliwWave&) {
         // The buffer's own dwords all hold -1.0, a value that doesn't occur in global memory
         // here, so a fetch that took them by mistake would not match.
         VliwBuffer buffer{std::vector<uint32_t>(2 * kLanes, FloatBits(-1.0f)), 2};
         buffer.formatDwords = 2;
         buffer.integerFormat = true;
         buffer.globalBase = 8;
         buffer.globalDwords = 2 * kLanes;
         for (uint32_t i = 0; i < 2 * kLanes; ++i) {
             gpu.Shared().global[8 + i] = FloatBits(float(i / 2 * 10 + i % 2));
         }
         gpu.Bindings().vertexBuffers = {VliwBuffer{}, buffer};
     },
     [](const VliwWave& wave) {
         // Past the format's channels the fetch gives 0, and 1 of the format's kind in w.
         for (uint32_t lane = 0; lane < kLanes; ++lane) {
             ASSERT_EQ(wave.exports.parameter[0][lane].value[1], FloatBits(float(lane * 10)));
             ASSERT_EQ(wave.exports.parameter[0][lane].value[2], 0u);
             ASSERT_EQ(wave.exports.parameter[0][lane].value[3], 1u);
         }
     }},
    {"FetchOfAFormatWiderThanTheStride",
     // A buffer of eight one-dword elements in global memory from dword 0, read four dwords an element: the bounds
     // check takes the index alone, so the elements near the end read on into the memory after the buffer, and those
     // past it read zeros.
     [](ProgramBuilder& b) {
         // Lane 5 reads dwords 5 to 8, which hold 6 to 9: x is 6, and w is 9 from dword 8, already
         // past the buffer's end. Lane 8 fails the check on its index and gets zeros in all
         // channels, although memory holds data there.
         b.FetchClause(VtxClause, {[&](uint32_t* w) {
                           FetchElement(b, w, 0, {0, 1, 2, 3});
                           b.acc.SetVtxDataFormat(w, yub::vliw::VliwDataFormat::k32x4);
                       }});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return lane < 8 ? float(lane + 1) : 0.0f; },
     [](VliwGpu& gpu, VliwWave&) {
         VliwBuffer buffer;
         buffer.strideDwords = 1;
         buffer.globalBase = 0;
         buffer.globalDwords = 8;
         // Sixteen dwords are filled, twice the buffer's length, so that the reads beyond its end
         // meet known values.
         for (uint32_t i = 0; i < 16; ++i) {
             gpu.Shared().global[i] = FloatBits(float(i + 1));
         }
         gpu.Bindings().vertexBuffers = {buffer};
     },
     [](const VliwWave& wave) {
         for (uint32_t lane = 0; lane < kLanes; ++lane) {
             ASSERT_EQ(wave.exports.parameter[0][lane].value[3], lane < 8 ? FloatBits(float(lane + 4)) : 0u) << lane;
         }
     }},
    {"SemanticFetch",
     [](ProgramBuilder& b) {
         b.FetchClause(VtxClause, {[&](uint32_t* w) {
                           b.acc.SetVtxFetchOpcode(w, static_cast<uint32_t>(VliwFetchOp::Semantic));
                           // The 7 is a semantic here and not a buffer's number: the setup's
                           // semanticBuffers[7] leads to vertex buffer 1. Lane 4 reads 2.0 from
                           // its element there.
                           b.acc.SetVtxBufferId(w, 7);
                           b.acc.SetVtxSrcSelX(w, 1);
                           b.acc.SetVtxDstGpr(w, 1);
                           b.acc.SetVtxUseConstFields(w, 1);
                       }});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return 0.5f * lane; },
     [](VliwGpu& gpu, VliwWave&) {
         VliwBuffer buffer;
         // Each element takes four dwords, matching the stride that the buffer has by default.
         for (uint32_t i = 0; i < kLanes; ++i) {
             buffer.dwords.insert(buffer.dwords.end(), {FloatBits(0.5f * i), 0, 0, 0});
         }
         gpu.Bindings().vertexBuffers = {VliwBuffer{}, buffer};
         gpu.Bindings().semanticBuffers.assign(8, 0);
         gpu.Bindings().semanticBuffers[7] = 1;
     }},
    {"TextureLoadAndSize",
     [](ProgramBuilder& b) {
         // The column is lane / 2 cut down to an integer, the row is 1. Lane 5 has 2.5, so it
         // loads column 2 of row 1, which holds 1000 + 8 + 2 = 1010.
         b.AluClause({G({b.Op2(FltToInt, D(2, 0), R(0, 2)), b.Op2(Mov, D(2, 1), kIntOne)})});
         b.FetchClause(TexClause,
                       {[&](uint32_t* w) {
                            b.acc.SetTexOpcode(w, static_cast<uint32_t>(VliwFetchOp::Load));
                            b.acc.SetTexResourceId(w, 0);
                            b.acc.SetTexSrcGpr(w, 2);
                            b.acc.SetTexSrcSelX(w, 0);
                            b.acc.SetTexSrcSelY(w, 1);
                            b.acc.SetTexSrcSelZ(w, 4);
                            b.acc.SetTexSrcSelW(w, 4);
                            b.acc.SetTexDstGpr(w, 1);
                            // Only x of r1 takes a channel of the texel; the other three get 7 and
                            // stay unwritten, for later words to fill.
                            for (auto set : {&VliwFieldAccessors::SetTexDstSelX, &VliwFieldAccessors::SetTexDstSelY,
                                             &VliwFieldAccessors::SetTexDstSelZ, &VliwFieldAccessors::SetTexDstSelW}) {
                                (b.acc.*set)(w, set == &VliwFieldAccessors::SetTexDstSelX ? 0 : 7);
                            }
                        },
                        [&](uint32_t* w) {
                            // The size of level 0.
                            b.acc.SetTexOpcode(w, static_cast<uint32_t>(VliwFetchOp::GetResInfo));
                            b.acc.SetTexSrcGpr(w, 2);
                            b.acc.SetTexSrcSelX(w, 4);
                            b.acc.SetTexDstGpr(w, 3);
                        }});
         b.AluClause({G({b.Op2(IntToFlt, D(1, 1), R(3, 0)), MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return float(lane / 2 + 1008); },
     [](VliwGpu& gpu, VliwWave&) {
         VliwTexture texture{8, 2, {}};
         for (uint32_t i = 0; i < 16; ++i) {
             texture.texels.push_back({FloatBits(float(i % 8 + 1000 + 8 * (i / 8))), 0, 0, 0});
         }
         gpu.Bindings().textures = {texture};
     }},
    {"GradientsAcrossTheQuad",
     [](ProgramBuilder& b) {
         // A destination select says which channel of the result goes into that channel of the
         // register, and 7 leaves it alone. So both words can share r1: the horizontal gradient
         // lands in x, and the vertical one, also taken from the result's x, in y.
         const auto gradient = [&](VliwFetchOp op, std::array<uint32_t, 4> dst) {
             return [&b, op, dst](uint32_t* w) {
                 b.acc.SetTexOpcode(w, static_cast<uint32_t>(op));
                 b.acc.SetTexSrcGpr(w, 0);
                 b.acc.SetTexSrcSelX(w, 0);
                 b.acc.SetTexSrcSelY(w, 4);
                 b.acc.SetTexSrcSelZ(w, 4);
                 b.acc.SetTexSrcSelW(w, 4);
                 b.acc.SetTexDstGpr(w, 1);
                 b.acc.SetTexDstSelX(w, dst[0]);
                 b.acc.SetTexDstSelY(w, dst[1]);
                 b.acc.SetTexDstSelZ(w, dst[2]);
                 b.acc.SetTexDstSelW(w, dst[3]);
             };
         };
         // Lane n holds n in r0.x: across a quad x grows by 1 to the right and by 2 downwards.
         b.FetchClause(TexClause, {gradient(VliwFetchOp::GetGradientsH, {0, 7, 7, 7}),
                                   gradient(VliwFetchOp::GetGradientsV, {7, 0, 7, 7})});
         b.AluClause({G({MovW(b, D(1, 2), kZero), MovW(b, D(1, 3), kZero)})});
         ExportAndEnd(b, 1);
     },
     1, [](uint32_t, VliwGeneration) { return 2.0f; }},
    {"AGradientThatOverwritesItsSource",
     [](ProgramBuilder& b) {
         // Every lane of the quad reads r0.x before any writes its gradient there.
         b.FetchClause(TexClause, {[&b](uint32_t* w) {
                           // Suppose the lanes ran one after the other: lane 0 would store 1.0
                           // over its 0.0, and lane 1 would then take 1 - 1 = 0 as its gradient.
                           // Reading the whole quad first gives 1.0 in all of its lanes.
                           b.acc.SetTexOpcode(w, static_cast<uint32_t>(VliwFetchOp::GetGradientsH));
                           b.acc.SetTexSrcGpr(w, 0);
                           b.acc.SetTexSrcSelX(w, 0);
                           b.acc.SetTexSrcSelY(w, 4);
                           b.acc.SetTexSrcSelZ(w, 4);
                           b.acc.SetTexSrcSelW(w, 4);
                           b.acc.SetTexDstGpr(w, 0);
                           b.acc.SetTexDstSelX(w, 0);
                           b.acc.SetTexDstSelY(w, 7);
                           b.acc.SetTexDstSelZ(w, 7);
                           b.acc.SetTexDstSelW(w, 7);
                       }});
         b.AluClause({G({b.Op2(Mov, D(1, 0), R(0, 0)), MovW(b, D(1, 1), kZero), MovW(b, D(1, 2), kZero),
                         MovW(b, D(1, 3), kZero)})});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t, VliwGeneration) { return 1.0f; }},
    {"ComparisonSampleGatherAndLevel",
     [](ProgramBuilder& b) {
         // All three words take the point from r2.x and r2.y and the reference value from r2.w,
         // and differ in opcode and destination. The level query goes by how the point moves
         // within a quad: by 1 to the right and by 2 downwards. The larger step counts, and log2
         // of 2 gives level 1.
         const auto texture = [&](VliwFetchOp op, uint32_t dstReg, std::array<uint32_t, 4> dst) {
             return [&b, op, dstReg, dst](uint32_t* w) {
                 b.acc.SetTexOpcode(w, static_cast<uint32_t>(op));
                 b.acc.SetTexSrcGpr(w, 2);
                 b.acc.SetTexSrcSelX(w, 0);
                 b.acc.SetTexSrcSelY(w, 1);
                 b.acc.SetTexSrcSelZ(w, 4);
                 b.acc.SetTexSrcSelW(w, 3);
                 b.acc.SetTexDstGpr(w, dstReg);
                 b.acc.SetTexDstSelX(w, dst[0]);
                 b.acc.SetTexDstSelY(w, dst[1]);
                 b.acc.SetTexDstSelZ(w, dst[2]);
                 b.acc.SetTexDstSelW(w, dst[3]);
             };
         };
         // r2 = (lane + 0.5, 0.5, 0, lane / 2): texel x of row 0 holds its column.
         b.AluClause(
             {G({b.Op2(Add, D(2, 0), R(0, 0), kHalf), b.Op2(Mov, D(2, 1), kHalf), b.Op2(Mov, D(2, 3), R(0, 2))})});
         // The comparison holds where the reference, lane / 2, is below the texel, which holds the
         // lane number: lane 4 has 2 < 4 and gives 1.0.
         b.FetchClause(TexClause,
                       {texture(VliwFetchOp::SampleC, 1, {0, 7, 7, 7}), texture(VliwFetchOp::Gather4, 3, {0, 1, 2, 3}),
                        texture(VliwFetchOp::GetLod, 4, {0, 1, 7, 7})});
         // r1.y = gather's y (the texel right of the point, row 1), r1.z = the level the quad asks for.
         b.AluClause({G({b.Op2(Mov, D(1, 1), R(3, 1)), MovW(b, D(1, 3), kZero)}), G({b.Op2(Mov, D(1, 2), R(4, 0))})});
         ExportAndEnd(b, 1);
     },
     // Lane 0 compares equal values, which fail.
     0, [](uint32_t lane, VliwGeneration) { return lane / 2.0f < float(lane) ? 1.0f : 0.0f; },
     [](VliwGpu& gpu, VliwWave&) {
         // One column more than there are lanes, because lane 15 gathers columns 15 and 16.
         VliwTexture texture{kLanes + 1, 2, {}};
         for (uint32_t i = 0; i < texture.width * 2; ++i) {
             texture.texels.push_back({FloatBits(float(i % texture.width)), 0, 0, 0});
         }
         gpu.Bindings().textures = {texture};
     },
     [](const VliwWave& wave) {
         for (uint32_t lane = 0; lane < kLanes; ++lane) {
             const Vec4& value = wave.exports.parameter[0][lane].value;
             EXPECT_EQ(value[1], FloatBits(float(lane + 1))) << lane;  // The gather's texel (i + 1, j + 1).
             EXPECT_EQ(value[2], FloatBits(1.0f)) << lane;             // The quad spans 2 texels downwards.
         }
     }},
    {"SliceWordChoosesTheCubeOfEachLane",
     [](ProgramBuilder& b) {
         // The slice word gives no result but sets the slice for the sample after it, so it has to
         // come first and in the same clause.
         const auto fetch = [&b](VliwFetchOp op, uint32_t src, std::array<uint32_t, 4> selects) {
             return [&b, op, src, selects](uint32_t* w) {
                 b.acc.SetTexOpcode(w, static_cast<uint32_t>(op));
                 b.acc.SetTexSrcGpr(w, src);
                 b.acc.SetTexSrcSelX(w, selects[0]);
                 b.acc.SetTexSrcSelY(w, selects[1]);
                 b.acc.SetTexSrcSelZ(w, selects[2]);
                 b.acc.SetTexSrcSelW(w, selects[3]);
                 b.acc.SetTexDstGpr(w, 1);
                 // The slice word's destination selects are all 7, so it leaves r1 alone, and the
                 // sample writes all four channels.
                 const uint32_t written = op == VliwFetchOp::SetSlice ? 7 : 0;
                 b.acc.SetTexDstSelX(w, written);
                 b.acc.SetTexDstSelY(w, written == 7 ? 7 : 1);
                 b.acc.SetTexDstSelZ(w, written == 7 ? 7 : 2);
                 b.acc.SetTexDstSelW(w, written == 7 ? 7 : 3);
             };
         };
         // r2 = (1.5, 1.5, 1.0, 0): the middle of face 1 (-x).
         b.AluClause({G({b.Op2(Add, D(2, 0), R(0, 3), kHalf), b.Op2(Add, D(2, 1), R(0, 3), kHalf),
                         b.Op2(Mov, D(2, 2), R(0, 3)), MovW(b, D(2, 3), kZero)})});
         // The slice is lane / 2, in r0.z, read through the word's x select.
         b.FetchClause(TexClause,
                       {fetch(VliwFetchOp::SetSlice, 0, {2, 7, 7, 7}), fetch(VliwFetchOp::SampleL, 2, {0, 1, 2, 3})});
         ExportAndEnd(b, 1);
     },
     0,
     [](uint32_t lane, VliwGeneration) {
         // Halves go to the even cube (0.5 to 0, 1.5 to 2, 2.5 to 2), and slices past the last cube to it.
         const uint32_t cube = std::min((lane + (lane % 4 == 3 ? 1 : 0)) / 2, 3u);
         // Each cube takes six layers, one for each face, so face 1 of cube 2 is layer 13, which
         // lanes 3, 4 and 5 read. Lane 7 has slice 3.5, which rounds to 4 and is held at the last
         // cube, 3, for layer 19.
         return float(6 * cube + 1);
     },
     [](VliwGpu& gpu, VliwWave&) {
         // Four cubes of one texel a face: 24 layers, each holding its own number, so the sampled
         // value tells which layer was read.
         VliwTexture texture{1, 1, {}, 4};
         for (uint32_t layer = 0; layer < 24; ++layer) {
             texture.texels.push_back({FloatBits(float(layer)), 0, 0, 0});
         }
         gpu.Bindings().textures = {texture};
     }},
    {"MemoryReadOfGlobalMemory",
     [](ProgramBuilder& b) {
         // The index from r0.y is added to the array's base of 2. Lane 5 reads element 7, which
         // starts at dword 28 and holds 7 x 0.25 = 1.75.
         b.FetchClause(VtxClause, {[&](uint32_t* w) {
                           b.acc.SetMrdInst2(w);
                           b.acc.SetMrdOp2(w);
                           b.acc.SetMrdElemSize(w, 3);  // Elements of four dwords.
                           b.acc.SetMrdIndexed(w, 1);
                           b.acc.SetMrdSrcGpr(w, 0);
                           b.acc.SetMrdSrcSelX(w, 1);
                           b.acc.SetMrdArrayBase(w, 2);
                           b.acc.SetMrdArraySize(w, 0);
                           b.acc.SetMrdDstGpr(w, 1);
                           b.acc.SetMrdDstSelX(w, 0);
                           b.acc.SetMrdDstSelY(w, 4);
                           b.acc.SetMrdDstSelZ(w, 4);
                           b.acc.SetMrdDstSelW(w, 4);
                       }});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return float(lane + 2) * 0.25f; },
     [](VliwGpu& gpu, VliwWave&) {
         for (uint32_t e = 0; e < 64; ++e) {
             gpu.Shared().global[e * 4] = FloatBits(e * 0.25f);
         }
     }},
    {"ScratchWriteThenRead",
     [](ProgramBuilder& b) {
         // The index is the lane number modulo 8, so lanes 1 and 9 both use index 1. Each still
         // has to read back its own number, which works only if every lane has a scratch array of
         // its own.
         b.AluClause({G({b.Op2(AndInt, D(2, 0), R(0, 1), Lit(0))}, {7})});
         ScratchElement(b, ScratchWrite, static_cast<uint32_t>(VliwMemExportType::WriteIndexedAck), 0);
         // The scratch element comes back through a memory read of operation 0.
         b.FetchClause(VtxClause, {[&](uint32_t* w) {
                           b.acc.SetMrdInst2(w);
                           b.acc.SetMrdOp0(w);
                           b.acc.SetMrdIndexed(w, 1);
                           b.acc.SetMrdSrcGpr(w, 2);
                           b.acc.SetMrdSrcSelX(w, 0);
                           // The base, the size and the index register repeat those of
                           // ScratchElement, so the read reaches the element just written.
                           b.acc.SetMrdArrayBase(w, 3);
                           b.acc.SetMrdArraySize(w, 7);
                           b.acc.SetMrdDstGpr(w, 1);
                           b.acc.SetMrdDstSelX(w, 0);
                           b.acc.SetMrdDstSelY(w, 1);
                           b.acc.SetMrdDstSelZ(w, 2);
                           b.acc.SetMrdDstSelW(w, 3);
                       }});
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return float(lane); }},
    {"ScratchWriteThenReadThroughAnExport",
     [](ProgramBuilder& b) {
         b.AluClause({G({b.Op2(AndInt, D(2, 0), R(0, 1), Lit(0))}, {7})});
         // The write takes r0, and the read after it brings the same element back into r1, since
         // r2.x hasn't changed in between.
         ScratchElement(b, ScratchWrite, static_cast<uint32_t>(VliwMemExportType::WriteIndexed), 0);
         // The first generation's reads of scratch memory are export words too.
         ScratchElement(b, VliwCfOp::ScratchRead, static_cast<uint32_t>(VliwMemReadExportType::ReadIndexed), 1);
         ExportAndEnd(b, 1);
     },
     0, [](uint32_t lane, VliwGeneration) { return float(lane); }},
};

// A gather gives its texels in the chip's order, and with an odd offset it takes the half texel too: it starts at
// the texel that holds the point. The point (1.3, 2.8) lies in texel (1, 2), and the texels around it start at (0, 2).
TEST(VliwGpuGatherTest, TexelsComeInTheChipsOrderAndOddOffsetsMoveByHalfATexel) {
    constexpr uint32_t kSize = 6;
    struct Offset {
        uint32_t field;
        int32_t i, j;  // The first texel of the four.
    };
    for (const bool shaderOrder : {true, false}) {
        // The field counts half texels. The first texel is the whole part of the point less a
        // half, plus half the field. From (0.8, 2.3), field 0 gives (0, 2), field 1 reaches (1.3,
        // 2.8) and gives (1, 2), and field 2 reaches (1.8, 3.3) and gives (1, 3).
        for (const Offset offset : {Offset{0, 0, 2}, Offset{1, 1, 2}, Offset{2, 1, 3}}) {
            ProgramBuilder b(VliwGeneration::Second);
            b.AluClause(
                {G({b.Op2(Mov, D(2, 0), Lit(0)), b.Op2(Mov, D(2, 1), Lit(1))}, {FloatBits(1.3f), FloatBits(2.8f)})});
            b.FetchClause(TexClause, {[&](uint32_t* w) {
                              b.acc.SetTexOpcode(w, static_cast<uint32_t>(VliwFetchOp::Gather4));
                              b.acc.SetTexSrcGpr(w, 2);
                              b.acc.SetTexSrcSelX(w, 0);
                              b.acc.SetTexSrcSelY(w, 1);
                              b.acc.SetTexSrcSelZ(w, 4);
                              b.acc.SetTexSrcSelW(w, 4);
                              b.acc.SetTexOffsetX(w, offset.field);
                              b.acc.SetTexOffsetY(w, offset.field);
                              b.acc.SetTexDstGpr(w, 1);
                              b.acc.SetTexDstSelX(w, 0);
                              b.acc.SetTexDstSelY(w, 1);
                              b.acc.SetTexDstSelZ(w, 2);
                              b.acc.SetTexDstSelW(w, 3);
                          }});
            ExportAndEnd(b, 1);
            VliwGpu gpu(
                {.generation = VliwGeneration::Second, .waveSize = kLanes, .gathersInShaderOrder = shaderOrder});
            VliwTexture texture{kSize, kSize, {}};
            for (uint32_t y = 0; y < kSize; ++y) {
                for (uint32_t x = 0; x < kSize; ++x) {
                    // Each texel holds its place as an integer, 32 for column 2 of row 3, so a
                    // result shows directly which texels came and in what order.
                    texture.texels.push_back({x + 10 * y, 0, 0, 0});
                }
            }
            gpu.Bindings().textures = {texture};
            std::vector<VliwWave> waves{gpu.NewWave()};
            StandardInputs(waves[0]);
            gpu.RunGroup(b.Layout(false), waves);
            const int32_t i = offset.i;
            const int32_t j = offset.j;
            const auto at = [&](int32_t x, int32_t y) { return static_cast<uint32_t>(x + 10 * y); };
            // With field 0 the shader's order is (30, 31, 21, 20) and the other one (21, 30, 31,
            // 20). The last texel is the same in both, so w alone can't tell them apart.
            const Vec4 want = shaderOrder ? Vec4{at(i, j + 1), at(i + 1, j + 1), at(i + 1, j), at(i, j)}
                                          : Vec4{at(i + 1, j), at(i, j + 1), at(i + 1, j + 1), at(i, j)};
            // Lane 0 stands for the wave, since the point comes from literals and is the same in
            // every lane.
            EXPECT_EQ(waves[0].exports.parameter[0][0].value, want) << shaderOrder << " " << offset.field;
        }
    }
}

// The parameter is an entry's index in kCases, the generation, and whether the layout is
// interleaved with fillers.
class VliwGpuFeatureTest : public testing::TestWithParam<std::tuple<size_t, VliwGeneration, bool>> {};

// Each program runs laid out plainly and interleaved with fillers, as the back end lays programs out by default.
TEST_P(VliwGpuFeatureTest, RunsTheProgram) {
    const auto [index, generation, interleave] = GetParam();
    const Case& c = kCases[index];
    SCOPED_TRACE(c.name);
    ProgramBuilder builder(generation);
    c.build(builder);
    const std::vector<uint32_t> image = builder.Layout(interleave);
    VliwGpu gpu({.generation = generation, .waveSize = kLanes});
    std::vector<VliwWave> waves;
    waves.push_back(gpu.NewWave());
    StandardInputs(waves[0]);
    if (c.setup) {
        c.setup(gpu, waves[0]);
    }
    try {
        gpu.RunGroup(image, waves);
    } catch (const GpuFault& fault) {
        // A fault ends the test here, with the program's disassembly beside the message, because
        // the exports of a stopped run mean nothing.
        FAIL() << fault.what() << "\n" << DisassembleVliwProgram(image, generation);
    }
    const auto& exported = waves[0].exports.parameter[0];
    // The loop below indexes by lane, so a wrong size has to end the test first.
    ASSERT_EQ(exported.size(), kLanes);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float want = c.expected(lane, generation);
        if (want == -1.0f) {
            EXPECT_EQ(exported[lane].written, 0) << "lane " << lane;  // Killed.
            continue;
        }
        // All four channels have to arrive in each living lane, even though only one is compared.
        EXPECT_EQ(exported[lane].written, 0xF) << "lane " << lane;
        // The comparison is exact. The cases keep to whole numbers and binary fractions such as
        // 0.25, which floats hold without rounding.
        EXPECT_EQ(F(exported[lane].value[c.chan]), want) << "lane " << lane;
    }
    if (c.verify) {
        c.verify(waves[0]);
    }
}

// Each case on each generation, plainly and interleaved; a case that counts control-flow words runs only plainly,
// since the fillers add to what it counts.
std::vector<std::tuple<size_t, VliwGeneration, bool>> FeatureRuns() {
    // An entry gets four runs, or two if it counts words.
    std::vector<std::tuple<size_t, VliwGeneration, bool>> runs;
    for (size_t index = 0; index < std::size(kCases); ++index) {
        for (VliwGeneration generation : {VliwGeneration::First, VliwGeneration::Second}) {
            runs.emplace_back(index, generation, false);
            if (!kCases[index].countsWords) {
                runs.emplace_back(index, generation, true);
            }
        }
    }
    return runs;
}

// The suffixes keep the names of an entry's runs apart, as in PushJumpElsePop_Second_Interleaved.
INSTANTIATE_TEST_SUITE_P(Cases, VliwGpuFeatureTest, testing::ValuesIn(FeatureRuns()), [](const auto& info) {
    return std::string(kCases[std::get<0>(info.param)].name) +
           (std::get<1>(info.param) == VliwGeneration::First ? "_First" : "_Second") +
           (std::get<2>(info.param) ? "_Interleaved" : "");
});

}  // namespace
}  // namespace yub::sim::vliw::test

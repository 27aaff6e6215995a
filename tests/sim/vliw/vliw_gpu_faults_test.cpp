/*
 * Plants one fault per small program and checks that the simulator stops with a GpuFault whose
 * text names it. Each table entry holds a function that fills a ProgramBuilder and, where needed,
 * a GPU configuration and a setup step. The parameterised test lays the program out, prepares one
 * wave with known registers and runs it, once for each entry and generation. A final test runs a
 * correct group with neighbouring operands and checks its results, so that the slot and read-port
 * rules are also seen to accept valid code.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compiler/vliw/isa/fetch_ops.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/sim/vliw/program_builder.h"

namespace yub::sim::vliw::test {
namespace {

using enum VliwAluOp;

constexpr uint32_t kLanes = 4;

// One planted fault. The name becomes part of the test's name, so it must be unique and use only
// letters, digits and underscores.
struct FaultCase {
    const char* name;
    std::function<void(ProgramBuilder&)> build;
    const char* message;  // A part of the fault's text.
    // The test overwrites the generation, so an entry sets only the other fields. An entry that
    // gives its own config must repeat waveSize, since its initializer replaces this one whole.
    VliwGpuConfig config = {.waveSize = kLanes};
    // Runs on the constructed GPU before the wave is made; left empty where the program needs no
    // bindings.
    std::function<void(VliwGpu&)> setup = {};
};

Group G(std::vector<AluWord> words, std::vector<uint32_t> literals = {}) {
    return {std::move(words), std::move(literals)};
}

// End sets its bit through the plain control-flow accessor, while ALU clause words are filled
// through accessors of their own, so the end goes on a separate Nop.
void EndWithNop(ProgramBuilder& b) {
    b.Cf(VliwCfOp::Nop);
    b.End();
}

const FaultCase kFaults[] = {
    {"UnknownControlFlowOpcode",
     [](ProgramBuilder& b) {
         b.Cf(static_cast<VliwCfOp>(15));
         // The end bit goes on the faulting word itself, as nothing after it should be reached.
         b.End();
     },
     "unknown control-flow opcode 15"},
    {"UnknownExportOpcode",
     [](ProgramBuilder& b) {
         b.Export(static_cast<VliwCfOp>(50), [](uint32_t*) {});
         b.End();
     },
     "unknown export opcode 50"},
    {"ScratchReadOfAWriteType",
     [](ProgramBuilder& b) {
         b.Export(VliwCfOp::ScratchRead, [&](uint32_t* w) {
             // WriteIndexed encodes as 1, the number that the expected text reports for the read.
             b.acc.SetExpType(w, static_cast<uint32_t>(VliwMemExportType::WriteIndexed));
             b.acc.SetExpCompMask(w, 0xF);
         });
         b.End();
     },
     "a scratch read of type 1"},
    {"UnknownAluOpcode",
     [](ProgramBuilder& b) {
         // Every two-source opcode has a row; three-source opcode 31 has none.
         AluWord w = b.Op2(Mov, D(1, 0), kOne);
         b.acc.SetAluOpcode3(w.word.w, 31);
         b.AluClause({G({w})});
         EndWithNop(b);
     },
     "unknown ALU opcode 31"},
    {"UnknownTextureOpcode",
     [](ProgramBuilder& b) {
         b.FetchClause(VliwCfOp::TexClause, {[&](uint32_t* w) { b.acc.SetTexOpcode(w, 30); }});
         EndWithNop(b);
     },
     "unknown texture opcode 30",
     {.waveSize = kLanes},
     [](VliwGpu& gpu) {
         // Binds a one-texel texture, so that the opcode is what is wrong with the fetch and not a
         // lack of something to sample.
         gpu.Bindings().textures = {VliwTexture{1, 1, {Vec4{}}}};
     }},
    {"UnknownVertexFetchOpcode",
     [](ProgramBuilder& b) {
         b.FetchClause(VliwCfOp::VtxClause, {[&](uint32_t* w) { b.acc.SetVtxFetchOpcode(w, 9); }});
         EndWithNop(b);
     },
     "unknown vertex-fetch opcode 9"},
    {"UnknownDataFormat",
     [](ProgramBuilder& b) {
         b.FetchClause(VliwCfOp::VtxClause, {[&](uint32_t* w) { b.acc.SetVtxDataFormat(w, 9); }});
         EndWithNop(b);
     },
     "unknown data format 9",
     {.waveSize = kLanes},
     [](VliwGpu& gpu) {
         // Binds a vertex buffer, so that the format is what is wrong with the fetch.
         gpu.Bindings().vertexBuffers = {VliwBuffer{std::vector<uint32_t>(64), 4}};
     }},
    {"GroupOfSixWords",
     [](ProgramBuilder& b) {
         std::vector<AluWord> words;
         for (uint32_t i = 0; i < 6; ++i) {
             // The channels run x, y, z, w, x, y. The expected text is about the number of words,
             // not about the channels that repeat.
             words.push_back(b.Op2(Mov, D(1, i % 4), kOne));
         }
         b.AluClause({G(words)});
         EndWithNop(b);
     },
     "more than five words"},
    {"TwoWordsForOneSlot",
     [](ProgramBuilder& b) {
         // Both take channel x, and the scalar slot is taken by the third.
         b.AluClause({G({b.Op2(Mov, D(1, 0), kOne), b.Op2(Mov, D(2, 0), kOne), b.Op2(Mov, D(3, 0), kOne)})});
         EndWithNop(b);
     },
     "two words for one slot"},
    {"TwoSlotsWriteOneRegister",
     [](ProgramBuilder& b) {
         // The second word for channel x moves to the scalar slot, so the slots are legal and only
         // the shared destination r1.x is at fault.
         AluWord t = b.Op2(Mov, D(1, 0), kHalf);
         b.AluClause({G({b.Op2(Mov, D(1, 0), kOne), t})});
         EndWithNop(b);
     },
     "two slots write r1.x"},
    {"ReadPortConflict",
     [](ProgramBuilder& b) {
         // Slots x and y both read through port x in cycle 0, different registers.
         b.AluClause({G({b.Op2(Add, D(5, 0), R(1, 0), kOne), b.Op2(Add, D(5, 1), R(2, 0), kOne)})});
         EndWithNop(b);
     },
     "through port 0 in cycle 0"},
    {"FourRegistersThroughOneChannel",
     [](ProgramBuilder& b) {
         AluWord x = b.Op2(Add, D(5, 0), R(1, 0), R(2, 0));
         AluWord y = b.Op2(Add, D(5, 1), R(3, 0), R(4, 0));
         // A channel's port delivers one register in each of three cycles, so r1.x to r4.x cannot
         // all be read, whatever the swizzles are.
         b.acc.SetBankSwizzle(y.word.w, 5);
         b.AluClause({G({x, y})});
         EndWithNop(b);
     },
     "reads four registers through channel 0"},
    {"BankSwizzleOutOfRange",
     [](ProgramBuilder& b) {
         AluWord x = b.Op2(Add, D(5, 0), R(1, 0), kOne);
         // Three operands can be spread over three cycles in six orders, numbered 0 to 5, so 6 is
         // the first value out of range.
         b.acc.SetBankSwizzle(x.word.w, 6);
         b.AluClause({G({x})});
         EndWithNop(b);
     },
     "vector bank swizzle 6"},
    {"ScalarRegisterReadInAConstantCycle",
     [](ProgramBuilder& b) {
         // The scalar slot's two constant operands take cycles 0 and 1; swizzle 0 reads its register in cycle 0.
         AluWord t = b.Op3(MulAdd, D(5, 0), R(1, 0), kOne, kHalf);
         b.acc.SetDstChan(t.word.w, 0);
         b.acc.SetBankSwizzle(t.word.w, 1);
         b.AluClause({G({b.Op2(Mov, D(6, 0), kOne), t})});
         EndWithNop(b);
     },
     "taken by its constants"},
    {"LiteralsOverrunTheClause",
     [](ProgramBuilder& b) {
         // The group reads the fourth literal, so two literal words follow it; the clause holds one.
         AluWord w = b.Op2(Mov, D(1, 0), Lit(3));
         // The words are appended raw, so the last bit that AluClause would set is set here. The
         // clause then covers this word and one literal pair, while literal 3 lies in the second
         // pair.
         b.acc.SetLast(w.word.w, 1);
         b.RawAluWord(w.word);
         b.RawAluWord({{1, 2}});
         b.AluClauseOver(0, 2);
         EndWithNop(b);
     },
     "overrun the clause"},
    {"UnwrittenRegister",
     [](ProgramBuilder& b) {
         // The test fills only r0 to r4, so r9 is unwritten in each lane; channel 2 is the z of
         // the message.
         b.AluClause({G({b.Op2(Add, D(1, 0), R(9, 2), kOne)})});
         EndWithNop(b);
     },
     "r9.z of lane 0, which nothing wrote"},
    // A plain move of an unwritten register leaves its destination unwritten, and a read of that stops.
    {"CopyOfUnwrittenRegister",
     [](ProgramBuilder& b) {
         // r1 starts out written, as the test fills it, so the fault appears only if the move
         // makes r1.x unwritten again.
         b.AluClause({G({b.Op2(Mov, D(1, 0), R(9, 2))}), G({b.Op2(Add, D(2, 0), R(1, 0), kOne)})});
         EndWithNop(b);
     },
     "r1.x of lane 0, which nothing wrote"},
    // So does a clamped move: the fault names the copy that is read, not the register it clamped.
    {"ClampedCopyOfUnwrittenRegister",
     [](ProgramBuilder& b) {
         AluWord clamped = b.Op2(Mov, D(1, 0), R(9, 2)).Set([&](uint32_t* w) { b.acc.SetClamp(w, 1); });
         b.AluClause({G({clamped}), G({b.Op2(Add, D(2, 0), R(1, 0), kOne)})});
         EndWithNop(b);
     },
     "r1.x of lane 0, which nothing wrote"},
    // So does a conditional move whose test picks such a register.
    {"ConditionalMoveOfUnwrittenRegister",
     [](ProgramBuilder& b) {
         // The test value is zero, so the move picks its second source, the unwritten r9.z, and
         // not the constant one.
         b.AluClause({G({b.Op3(CndEInt, D(1, 0), kZero, R(9, 2), kOne)}), G({b.Op2(Add, D(2, 0), R(1, 0), kOne)})});
         EndWithNop(b);
     },
     "r1.x of lane 0, which nothing wrote"},
    // A scratch store of a register that the lane never wrote stores no value, and the register it is read back into
    // is unwritten: what reads that stops, through an export word or a memory read alike.
    {"ReadOfAStoredUnwrittenRegisterThroughAnExport",
     [](ProgramBuilder& b) {
         // Both words must address the same array element for the read to find what the write
         // stored, so they share everything but opcode, type and register.
         const auto scratch = [&](VliwCfOp op, uint32_t type, uint32_t reg) {
             b.Export(op, [&](uint32_t* w) {
                 b.acc.SetExpType(w, type);
                 b.acc.SetExpRwGpr(w, reg);
                 b.acc.SetExpArraySize(w, 7);
                 b.acc.SetExpCompMask(w, 0xF);
             });
         };
         scratch(VliwCfOp::ScratchWrite, static_cast<uint32_t>(VliwMemExportType::Write), 9);
         scratch(VliwCfOp::ScratchRead, static_cast<uint32_t>(VliwMemReadExportType::Read), 1);
         // Channel 3 of r1 held a value before the program ran, so the fault shows that the
         // scratch read replaced it with an unwritten one.
         b.AluClause({G({b.Op2(Add, D(2, 0), R(1, 3), kOne)})});
         EndWithNop(b);
     },
     "r1.w of lane 0, which nothing wrote"},
    {"ReadOfAStoredUnwrittenRegisterThroughAMemoryRead",
     [](ProgramBuilder& b) {
         // Only r9.x gets a value. The store below has mask 0x3 and covers x and y, so one stored
         // channel is written and the other is not.
         b.AluClause({G({b.Op2(Mov, D(9, 0), kOne)})});
         b.Export(VliwCfOp::ScratchWrite, [&](uint32_t* w) {
             b.acc.SetExpType(w, static_cast<uint32_t>(VliwMemExportType::Write));
             b.acc.SetExpRwGpr(w, 9);
             b.acc.SetExpArraySize(w, 7);
             b.acc.SetExpCompMask(w, 0x3);
         });
         b.FetchClause(VliwCfOp::VtxClause, {[&](uint32_t* w) {
                           b.acc.SetMrdInst2(w);
                           b.acc.SetMrdOp0(w);
                           b.acc.SetMrdArraySize(w, 7);
                           b.acc.SetMrdDstGpr(w, 1);
                           b.acc.SetMrdDstSelX(w, 1);
                           b.acc.SetMrdDstSelY(w, 0);
                           b.acc.SetMrdDstSelZ(w, 4);
                           b.acc.SetMrdDstSelW(w, 7);
                       }});
         // x takes the stored y, which the lane never wrote; y takes the x it wrote.
         b.AluClause({G({b.Op2(Add, D(2, 0), R(1, 1), kOne)}), G({b.Op2(Add, D(2, 1), R(1, 0), kOne)})});
         EndWithNop(b);
     },
     "r1.x of lane 0, which nothing wrote"},
    {"UnsetConstant",
     [](ProgramBuilder& b) {
         // The entry has no setup, so no constant has a value, c3 included.
         b.AluClause({G({b.Op2(Mov, D(1, 0), C(3, 0))})});
         EndWithNop(b);
     },
     "constant c3 that nothing set"},
    {"ConstantCacheOutsideItsWindow",
     [](ProgramBuilder& b) {
         // In the mode set here window 0 covers offsets 0 to 15, and the source reads offset 20.
         b.AluClause({G({b.Op2(Mov, D(1, 0), Kc(0, 20, 0))})}, VliwClauseOp::Alu, [&](uint32_t* w) {
             b.acc.SetKcacheMode(w, 1, 0);  // Sixteen constants only.
         });
         EndWithNop(b);
     },
     "outside the clause's windows"},
    {"PreviousResultNeverComputed",
     [](ProgramBuilder& b) {
         // This is the first group of the program, so no earlier result exists for PV.z.
         b.AluClause({G({b.Op2(Mov, D(1, 0), PV(2))})});
         EndWithNop(b);
     },
     "previous group did not compute"},
    {"ScratchOutsideItsArray",
     [](ProgramBuilder& b) {
         // The literal is the integer 8, which r1.x then supplies as the index.
         b.AluClause({G({b.Op2(Mov, D(1, 0), Lit(0))}, {8})});
         b.Export(VliwCfOp::ScratchWrite, [&](uint32_t* w) {
             b.acc.SetExpType(w, static_cast<uint32_t>(VliwMemExportType::WriteIndexed));
             b.acc.SetExpIndexGpr(w, 1);
             b.acc.SetExpRwGpr(w, 1);
             // The field holds the size less one: 7 means eight elements, 0 to 7, so index 8 is
             // the first one outside.
             b.acc.SetExpArraySize(w, 7);
             b.acc.SetExpCompMask(w, 1);
         });
         EndWithNop(b);
     },
     "outside the export's array of 8"},
    {"FetchWordWithoutItsFiller",
     [](ProgramBuilder& b) {
         // This function runs after FetchClause has written the filler, so the zero replaces it.
         b.FetchClause(VliwCfOp::TexClause, {[&](uint32_t* w) { b.acc.SetFetchWord3(w, 0); }});
         EndWithNop(b);
     },
     "no filler"},
    {"StackOverflow",
     [](ProgramBuilder& b) {
         // Two entries of eight units on a narrow wave.
         for (int i = 0; i < 17; ++i) {
             // Two entries of eight units hold sixteen pushes, and the seventeenth overflows.
             b.Cf(VliwCfOp::Push);
         }
         EndWithNop(b);
     },
     "stack overflows",
     {.waveSize = kLanes, .stackEntries = 2}},
    {"PopOfAnEmptyStack",
     [](ProgramBuilder& b) {
         // The address 1 is the Nop that follows, so the target is valid and only the pop count is
         // wrong for an empty stack.
         b.Cf(VliwCfOp::Pop, 1, 1);
         EndWithNop(b);
     },
     "pops 1 entries of a stack of 0"},
    {"ReturnWithoutCall",
     [](ProgramBuilder& b) {
         b.Cf(VliwCfOp::Return);
         b.End();
     },
     "no call"},
    {"ProgramThatDoesNotEnd",
     [](ProgramBuilder& b) {
         // The jump goes to index 0, which is the jump itself, so the Nop with the end bit is
         // never reached and only the step limit stops the run.
         b.Cf(VliwCfOp::Jump, 0, 0, VliwCfCond::Always);
         EndWithNop(b);
     },
     "step limit"},
    {"ProgramWithoutAnEnd", [](ProgramBuilder& b) { b.Cf(VliwCfOp::Nop); }, "runs off the program"},
};

// The parameters are an index into kFaults and a generation; the index lets the name generator
// below look up the entry.
class VliwGpuFaultTest : public testing::TestWithParam<std::tuple<size_t, VliwGeneration>> {};

TEST_P(VliwGpuFaultTest, StopsThePlantedFault) {
    const auto [index, generation] = GetParam();
    const FaultCase& c = kFaults[index];
    ProgramBuilder builder(generation);
    c.build(builder);
    const std::vector<uint32_t> image = builder.Layout();
    VliwGpuConfig config = c.config;
    // Set on a copy, since the entries are const and shared by both generations. It must match the
    // builder's generation, which decided how the words were encoded.
    config.generation = generation;
    VliwGpu gpu(config);
    if (c.setup) {
        c.setup(gpu);
    }
    std::vector<VliwWave> waves;
    waves.push_back(gpu.NewWave());
    // Fills r0 to r4 in each lane, so that the low registers the programs read count as written
    // and do not raise a fault of their own. Registers from r5 up stay unwritten, which the r9
    // cases rely on.
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        for (uint32_t r = 0; r < 5; ++r) {
            waves[0].SetRegister(r, lane, {1, 2, 3, 4});
        }
    }
    try {
        gpu.RunGroup(image, waves);
        // Reached only when no fault was thrown. Just GpuFault is caught, so any other exception
        // fails the test through the framework.
        FAIL() << "ran to its end";
    } catch (const GpuFault& fault) {
        // Compares a part of the text only, and prints the whole of it when a different fault came
        // first.
        EXPECT_NE(std::string(fault.what()).find(c.message), std::string::npos) << fault.what();
    }
}

// Runs every entry on both generations. The range follows the size of the table, so a new entry
// needs no change here.
INSTANTIATE_TEST_SUITE_P(Faults, VliwGpuFaultTest,
                         testing::Combine(testing::Range<size_t>(0, std::size(kFaults)),
                                          testing::Values(VliwGeneration::First, VliwGeneration::Second)),
                         [](const auto& info) {
                             return std::string(kFaults[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) == VliwGeneration::First ? "_First" : "_Second");
                         });

// The same words without the fault run: the cases above fail for the reason they plant.
TEST(VliwGpuFaultTest, TheGroupsAboveRunWhenTheirSwizzlesAgree) {
    ProgramBuilder b(VliwGeneration::Second);
    AluWord x = b.Op2(Add, D(5, 0), R(1, 0), kOne);
    // Reads r2.x while the word above reads r1.x, the same pair that conflicts in
    // ReadPortConflict; the swizzle on the next line separates them.
    AluWord y = b.Op2(Add, D(5, 1), R(2, 0), kOne);
    b.acc.SetBankSwizzle(y.word.w, 2);  // Operand 0 in cycle 1.
    // Channel x is already taken in this group, so this word goes to the scalar slot. Its two
    // constants take cycles 0 and 1, which leaves cycle 2 for r1.x. Port x therefore delivers r1
    // in cycle 0, r2 in cycle 1 and r1 again in cycle 2.
    AluWord t = b.Op3(MulAdd, D(6, 0), R(1, 0), kOne, kHalf);
    b.acc.SetBankSwizzle(t.word.w, 0);  // Scalar row 0 reads operand 0 in cycle 2.
    b.AluClause({G({x, y, t})});
    b.Cf(VliwCfOp::Nop);
    b.End();
    const std::vector<uint32_t> image = b.Layout();
    VliwGpu gpu({.waveSize = kLanes});
    std::vector<VliwWave> waves;
    waves.push_back(gpu.NewWave());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        // Registers hold raw bits, so the floats are stored as their bit patterns and the results
        // are compared the same way.
        waves[0].SetRegister(1, lane, {FloatBits(2.0f), 0, 0, 0});
        waves[0].SetRegister(2, lane, {FloatBits(3.0f), 0, 0, 0});
    }
    gpu.RunGroup(image, waves);
    // The indexes are register, lane and channel, and lane 0 stands for the others, which got the
    // same input. r5.x is 2 + 1 = 3.
    EXPECT_EQ(waves[0].gpr[5][0][0], FloatBits(3.0f));
    EXPECT_EQ(waves[0].gpr[5][0][1], FloatBits(4.0f));
    // The multiply-add gives 2 * 1 + 0.5 = 2.5, which shows that the scalar slot read r1.x and
    // both constants in the right places.
    EXPECT_EQ(waves[0].gpr[6][0][0], FloatBits(2.5f));
}

}  // namespace
}  // namespace yub::sim::vliw::test

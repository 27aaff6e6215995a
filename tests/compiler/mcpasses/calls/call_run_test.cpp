// A call whose arguments and results travel in registers and through the stack runs on the simulated core: the call
// lowering's output is given registers by hand, its frames are sized and lowered, and the result assembled.

#include "compiler/mcpasses/calls/stack_alloc_lowering.h"
#include "support/align.h"
#include "tests/compiler/mcpasses/calls/call_fixture.h"
#include "tests/support/gpu/descriptors.h"

namespace yub::test {
namespace {

using Kind = McOperandKind;

constexpr int32_t kDescriptor = 0;
constexpr int32_t kWaveOffset = 4;
constexpr int32_t kReturnAddress = 20;
constexpr int32_t kStackPointer = 30;
constexpr int32_t kFirstFreeSgpr = 40;
constexpr int32_t kFirstFreeVgpr = 20;

// What register allocation must do for calls, and a fresh register for every other value: the stack pointer that a
// routine receives and the one that frame allocations write share a register, subroutines find the scratch descriptor
// where the main program has it, and an indirect call's address is loaded into its return address's registers.
class HandAllocation {
public:
    void Run(McFunc& func) {
        for (McBlock* block : func.Blocks()) {
            for (McInst* inst : block->Insts()) {
                for (McOperand* dst : inst->Dsts()) {
                    if (dst && dst->IsVirtual()) {
                        Assign(*inst, *dst);
                    }
                }
            }
        }
    }

private:
    static bool WritesStackPointer(const McInst& inst) {
        const auto* input = inst.TryAs<McInitInst>();
        const auto* stack = inst.TryAs<McStackInst>();
        return (input && input->role == InputRole::StackPointer) || (stack && stack->role == StackRole::Frame);
    }

    void Assign(const McInst& inst, McOperand& dst) {
        const auto* input = inst.TryAs<McInitInst>();
        int32_t number = 0;
        if (WritesStackPointer(inst)) {
            number = kStackPointer;
        } else if (input && input->role == InputRole::ScratchResource) {
            number = kDescriptor;
        } else if (inst.Is(Merge) && inst.NumSrcs() == 1) {
            number = inst.GetSrc(0)->number;
        } else if (inst.Is(LabelAddrOf)) {
            number = inst.Next()->GetDst()->number;
        } else if (dst.IsVectorKind()) {
            number = nextVgpr_;
            nextVgpr_ += dst.Dwords();
        } else {
            nextSgpr_ = AlignUp(nextSgpr_, static_cast<int32_t>(std::min(dst.Dwords(), 4u)));
            number = nextSgpr_;
            nextSgpr_ += dst.Dwords();
        }
        dst.kind = dst.IsVectorKind() ? Kind::VectorReg : Kind::ScalarReg;
        dst.number = number;
    }

    int32_t nextSgpr_ = kFirstFreeSgpr;
    int32_t nextVgpr_ = kFirstFreeVgpr;
};

// Five arguments and five results of a narrow call, so that the last of each goes through the stack.
TEST(CallRun, ArgumentsAndResultsInRegistersAndOnTheStack) {
    CallProgram p(Sgpr(kReturnAddress, 2));
    p.StackMode(true);
    p.SetUpScratch(Sgpr(kDescriptor, 4), Sgpr(kWaveOffset));
    const McValue x = p.Input(Vgpr(10)), y = p.Input(Vgpr(11));
    McBuilder b = McBuilder::Before(p.call);
    const McValue actuals[] = {b.MoveTo(Vgpr(0), x), b.MoveTo(Vgpr(1), y), b.MoveTo(Vgpr(2), 7), b.MoveTo(Vgpr(3), 9),
                               b.AddCarry(x, y).value};
    std::vector<McOperand*> formals;
    for (uint32_t i = 0; i < 5; ++i) {
        formals.push_back(p.AddArgument(i < 4 ? Vgpr(static_cast<int32_t>(i)) : McDst::Vector(), actuals[i]));
    }
    McBuilder callee = McBuilder::AtTop(p.subEnd);
    const McValue f0(formals[0]), f1(formals[1]), f4(formals[4]);
    const McValue difference = callee.SubBorrow(McValue(formals[3]), f4).value;
    const McValue product = callee.EmitTo(Vgpr(1), VMulLoU32, f1, f4);
    const McValue sum = callee.EmitInst(VAddCoU32, {Vgpr(0), McDst::LaneMask()}, {f0, f4});
    const McValue returned[] = {sum, product, McValue(formals[2]), McValue(formals[3]), difference};
    std::vector<McOperand*> results;
    for (uint32_t j = 0; j < 5; ++j) {
        results.push_back(p.AddResult(returned[j], j < 4 ? Vgpr(static_cast<int32_t>(j)) : McDst::Vector()));
    }
    McBuilder::BeforeTerminator(p.exit).MoveTo(Vgpr(14), McValue(results[4]));

    LowerCalls(p.func);
    ASSERT_EQ(VerifyMc(p.func), "");
    HandAllocation().Run(p.func);
    EXPECT_TRUE(LowerStackAlloc(p.func));
    McBuilder::AtEnd(p.subEnd).EmitInst(Ret, {McDst::Empty()}, {McValue(p.initRetAddr->GetDst())});

    ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
    sim::WaveStart start;
    const uint32_t scratchBytes = 4 * p.compiler.GetLayout().ScratchEnd() * sim::kWaveLanes;
    ASSERT_GT(scratchBytes, 0u);
    const uint64_t scratch = p.memory.Upload(std::vector<uint32_t>(scratchBytes / 4, 0xDEADBEEF));
    start.sgprs.resize(kWaveOffset + 1);
    const auto descriptor = PerLaneBuffer(McGeneration(15), scratch, scratchBytes).words;
    std::ranges::copy(descriptor, start.sgprs.begin() + kDescriptor);
    start.sgprs[kWaveOffset] = 0;
    for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
        start.vgprs[10][lane] = lane;
    }
    start.vgprs[11].fill(1000);
    const sim::WaveResult result = p.Run(start);

    for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
        SCOPED_TRACE(lane);
        const uint32_t stacked = lane + 1000;
        EXPECT_EQ(result.vgprs[0][lane], lane + stacked);
        EXPECT_EQ(result.vgprs[1][lane], 1000 * stacked);
        EXPECT_EQ(result.vgprs[2][lane], 7u);
        EXPECT_EQ(result.vgprs[3][lane], 9u);
        EXPECT_EQ(result.vgprs[14][lane], 9 - stacked);
        if (HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace yub::test

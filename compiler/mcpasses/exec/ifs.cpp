// Ifs, switches and the ends of routines.

#include <algorithm>

#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/exec/lowering_pass.h"
#include "compiler/mcpasses/exec/mask_queries.h"

namespace yub::sc {
namespace {

// The mask that EXEC was restored from shortly before the test, and still equals; null if there is none.
McOperand* FindRestoredMask(const McInst& test) {
    constexpr uint32_t kMaxInstsBetween = 4;
    for (const McInst* inst = test.Prev(); inst; inst = inst->Prev()) {
        if (WritesExec(*inst) || inst->IsKill()) {
            return nullptr;
        }
    }
    uint32_t between = 0;
    for (const McBlock* block = StraightPred(*test.Block()); block; block = StraightPred(*block)) {
        const McInst* last = block->LastInst();
        if (last && last->Is(McOp::SMovB64) && WritesExec(*last) && block->IsIfEnd() &&
            last->SrcKind(0) == McOperandKind::VirtualLaneMask && last->Src(0).IsWhole()) {
            return last->GetSrc(0);
        }
        for (const McInst* inst : block->InstsReversed()) {
            if (inst->IsScalarUnit() || WritesExec(*inst) || inst->IsKill() || ++between > kMaxInstsBetween) {
                return nullptr;
            }
        }
    }
    return nullptr;
}

// The wave runs on into `block` from the one laid out before it.
void NoteFallThrough(McBlock* block) {
    if (!block->preds.Contains(block->Prev())) {
        block->Prev()->AddAuxEdge(block);
    }
}

// How a uniform condition is tested, and the branch that is taken when it does not hold.
struct UniformTest {
    McOp compare;
    McOp branch;
    McCond cond = McCond::Never;
};

UniformTest ChooseTest(const McInst& test) {
    using enum McOp;
    const McCond cond = test.ConditionCode();
    const auto integer = [&](McOp scalar, McOp vector) -> UniformTest {
        if (IsVectorKind(test.SrcKind(0)) || IsVectorKind(test.SrcKind(1))) {
            return {vector, SCbranchVccz, cond};
        }
        return cond == McCond::NotEqual ? UniformTest{scalar, SCbranchScc1, McCond::Equal}
                                        : UniformTest{scalar, SCbranchScc0, cond};
    };
    switch (test.Opcode()) {
    case IfWvBit0: return {SBitcmp0B32, SCbranchScc0, cond};
    case IfWvBit1: return {SBitcmp1B32, SCbranchScc0, cond};
    case IfWvF32: return {VCmpF32, SCbranchVccz, cond};
    case IfWvF64: return {VCmpF64, SCbranchVccz, cond};
    case IfWvI32: return integer(SCmpI32, VCmpI32);
    case IfWvU32: return integer(SCmpU32, VCmpU32);
    case IfWvI64: return {VCmpI64, SCbranchVccz, cond};
    case IfWvU64: return {VCmpU64, SCbranchVccz, cond};
    case IfWvVccnz: return {SMovB64, SCbranchVccz};
    case IfWvVccz: return {SMovB64, SCbranchVccnz};
    default: test.Block()->Func().Compiler().Abort(ScStatus::OperandNotEncodable);
    }
}

bool IsUnencodableConstant(const McValue& value, McOp compare, const McIsa& isa) {
    return value.IsImmediate() && value.size == 8 && !isa.IsInlineConstant64(value.bits) &&
           McIsa::Literal32For64(OpInfo(compare).srcType, value.bits) == 0;
}

}  // namespace

void ExecMaskLoweringPass::LowerIf(McRegion* region) {
    McInst* test = region->head->GetTerminator();
    if (!IsDivergentIf(*test)) {
        LowerUniformRegion(region, test);
    } else if (IsCountedBreak(*region)) {
        // The lanes that break never come back into the loop, so there is nothing to save.
        McBuilder::Before(test).EmitTo(ExecDst(), test->Is(McOp::IfThBit0) ? McOp::SAndB64 : McOp::SAndn2B64, Exec(),
                                       test->Src(0));
        test->RemoveAndDestroy();
    } else {
        LowerDivergentRegion(region, test);
    }
}

void ExecMaskLoweringPass::LowerUniformRegion(McRegion* region, McInst* test) {
    McBlock* elseArm = region->head->ElseSuccessor();
    LowerUniformIf(test, elseArm);
    if (McBlock* thenEnd = elseArm->Prev(); region->end->preds.Contains(thenEnd)) {
        McBlock* skip = thenEnd->SplitEdge(region->end, true);
        skip->region = region;
        AppendBranch(skip, region->end);
    }
    if (region->IsBreakIf() && InDivergentContext()) {
        NoteFallThrough(region->end);
    }
    EnterRegion(region, false);
}

// The wave runs both arms, each with its own lanes, and skips one that has none.
void ExecMaskLoweringPass::LowerDivergentRegion(McRegion* region, McInst* test) {
    McBlock* head = region->head;
    McBlock* join = region->end;
    McOperand* saved = GetExecSave(test);
    NewExecRestore(McBuilder::AtTop(join), saved)->sourcePos = join->sourcePos;

    McBlock* elseArm = head->ElseSuccessor();
    McBlock* flip = head->SplitEdge(elseArm, false);
    flip->region = region;
    flip->sourcePos = std::exchange(elseArm->sourcePos, {});

    McBuilder b = McBuilder::Before(test).WithSourcePos(test->sourcePos);
    const McValue thenLanes = b.EmitTo(ExecDst(), NarrowingOpcode(*test), saved, test->Src(0));
    // Where kills can take every lane that is left in a loop, the break must count the lanes left even when none of
    // them breaks, or the loop would run on without lanes.
    if (!(region->IsBreakIf() && hasHelperLanes_)) {
        b.Branch(McOp::SCbranchExecz, flip, thenLanes);
    }
    test->RemoveAndDestroy();

    b = McBuilder::AtEnd(flip).WithSourcePos(flip->sourcePos);
    const McValue elseLanes = b.EmitTo(ExecDst(), McOp::SAndn2B64, saved, thenLanes);
    b.Branch(McOp::SCbranchExecz, join, elseLanes);

    NoteFallThrough(flip);
    NoteFallThrough(join);
    EnterRegion(region, true);
}

// The mask that the lanes of a divergent if are taken from, and that EXEC is restored from at its end.
McOperand* ExecMaskLoweringPass::GetExecSave(McInst* test) const {
    if (McOperand* restored = FindRestoredMask(*test)) {
        return restored;
    }
    McInst* save = NewExecSave(McBuilder::Before(test));
    save->sourcePos = test->sourcePos;
    return save->GetDst();
}

void ExecMaskLoweringPass::LowerUniformIf(McInst* test, McBlock* falseTarget) {
    const UniformTest how = ChooseTest(*test);
    McBuilder b = McBuilder::Before(test);
    McInst* compare = b.Create(how.compare);
    McVopInst* vector = compare->AsVectorAlu();
    b.Define(compare, 0,
             McDst::Fixed(vector || how.compare == McOp::SMovB64 ? McOperandKind::Vcc : McOperandKind::Scc));
    if (compare->IsCompare()) {
        compare->SetConditionCode(how.cond);
    }
    if (const DenormMode mode = test->AsControl()->denormMode; vector && mode != DenormMode::Unset) {
        vector->denormMode = mode;
    }

    const McValue left = test->Src(0);
    const bool moveLeft = vector && IsUnencodableConstant(left, how.compare, b.Compiler().GetHwInfo());
    compare->AppendSrc(moveLeft ? b.Move(left) : left);
    if (const McValue right = test->Src(1)) {
        compare->AppendSrc(vector && !right.IsVector() ? b.Move(right) : right);
    }
    b.Branch(how.branch, falseTarget, b.Insert(compare));
    test->RemoveAndDestroy();
}

// The selector is the same for the whole wave, and a chain of blocks compares it with each case but the last.
void ExecMaskLoweringPass::LowerSwitch(McSwitchRegion* region) {
    McBlock* head = region->head;
    McInst* jump = head->GetTerminator();
    for (McBlock* pred : region->end->preds) {
        if (pred != head) {
            AppendBranch(pred, region->end);
        }
    }

    const auto cases = std::exchange(head->succs, ArenaVector<McBlock*>(func_.GetArena()));
    McBlock* previous = head;
    for (uint32_t i = 0; i < cases.Size(); ++i) {
        McBlock* test = func_.NewBlockAfter(previous);
        test->region = region;
        test->SetDomParent(previous);
        previous->AddEdge(test);
        test->succs.PushBack(cases[i]);
        cases[i]->ReplacePred(head, test);
        if (cases[i] != region->end) {
            cases[i]->SetDomParent(test);
        }

        if (i + 1 == cases.Size()) {
            AppendBranch(test, cases[i]);
        } else {
            McInst* differs =
                McBuilder::AtEnd(test).If(McOp::IfWvU32, {jump->Src(0), region->caseValues[i]}, McCond::NotEqual);
            LowerUniformIf(differs, cases[i]);
        }
        previous = test;
    }
    jump->RemoveAndDestroy();
}

void ExecMaskLoweringPass::LowerFunctionEnd(McRoutine* routine) {
    McBuilder b = McBuilder::AtEnd(routine->end);
    if (routine->isMain) {
        b.WithSourcePos(routine->end->sourcePos).WithFlags(McFlag::Volatile).EmitTo(McDst::Empty(), McOp::SEndpgm, 0);
    } else {
        McInst* returnAddress = routine->head->FirstInst();
        while (!returnAddress->Is(McOp::InitRetAddr)) {
            returnAddress = returnAddress->Next();
        }
        b.EmitTo(McDst::Empty(), McOp::Ret, returnAddress);
    }
    routine->end->Func().MarkInst(b.Last());
}

}  // namespace yub::sc

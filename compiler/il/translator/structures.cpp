// Builds IFs and loops.
//
// In the block list an IF reads: header, then-arm, else-arm, footer. Both arms always exist and start with a simple
// block. A loop reads: header, body, footer, exit block, post-loop footer.

#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

bool IsOrdering(IlRelation relation) {
    return relation != IlRelation::Equal && relation != IlRelation::NotEqual;
}

IlRelation OppositeOrdering(IlRelation relation) {
    switch (relation) {
    case IlRelation::GreaterEqual: return IlRelation::Less;
    case IlRelation::Greater: return IlRelation::LessEqual;
    case IlRelation::LessEqual: return IlRelation::Greater;
    case IlRelation::Less: return IlRelation::GreaterEqual;
    default: return relation;
    }
}

// The machine targets compute a relation; the VLIW targets compute its opposite, and branch when that is false. A
// float ordering and its opposite both fail where an operand is NaN, and the IF must then take its else-arm: so for
// those the VLIW road asks for the compare of the opposite ordering, which is the ordering itself, and branches when
// it holds.
ScInst* CompareAndBranch(IlTranslator& t, IlRelation relation, bool integer, IrSrc a, IrSrc b) {
    const IrChannel result = t.NewTemp().At(integer ? kChannelX : kChannelW);
    const bool vliwFloatOrdering = !t.IsMachine() && !integer && IsOrdering(relation);
    const CompareOpcode compare =
        t.target.SelectCompareOpcode(vliwFloatOrdering ? OppositeOrdering(relation) : relation, integer);
    if (compare.swapSources) {
        std::swap(a, b);
    }
    t.Here().Emit(compare.opcode, result, {a, b});

    ScInst* branch = t.Here().Make(IrOp::IfValue, {}, {result});
    if (t.IsMachine()) {
        branch->EditPayload().condition = CompareCondition::NonZero;
    } else if (integer) {
        branch->EditPayload().condition = CompareCondition::Zero;
    } else {
        branch->EditPayload().condition =
            vliwFloatOrdering ? CompareCondition::FloatNotEqual : CompareCondition::FloatEqual;
    }
    return branch;
}

void RemoveJump(ScCfg& cfg, ScLoopJumpBlock* jump) {
    ScBlock::RemoveEdge(jump->GetPred(0), jump);
    ScBlock::RemoveEdge(jump, jump->GetSucc(0));
    if (auto* exit = jump->As<ScBreakBlock>()) {
        --jump->loop->breakCount;
        jump->loop->nestedBreaks.Remove(exit);
    } else {
        --jump->loop->continueCount;
        cfg.continueBlocks.Remove(jump);
    }
    jump->Unlink();
}

// An IF whose arms both end in a jump would leave its footer unreachable. So one jump is taken out, to be put behind
// the IF: a continue where the two differ. Changes the ends of the arms to match; null when an arm has no jump.
ScLoopJumpBlock* DetachCommonJump(ScCfg& cfg, ScBlock*& thenEnd, ScBlock*& elseEnd) {
    auto* thenJump = thenEnd->As<ScLoopJumpBlock>();
    auto* elseJump = elseEnd->As<ScLoopJumpBlock>();
    if (!thenJump || !elseJump) {
        return nullptr;
    }
    if (thenJump->Kind() == elseJump->Kind()) {
        elseEnd = elseJump->GetPred(0);
        RemoveJump(cfg, elseJump);
    }
    const bool fromElse = thenJump->IsBreak() && elseJump->IsContinue();
    ScLoopJumpBlock* jump = fromElse ? elseJump : thenJump;
    ScBlock*& armEnd = fromElse ? elseEnd : thenEnd;
    armEnd = jump->GetPred(0);
    ScBlock::RemoveEdge(armEnd, jump);
    cfg.UnlinkBlock(jump);
    --jump->openIfCount;
    return jump;
}

void Require(IlTranslator& t, bool wellFormed) {
    if (!wellFormed) {
        t.compiler.Abort(ScStatus::InvalidProgram);
    }
}

void StartElseArm(IlTranslator& t, ScIfHeader* header) {
    t.curBlock = header->elseArm = t.NewBlock();
    ScBlock::AddEdge(header, t.curBlock);
    t.LinkBlock(t.curBlock);
    t.curBlock->headMarker->srcPos = kSyntheticPos;
}

}  // namespace

ScInst* IlTranslator::BuildIfLiteralCompare(IlRelation relation, const IrSrc& value, uint32_t literal) {
    return CompareAndBranch(*this, relation, true, value, literal);
}

ScInst* IlTranslator::BuildIfCompare(IlRelation relation, const IrSrc& a, const IrSrc& b) {
    return CompareAndBranch(*this, relation, false, a, b);
}

ScIfHeader* IlTranslator::OpenIf(ScInst* branch) {
    ScIfHeader* outer = InnermostIf();
    ScIfHeader* header = branch->Is(IrOp::IfBool) ? ScIfHeader::CreateShort(branch, outer, &compiler)
                                                  : ScIfHeader::Create(branch, outer, nullptr, &compiler);
    header->SetNestingLevel(nestLevel);
    branch->BindOperands();
    if (outer) {
        outer->isInnermost = false;
        header->isOutermost = false;
    }
    if (ScLoopHeader* loop = InnermostLoop()) {
        ++loop->openIfCount;
    }
    openIfs.PushBack(header);
    AppendBlock(header);
    LinkBlock(header->thenArm);
    curBlock = header->thenArm;
    return header;
}

ScIfHeader* IlTranslator::OpenIf(CompareCondition condition, const IrSrc& value) {
    ScInst* branch = Here().Make(IrOp::IfValue, {}, {value});
    branch->EditPayload().condition = condition;
    return OpenIf(branch);
}

void IlTranslator::OpenElse() {
    ScIfHeader* header = InnermostIf();
    Require(*this, header && !header->elseArm);
    StartElseArm(*this, header);
    StampBlock(header->isCase ? header->footer : curBlock);
}

void IlTranslator::CloseIf() {
    Require(*this, !openIfs.Empty());
    ScIfHeader* header = openIfs.PopBack();
    if (ScLoopHeader* loop = InnermostLoop()) {
        Require(*this, loop->openIfCount-- > 0);
    }
    if (!header->elseArm) {
        StartElseArm(*this, header);
    }
    // An arm ends with the last block that was linked while it was open.
    ScBlock* thenEnd = header->elseArm->prev;
    ScBlock* elseEnd = lastBlock;
    LinkBlock(header->footer);
    if (!header->isCase) {
        StampBlock(header->footer);
    }

    ScLoopJumpBlock* commonJump = DetachCommonJump(cfg, thenEnd, elseEnd);
    for (ScBlock* armEnd : {thenEnd, elseEnd}) {
        if (!armEnd->As<ScLoopJumpBlock>()) {
            ScBlock::AddEdge(armEnd, header->footer);
        }
    }
    StartSimpleBlock();
    if (commonJump) {
        AppendBlock(commonJump);
        curBlock = commonJump;
    }
}

ScLoopHeader* IlTranslator::OpenLoop() {
    ScLoopHeader* loop = ScLoopHeader::CreateWithInsts(0, InnermostLoop(), true, &compiler);
    OpenLoop(loop);
    return loop;
}

void IlTranslator::OpenLoop(ScLoopHeader* loop) {
    loop->outerLoop = InnermostLoop();
    loop->control->BindOperands();
    openLoops.PushBack(loop);
    AppendBlock(loop);
    ++nestLevel;
    StartSimpleBlock();
    loop->firstInstId = compiler.ir.nextInstId;
}

void IlTranslator::CloseLoop() {
    Require(*this, !openLoops.Empty() && InnermostLoop()->openIfCount == 0);
    ScLoopHeader* loop = openLoops.PopBack();

    // A continue at the very end of the body goes where the body goes anyway.
    UndoContinue();
    if (!lastBlock->IsBreak() && lastBlock->NumPreds() > 0) {
        ScBlock::AddEdge(lastBlock, loop->footer);
    }
    LinkBlock(loop->footer);
    StampBlock(loop->footer);
    if (loop->footer->NumPreds() > 0) {
        ScBlock::AddEdge(loop->footer, loop);
    }

    --nestLevel;
    ScBlock* exit = NewBlock();
    ScBlock::AddEdge(loop, exit);
    LinkBlock(exit);
    AppendBlock(loop->postFooter);
    StartSimpleBlock();
}

void IlTranslator::Break() {
    ScLoopHeader* loop = InnermostLoop();
    if (!loop) {
        return;
    }
    auto* jump = NewBlock<ScBreakBlock>(loop);
    AppendBlock(jump);
    ScBlock::AddEdge(jump, loop->postFooter);
    curBlock = jump;
    ++loop->breakCount;
    if (!compiler.IsFlagOn(Option::EliminateBreaks)) {
        return;
    }
    if (loop->openIfCount > 0) {
        loop->nestedBreaks.PushBack(jump);
    } else {
        loop->hasTopLevelBreak = true;
    }
}

void IlTranslator::Continue() {
    // Outside every IF of its loop, a continue only ends the body, and the reader drops the rest of that.
    ScLoopHeader* loop = InnermostLoop();
    if (!loop || loop->openIfCount == 0) {
        return;
    }
    auto* jump = NewBlock<ScContinueBlock>(loop);
    AppendBlock(jump);
    ScBlock::AddEdge(jump, loop->footer);
    curBlock = jump;
    ++loop->continueCount;
    if (compiler.IsFlagOn(Option::EliminateBreaks) || compiler.IsFlagOn(Option::EliminateContinues)) {
        cfg.continueBlocks.PushBack(jump);
    }
}

bool IlTranslator::UndoContinue() {
    auto* jump = curBlock->As<ScContinueBlock>();
    if (jump) {
        curBlock = lastBlock = jump->GetPred(0);
        RemoveJump(cfg, jump);
    }
    return jump != nullptr;
}

}  // namespace yub::sc

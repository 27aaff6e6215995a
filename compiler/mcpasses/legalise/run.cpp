// The walk of the legalisation over the function, and the copies of scalar values that a use in another block gets.

#include "compiler/core/compiler.h"
#include "compiler/core/debug_info_tracker.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/func.h"
#include "compiler/mcpasses/legalise/lowering_visitor.h"

namespace yub::sc {
namespace {

// The straight way from a definition to a use that is not cut by a fence: a value that a scalar register keeps along
// it needs no copy. So many blocks are followed at most.
constexpr uint32_t kMaxStraightBlocks = 4;

bool IsRegisterSrcKind(McOperandKind kind) {
    return IsScalarKind(kind) || IsVectorKind(kind);
}

// Whether control runs from `from` to `to` through at most a few blocks, each with one successor, none opening
// with a fence.
bool ReachesStraight(McBlock* from, const McBlock* to) {
    McBlock* block = from;
    // The walk takes at most four edges. The starting block is not compared with the target, since
    // the caller has already dealt with a definition in the block of the use.
    for (uint32_t step = 0; step < kMaxStraightBlocks; ++step) {
        if (block->NumSuccs() > 1) {
            return false;
        }
        block = block->GetSucc(0);
        if (!block) {
            return false;
        }
        // The fence test comes before the comparison with the target, so a target that itself
        // opens with a fence is not reached. A fence further down in a block does not count here.
        const McInst* first = block->FirstNonPhi();
        if (first && first->Is(McOp::Fence)) {
            return false;
        }
        if (block == to) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Source j of a phi is read on the edge from predecessor j, so what feeds it has to stand at the
// end of that block. Placed in the phi's own block, it would come after the edge on which the
// value is needed.
void InsertBeforeUse(McBlock* block, uint32_t j, McInst* inst, McInst* n) {
    if (inst->IsPhi()) {
        YUB_ASSERT(j < block->NumPreds());
        // Not after the branch that leaves the block.
        block->GetPred(j)->InsertInstBeforeExitOps(n);
    } else {
        block->InsertBefore(inst, n);
    }
}

McLoweringVisitor::McLoweringVisitor(ScCompiler& compiler) : compiler_(compiler), hwInfo_(compiler.GetHwInfo()) {}

McLoweringVisitor* McLoweringVisitor::Create(ScCompiler& compiler) {
    return compiler.GetPassArena().New<McLoweringVisitor>(compiler);
}

bool McLoweringVisitor::Run() {
    McFunc& func = compiler_.GetMcFunc();
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            inst->SetInfo(nullptr);
            inst->Accept(*this);
            if (!func.inBackEnd) {
                LocalizeScalarSources(*inst);
            }
            ++visitedCount;
        }
        for (McInst* inst : block->Insts()) {
            inst->SetInfo(nullptr);
        }
    }
    // The walk itself neither clears nor raises the flag. Handlers raise it where they meet a form
    // that they leave unsolved, so it does not tell whether instructions were rewritten.
    return changed;
}

McInst* McLoweringVisitor::Make(McOp opcode) const {
    return CreateMcInst(compiler_, opcode);
}

McOperand* McLoweringVisitor::FreshDst(McInst& inst, uint32_t i, McOperandKind kind, uint32_t size) const {
    return inst.SetDst(i, kind, NewRegNumber(compiler_, kind), size ? size : inst.DefaultDstSize(i));
}

// Callers insert the replacement and hand it the destination first, since neither is done here.
// The source position, the debug records and the mark are found through the old instruction, so
// they are carried over before it is destroyed.
void McLoweringVisitor::Replace(McInst& inst, McInst& replacement) const {
    replacement.sourcePos = inst.sourcePos;
    compiler_.GetLayout().debugTracker.CopyRecords(static_cast<int32_t>(inst.Id()),
                                                   static_cast<int32_t>(replacement.Id()), true);
    McFunc& func = compiler_.GetMcFunc();
    if (func.IsMarked(&inst)) {
        func.MarkInst(&replacement);
    }
    inst.RemoveAndDestroy();
}

McInst* McLoweringVisitor::LaneMaskToVector(McOperand* mask) {
    McInst* def = mask->def;
    // A set lane gets 1 when the mask is the wide destination of its definition and all ones
    // otherwise. Both are nonzero, which is all that the comparison at the use asks for.
    const uint32_t active = def->WideDstIndex() >= 0 && def->GetDst(def->WideDstIndex()) == mask ? 1 : ~0u;
    // A select made for an earlier use stands directly behind the definition and is shared. One
    // that is further away is not found, and another is made.
    if (McInst* next = def->Next(); next && next->Is(McOp::VCndmaskB32) && next->NumSrcs() == 3 &&
                                    next->GetSrc(0) == mask && next->SrcIsImm(1) && next->SrcImm(1) == 0 &&
                                    next->SrcIsImm(2) && next->SrcImm(2) == active) {
        return next;
    }
    McInst* select = Make(McOp::VCndmaskB32);
    FreshDst(*select, 0, McOperandKind::VirtualVector, 4);
    select->SetSrc(0, mask);
    select->SetSrcImm(1, 0);
    select->SetSrcImm(2, active);
    if (def->IsProloguePseudoOp()) {
        def->Block()->InsertInstAfterPseudoOps(select);
    } else {
        InsertInstAfter(def, select);
    }
    return select;
}

// A scalar value from another block of the same region is replaced at the use: by a clone where
// its single register input can be read here, by a new comparison for a lane mask, otherwise by
// reads of vector copies. The cases are tried in that order.
void McLoweringVisitor::LocalizeScalarSources(McInst& inst) {
    McBlock* block = inst.Block();
    if (!block || !block->region) {
        return;
    }
    McRegion* region = block->region;
    McBlock* header = region->head;
    for (uint32_t j = 0; j < inst.NumSrcs(); ++j) {
        McOperand* value = inst.GetSrc(j);
        if (!value || !IsScalarKind(value->kind) || !value->def || !value->def->Block()) {
            continue;
        }
        McInst* def = value->def;
        McBlock* defBlock = def->Block();
        if (defBlock == block || defBlock == header || defBlock->region != region ||
            (header->NumSuccs() == 1 && header->GetSucc(0) == defBlock)) {
            continue;
        }
        if (ReachesStraight(defBlock, block)) {
            continue;
        }

        // A value of one register that comes from outside the region, or from the vector unit, is computed again.
        uint32_t registerSrcCount = 0;
        uint32_t registerSrc = 0;
        for (uint32_t k = 0; k < def->NumSrcs(); ++k) {
            if (IsRegisterSrcKind(def->SrcKind(k))) {
                registerSrc = registerSrcCount++ == 0 ? k : registerSrc;
            }
        }
        // The head counts as outside the region here. Constants are not counted: the sum of a
        // register from the head and 4 is cloned, while a sum of two registers has a count of 2
        // and goes on to the copies below.
        if (registerSrcCount == 1) {
            const McInst* inner = def->SrcDef(registerSrc);
            const bool recompute = IsVectorKind(def->SrcKind(registerSrc)) || (inner && inner->Block() == header) ||
                                   (inner && inner->Block() && inner->Block()->region != region);
            if (recompute) {
                McInst* clone = def->CloneWithFreshRegs(compiler_);
                inst.ReplaceSrcKeepSlice(j, clone->GetDst(0));
                InsertBeforeUse(block, j, &inst, clone);
                continue;
            }
        }

        if (value->kind == McOperandKind::VirtualLaneMask) {
            McInst* select = LaneMaskToVector(value);
            McInst* compare = Make(McOp::VCmpI32);
            compare->SetConditionCode(McCond::NotEqual);
            FreshDst(*compare, 0, McOperandKind::VirtualLaneMask, 8);
            compare->SetSrc(0, select->GetDst(0));
            compare->SetSrcImm(1, 0);
            inst.SetSrcSlice(j, compare->GetDst(0), inst.GetSrcByteOffset(j), inst.GetSrcAccessSize(j));
            InsertBeforeUse(block, j, &inst, compare);
            continue;
        }

        // A value in scalar registers goes through vector registers: each dword is copied there after its definition
        // and read back, as the value of the first lane, at the use.
        const uint32_t dwords = value->Dwords();
        McInst* merge = nullptr;
        if (dwords > 1) {
            merge = Make(McOp::Merge);
            FreshDst(*merge, 0, McOperandKind::VirtualScalar, value->size);
            // The merge takes its place before the reads exist, and they are then inserted in
            // front of it. For a value of 8 bytes the use is preceded by read 0, read 1 and the
            // merge, in a predecessor when the use is a phi.
            inst.ReplaceSrcKeepSlice(j, merge->GetDst(0));
            InsertBeforeUse(block, j, &inst, merge);
        }
        // The copies form a row behind the definition in dword order, with the anchor moving along
        // it. A later use of the same value walks the same row and takes the copies it finds,
        // adding just its own reads.
        McInst* anchor = def;
        for (uint32_t k = 0; k < dwords; ++k) {
            McInst* copy = anchor->Next();
            const bool reusable = copy && copy->Is(McOp::VMovB32) && copy->GetSrc(0) == value &&
                                  copy->GetSrcByteOffset(0) == 4 * k && copy->GetSrcAccessSize(0) == 4;
            if (!reusable) {
                copy = Make(McOp::VMovB32);
                FreshDst(*copy, 0, McOperandKind::VirtualVector, 4);
                copy->SetSrcSlice(0, value, 4 * k, 4);
                // This can hold for dword 0 alone, as the anchor is a copy from then on. Phis
                // stand together at the start of a block, so nothing may go between them.
                if (anchor->IsPhi()) {
                    defBlock->InsertInstAtTop(copy);
                } else {
                    InsertInstAfter(anchor, copy);
                }
            }
            anchor = copy;
            McInst* read = Make(McOp::VReadfirstlaneB32);
            FreshDst(*read, 0, McOperandKind::VirtualScalar, 4);
            read->SetSrc(0, copy->GetDst(0));
            if (merge) {
                merge->SetSrc(k, read->GetDst(0));
                InsertInstBefore(merge, read);
            } else {
                inst.ReplaceSrcKeepSlice(j, read->GetDst(0));
                InsertBeforeUse(block, j, &inst, read);
            }
        }
    }
}

}  // namespace yub::sc

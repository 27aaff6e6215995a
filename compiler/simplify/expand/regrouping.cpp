// An add or multiply of values that another add or multiply already combines reuses that instruction: (a + b) + c
// becomes (a + c) + b where a + c is computed anyway, and an add computed twice is computed once. Float operations
// regroup only where the instruction is not strict, as regrouping changes the rounding. An equal instruction that
// does not come before is hoisted towards its sources until it does, where it can be; that needs the blocks' `idom`.

#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/simplify/expand/expand.h"
#include "compiler/simplify/expand/rewrite_support.h"

namespace yub::sc {
namespace {

bool IsRegroupable(const ScInst& inst) {
    return inst.Is(IrOp::AddF32, IrOp::MulLegacyF32) && inst.IsLinked() && inst.NumUntiedSrcs() == 2 &&
           !inst.HasOutputModifiers() && !inst.HasTiedSrc() && !inst.IsRoot() && !inst.HasFlag(InstFlag::Immovable) &&
           !inst.HasFlag(InstFlag::FeedsOutput) && !inst.WritesSpecialChannels();
}

// Two sources read the same value in the channels of `channels`.
bool SameOperand(const OperandRecord& a, const OperandRecord& b, ChannelFlags channels) {
    return a.def && a.def == b.def && a.negate == b.negate && a.abs == b.abs &&
           SwizzleApplyMask(a.swizzle, channels) == SwizzleApplyMask(b.swizzle, channels);
}

// `other` computes `inst`'s value in every channel that `inst` writes: the same operation on the same operands, in
// either order.
bool ComputesSameIn(const ScInst& other, IrOp opcode, const OperandRecord& p, const OperandRecord& q,
                    ChannelFlags channels) {
    if (!IsRegroupable(other) || !other.Is(opcode)) {
        return false;
    }
    for (int c : channels) {
        if (!other.writeMask.WritesResult(c)) {
            return false;
        }
    }
    return (SameOperand(other.Src(1), p, channels) && SameOperand(other.Src(2), q, channels)) ||
           (SameOperand(other.Src(1), q, channels) && SameOperand(other.Src(2), p, channels));
}

// Where ScExpand::HoistInst puts an instruction: after `after`, or at the top of `block` when that is null.
struct HoistPlace {
    ScBlock* block = nullptr;
    ScInst* after = nullptr;
};

// Constant-cache reads are copied to each block that reads them: where they stand says nothing of where their
// readers may go.
bool IsPassedOverInHoist(const ScInst& def) {
    return def.HasOpFlag(OpFlag::Project) &&
           (def.DstKind() == OperandKind::ConstCache || def.DstKind() == OperandKind::ConstCacheLoopIndexed);
}

bool IsHoistable(const ScInst& inst) {
    if (!inst.IsLinked() || !inst.block || inst.IsPhi() || inst.srcCount == 0 ||
        inst.HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput) || inst.HasFlag(InstFlag::Immovable)) {
        return false;
    }
    if (inst.HasOpFlag(OpFlag::Kill) && inst.DstKind() == OperandKind::Kill &&
        !inst.block->HasFlag(BlockFlag::DominatesExit)) {
        return false;
    }
    // Only what computes a value and nothing else can run on paths that did not run it, and earlier.
    return inst.HasOpFlag(OpFlag::Alu) && !inst.HasFlag(InstFlag::ExternalDst) && !inst.IsRoot();
}

// The block that ScExpand::HoistInst takes: the block of the sources' definitions (those of the entry block aside),
// found on the way up the dominator tree from `inst`'s block, and the last of them in it.
std::optional<HoistPlace> FindHoistPlace(const ScInst& inst) {
    if (!IsHoistable(inst)) {
        return std::nullopt;
    }
    ScBlock* entry = inst.Cfg()->entryBlock;
    ScBlock* home = nullptr;
    for (int i : inst.SrcIndices()) {
        const ScInst* def = inst.GetOperandDef(i);
        if (!def || !def->block || IsPassedOverInHoist(*def)) {
            continue;
        }
        if (def == inst.prev) {
            return std::nullopt;
        }
        if (def->block == entry && def->block != inst.block) {
            home = home ? home : entry;
            continue;
        }
        if (home && home != entry && home != def->block) {
            return std::nullopt;
        }
        home = def->block;
    }
    if (!home) {
        return std::nullopt;
    }
    ScBlock* target = inst.block;
    while (target && target != home && target->idom != target) {
        target = target->idom;
    }
    // Not into the structures' joins, nor into a loop's header or any block in more loops than `inst`: the work
    // would be done on every trip.
    if (target != home || target->scopeRoot != inst.block->scopeRoot || target->IsIfFooter() ||
        target->IsLoopHeader() || target->nestLevel > inst.block->nestLevel) {
        return std::nullopt;
    }
    HoistPlace place{.block = target};
    for (ScInst* at : target->Insts()) {
        if (at == &inst) {
            break;
        }
        for (int i : inst.SrcIndices()) {
            if (inst.GetOperandDef(i) == at) {
                place.after = at;
            }
        }
    }
    if (target == inst.block && (place.after ? place.after->next : target->FirstInst()) == &inst) {
        return std::nullopt;
    }
    return place;
}

// Whether `inst` at `place` runs before `user` wherever `user` runs.
bool PlaceDominates(const HoistPlace& place, const ScInst& user) {
    if (place.block != user.block) {
        return place.block->Dominates(user.block);
    }
    for (const ScInst* at = place.after; at; at = at->next) {
        if (at == &user) {
            return true;
        }
    }
    return !place.after;
}

void MoveToPlace(ScInst& inst, const HoistPlace& place, ScCfg& cfg) {
    ++cfg.expandStatistics.instsHoisted;
    // The instruction keeps its source position; one without takes its new neighbour's.
    inst.RemoveFromList();
    if (place.after) {
        place.block->InsertInstAfter(place.after, &inst);
    } else {
        place.block->InsertInstAtTop(&inst);
    }
}

// An instruction of `opcode` on `p` and `q`, found among the readers of p, that computes `inst`'s value before it:
// where it stands, or else once hoisted (which this does).
ScInst* FindEarlierSame(const ScInst& inst, IrOp opcode, const OperandRecord& p, const OperandRecord& q,
                        ChannelFlags channels, ScCfg& cfg) {
    if (!p.def) {
        return nullptr;
    }
    const auto same = [&](const ScInst* other) {
        return other != &inst && ComputesSameIn(*other, opcode, p, q, channels) &&
               ScInst::PrecisionCompatible(other, &inst);
    };
    for (ScInst* other : p.def->users) {
        if (same(other) && other->Dominates(&inst)) {
            return other;
        }
    }
    for (ScInst* other : p.def->users) {
        if (!same(other)) {
            continue;
        }
        if (const std::optional<HoistPlace> place = FindHoistPlace(*other); place && PlaceDominates(*place, inst)) {
            MoveToPlace(*other, *place, cfg);
            return other;
        }
    }
    return nullptr;
}

void ReplaceUses(ScInst& from, ScInst& by) {
    ArenaVector<ScInst*> readers = from.users;
    for (ScInst* reader : readers) {
        for (int i : reader->SrcIndices()) {
            if (reader->GetOperandDef(i) == &from) {
                reader->RedirectSrc(i, &by);
            }
        }
    }
}

}  // namespace

bool ScExpand::HoistInst(ScInst& inst, ScCfg& cfg) {
    const std::optional<HoistPlace> place = FindHoistPlace(inst);
    if (!place) {
        return false;
    }
    MoveToPlace(inst, *place, cfg);
    return true;
}

bool ScExpand::ReuseCommonOperation(ScInst& inst, ScCfg& cfg) {
    if (!cfg.KeepsUseLists() || !IsRegroupable(inst) || !inst.HasDst()) {
        return false;
    }
    const OperandRecord& a = inst.Src(1);
    const OperandRecord& b = inst.Src(2);
    if (!a.def || !b.def || a.def->UseCount() < 2 || b.def->UseCount() < 2) {
        return false;
    }
    ScInst* earlier = FindEarlierSame(inst, inst.Opcode(), a, b, inst.writeMask.Written(), cfg);
    // Only the channels that both compute can stand for each other: the earlier one must write what is read.
    if (!earlier || earlier->writeMask.Written() != inst.writeMask.Written()) {
        return false;
    }
    ++cfg.expandStatistics.operationsReused;
    ReplaceUses(inst, *earlier);
    inst.RemoveIfUnused();
    return true;
}

bool ScExpand::RegroupOperations(ScInst& inst, ScCfg& cfg) {
    if (!cfg.KeepsUseLists() || !IsRegroupable(inst) || expand::IsStrictFloat(inst)) {
        return false;
    }
    const IrOp opcode = inst.Opcode();
    const ChannelFlags channels = inst.writeMask.Written();
    for (int k : {1, 2}) {
        ScInst* inner = inst.GetOperandDef(k);
        // The inner operation is read as it is, in place, in the channels it computes.
        if (!inner || inner == &inst || !IsRegroupable(*inner) || !inner->Is(opcode) || expand::IsStrictFloat(*inner) ||
            inst.SrcHasModifier(k) || !inst.SrcSwizzleIsXyz(k) || !expand::DefWritesRead(inst, k) ||
            !ScInst::PrecisionCompatible(&inst, inner)) {
            continue;
        }
        const OperandRecord outer = inst.Src(3 - k);
        for (int keep : {1, 2}) {
            // (keep op moved) op outer becomes (keep op outer) op moved, with keep op outer computed already.
            const OperandRecord kept = inner->Src(keep);
            const OperandRecord moved = inner->Src(3 - keep);
            ScInst* existing = FindEarlierSame(inst, opcode, kept, outer, channels, cfg);
            if (!existing || existing == inner || !moved.def) {
                continue;
            }
            ++cfg.expandStatistics.operationsRegrouped;
            inst.RedirectSrc(k, existing);
            OperandRecord& first = inst.Src(k);
            first.swizzle = kIdentitySwizzle;
            first.negate = false;
            first.abs = false;
            inst.RedirectSrc(3 - k, moved.def);
            OperandRecord& second = inst.Src(3 - k);
            second.value = moved.value;
            second.kind = moved.kind;
            second.number = moved.number;
            second.swizzle = moved.swizzle;
            second.negate = moved.negate;
            second.abs = moved.abs;
            inner->RemoveIfUnused();
            ReuseCommonOperation(inst, cfg);
            return true;
        }
    }
    return false;
}

}  // namespace yub::sc

// Making blocks, and their instruction lists.

#include "compiler/ir/block.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// Builds blocks and edits their instruction lists, which are doubly linked between a head and a
// tail marker. Every insertion goes through Link, which marks the instruction as linked and makes
// this block its owner; the callers differ in the place they choose and in how a missing source
// position is filled in. The entry block also tracks where its declarations end. The queries at
// the end scan the list afresh on each call, so they need no upkeep when instructions change.
bool IsDeclaration(const ScInst& inst) {
    return inst.srcCount == 0 && inst.HasOpFlag(OpFlag::Literal, OpFlag::Input, OpFlag::VertexInput,
                                                OpFlag::ResourceDeclaration, OpFlag::Undefined);
}

void InheritPosition(ScInst& inst, const ScInst& neighbour) {
    // Reads `inst.block`, so the instruction must be linked first. A position already set stays,
    // and a neighbour with a negative line passes nothing on.
    if (!inst.block->IsEntry() && !inst.srcPos.IsSet() && neighbour.srcPos.line >= 0) {
        inst.srcPos = neighbour.srcPos;
    }
}

template <typename Predicate>
int CountIf(const ScBlock& block, Predicate holds) {
    return static_cast<int>(std::ranges::count_if(block.Insts(), holds));
}

}  // namespace

ScBlock::ScBlock(ScCompiler* compiler, BlockKind kind)
    : compiler(compiler),
      id(compiler->ir.nextBlockId++),
      headMarker(ScInst::Create(IrOp::BlockHead, compiler, true)),
      tailMarker(ScInst::Create(IrOp::BlockTail, compiler, true)),
      succs(ArenaOf(compiler)),
      preds(ArenaOf(compiler)),
      domChildren(ArenaOf(compiler)),
      domFrontier(ArenaOf(compiler)),
      kind_(kind) {
    // With the markers joined, even an empty block gives each insertion a neighbour on both sides,
    // so Link needs no null checks.
    headMarker->block = tailMarker->block = this;
    headMarker->next = tailMarker;
    tailMarker->prev = headMarker;
}

ScBlock::ScBlock(const ScBlock& from, BlockKind kind) : ScBlock(from.compiler, kind) {
    // The delegated constructor has already given the copy a new id and its own markers. The copy
    // is in no block list yet, and its `idom` stays null although `domDepth` is taken over.
    cfg = from.cfg;
    flags = from.flags;
    nestLevel = from.nestLevel;
    scopeRoot = from.scopeRoot;
    domDepth = from.domDepth;
    reachable = from.reachable;
    onTakenArm = from.onTakenArm;
    regionIndex = from.regionIndex;
}

Arena& ScBlock::ArenaOf(ScCompiler* compiler) {
    return compiler->GetIrArena();
}

ScBlock* ScBlock::Clone() const {
    return GetArena().New<ScBlock>(*this, BlockKind::Simple);
}

const char* ScBlock::KindName() const {
    // Indexed by the value of BlockKind, so the names must stay in the order of the enumerators.
    constexpr const char* kNames[] = {
        "SIMPLE",      "ENTRY",
        "EXIT",        "IF_HEADER",
        "IF_HEADER_S", "IF_FOOTER",
        "IF_FOOTER_S", "LOOP_HEADER",
        "LOOP_FOOTER", "POST_LOOP_FOOTER",
        "BREAK",       "CONTINUE",
        "JUMP_TABLE",  "JUMP_TABLE_FOOTER",
        "CALL_BLOCK",  "SUBR_ENTRY",
        "SUBR_EXIT",   "INLINE_FUNC_END",
        "BARRIER",     "ANY",
        "MIRROR",
    };
    const auto* loop = As<ScLoopHeader>();
    return loop && loop->isRep ? "REP_HEADER" : kNames[ToUnderlying(kind_)];
}

void ScBlock::TakeTranslationPosition(ScInst* inst) const {
    const ScCfg& current = compiler->GetCfg();
    // The graph's current position means something only while the program is being translated;
    // later instructions keep theirs unset here.
    if (!current.HasFlag(CfgFlag::Translated)) {
        inst->srcPos = {current.position.line, current.position.FirstToken()};
    }
}

void ScBlock::Link(ScInst* inst, ScInst* after) {
    inst->SetFlag(InstFlag::Linked);
    inst->block = this;
    inst->prev = after;
    // `after` must already be in this block and must not be the tail marker, which has no next.
    // The new links are taken from `after->next` before that is overwritten. An instruction still
    // in another list has to be unlinked first, since nothing here detaches it.
    inst->next = after->next;
    after->next->prev = inst;
    after->next = inst;
}

void ScBlock::AppendInst(ScInst* inst) {
    Link(inst, tailMarker->prev);
    if (!IsEntry() && !inst->srcPos.IsSet()) {
        TakeTranslationPosition(inst);
    }
}

namespace {

bool EqualForCache(const ScInst& cached, const ScInst& inst) {
    if (cached.Opcode() != inst.Opcode() || cached.Saturates() != inst.Saturates() ||
        cached.outShift != inst.outShift || cached.outRounding != inst.outRounding ||
        cached.outDenormals != inst.outDenormals || cached.outHalfOverflow != inst.outHalfOverflow ||
        cached.writeMask != inst.writeMask) {
        return false;
    }
    // Sources are numbered from 1. A difference in negation, absolute value or swizzle alone keeps
    // two instructions apart.
    for (int s = 1; s <= cached.NumSrcs(); ++s) {
        if (cached.GetOperandDef(s) != inst.GetOperandDef(s) || cached.SrcNegate(s) != inst.SrcNegate(s) ||
            cached.SrcAbs(s) != inst.SrcAbs(s) || cached.GetSrcSwizzle(s) != inst.GetSrcSwizzle(s)) {
            return false;
        }
    }
    return true;
}

}  // namespace

ScInst* ScBlock::InternInst(ScInst* inst) {
    for (ScInst*& entry : instCache) {
        // Slots fill from the front, so the first empty one ends the search. Once all 32 are
        // taken, a new instruction is returned uncached. Nothing is linked here: placing the
        // result is up to the caller.
        if (!entry) {
            entry = inst;
            return inst;
        }
        if (EqualForCache(*entry, *inst)) {
            return entry;
        }
    }
    return inst;
}

void ScBlock::PrependInst(ScInst* inst) {
    Link(inst, headMarker);
}

void ScBlock::InsertInstAtTop(ScInst* inst) {
    ScInst* after = headMarker;
    // The tail marker is no phi and stops the walk in a block that holds only phis. Of two
    // instructions inserted this way, neither a phi, the later one ends up first.
    while (after->next->IsPhi()) {
        after = after->next;
    }
    Link(inst, after);
}

void ScBlock::InsertInstAfter(ScInst* position, ScInst* inst) {
    Link(inst, position);
    // Follows Link because the entry-block test needs the new owner. After the head marker, the
    // instruction takes the block's own position.
    InheritPosition(*inst, *position);
}

void ScBlock::InsertInstBefore(ScInst* position, ScInst* inst) {
    Link(inst, position->prev);
    InheritPosition(*inst, *position);
}

void ScEntryBlock::InsertDeclaration(ScInst* inst) {
    Link(inst, declPoint);
    // Only a declaration moves the point on. Inserting declaration D1, another instruction X, then
    // declaration D2 gives D1, D2, X, so the declarations stay together.
    if (IsDeclaration(*inst)) {
        declPoint = inst;
    }
}

ArenaVector<ScInst*> ScBlock::Snapshot(Arena& arena) const {
    ArenaVector<ScInst*> insts(arena);
    for (ScInst* inst : Insts()) {
        insts.PushBack(inst);
    }
    return insts;
}

int ScBlock::CountInsts() const {
    int count = 0;
    // Follows the raw links, so it also counts entries without the Linked flag, which Insts()
    // passes over.
    for (const ScInst* inst = headMarker->next; inst && inst != tailMarker; inst = inst->next) {
        ++count;
    }
    return count;
}

int ScBlock::CountRealInsts() const {
    return CountIf(*this, [](const ScInst* inst) { return !inst->IsPhi(); });
}

int ScBlock::CountAluAndMemoryInsts() const {
    return CountIf(*this, [](const ScInst* inst) { return inst->HasOpFlag(OpFlag::Fetch, OpFlag::Alu); });
}

bool ScBlock::HasMemoryInst() const {
    return std::ranges::any_of(Insts(), [](const ScInst* inst) {
        // A fetch counts whatever its destination. Other instructions count by a memory
        // destination, except Phi and KillGeU32, which are ruled out before their destination is
        // looked at.
        return inst->HasOpFlag(OpFlag::Fetch) ||
               (!inst->Is(IrOp::Phi, IrOp::KillGeU32) && inst->DstKind() == OperandKind::Memory);
    });
}

bool ScBlock::HasSrOrSbiWrite() const {
    return std::ranges::any_of(Insts(), [](const ScInst* inst) { return !inst->IsPhi() && inst->WritesSrOrSbi(); });
}

bool ScBlock::HasKill() const {
    // The flag alone is enough, even if the block holds no TexKill; the scan finds a TexKill for
    // which the flag was not set.
    return HasFlag(BlockFlag::HasKill) ||
           std::ranges::any_of(Insts(), [](const ScInst* inst) { return inst->Is(IrOp::TexKill); });
}

bool ScBlock::HasUavStore() const {
    return std::ranges::any_of(Insts(), [](const ScInst* inst) { return inst->Is(IrOp::UavStore); });
}

}  // namespace yub::sc

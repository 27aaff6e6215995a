// Moves that the VLIW targets fold away: a move's output modifiers and its source negation go into the instruction
// that computes its source, the computation itself is done into the move's destination, a move's source is read
// directly by the move's reader, and a fetch read by one move writes the move's destination.

#include "compiler/containers/bit_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/expand/expand.h"
#include "compiler/simplify/expand/rewrite_support.h"

namespace yub::sc {
namespace {

bool IsSharedKind(OperandKind kind) {
    return kind == OperandKind::SharedReg || kind == OperandKind::SharedRegIndexed;
}

bool IsMoveClass(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Move);
}

// A destination that may take another name: an ordinary register without a fixed number, and no shared register.
bool HasRenameableDst(const ScInst& inst) {
    return inst.HasRenamableDst() && !IsSharedKind(inst.DstKind());
}

bool HasOtherOutputModifiers(const ScInst& inst) {
    return inst.outRounding != 0 || inst.outDenormals != 0 || inst.outHalfOverflow != 0;
}

// A move whose source is read as it is: no modifier on the source or the result, no constant channel, no shared
// register on either side. It may be tied.
bool IsUnmodifiedMove(const ScInst& move) {
    return IsMoveClass(move) && move.SrcHasNoModifiers(1) && !move.WritesSpecialChannels() &&
           !move.HasFlag(InstFlag::ExternalDst) && !move.HasFlag(InstFlag::KeepCopy) && !IsSharedKind(move.DstKind()) &&
           !IsSharedKind(move.SrcKind(1)) && move.GetOperandDef(1);
}

// An operation that computes each channel from the same channel of its sources' swizzles, and nothing else: its
// computation can be done again with other channels. A tied source only supplies channels that it does not compute.
// The target table does not mark every operation that reads fixed channels: the two-channel dot product plus scalar
// reads s1.xy, s2.xy and s3.z whatever it writes, so the opcode's own channel rule decides too.
bool IsChannelWiseAlu(const ScInst& def) {
    const FlagSet<OpProperty> props = def.compiler->Target().GetOpcodeTable()[def.Opcode()].props;
    const OpCategory category = def.opInfo->GetCategory();
    return def.HasOpFlag(OpFlag::Alu) && props.Has(OpProperty::VectorAlu) &&
           (category == OpCategory::PerChannel || category == OpCategory::Float16) &&
           !props.HasAny({OpProperty::CrossChannel, OpProperty::ScalarResult, OpProperty::Float64}) &&
           def.opInfo->NumSrcs(def) != ScOpInfo::kStoredCount && !def.HasExtraSrcs() && !def.IsRoot() &&
           !def.HasFlag(InstFlag::CoalescerCopy) && !def.HasFlag(InstFlag::Immovable) &&
           !def.HasFlag(InstFlag::FeedsOutput) && !def.WritesSpecialChannels() && HasRenameableDst(def);
}

// A definition that its one reader, the move, may take over.
bool IsFoldableDef(const ScInst& def) {
    return IsChannelWiseAlu(def) && !def.HasTiedSrc() && def.HasOneUse();
}

// Every channel that the move writes reads a channel that `def` computes.
bool ReadsOnlyComputedChannels(const ScInst& move, const ScInst& def) {
    for (int c : move.writeMask.Written()) {
        const int select = move.GetSrcSwizzleComp(1, c);
        if (select >= kNumChannels || !def.writeMask.WritesResult(select)) {
            return false;
        }
    }
    return true;
}

// The write behind the partial write `def` would be foldable once `def` is gone: `def` alone reads it.
bool IsFoldableBehind(const ScInst& def) {
    const ScInst& behind = *def.GetTiedDef();
    int reads = 0;
    for (int i = 1; i <= def.srcCount; ++i) {
        reads += def.GetOperandDef(i) == &behind;
    }
    return IsChannelWiseAlu(behind) && !behind.HasTiedSrc() && behind.UseCount() == reads;
}

// Every channel that the tied move reads of `def`, a partial write, is one that `def` passes on from its tied source
// unchanged: one that it does not write, or one that it copies in place from that source. The tied source computes it.
bool ReadsOnlyPassedChannels(const ScInst& move, const ScInst& def) {
    const ScInst* behind = def.GetTiedDef();
    const bool copiesBehind = IsMoveClass(def) && def.SrcHasNoModifiers(1) && !def.HasOutputModifiers() &&
                              !def.WritesSpecialChannels() && def.GetOperandDef(1) == behind;
    for (int c : move.writeMask.Written()) {
        const int select = move.GetSrcSwizzleComp(1, c);
        if (select >= kNumChannels || !behind->writeMask.WritesResult(select)) {
            return false;
        }
        if (def.writeMask.Writes(select) && !(copiesBehind && def.GetSrcSwizzleComp(1, select) == select)) {
            return false;
        }
    }
    return !def.IsRoot() && !def.HasFlag(InstFlag::FeedsOutput) && !def.HasFlag(InstFlag::ExternalDst);
}

// The move computes what `def` computes, in the move's channels: channel c of each source takes the component that
// `def` used for the channel the move read in c. The move keeps its destination, write mask, id and tied source.
// `def` loses the move's use and goes when nothing else reads it. A fetch reads its coordinates whatever channels it
// writes: the move, which reads it in place, takes its sources as they stand.
void AbsorbDef(ScInst& move, ScInst& def, bool channelWise = true) {
    const Swizzle through = move.GetSrcSwizzle(1);
    const WriteMask mask = move.writeMask;
    move.ChangeOpcode(def.Opcode());
    for (int i : def.OwnSrcIndices()) {
        const OperandRecord& from = def.Src(i);
        Swizzle swizzle = kUnusedSwizzle;
        if (channelWise) {
            for (int c : mask.Written()) {
                swizzle[c] = from.swizzle[through[c]];
            }
        } else {
            swizzle = from.swizzle;
        }
        move.RedirectSrc(i, from.def);
        OperandRecord& to = move.Src(i);
        to.value = from.value;
        to.kind = from.kind;
        to.number = from.number;
        to.negate = from.negate;
        to.abs = from.abs;
        to.forwarded = false;
        to.swizzle = swizzle;
    }
    move.outShift = def.outShift;
    move.outRounding = def.outRounding;
    move.outDenormals = def.outDenormals;
    move.outHalfOverflow = def.outHalfOverflow;
    move.SetFlag(InstFlag::Saturate, def.Saturates());
    move.SetFlag(InstFlag::Precise, def.HasFlag(InstFlag::Precise));
    move.CopyPayloadFrom(def);
    def.RemoveIfUnused();
}

// An instruction that a fetch may not move past: it writes memory or an output, waits for other threads, reads a
// timer or ends lanes.
bool OrdersFetches(const ScInst& inst) {
    return inst.IsLinked() &&
           (inst.HasFlag(InstFlag::ExternalDst) || inst.HasMemoryDst() || inst.WritesMemoryKind() ||
            inst.HasOpFlag(OpFlag::UavWrite, OpFlag::LdsWrite, OpFlag::GdsWrite, OpFlag::IndexedStore,
                           OpFlag::FenceOrTimer, OpFlag::ExportResource, OpFlag::Export, OpFlag::Kill));
}

// Nothing from `from` up to `to`, which follows it in its block, or up to the block's end when `to` is null, orders
// fetches.
bool NothingInBlockOrders(const ScInst* from, const ScInst* to) {
    for (const ScInst* inst = from; inst && inst != to; inst = inst->next) {
        if (OrdersFetches(*inst)) {
            return false;
        }
    }
    return true;
}

// A fetch whose value depends only on its sources and on what this invocation wrote before it: no memory that other
// threads write, no neighbouring lanes, no counter, and no index register or buffer selection, which stay in the block
// that reads them.
bool ReadsTheSameLater(const ScInst& fetch) {
    if (fetch.HasFlag(InstFlag::Immovable) ||
        fetch.HasOpFlag(OpFlag::UavLoad, OpFlag::UavLoadRaw, OpFlag::Lds, OpFlag::Gds, OpFlag::Timer,
                        OpFlag::GlobalWaveSync, OpFlag::VliwLocalRead, OpFlag::NeedsQuad, OpFlag::Derivative)) {
        return false;
    }
    for (int i : fetch.SrcIndices()) {
        const ScInst* def = fetch.GetOperandDef(i);
        if (def && (def->IsIndexMoveToAr() || def->Is(IrOp::SetBufferIndex))) {
            return false;
        }
    }
    return true;
}

// Whether a fetch may move from its own block to just before `user` in another block, and give the same value to the
// same lanes as often as before: the two blocks run together, the fetch's block first (it comes before the user's on
// every path, and every path from it reaches the user's, without coming back to either first); and no path from the
// fetch to the user passes an instruction that orders fetches or calls a subroutine. Its sources are values of the SSA
// form defined before the fetch, so they hold at the user too. A block that runs for the whole quad (ScAnyBlock) runs
// also for lanes that do not take its arm: neither end may lie in one.
bool RunsTogetherLater(const ScInst& fetch, const ScInst& user) {
    const ScBlock* home = fetch.block;
    const ScBlock* there = user.block;
    if (home->IsAny() || there->IsAny() || home->scopeRoot != there->scopeRoot || !ReadsTheSameLater(fetch) ||
        !NothingInBlockOrders(fetch.next, nullptr) || !NothingInBlockOrders(there->FirstInst(), &user)) {
        return false;
    }
    Arena& arena = fetch.compiler->GetPassArena();
    const auto isEnd = [](const ScBlock* block) {
        return block->IsEntry() || block->IsExit() || block->IsSubrEntry() || block->IsSubrExit() ||
               block->IsCallBlock();
    };
    // From one end towards the other, stopping there: every block on the way is one that may run between the fetch and
    // its user. The walk fails at the other end of the program, back at the block it starts from, and at a block that
    // orders fetches.
    const auto walk = [&](const ScBlock* from, const ScBlock* to, bool forward) {
        BitVector seen(arena, fetch.compiler->ir.nextBlockId);
        ArenaVector<const ScBlock*> work(arena);
        work.PushBack(from);
        while (!work.Empty()) {
            const ScBlock* block = work.PopBack();
            const ArenaVector<ScBlock*>& next = forward ? block->succs : block->preds;
            if (next.Empty()) {
                return false;
            }
            for (const ScBlock* step : next) {
                if (step == to || seen.TestBit(step->id)) {
                    continue;
                }
                if (step == from || isEnd(step) || !NothingInBlockOrders(step->FirstInst(), nullptr)) {
                    return false;
                }
                seen.SetBit(step->id);
                work.PushBack(step);
            }
        }
        return true;
    };
    return walk(home, there, true) && walk(there, home, false);
}

// A partial write whose other channels another fetch wrote: the whole register comes from fetches.
bool KeepsTheRestOfAFetch(const ScInst& move) {
    const ScInst* tied = move.HasTiedSrc() ? move.GetTiedDef() : nullptr;
    return tied && tied->HasOpFlag(OpFlag::Fetch) &&
           tied->writeMask.Written().Contains(kAllChannels.Without(move.writeMask.Written()));
}

// A tied source is the earlier write of the destination's own register: it supplies the channels that are not
// written, in place and unmodified, and the chain of tied writes shares one register. So only a value of a register
// that may be renamed can take the move's place there, and only where the move copies it as it is.
bool CanBecomeTiedSource(const ScInst& value, Swizzle read, bool modified) {
    return !modified && SwizzleIsXyz(read) && value.writeMask.Written().Contains(SwizzleChannelsRead(read)) &&
           HasRenameableDst(value);
}

// A copy of the index load `load` just before `user`, which reads it. It writes the address register as the load does
// and reads what the load reads.
ScInst* LoadIndexAgainBefore(ScInst& user, const ScInst& load) {
    ScInst* copy = load.Clone();
    if (user.Cfg()->KeepsUseLists()) {
        copy->RegisterAsUser();
    } else {
        for (int i : copy->SrcIndices()) {
            if (ScInst* def = copy->GetOperandDef(i)) {
                def->AddUse();
            }
        }
    }
    user.block->InsertInstBefore(&user, copy);
    return copy;
}

// The index of an indexed access, which it reads as one channel of a register or as a literal offset: a value of a
// constant file has no register that the access could name.
bool ReadsScalarIndex(const ScInst& user, int index) {
    return index == 2 && user.HasOpFlag(OpFlag::IndexedLoad, OpFlag::IndexedStore, OpFlag::UavLoad);
}

// A kind read through a constant port that is not a literal of the instruction.
bool InConstantFile(OperandKind kind) {
    switch (kind) {
    case OperandKind::Literal:
    case OperandKind::IntLiteral:
    case OperandKind::BoolLiteral:
    case OperandKind::InlineConst: return false;
    default: return IsConstantKind(kind);
    }
}

bool ForwardBudgetLeft(const ScCfg& cfg) {
    return cfg.expandStatistics.movesForwarded < cfg.compiler.Limits().moveForwards;
}

}  // namespace

bool ScExpand::PushOutputModifiersIntoDef(ScInst& move, ScCfg& cfg) {
    if (!IsMoveClass(move) || !(move.Saturates() || move.outShift != 0) || move.SrcHasModifier(1) ||
        HasOtherOutputModifiers(move) || move.WritesSpecialChannels()) {
        return false;
    }
    ScInst* def = move.GetOperandDef(1);
    if (!def || !IsFoldableDef(*def) || !def->HasOpFlag(OpFlag::FloatResult) || def->Saturates() ||
        HasOtherOutputModifiers(*def) || !ReadsOnlyComputedChannels(move, *def)) {
        return false;
    }
    const int shift = def->outShift + move.outShift;
    if (move.outShift != 0 && !cfg.Target().AcceptsOutShift(shift, def->Opcode())) {
        return false;
    }
    // Two scalings round once each where one scaling rounds once: they differ where the first one overflows or
    // flushes.
    if (move.outShift != 0 && def->outShift != 0 && expand::IsStrictFloat(*def)) {
        return false;
    }
    ++cfg.expandStatistics.modifiersPushed;
    def->outShift = static_cast<int16_t>(shift);
    def->SetFlag(InstFlag::Saturate, move.Saturates());
    move.outShift = 0;
    move.ClearFlag(InstFlag::Saturate);
    return true;
}

bool ScExpand::PushSourceModifiersIntoDefs(ScInst& move, ScCfg& cfg) {
    if (!IsMoveClass(move) || !move.SrcNegate(1) || move.SrcAbs(1) || move.WritesSpecialChannels()) {
        return false;
    }
    ScInst* def = move.GetOperandDef(1);
    // -(a + b) is (-a) + (-b) but for the sign of a zero sum; the legacy products give +0 for 0 * x either way.
    if (!def || !def->Is(IrOp::AddF32, IrOp::MulLegacyF32, IrOp::MadLegacyF32) || !IsFoldableDef(*def) ||
        def->Saturates() || expand::IsStrictFloat(*def) || expand::IsStrictFloat(move) ||
        !ReadsOnlyComputedChannels(move, *def)) {
        return false;
    }
    ++cfg.expandStatistics.modifiersPushed;
    const auto flip = [&](int index) { def->SetSrcNegate(index, !def->Src(index).negate); };
    if (def->Is(IrOp::AddF32)) {
        flip(1);
        flip(2);
    } else {
        flip(1);
        if (def->Is(IrOp::MadLegacyF32)) {
            flip(3);
        }
    }
    move.SetSrcNegate(1, false);
    return true;
}

bool ScExpand::RematerializeReplicatedRead(ScInst& move, ScCfg& cfg) {
    if (!IsUnmodifiedMove(move) || !HasRenameableDst(move)) {
        return false;
    }
    ScInst* def = move.GetOperandDef(1);
    // Only a read of one channel of a value that computes several: the copy computes that channel alone.
    const ChannelFlags read = move.GetSrcChannelsUsed(1, move.writeMask.Written());
    if (!def || read.Count() != 1 || def->WrittenChannelCount() < 2 || !IsChannelWiseAlu(*def) ||
        !ReadsOnlyComputedChannels(move, *def) || def->block != move.block) {
        return false;
    }
    ++cfg.expandStatistics.replicatedReadsRematerialized;
    AbsorbDef(move, *def);
    return true;
}

bool ScExpand::FoldMoveIntoDef(ScInst& move, ScCfg& cfg) {
    if (!HasRenameableDst(move) || !IsUnmodifiedMove(move)) {
        return false;
    }
    ScInst* def = move.GetOperandDef(1);
    if (!def) {
        return false;
    }
    if (move.HasTiedSrc() && def->HasTiedSrc() && def->HasOneUse() && HasRenameableDst(*def) && def->GetTiedDef() &&
        IsFoldableBehind(*def) && ReadsOnlyPassedChannels(move, *def)) {
        // The move reads of the partial write only what the write behind it computes: it reads that write instead,
        // and the partial write goes with its last use.
        ScInst* behind = def->GetTiedDef();
        move.RedirectSrc(1, behind);
        def->RemoveIfUnused();
        def = behind;
    }
    if (!IsFoldableDef(*def) || !ReadsOnlyComputedChannels(move, *def)) {
        return false;
    }
    // An untied move only where it and its value read in place; a tied one with any swizzle.
    if (!move.HasTiedSrc()) {
        if (!move.SrcSwizzleIsXyz(1)) {
            return false;
        }
        for (int i : def->OwnSrcIndices()) {
            if (!def->SrcSwizzleIsXyz(i)) {
                return false;
            }
        }
    }
    ++cfg.expandStatistics.movesFolded;
    AbsorbDef(move, *def);
    return true;
}

bool ScExpand::FoldMoveChain(ScInst& move, ScCfg& cfg) {
    if (!IsMoveClass(move) || !HasRenameableDst(move)) {
        return false;
    }
    bool changed = PushOutputModifiersIntoDef(move, cfg);
    // Once the negation has gone, a saturate that it held back can follow.
    if (PushSourceModifiersIntoDefs(move, cfg)) {
        PushOutputModifiersIntoDef(move, cfg);
        changed = true;
    }
    if (RematerializeReplicatedRead(move, cfg)) {
        return true;
    }
    if (cfg.compiler.IsFlagOn(Option::CompactFetches) && CompactFetchForUse(move, 1, cfg)) {
        return true;
    }
    return FoldMoveIntoDef(move, cfg) || changed;
}

bool ScExpand::ForwardMoveIntoUse(ScInst& user, int index, ScInst& move, ScCfg& cfg) {
    if (!IsMoveClass(move) || !HasRenameableDst(move) || index < 1 || index > user.srcCount ||
        user.GetOperandDef(index) != &move || !ForwardBudgetLeft(cfg) || move.IsRoot() ||
        move.HasFlag(InstFlag::KeepCopy) || move.HasFlag(InstFlag::ExternalDst) || move.WritesSpecialChannels() ||
        IsSharedKind(move.SrcKind(1))) {
        return false;
    }
    ScInst* value = move.GetOperandDef(1);
    if (!value) {
        return false;
    }
    // r.y = s.y tied to t, where t writes other channels and is tied to s: r is t.
    if (ScInst* tied = move.HasTiedSrc() ? move.GetTiedDef() : nullptr;
        tied && move.SrcSwizzleIsXyz(1) && move.SrcSwizzleIsXyz(move.srcCount) && move.SrcHasNoModifiers(1) &&
        tied->HasTiedSrc() && tied->GetTiedDef() == value && tied->SrcSwizzleIsXyz(tied->srcCount) &&
        !tied->WritesSpecialChannels() && (tied->writeMask.Written() & move.writeMask.Written()).Empty()) {
        ++cfg.expandStatistics.movesForwarded;
        user.RedirectSrc(index, tied);
        move.RemoveIfUnused();
        return true;
    }
    // Otherwise a reader of only the channels that the move writes reads the move's source, tied or not; a move that
    // copies its own tied source in place leaves every channel as that source has it. A merge gathers its sources into
    // consecutive registers of its own, so each source needs its own copy.
    const ChannelFlags written = move.writeMask.Written();
    const bool copiesItsTiedSource =
        move.HasTiedSrc() && move.GetTiedDef() == value &&
        SwizzleIsXyz(SwizzleApplyMask(move.GetSrcSwizzle(1), written)) &&
        SwizzleIsXyz(SwizzleApplyMask(move.GetSrcSwizzle(move.srcCount), kAllChannels.Without(written))) &&
        move.SrcHasNoModifiers(1) && !move.SrcHasModifier(move.srcCount) &&
        value->writeMask.Written().Contains(user.GetSrcChannelsUsed(index));
    if (move.HasOutputModifiers() || !(expand::DefWritesRead(user, index) || copiesItsTiedSource) ||
        user.HasOpFlag(OpFlag::Merge)) {
        return false;
    }
    if (ReadsScalarIndex(user, index) && InConstantFile(move.SrcKind(1))) {
        return false;
    }
    // A block-top merge reads through the move only to another copy, read in place.
    if (user.IsPhi() && (move.SrcHasModifier(1) || !move.SrcSwizzleIsXyz(1) || !IsMoveClass(*value))) {
        return false;
    }
    // The address register is loaded in the block that reads it: a load in another block is loaded again just before
    // the reader, which no block-top merge can take.
    const bool reloadsIndex = value->IsIndexMoveToAr() && value->block != user.block;
    if (reloadsIndex && user.IsPhi()) {
        return false;
    }
    OperandRecord& use = user.Src(index);
    // |-x| is |x|: the move's negation counts only where the reader takes no absolute value.
    const bool abs = use.abs || move.SrcAbs(1);
    const bool negate = use.negate != (move.SrcNegate(1) && !use.abs);
    if (move.SrcHasModifier(1) && (user.IsPhi() || !user.HasOpFlag(OpFlag::FloatResult))) {
        return false;
    }
    const bool wholeCopy = copiesItsTiedSource && !expand::DefWritesRead(user, index);
    Swizzle swizzle = wholeCopy ? use.swizzle : SwizzleCompose(move.GetSrcSwizzle(1), use.swizzle);
    if (user.HasTiedSrc() && index == user.srcCount) {
        // The user keeps, in place, the channels of the move that it does not write, and those that neither writes
        // come from the move's own tied source, where it has one, which the move's source does not hold.
        const ChannelFlags kept = move.writeMask.Written().Without(user.writeMask.Written());
        swizzle = SwizzleApplyMask(move.GetSrcSwizzle(1), kept);
        if (move.HasTiedSrc() || !CanBecomeTiedSource(*value, swizzle, abs || negate)) {
            return false;
        }
    }
    const auto& target = cfg.Target();
    if (!target.IsLegalSrc(user, static_cast<uint32_t>(index), *value, abs, negate) ||
        (!user.IsPhi() && !target.IsLegalSrcSwizzle(user, static_cast<uint32_t>(index), swizzle))) {
        return false;
    }
    ++cfg.expandStatistics.movesForwarded;
    const OperandRecord& from = move.Src(1);
    user.RedirectSrc(index, reloadsIndex ? LoadIndexAgainBefore(user, *value) : value);
    use.value = from.value;
    use.kind = from.kind;
    use.number = from.number;
    use.swizzle = swizzle;
    use.abs = abs;
    use.negate = negate;
    move.RemoveIfUnused();
    return true;
}

bool ScExpand::CompactFetchForUse(ScInst& user, int index, ScCfg& cfg) {
    if (user.HasOpFlag(OpFlag::IfCompare) || index < 1 || index > user.srcCount) {
        return false;
    }
    ScInst* fetch = user.GetOperandDef(index);
    if (!fetch || !fetch->HasOpFlag(OpFlag::Fetch) || !fetch->HasOneUse() || fetch->HasTiedSrc() || fetch->IsRoot() ||
        fetch->HasFlag(InstFlag::FeedsOutput) || !HasRenameableDst(*fetch) || fetch->WritesSpecialChannels() ||
        !expand::DefWritesRead(user, index)) {
        return false;
    }
    bool changed = false;
    const Swizzle read = user.GetSrcSwizzle(index);
    const ChannelFlags components = user.SrcChannelsReadByOpcode(index, user.writeMask);
    // The fetch writes, in channel c, the component that the reader took through component c of its swizzle. Raw
    // reads, and loads of constant buffers and memory areas, which have no component selects, take each component in
    // its own channel and cannot reorder.
    if (!user.IsPhi() && !fetch->HasOpFlag(OpFlag::IndexedLoad) && !fetch->HasResourceFlag(ResourceFlag::Untyped) &&
        !SwizzleIsXyz(SwizzleApplyMask(read, components))) {
        const Swizzle selects = fetch->Payload().resource.componentSelect;
        WriteMask mask = kWriteNone;
        Swizzle inPlace = kUnusedSwizzle;
        Swizzle reordered = selects;
        for (int c : components) {
            if (read[c] >= kNumChannels) {
                continue;
            }
            mask.Write(c);
            reordered[c] = selects[read[c]];
            inPlace[c] = static_cast<uint8_t>(c);
        }
        if (cfg.Target().IsLegalSrcSwizzle(user, static_cast<uint32_t>(index), inPlace)) {
            ++cfg.expandStatistics.fetchesCompacted;
            fetch->writeMask = mask;
            fetch->EditPayload().resource.componentSelect = reordered;
            user.SetSrcSwizzle(index, inPlace);
            changed = true;
        }
    }
    // A plain move of the fetch: the fetch writes the move's destination, where the move stood. A load of an array or
    // a constant buffer writes a register of its own: the back end makes it a copy of the registers that hold the
    // array, or a read of the constant cache that its readers name, and neither keeps a tied source. A move that
    // several instructions read becomes the fetch only where it completes a register that another fetch began. A fetch
    // has no source modifiers, saturate or scale: a move that has them stays.
    if (IsMoveClass(user) && index == 1 && (user.HasOneUse() || KeepsTheRestOfAFetch(user)) &&
        user.SrcHasNoModifiers(1) && SwizzleIsXyz(user.GetSrcSwizzle(1)) && !user.WritesSpecialChannels() &&
        HasRenameableDst(user) && !user.HasFlag(InstFlag::KeepCopy) && !user.IsRoot() && !fetch->HasExtraSrcs() &&
        fetch->opInfo->NumSrcs(*fetch) != ScOpInfo::kStoredCount && ReadsOnlyComputedChannels(user, *fetch) &&
        (fetch->block == user.block ? NothingInBlockOrders(fetch->next, &user) : RunsTogetherLater(*fetch, user)) &&
        !(fetch->HasOpFlag(OpFlag::IndexedLoad) && user.HasTiedSrc())) {
        ++cfg.expandStatistics.fetchesCompacted;
        user.followMark = fetch->followMark;
        user.followMarkByte = fetch->followMarkByte;
        user.SetFlag(InstFlag::UnalignedAddress, fetch->HasFlag(InstFlag::UnalignedAddress));
        user.SetFlag(InstFlag::FollowsFetch, fetch->HasFlag(InstFlag::FollowsFetch));
        AbsorbDef(user, *fetch, false);
        // The selection of the buffer that the load reads goes with it, where nothing else reads it.
        for (int i : user.SrcIndices()) {
            ScInst* select = user.GetOperandDef(i);
            if (select && select->Is(IrOp::SetBufferIndex) && select->HasOneUse()) {
                select->RemoveFromList();
                user.block->InsertInstBefore(&user, select);
            }
        }
        changed = true;
    }
    return changed;
}

}  // namespace yub::sc

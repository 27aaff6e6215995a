// Before the register allocation: writes of shader results that the hardware can make with one instruction. Writes
// of disjoint channels of one slot or element become one write of a merged value; writes of consecutive slots, colour
// targets or whole elements become one burst write, whose values are first moved into registers that the allocation
// keeps side by side. Each burst leaves a register group record for the allocation.

#include <algorithm>
#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/core/option.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"
#include "support/not_built.h"

namespace yub::sc {

namespace {

bool IsColourExport(const ScInst& inst) {
    return inst.IsLinked() && inst.Is(IrOp::Export) && inst.DstKind() == OperandKind::ColorExport;
}

// A colour export that a move can stand for: it reads one register value with no modifier, and writes each channel
// from it or not at all.
bool CanJoinBurst(const ScInst& inst) {
    const ScInst* value = inst.GetOperandDef(1);
    if (!value || !value->HasDst() || inst.SrcHasModifier(1) || inst.HasFlag(InstFlag::ChainedToNext) ||
        inst.HasFlag(InstFlag::JoinedToGroup)) {
        return false;
    }
    for (int c = 0; c < kNumChannels; ++c) {
        if (inst.writeMask.WritesConstant(c) && !inst.writeMask.WritesResult(c)) {
            return false;
        }
    }
    return inst.writeMask.Written().Count() > 0;
}

// Turns an export into the move of its value into a register of its own, which the burst export then reads.
void MakeBurstMove(ScInst& member) {
    for (int s = member.srcCount; s >= 2; --s) {
        member.ClearOperand(s);
    }
    member.srcCount = 1;
    member.SetOpcodeAndTrim(IrOp::Mov);
    member.SetFreshTempDst();
    member.ClearFlag({InstFlag::FixedRegister, InstFlag::ExternalDst, InstFlag::GroupStart});
    member.SetFlag({InstFlag::HasDst, InstFlag::KeepCopy, InstFlag::NoSpill});
}

constexpr int kOutputMemorySrc = 2;
constexpr int kStoreIndexSrc = 2;
constexpr int kStoreMemorySrc = 3;

// Makes every reader of `from` but `except` read `to`: a write that goes, or that another write now stands for.
void RedirectReaders(ScCfg& cfg, ScInst& from, ScInst& to, const ScInst* except, bool track,
                     const ScBlock* only = nullptr) {
    for (ScBlock* block : cfg.Blocks()) {
        if (only && block != only) {
            continue;
        }
        for (ScInst* inst : block->Insts()) {
            if (inst == except) {
                continue;
            }
            for (int s = 1; s <= inst->srcCount; ++s) {
                if (inst->GetOperandDef(s) == &from) {
                    inst->ReplaceOperandDef(s, &to, track);
                }
            }
        }
    }
}

// A write of one output slot from one register value, with no index: the form that two writes merge from.
bool IsPlainOutputWrite(const ScInst& inst) {
    if (!inst.IsLinked() || !inst.Is(IrOp::StoreGeometryOutput) || inst.srcCount != 2 ||
        inst.Payload().io.burstCount != 0 || inst.SrcKind(2) != OperandKind::Memory || inst.SrcHasModifier(1) ||
        inst.HasFlag(InstFlag::ChainedToNext) || inst.HasFlag(InstFlag::JoinedToGroup)) {
        return false;
    }
    const ScInst* value = inst.GetOperandDef(1);
    if (!value || !value->HasDst()) {
        return false;
    }
    for (int c = 0; c < kNumChannels; ++c) {
        if (inst.writeMask.WritesConstant(c) && !inst.writeMask.WritesResult(c)) {
            return false;
        }
    }
    return true;
}

int32_t OutputSlotOf(const ScInst& inst, bool geometry) {
    return geometry ? inst.Payload().io.declaredNumber : inst.DstNumber();
}

void SetOutputSlot(ScInst& inst, int32_t slot, bool geometry) {
    if (geometry) {
        inst.EditPayload().io.declaredNumber = slot;
    } else {
        inst.SetOperandNumKind(0, slot, inst.DstKind());
    }
}

bool Disjoint(WriteMask a, WriteMask b) {
    for (int c = 0; c < kNumChannels; ++c) {
        if (a.Writes(c) && b.Writes(c)) {
            return false;
        }
    }
    return true;
}

Swizzle IdentityOver(WriteMask mask) {
    Swizzle identity = kUnusedSwizzle;
    for (int c : mask.Written()) {
        identity[c] = static_cast<uint8_t>(c);
    }
    return identity;
}

// Points source `s` of `user` at the whole of `def`'s value, in the channels of `mask`.
void ReadWhole(ScInst& user, int s, ScInst& def, WriteMask mask, bool track) {
    user.ReplaceOperandDef(s, &def, track);
    user.Src(s).kind = OperandKind::Temp;
    user.Src(s).number = def.DstNumber();
    user.Src(s).value = nullptr;
    user.SetSrcSwizzle(s, IdentityOver(mask));
}

// The burst write that stands for `n` writes like `like`, and the record of the registers it reads.
ScInst* NewBurst(const ScInst& like, size_t n, bool track, RaRegisterGroup*& group) {
    ScInst* burst = like.Clone();
    if (track) {
        burst->RegisterAsUser();
    }
    burst->EditPayload().io.burstCount = static_cast<uint8_t>(n - 1);
    group = NewRegGroupRecord(like.compiler->GetPassArena());
    group->count = static_cast<uint32_t>(n);
    return burst;
}

// Adds the k-th register of a burst: `def` writes it, and the burst reads it whole.
void AddBurstMember(ScInst& burst, RaRegisterGroup& group, size_t k, ScInst& def, WriteMask mask, bool track) {
    group.defs[k] = &def;
    group.numbers[k] = static_cast<uint32_t>(def.DstNumber());
    const int s = k == 0 ? 1 : burst.PushSrcDef(&def);
    ReadWhole(burst, s, def, mask, track);
}

// A move of `from`'s value into a register of its own, linked before `before`.
ScInst* NewValueMove(ScCompiler& compiler, const ScInst& from, ScInst& before, bool track) {
    ScInst* move = ScInst::Create(IrOp::Mov, &compiler);
    move->SetFlag(InstFlag::HasDst);
    move->SetFreshTempDst();
    move->writeMask = from.writeMask;
    move->srcCount = 1;
    move->CopyOperandFrom(1, &from, 1);
    move->srcPos = from.srcPos;
    before.block->InsertInstBefore(&before, move);
    if (track) {
        move->RegisterAsUser();
    }
    return move;
}

// Turns an output write into a move of the value that `from` writes, into register number `number`.
void MakeValueMove(ScInst& write, const ScInst& from, int32_t number, bool track) {
    for (int s = write.srcCount; s >= 1; --s) {
        write.ClearOperand(s);
    }
    write.srcCount = 0;
    write.SetOpcodeAndTrim(IrOp::Mov);
    write.srcCount = 1;
    ScInst* value = from.GetOperandDef(1);
    write.CopyOperandFrom(1, &from, 1);
    write.SetOperandDef(1, nullptr);
    write.ReplaceOperandDef(1, value, track);
    write.SetOperandNumKind(0, number, OperandKind::Temp);
    write.writeMask = from.writeMask;
    write.ClearFlag({InstFlag::FixedRegister, InstFlag::ExternalDst, InstFlag::GroupStart});
    write.SetFlag(InstFlag::HasDst);
}

// Two writes of disjoint channels of one slot: the first becomes the half of a merged value that reads the second's
// value, tied to a move of its own value, and the second writes the merged value.
void MergeSameSlot(ScInst& prev, ScInst& inst, int memorySrc, bool track) {
    ScCompiler& compiler = *inst.compiler;
    ScInst* memory = prev.GetOperandDef(memorySrc);
    ScInst* low = NewValueMove(compiler, prev, prev, track);
    MakeValueMove(prev, inst, low->DstNumber(), track);
    prev.SetTiedDef(low, track);
    WriteMask merged = inst.writeMask;
    for (int c : low->writeMask.Written()) {
        merged[c] = low->writeMask[c];
        inst.EditPayload().io.tags[c] = prev.Payload().io.tags[c];
    }
    inst.writeMask = merged;
    ReadWhole(inst, 1, prev, merged, track);
    inst.ReplaceOperandDef(memorySrc, memory, track);
}

// Writes of slots 2k and 2k + 1 with the same channels: one burst write of slot 2k, reading two registers side by
// side. It carries the declaration of each slot it covers.
RaRegisterGroup& PairSlots(ScInst& prev, ScInst& inst, bool track) {
    ScCompiler& compiler = *inst.compiler;
    const bool geometry = compiler.Stage() == ShaderStage::Geometry;
    ScInst* memory = prev.GetOperandDef(2);
    ScInst* low = NewValueMove(compiler, prev, prev, track);
    ScInst* high = &prev;
    const InterfacePayload lowSlot = prev.Payload().io;
    MakeValueMove(*high, inst, static_cast<int32_t>(high->id), track);
    inst.EditPayload().io.burstSemantics = {lowSlot.tags[0].semantic, inst.Payload().io.tags[0].semantic};
    inst.EditPayload().io.tags = lowSlot.tags;
    SetOutputSlot(inst, OutputSlotOf(inst, geometry) - 1, geometry);
    ReadWhole(inst, 1, *low, inst.writeMask, track);
    inst.ReplaceOperandDef(2, memory, track);
    inst.srcCount = 3;
    inst.Src(3) = {};
    ReadWhole(inst, 3, *high, inst.writeMask, track);
    inst.EditPayload().io.burstCount = 1;
    RaRegisterGroup& group = *NewRegGroupRecord(compiler.GetPassArena());
    group.count = 2;
    // The registers of a burst sit side by side: its moves are neither merged away nor spilled.
    low->SetFlag({InstFlag::KeepCopy, InstFlag::NoSpill});
    high->SetFlag({InstFlag::KeepCopy, InstFlag::NoSpill});
    group.defs = {low, high};
    group.numbers = {static_cast<uint32_t>(low->DstNumber()), static_cast<uint32_t>(high->DstNumber())};
    return group;
}

// Where a write of global memory writes: a dword offset, counted from zero (`base` null) or from one channel of a
// register value, which the index adds it to.
struct ElementIndex {
    const ScInst* base = nullptr;
    int baseChannel = 0;
    uint32_t offset = 0;

    bool SharesBaseWith(const ElementIndex& other) const {
        return base == other.base && baseChannel == other.baseChannel;
    }
};

// The index of a write: a literal, or an integer add of a register value and a literal, read from one channel.
std::optional<ElementIndex> ElementIndexOf(const ScInst& write) {
    const ScInst* index = write.GetOperandDef(kStoreIndexSrc);
    if (!index) {
        return std::nullopt;
    }
    if (index->IsLiteralChannel(0)) {
        return ElementIndex{.offset = index->LiteralBits(0)};
    }
    const int c = SwizzleReplicatedChannel(write.GetSrcSwizzle(kStoreIndexSrc));
    if (c < 0 || !index->Is(IrOp::AddI32) || !index->IsLinked() || index->srcCount != 2 ||
        !index->writeMask.WritesResult(c) || index->HasOutputModifiers() || index->SrcHasModifier(1) ||
        index->SrcHasModifier(2)) {
        return std::nullopt;
    }
    for (int literalSrc : {1, 2}) {
        const int baseSrc = 3 - literalSrc;
        const ScInst* literal = index->GetOperandDef(literalSrc);
        const ScInst* base = index->GetOperandDef(baseSrc);
        const int literalChannel = index->GetSrcSwizzleComp(literalSrc, c);
        const int baseChannel = index->GetSrcSwizzleComp(baseSrc, c);
        if (literal && literal->IsLiteralChannel(literalChannel) && base && HasAllocatableDst(*base) &&
            baseChannel < kNumChannels) {
            return ElementIndex{base, baseChannel, literal->LiteralBits(literalChannel)};
        }
    }
    return std::nullopt;
}

// A write of whole elements of global memory at a constant dword offset, from one register value.
bool IsLiteralArrayWrite(const ScInst& inst) {
    if (!inst.IsLinked() || !inst.IsGKindStore() || inst.srcCount != kStoreMemorySrc ||
        inst.Payload().io.burstCount != 0 || inst.SrcHasModifier(1) || inst.HasFlag(InstFlag::WaitAfter) ||
        inst.HasFlag(InstFlag::WaitBefore) || inst.HasFlag(InstFlag::ChainedToNext) ||
        inst.HasFlag(InstFlag::JoinedToGroup)) {
        return false;
    }
    const ScInst* value = inst.GetOperandDef(1);
    if (!value || !value->HasDst() || !ElementIndexOf(inst)) {
        return false;
    }
    for (int c = 0; c < kNumChannels; ++c) {
        if (inst.writeMask.WritesConstant(c) && !inst.writeMask.WritesResult(c)) {
            return false;
        }
    }
    return true;
}

uint32_t ArrayOffsetOf(const ScInst& write) {
    return ElementIndexOf(write)->offset;
}

// Orders for the sorts of a run: by target, and by constant offset.
bool CompareDstNumber(const ScInst* a, const ScInst* b) {
    return a->DstNumber() < b->DstNumber();
}

bool CompareArrayOffset(const ScInst* a, const ScInst* b) {
    return ArrayOffsetOf(*a) < ArrayOffsetOf(*b);
}

// Whether a write of the run outside [first, first + n) writes a dword that the burst of those writes covers: the
// burst, written after the whole run, would then overwrite it.
bool OthersOverlap(const ArenaVector<ScInst*>& run, size_t first, size_t n) {
    const uint64_t lo = ArrayOffsetOf(*run[first]);
    const uint64_t hi = lo + uint64_t{kNumChannels} * n;
    for (size_t j = 0; j < run.Size(); ++j) {
        if ((j >= first && j < first + n) || !run[j]->IsLinked()) {
            continue;
        }
        for (int c : run[j]->writeMask.Written()) {
            const uint64_t dword = uint64_t{ArrayOffsetOf(*run[j])} + static_cast<uint64_t>(c);
            if (dword >= lo && dword < hi) {
                return true;
            }
        }
    }
    return false;
}

// Writes of disjoint channels of one offset, one right after the other in memory order, become one write of a
// merged value.
void MergeSameElements(ScCfg& cfg, ArenaVector<ScInst*>& run, bool track) {
    for (size_t k = 1; k < run.Size(); ++k) {
        ScInst& prev = *run[k - 1];
        ScInst& inst = *run[k];
        if (prev.IsLinked() && inst.GetOperandDef(kStoreMemorySrc) == &prev &&
            ArrayOffsetOf(prev) == ArrayOffsetOf(inst) && Disjoint(prev.writeMask, inst.writeMask)) {
            RedirectReaders(cfg, prev, inst, &inst, track);
            MergeSameSlot(prev, inst, kStoreMemorySrc, track);
        }
    }
    run.RemoveIf([](const ScInst* write) { return !write->Is(IrOp::StoreIndexed); });
}

// The writes run[first], ... become moves into registers side by side, and one burst write, linked before `follow`
// (what came after the run), stores them all from the first one's element on. `chainEnd` is the memory state after the
// run's last write; a write that goes hands its readers the state before it.
RaRegisterGroup& MakeElementBurst(ScCfg& cfg, ArenaVector<ScInst*>& run, size_t first, size_t n, ScInst& follow,
                                  ScInst*& chainEnd, bool track) {
    ScCompiler& compiler = cfg.compiler;
    RaRegisterGroup* group = nullptr;
    ScInst* burst = NewBurst(*run[first], n, track, group);
    for (size_t k = 0; k < n; ++k) {
        ScInst* write = run[first + k];
        ScInst* move = NewValueMove(compiler, *write, *write, track);
        move->SetFlag({InstFlag::KeepCopy, InstFlag::NoSpill});
        ScInst* before = write->GetOperandDef(kStoreMemorySrc);
        RedirectReaders(cfg, *write, *before, nullptr, track);
        chainEnd = chainEnd == write ? before : chainEnd;
        write->Unlink(track, false);
        AddBurstMember(*burst, *group, k, *move, kWriteAll, track);
    }
    follow.block->InsertInstBefore(&follow, burst);
    burst->ReplaceOperandDef(kStoreMemorySrc, chainEnd, track);
    // What read the state after the run reads it after the burst.
    for (ScInst* reader = burst->next; reader && reader->next; reader = reader->next) {
        for (int s = 1; s <= reader->srcCount; ++s) {
            if (reader->GetOperandDef(s) == chainEnd) {
                reader->ReplaceOperandDef(s, burst, track);
            }
        }
    }
    for (ScBlock* other : cfg.Blocks()) {
        if (other != follow.block) {
            RedirectReaders(cfg, *chainEnd, *burst, burst, track, other);
        }
    }
    chainEnd = burst;
    return *group;
}
// A geometry store whose place in the ring is a known number of registers writes the slot that far on, with no index:
// the form that merges.
void PlaceKnownRingOffsets(ScCfg& cfg) {
    constexpr int kIndexSrc = 2;
    constexpr int kIndexedStoreSrcs = 3;
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (!inst->IsLinked() || !inst->Is(IrOp::StoreGeometryOutput) || inst->srcCount != kIndexedStoreSrcs ||
                inst->Payload().io.burstCount != 0 || inst->SrcKind(kIndexedStoreSrcs) != OperandKind::Memory) {
                continue;
            }
            const ScInst* index = inst->GetOperandDef(kIndexSrc);
            const int channel = inst->GetSrcSwizzleComp(kIndexSrc, kChannelX);
            if (!index || !index->IsLiteralDef() || channel >= kNumChannels || !index->IsLiteralChannel(channel)) {
                continue;
            }
            inst->EditPayload().io.declaredNumber += static_cast<int32_t>(index->LiteralBits(channel));
            inst->ClearOperand(kIndexSrc);
            inst->RemoveOperand(kIndexSrc);
        }
    }
}

}  // namespace

void VliwTarget::MergeStageOutputs(ArenaVector<RaRegisterGroup*>& groups) {
    if (!compiler_.IsFlagOn(Option::MergeStageOutputs)) {
        return;
    }
    ScCfg& cfg = compiler_.GetCfg();
    const bool track = cfg.KeepsUseLists();
    const bool geometry = compiler_.Stage() == ShaderStage::Geometry;
    if (geometry) {
        PlaceKnownRingOffsets(cfg);
    }
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst = block->FirstInst(); inst && inst != block->tailMarker; inst = inst->next) {
            ScInst* prev = inst->prev;
            if (!IsPlainOutputWrite(*inst) || prev == block->headMarker || !IsPlainOutputWrite(*prev) ||
                inst->GetOperandDef(2) != prev ||
                (geometry && inst->Payload().io.stream != prev->Payload().io.stream) ||
                (track && prev->users.Size() != 1)) {
                continue;
            }
            const int32_t a = OutputSlotOf(*inst, geometry);
            const int32_t b = OutputSlotOf(*prev, geometry);
            if (a == b && Disjoint(inst->writeMask, prev->writeMask)) {
                RedirectReaders(cfg, *prev, *inst, inst, track);
                MergeSameSlot(*prev, *inst, kOutputMemorySrc, track);
            } else if (a == b + 1 && b >= 0 && b % 2 == 0 && inst->writeMask == prev->writeMask) {
                RedirectReaders(cfg, *prev, *inst, inst, track);
                groups.PushBack(&PairSlots(*prev, *inst, track));
            }
        }
    }
}

void VliwTarget::MergeColorExports(ArenaVector<RaRegisterGroup*>& groups) {
    if (!compiler_.IsFlagOn(Option::MergeColourExports)) {
        return;
    }
    ScCfg& cfg = compiler_.GetCfg();
    const bool track = cfg.KeepsUseLists();
    ArenaVector<ScInst*> run(compiler_.GetPassArena());
    for (ScBlock* block : cfg.Blocks()) {
        ScInst* anchor = nullptr;
        ScInst* inst = block->LastInst();
        while (inst && inst != block->headMarker) {
            if (!IsColourExport(*inst)) {
                inst = inst->prev;
                continue;
            }
            anchor = anchor ? anchor : inst;
            run.Clear();
            while (inst && inst != block->headMarker && IsColourExport(*inst)) {
                run.PushBack(inst);
                inst = inst->prev;
            }
            std::stable_sort(run.begin(), run.end(), CompareDstNumber);
            for (size_t i = 0; i < run.Size();) {
                ScInst* first = run[i];
                size_t n = 1;
                while (CanJoinBurst(*first) && i + n < run.Size() && n < RaRegisterGroup::kMaxMembers &&
                       run[i + n]->DstNumber() == first->DstNumber() + static_cast<int32_t>(n) &&
                       run[i + n]->writeMask == first->writeMask && CanJoinBurst(*run[i + n])) {
                    ++n;
                }
                if (n < 2) {
                    ++i;
                    continue;
                }
                RaRegisterGroup* group = nullptr;
                ScInst* burst = NewBurst(*first, n, track, group);
                // The copy that stands before the export of target 0 must write what the export reads: it changes
                // places with the move that takes the export's place.
                ScInst* copy = first->GetOperandDef(1);
                copy = copy && copy->IsLinked() && copy->Is(IrOp::ExportCopy) ? copy : nullptr;
                for (size_t k = 0; k < n; ++k) {
                    ScInst* member = run[i + k];
                    MakeBurstMove(*member);
                    AddBurstMember(*burst, *group, k, *member, first->writeMask, track);
                }
                if (copy) {
                    copy->SetOpcodeAndTrim(IrOp::Mov);
                    first->SetOpcodeAndTrim(IrOp::ExportCopy);
                }
                block->InsertInstAfter(anchor, burst);
                anchor = burst;
                groups.PushBack(group);
                i += n;
            }
            run.Clear();
        }
    }
}

void VliwTarget::MergeArrayWrites(ArenaVector<RaRegisterGroup*>& groups) {
    if (!compiler_.IsFlagOn(Option::MergeArrayWrites)) {
        return;
    }
    ScCfg& cfg = compiler_.GetCfg();
    const bool track = cfg.KeepsUseLists();
    const auto limit = static_cast<size_t>(
        std::clamp<int32_t>(compiler_.Limits().burstLength, 1, static_cast<int32_t>(RaRegisterGroup::kMaxMembers)));
    ArenaVector<ScInst*> run(compiler_.GetPassArena());
    for (ScBlock* block : cfg.Blocks()) {
        ScInst* inst = block->LastInst();
        while (inst && inst != block->headMarker) {
            if (!IsLiteralArrayWrite(*inst)) {
                inst = inst->prev;
                continue;
            }
            ScInst* follow = inst->next;
            ScInst* chainEnd = inst;
            // The run's offsets count from one base: zero, or one register value.
            const ElementIndex form = *ElementIndexOf(*inst);
            run.Clear();
            for (; inst && inst != block->headMarker; inst = inst->prev) {
                if (IsLiteralArrayWrite(*inst)) {
                    if (!ElementIndexOf(*inst)->SharesBaseWith(form)) {
                        break;
                    }
                    run.PushBack(inst);
                } else if (!IsColourExport(*inst) && !(inst->IsLinked() && inst->Is(IrOp::ExportCopy))) {
                    break;
                }
            }
            if (run.Size() < 2) {
                continue;
            }
            std::reverse(run.begin(), run.end());
            MergeSameElements(cfg, run, track);
            std::stable_sort(run.begin(), run.end(), CompareArrayOffset);
            for (size_t i = 0; i < run.Size();) {
                size_t n = 1;
                const uint32_t offset = ArrayOffsetOf(*run[i]);
                if (run[i]->IsLinked() && run[i]->writeMask == kWriteAll && offset % kNumChannels == 0) {
                    while (i + n < run.Size() && n < limit && run[i + n]->IsLinked() &&
                           run[i + n]->writeMask == kWriteAll &&
                           ArrayOffsetOf(*run[i + n]) == offset + kNumChannels * static_cast<uint32_t>(n)) {
                        ++n;
                    }
                }
                if (n > 1 && !OthersOverlap(run, i, n)) {
                    groups.PushBack(&MakeElementBurst(cfg, run, i, n, *follow, chainEnd, track));
                }
                i += n;
            }
            run.Clear();
        }
    }
}

}  // namespace yub::sc

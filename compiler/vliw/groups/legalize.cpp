// Before groups are formed every instruction must be encodable on its own: an operand that the hardware cannot read
// where it stands is copied by a move inserted before its reader, and a few instructions are rewritten whole. The
// instructions keep their order; the moves and clones are ordinary instructions from then on.

#include <array>
#include <optional>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/groups/source_moves.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

// The largest constant that an indexed access takes as its second source.
constexpr uint32_t kMaxIndexConstant = 0x1FFF;

// The constant-cache windows that the reads of one instruction may use.
constexpr size_t kKcacheWindowsPerInst = 2;

bool IsIndexKind(OperandKind kind) {
    using enum OperandKind;
    return kind == ConstIndexed || kind == OutputIndexed || kind == SharedRegIndexed || kind == TempIndexed ||
           kind == AddressReg;
}

bool IsIndexRegisterLoad(const ScInst* inst) {
    return inst && inst->HasOpFlag(OpFlag::Project) && IsIndexKind(inst->DstKind());
}

bool IsConstantCacheRead(const ScInst* inst) {
    return inst && inst->HasOpFlag(OpFlag::Project) &&
           (inst->DstKind() == OperandKind::ConstCache || inst->DstKind() == OperandKind::ConstCacheLoopIndexed);
}

bool WritesSpecialRegister(const ScInst* inst) {
    return inst && (inst->DstKind() == OperandKind::SharedReg || inst->DstKind() == OperandKind::SharedRegIndexed);
}

int32_t SpecialClass(const ScInst& inst, int index) {
    if (index == 0) {
        return inst.HasDst() ? VliwSpecialClassOf(static_cast<uint32_t>(inst.DstKind())) : 0;
    }
    return VliwSpecialClassOf(static_cast<uint32_t>(inst.SrcKind(index)));
}

// The first extra operand, past the opcode's own sources, that an index-register load defines.
int FirstIndexOperand(const ScInst& inst) {
    for (int src = inst.NumSrcs() + 1; src <= inst.NumUntiedSrcs(); ++src) {
        if (IsIndexRegisterLoad(inst.GetOperandDef(src))) {
            return src;
        }
    }
    return 0;
}

bool KnownComponent(const ScInst* def, int c, uint32_t& bits) {
    if (!def || !def->IsLiteralDef() || c > 3 || !def->Payload().literal.present.Has(c)) {
        return false;
    }
    bits = def->Payload().literal.components[c].bits;
    return true;
}

class Legalizer {
public:
    Legalizer(VliwAluGroupChecker& checker, ScInst& inst)
        : checker_(checker), inst_(&inst), target_(VliwTargetOf(inst)) {}

    bool Run();

private:
    void Move(int src, bool counted) {
        VliwInsertSourceMove(*inst_, src, false);
        changed_ = changed_ || counted;
    }
    void MoveKeepingChannels(int src) {
        VliwInsertSourceMoveKeepChannels(*inst_, src);
        changed_ = true;
    }
    // Keeps the first `kept` sources of a constant kind and moves the later ones.
    void KeepConstants(int kept) {
        for (int src : inst_->OwnSrcIndices()) {
            if (inst_->SrcIsConstantKind(src) && kept-- <= 0) {
                Move(src, false);
            }
        }
    }

    void ExportSource();
    void IndexChain();
    void SpecialRegisterSources();
    void TiedConstantSource();
    void ScalarIndex();
    void Modifiers();
    void FetchOperands();
    void FetchOutputModifier();
    void TempIndexedSource();
    void StreamOutSource();
    void SpecialRegistersOutsideAlu();
    void PlainOperands();
    void ConstantLimits();

    VliwAluGroupChecker& checker_;
    // The instruction that the rules apply to; a fetch whose result is clamped hands on to its copy.
    ScInst* inst_;
    VliwTarget& target_;
    bool changed_ = false;
};

bool Legalizer::Run() {
    ExportSource();
    IndexChain();
    if (!inst_->HasOpFlag(OpFlag::Project, OpFlag::LoopIndex)) {
        SpecialRegisterSources();
        TiedConstantSource();
    }
    ScalarIndex();
    if (inst_->Is(IrOp::StoreIndexed) && !SwizzlesCompatible(inst_->GetSrcSwizzle(1), kIdentitySwizzle)) {
        MoveKeepingChannels(1);
    }
    Modifiers();
    FetchOperands();
    FetchOutputModifier();
    TempIndexedSource();
    StreamOutSource();
    SpecialRegistersOutsideAlu();
    PlainOperands();
    ConstantLimits();
    return changed_;
}

// What an export writes comes from a register. Where the client allows it, the copy that stands before a colour
// export takes the export's swizzle, so that the export reads the copy in place.
void Legalizer::ExportSource() {
    if (!inst_->HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput) || inst_->srcCount < 1) {
        return;
    }
    if (inst_->SrcIsConstantKind(1) || IsIndexRegisterLoad(inst_->GetOperandDef(1))) {
        Move(1, true);
    }
    ScInst* copy = inst_->GetOperandDef(1);
    const Swizzle swizzle = inst_->GetSrcSwizzle(1);
    if (copy && copy->Is(IrOp::ExportCopy) && target_.Record().foldsExportCopySwizzle != 0 &&
        inst_->writeMask == kWriteAll && !SwizzlesCompatible(swizzle, kIdentitySwizzle)) {
        copy->SetSrcSwizzle(1, SwizzleCompose(copy->GetSrcSwizzle(1), swizzle));
        copy->writeMask = kWriteAll;
        inst_->SetSrcSwizzle(1, kIdentitySwizzle);
    }
}

// An index register is not loaded through another one.
void Legalizer::IndexChain() {
    if (IsIndexRegisterLoad(inst_) && IsIndexRegisterLoad(inst_->GetOperandDef(1))) {
        Move(1, true);
    }
}

// One instruction reads one kind of special register, through one index.
void Legalizer::SpecialRegisterSources() {
    int32_t current = SpecialClass(*inst_, 0);
    const ScInst* relative = nullptr;
    if (VliwIsIndexClass(current)) {
        if (const int index = FirstIndexOperand(*inst_)) {
            relative = inst_->GetOperandDef(index);
        }
    }
    // The constant-cache windows that one instruction's reads may lock.
    std::array<VliwKcacheWindow, kKcacheWindowsPerInst> windows{};
    for (int src = 1; src <= inst_->NumSrcs(); ++src) {
        if (ScInst* read = inst_->GetOperandDef(src); IsConstantCacheRead(read)) {
            if (read->block != inst_->block) {
                ScInst* clone = read->Clone();
                clone->SetOperandNumKind(0, static_cast<int32_t>(clone->id), read->DstKind());
                clone->RegisterAsUser();
                inst_->block->InsertInstBefore(inst_, clone);
                inst_->ReplaceOperandDef(src, clone);
                read = clone;
            }
            if (!VliwKcacheWindowAlloc(checker_, VliwKcacheReadOf(*read), windows,
                                       inst_->compiler->IsFlagOn(Option::ClampFirstConstants))) {
                Move(src, false);
            }
        }
        const int32_t code = SpecialClass(*inst_, src);
        if (code != 0 && current != 0) {
            if (code != current) {
                Move(src, false);
            } else if (relative) {
                const ScInst* def = inst_->GetOperandDef(src);
                if (!def || def->GetOperandDef(1) != relative->GetOperandDef(1) ||
                    def->GetSrcSwizzle(1) != relative->GetSrcSwizzle(1)) {
                    Move(src, true);
                }
            }
        }
        if (const int32_t now = SpecialClass(*inst_, src); now != 0) {
            current = now;
            relative = inst_->GetOperandDef(src);
        }
    }
}

void Legalizer::TiedConstantSource() {
    // The previous value is read from a register: a move of the channels that the tied source keeps. A literal that
    // copy propagation made the tied source has no register either, so the channels the write keeps would be lost.
    if (inst_->HasTiedSrc() && (IsConstantCacheRead(inst_->GetTiedDef()) || inst_->GetTiedDef()->IsLiteralDef())) {
        Move(inst_->srcCount, false);
    }
}

// An indexed access takes its index from one component.
void Legalizer::ScalarIndex() {
    const bool loadsConstant = inst_->Is(IrOp::LoadConstant);
    if (!inst_->HasOpFlag(OpFlag::IndexedLoad, OpFlag::IndexedStore) || inst_->srcCount < 2) {
        return;
    }
    const Swizzle swizzle = inst_->GetSrcSwizzle(2);
    const bool scalar = loadsConstant ? SwizzleIsReplicate(swizzle)
                                      : swizzle == Swizzle::Broadcast(kChannelX) || swizzle == Swizzle(0, 4, 4, 4);
    if (scalar) {
        return;
    }
    uint32_t bits = 0;
    uint32_t first = 0;
    const ScInst* def = inst_->GetOperandDef(2);
    const int c = swizzle[0];
    if (inst_->SrcIsConstantKind(2) && KnownComponent(def, c, bits)) {
        if (KnownComponent(def, 0, first) && first != bits) {
            inst_->SetSrcIntLiteral(2, bits);
            if (inst_->GetSrcSwizzle(2)[0] != kChannelX) {
                // The pool found the bits in another component of a literal shared with other values, but the
                // index is taken from component 0.
                ScCfg& cfg = *inst_->Cfg();
                constexpr auto kInt = LiteralComponent::Int;
                const LiteralComponents own{kInt(bits), kInt(bits), kInt(bits), kInt(bits)};
                ScInst* shared = inst_->GetOperandDef(2);
                ScInst* literal = cfg.valueTable->NewPooledLiteralInst(own);
                inst_->ReplaceOperandDef(2, literal, cfg.KeepsUseLists());
                if (!cfg.KeepsUseLists()) {
                    shared->DropUse();
                    literal->AddUse();
                }
            }
        }
        inst_->SetSrcSwizzle(2, Swizzle::Broadcast(kChannelX));
    }
}

// LDS and GDS operations have no source modifiers.
void Legalizer::Modifiers() {
    if (!inst_->HasOpFlag(OpFlag::Lds, OpFlag::Gds)) {
        return;
    }
    for (int src : inst_->OwnSrcIndices()) {
        if (inst_->SrcHasModifier(src)) {
            Move(src, true);
        }
    }
}

// Fetches read registers, and no absolute values.
void Legalizer::FetchOperands() {
    const bool fetch = inst_->HasOpFlag(OpFlag::Fetch);
    if (inst_->NumSrcs() <= 2 && !fetch) {
        return;
    }
    for (int src : inst_->OwnSrcIndices()) {
        if (!fetch) {
            if (inst_->SrcAbs(src)) {
                Move(src, true);
            }
            continue;
        }
        if (inst_->SrcHasModifier(src)) {
            Move(src, true);
            continue;
        }
        if (!inst_->SrcIsConstantKind(src)) {
            continue;
        }
        const bool indexSource =
            src == 2 && ((inst_->HasOpFlag(OpFlag::IndexedLoad) && !inst_->Is(IrOp::LoadConstant)) ||
                         inst_->HasOpFlag(OpFlag::IndexedStore));
        uint32_t bits = 0;
        if (!(indexSource && KnownComponent(inst_->GetOperandDef(src), 0, bits) && bits <= kMaxIndexConstant)) {
            Move(src, true);
        }
    }
}

// A fetch does not clamp its result: a move after it does. The fetch's own object becomes that move, so that every
// reader reads the clamped value; the fetch proper is a copy without the clamp, and the later rules apply to it.
void Legalizer::FetchOutputModifier() {
    if (!inst_->HasOpFlag(OpFlag::Fetch) || !inst_->Saturates()) {
        return;
    }
    ScInst& move = *inst_;
    ScBlock* block = move.block;
    ScInst* fetch = move.Clone();
    block->InsertInstBefore(&move, fetch);
    move.UnregisterAsUser();
    move.DropUseCounts();
    fetch->RegisterAsUser();
    fetch->ClearFlag(InstFlag::Saturate);

    const InstFlags kept = move.flags & InstFlags{InstFlag::FeedsOutput, InstFlag::CrossesBlocks, InstFlag::FeedsFetch};
    move.RemoveFromList();
    move.Reconstruct(IrOp::Mov);
    move.SetFlag(kept);
    move.SetFlag({InstFlag::HasDst, InstFlag::Saturate});
    move.SetOperandNumKind(0, static_cast<int32_t>(move.id), fetch->DstKind());
    move.writeMask = fetch->writeMask;
    move.ReplaceOperandDef(1, fetch);
    move.SetSrcSwizzle(1, kIdentitySwizzle);
    if (ScInst* tied = fetch->GetTiedDef()) {
        fetch->RemoveTiedSrc(true);
        move.SetTiedDef(tied, true);
    }
    fetch->SetUseCount(1);
    block->InsertInstAfter(fetch, &move);
    move.ClearUnreadSrcComponents();
    inst_ = fetch;
    changed_ = true;
}

void Legalizer::TempIndexedSource() {
    const bool readsArray = (inst_->HasOpFlag(OpFlag::BufferLoad) && inst_->srcCount > 0) ||
                            inst_->HasOpFlag(OpFlag::ExtendedLoad, OpFlag::VliwLocalRead, OpFlag::VliwLocalWrite,
                                             OpFlag::UavLoad, OpFlag::UavLoadRaw, OpFlag::Gds);
    const ScInst* def = inst_->GetOperandDef(1);
    if (readsArray && def && def->DstKind() == OperandKind::TempIndexed) {
        Move(1, true);
    }
}

// A stream-out write copies the channels of the export's register as they stand, so an export of a vertex-like stage
// that streams out and reads its register through a swizzle reads a move that applies the swizzle instead.
void Legalizer::StreamOutSource() {
    const ShaderStage stage = inst_->compiler->Stage();
    if ((stage != ShaderStage::Vertex && stage != ShaderStage::Hull && stage != ShaderStage::Domain) ||
        !inst_->HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput) || inst_->srcCount < 1 ||
        inst_->Payload().io.outputFlags.Has(OutputFlag::NoStreamOut)) {
        return;
    }
    const Swizzle swizzle = inst_->GetSrcSwizzle(1);
    bool reordered = false;
    for (int p = 0; p < kNumChannels; ++p) {
        reordered = reordered || (swizzle.Uses(p) && swizzle[p] != p);
    }
    if (reordered && target_.HasRecordEntry(static_cast<uint32_t>(inst_->DstNumber()))) {
        MoveKeepingChannels(1);
    }
}

void Legalizer::SpecialRegistersOutsideAlu() {
    if (!inst_->HasOpFlag(OpFlag::Alu, OpFlag::VliwLocalRead, OpFlag::VliwLocalWrite)) {
        for (int src : inst_->OwnSrcIndices()) {
            if (WritesSpecialRegister(inst_->GetOperandDef(src))) {
                Move(src, true);
            }
        }
    }
    const bool writesSpecial = inst_->DstKind() == OperandKind::SharedReg ||
                               (inst_->HasOpFlag(OpFlag::Move) && inst_->DstKind() == OperandKind::SharedRegIndexed);
    if (inst_->HasTiedSrc() && WritesSpecialRegister(inst_->GetTiedDef()) && !writesSpecial) {
        Move(inst_->srcCount, true);
    }
}

// Writes to memory read their operands as they stand in registers.
void Legalizer::PlainOperands() {
    if (!inst_->HasOpFlag(OpFlag::UavWrite)) {
        return;
    }
    for (int src : inst_->OwnSrcIndices()) {
        if (inst_->SrcIsConstantKind(src) || inst_->SrcHasModifier(src) ||
            !SwizzlesCompatible(inst_->GetSrcSwizzle(src), kIdentitySwizzle)) {
            MoveKeepingChannels(src);
        }
    }
}

void Legalizer::ConstantLimits() {
    if (!inst_->HasOpFlag(OpFlag::Alu)) {
        return;
    }
    checker_.WidenDotProduct(*inst_);
    const int written = inst_->WrittenChannelCount();
    const bool scalarCapable = checker_.IsScalarCapableVectorOp(*inst_);
    const bool splitsHalves = target_.SplitsConstantHalves();
    if (splitsHalves || !scalarCapable || written > 1) {
        VliwGroupConstants alone;
        if (!VliwCollectConstantReads(*inst_, alone, splitsHalves)) {
            if (scalarCapable && written > 1) {
                if (splitsHalves) {
                    KeepConstants(2);
                }
                VliwSplitByChannel(*inst_, !inst_->compiler->AttemptRow().favourFewerRegisters);
            } else if (inst_->Is(IrOp::Dot4SplitLegacyF32, IrOp::Dot4SplitF32)) {
                const int first = inst_->SrcIsConstantKind(1) ? 1 : inst_->SrcIsConstantKind(2) ? 2 : 0;
                if (first) {
                    const ScInst* value = inst_->GetOperandDef(first);
                    Move(first, false);
                    for (int src = first + 2; src <= 8; src += 2) {
                        if (value && inst_->GetOperandDef(src) == value) {
                            Move(src, false);
                        }
                    }
                }
                return;
            } else {
                KeepConstants(1);
            }
        }
    }
    if (inst_->NumSrcs() >= 3 && checker_.InstUnitClass(*inst_) == VliwUnitUse::ScalarOnly) {
        KeepConstants(2);
    }
}

}  // namespace

bool VliwAluGroupChecker::LegalizeInst(ScInst& inst) {
    return Legalizer(*this, inst).Run();
}

namespace {

// Reads or writes the local data share: its own operations, and whatever writes an LDS value or reads one.
bool TouchesLds(const ScInst& inst) {
    if (inst.HasOpFlag(OpFlag::Lds) || inst.HasOpFlag(OpFlag::VliwLocalRead) ||
        inst.HasOpFlag(OpFlag::VliwLocalWrite) || inst.FirstLdsQSrc() != 0 || inst.DstKind() == OperandKind::Lds) {
        return true;
    }
    for (int i = 1; i <= inst.srcCount; ++i) {
        const ScInst* def = inst.GetOperandDef(i);
        if (def && def->DstKind() == OperandKind::Lds) {
            return true;
        }
    }
    return false;
}

// Which IFs keep their lanes' activity in a counter, with no entry of the control-flow stack: an IF whose arms'
// fetches were hoisted out of it may, unless something inside it needs the stack. A fetch does, in every IF around it
// up to the nearest loop kept in a counter, and so does a break or continue in every IF between it and its loop.
// The blocks are visited in list order, with the IFs and loops still open around each.
class PredicatedBlockMarker {
public:
    explicit PredicatedBlockMarker(Arena& arena) : open_(arena) {}

    void Visit(ScBlock& block) {
        if (block.IsIfFooter() || block.IsPostLoopFooter()) {
            Close(block.StructureHeader());
        }
        if (const auto* header = block.As<ScIfHeader>(); header && !header->IsShortIf() && header->thenArm &&
                                                         !header->thenArm->IsAny() &&
                                                         header->HasFlag(BlockFlag::FetchesHoisted)) {
            block.SetFlag(BlockFlag::CounterForm);
        }
        // A loop kept in a counter breaks without the stack.
        if (const auto* jump = block.As<ScLoopJumpBlock>();
            jump && !(jump->loop->noCounter && jump->loop->HasFlag(BlockFlag::CounterForm))) {
            Walk(jump->loop);
        }
        if (block.HasFlag(BlockFlag::HasMemoryAccess)) {
            Walk(nullptr);
        }
        if (block.IsIfHeader() || block.IsLoopHeader()) {
            open_.PushBack(&block);
        }
    }

private:
    // Out from the innermost open structure, stopping short of `end`.
    void Walk(const ScBlock* end) {
        for (uint32_t i = open_.Size(); i-- > 0;) {
            ScBlock& outer = *open_[i];
            if (&outer == end || (outer.IsLoopHeader() && outer.HasFlag(BlockFlag::CounterForm))) {
                return;
            }
            if (outer.IsIfHeader()) {
                outer.SetFlag(BlockFlag::CounterForm, false);
            }
        }
    }
    void Close(const ScBlock* header) {
        while (!open_.Empty() && open_.PopBack() != header) {
        }
    }

    ArenaVector<ScBlock*> open_;
};

// A phi reads a register on every edge, and a constant-cache read has none: each such read that a phi takes becomes a
// move of a read of its own, in the read's block, as the rewrites that make the read do for the phi they meet. The
// read's other readers then read the move.
void PhisReadRegisters(ScCfg& cfg, Arena& arena) {
    ArenaVector<std::pair<ScInst*, int>> reads(arena);
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            for (int src = 1; inst->IsPhi() && src <= inst->srcCount; ++src) {
                if (IsConstantCacheRead(inst->GetOperandDef(src))) {
                    reads.PushBack({inst, src});
                }
            }
        }
    }
    for (auto [phi, src] : reads) {
        if (ScInst* read = phi->GetOperandDef(src); IsConstantCacheRead(read)) {
            ScInst::SplitDefThroughMove(phi, src, read);
        }
    }
}

}  // namespace

void VliwAluGroupChecker::LegalizeShader(ScCfg& cfg) {
    PhisReadRegisters(cfg, compiler_.GetPassArena());
    std::optional<PredicatedBlockMarker> marker;
    if (compiler_.IsFlagOn(Option::MarkPredicatedBlocks)) {
        marker.emplace(compiler_.GetPassArena());
    }
    const bool split = compiler_.IsFlagOn(Option::SplitIntoScalars) || compiler_.IsFlagOn(Option::PresplitForScheduler);
    const bool resolve = !compiler_.AttemptRow().favourFewerRegisters;
    for (ScBlock* block : cfg.Blocks()) {
        if (marker) {
            marker->Visit(*block);
        }
        for (ScInst* inst = block->FirstInst(); inst; inst = ForwardInstWalk::Next(inst)) {
            if (TouchesLds(*inst)) {
                block->flags.Set(BlockFlag::HasLds);
            }
            // An operation of the scalar slot alone issues one channel a group, so it is split whatever the options.
            const bool scalarOnly = InstUnitClass(*inst) == VliwUnitUse::ScalarOnly;
            if ((split || scalarOnly) && inst->HasOpFlag(OpFlag::Alu) &&
                (IsScalarCapableVectorOp(*inst) || scalarOnly) && inst->WritesPlainRegister() &&
                inst->WrittenChannelCount() > 1) {
                if (ScInst* first = VliwSplitByChannel(*inst, resolve)) {
                    inst = first;
                }
            }
            if (inst->Is(IrOp::SetBufferIndex)) {
                inst->writeMask = WriteMask("x");
            } else if (inst->HasOpFlag(OpFlag::Project) && inst->srcCount > 0 && inst->GetOperandDef(1) &&
                       inst->GetOperandDef(1)->Is(IrOp::SetBufferIndex)) {
                inst->SetSrcSwizzle(1, Swizzle::Broadcast(kChannelX));
            }
            if (!inst->IsPhi()) {
                LegalizeInst(*inst);
            }
            // A plain copy of an undefined value writes nothing: its readers find some value in its register. A
            // modifier fixes part of the result (the sign that -|v| sets, the range that a saturation keeps), so
            // such a copy is written.
            if (inst->Is(IrOp::Mov, IrOp::Export) && inst->GetOperandDef(1) &&
                inst->GetOperandDef(1)->HasOpFlag(OpFlag::Undefined) && inst->SrcHasNoModifiers(1)) {
                inst->writeMask = WriteMask::FromWord(0x01010101);
            }
            // An indexed write reads its index right before it.
            if (VliwIsIndexClass(SpecialClass(*inst, 0)) && (SpecialClass(*inst, 0) & 0xF) == 2 &&
                !inst->HasOpFlag(OpFlag::Project)) {
                if (const int index = FirstIndexOperand(*inst)) {
                    ScInst* load = inst->GetOperandDef(index);
                    if (load != inst->prev) {
                        ScInst* clone = load->Clone();
                        clone->RegisterAsUser();
                        block->InsertInstBefore(inst, clone);
                        inst->ReplaceOperandDef(index, clone);
                    }
                }
            }
        }
    }
}

}  // namespace yub::sc

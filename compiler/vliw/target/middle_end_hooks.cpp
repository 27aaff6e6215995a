// What the VLIW targets do to the middle-end IR between the optimisation passes: the if-flattening test and its pass,
// and the merging of partial writes and fetches.

#include "compiler/containers/arena_hash_set.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/dead_code.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

// Running the instruction where its arm would not have run changes more than the value it defines.
bool HasSideEffect(const ScInst& inst) {
    return !inst.WritesPlainRegister() || inst.IsRoot() || inst.WritesMemoryKind() ||
           inst.HasOpFlag(OpFlag::Kill, OpFlag::Export, OpFlag::GeometryOutput, OpFlag::UavWrite, OpFlag::LdsWrite,
                          OpFlag::LdsReturn, OpFlag::GdsWrite, OpFlag::GdsReturn, OpFlag::IndexedStore,
                          OpFlag::FenceOrTimer, OpFlag::GlobalWaveSync, OpFlag::VliwLocalWrite);
}

bool ArmMayRunAlways(const ScBlock& arm) {
    if (arm.HasFlag(BlockFlag::HasKill) || arm.HasFlag(BlockFlag::HasTexKill)) {
        return false;
    }
    for (const ScInst* inst : arm.Insts()) {
        if (inst->Is(IrOp::TexKill) ||
            (!inst->HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail) && HasSideEffect(*inst))) {
            return false;
        }
    }
    return true;
}

// An indexed load: source 1 names what is read, source 2 holds the address, in the channel that its first selector
// names.
bool IsAddressedLoad(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::IndexedLoad);
}

// A partial write of an interface value: a move whose other channels come from its tied source, the earlier write of
// the same value.
bool IsPartialInterfaceWrite(const ScInst& inst) {
    return inst.Is(IrOp::Mov) && inst.HasTiedSrc() && inst.HasDst() && HasKindFlag(inst.DstKind(), KindFlag::Interface);
}

// Writes to memory that a later load could read from; nothing is merged across them.
bool MayWriteMemory(const ScInst& inst) {
    return inst.WritesMemoryKind() ||
           inst.HasOpFlag(OpFlag::IndexedStore, OpFlag::UavWrite, OpFlag::LdsWrite, OpFlag::LdsReturn, OpFlag::GdsWrite,
                          OpFlag::GdsReturn, OpFlag::VliwLocalWrite, OpFlag::FenceOrTimer);
}

// The one channel that the swizzle reads (unused components aside); -1 when it reads none or several.
int SingleSelectedChannel(Swizzle swizzle) {
    int channel = -1;
    for (int c = 0; c < kNumChannels; ++c) {
        if (!swizzle.Uses(c)) {
            continue;
        }
        if (channel >= 0 && channel != swizzle[c]) {
            return -1;
        }
        channel = swizzle[c];
    }
    return channel;
}

class VliwRewrites {
public:
    explicit VliwRewrites(ScCfg& cfg) : cfg_(cfg), compiler_(cfg.compiler), memo_(compiler_.GetPassArena()) {}

    void Run() {
        for (ScBlock* block : cfg_.Blocks()) {
            ScInst* last = nullptr;  // The last load visited, which follows the one in hand.
            for (ScInst* inst = block->LastInst(); inst;) {
                ScInst* earlier = BackwardInstWalk::Next(inst);
                if (inst->IsLinked() && inst->UseCount() > 0) {
                    if (IsPartialInterfaceWrite(*inst)) {
                        MergePartialWrites(*inst);
                    }
                    if (IsAddressedLoad(*inst)) {
                        HandleLoad(*inst, last);
                        last = inst;
                    }
                }
                inst = earlier && earlier->IsLinked() ? earlier : (earlier ? BackwardInstWalk::Next(earlier) : nullptr);
            }
        }
    }

    // The instruction that gives `channel` of `inst` its value, looking through moves and the channels that a partial
    // write leaves; `channel` becomes the channel of the answer.
    static ScInst* TraceChannelSource(ScInst* inst, int& channel) {
        int c = channel;
        while (inst && c >= 0 && c < kNumChannels) {
            if (!inst->writeMask.Writes(c)) {
                if (!inst->HasTiedSrc()) {
                    return nullptr;
                }
                const Swizzle tied = inst->GetSrcSwizzle(inst->srcCount);
                c = tied[c];
                inst = inst->GetTiedDef();
                continue;
            }
            // A conversion to an integer is seen through to the one channel that its source replicates.
            if (inst->Is(IrOp::CvtF32ToI32) && inst->HasNoModifiers()) {
                c = SingleSelectedChannel(inst->GetSrcSwizzle(1));
                inst = inst->GetOperandDef(1);
                continue;
            }
            if (!inst->IsPlainMove()) {
                channel = c;
                return inst;
            }
            c = inst->GetSrcSwizzleComp(1, c);
            inst = inst->GetOperandDef(1);
        }
        return nullptr;
    }

    // Whether `channel` of the value is the same in every thread.
    bool IsUniformChannel(ScInst* inst, int channel) {
        if (!inst || channel < 0 || channel >= kNumChannels) {
            return false;
        }
        ScInst* def = TraceChannelSource(inst, channel);
        if (!def) {
            return false;
        }
        const uint32_t key = def->id * kNumChannels + static_cast<uint32_t>(channel);
        switch (memo_.Find(key)) {
        case kUniform: return true;
        case kVisiting:
        case kNotUniform: return false;
        default: break;
        }
        memo_.Set(key, kVisiting);
        const bool uniform = DecideUniform(*def, channel);
        memo_.Set(key, uniform ? kUniform : kNotUniform);
        return uniform;
    }

private:
    static constexpr uint8_t kVisiting = 1;
    static constexpr uint8_t kUniform = 2;
    static constexpr uint8_t kNotUniform = 3;

    bool DecideUniform(ScInst& def, int channel) {
        if (def.IsLiteralDef() || def.Is(IrOp::LoadImmediateConstant)) {
            return true;
        }
        // An element of a constant buffer is the same for every thread that reads it at the same place.
        if (def.Is(IrOp::LoadConstant)) {
            return IsUniformChannel(def.GetOperandDef(2), def.GetSrcSwizzleComp(2, 0));
        }
        const TargetOpcodeTable& table = cfg_.Target().GetOpcodeTable();
        if (!table.TestMask(def.Opcode(), OpProperty::Integer) || !def.HasNoModifiers() || def.NumSrcs() == 0) {
            return false;
        }
        const bool oneChannel = table.IsOneChannel(def.Opcode());
        for (int i : def.OwnSrcIndices()) {
            const Swizzle swizzle = def.GetSrcSwizzle(i);
            const int c = oneChannel ? SingleSelectedChannel(swizzle) : swizzle[channel];
            if (!IsUniformChannel(def.GetOperandDef(i), c)) {
                return false;
            }
        }
        return true;
    }

    ScInst* NewMove(ScInst& before, WriteMask mask, const OperandRecord& src) {
        ScInst* move = ScInst::Create(IrOp::Mov, &compiler_);
        move->SetFreshTempDst();
        move->writeMask = mask;
        move->srcCount = 1;
        move->ReplaceOperandDef(1, src.def);
        move->SetSrcSwizzle(1, src.swizzle);
        if (!cfg_.KeepsUseLists() && src.def) {
            src.def->AddUse();
        }
        if (!move->srcPos.IsSet()) {
            move->srcPos = before.srcPos;
        }
        before.block->InsertInstBefore(&before, move);
        return move;
    }

    // A chain of partial writes of one value, each read only by the next, becomes one write of all their channels.
    void MergePartialWrites(ScInst& inst) {
        for (ScInst* def = inst.GetTiedDef(); def && IsPartialInterfaceWrite(*def) && def->IsLinked() &&
                                              def->FirstWrittenChannelTag() == inst.FirstWrittenChannelTag() &&
                                              def->UseCount() == 1 && def->HasNoModifiers() && inst.HasNoModifiers() &&
                                              def->GetSrcSwizzle(def->srcCount) == inst.GetSrcSwizzle(inst.srcCount);
             def = inst.GetTiedDef()) {
            const int tiedIndex = inst.srcCount;
            const int defTiedIndex = def->srcCount;
            ScInst* first = NewMove(inst, def->writeMask, def->Src(1));
            ScInst* second = NewMove(inst, inst.writeMask, inst.Src(1));
            WriteMask merged = inst.writeMask;
            Swizzle shown = kUnusedSwizzle;
            bool defOnly = false;
            for (int c = 0; c < kNumChannels; ++c) {
                if (def->writeMask.Writes(c) && !inst.writeMask.Writes(c)) {
                    defOnly = true;
                    shown[c] = static_cast<uint8_t>(c);
                    merged[c] = def->writeMask[c];
                    inst.EditPayload().io.tags[c] = def->Payload().io.tags[c];
                }
            }
            if (defOnly) {
                second->SetTiedDef(first);
                second->SetSrcSwizzle(second->srcCount, shown);
                if (!cfg_.KeepsUseLists()) {
                    first->AddUse();
                }
            }
            Swizzle written = kUnusedSwizzle;
            for (int c = 0; c < kNumChannels; ++c) {
                if (merged.Writes(c)) {
                    written[c] = static_cast<uint8_t>(c);
                }
            }
            ScInst* oldData = inst.GetOperandDef(1);
            inst.ReplaceOperandDef(1, second);
            inst.SetSrcSwizzle(1, written);
            inst.writeMask = merged;
            ScInst* chained = def->GetOperandDef(defTiedIndex);
            inst.ReplaceOperandDef(tiedIndex, chained);
            if (!cfg_.KeepsUseLists()) {
                second->AddUse();
                if (oldData) {
                    oldData->DropUse();
                }
                if (chained) {
                    chained->AddUse();
                }
                def->DropUse();
            }
            cfg_.WorkSetRemove(def);
            def->UnlinkDeep(cfg_.KeepsUseLists());
        }
    }

    void HandleLoad(ScInst& inst, ScInst* last) {
        MemoryPayload& memory = inst.EditPayload().memory;
        if (last && MergeLoads(inst, *last)) {
            return;
        }
        const int addressChannel = inst.GetSrcSwizzleComp(2, 0);
        if (memory.testsUniformAddress && IsUniformChannel(inst.GetOperandDef(2), addressChannel)) {
            memory.uniformAddress = true;
        }
        if (HasOddStride(inst.GetOperandDef(2), addressChannel)) {
            memory.oddStride = true;
        }
    }

    // The later load reads what this one does: this one takes over its channels and its readers.
    bool MergeLoads(ScInst& inst, ScInst& later) {
        if (!later.IsLinked() || later.block != inst.block || later.Opcode() != inst.Opcode() ||
            later.GetOperandDef(1) != inst.GetOperandDef(1) || later.GetOperandDef(2) != inst.GetOperandDef(2) ||
            later.GetSrcSwizzleComp(2, 0) != inst.GetSrcSwizzleComp(2, 0) ||
            later.GetSrcSwizzleComp(2, 1) != inst.GetSrcSwizzleComp(2, 1) || later.srcCount != inst.srcCount ||
            later.HasTiedSrc() || inst.HasTiedSrc() || !later.HasNoModifiers() || !inst.HasNoModifiers() ||
            later.IsRoot() || inst.IsRoot() || !later.WritesPlainRegister() || !inst.WritesPlainRegister() ||
            later.GetSrcSwizzle(1) != inst.GetSrcSwizzle(1) || !(later.Payload() == inst.Payload())) {
            return false;
        }
        // The later load must see the memory that this one sees.
        for (ScInst* between = ForwardInstWalk::Next(&inst); between && between != &later;
             between = ForwardInstWalk::Next(between)) {
            if (MayWriteMemory(*between)) {
                return false;
            }
        }
        if (!cfg_.KeepsUseLists()) {
            return false;
        }
        for (int c = 0; c < kNumChannels; ++c) {
            if (later.writeMask.Writes(c)) {
                inst.writeMask[c] = later.writeMask[c];
            }
        }
        inst.EditPayload().memory.uniformAddress = later.Payload().memory.uniformAddress;
        inst.EditPayload().memory.oddStride = later.Payload().memory.oddStride;
        const ArenaVector<ScInst*> readers = later.users;
        for (ScInst* reader : readers) {
            for (int i : reader->SrcIndices()) {
                if (reader->GetOperandDef(i) == &later) {
                    reader->ReplaceOperandDef(i, &inst);
                }
            }
        }
        later.UnlinkDeep(true);
        return true;
    }

    // Whether threads one apart address elements an odd number apart: the address is a value times the literal 3,
    // and the value, seen through uniform terms of sums, is a thread's flat id times odd literals.
    bool HasOddStride(ScInst* address, int channel) {
        ScInst* def = TraceChannelSource(address, channel);
        if (!def || !def->Is(IrOp::And) || !def->HasNoModifiers()) {
            return false;
        }
        int other = 0;
        for (int j : {1, 2}) {
            int s = def->GetSrcSwizzleComp(j, channel);
            const ScInst* scale = TraceChannelSource(def->GetOperandDef(j), s);
            if (scale && scale->IsLiteralChannel(s) && scale->LiteralBits(s) == 3) {
                other = 3 - j;
                break;
            }
        }
        if (other == 0) {
            return false;
        }
        int c = def->GetSrcSwizzleComp(other, channel);
        ScInst* term = TraceChannelSource(def->GetOperandDef(other), c);
        while (term && term->Is(IrOp::AddI32, IrOp::SubI32) && term->HasNoModifiers() &&
               !term->HasFlag(InstFlag::FlatThreadId)) {
            int rest = 0;
            for (int j : {1, 2}) {
                int s = term->GetSrcSwizzleComp(j, c);
                if (IsUniformChannel(TraceChannelSource(term->GetOperandDef(j), s), s)) {
                    rest = 3 - j;
                    break;
                }
            }
            if (rest == 0) {
                break;
            }
            c = term->GetSrcSwizzleComp(rest, c);
            term = TraceChannelSource(term->GetOperandDef(rest), c);
        }
        uint32_t factor = 1;
        while (term && term->Is(IrOp::MulLoI32) && term->HasNoModifiers() && !term->HasFlag(InstFlag::FlatThreadId)) {
            int rest = 0;
            for (int j : {1, 2}) {
                int s = SingleSelectedChannel(term->GetSrcSwizzle(j));
                const ScInst* literal = TraceChannelSource(term->GetOperandDef(j), s);
                if (literal && literal->IsLiteralChannel(s)) {
                    factor *= literal->LiteralBits(s);
                    rest = 3 - j;
                    break;
                }
            }
            if (rest == 0) {
                break;
            }
            c = SingleSelectedChannel(term->GetSrcSwizzle(rest));
            term = TraceChannelSource(term->GetOperandDef(rest), c);
        }
        return term && term->HasFlag(InstFlag::FlatThreadId) && (factor & 1) != 0;
    }

    ScCfg& cfg_;
    ScCompiler& compiler_;
    ArenaHashMap<uint32_t, uint8_t> memo_;
};

}  // namespace

void VliwTarget::VliwOptimize(ScCfg& cfg) {
    if (IsVliwGen5()) {
        VliwRewrites(cfg).Run();
    }
}

// The registers that the inputs were given go back to the free sets, so that the allocation may use them once the
// inputs are dead, unless an indexed access may reach them. The inputs no longer need to stay when nothing reads
// them.
void VliwTarget::LateLowering(ScCfg& cfg) {
    // Indexed reads of the inputs rely on their registers lying in a row, whichever kind the reads take.
    if (cfg.io.ioFlags.HasAny({IoFlag::VaryingsLoopIndexed, IoFlag::VaryingsIndexed})) {
        return;
    }
    for (const ScBlock* block : cfg.Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            if (inst->IsLinked() &&
                (inst->DstKind() == OperandKind::TempIndexed || inst->DstKind() == OperandKind::InputLoopIndexed)) {
                return;
            }
        }
    }
    // The inputs are declared where the program starts: in the entry block, or in the one after an empty entry.
    ScBlock* start = cfg.entryBlock;
    if (start->IsEmpty() && start->NumSuccs() == 1) {
        start = start->GetSucc(0);
    }
    bool released = false;
    for (ScInst* input : start->Insts()) {
        if (!input->IsLinked() || !input->HasOpFlag(OpFlag::Input) || !input->HasFlag(InstFlag::FixedRegister)) {
            continue;
        }
        const int32_t reg = input->DstNumber();
        if (reg >= 0 && static_cast<size_t>(reg) < cfg.freeRegs->BitCount()) {
            cfg.freeRegs->SetBit(static_cast<size_t>(reg));
            cfg.secondFreeRegs->SetBit(static_cast<size_t>(reg));
        }
        cfg.WorkSetRemove(input);
        input->ClearFlag(InstFlag::FixedRegister);
        released = true;
    }
    if (released) {
        EliminateDeadCode(cfg);
    }
}

void VliwTarget::VliwCleanup(ScCfg& cfg) {
    if (compiler_.GetIfConversionMode() != IfConversionMode::Guaranteed) {
        cfg.IfConvert();
    }
}

bool VliwTarget::CanFlattenIf(const ScIfHeader& header) const {
    if (!header.ArmsAreSingleBlocks() || header.HasFlag(BlockFlag::ConditionFromFetch)) {
        return false;
    }
    const ScBlock& thenArm = *header.thenArm;
    const ScBlock& elseArm = *header.elseArm;
    if (!ArmMayRunAlways(thenArm) || !ArmMayRunAlways(elseArm)) {
        return false;
    }
    if (compiler_.GetIfConversionMode() == IfConversionMode::Always) {
        return true;
    }
    if (!header.HasFlag(BlockFlag::FetchesHoisted)) {
        const bool thenReads = thenArm.HasMemoryInst();
        const bool elseReads = elseArm.HasMemoryInst();
        if (thenReads != elseReads) {
            return header.prefersFlatten;
        }
        if (!thenReads && (thenArm.HasSrOrSbiWrite() || elseArm.HasSrOrSbiWrite())) {
            return false;
        }
    }
    const float size =
        static_cast<float>(std::max(thenArm.CountAluAndMemoryInsts() - 2, elseArm.CountAluAndMemoryInsts() - 2));
    return static_cast<float>(compiler_.Limits().ifConversionArmSize) >= size || header.prefersFlatten;
}

void VliwTarget::NormalizeIfArms(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        auto* header = block->As<ScIfHeader>();
        if (!header || !header->thenArm || !header->elseArm) {
            continue;
        }
        // An arm that holds nothing and leads straight to the footer.
        const auto isEmpty = [&](const ScBlock* arm) {
            return arm->IsEmpty() && arm->NumSuccs() == 1 && arm->GetSucc(0) == header->footer;
        };
        if (isEmpty(header->thenArm) && !isEmpty(header->elseArm)) {
            SwapArms(header);
        }
    }
}

}  // namespace yub::sc

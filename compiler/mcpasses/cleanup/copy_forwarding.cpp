// Register copy forwarding, after allocation.
//
// Along a stretch of blocks that the wave runs straight through, a record for each physical register tells what it
// holds: a copy of a slice of another register or a constant, stamped so that a redefinition of the source shows,
// the move that last wrote it, and whether that value has been read. Writes of EXEC, calls and traps end what is
// known, and so does a block that something else leads into or that begins a routine. Reads that see other lanes, or
// lanes outside EXEC, read a copy as it is: only the active lanes of a copy equal its source.
//
// A move whose value is overwritten in full before anything reads it goes; merges that named it take an `undefined`
// instead. Writes of some lanes or some bytes, and instructions that keep part of what their destination held, count
// as reads of it. Readers of a deleted move read the move it stood for.
//
// Needs: physical registers; the final layout. Keeps: every edge list.

#include "compiler/mcpasses/cleanup/copy_forwarding.h"

#include <new>
#include <span>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/arena_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/core/debug_info_tracker.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst/pseudo.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mc/mc_hw_info.h"

namespace yub::sc {
namespace {

using enum McOp;

struct RegRecord {
    McOperand* copySource = nullptr;
    uint16_t copyOffset = 0;
    uint16_t copySize = 0;
    ArenaVector<McInst*> users;  // Merges that read the current value. A reset keeps its arena.
    uint32_t valueStamp = 0;
    uint32_t sourceStamp = 0;
    McInst* lastDef = nullptr;  // Only moves leave one.
    bool used = false;
    bool pinned = false;

    void Reset(bool keepPin) {
        const bool pin = keepPin && pinned;
        *this = {};
        pinned = pin;
    }
};

bool IsTrackedKind(McOperandKind kind) {
    return kind == McOperandKind::VectorReg || kind == McOperandKind::ScalarReg || kind == McOperandKind::M0;
}

bool IsClauseBegin(const McInst& inst) {
    if (!inst.Is(Note)) {
        return false;
    }
    const NoteKind note = inst.As<McNoteInst>()->note;
    return note == NoteKind::ScalarClauseBegin || note == NoteKind::VectorClauseBegin;
}

bool IsClauseEnd(const McInst& inst) {
    if (!inst.Is(Note)) {
        return false;
    }
    const NoteKind note = inst.As<McNoteInst>()->note;
    return note == NoteKind::ScalarClauseEnd || note == NoteKind::VectorClauseEnd;
}

// What reads its destination, or keeps part of it: such an instruction never has its sources forwarded, and what it
// writes is never an overwrite.
bool KeepsDst(const McInst& inst) {
    if (inst.Is(VInterpP2F32, VMacF32, VMacLegacyF32, VMacF16, VQsadPkU16U8, VMqsadPkU16U8, VMqsadU32U8, SCmovB32,
                SCmovB64, SBitset0B32, SBitset0B64, SBitset1B32, SBitset1B64, VWritelaneB32)) {
        return true;
    }
    if (const auto* vop = inst.AsVectorAlu(); vop && vop->HasNarrowDst()) {
        return true;
    }
    if (const auto* image = inst.TryAs<McImageInst>()) {
        return image->tfe || image->lwe || image->d16;
    }
    if (const auto* buffer = inst.TryAs<McBufferInst>()) {
        return buffer->tfe;
    }
    return false;
}

// Reads lanes that EXEC leaves out, or of other lanes.
bool ReadsBeyondActiveLanes(const McInst& inst) {
    return inst.HasCopyBlockingFlags() || inst.Has(McFlag::WritesInactiveLanes) || inst.IsDs() ||
           inst.Is(VReadlaneB32, VWritelaneB32) || inst.Kind() == McKind::LaneOther;
}

bool IsPlainVectorMove(const McInst& inst) {
    const auto* vop = inst.AsVectorAlu();
    return inst.Is(VMovB32) && vop && !vop->HasNarrowDst() && !inst.SrcNegated(0) && !inst.SrcAbs(0) &&
           inst.SrcPartialReadKind(0) == McExtension::None && inst.GetSrcByteOffset(0) % 4 == 0 &&
           (inst.GetSrcAccessSize(0) >= 4 || inst.SrcIsImm(0)) && !vop->HasOutputModifiers() &&
           !inst.Has(McFlag::WritesInactiveLanes) && inst.Kind() == McKind::Vop1;
}

class RegCopyForwardPass {
public:
    explicit RegCopyForwardPass(McFunc& func)
        : func_(func),
          compiler_(func.Compiler()),
          numVgprs_(McIsa::VgprCount()),
          numSgprs_(McIsa::SgprCount()),
          records_(static_cast<RegRecord*>(
                       compiler_.GetPassArena().AllocUnsetArray(numVgprs_ + numSgprs_ + 1, sizeof(RegRecord))),
                   numVgprs_ + numSgprs_ + 1),
          recordEpochs_(compiler_.GetPassArena().NewArray<uint32_t>(records_.size())),
          previousDef_(compiler_.mc.nextInstId, nullptr, compiler_.GetPassArena()),
          dead_(compiler_.GetPassArena()) {}

    uint32_t Run() {
        const McBlock* previous = nullptr;
        for (McBlock* block : func_.Blocks()) {
            if (!ContinuesStretch(previous, *block)) {
                ResetAll();
            }
            for (McInst* inst : block->Insts()) {
                if (inst->IsLive()) {
                    Visit(inst);
                }
            }
            previous = block;
        }
        RelinkLeftoverReaders();
        for (McInst* inst : dead_) {
            inst->RemoveAndDestroy();
        }
        return changes_;
    }

private:
    static bool ContinuesStretch(const McBlock* previous, const McBlock& block) {
        return previous && previous->NumSuccs() == 1 && previous->GetSucc(0) == &block && previous->auxSuccs.Empty() &&
               block.NumPreds() == 1 && block.GetPred(0) == previous && block.auxPreds.Empty() &&
               !block.IsRoutineEntry();
    }

    int RecordIndex(const McOperand* operand) const {
        if (!operand) {
            return -1;
        }
        const int32_t n = operand->number;
        switch (operand->kind) {
        case McOperandKind::VectorReg: return n >= 0 && n < static_cast<int32_t>(numVgprs_) ? n : -1;
        case McOperandKind::ScalarReg: return n >= 0 && n < static_cast<int32_t>(numSgprs_) ? n + numVgprs_ : -1;
        case McOperandKind::M0: return static_cast<int>(numVgprs_ + numSgprs_);
        default: return -1;
        }
    }

    // The register of a source, with its dword offset; -1 for one that is not tracked.
    int SrcRegister(const McInst& inst, uint32_t i) const {
        const int base = RecordIndex(inst.GetSrc(i));
        if (base < 0) {
            return -1;
        }
        const int reg = base + inst.GetSrcByteOffset(i) / 4;
        return reg < static_cast<int>(records_.size()) ? reg : -1;
    }

    uint32_t SrcRegisterCount(const McInst& inst, uint32_t i) const {
        return inst.GetSrc(i)->IsImmediateKind() ? 0 : std::max<uint32_t>(1, (inst.GetSrcAccessSize(i) + 3) / 4);
    }

    // Each record is reset when it is next looked at, and made when it is first looked at: most registers are never
    // named.
    void ResetAll() { ++epoch_; }

    RegRecord& Record(int reg) const {
        RegRecord& record = records_[reg];
        uint32_t& seen = recordEpochs_[reg];
        if (seen == 0) {
            ::new (&record) RegRecord;
            record.users.Init(compiler_.GetPassArena());
        } else if (seen != epoch_) {
            record.Reset(false);
        }
        seen = epoch_;
        return record;
    }

    void MarkUsed(int reg, uint32_t count = 1) {
        for (uint32_t k = 0; reg >= 0 && k < count && reg + k < records_.size(); ++k) {
            Record(reg + k).used = true;
        }
    }

    void MarkSrcsUsed(McInst& inst) {
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            if (inst.GetSrc(i) && !inst.GetSrc(i)->IsImmediateKind()) {
                RelinkDeadSource(inst, i);
                MarkUsed(SrcRegister(inst, i), SrcRegisterCount(inst, i));
            }
        }
    }

    void Visit(McInst* inst) {
        ++stamp_;
        if (inst->Has(McFlag::IdentityCopy)) {
            return;
        }
        if (inst->Is(SMovB32) || IsPlainVectorMove(*inst)) {
            changes_ += HandleMove(inst);
            return;
        }
        // A merge that is left after allocation joins registers that lie in place already, and so writes none.
        if (inst->Is(Merge)) {
            NoteMergeUsers(inst);
            return;
        }
        if (IsClauseBegin(*inst)) {
            PinClause(*inst, true);
        }
        if (inst->IsAtomic() && inst->NumDsts() >= 2 && !inst->IsDs() && !inst->IsFlatFamily()) {
            MarkSrcsUsed(*inst);
            for (const McOperand* dst : inst->Dsts()) {
                ResetCovered(dst);
            }
            return;
        }
        const bool keepsDst = KeepsDst(*inst);
        // A pseudo-instruction reads its sources where they are, and a phi or a merge stands for no code only there.
        if (keepsDst || inst->IsPseudo()) {
            MarkSrcsUsed(*inst);
        } else {
            ForwardSources(*inst);
        }
        if (inst->Is(Call, Callrtn, STrap)) {
            ResetAll();
            return;
        }
        WriteDsts(*inst, !keepsDst);
        if (IsClauseEnd(*inst)) {
            PinClause(*inst, false);
        }
        if (inst->Is(VMadF32)) {
            changes_ += MadToMac(inst, VMacF32);
        } else if (inst->Is(VMadLegacyF32)) {
            const bool native = compiler_.GetHwInfo().HasHwOpcode(VMacLegacyF32);
            if (native || compiler_.IsFlagOn(Option::RelaxedMultiplyByZero)) {
                changes_ += MadToMac(inst, native ? VMacLegacyF32 : VMacF32);
            }
        } else if (inst->Is(VMadF16)) {
            changes_ += MadToMac(inst, VMacF16);
        }
    }

    void NoteMergeUsers(McInst* merge) {
        for (uint32_t i = 0; i < merge->NumSrcs(); ++i) {
            RelinkDeadSource(*merge, i);
            const McOperand* src = merge->GetSrc(i);
            const McInst* def = merge->SrcDef(i);
            const int reg = SrcRegister(*merge, i);
            if (src && src->IsRegisterKind() && def && def->NumDsts() == 1 && !def->Is(Merge) &&
                merge->GetSrcByteOffset(i) == 0 && merge->GetSrcAccessSize(i) == def->GetDst()->size && reg >= 0) {
                Record(reg).users.PushBack(merge);
            }
        }
    }

    // Source `i` holds a copy whose source is still what it was when the copy was made.
    bool CanForward(const McInst& inst, uint32_t i) const {
        const int reg = SrcRegister(inst, i);
        if (reg < 0 || SrcRegisterCount(inst, i) != 1 || !IsTrackedKind(inst.SrcKind(i))) {
            return false;
        }
        const RegRecord& record = Record(reg);
        if (!record.copySource) {
            return false;
        }
        const int source = RecordIndex(record.copySource);
        if (source < 0) {
            return record.copySource->IsImmediate();
        }
        const int sourceReg = source + record.copyOffset / 4;
        return sourceReg < static_cast<int>(records_.size()) && Record(sourceReg).valueStamp == record.sourceStamp;
    }

    void ForwardSources(McInst& inst) {
        const bool vectorAlu = inst.IsVectorAlu();
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            const int reg = SrcRegister(inst, i);
            if (reg < 0) {
                continue;
            }
            const McOperandKind kind = inst.SrcKind(i);
            const RegRecord& record = Record(reg);
            const uint32_t byteOffset = inst.GetSrcByteOffset(i);
            // A move that fails the plain-copy tests reads its source in a form that the copy's source may not fit.
            const bool forwards = !inst.Is(VMovB32) && CanForward(inst, i) && record.copySource->kind == kind &&
                                  !(IsVectorKind(kind) && ReadsBeyondActiveLanes(inst)) &&
                                  (vectorAlu || byteOffset % 4 == 0);
            const int sourceReg = forwards ? RecordIndex(record.copySource) + record.copyOffset / 4 : -1;
            if (!forwards || Record(sourceReg).pinned) {
                RelinkDeadSource(inst, i);
                MarkUsed(reg, SrcRegisterCount(inst, i));
                continue;
            }
            const uint32_t size = std::min<uint32_t>(record.copySize, inst.GetSrcAccessSize(i));
            const uint32_t offset = record.copyOffset + (vectorAlu ? byteOffset % TypeSizeInBytes(kind) : 0);
            const McExtension extension = vectorAlu ? inst.SrcPartialReadKind(i) : McExtension::None;
            inst.SetSrcSlice(i, record.copySource, offset, size, extension);
            Record(sourceReg).used = true;
            ++changes_;
        }
    }

    // Every register that the destinations cover holds something unknown now. A full write leaves the move that
    // wrote the register before unread, and so dead.
    void WriteDsts(McInst& inst, bool overwrites) {
        for (const McOperand* dst : inst.Dsts()) {
            if (!dst) {
                continue;
            }
            if (dst->Is(McOperandKind::Exec)) {
                ResetAll();
                return;
            }
            const int reg = RecordIndex(dst);
            for (uint32_t k = 0; reg >= 0 && k < dst->Dwords() && reg + k < records_.size(); ++k) {
                if (overwrites) {
                    changes_ += KillUnusedDef(reg + k);
                }
                Record(reg + k).Reset(true);
            }
        }
    }

    void ResetCovered(const McOperand* dst) {
        const int reg = RecordIndex(dst);
        for (uint32_t k = 0; dst && reg >= 0 && k < dst->Dwords() && reg + k < records_.size(); ++k) {
            Record(reg + k).Reset(true);
        }
    }

    // Memory results of a clause keep their registers until its end, so nothing is forwarded out of them.
    void PinClause(McInst& edge, bool pin) {
        if (pin) {
            for (McInst* inst = edge.Next(); inst && !IsClauseEnd(*inst); inst = inst->Next()) {
                SetPins(*inst, true);
            }
        } else {
            for (McInst* inst = edge.Prev(); inst && !IsClauseBegin(*inst); inst = inst->Prev()) {
                SetPins(*inst, false);
            }
        }
    }

    void SetPins(const McInst& inst, bool pin) {
        if (!inst.IsMemoryAccess() && !inst.IsDs()) {
            return;
        }
        for (const McOperand* dst : inst.Dsts()) {
            const int reg = RecordIndex(dst);
            for (uint32_t k = 0; dst && reg >= 0 && k < dst->Dwords() && reg + k < records_.size(); ++k) {
                Record(reg + k).pinned = pin;
            }
        }
    }

    uint32_t HandleMove(McInst* move) {
        const int d = RecordIndex(move->GetDst());
        const int s = SrcRegister(*move, 0);
        if (d < 0) {
            RelinkDeadSource(*move, 0);
            MarkUsed(s);
            return 0;
        }
        RegRecord& record = Record(d);
        if (record.lastDef) {
            previousDef_[move->Id()] = record.lastDef;
        }
        McOperand* copy = nullptr;
        uint16_t copyOffset = 0;
        uint16_t copySize = 0;
        uint32_t sourceStamp = 0;
        if (s >= 0) {
            if (d == s && record.lastDef && !func_.IsMarked(move)) {
                Delete(move);
                return 1;
            }
            if (CanForward(*move, 0)) {
                const RegRecord& source = Record(s);
                move->SetSrcSlice(0, source.copySource, source.copyOffset, source.copySize);
                MarkUsed(RecordIndex(source.copySource) < 0 ? -1
                                                            : RecordIndex(source.copySource) + source.copyOffset / 4);
                copy = source.copySource;
                copyOffset = source.copyOffset;
                copySize = source.copySize;
                sourceStamp = source.sourceStamp;
            } else {
                RelinkDeadSource(*move, 0);
                RegRecord& source = Record(s);
                source.used = true;
                if (source.valueStamp == 0) {
                    source.valueStamp = ++stamp_;
                }
                copy = move->GetSrc(0);
                copyOffset = move->GetSrcByteOffset(0);
                copySize = move->GetSrcAccessSize(0);
                sourceStamp = source.valueStamp;
            }
        } else if (move->SrcIsImm(0)) {
            if (record.copySource && record.copySource->IsImmediate() &&
                record.copySource->bits == move->GetSrc(0)->bits && !func_.IsMarked(move)) {
                if (record.used) {
                    Delete(move);
                    return 1;
                }
            }
            copy = move->GetSrc(0);
            copySize = static_cast<uint16_t>(move->GetSrc(0)->size);
        } else {
            RelinkDeadSource(*move, 0);
        }
        const uint32_t changes = KillUnusedDef(d);
        record.Reset(true);
        record.lastDef = move;
        record.copySource = copy;
        record.copyOffset = copyOffset;
        record.copySize = copySize;
        record.sourceStamp = sourceStamp;
        record.valueStamp = stamp_;
        record.used = d == s;
        return changes;
    }

    void Delete(McInst* inst) {
        inst->flags.Set(McFlag::Dead);
        dead_.push_back(inst);
    }

    uint32_t KillUnusedDef(int reg) {
        RegRecord& record = Record(reg);
        McInst* def = record.lastDef;
        if (!def || record.used || func_.IsMarked(def) || def->Has(McFlag::Dead)) {
            return 0;
        }
        Delete(def);
        RelinkUsers(reg);
        record.Reset(false);
        return 1;
    }

    // Merges that named a deleted move read an `undefined` of the same register instead.
    void RelinkUsers(int reg) {
        RegRecord& record = Record(reg);
        const McOperand* old = record.lastDef->GetDst();
        for (McInst* user : record.users) {
            for (uint32_t i = 0; i < user->NumSrcs(); ++i) {
                if (user->GetSrc(i) != old) {
                    continue;
                }
                McInst* undefined = CreateMcInst(compiler_, Undefined);
                McOperand* dst = undefined->SetDst(0, old->kind, old->number, user->GetSrcAccessSize(i));
                InsertInstBefore(user, undefined);
                user->SetSrcSlice(i, dst, 0, user->GetSrcAccessSize(i));
            }
        }
        record.users.Clear();
    }

    // The move that stood in for a deleted one, or null.
    McInst* StandIn(const McInst& dead, int reg) const {
        McInst* def = reg >= 0 ? Record(reg).lastDef : nullptr;
        if (!def || def->Has(McFlag::Dead)) {
            def = previousDef_[dead.Id()];
        }
        while (def && def->Has(McFlag::Dead)) {
            def = previousDef_[def->Id()];
        }
        return def;
    }

    void RelinkDeadSource(McInst& inst, uint32_t i) {
        const McOperand* src = inst.GetSrc(i);
        if (!src || !src->IsRegisterKind() || !src->def || !src->def->Has(McFlag::Dead)) {
            return;
        }
        const int reg = SrcRegister(inst, i);
        if (McInst* def = reg >= 0 ? StandIn(*src->def, reg) : nullptr) {
            inst.SetSrcSlice(i, def->GetDst(), inst.GetSrcByteOffset(i) % 4, inst.GetSrcAccessSize(i),
                             inst.SrcPartialReadKind(i));
        }
    }

    // Readers laid out before a deleted move, such as phis at the head of a loop, read what it stood for.
    void RelinkLeftoverReaders() {
        for (McBlock* block : func_.Blocks()) {
            for (McInst* inst : block->Insts()) {
                for (uint32_t i = 0; inst->IsLive() && i < inst->NumSrcs(); ++i) {
                    const McOperand* src = inst->GetSrc(i);
                    if (src && src->def && src->def->Has(McFlag::Dead)) {
                        if (McInst* def = StandIn(*src->def, -1)) {
                            inst->SetSrcSlice(i, def->GetDst(), inst->GetSrcByteOffset(i) % 4,
                                              inst->GetSrcAccessSize(i), inst->SrcPartialReadKind(i));
                        }
                    }
                }
            }
        }
    }

    // v_mad whose addend is its own destination becomes the two-address v_mac.
    uint32_t MadToMac(McInst* mad, McOp macOpcode) {
        const McIsa& isa = compiler_.GetHwInfo();
        const auto* vop = mad->As<McVopInst>();
        const McOperand* dst = mad->GetDst();
        const McOperand* addend = mad->GetSrc(2);
        const bool src0Vector = mad->SrcKind(0) == McOperandKind::VectorReg;
        const bool src1Vector = mad->SrcKind(1) == McOperandKind::VectorReg;
        if (!isa.HasHwOpcode(macOpcode) || !dst || !addend || addend->kind != dst->kind ||
            addend->number + mad->GetSrcByteOffset(2) / 4 != dst->number || mad->GetSrcByteOffset(2) % 4 != 0 ||
            mad->GetSrcAccessSize(2) != dst->size || (!src0Vector && !src1Vector) || vop->negMask || vop->absMask ||
            vop->HasOutputModifiers() || vop->HasNarrowDst() || compiler_.IsFlagOn(Option::UseFmaForMad) ||
            mad->GetSrcByteOffset(0) % 4 != 0 || mad->GetSrcByteOffset(1) % 4 != 0 || mad->NumDsts() != 1 ||
            mad->SrcPartialReadKind(2) != McExtension::None) {
            return 0;
        }
        McInst* mac = CreateMcInst(compiler_, macOpcode);
        mac->SetDstOperand(0, mad->GetDst());
        const bool swap = src0Vector && !src1Vector;
        mac->CopySrcFrom(0, *mad, swap ? 1 : 0);
        mac->CopySrcFrom(1, *mad, swap ? 0 : 1);
        mac->CopySrcFrom(2, *mad, 2);
        mac->flags = mad->flags;
        mac->sourcePos = mad->sourcePos;
        auto* macVop = mac->As<McVopInst>();
        macVop->CopyModifiersFrom(*vop);
        InsertInstAfter(mad, mac);
        // The mac computes what the mad did, so the source values that the debug records name stay found.
        compiler_.GetLayout().debugTracker.CopyRecords(static_cast<int32_t>(mad->Id()), static_cast<int32_t>(mac->Id()),
                                                       true);
        mad->RemoveAndDestroy();
        return 1;
    }

    McFunc& func_;
    ScCompiler& compiler_;
    const uint32_t numVgprs_;
    const uint32_t numSgprs_;
    const std::span<RegRecord> records_;
    // By record: the reset of all records that it has seen, or 0 before it is made.
    const std::span<uint32_t> recordEpochs_;
    ArenaStdVector<McInst*> previousDef_;  // By instruction id: what a move overwrote.
    ArenaStdVector<McInst*> dead_;
    uint32_t stamp_ = 1;
    uint32_t epoch_ = 1;
    uint32_t changes_ = 0;
};

}  // namespace

uint32_t ForwardRegisterCopies(McFunc& func) {
    return RegCopyForwardPass(func).Run();
}

}  // namespace yub::sc

// Condition-register assignment, before allocation.
//
// Compares, carries, v_cndmask_b32 and the carry-in adds have a one-word encoding only with their lane mask in VCC. A
// first walk over the blocks in reverse post-order counts for each lane-mask value its reads by the vector ALU, the
// reads and the definition that VCC would make compact, and where its last read lies; a second walk keeps one candidate
// at a time and, when the walk reaches the candidate's last read with nothing having written VCC in between, renames
// the candidate's destination to VCC, and with it every reader.
//
// VCC never lives across a block boundary other than a single straight edge: a value read in another chain is never
// taken, and a chain that reads a VCC value of another chain gives VCC to nothing else. Writes of VCC that the encoder
// makes on its own (a carry without a register of its own, the condition of v_div_fmas) end a candidate like the
// explicit ones, and a value that is in VCC already is not displaced before its last read.
//
// Needs: virtual lane masks. Keeps: everything else; only destinations are renamed.

#include <algorithm>

#include "compiler/containers/arena_std.h"
#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcanalysis/block_order.h"

namespace yub::sc {
namespace {

using enum McOp;

struct McVccCandidate {
    uint32_t valuUses = 0;
    uint32_t compactGain = 0;
    uint32_t defPosition = 0;
    uint32_t distance = 0;
    const McBlock* chainHead = nullptr;
    const McInst* lastUse = nullptr;
    bool crossesChain = false;
    bool feedsVccBranch = false;
    bool isVcc = false;
};

bool IsLaneMaskDst(const McOperand* dst) {
    return dst && (dst->Is(McOperandKind::Vcc) || dst->Is(McOperandKind::VirtualLaneMask));
}

bool ContinuesChain(const McBlock* previous, const McBlock& block) {
    return previous && previous->NumSuccs() == 1 && previous->GetSucc(0) == &block && previous->auxSuccs.Empty() &&
           block.NumPreds() == 1 && block.GetPred(0) == previous && block.auxPreds.Empty();
}

// Whether the one-word form would do, were the lane mask in VCC.
bool FitsCompactForm(const McVopInst& inst, const McIsa& isa) {
    return !inst.NeedsFullFormForModifiers() && !inst.NeedsFullFormForSourceFiles(isa);
}

bool IsCompactUse(const McInst& user, const McIsa& isa) {
    const McVopInst* vop = user.AsVectorAlu();
    if (!vop) {
        return false;
    }
    if (user.Is(VCndmaskB32)) {
        return IsVectorKind(user.SrcKind(2)) && FitsCompactForm(*vop, isa);
    }
    return user.Is(VAddcCoU32, VSubbrevCoU32, VSubbCoU32) && IsVectorKind(user.SrcKind(1)) &&
           FitsCompactForm(*vop, isa);
}

bool IsCompactDef(const McInst& def, const McIsa& isa) {
    const McVopInst* vop = def.AsVectorAlu();
    return vop && def.IsVectorUnit() && def.IsAlu() &&
           (def.IsCompare() || def.Is(VAddCoU32, VAddcCoU32, VSubCoU32, VSubbCoU32, VSubrevCoU32, VSubbrevCoU32)) &&
           IsVectorKind(def.SrcKind(1)) && FitsCompactForm(*vop, isa);
}

// VCC as the encoder will write it, without a destination that says so.
bool WritesVccImplicitly(const McInst& inst) {
    const bool explicitVcc =
        std::ranges::any_of(inst.Dsts(), [](const McOperand* dst) { return dst && dst->Is(McOperandKind::Vcc); });
    return !explicitVcc &&
           (inst.WritesCondition() || (inst.Kind() == McKind::DivFmas && inst.SrcKind(3) != McOperandKind::Vcc));
}

// A callee uses VCC as it pleases, and nothing saves it around the call.
bool WritesVcc(const McInst& inst) {
    return inst.WritesCondition() || WritesVccImplicitly(inst) || inst.Is(Call);
}

bool IsScalarMemoryLoad(const McInst& inst) {
    return inst.IsLoad() && inst.IsScalarUnit() && !inst.IsAlu();
}

class VccAssignment {
public:
    explicit VccAssignment(McFunc& func)
        : compiler_(func.Compiler()),
          isa_(compiler_.GetHwInfo()),
          order_(ReversePostOrder(func)),
          watchLoads_(compiler_.IsFlagOn(Option::VccZeroClobberWorkaround)),
          records_(compiler_.GetPassArena()),
          readsOuterVcc_(compiler_.GetPassArena()),
          pendingLoads_(compiler_.GetPassArena()) {}

    bool Run() {
        CountUses();
        return Choose();
    }

private:
    McVccCandidate* RecordOf(const McOperand* operand) {
        const auto found = records_.find(operand);
        return found == records_.end() ? nullptr : &found->second;
    }

    void CountUses() {
        const McBlock* previous = nullptr;
        const McBlock* head = nullptr;
        uint32_t position = 0;
        for (const McBlock* block : order_) {
            if (!ContinuesChain(previous, *block)) {
                head = block;
                position = 0;
            }
            previous = block;
            for (const McInst* inst : block->Insts()) {
                if (inst->IsPhi()) {
                    NotePhiReads(*inst);
                } else {
                    CountSources(*inst, head, position);
                }
                for (const McOperand* dst : inst->Dsts()) {
                    if (IsLaneMaskDst(dst)) {
                        McVccCandidate& record = records_[dst];
                        record = {.defPosition = position, .chainHead = head, .isVcc = dst->Is(McOperandKind::Vcc)};
                        if (!record.isVcc && IsCompactDef(*inst, isa_)) {
                            record.compactGain = 1;
                        }
                    }
                }
                ++position;
            }
        }
    }

    void CountSources(const McInst& inst, const McBlock* head, uint32_t position) {
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            McVccCandidate* record = RecordOf(inst.GetSrc(i));
            if (!record) {
                continue;
            }
            if (!inst.AsVectorAlu()) {
                if (inst.IsVccBranch()) {
                    record->feedsVccBranch = true;
                    NoteCopiesForBranch(inst);
                }
            } else {
                record->compactGain += IsCompactUse(inst, isa_);
                ++record->valuUses;
            }
            record->lastUse = &inst;
            record->distance = position - record->defPosition;
            record->crossesChain |= record->chainHead != head;
            if (record->isVcc && record->chainHead != head) {
                readsOuterVcc_.insert(head);
            }
        }
    }

    // A phi takes its value over an edge that VCC does not live across.
    void NotePhiReads(const McInst& phi) {
        for (uint32_t i = 0; i < phi.NumSrcs(); ++i) {
            if (McVccCandidate* record = RecordOf(phi.GetSrc(i))) {
                record->crossesChain = true;
            }
        }
    }

    // A mask that is copied into VCC for the branch feeds it as well.
    void NoteCopiesForBranch(const McInst& branch) {
        for (uint32_t j = 0; j < branch.NumSrcs(); ++j) {
            const McInst* copy = branch.SrcKind(j) == McOperandKind::Vcc ? branch.SrcDef(j) : nullptr;
            if (copy && copy->Is(SMovB64) && copy->SrcKind(0) == McOperandKind::VirtualLaneMask) {
                if (McVccCandidate* copied = RecordOf(copy->GetSrc(0))) {
                    copied->feedsVccBranch = true;
                }
            }
        }
    }

    struct Candidate {
        McOperand* dst = nullptr;
        McInst* def = nullptr;
        uint32_t index = 0;
        uint32_t score = 0;
        uint32_t distance = 0;
        const McInst* lastUse = nullptr;
    };

    bool Choose() {
        const McBlock* previous = nullptr;
        bool reached = false;
        bool locked = false;
        for (McBlock* block : order_) {
            if (!ContinuesChain(previous, *block)) {
                candidate_ = {};
                pendingLoads_.clear();
                locked = readsOuterVcc_.contains(block);
            }
            previous = block;
            for (McInst* inst : block->Insts()) {
                reached |= ReachUses(*inst, locked);
                if (WritesVcc(*inst)) {
                    TakeVccWrite(inst);
                } else if (inst->Is(Merge)) {
                    continue;
                } else if (watchLoads_ && IsScalarMemoryLoad(*inst) &&
                           !(candidate_.dst && RecordOf(candidate_.dst)->isVcc)) {
                    pendingLoads_.push_back(inst->GetDst());
                    candidate_ = {};
                } else {
                    Consider(inst);
                }
            }
        }
        return reached;
    }

    bool ReachUses(const McInst& inst, bool locked) {
        bool reached = false;
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            const McOperand* src = inst.GetSrc(i);
            if (!pendingLoads_.empty() && src && src->IsScalarKind() &&
                std::ranges::find(pendingLoads_, src) != pendingLoads_.end()) {
                pendingLoads_.clear();
            }
            if (candidate_.dst && src == candidate_.dst && candidate_.lastUse == &inst) {
                if (!candidate_.dst->Is(McOperandKind::Vcc) && !locked) {
                    candidate_.def->SetDst(candidate_.index, McOperandKind::Vcc, 0, 8);
                }
                candidate_.dst = nullptr;
                candidate_.def = nullptr;
                reached = true;
            }
        }
        return reached;
    }

    // What VCC held is gone; an explicit write is the new candidate.
    void TakeVccWrite(McInst* inst) {
        candidate_.dst = nullptr;
        candidate_.def = nullptr;
        for (uint32_t k = 0; k < inst->NumDsts(); ++k) {
            if (McOperand* dst = inst->Dsts()[k]; dst && dst->Is(McOperandKind::Vcc)) {
                const McVccCandidate& record = *RecordOf(dst);
                candidate_ = {dst, inst, k, record.valuUses + record.compactGain, record.distance, record.lastUse};
                return;
            }
        }
    }

    void Consider(McInst* inst) {
        for (uint32_t k = 0; k < inst->NumDsts(); ++k) {
            McOperand* dst = inst->Dsts()[k];
            const McVccCandidate* record = RecordOf(dst);
            if (!record ||
                !(record->isVcc || (!record->crossesChain && (!record->feedsVccBranch || pendingLoads_.empty())))) {
                continue;
            }
            if (candidate_.dst && candidate_.dst->Is(McOperandKind::Vcc) && candidate_.lastUse) {
                continue;
            }
            const uint32_t score = record->valuUses + record->compactGain;
            const bool deadCompact = record->valuUses == 0 && record->compactGain != 0 && record->distance == 0;
            if (!candidate_.dst || deadCompact || score > candidate_.score ||
                (score == candidate_.score && record->distance <= candidate_.distance)) {
                candidate_ = {dst, inst, k, score, record->distance, record->lastUse};
            }
        }
    }

    ScCompiler& compiler_;
    const McIsa& isa_;
    McBlockList order_;
    const bool watchLoads_;
    ArenaUnorderedMap<const McOperand*, McVccCandidate> records_;
    ArenaUnorderedSet<const McBlock*> readsOuterVcc_;  // Chain heads.
    ArenaStdVector<const McOperand*> pendingLoads_;
    Candidate candidate_;
};

}  // namespace

bool McFunc::AllocateVcc() {
    return VccAssignment(*this).Run();
}

}  // namespace yub::sc

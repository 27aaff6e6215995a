// Move reuse, before register allocation and the lowering of EXEC.
//
// The lowering materialises constants and copies into virtual registers with moves, one for each reader, and marks
// them removable. Within a block the pass keeps short windows of the latest moves of each register file; a marked move
// whose source equals one in its window becomes a duplicate of that one: its readers read the earlier move's register,
// and once none reads it any longer it goes. A buffer access whose address is a constant near one already in a
// vector register reads that register and puts the difference into its immediate offset.
//
// Needs: virtual registers in SSA form. Keeps: SSA form; the marked instructions and the moves that the windows resolve
// to, which lose their removable mark.

#include "compiler/mcpasses/cleanup/move_reuse.h"

#include <algorithm>
#include <array>

#include "compiler/containers/arena_std.h"
#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/exec/mask_queries.h"

namespace yub::sc {
namespace {

using enum McOperandKind;

// The latest admitted moves of one register file, newest first.
template <size_t kCapacity>
class MoveWindow {
public:
    void Clear() { size_ = 0; }
    std::span<McInst* const> Entries() const { return {entries_.data(), size_}; }
    void PushFront(McInst* move) {
        size_ = std::min(size_ + 1, kCapacity);
        std::shift_right(entries_.begin(), entries_.begin() + size_, 1);
        entries_[0] = move;
    }
    void BringToFront(size_t i) { std::swap(entries_[0], entries_[i]); }
    // The last entry takes its place.
    void Remove(const McInst* move) {
        for (size_t i = 0; i < size_; ++i) {
            if (entries_[i] == move) {
                entries_[i] = entries_[--size_];
                return;
            }
        }
    }

private:
    std::array<McInst*, kCapacity> entries_{};
    size_t size_ = 0;
};

uint32_t DstDwords(const McInst& inst) {
    return inst.GetDst() ? inst.GetDst()->Dwords() : 0;
}

bool SourceHasModifiers(const McInst& move) {
    return move.SrcNegated(0) || move.SrcAbs(0) || move.SrcPartialReadKind(0) != McExtension::None;
}

// Of a move that nothing but its value sets apart from another. What writes lanes outside the mask, what a debugger
// or an export keeps, and what must stay a copy, are left alone.
bool IsPlainMove(const McInst& move, const McFunc& func) {
    return move.NumDsts() == 1 && move.NumSrcs() >= 1 && !SourceHasModifiers(move) &&
           !move.flags.HasAny({McFlag::WritesInactiveLanes, McFlag::KeepCopy, McFlag::Volatile}) &&
           !func.IsMarked(&move);
}

// Both read the same constant, or the same dword of one scalar register.
bool MovSourcesEqual(const McInst& earlier, const McInst& later) {
    if (earlier.SrcIsImm(0) && later.SrcIsImm(0)) {
        const uint32_t dwords = earlier.GetSrc(0)->Dwords();
        if (dwords != later.GetSrc(0)->Dwords() || (dwords != 1 && dwords != 2)) {
            return false;
        }
        return dwords == 1 ? earlier.SrcImm(0) == later.SrcImm(0) : earlier.SrcImm64(0) == later.SrcImm64(0);
    }
    return earlier.SrcKind(0) == VirtualScalar && earlier.GetSrc(0) == later.GetSrc(0) &&
           earlier.GetSrcAccessSize(0) == 4 && later.GetSrcAccessSize(0) == 4 &&
           earlier.GetSrcByteOffset(0) == later.GetSrcByteOffset(0);
}

class MovReusePass {
public:
    explicit MovReusePass(McFunc& func)
        : func_(func),
          compiler_(func.Compiler()),
          duplicateOf_(compiler_.GetPassArena()),
          uses_(compiler_.GetPassArena()),
          dead_(compiler_.GetPassArena()) {}

    uint32_t Run() {
        const uint32_t ids = compiler_.mc.nextInstId;
        duplicateOf_.assign(ids, nullptr);
        CountUses();
        McBlock* mainExit = func_.ExitBlock();
        for (McBlock* block : func_.Blocks()) {
            scalars_.Clear();
            m0s_.Clear();
            vectors_.Clear();
            for (McInst* inst : block->Insts()) {
                Visit(inst);
            }
            if (!KeepsRecords(*block, mainExit)) {
                for (const McInst* inst : block->Insts()) {
                    if (inst->Id() < duplicateOf_.size()) {
                        duplicateOf_[inst->Id()] = nullptr;
                    }
                }
            }
        }
        return rewrites_;
    }

private:
    void CountUses() {
        for (const McBlock* block : func_.Blocks()) {
            for (const McInst* inst : block->Insts()) {
                for (const McSrcEntry& src : inst->Srcs()) {
                    if (src.operand && !src.operand->IsImmediateKind()) {
                        ++uses_[src.operand];
                    }
                }
            }
        }
    }

    // A pixel shader's last block is often the only one after its body.
    bool KeepsRecords(const McBlock& block, const McBlock* mainExit) const {
        return compiler_.Stage() == ShaderStage::Pixel && block.NumSuccs() == 1 && block.GetSucc(0) == mainExit &&
               mainExit->NumPreds() == 1;
    }

    void Visit(McInst* inst) {
        if (WritesExec(*inst)) {
            scalars_.Clear();
            m0s_.Clear();
            vectors_.Clear();
        }
        if (IsPlainMove(*inst, func_) && Admit(inst)) {
            return;
        }
        RewriteSources(inst);
    }

    // Whether the move became a duplicate; otherwise it enters its window, if it has one.
    bool Admit(McInst* move) {
        const McOperandKind dst = move->GetDstKind();
        const McOperandKind src = move->SrcKind(0);
        const uint32_t dwords = DstDwords(*move);
        if (move->Is(McOp::SMovB32) && dwords == 1 && dst == VirtualScalar && src == Immediate) {
            return FindEquivalent(move, scalars_);
        }
        if (move->Is(McOp::SMovB32) && dwords == 1 && dst == VirtualM0 && (src == Immediate || src == VirtualScalar)) {
            return FindEquivalent(move, m0s_);
        }
        if ((move->Is(McOp::VMovB32) && dwords == 1 && dst == VirtualVector &&
             (src == Immediate || src == VirtualScalar)) ||
            (move->Is(McOp::VMovB64) && dwords == 2 && dst == VirtualVector && src == Immediate)) {
            return FindEquivalent(move, vectors_);
        }
        return false;
    }

    template <size_t kCapacity>
    bool FindEquivalent(McInst* move, MoveWindow<kCapacity>& window) {
        if (move->Has(McFlag::RemovableCopy)) {
            const auto entries = window.Entries();
            for (size_t i = 0; i < entries.size(); ++i) {
                McInst* earlier = entries[i];
                if (DstDwords(*earlier) == DstDwords(*move) && MovSourcesEqual(*earlier, *move)) {
                    duplicateOf_[move->Id()] = earlier;
                    earlier->flags.Clear(McFlag::RemovableCopy);
                    window.BringToFront(i);
                    return true;
                }
            }
        }
        window.PushFront(move);
        return false;
    }

    static bool IsCandidateDef(const McInst& def, const McInst& reader, uint32_t i) {
        const McOperandKind kind = reader.SrcKind(i);
        const uint32_t dwords = reader.GetSrc(i)->Dwords();
        return (def.Is(McOp::SMovB32) && dwords == 1 && (kind == VirtualScalar || kind == VirtualM0)) ||
               (def.Is(McOp::VMovB32) && dwords == 1 && kind == VirtualVector) ||
               (def.Is(McOp::VMovB64) && dwords == 2 && kind == VirtualVector);
    }

    void RewriteSources(McInst* inst) {
        ArenaStdVector<McInst*>& dead = dead_;
        dead.clear();
        for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
            McOperand* operand = inst->GetSrc(i);
            if (!operand || operand->IsImmediateKind()) {
                continue;
            }
            McInst* def = operand->def;
            if (!def || !IsCandidateDef(*def, *inst, i)) {
                continue;
            }
            McInst* earlier = def->Id() < duplicateOf_.size() ? duplicateOf_[def->Id()] : nullptr;
            if (earlier) {
                // A wide value read as an even and odd pair of sources is one read.
                const bool pair = i % 2 == 0 && i + 1 < inst->NumSrcs() && inst->GetSrc(i + 1) == operand;
                Redirect(inst, i, earlier->GetDst(), dead);
                if (pair) {
                    Redirect(inst, ++i, earlier->GetDst(), dead, false);
                }
            } else {
                FoldOffset(inst, i, *def, dead);
            }
        }
        for (McInst* move : dead) {
            if (move->IsLive() && uses_[move->GetDst()] == 0) {
                move->RemoveAndDestroy();
            }
        }
    }

    void Redirect(McInst* inst, uint32_t i, McOperand* to, ArenaStdVector<McInst*>& dead, bool counts = true) {
        McOperand* old = inst->GetSrc(i);
        McInst* def = old->def;
        inst->ReplaceSrcKeepSlice(i, to);
        --uses_[old];
        ++uses_[to];
        rewrites_ += counts ? 1 : 0;
        if (def->Has(McFlag::RemovableCopy) && std::ranges::find(dead, def) == dead.end()) {
            dead.push_back(def);
        }
    }

    // address + offset = constant + offset, where another register of the window holds a constant close below.
    void FoldOffset(McInst* inst, uint32_t i, McInst& def, ArenaStdVector<McInst*>& dead) {
        auto* buffer = inst->TryAs<McBufferInst>();
        if (!buffer || i != McBufferInst::kAddressSrc || !buffer->offsetEnable || buffer->indexEnable ||
            buffer->addr64 || !def.Is(McOp::VMovB32) || !def.SrcIsImm(0) || inst->GetSrcByteOffset(i) != 0) {
            return;
        }
        const uint32_t address = buffer->offset + def.SrcImm(0);
        for (McInst* near : vectors_.Entries()) {
            if (near == &def || !near->Is(McOp::VMovB32) || DstDwords(*near) != 1 || !near->SrcIsImm(0)) {
                continue;
            }
            const uint32_t difference = address - near->SrcImm(0);
            if (difference > static_cast<uint32_t>(McBufferInst::kMaxImmOffset) ||
                !buffer->ImmOffsetFits(compiler_.GetHwInfo(), static_cast<int32_t>(difference))) {
                continue;
            }
            near->flags.Clear(McFlag::RemovableCopy);
            Redirect(inst, i, near->GetDst(), dead);
            buffer->offset = difference;
            if (def.Has(McFlag::RemovableCopy)) {
                vectors_.Remove(&def);
            }
            return;
        }
    }

    McFunc& func_;
    ScCompiler& compiler_;
    MoveWindow<2> scalars_;
    MoveWindow<2> m0s_;
    MoveWindow<3> vectors_;
    ArenaStdVector<McInst*> duplicateOf_;  // By instruction id: the earlier move of the same value.
    ArenaUnorderedMap<const McOperand*, uint32_t> uses_;
    ArenaStdVector<McInst*> dead_;  // Of the instruction whose sources are being rewritten.
    uint32_t rewrites_ = 0;
};

}  // namespace

uint32_t ReuseMoves(McFunc& func) {
    return MovReusePass(func).Run();
}

}  // namespace yub::sc

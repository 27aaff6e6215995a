// Export-chain limiting, for geometry shaders. The memory export at the end of the shader reads a chain of memory
// states back to its start: emits (counted), joins of the paths through IFs, and the stores between them, which pass
// the state on. The pass counts, for every emit and join, the fewest and the most emits on any path up to and
// including it, and with these counts removes the emits that come after the declared most vertices on every path (with
// the stores that feed them) and the joins whose inputs all come from one place. Before: the IR is in def-linked form
// without use lists. After: every linked instruction of the chain reads a linked state.
//
// Two container flags tell the later stages what the counts showed: `EmitCountVaries` when some path may emit no
// vertex while others do (or the chain could not be read), and `SameOutputForAllEmits` when the viewport index written
// before every emit is the same value.

#include "compiler/passes/export_chain.h"

#include <algorithm>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/arena_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/include/il/enums.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

constexpr uint32_t kViewportIndexUsage = ToUnderlying(IlUsage::ViewportArrayIndex);

bool IsCounted(const ScInst& inst) {
    return inst.Is(IrOp::EmitVertex, IrOp::EmitThenCut);
}

bool IsChainNode(const ScInst& inst) {
    return (IsCounted(inst) || inst.Is(IrOp::Phi)) && inst.IsLinked();
}

bool HasSrcs(const ScInst& inst) {
    return inst.srcCount > 0;
}

// The state that an instruction of the chain passes on.
ScInst* PassedState(const ScInst& inst) {
    if (inst.Is(IrOp::StoreGeometryOutput, IrOp::KillGeU32)) {
        return inst.GetLastSrcDef();
    }
    return inst.GetOperandDef(1);
}

bool InSubroutine(const ScInst& inst) {
    return inst.block && inst.block->scopeRoot && inst.block->scopeRoot->IsSubrEntry();
}

void Unlink(ScCfg& cfg, ScInst& inst) {
    inst.Unlink(cfg.KeepsUseLists(), true);
}

// Every instruction on the way from source `index` to the node it stands for.
template <typename Visit>
void WalkSegment(const ScInst& inst, int index, Visit visit) {
    ScInst* cur = inst.GetOperandDef(index);
    while (cur && HasSrcs(*cur) && !IsChainNode(*cur)) {
        ScInst* next = PassedState(*cur);
        visit(*cur);
        cur = next;
    }
}

void UnlinkChainSegment(ScCfg& cfg, const ScInst& inst, int index) {
    WalkSegment(inst, index, [&](ScInst& passed) {
        if (passed.IsLinked()) {
            Unlink(cfg, passed);
        }
    });
}

// A move of channel x of a literal.
ScInst* LiteralBehindMove(const ScInst* move) {
    if (!move || !move->WritesPlainRegister() || !move->HasOpFlag(OpFlag::Move) ||
        move->GetSrcSwizzleComp(1, kChannelX) != kChannelX) {
        return nullptr;
    }
    ScInst* literal = move->GetOperandDef(1);
    return literal && literal->IsLiteralDef() && literal->writeMask.Writes(kChannelX) ? literal : nullptr;
}

// Where the count of emits on the way is known, the stores of the segment read their ring offsets from the literals
// themselves.
void ForwardChainLiterals(const ScInst& inst, int index) {
    WalkSegment(inst, index, [](ScInst& passed) {
        constexpr int kStoreWithOffsetSrcs = 3;
        constexpr int kOffsetSrc = 2;
        if (passed.Is(IrOp::StoreGeometryOutput) && passed.srcCount == kStoreWithOffsetSrcs) {
            if (ScInst* literal = LiteralBehindMove(passed.GetOperandDef(kOffsetSrc))) {
                passed.SetOperandDef(kOffsetSrc, literal);
            }
        }
    });
}

// The store of the viewport index that comes before `counted` on its way; null when there is none or when it is not
// the same as `previous`'s.
ScInst* FindChainOutputWrite(const ScCfg& cfg, const ScInst& counted, const ScInst* previous) {
    const std::span<const InterfaceDecl> outputs =
        cfg.HasFlag(CfgFlag::MultipleStreams)
            ? cfg.Target().StreamDecls(static_cast<uint32_t>(counted.Payload().io.stream))
            : cfg.Target().OutputDecls();
    const auto watched = std::ranges::find(outputs, kViewportIndexUsage, &InterfaceDecl::usage);
    if (watched == outputs.end()) {
        return nullptr;
    }
    for (const ScInst* cur = counted.GetOperandDef(1); cur && HasSrcs(*cur) && !IsCounted(*cur) && !cur->IsPhi();
         cur = PassedState(*cur)) {
        if (!cur->Is(IrOp::StoreGeometryOutput)) {
            continue;
        }
        constexpr int kStoreWithOffsetSrcs = 3;
        const ScInst* offset = cur->GetOperandDef(2);
        if (cur->srcCount == kStoreWithOffsetSrcs && offset && offset->WritesPlainRegister()) {
            return nullptr;
        }
        for (int c : cur->writeMask.Written()) {
            if (cur->Payload().io.declaredNumber != static_cast<int32_t>(watched->slot) || !(watched->mask >> c & 1)) {
                continue;
            }
            const bool same = !previous || (cur->GetOperandDef(1) == previous->GetOperandDef(1) &&
                                            cur->GetSrcSwizzleComp(1, c) == previous->GetSrcSwizzleComp(1, c));
            return same ? const_cast<ScInst*>(cur) : nullptr;
        }
    }
    return nullptr;
}

class ChainLimiter {
public:
    explicit ChainLimiter(ScCfg& cfg)
        : cfg_(cfg),
          limit_(cfg.geometry.chainLimit),
          work_(cfg.compiler.GetPassArena()),
          counts_(cfg.compiler.GetPassArena()) {}

    bool Run() {
        ScInst* root = FindMemExportRoot(cfg_);
        if (!root) {
            return false;
        }
        ScInst* top = root->GetOperandDef(1);
        if (!top || InSubroutine(*top)) {
            return false;
        }
        // A cut with nothing emitted after it ends nothing.
        while (top->Is(IrOp::CutStrip)) {
            Unlink(cfg_, *top);
            top = top->GetOperandDef(1);
            if (!top) {
                return GiveUp();
            }
            root->SetOperandDef(1, top);
            root->SetOperandDef(2, top);
            changed_ = true;
        }
        if (top->Is(IrOp::EmitThenCut)) {
            top->ChangeOpcode(IrOp::EmitVertex);
        }
        epoch_ = cfg_.NewMarkEpoch();
        cfg_.flags.Clear(CfgFlag::EmitCountVaries);
        cfg_.flags.Set(CfgFlag::SameOutputForAllEmits);
        work_.PushBack(root);
        if (Descend(top)) {
            Ascend();
        }
        if (changed_) {
            RepairStates();
        }
        return changed_;
    }

private:
    struct Counts {
        uint32_t low = 0;
        uint32_t high = 0;
    };

    bool GiveUp() {
        cfg_.flags.Clear(CfgFlag::SameOutputForAllEmits);
        cfg_.flags.Set(CfgFlag::EmitCountVaries);
        return changed_;
    }

    Counts CountsOf(const ScInst& node) const { return HasSrcs(node) ? counts_.at(node.id) : Counts{}; }

    // Pushes the nodes from `cur` back to the first one counted already, or to the chain's start. False when the
    // chain cannot be read on, and the run ends.
    bool Descend(ScInst* cur) {
        counted_ = {};
        while (true) {
            if (!cur) {
                GiveUp();
                return false;
            }
            if (!HasSrcs(*cur)) {
                return true;
            }
            if (InSubroutine(*cur)) {
                return false;
            }
            if (cur->mark == epoch_) {
                counted_ = counts_.at(cur->id);
                return true;
            }
            counts_[cur->id] = {};
            work_.PushBack(cur);
            if ((cur->IsPhi() && cur->block->IsLoopHeader()) || !(IsCounted(*cur) || cur->IsPhi())) {
                GiveUp();
                return false;
            }
            cur = ResolveChainSource(*cur, 1);
        }
    }

    void Ascend() {
        while (!work_.Empty()) {
            ScInst& top = *work_.Back();
            if (IsCounted(top)) {
                FinishCounted(top);
            } else if (top.IsPhi()) {
                ScInst* pending = FinishJoin(top);
                if (pending && !Descend(pending)) {
                    return;
                }
            } else {
                FinishExport(top);
            }
        }
    }

    void FinishCounted(ScInst& emit) {
        work_.PopBack();
        emit.mark = epoch_;
        ++counted_.low;
        ++counted_.high;
        counts_[emit.id] = counted_;
        if (counted_.high > limit_) {
            if (counted_.low > limit_) {
                UnlinkChainSegment(cfg_, emit, 1);
                Unlink(cfg_, emit);
                changed_ = true;
            }
            return;
        }
        if (ScInst* kill = emit.GetOperandDef(1); kill && kill->Is(IrOp::KillGeU32)) {
            ScInst* before = kill->GetLastSrcDef();
            Unlink(cfg_, *kill);
            emit.SetOperandDef(1, before);
            emit.SetOperandDef(2, before);
            changed_ = true;
        }
        if (counted_.low == counted_.high) {
            ForwardChainLiterals(emit, 1);
            changed_ = true;
        }
        if (cfg_.HasFlag(CfgFlag::SameOutputForAllEmits)) {
            previousWrite_ = FindChainOutputWrite(cfg_, emit, previousWrite_);
            if (!previousWrite_) {
                cfg_.flags.Clear(CfgFlag::SameOutputForAllEmits);
            }
        }
    }

    // Null when the join is done; otherwise the node of an input that must be counted first.
    ScInst* FinishJoin(ScInst& join) {
        Counts merged{.low = UINT32_MAX, .high = 0};
        bool same = true;
        const ScInst* first = nullptr;
        for (int k = 1; k <= join.srcCount; ++k) {
            ScInst* node = ResolveChainSource(join, k);
            if (!node) {
                GiveUp();
                work_.Clear();
                return nullptr;
            }
            if (HasSrcs(*node) && node->mark != epoch_) {
                return node;
            }
            const Counts in = CountsOf(*node);
            const bool direct = join.GetOperandDef(k) == node;
            if (in.low < limit_ && !direct) {
                same = false;
                if (in.low == in.high) {
                    ForwardChainLiterals(join, k);
                    changed_ = true;
                }
            }
            if (in.low >= limit_) {
                UnlinkChainSegment(cfg_, join, k);
                if (!direct) {
                    join.ReplaceOperandDef(k, node);
                }
                changed_ = true;
            }
            merged.low = std::min(merged.low, in.low);
            merged.high = std::max(merged.high, in.high);
            if (k == 1) {
                first = node;
            } else if (node != first) {
                same = false;
            }
        }
        join.mark = epoch_;
        counts_[join.id] = merged;
        counted_ = merged;
        work_.PopBack();
        if (same) {
            for (int k = 1; k <= join.srcCount; ++k) {
                UnlinkChainSegment(cfg_, join, k);
            }
            Unlink(cfg_, join);
            changed_ = true;
        } else if (merged.low != merged.high && merged.low == 0) {
            cfg_.flags.Set(CfgFlag::EmitCountVaries);
        }
        return nullptr;
    }

    void FinishExport(ScInst& root) {
        work_.PopBack();
        ScInst* node = ResolveChainSource(root, 1);
        if (node && root.GetOperandDef(1) != node) {
            root.SetOperandDef(1, node);
            root.ReplaceOperandDef(2, node, false);
        }
    }

    // Instructions that read a state that went read the linked state before it.
    void RepairStates() const {
        for (ScBlock* block : cfg_.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                for (int i = 1; i <= inst->srcCount; ++i) {
                    ScInst* def = inst->GetOperandDef(i);
                    while (def && !def->IsLinked() && def->DstKind() == OperandKind::Memory) {
                        def = PassedState(*def);
                    }
                    if (def != inst->GetOperandDef(i)) {
                        inst->SetOperandDef(i, def);
                    }
                }
            }
        }
    }

    ScCfg& cfg_;
    const uint32_t limit_;
    ArenaVector<ScInst*> work_;
    ArenaUnorderedMap<uint32_t, Counts> counts_;
    uint32_t epoch_ = 0;
    Counts counted_;
    ScInst* previousWrite_ = nullptr;
    bool changed_ = false;
};

}  // namespace

ScInst* FindMemExportRoot(const ScCfg& cfg) {
    for (ScInst* root : cfg.rootSet) {
        if (root->IsLinked() && root->block && root->Is(IrOp::Export) && root->DstKind() == OperandKind::Memory) {
            return root;
        }
    }
    return nullptr;
}

ScInst* ResolveChainSource(const ScInst& inst, int index) {
    ScInst* cur = inst.GetOperandDef(index);
    while (cur && HasSrcs(*cur) && !IsChainNode(*cur)) {
        cur = PassedState(*cur);
    }
    return cur;
}

bool LimitExportChain(ScCfg& cfg) {
    return ChainLimiter(cfg).Run();
}

}  // namespace yub::sc

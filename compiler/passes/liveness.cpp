#include "compiler/passes/liveness.h"

#include <algorithm>
#include <optional>

#include "compiler/containers/arena_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"

namespace yub::sc {
namespace {

using Bit = std::optional<uint32_t>;

// What an analysis tracks, and where it keeps its results.
struct Tracked {
    Bit (*read)(const OperandRecord& src);
    Bit (*written)(const ScInst& inst);
    BitVector* ScBlock::*liveIn;
    BitVector* ScBlock::*liveOut;
};

Bit TempBit(const ScOperand* value) {
    return value && value->kind == OperandKind::Temp && value->tempIndex >= 0 ? Bit(value->tempIndex) : Bit();
}

Bit InstBit(const ScInst* inst) {
    return inst && inst->WritesPlainRegister() ? Bit(inst->id) : Bit();
}

constexpr Tracked kTemporaries{
    [](const OperandRecord& src) { return TempBit(src.value); },
    [](const ScInst& inst) {
        return TempBit(inst.HasDst() && !inst.HasFlag(InstFlag::ExternalDst) ? inst.GetDst() : nullptr);
    },
    &ScBlock::liveIn,
    &ScBlock::liveOut,
};

constexpr Tracked kInstructions{
    [](const OperandRecord& src) { return InstBit(src.def); },
    [](const ScInst& inst) { return InstBit(&inst); },
    &ScBlock::instLiveIn,
    &ScBlock::instLiveOut,
};

// Each value that the sets take is also listed once, in `uses` or `defs`, so that the values of a block can be
// visited without a walk over all the words of its sets.
void AddToUseDefSets(const ScInst& inst, const Tracked& tracked, ArenaVector<uint32_t>& uses,
                     ArenaVector<uint32_t>& defs) {
    const ScBlock& block = *inst.block;
    for (const OperandRecord& src : inst.Srcs()) {
        if (const Bit bit = tracked.read(src); bit && !block.defSet->TestBit(*bit) && !block.useSet->TestBit(*bit)) {
            block.useSet->SetBit(*bit);
            uses.PushBack(*bit);
        }
    }
    if (const Bit bit = tracked.written(inst); bit && !block.defSet->TestBit(*bit)) {
        block.defSet->SetBit(*bit);
        defs.PushBack(*bit);
    }
}

// The block's use and def sets; the live sets come from the fixpoint.
void InitLiveSets(ScBlock& block, const Tracked& tracked, size_t bitCount, ArenaVector<uint32_t>& uses,
                  ArenaVector<uint32_t>& defs) {
    for (BitVector* ScBlock::*set : {&ScBlock::useSet, &ScBlock::defSet}) {
        block.*set = BitVector::Create(block.compiler->GetPassArena(), bitCount);
    }
    for (const ScInst* inst : block.Insts()) {
        AddToUseDefSets(*inst, tracked, uses, defs);
    }
}

// Only what some block reads before it writes it can be live anywhere. The fixpoint runs over those values alone,
// numbered densely, so that its sets are as long as the values that cross blocks are many, not all values.
class ExposedValues {
public:
    ExposedValues(ScCfg& cfg, const Tracked& tracked, size_t bitCount)
        : arena_(cfg.compiler.GetPassArena()),
          exposed_(arena_, bitCount),
          dense_(arena_.NewArray<uint32_t>(bitCount)),
          values_(arena_),
          uses_(arena_),
          defs_(arena_),
          lists_(arena_.NewArray<Lists>(cfg.compiler.ir.nextBlockId)) {
        for (ScBlock* block : cfg.Blocks()) {
            Lists& lists = lists_[block->id];
            lists.firstUse = uses_.Size();
            lists.firstDef = defs_.Size();
            InitLiveSets(*block, tracked, bitCount, uses_, defs_);
            lists.endUse = uses_.Size();
            lists.endDef = defs_.Size();
            for (uint32_t i = lists.firstUse; i < lists.endUse; ++i) {
                exposed_.SetBit(uses_[i]);
            }
        }
        for (uint32_t bit : exposed_) {
            dense_[bit] = values_.Size();
            values_.PushBack(bit);
        }
    }

    size_t Count() const { return values_.Size(); }

    // The block's use and def sets over the exposed values alone.
    void Narrow(const ScBlock& block, BitVector& use, BitVector& def) const {
        const Lists& lists = lists_[block.id];
        for (uint32_t i = lists.firstUse; i < lists.endUse; ++i) {
            use.SetBit(dense_[uses_[i]]);
        }
        for (uint32_t i = lists.firstDef; i < lists.endDef; ++i) {
            if (const uint32_t bit = defs_[i]; exposed_.TestBit(bit)) {
                def.SetBit(dense_[bit]);
            }
        }
    }

    BitVector* Widen(const BitVector& dense, size_t bitCount) const {
        BitVector* wide = BitVector::Create(arena_, bitCount);
        for (uint32_t index : dense) {
            wide->SetBit(values_[index]);
        }
        return wide;
    }

private:
    Arena& arena_;
    BitVector exposed_;
    std::span<uint32_t> dense_;  // By value: its place among the exposed ones.
    ArenaVector<uint32_t> values_;
    // What each block's use and def sets hold, as places in `uses_` and `defs_`.
    struct Lists {
        uint32_t firstUse, endUse, firstDef, endDef;
    };
    ArenaVector<uint32_t> uses_;
    ArenaVector<uint32_t> defs_;
    std::span<Lists> lists_;
};

// The sets only grow, so each step can add to them in place.
void Solve(ScCfg& cfg, const Tracked& tracked, size_t bitCount) {
    Arena& arena = cfg.compiler.GetPassArena();
    const ExposedValues exposed(cfg, tracked, bitCount);
    struct DenseSets {
        BitVector use, def, in, out;
    };
    std::span<DenseSets> sets = arena.NewArray<DenseSets>(cfg.compiler.ir.nextBlockId);
    const auto setsOf = [&](const ScBlock* block) -> DenseSets& { return sets[block->id]; };
    for (ScBlock* block : cfg.Blocks()) {
        DenseSets& dense = setsOf(block);
        for (BitVector* set : {&dense.use, &dense.def, &dense.in, &dense.out}) {
            *set = BitVector(arena, exposed.Count());
        }
        exposed.Narrow(*block, dense.use, dense.def);
    }
    for (bool changed = true; std::exchange(changed, false);) {
        for (const ScBlock* block : cfg.GetDfsPostorder()) {
            DenseSets& dense = setsOf(block);
            for (const ScBlock* succ : block->succs) {
                dense.out.Or(setsOf(succ).in);
            }
            changed |= dense.in.Or(dense.use);
            changed |= dense.out.OrAndNot(dense.in, dense.def);
        }
    }
    for (ScBlock* block : cfg.Blocks()) {
        block->*tracked.liveIn = exposed.Widen(setsOf(block).in, bitCount);
        block->*tracked.liveOut = exposed.Widen(setsOf(block).out, bitCount);
    }
}

// Uses up the block's live-out set.
uint64_t MaxLiveIn(ScBlock& block) {
    BitVector& live = *block.instLiveOut;
    uint64_t count = live.Count();
    uint64_t most = count;
    for (const ScInst* inst : block.InstsReversed()) {
        for (const OperandRecord& src : inst->Srcs()) {
            if (const Bit bit = InstBit(src.def); bit && !live.TestBit(*bit)) {
                live.SetBit(*bit);
                most = std::max(most, ++count);
            }
        }
        if (const Bit bit = InstBit(inst); bit && live.TestBit(*bit)) {
            live.ClearBit(*bit);
            --count;
        }
    }
    return most;
}

}  // namespace

void ComputeLiveness(ScCfg& cfg) {
    const IrCounters& counters = cfg.compiler.ir;
    Solve(cfg, kTemporaries, std::max<size_t>(counters.nextValueId, counters.nextTempIndex));
}

void ComputeInstLiveness(ScCfg& cfg) {
    Solve(cfg, kInstructions, cfg.compiler.ir.nextInstId);
}

uint64_t ComputeMaxLiveCount(ScCfg& cfg) {
    ComputeInstLiveness(cfg);
    uint64_t most = 0;
    for (ScBlock* block : cfg.Blocks()) {
        most = std::max(most, MaxLiveIn(*block));
        block->useSet = block->defSet = block->instLiveIn = block->instLiveOut = nullptr;
    }
    return most;
}

}  // namespace yub::sc

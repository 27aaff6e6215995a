#include "compiler/passes/liveness.h"

#include <algorithm>
#include <optional>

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

void AddToUseDefSets(const ScInst& inst, const Tracked& tracked) {
    const ScBlock& block = *inst.block;
    for (const OperandRecord& src : inst.Srcs()) {
        if (const Bit bit = tracked.read(src); bit && !block.defSet->TestBit(*bit)) {
            block.useSet->SetBit(*bit);
        }
    }
    if (const Bit bit = tracked.written(inst)) {
        block.defSet->SetBit(*bit);
    }
}

void InitLiveSets(ScBlock& block, const Tracked& tracked, size_t bitCount) {
    for (BitVector* ScBlock::*set : {&ScBlock::useSet, &ScBlock::defSet, tracked.liveIn, tracked.liveOut}) {
        block.*set = BitVector::Create(block.compiler->GetPassArena(), bitCount);
    }
    for (const ScInst* inst : block.Insts()) {
        AddToUseDefSets(*inst, tracked);
    }
}

// The sets only grow, so each step can add to them in place.
void Solve(ScCfg& cfg, const Tracked& tracked, size_t bitCount) {
    for (ScBlock* block : cfg.Blocks()) {
        InitLiveSets(*block, tracked, bitCount);
    }
    for (bool changed = true; std::exchange(changed, false);) {
        for (const ScBlock* block : cfg.GetDfsPostorder()) {
            BitVector& in = *(block->*tracked.liveIn);
            BitVector& out = *(block->*tracked.liveOut);
            for (const ScBlock* succ : block->succs) {
                out.Or(*(succ->*tracked.liveIn));
            }
            changed |= in.Or(*block->useSet);
            changed |= out.OrAndNot(in, *block->defSet);
        }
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

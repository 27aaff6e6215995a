#include "compiler/passes/fetches/place_fetches.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"

namespace yub::sc {
namespace {

// By id: the instructions that have the flag, and all that are computed from them.
BitVector ComputedFrom(ScCfg& cfg, OpFlag origin) {
    Arena& arena = cfg.compiler.GetPassArena();
    BitVector reached(arena, cfg.compiler.ir.nextInstId);
    ArenaVector<const ScInst*> work(arena);
    const auto reach = [&](const ScInst* inst) {
        if (!reached.TestBit(inst->id)) {
            reached.SetBit(inst->id);
            work.PushBack(inst);
        }
    };
    for (const ScBlock* block : cfg.Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            if (inst->HasOpFlag(origin)) {
                reach(inst);
            }
        }
    }
    while (!work.Empty()) {
        std::ranges::for_each(work.PopBack()->users, reach);
    }
    return reached;
}

bool UsesTextureUnit(const ScBlock* block) {
    return block &&
           std::ranges::any_of(block->Insts(), [](const ScInst* inst) { return inst->HasOpFlag(OpFlag::TextureUnit); });
}

bool HoldsMutableState(const ScInst* def) {
    return def && (def->HasMemoryDst() || def->WritesSrOrSbi() || def->DstKind() == OperandKind::GlobalMemory ||
                   def->DstKind() == OperandKind::PersistentMemory || def->DstKind() == OperandKind::Fence);
}

}  // namespace

bool IsFreeToMove(const ScInst& inst) {
    using enum IrOp;
    return (inst.HasRenamableDst() || inst.Is(SetBufferIndex)) && !inst.IsRoot() &&
           !inst.HasFlag(InstFlag::Immovable) &&
           !inst.Is(Phi, CallReturn, Ballot, ReadFirstLane, ReceiveLane, ReadAccessStatus) &&
           !inst.HasOpFlag(OpFlag::Timer, OpFlag::Lds, OpFlag::Gds, OpFlag::UavLoad, OpFlag::UavLoadRaw) &&
           std::ranges::none_of(inst.Srcs(), HoldsMutableState, &OperandRecord::def);
}

void MarkIfConditions(ScCfg& cfg) {
    const BitVector fromImages = ComputedFrom(cfg, OpFlag::TextureUnit);
    const BitVector fromInputs = ComputedFrom(cfg, OpFlag::Input);
    for (ScBlock* block : cfg.Blocks()) {
        ScIfHeader* header = block->As<ScIfHeader>();
        if (!header || header->IsShortIf()) {
            continue;
        }
        const bool fromBoth = fromImages.TestBit(header->cond->id) && fromInputs.TestBit(header->cond->id);
        const bool hoists = fromBoth && !(header->ArmsAreSingleBlocks() &&
                                          (UsesTextureUnit(header->thenArm) || UsesTextureUnit(header->elseArm)));
        header->SetFlag(BlockFlag::FetchesHoisted, hoists);
        header->SetFlag(BlockFlag::ConditionFromFetch, !hoists);
    }
}

void PlaceFetches(ScCfg& cfg) {
    const ScCompiler& compiler = cfg.compiler;
    MarkIfConditions(cfg);
    if (!compiler.IsFlagOn(Option::MoveFetchesOutOfBranches) || compiler.Stage() != ShaderStage::Pixel ||
        compiler.GetIfConversionMode() == IfConversionMode::Always) {
        return;
    }
    if (!compiler.IsFlagOn(Option::IgnoreFetchesInControlFlow)) {
        HoistFetches(cfg);
    }
    BuildMirrorBlocks(cfg);
}

}  // namespace yub::sc

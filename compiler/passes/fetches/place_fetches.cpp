/*
 * Decides for each longer IF how its condition relates to fetches, then runs the passes that move
 * fetches out of or into conditional code. The decision rests on a forward walk over user lists
 * from texture instructions and from inputs. It is left as flags on the headers, which the sinking
 * pass reads later, so the marking has to come first. IsFreeToMove is the test that both moving
 * passes share.
 */
#include "compiler/passes/fetches/place_fetches.h"

#include <algorithm>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"

namespace yub::sc {
namespace {

// By id: the instructions that use the texture unit, and those that read an input, each with all that is computed from
// them. One walk over the instructions finds both kinds.
struct FetchOrigins {
    BitVector fromImages;
    BitVector fromInputs;
};

// The bit vectors are sized by the ids handed out so far, so the result does not cover
// instructions created afterwards.
FetchOrigins ComputedFromFetches(ScCfg& cfg) {
    Arena& arena = cfg.compiler.GetPassArena();
    FetchOrigins origins{BitVector(arena, cfg.compiler.ir.nextInstId), BitVector(arena, cfg.compiler.ir.nextInstId)};
    ArenaVector<std::pair<BitVector*, const ScInst*>> work(arena);
    const auto reach = [&](BitVector& reached, const ScInst* inst) {
        // The bit is set as the instruction is queued, so each set takes it once and a cycle
        // through a phi ends.
        if (!reached.TestBit(inst->id)) {
            reached.SetBit(inst->id);
            work.PushBack({&reached, inst});
        }
    };
    for (const ScBlock* block : cfg.Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            if (inst->HasOpFlag(OpFlag::TextureUnit)) {
                reach(origins.fromImages, inst);
            }
            if (inst->HasOpFlag(OpFlag::Input)) {
                reach(origins.fromInputs, inst);
            }
        }
    }
    while (!work.Empty()) {
        const auto [reached, inst] = work.PopBack();
        for (const ScInst* user : inst->users) {
            reach(*reached, user);
        }
    }
    return origins;
}

// The if headers whose condition decides where fetches go.
bool IsMarkedHeader(const ScIfHeader* header) {
    // A short IF is passed over and gets neither flag here.
    return header && !header->IsShortIf();
}

bool UsesTextureUnit(const ScBlock* block) {
    return block &&
           std::ranges::any_of(block->Insts(), [](const ScInst* inst) { return inst->HasOpFlag(OpFlag::TextureUnit); });
}

// What such a definition stands for can be written again, so moving its reader across a write
// could change the value read.
bool HoldsMutableState(const ScInst* def) {
    return def && (def->HasMemoryDst() || def->WritesSrOrSbi() || def->DstKind() == OperandKind::GlobalMemory ||
                   def->DstKind() == OperandKind::PersistentMemory || def->DstKind() == OperandKind::Fence);
}

}  // namespace

// This judges the instruction alone. A caller that moves it must see to it that its sources still
// come before the new place.
bool IsFreeToMove(const ScInst& inst) {
    using enum IrOp;
    return (inst.HasRenamableDst() || inst.Is(SetBufferIndex)) && !inst.IsRoot() &&
           !inst.HasFlag(InstFlag::Immovable) &&
           !inst.Is(Phi, CallReturn, Ballot, ReadFirstLane, ReceiveLane, ReadAccessStatus) &&
           !inst.HasOpFlag(OpFlag::Timer, OpFlag::Lds, OpFlag::Gds, OpFlag::UavLoad, OpFlag::UavLoadRaw) &&
           std::ranges::none_of(inst.Srcs(), HoldsMutableState, &OperandRecord::def);
}

void MarkIfConditions(ScCfg& cfg) {
    // Without such a header what the instructions are computed from is not asked.
    if (std::ranges::none_of(cfg.Blocks(), [](ScBlock* block) { return IsMarkedHeader(block->As<ScIfHeader>()); })) {
        return;
    }
    const FetchOrigins origins = ComputedFromFetches(cfg);
    for (ScBlock* block : cfg.Blocks()) {
        ScIfHeader* header = block->As<ScIfHeader>();
        if (!IsMarkedHeader(header)) {
            continue;
        }
        // An input used as the coordinate of a sample whose result is compared puts the comparison
        // in both sets, as the sample is itself a user of the input.
        const bool fromBoth =
            origins.fromImages.TestBit(header->cond->id) && origins.fromInputs.TestBit(header->cond->id);
        // Even with a condition from both, two single-block arms of which at least one uses the
        // texture unit turn hoisting down.
        const bool hoists = fromBoth && !(header->ArmsAreSingleBlocks() &&
                                          (UsesTextureUnit(header->thenArm) || UsesTextureUnit(header->elseArm)));
        header->SetFlag(BlockFlag::FetchesHoisted, hoists);
        header->SetFlag(BlockFlag::ConditionFromFetch, !hoists);
    }
}

void PlaceFetches(ScCfg& cfg) {
    const ScCompiler& compiler = cfg.compiler;
    MarkIfConditions(cfg);
    // The marks above are made for every stage; only the moves depend on the stage and the
    // options.
    if (!compiler.IsFlagOn(Option::MoveFetchesOutOfBranches) || compiler.Stage() != ShaderStage::Pixel ||
        compiler.GetIfConversionMode() == IfConversionMode::Always) {
        return;
    }
    if (!compiler.IsFlagOn(Option::IgnoreFetchesInControlFlow)) {
        HoistFetches(cfg);
    }
    // After hoisting, since this pass refuses to sink into a block when the IF header it finds
    // above carries FetchesHoisted.
    BuildMirrorBlocks(cfg);
}

}  // namespace yub::sc

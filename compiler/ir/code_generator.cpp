#include "compiler/ir/code_generator.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

// Returns the last block that has been emitted.
ScBlock* EmitFrom(ScBlock* block, ScCodeGenerator& generator) {
    bool viaContinue = false;
    ScIfHeader* header = block->As<ScIfHeader>();
    if (header && header->IsEmptyDiamond(viaContinue) && generator.TryCollapseIfDiamond(*header, viaContinue)) {
        return header->footer;
    }
    ScIfHeader* opener = block->NumPreds() > 0 ? block->GetPred(0)->As<ScIfHeader>() : nullptr;
    if (opener && opener->elseArm == block) {
        generator.OnIfBranchBlock(*opener);
    }
    generator.EmitBlock(*block);
    return block;
}

}  // namespace

ScCodeGenContext::ScCodeGenContext(ScCfg& cfg)
    : cfg(cfg),
      generator(*cfg.Target().CreateCodeGenerator()),
      openIfs(cfg.compiler.GetPassArena()),
      labels(cfg.compiler.GetPassArena()) {
    generator.Init(*this);
}

void ScCodeGenContext::Generate() {
    generator.SetupStage();
    for (ScBlock* block = cfg.FirstBlock(); block; block = block->next) {
        block = EmitFrom(block, generator);
    }
    generator.FinishFunction();
    std::ranges::transform(cfg.codeGenStatistics, statistics, cfg.codeGenStatistics.begin(), std::plus());
    generator.EndEmission();
}

void ScCodeGenerator::EmitIfHeaderS(ScIfHeader& header) {
    // The condition of a short IF is the value, 0 or 1, that it tests for.
    const bool whenClear = static_cast<int>(header.cond->Payload().condition) != 1;
    const int32_t constant = header.cond->GetOperandDef(1)->DstNumber();
    EmitInsts(header);
    Context().openIfs.PushBack(MakeBranch(whenClear, constant));
}

void EmitBlocks(ScCfg& cfg) {
    ScCodeGenContext context(cfg);
    context.Generate();

    for (const ScBlock* block : cfg.Blocks()) {
        if (block->nestLevel > cfg.Target().Limits().maxLoopIterations) {
            cfg.compiler.Abort(ScStatus::LoopsTooDeep);
        }
    }
    if (context.generator.HasEmitError()) {
        cfg.compiler.Abort(ScStatus::ProgramTooLarge);
    }
    if (!cfg.Target().IsEmissionFinal()) {
        cfg.compiler.OfferRetryAfterSuccess();
    }
    context.generator.CompleteCompile();
}

}  // namespace yub::sc

/*
 * Wraps IR passes in steps that both compile paths call, each with its own conditions and its own
 * runner for the IR form. Most steps keep the pass arena, so their temporaries pile up until a
 * later step releases it, as the input-copy step does. The output and export steps look at the
 * shader stage first, and the export step calls the dead-code step when it has changed something.
 */
#include "compiler/core/driver/shared_passes.h"

#include "compiler/ir/cfg.h"
#include "compiler/passes/channels/channel_passes.h"
#include "compiler/passes/dead_code.h"
#include "compiler/passes/export_chain.h"
#include "compiler/passes/export_resources.h"
#include "compiler/passes/output_dependences.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "support/not_built.h"

namespace yub::sc {

void RunChannelPasses(ScCompiler& compiler, bool fullScalarise, bool splitLastChannel) {
    ScCfg& cfg = compiler.GetCfg();
    const PassRunner passes(compiler, CodeForm::Ir);
    passes.RunKeepingArena("split-channels", [&] { SplitChannels(cfg, fullScalarise, splitLastChannel); });
    passes.RunKeepingArena("narrow-channels", [&] { NarrowChannels(cfg); });
}

void RunDeadCodePass(ScCompiler& compiler) {
    PassRunner(compiler, CodeForm::Ir).RunKeepingArena("dead-code", [&] { EliminateDeadCode(compiler.GetCfg()); });
}

void RunOutputDependencePass(ScCompiler& compiler) {
    if (HasVertexOutputs(compiler.Stage())) {
        const PassRunner passes(compiler, CodeForm::Ir);
        passes.RunKeepingArena("output-dependences", [&] { MarkOutputDependences(compiler.GetCfg()); });
    }
    // Set for pixel and compute programs too, although no pass ran for them: there the flag means
    // that nothing needed marking.
    compiler.GetCfg().flags.Set(CfgFlag::OutputDependencesMarked);
}

void RunEmptyBlockPass(ScCompiler& compiler) {
    const PassRunner passes(compiler, CodeForm::Ir);
    passes.RunKeepingArenaIf(Option::RemoveEmptyBlocks, "empty-blocks", [&] { RemoveEmptyBlocks(compiler.GetCfg()); });
}

void RunExportChainPass(ScCompiler& compiler) {
    if (compiler.Stage() != ShaderStage::Geometry) {
        return;
    }
    const PassRunner passes(compiler, CodeForm::Ir);
    bool changed = false;
    passes.RunKeepingArena("export-chains", [&] { changed = LimitExportChain(compiler.GetCfg()); });
    // The clean-up may remove instructions and the block orders are out of date, so the orders are
    // dropped before the simple blocks are inserted.
    if (changed) {
        RunDeadCodePass(compiler);
        compiler.GetCfg().InvalidateBlockOrders();
        passes.RunKeepingArena("simple-blocks", [&] { InsertSimpleBlocks(compiler.GetCfg()); });
    }
}

void RunInputCopyPass(ScCompiler& compiler) {
    PassRunner(compiler, CodeForm::Ir).Run("input-copies", [&] { BindExportResources(compiler.GetCfg()); });
}

}  // namespace yub::sc

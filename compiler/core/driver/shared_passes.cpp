#include "compiler/core/driver/shared_passes.h"

#include "compiler/ir/cfg.h"
#include "compiler/passes/dead_code.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "support/not_built.h"

namespace yub::sc {

void RunChannelPasses(ScCompiler& compiler, [[maybe_unused]] bool fullScalarise,
                      [[maybe_unused]] bool splitLastChannel) {
    const PassRunner passes(compiler, CodeForm::Ir);
    passes.RunKeepingArena("split-channels", [] { NOT_BUILT("channel splitting"); });
    passes.RunKeepingArena("narrow-channels", [] { NOT_BUILT("channel narrowing"); });
}

void RunDeadCodePass(ScCompiler& compiler) {
    PassRunner(compiler, CodeForm::Ir).RunKeepingArena("dead-code", [&] { EliminateDeadCode(compiler.GetCfg()); });
}

void RunOutputDependencePass(ScCompiler& compiler) {
    if (HasVertexOutputs(compiler.Stage())) {
        const PassRunner passes(compiler, CodeForm::Ir);
        passes.RunKeepingArena("output-dependences", [] { NOT_BUILT("output-dependence marking"); });
    }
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
    passes.RunKeepingArena("export-chains", [&] { changed = NOT_BUILT("export-chain limiting"); });
    if (changed) {
        RunDeadCodePass(compiler);
        compiler.GetCfg().InvalidateBlockOrders();
        passes.RunKeepingArena("simple-blocks", [&] { InsertSimpleBlocks(compiler.GetCfg()); });
    }
}

void RunInputCopyPass(ScCompiler& compiler) {
    PassRunner(compiler, CodeForm::Ir).Run("input-copies", [] { NOT_BUILT("export resources and input relocation"); });
}

}  // namespace yub::sc

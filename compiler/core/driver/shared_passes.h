#pragma once

// The steps over the IR that the machine path and the VLIW path have in common.

#include "compiler/core/driver/pass_runner.h"

namespace yub::sc {

// Every stage before the rasteriser.
constexpr bool HasVertexOutputs(ShaderStage stage) {
    return stage != ShaderStage::Pixel && stage != ShaderStage::Compute;
}

void RunChannelPasses(ScCompiler& compiler, bool fullScalarise, bool splitLastChannel);
void RunDeadCodePass(ScCompiler& compiler);
void RunOutputDependencePass(ScCompiler& compiler);
void RunEmptyBlockPass(ScCompiler& compiler);
// Does nothing to other stages than the geometry stage.
void RunExportChainPass(ScCompiler& compiler);
void RunInputCopyPass(ScCompiler& compiler);

}  // namespace yub::sc

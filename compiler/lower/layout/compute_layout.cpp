/*
 * Completes a compute shader's output, with the common part built first because Resources()
 * reports the user register count that only the base's Build settles.
 */
#include "compiler/lower/layout/stage_layouts.h"

namespace yub::sc {

void ComputeRegLayout::Build(ScCompileOutput& out) {
    ShaderRegLayout::Build(out);
    out.programWord = PackComputeProgramWord({
        .resources = Resources(),
        .loadsGroupId = loadsGroupId,
        .loadsGroupInfo = loadsWaveInfo,
        .lastThreadIdComponent = lastThreadIdComponent,
        .ldsUnits = LdsUnits(),
    });
    out.compute = {.groupSize = groupSize, .gdsBytes = gdsBytes};
}

}  // namespace yub::sc

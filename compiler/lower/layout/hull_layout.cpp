/*
 * Fills in a hull shader's output after the common part: patch shape, factor size, and the points
 * that the recorded accesses touch.
 */
#include "compiler/lower/layout/interface_tables.h"
#include "compiler/lower/layout/stage_layouts.h"

namespace yub::sc {
namespace {

// Outer plus inner factors: 2 + 0, 3 + 1 or 4 + 2, so a triangle patch takes 16 bytes.
uint32_t TessFactorCount(TessDomain domain) {
    return domain == TessDomain::Isoline ? 2 : domain == TessDomain::Triangle ? 4 : 6;
}

}  // namespace

void HullRegLayout::Build(ScCompileOutput& out) {
    ShaderRegLayout::Build(out);
    out.programWord = PackHullProgramWord(Resources(), UsesOffchipTessellation(), loadsWaveInfo);

    static_cast<ScPatchShape&>(out.hull) = patch;
    out.hull.tessFactorBytes = 4 * TessFactorCount(patch.domain);
    BuildPointUsage(instRecords, ElementAccess::InputPoint, out.hull.inputUsage);
    BuildPointUsage(instRecords, ElementAccess::OutputPoint, out.hull.outputUsage);
}

}  // namespace yub::sc

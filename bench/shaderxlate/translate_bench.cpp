/*
 * Times the translation of a vertex shader whose body is built to a requested length, and fits the
 * times to linear growth in that length. The shader is assembled before the timed loop, so each
 * pass measures one translation into a fresh IlProgram.
 */
#include <benchmark/benchmark.h>

#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub {
namespace {

std::vector<uint32_t> VertexShader(int64_t instructionCount) {
    constexpr std::string_view kBody[] = {"dp4 r0.x, v0, cb0[0]",
                                          "mad r1.xyz, v1.xyzx, l(0.5, 0.5, 0.5, 0.0), -r0.xxxx", "ftou r2.x, r1.y",
                                          "mul_sat r0, cb0[r2.x + 4], |r1.zyxx|", "mov o0, r0"};
    std::string text =
        "vs_5_0; dcl_constantbuffer cb0[16], dynamicIndexed; dcl_input v0; dcl_input v1.xyz\n"
        "dcl_output_siv o0, position; dcl_temps 3\n";
    // Cycles through the five body lines, so 25 gives five full rounds. The declarations and the
    // closing ret come on top of the count.
    for (int64_t i = 0; i < instructionCount; ++i) {
        text += std::string(kBody[i % std::size(kBody)]) + '\n';
    }
    return dxbc::Assemble(text + "ret");
}

void Translate(benchmark::State& state) {
    const std::vector<uint32_t> code = VertexShader(state.range(0));
    const TranslationOptions options = test::SampleOptions(TranslationFlag::RangeBinding);
    for (auto _ : state) {
        IlProgram program;
        if (TranslateDxbcToIl(code, options, program) != TranslateStatus::Ok) {
            return state.SkipWithError("the translation failed");
        }
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(Translate)
    ->Arg(25)
    ->Arg(250)
    ->Arg(2500)
    ->Arg(25000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace yub

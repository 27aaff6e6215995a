#pragma once

// How the IL compiler's fuzzer reads an input, shared with the test that keeps the inputs it found faults with. The
// first word picks the generation, the level and the layout program; the rest is the IL.

#include <algorithm>
#include <span>

#include "support/bits.h"
#include "tests/fuzz/il_compile/layout_programs.h"
#include "tests/support/checker/check.h"

namespace yub::test {

inline CheckResult CompileIlInput(std::span<const uint32_t> words) {
    constexpr BitField<0, 4> kGeneration;
    constexpr BitField<4, 2> kLevel;
    constexpr BitField<8, 8> kLayoutProgram;
    const uint32_t choices = words[0];
    const std::vector<std::vector<uint32_t>>& programs = LayoutPrograms();
    const std::span generations(kFuzzedGenerations);
    return CheckShader(programs[kLayoutProgram.Get(choices) % programs.size()],
                       {.generation = generations[kGeneration.Get(choices) % generations.size()],
                        .level = std::min(kLevel.Get(choices), 2u),
                        .compileOnly = true,
                        .il = words.subspan(1)});
}

}  // namespace yub::test

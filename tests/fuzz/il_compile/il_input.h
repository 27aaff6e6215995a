#pragma once

// How the IL compiler's fuzzer reads an input and judges its compile, shared with the test that keeps the inputs it
// found faults with. The first word picks the generation, the level and the layout program; the rest is the IL.

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "compiler/core/status.h"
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

// Any status of the compiler is an answer, save the one that says that a pass left unsound code; code that does not
// decode as the machine's is not one either.
inline bool IsSoundAnswer(const CheckResult& result) {
    static const std::string unsound =
        "compiler status " + std::to_string(ToUnderlying(sc::ScStatus::VerificationFailed)) + " ";
    const std::string_view detail = result.detail;
    return !detail.starts_with(unsound) && !detail.starts_with("the code does not decode");
}

}  // namespace yub::test

#pragma once

// The DXBC programs whose stage and layout an IL program of the compiler's fuzzer is compiled with, and which its seeds
// are translated from: the sample shaders of every stage and some random programs of the checker.

#include <cstdint>
#include <vector>

#include "tests/support/checker/random_shader.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {

inline const std::vector<std::vector<uint32_t>>& LayoutPrograms() {
    static const std::vector<std::vector<uint32_t>> programs = [] {
        std::vector<std::vector<uint32_t>> all = SampleShaders();
        for (uint32_t seed = 1; seed <= 16; ++seed) {
            all.push_back(dxbc::Assemble(RandomShader(seed)));
        }
        return all;
    }();
    return programs;
}

// The generations that the fuzzer compiles for, by the index that an input's first word gives.
inline constexpr uint32_t kFuzzedGenerations[] = {13, 14, 15, 16, 1, 2, 3, 4, 5, 6};

}  // namespace yub::test

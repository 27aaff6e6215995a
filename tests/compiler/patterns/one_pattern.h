#pragma once

// Runs the peephole pass over a test program with a library of one pattern.

#include <gtest/gtest.h>

#include <vector>

#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::test {

// How often the pattern fired; the function must still verify afterwards.
inline uint32_t RunOnePattern(McProgram& p, uint32_t number) {
    sc::PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
    std::vector<uint32_t> fired(sc::kPeepholePatternCount);
    sc::PeepholeCounts counts{fired.data(), nullptr};
    sc::RunPeephole(p.func, library, &counts);
    EXPECT_EQ(sc::VerifyMc(p.func), "");
    return fired[number];
}

}  // namespace yub::test

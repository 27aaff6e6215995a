#pragma once

// Compute programs around a loop, for the tests of the loop passes: each thread computes a value in r1.x, and the
// program stores it to u1 at four times the thread's x.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dxbc/assembler.h"

namespace yub::test {

// What the program declares and does around its body.
struct LoopProgramFrame {
    std::string_view declarations;      // After the UAV's: what else the body reads.
    std::string_view start;             // Ahead of the body.
    std::string_view address = "r6.x";  // The register that the store's address is computed in.
};

// A compute program of 32 threads around `body`, which reads vThreadID.x and leaves its result in r1.x.
inline std::string LoopProgram(std::string_view body, const LoopProgramFrame& frame = {}) {
    std::string text = "cs_5_0\ndcl_globalFlags refactoringAllowed\ndcl_uav_raw u1\n";
    text += frame.declarations;
    text += "dcl_input vThreadID.x\ndcl_temps 8\ndcl_thread_group 32, 1, 1\n";
    text += frame.start;
    text += body;
    const std::string address(frame.address);
    text += "\nishl " + address + ", vThreadID.x, l(2)\nstore_raw u1.x, " + address + ", r1.x\nret";
    return text;
}

inline std::vector<uint32_t> LoopProgramTokens(std::string_view body, const LoopProgramFrame& frame = {}) {
    return dxbc::Assemble(LoopProgram(body, frame));
}

// A loop on the counter r0.x, which starts at `start`, with the result r1.x starting as `result`: `inner` stands
// between loop and endloop (it begins and ends with a line break), and `after` follows the loop.
inline std::string CounterLoop(const std::string& start, const std::string& inner, const std::string& after = {},
                               const std::string& result = "vThreadID.x") {
    return "\nmov r0.x, l(" + start + ")\nmov r1.x, " + result + "\nloop" + inner + "endloop" + after;
}

}  // namespace yub::test

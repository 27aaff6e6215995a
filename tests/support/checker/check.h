#pragma once

// Compiles a shader, runs the machine code on the simulated GPU and the DXBC on the reference interpreter, and
// compares.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>

namespace yub::sc {
class ScCompiler;
}  // namespace yub::sc

namespace yub::test {

struct CheckSettings {
    uint32_t generation = 15;
    uint32_t level = 0;
    uint32_t seed = 1;
    bool compileOnly = false;
    // When set, the check ends with Verdict::Compiled after the pass of this name, once `atStop` has looked at the
    // compiler.
    const char* stopAfter = nullptr;
    std::function<void(sc::ScCompiler&)> atStop;
    // Tight limits force spilling; 0 leaves the chip's.
    uint32_t vectorRegisterLimit = 0;
    uint32_t scalarRegisterLimit = 0;
    // Receives the IL, the program after each pass that changes it, and the machine code.
    std::ostream* dump = nullptr;
    // Translates with the translator that the device uses for shader objects, which names registers as the shader
    // does, in place of the pipeline translator and its binding table.
    bool deviceTranslator = false;
};

// From best to worst.
enum class Verdict { Match, Compiled, Refused, Mismatch, Failed };

struct CompileFigures {
    double translationMicroseconds = 0;
    double compileMicroseconds = 0;
    uint32_t codeBytes = 0;
    uint32_t vectorRegisters = 0;
    uint32_t scalarRegisters = 0;
    // FNV-1a over the bytes of the machine code, then of a geometry shader's copy shader: equal in every build of the
    // compiler that emits the same words.
    uint64_t codeDigest = 0;
};

// Also thrown, inside the checker, to end a check early.
struct CheckResult {
    Verdict verdict = Verdict::Match;
    std::string detail;
    CompileFigures figures;
    // The compile failed in a part of the compiler that is not written yet.
    bool meetsNotBuilt = false;
    // Why the trial on edge values could not be compared, where it could not: it does not change the verdict.
    std::string edgeValuesNotCompared;

    bool IsWrong() const { return verdict >= Verdict::Mismatch; }
    std::string ToString() const;
};

CheckResult CheckShader(std::span<const uint32_t> tokens, const CheckSettings& settings);
// The worst result, whose detail names its generation.
CheckResult CheckOnAllGenerations(std::span<const uint32_t> tokens, CheckSettings settings);

}  // namespace yub::test

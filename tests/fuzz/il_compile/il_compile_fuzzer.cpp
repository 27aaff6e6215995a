// Whatever the IL words, compiling them for a generation at levels 0 to 2 ends in a status: the compiler neither
// crashes nor hangs, no pass leaves code that its verifier rejects, it emits only code that decodes, and it gives back
// all its memory. A compile of a VLIW generation may
// stop at a part that is not built, which is a status like any other. The first word of an input picks the generation,
// the level and the DXBC program that gives the stage and the layout; the rest is the IL.

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "compiler/core/status.h"
#include "platform/posix/heap_control.h"
#include "support/bits.h"
#include "tests/fuzz/il_compile/layout_programs.h"
#include "tests/support/checker/check.h"

namespace yub {
namespace {

constexpr BitField<0, 4> kGeneration;
constexpr BitField<4, 2> kLevel;
constexpr BitField<8, 8> kLayoutProgram;

bool CompilesSoundly(uint32_t choices, std::span<const uint32_t> il) {
    if (il.empty()) {
        return true;
    }
    const std::vector<std::vector<uint32_t>>& programs = test::LayoutPrograms();
    const std::span generations(test::kFuzzedGenerations);
    const test::CheckResult result =
        test::CheckShader(programs[kLayoutProgram.Get(choices) % programs.size()],
                          {.generation = generations[kGeneration.Get(choices) % generations.size()],
                           .level = std::min(kLevel.Get(choices), 2u),
                           .compileOnly = true,
                           .il = il});
    // Any status of the compiler is an answer, save the one that says that a pass left unsound code; code that does
    // not decode as the machine's is not one either.
    static const std::string unsound =
        "compiler status " + std::to_string(ToUnderlying(sc::ScStatus::VerificationFailed)) + " ";
    const std::string_view detail = result.detail;
    return !detail.starts_with(unsound) && !detail.starts_with("the code does not decode");
}

}  // namespace
}  // namespace yub

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> words(size / sizeof(uint32_t));
    if (words.empty()) {
        return 0;
    }
    std::memcpy(words.data(), data, words.size() * sizeof(uint32_t));
    const size_t blocks = yub::platform::TakeHeapCensus().liveBlocks;
    const bool sound = yub::CompilesSoundly(words[0], std::span(words).subspan(1));
    if (!sound || yub::platform::TakeHeapCensus().liveBlocks != blocks) {
        std::abort();
    }
    return 0;
}

// Whatever the IL words, compiling them for a generation at levels 0 to 2 ends in a status: the compiler neither
// crashes nor hangs, no pass leaves code that its verifier rejects, it emits only code that decodes, and it gives back
// all its memory. A compile of a VLIW generation may
// stop at a part that is not built, which is a status like any other. The first word of an input picks the generation,
// the level and the DXBC program that gives the stage and the layout; the rest is the IL.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/heap_control.h"
#include "tests/fuzz/il_compile/il_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> words(size / sizeof(uint32_t));
    if (words.empty()) {
        return 0;
    }
    std::memcpy(words.data(), data, words.size() * sizeof(uint32_t));
    const size_t blocks = yub::platform::TakeHeapCensus().liveBlocks;
    const bool sound = words.size() == 1 || yub::test::IsSoundAnswer(yub::test::CompileIlInput(words));
    if (!sound || yub::platform::TakeHeapCensus().liveBlocks != blocks) {
        std::abort();
    }
    return 0;
}

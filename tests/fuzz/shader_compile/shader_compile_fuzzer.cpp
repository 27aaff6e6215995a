// Whatever the bytes of a DXBC container, translating its program as the driver does for a pipeline and compiling it
// for a generation ends in a status: the compiler neither crashes nor hangs, no pass leaves code that its verifier
// rejects, it emits only code that decodes, and it gives back all its memory. The first word of an input picks the
// generation and the optimisation level, the rest is the container.

#include <cstdlib>

#include "platform/heap_control.h"
#include "tests/fuzz/shader_compile/shader_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t blocks = yub::platform::TakeHeapCensus().liveBlocks;
    bool sound = true;
    if (const std::optional<yub::test::CheckResult> result =
            yub::test::CompileShaderInput(std::as_bytes(std::span(data, size)))) {
        sound = yub::test::IsSoundAnswer(*result);
    }
    if (!sound || yub::platform::TakeHeapCensus().liveBlocks != blocks) {
        std::abort();
    }
    return 0;
}

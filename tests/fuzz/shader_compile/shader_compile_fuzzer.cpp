// Whatever the bytes of a DXBC container, translating its program as the driver does for a pipeline and compiling it
// for a generation ends in a status: the compiler neither crashes nor hangs, and gives back all its memory. The first
// word of an input picks the generation and the optimisation level, the rest is the container.

#include <cstdlib>
#include <cstring>

#include "platform/heap_control.h"
#include "support/bits.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/container.h"

namespace yub {
namespace {

constexpr BitField<0, 2> kGeneration;
constexpr BitField<2, 2> kLevel;

void Compile(uint32_t choices, std::span<const std::byte> bytes) {
    if (!dxbc::IsContainer(bytes)) {
        return;
    }
    dxbc::Container container;
    try {
        container = dxbc::ReadContainer(bytes);
    } catch (const dxbc::Error&) {
        return;
    }
    // A verdict of any kind is an answer; only a crash, a hang or a leak is a fault. The checker's own reading of the
    // program, which derives the bindings, may refuse a malformed one by throwing; the driver's code throws nothing.
    try {
        test::CheckShader(container.tokens, {.generation = 13 + kGeneration.Get(choices),
                                             .level = std::min(kLevel.Get(choices), 2u),
                                             .compileOnly = true});
    } catch (const std::exception&) {
    }
}

}  // namespace
}  // namespace yub

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(uint32_t)) {
        return 0;
    }
    uint32_t choices = 0;
    std::memcpy(&choices, data, sizeof(choices));
    const size_t blocks = yub::platform::TakeHeapCensus().liveBlocks;
    yub::Compile(choices, std::as_bytes(std::span(data + sizeof(choices), size - sizeof(choices))));
    if (yub::platform::TakeHeapCensus().liveBlocks != blocks) {
        std::abort();
    }
    return 0;
}

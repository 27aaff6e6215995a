// Whatever the tokens, a translation gives a status or IL that the compiler can decode. The first word of an input
// picks the options and the rest is the program.

#include "support/bits.h"
#include "tests/support/shaderxlate/fuzz_input.h"
#include "tests/support/shaderxlate/translation.h"

namespace yub {
namespace {

constexpr BitField<0, 5> kFlags;
constexpr BitFlag<5> kConstantBuffersInMemory;
constexpr BitField<6, 2, VertexFetchForm> kVertexFetch;
// Otherwise nearly every change of size would be refused at the header.
constexpr BitFlag<8> kKeepLength;

bool TranslatesSoundly(uint32_t choices, std::span<uint32_t> code) {
    TranslationOptions options = test::SampleOptions(FlagSet<TranslationFlag>::FromBits(kFlags.Get(choices)));
    options.constantBuffersInMemory = kConstantBuffersInMemory.Get(choices);
    options.vertexFetch = kVertexFetch.Get(choices);
    if (code.size() > 1 && !kKeepLength.Get(choices)) {
        code[1] = static_cast<uint32_t>(code.size());
    }
    IlProgram program;
    return TranslateDxbcToIl(code, options, program) != TranslateStatus::Ok || test::DecodesCleanly(program.words);
}

}  // namespace
}  // namespace yub

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return yub::test::CheckTranslation(data, size, yub::TranslatesSoundly);
}

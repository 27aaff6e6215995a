// Whatever the tokens and options, the device-side translator fails or gives IL that the compiler decodes into whole
// instructions, and so do the rewrites of that IL; nothing is left on the heap. The first word of an input picks the
// options and a rewrite, the rest is the program.

#include "driver/shaderxlate/device/device_translator.h"
#include "support/bits.h"
#include "tests/support/shaderxlate/fuzz_input.h"
#include "tests/support/shaderxlate/translation.h"

namespace yub {
namespace {

constexpr BitField<0, 2, DeviceTranslatorOptions::PrecisionPolicy> kPrecisionPolicy;
constexpr BitField<2, 2> kResourceTableMode;
constexpr BitField<4, 2> kMultiplyAddForm;
constexpr BitFlag<6> kForceSampleRate;
constexpr BitFlag<7> kTypedUavWord;
constexpr BitFlag<8> kSampleRewrite;
constexpr BitFlag<9> kDebugTemps;
constexpr BitFlag<10> kSampleThroughTemp;
constexpr BitFlag<11> kDebugInfo;
constexpr BitFlag<12> kHalfPrecision;
// Otherwise nearly every change of size would be refused at the header.
constexpr BitFlag<13> kKeepLength;
constexpr BitField<14, 3> kRewriteKind;
constexpr BitField<17, 8> kRewriteArgument;

bool TranslatesSoundly(uint32_t choices, std::span<uint32_t> code) {
    const DeviceTranslatorOptions options{.precisionPolicy = kPrecisionPolicy.Get(choices),
                                          .resourceTableMode = kResourceTableMode.Get(choices),
                                          .resourceTableLimit = 8,
                                          .multiplyAddForm = kMultiplyAddForm.Get(choices),
                                          .forceSampleRate = kForceSampleRate.Get(choices),
                                          .typedUavWord = kTypedUavWord.Get(choices),
                                          .sampleRewrite = kSampleRewrite.Get(choices),
                                          .debugTemps = kDebugTemps.Get(choices),
                                          .sampleThroughTemp = kSampleThroughTemp.Get(choices),
                                          .debugInfo = kDebugInfo.Get(choices),
                                          .halfPrecision = kHalfPrecision.Get(choices)};
    if (code.size() > 1 && !kKeepLength.Get(choices)) {
        code[1] = static_cast<uint32_t>(code.size());
    }
    const UniquePtr<IlProgramRecord> record = TranslateDeviceShader(code, options);
    if (!record) {
        return true;
    }
    if (!test::DecodesCleanly(record->Il())) {
        return false;
    }
    const uint32_t argument = kRewriteArgument.Get(choices);
    const UniquePtr<IlProgramRecord> rewritten =
        IlProgramRecord::CreateRewritten(kRewriteKind.Get(choices), record.get(), &argument);
    return !rewritten || rewritten->Il().empty() || test::DecodesCleanly(rewritten->Il());
}

}  // namespace
}  // namespace yub

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return yub::test::CheckTranslation(data, size, yub::TranslatesSoundly);
}

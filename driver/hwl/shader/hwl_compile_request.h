#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/compile_input.h"
#include "compiler/include/il/program_header.h"
#include "support/bits.h"

namespace yub {

class IlProgramRecord;

// What the translator records of a shader for a debugger.
struct HwlShaderDebugInfo {
    // Where the hardware keeps the thread ids, and the factor of their record.
    uint32_t threadIdLocation = 0;
    uint32_t threadIdMultiplier = 0;
    // Each only when `has...` is set; an empty record that is present is an error.
    bool hasVariableNames = false;
    std::span<const std::byte> variableNames;
    bool hasLineProgram = false;
    std::span<const std::byte> lineProgram;
};

// The IL of a stage, as the device layer translated it from the application's shader.
struct HwlShaderCode {
    std::span<const uint32_t> il;
    const HwlShaderDebugInfo* debug = nullptr;
    // The translation that the IL came from, with the points where variants of it are patched; null for IL that the
    // driver wrote itself.
    const IlProgramRecord* record = nullptr;

    bool Empty() const { return il.empty(); }
};

// The limits that the compile context hands every request, and the compile settings of the chip that the requests
// are filled from.
struct HwlCompileSettings {
    uint32_t family = 0;
    uint32_t revision = 0;
    uint32_t waveSize = 0;
    uint32_t engineCount = 0;

    uint32_t userDataRegisters = 0;
    uint32_t scalarRegisters = 0;
    uint32_t vectorRegisters = 0;
    // 0 for none; else they lower the chip's counts.
    uint32_t scalarRegisterLimit = 0;
    uint32_t vectorRegisterLimit = 0;
    uint32_t firstExtraWord = 0;
    uint32_t outputMode = 0;
    uint32_t compileMode = 0;
    uint32_t firstOutputFlag = 0;
    uint32_t secondOutputFlag = 0;
    // Image and unordered-access views take seven dwords in the descriptor tables.
    bool sevenDwordImageDescriptors = false;
    // Passed to the compiler as they are.
    std::array<uint32_t, 8> configWords{};
    bool minimiseMemory = false;
    // The device layer's switches of the request's options.
    std::array<uint32_t, 5> requestSwitches{};
    // Each bit chooses one arithmetic option.
    static constexpr uint32_t kLegacyLogExp = 1u << 0;
    static constexpr uint32_t kFractTowardZero = 1u << 1;
    uint32_t featureWord = 0;
    // Replaced bits of the six option words.
    std::array<uint32_t, 6> optionValues{};
    std::array<uint32_t, 6> optionMasks{};
    // The limits that every compile of the device takes along.
    std::array<uint32_t, 5> limits{};
    // Set by the mode's configuration word.
    bool modeFlag = false;
};

// What FillCompileLimits puts into a request.
struct HwlCompileLimits {
    std::array<uint32_t, 2> cleared{};
    std::array<uint32_t, 5> limits{};
    // The last limit goes here as well.
    uint32_t lastLimitCopy = 0;
    // The code's token count, from bit 4 up.
    static constexpr BitField<4, 28> kCodeTokens{};
    uint32_t codeWord = 0;
    uint32_t trailing = 0;
};

// Of a request's output-flag word.
namespace request_output {
constexpr uint32_t kSecondOutputFlag = 1u << 2;
constexpr uint32_t kStreamOut = 1u << 3;
constexpr uint32_t kOutputModeOff = 1u << 5;
constexpr uint32_t kThirdOutputFlag = 1u << 6;
}  // namespace request_output

// A stage's code and what its compile is asked to do: the compiler's input, the hardware description it compiles for,
// and the words that the hardware layer keeps beside them.
struct HwlCompileRequest {
    // The fixed layout words of every request.
    static constexpr std::array<uint32_t, 7> kLayoutWords = {128, 0, 16, 20, 32, 4, 64};
    // The shader-kind word of a vertex stage's request.
    static constexpr uint32_t kVertexShaderKind = 2;
    // The lane masks of a stage that forces them: the even lanes.
    static constexpr uint8_t kEvenLanes = 0x55;

    HwlCompileRequest() { input.hwInfo = &hwInfo; }
    HwlCompileRequest(const HwlCompileRequest&) = delete;
    HwlCompileRequest& operator=(const HwlCompileRequest&) = delete;

    std::array<uint32_t, 6>& OptionWords() { return input.options.words; }
    const std::array<uint32_t, 6>& OptionWords() const { return input.options.words; }

    sc::ScCompileInput input;
    sc::ScClientHwInfo hwInfo;
    HwlShaderCode code;
    std::array<uint32_t, sc::kIlHeaderWords> codeHeader{};

    uint32_t scalarBudget = 0;
    uint32_t vectorBudget = 0;
    uint32_t thirdLimit = 0;
    uint32_t firstExtraWord = 0;
    std::array<uint32_t, 7> layoutWords{};
    uint32_t shaderKind = 0;
    uint32_t outputFlags = 0;
    uint32_t outputCount = 0;
    // 1, 2 or 3.
    uint32_t modeField = 0;
    bool modeFlag = false;
    std::array<uint8_t, 2> laneMasks{};
    std::array<uint32_t, 8> configWords{};
    HwlCompileLimits limits;
    // The pixel stage's requests, one per render target.
    std::array<uint32_t, sc::kColourTargetCount> targetRequests{};
    // Words that FinishCompile clears.
    std::array<uint32_t, 2> geometryOutputWords{};
};

// `code` may be empty.
void FillCompileLimits(HwlCompileRequest& request, const HwlCompileSettings& settings, const HwlShaderCode& code);

// The copy owns nothing of the source: the source's spans stay valid for as long as the copy is used.
void CopyCompileRequest(HwlCompileRequest& destination, const HwlCompileRequest& source);

}  // namespace yub

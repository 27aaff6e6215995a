#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "compiler/include/shader_stage.h"
#include "support/bits.h"

// An IL program is a language word, a version word, its instructions and IlOp::End. IlOp::EndMain parts the main
// program from the subroutines after it.

namespace yub::sc {

// What the program was translated from: a stage of a shader model.
enum class IlLanguage : uint32_t {
    Pixel4 = 6,
    Vertex4 = 7,
    Geometry4 = 8,
    Pixel5 = 9,
    Vertex5 = 10,
    Geometry5 = 11,
    Compute = 12,
    Hull5 = 13,
    Domain5 = 14,
    Unknown = 15,
};

inline constexpr unsigned kIlHeaderWords = 2;

// Of the language word: the IlLanguage.
inline constexpr BitField<0, 8> kIlLanguageField;

namespace il::version {

inline constexpr BitField<0, 8> kMinor;
inline constexpr BitField<8, 8> kMajor;
inline constexpr BitField<16, 8> kShaderType;  // a ShaderStage, or kNoStage
inline constexpr uint32_t kNoStage = kShaderStageCount;
inline constexpr uint32_t kCurrent = kMajor(2) | kMinor(0);

}  // namespace il::version

constexpr IlLanguage IlLanguageOf(unsigned shaderModel, ShaderStage stage) {
    using enum IlLanguage;
    constexpr IlLanguage kModel4[kShaderStageCount] = {Vertex4, Pixel4, Geometry4, Compute, Unknown, Unknown};
    constexpr IlLanguage kModel5[kShaderStageCount] = {Vertex5, Pixel5, Geometry5, Compute, Hull5, Domain5};
    return shaderModel == 4 ? kModel4[ToUnderlying(stage)] : shaderModel == 5 ? kModel5[ToUnderlying(stage)] : Unknown;
}

// `shaderModel` is the major version. A stage that the model lacks, or none, gives a header without a stage.
constexpr std::array<uint32_t, kIlHeaderWords> IlProgramHeader(unsigned shaderModel, std::optional<ShaderStage> stage) {
    const IlLanguage language = stage ? IlLanguageOf(shaderModel, *stage) : IlLanguage::Unknown;
    const uint32_t type = language == IlLanguage::Unknown ? il::version::kNoStage : ToUnderlying(*stage);
    return {ToUnderlying(language), il::version::kCurrent | il::version::kShaderType(type)};
}

}  // namespace yub::sc

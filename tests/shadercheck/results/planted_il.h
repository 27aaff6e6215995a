#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/shaderxlate/device/device_translator.h"
#include "driver/shaderxlate/translate.h"
#include "tests/support/checker/shader_layout.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {

// The text with its first `from` replaced by `to`.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The planted program's IL, translated as the checker translates for `generation`, with the layout of `right`.
inline std::vector<uint32_t> PlantedIl(const std::vector<uint32_t>& right, const std::string& planted,
                                       uint32_t generation) {
    const ShaderLayout layout(dxbc::Decode(right));
    const TranslationOptions options = generation <= 6 ? TranslationOptions{.vertexFetch = VertexFetchForm::None}
                                                       : TranslationOptions{.flags = TranslationFlag::RangeBinding,
                                                                            .inputLayout = layout.inputElements,
                                                                            .bindingTable = &layout.bindingTable};
    IlProgram il;
    EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(planted), options, il), TranslateStatus::Ok);
    return {il.words.begin(), il.words.end()};
}

// The planted program's IL as the device-side translator gives it to the checker.
inline std::vector<uint32_t> PlantedDeviceIl(const std::string& planted) {
    const UniquePtr<IlProgramRecord> record = TranslateDeviceShader(dxbc::Assemble(planted), {.halfPrecision = true});
    EXPECT_TRUE(record);
    return record ? std::vector<uint32_t>(record->Il().begin(), record->Il().end()) : std::vector<uint32_t>{};
}

}  // namespace yub::test

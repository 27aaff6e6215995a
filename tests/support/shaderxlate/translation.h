#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/shaderxlate/translate.h"

namespace yub::test {

// Binds registers 0 to 15 of space 0 as IL number 3, and registers 16 to 115 of space 1 as 4, in every class and
// stage. Register 15 of the samplers is a static sampler with the words 1, 2, 3, 4. The vertex buffers are number 2.
const BindingTable& SampleBindingTable();

// Feeds input register n with four floats from offset 16 * n of slot 0.
InputLayout SampleInputLayout();

// With the table and the layout above.
TranslationOptions SampleOptions(FlagSet<TranslationFlag> flags = {});

// The IL of a shader in assembly text, a line for each instruction, without the header and the end token. A failed
// translation gives "status <number>".
std::string TranslateToText(std::string_view assembly, const TranslationOptions& options = {});
std::string TranslateToText(std::span<const uint32_t> tokens, const TranslationOptions& options = {});

// The text of each instruction, as the comments of a translation have it.
std::string Disassemble(std::string_view assembly, TranslationOptions options = {});
std::string Disassemble(std::span<const uint32_t> tokens, TranslationOptions options = {});

// Whether the compiler's decoder takes the program apart into whole instructions, of which only the last is the end.
bool DecodesCleanly(std::span<const uint32_t> program);

// A compute shader with every instruction on resources but sample_pos. It is one of the shaders below.
std::vector<uint32_t> EveryResourceOperation();

// Shaders of every stage that between them have every declaration, operation and operand form. They suit SampleOptions
// with range binding, and those of older models suit it without.
const std::vector<std::vector<uint32_t>>& SampleShaders();

}  // namespace yub::test

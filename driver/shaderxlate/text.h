#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "driver/core/heap_vector.h"
#include "driver/shaderxlate/dxbc/tokens.h"

namespace yub {

// What an instruction takes the bits of an immediate operand for.
enum class DxbcTypeClass : uint8_t { Untyped, Float, Integer };

// Disassembly text in the making, independent of the application's locale. Running out of memory sticks.
class DxbcText {
public:
    DxbcText& operator<<(std::string_view text);
    DxbcText& operator<<(char letter) { return *this << std::string_view(&letter, 1); }
    DxbcText& operator<<(uint32_t value);
    DxbcText& operator<<(int32_t value);
    // With six decimals. Doubles take the shortest notation until a float has been written, and this one from then on.
    DxbcText& operator<<(float value);
    DxbcText& operator<<(double value);

    // A code without a name is written "??".
    DxbcText& operator<<(dxbc::ResourceDimension dimension);
    DxbcText& operator<<(dxbc::ReturnType type);
    DxbcText& operator<<(dxbc::Topology topology);
    DxbcText& operator<<(dxbc::Primitive primitive);
    DxbcText& operator<<(dxbc::Interpolation interpolation);
    DxbcText& operator<<(dxbc::TessDomain domain);
    DxbcText& operator<<(dxbc::TessPartitioning partitioning);
    DxbcText& operator<<(dxbc::TessOutputPrimitive primitive);
    DxbcText& operator<<(dxbc::SamplerMode mode);
    DxbcText& operator<<(dxbc::SystemValue value);
    DxbcText& operator<<(dxbc::OperandType type);

    bool Failed() const { return failed_; }
    std::string_view View() const { return {letters_.data(), letters_.size()}; }

private:
    HeapVector<char> letters_;
    bool fixedNotation_ = false;
    bool failed_ = false;
};

void PrintImmediateValue(DxbcText& text, uint32_t value, DxbcTypeClass typeClass);
// Separated by commas.
void PrintImmediateValues(DxbcText& text, std::span<const uint32_t> values, DxbcTypeClass typeClass);
// The letters of the components of `mask`; bit 0 is x.
void PrintComponents(DxbcText& text, uint32_t mask);
// The four return types of `word`, in parentheses.
void PrintReturnTypes(DxbcText& text, uint32_t word);

}  // namespace yub

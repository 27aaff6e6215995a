#pragma once

#include <cstdint>
#include <span>

#include "driver/core/heap_vector.h"
#include "driver/shaderxlate/binding_table.h"
#include "driver/shaderxlate/input_layout.h"
#include "support/flag_set.h"

namespace yub {

enum class TranslateStatus : uint32_t {
    Ok = 0,
    NoProgram = 2,
    OutOfMemory = 3,
    Malformed = 4,
    NeedsRangeBinding = 5,  // shader model 5.1 and later
    NoBindingTable = 6,
    MissingInputElement = 7,
    Unsupported = 8,      // an opcode, operand or register number that has no translation
    UnboundRegister = 9,  // the binding table has no range for a register of the shader
};

enum class TranslationFlag : uint32_t {
    Multiply24Bit = 1 << 0,  // integer multiplications need only 24 bits of their factors
    Comments = 1 << 1,       // the text of each instruction precedes its IL
    NoVertexFetch = 1 << 2,  // a vertex shader declares its inputs like any other stage
    RangeBinding = 1 << 3,   // registers are renumbered through the binding table
    MinPrecision = 1 << 4,
};

// The load with which a vertex shader reads its vertex buffers.
enum class VertexFetchForm : uint32_t { None, Buffer, Uav };

struct TranslationOptions {
    FlagSet<TranslationFlag> flags;
    bool constantBuffersInMemory = false;  // they are read with explicit loads
    VertexFetchForm vertexFetch = VertexFetchForm::Buffer;
    InputLayout inputLayout;
    const BindingTable* bindingTable = nullptr;
};

enum class ShaderUsage : uint32_t {
    SamplePosition = 1 << 0,
    SampleInfo = 1 << 1,
    ViewportArrayIndex = 1 << 13,
    PrimitiveId = 1 << 16,
};

struct IlProgram {
    HeapVector<uint32_t> words;
    FlagSet<ShaderUsage> usage;
};

// Translates the tokens of one shader, which begin with its version and length and are not trusted. A failure leaves
// `program` as it was.
[[nodiscard]] TranslateStatus TranslateDxbcToIl(std::span<const uint32_t> code, const TranslationOptions& options,
                                                IlProgram& program);

}  // namespace yub

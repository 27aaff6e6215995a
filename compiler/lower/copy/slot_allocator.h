#pragma once

#include <cstdint>
#include <span>

#include "compiler/lower/layout/stage_layouts.h"

namespace yub::sc {

// Writes the copy shader of a geometry shader directly as machine words, and hands out its registers. The operations
// are called in their order.
class SlotAllocator {
public:
    struct Program {
        std::span<const uint32_t> words;
        uint32_t vectorRegisters = 0;
        uint32_t scalarRegisters = 0;
        uint32_t userRegisters = 0;
    };

    SlotAllocator(ScCompiler& compiler, GeometryRegLayout& layout);

    // Places the user data and the system inputs, and reports the first in `out`.
    void ReserveInputs(ScCopyShader& out);
    void EmitPrologue();
    // Only when parameters go through memory.
    void EmitOutputBufferIndex(uint32_t slotsPerVertex);
    // Appends the parameters that it exports to the layout's outputs.
    void EmitStream(std::span<const InterfaceSlot> outputs, uint32_t stream, bool rasterised);
    Program Finish();
};

}  // namespace yub::sc

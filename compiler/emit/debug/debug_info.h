#pragma once

#include "compiler/emit/debug/dwarf_line_program.h"

namespace yub::sc {

class ScCompiler;

// Collects which line each piece of a shader's code belongs to, and hands that to the client as a debug object.
class DebugInfo {
public:
    // Works in the function arena.
    explicit DebugInfo(ScCompiler& compiler);

    // In the order of the code. Addresses are in bytes.
    void AddRow(int64_t line, uint64_t address);
    // The code begins at address 0.
    void AddCodeRange(uint64_t end) { codeEnd_ = std::max(codeEnd_, end); }
    // Once, after the last row. Aborts when the client has no memory for the object.
    void EmitScElf();

private:
    ScCompiler& compiler_;
    DwarfLineProgram lines_;
    uint64_t codeEnd_ = 0;
    int64_t line_ = 1;
    uint64_t address_ = 0;
};

}  // namespace yub::sc

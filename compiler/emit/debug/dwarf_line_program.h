#pragma once

#include "compiler/emit/debug/dwarf_stream.h"

namespace yub::sc {

// The .debug_line section of one shader: a single sequence that starts at address 0 and line 1 of its only file.
class DwarfLineProgram {
public:
    explicit DwarfLineProgram(Arena& arena);

    // Adds a row, relative to the one before.
    void AdvanceLine(int64_t lineDelta, uint64_t addressDelta);
    // Ends the sequence so far beyond the last row, and answers the finished section.
    std::span<const uint8_t> Finish(uint64_t addressDelta);

private:
    void InitHeader();
    bool TrySpecialOpcode(int64_t lineDelta, uint64_t addressDelta);
    void AdvancePc(uint64_t addressDelta);

    DwarfStream stream_;
    uint32_t unitLength_;
};

}  // namespace yub::sc

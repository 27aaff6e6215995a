#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/shaderxlate/device/growable_buffer.h"

namespace yub {

// The ".debug_line" section of a translated shader: a DWARF 2 line-number program of one sequence, whose addresses
// are positions in the IL stream and whose lines are positions in the DXBC program, both counted in words.
class DwarfLineWriter {
public:
    // The fixed part of the line-program header, little-endian and unpadded in the section.
    struct Header {
        uint32_t unitLength = 0;
        uint16_t version = 2;
        uint32_t headerLength = 0;
        uint8_t minimumInstructionLength = 1;
        uint8_t defaultIsStmt = 1;
        int8_t lineBase = 0;
        uint8_t lineRange = 12;
        uint8_t opcodeBase = 13;

        static constexpr uint32_t kSize = 15;
        std::array<uint8_t, kSize> Bytes() const;
    };

    // Writes everything up to the first row; the header stays a placeholder until Finish.
    DwarfLineWriter();
    virtual ~DwarfLineWriter() = default;

    // One row: the IL word `addressAdvance` words on begins the DXBC instruction `lineAdvance` words on.
    [[nodiscard]] bool AddRow(int32_t lineAdvance, uint32_t addressAdvance);
    // Ends the sequence and fills in the header.
    [[nodiscard]] bool Finish();

    bool WriteUleb128(uint32_t value);
    bool WriteSleb128(int32_t value);

    // Empty when the table could not be built.
    std::span<const uint8_t> Bytes() const { return section_.Bytes(); }
    const Header& GetHeader() const { return header_; }

private:
    bool Append(std::span<const uint8_t> bytes);

    Header header_;
    ByteBuffer section_;
};

}  // namespace yub

#include "driver/shaderxlate/device/dwarf_line_writer.h"

#include <cstring>

namespace yub {
namespace {

// Standard and extended line-program opcodes of DWARF.
constexpr uint8_t kCopy = 1;
constexpr uint8_t kAdvancePc = 2;
constexpr uint8_t kAdvanceLine = 3;
constexpr uint8_t kExtendedOpcode = 0;
constexpr uint8_t kEndSequence = 1;
constexpr uint8_t kSetAddress = 2;
// A LEB128 byte: seven bits of the value, the bit above them set when more bytes follow. In the signed form the
// top value bit of the last byte is the sign.
constexpr unsigned kLebValueBits = 7;
constexpr uint8_t kLebValueMask = 0x7F;
constexpr uint8_t kLebMore = 0x80;
constexpr uint8_t kLebSign = 0x40;

constexpr uint32_t kHeaderLengthStart = 10;  // header_length counts the bytes from here

// The operand counts stay 0, as the consumers of these sections have always read them.
constexpr uint8_t kStandardOpcodeLengths[12] = {};
constexpr char kDirectory[] = "<No Directory>";
constexpr char kFile[] = "<Shader>";
// Directory 1, no modification time, no length; then the end of the file names.
constexpr uint8_t kFileAttributes[] = {1, 0, 0, 0};
constexpr uint8_t kStartAddress[] = {kExtendedOpcode, 5, kSetAddress, 0, 0, 0, 0};
constexpr uint8_t kEnd[] = {kExtendedOpcode, 1, kEndSequence};

template <size_t N>
std::span<const uint8_t> BytesOf(const char (&text)[N]) {
    return {reinterpret_cast<const uint8_t*>(text), N};  // with the terminating zero
}

}  // namespace

std::array<uint8_t, DwarfLineWriter::Header::kSize> DwarfLineWriter::Header::Bytes() const {
    std::array<uint8_t, kSize> bytes{};
    auto put = [&, at = size_t{0}](uint32_t value, unsigned size) mutable {
        for (unsigned i = 0; i < size; ++i) {
            bytes[at++] = static_cast<uint8_t>(value >> 8 * i);
        }
    };
    put(unitLength, 4);
    put(version, 2);
    put(headerLength, 4);
    put(minimumInstructionLength, 1);
    put(defaultIsStmt, 1);
    put(static_cast<uint8_t>(lineBase), 1);
    put(lineRange, 1);
    put(opcodeBase, 1);
    return bytes;
}

DwarfLineWriter::DwarfLineWriter() {
    const uint8_t endOfDirectories = 0;
    Append(header_.Bytes());
    Append(kStandardOpcodeLengths);
    Append(BytesOf(kDirectory));
    Append({&endOfDirectories, 1});
    Append(BytesOf(kFile));
    Append(kFileAttributes);
    header_.headerLength = section_.Count() - kHeaderLengthStart;
    Append(kStartAddress);
}

bool DwarfLineWriter::Append(std::span<const uint8_t> bytes) {
    return section_.AppendBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool DwarfLineWriter::WriteUleb128(uint32_t value) {
    bool written = true;
    do {
        const uint8_t low = value & kLebValueMask;
        value >>= kLebValueBits;
        written = section_.Append(value != 0 ? low | kLebMore : low) && written;
    } while (value != 0);
    return written;
}

bool DwarfLineWriter::WriteSleb128(int32_t value) {
    bool written = true;
    for (bool more = true; more;) {
        const uint8_t low = value & kLebValueMask;
        value >>= kLebValueBits;
        more = !((value == 0 && (low & kLebSign) == 0) || (value == -1 && (low & kLebSign) != 0));
        written = section_.Append(more ? low | kLebMore : low) && written;
    }
    return written;
}

bool DwarfLineWriter::AddRow(int32_t lineAdvance, uint32_t addressAdvance) {
    bool written = section_.Append(kAdvancePc);
    written = WriteUleb128(addressAdvance) && written;
    written = section_.Append(kAdvanceLine) && written;
    written = WriteSleb128(lineAdvance) && written;
    return section_.Append(kCopy) && written;
}

bool DwarfLineWriter::Finish() {
    if (!Append(kEnd)) {
        return false;
    }
    header_.unitLength = section_.Count() - 4;
    section_.Overwrite(0, header_.Bytes());
    return true;
}

}  // namespace yub

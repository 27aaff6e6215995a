#include "compiler/emit/debug/dwarf_stream.h"

#include "support/assert.h"

namespace yub::sc {
namespace {

constexpr uint32_t kLebBits = 7;
constexpr uint8_t kLebPayload = 0x7F;
constexpr uint8_t kLebSign = 0x40;
constexpr uint8_t kLebMore = 0x80;

constexpr uint32_t kLengthBytes = 4;

}  // namespace

void DwarfStream::EmitUleb128(uint64_t value) {
    for (; value > kLebPayload; value >>= kLebBits) {
        EmitByte(static_cast<uint8_t>(value | kLebMore));
    }
    EmitByte(static_cast<uint8_t>(value));
}

void DwarfStream::EmitSleb128(int64_t value) {
    for (; value < -kLebSign || value >= kLebSign; value >>= kLebBits) {
        EmitByte(static_cast<uint8_t>(value | kLebMore));
    }
    EmitByte(static_cast<uint8_t>(value & kLebPayload));
}

void DwarfStream::EmitText(std::string_view text) {
    Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    EmitByte(0);
}

uint32_t DwarfStream::BeginLength() {
    EmitU32(0);
    return Size() - kLengthBytes;
}

void DwarfStream::EndLength(uint32_t position) {
    PatchU32(Size() - position - kLengthBytes, position);
}

// The vector grows on access, so a position past the end would write there instead of failing.
void DwarfStream::Patch(uint32_t position, uint32_t value, uint32_t byteCount) {
    YUB_ASSERT(position <= Size() && byteCount <= Size() - position);
    Store(position, value, byteCount);
}

void DwarfStream::Store(uint32_t position, uint32_t value, uint32_t byteCount) {
    for (uint32_t i = 0; i < byteCount; ++i) {
        bytes_.At(position + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace yub::sc

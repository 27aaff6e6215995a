#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "compiler/containers/arena_vector.h"

namespace yub::sc {

// A growing sequence of bytes, with the little-endian and variable-length numbers of DWARF.
class DwarfStream {
public:
    explicit DwarfStream(Arena& arena) : bytes_(arena) {}

    uint32_t Size() const { return bytes_.Size(); }
    std::span<const uint8_t> Data() const { return bytes_; }

    void Write(std::span<const uint8_t> bytes) { bytes_.Append(bytes); }
    // For a record that is laid out as it is in the file.
    template <typename Record>
    void WriteRecord(const Record& record) {
        Write({reinterpret_cast<const uint8_t*>(&record), sizeof record});
    }

    void EmitByte(uint8_t value) { bytes_.PushBack(value); }
    void EmitU16(uint16_t value) { Store(Size(), value, sizeof value); }
    void EmitU32(uint32_t value) { Store(Size(), value, sizeof value); }
    void EmitUleb128(uint64_t value);
    void EmitSleb128(int64_t value);
    // With its terminating zero.
    void EmitText(std::string_view text);

    // A length field counts the bytes between itself and the call of EndLength. BeginLength answers its position.
    uint32_t BeginLength();
    void EndLength(uint32_t position);
    // Overwrite a field that was written earlier; the field lies wholly inside the bytes written so far.
    void PatchU16(uint16_t value, uint32_t position) { Patch(position, value, sizeof value); }
    void PatchU32(uint32_t value, uint32_t position) { Patch(position, value, sizeof value); }

private:
    void Patch(uint32_t position, uint32_t value, uint32_t byteCount);
    void Store(uint32_t position, uint32_t value, uint32_t byteCount);

    ArenaByteVector bytes_;
};

inline constexpr uint16_t kDwarfVersion = 2;

}  // namespace yub::sc

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "driver/core/heap_vector.h"
#include "support/elf32.h"

namespace yub {

// Builds an ELF image from copies of named blobs: the header, the section names, the blobs back to back, and the
// section headers.
class ElfWriter {
public:
    // False, with the writer unchanged, for an empty blob or when memory runs out.
    [[nodiscard]] bool AddSection(std::string_view name, std::span<const std::byte> data);

    uint32_t GetImageSize() const;
    // False, with nothing written, when the buffer is too small. Without sections the image is the
    // header, the name table's own name and the two fixed section headers.
    [[nodiscard]] bool Write(std::span<std::byte> buffer) const;

private:
    struct Section {
        HeapVector<char> name;
        HeapVector<std::byte> data;
    };

    uint32_t SectionCount() const;
    uint32_t NameTableSize() const;
    uint32_t SectionHeadersOffset() const;

    HeapVector<Section> sections_;
};

}  // namespace yub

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
    // False, with the writer unchanged, for an empty blob or when memory runs out. Settles the table of section
    // names.
    [[nodiscard]] bool AddSection(std::string_view name, std::span<const std::byte> data);
    // Settles the table of section names for the sections added so far; a writer that has none yet has no table
    // until then. The table's bytes are laid out when the image is written, so nothing is allocated here.
    void BuildShStrTab() { hasNameTable_ = true; }

    // Without a table of section names, the header and the two fixed section headers alone.
    uint32_t GetImageSize() const;
    // False, with nothing written, when the buffer is too small or there is no table of section names.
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
    bool hasNameTable_ = false;
};

}  // namespace yub

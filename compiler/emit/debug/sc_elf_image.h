#pragma once

#include "compiler/emit/debug/dwarf_stream.h"
#include "support/elf32.h"

namespace yub::sc {

// A shader's debug object: a relocatable ELF file. Its sections' names and bytes must outlive it.
class ScElfImage {
public:
    explicit ScElfImage(Arena& arena);

    void AddSection(std::string_view name, elf::SectionType type, std::span<const uint8_t> data);
    // A compile unit that does nothing but refer to the line program.
    void AddStubCompileUnit();
    // Adds the table of section names, and answers the file.
    std::span<const uint8_t> Finish();

private:
    struct Section {
        std::string_view name;
        std::span<const uint8_t> data;
        elf::SectionHeader header;
    };

    // Once the sections are placed, since it names where their headers begin.
    void WriteHeader(DwarfStream& image, uint32_t sectionHeadersOffset) const;
    void WriteSectionNames();
    // Lays the sections out behind the file header, and answers the file with the section headers at its end.
    std::span<const uint8_t> WriteSectionHeaders();
    uint32_t PlaceSections();

    Arena& arena_;
    ArenaVector<Section> sections_;
};

}  // namespace yub::sc

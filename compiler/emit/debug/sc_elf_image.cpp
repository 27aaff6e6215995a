#include "compiler/emit/debug/sc_elf_image.h"

#include "support/align.h"

namespace yub::sc {
namespace {

constexpr uint8_t kCompileUnitAbbreviation = 1;
constexpr uint8_t kTagCompileUnit = 0x11;
constexpr uint8_t kNoChildren = 0;
constexpr uint8_t kAttributeStatementList = 0x10;
constexpr uint8_t kFormData1 = 0x0B;
constexpr uint8_t kEndOfAttributes = 0, kNullAbbreviation = 0;
// One abbreviation, then the null one that ends the table: without it a reader finds no end to the table.
constexpr uint8_t kAbbreviations[] = {kCompileUnitAbbreviation, kTagCompileUnit,  kNoChildren,
                                      kAttributeStatementList,  kFormData1,       kEndOfAttributes,
                                      kEndOfAttributes,         kNullAbbreviation};

constexpr uint8_t kAddressBytes = 8;
constexpr uint8_t kPadding = 0xAB;

}  // namespace

ScElfImage::ScElfImage(Arena& arena) : arena_(arena), sections_(arena) {
    AddSection("", elf::SectionType::Null, {});
}

void ScElfImage::AddSection(std::string_view name, elf::SectionType type, std::span<const uint8_t> data) {
    sections_.PushBack({name, data, {.type = type}});
}

void ScElfImage::AddStubCompileUnit() {
    constexpr uint8_t kAbbreviationsOffset = 0, kLineProgramOffset = 0, kNullEntry = 0;

    DwarfStream info(arena_);
    const uint32_t unitLength = info.BeginLength();
    info.EmitU16(kDwarfVersion);
    info.EmitU32(kAbbreviationsOffset);
    info.EmitByte(kAddressBytes);
    info.EmitByte(kCompileUnitAbbreviation);
    info.EmitByte(kLineProgramOffset);
    info.EmitByte(kNullEntry);
    info.EndLength(unitLength);

    AddSection(".debug_abbrev", elf::SectionType::ProgramBits, kAbbreviations);
    AddSection(".debug_info", elf::SectionType::ProgramBits, info.Data());
}

void ScElfImage::WriteSectionNames() {
    AddSection(".shstrtab", elf::SectionType::StringTable, {});
    DwarfStream names(arena_);
    for (Section& section : sections_) {
        section.header.name = names.Size();
        names.EmitText(section.name);
    }
    sections_.Back().data = names.Data();
}

// Answers where the section headers go.
uint32_t ScElfImage::PlaceSections() {
    uint32_t offset = sizeof(elf::FileHeader);
    for (Section& section : sections_) {
        section.header.offset = offset;
        section.header.size = static_cast<uint32_t>(section.data.size());
        offset += section.header.size;
    }
    return AlignUp(offset, 4u);
}

std::span<const uint8_t> ScElfImage::Finish() {
    WriteSectionNames();
    return WriteSectionHeaders();
}

// The name table is the last section.
void ScElfImage::WriteHeader(DwarfStream& image, uint32_t sectionHeadersOffset) const {
    image.WriteRecord(elf::FileHeader{.type = elf::FileType::Relocatable,
                                      .sectionHeadersOffset = sectionHeadersOffset,
                                      .sectionCount = static_cast<uint16_t>(sections_.Size()),
                                      .sectionNamesIndex = static_cast<uint16_t>(sections_.Size() - 1)});
}

std::span<const uint8_t> ScElfImage::WriteSectionHeaders() {
    const uint32_t sectionHeadersOffset = PlaceSections();
    DwarfStream image(arena_);
    WriteHeader(image, sectionHeadersOffset);
    for (const Section& section : sections_) {
        image.Write(section.data);
    }
    while (image.Size() < sectionHeadersOffset) {
        image.EmitByte(kPadding);
    }
    for (const Section& section : sections_) {
        image.WriteRecord(section.header);
    }
    return image.Data();
}

}  // namespace yub::sc

#include "driver/core/elf_writer.h"

#include <algorithm>
#include <utility>

namespace yub {
namespace {

constexpr std::string_view kNameTableName = ".shstrtab";
constexpr uint16_t kNameTableIndex = 1;
constexpr uint32_t kNameTableOffset = sizeof(elf::FileHeader);
// The null section and the name table.
constexpr uint32_t kFixedSections = 2;

// Fills one part of the image from its start on.
class Cursor {
public:
    Cursor(std::span<std::byte> image, uint32_t offset) : image_(image), offset_(offset) {}

    // Both answer where the bytes went.
    uint32_t Put(const void* bytes, size_t count) {
        std::copy_n(static_cast<const std::byte*>(bytes), count, image_.begin() + offset_);
        return std::exchange(offset_, offset_ + static_cast<uint32_t>(count));
    }
    uint32_t PutText(std::string_view text) {
        const uint32_t start = Put(text.data(), text.size());
        Put("", 1);
        return start;
    }
    template <typename Record>
    void PutRecord(const Record& record) {
        Put(&record, sizeof record);
    }

private:
    std::span<std::byte> image_;
    uint32_t offset_;
};

}  // namespace

bool ElfWriter::AddSection(std::string_view name, std::span<const std::byte> data) {
    Section section;
    if (!data.data() || data.empty() || !section.name.Append(name) || !section.data.Append(data) ||
        !sections_.PushBack(std::move(section))) {
        return false;
    }
    BuildShStrTab();
    return true;
}

uint32_t ElfWriter::SectionCount() const {
    return kFixedSections + static_cast<uint32_t>(sections_.size());
}

// The table begins and ends with an empty name.
uint32_t ElfWriter::NameTableSize() const {
    if (!hasNameTable_) {
        return 0;
    }
    size_t size = 1 + kNameTableName.size() + 1 + 1;
    for (const Section& section : sections_) {
        size += section.name.size() + 1;
    }
    return static_cast<uint32_t>(size);
}

uint32_t ElfWriter::SectionHeadersOffset() const {
    size_t offset = kNameTableOffset + NameTableSize();
    for (const Section& section : sections_) {
        offset += section.data.size();
    }
    return static_cast<uint32_t>(offset);
}

uint32_t ElfWriter::GetImageSize() const {
    return SectionHeadersOffset() + SectionCount() * uint32_t{sizeof(elf::SectionHeader)};
}

bool ElfWriter::Write(std::span<std::byte> buffer) const {
    if (!hasNameTable_ || !buffer.data() || buffer.size() < GetImageSize()) {
        return false;
    }
    Cursor(buffer, 0).PutRecord(elf::FileHeader{.sectionHeadersOffset = SectionHeadersOffset(),
                                                .sectionCount = static_cast<uint16_t>(SectionCount()),
                                                .sectionNamesIndex = kNameTableIndex});
    Cursor names(buffer.subspan(kNameTableOffset), 0);
    Cursor data(buffer, kNameTableOffset + NameTableSize());
    Cursor headers(buffer, SectionHeadersOffset());

    headers.PutRecord(elf::SectionHeader{.name = names.PutText("")});
    headers.PutRecord(elf::SectionHeader{.name = names.PutText(kNameTableName),
                                         .type = elf::SectionType::StringTable,
                                         .flags = elf::kSectionStrings,
                                         .offset = kNameTableOffset,
                                         .size = NameTableSize()});
    for (const Section& section : sections_) {
        const std::string_view name(section.name.data(), section.name.size());
        headers.PutRecord(elf::SectionHeader{
            .name = names.PutText(name),
            .type = elf::SectionType::ProgramBits,
            .flags = name == ".text" ? elf::kSectionAllocated | elf::kSectionExecutable : 0,
            .offset = data.Put(section.data.data(), section.data.size()),
            .size = static_cast<uint32_t>(section.data.size()),
            .alignment = 1,
        });
    }
    names.PutText("");
    return true;
}

}  // namespace yub

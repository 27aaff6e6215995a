/*
 * Checks an ELF32 image and turns it into named views, or in the other form passes sections on to
 * the writer. Parse verifies magic and machine, then ReadSections validates the section table,
 * collects records in sections_ and fills index_ with the positions that FindSection looks up. The
 * records point into the image, so it must outlive them, and AllocBuckets must come before Parse.
 */
#include "driver/pipeline/blob/elf_container.h"

#include <algorithm>
#include <cstring>

#include "driver/core/containers/hash_bytes.h"
#include "support/byte_reader.h"

namespace yub {
namespace {

constexpr uint32_t kElfMagic = 0x464C457F;

}  // namespace

// Only the text is hashed; equality also compares `present`, so an empty section name stays
// distinct from the key that marks a free entry.
uint32_t ElfContainer::NameHash::operator()(const NameKey& key) const {
    return HashBytes(std::as_bytes(std::span(key.text.data(), key.text.size())));
}

HwlStatus ElfContainer::AddSection(std::string_view name, std::span<const std::byte> data) {
    if (form_ != Form::Writer || !writer_.AddSection(name, data)) {
        return HwlStatus::OutOfMemory;
    }
    ++sectionCount_;
    return HwlStatus::Ok;
}

HwlStatus ElfContainer::Parse(std::span<const std::byte> image, uint32_t* consumed) {
    ByteReader reader(image);
    const std::optional<uint32_t> magic = reader.Read<uint32_t>();
    if (form_ != Form::Reader || !magic || *magic != kElfMagic || !reader.Seek(0)) {
        return HwlStatus::NotABlob;
    }
    const std::optional<elf::FileHeader> header = reader.Read<elf::FileHeader>();
    if (!header || header->machine != elf::kGpuMachine) {
        return HwlStatus::NotABlob;
    }
    uint32_t total = sizeof(elf::FileHeader);
    const HwlStatus status = ReadSections(image, *header);
    if (status == HwlStatus::NotABlob) {
        // Sections ahead of the bad one may already be stored. The index is filled only after all
        // of them pass, so clearing the list is enough.
        sections_.Clear();
        return status;
    }
    for (const BlobSection& section : sections_) {
        total += sizeof(elf::SectionHeader) + section.header.size;
    }
    if (consumed) {
        *consumed = total;
    }
    return status;
}

// The image's offsets and sizes are checked against each other and against its length before anything is read
// through them: a section must lie inside the image and its name inside the name table, terminated there.
HwlStatus ElfContainer::ReadSections(std::span<const std::byte> image, const elf::FileHeader& header) {
    const uint32_t count = header.sectionCount;
    if (count == 0) {
        return HwlStatus::Ok;
    }
    // Summed in 64 bits: an offset of 0xFFFFFFF0 plus one 40-byte header would wrap to 0x18 in 32
    // bits and pass the length check.
    const uint64_t tableEnd = uint64_t{header.sectionHeadersOffset} + uint64_t{count} * header.sectionHeaderSize;
    if (header.sectionHeaderSize < sizeof(elf::SectionHeader) || tableEnd > image.size() ||
        header.sectionNamesIndex >= count || header.headerSize < sizeof(elf::FileHeader)) {
        return HwlStatus::NotABlob;
    }
    auto headerAt = [&](uint32_t i) {
        elf::SectionHeader section;
        // Copied out rather than cast, since the image may place the table at an unaligned offset.
        std::memcpy(&section, image.data() + header.sectionHeadersOffset + size_t{i} * header.sectionHeaderSize,
                    sizeof section);
        return section;
    };
    // Names are read from just past the file header, as the writer puts them.
    const elf::SectionHeader names = headerAt(header.sectionNamesIndex);
    if (uint64_t{header.headerSize} + names.size > image.size()) {
        return HwlStatus::NotABlob;
    }
    const std::string_view nameTable(reinterpret_cast<const char*>(image.data()) + header.headerSize, names.size);
    if (!sections_.Reserve(count)) {
        return HwlStatus::OutOfMemory;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const elf::SectionHeader section = headerAt(i);
        // In a table holding "\0.a\0", offset 1 finds its terminator at 3 and gives the
        // two-character name ".a"; an offset at or past the table's end is rejected.
        const size_t end =
            section.name < nameTable.size() ? nameTable.find('\0', section.name) : std::string_view::npos;
        if (end == std::string_view::npos || uint64_t{section.offset} + section.size > image.size()) {
            return HwlStatus::NotABlob;
        }
        const BlobSection record = {.name = nameTable.substr(section.name, end - section.name),
                                    .data = image.subspan(section.offset, section.size),
                                    .header = section};
        if (!sections_.PushBack(record)) {
            return HwlStatus::OutOfMemory;
        }
    }
    HwlStatus status = HwlStatus::Ok;
    // The first section of a repeated name keeps its entry. A failed insert does not stop the
    // loop, so the names that did fit can still be found.
    for (uint32_t i = 0; i < sections_.size(); ++i) {
        bool inserted = false;
        NameIndex::Entry* entry = index_.Insert({sections_[i].name, true}, inserted);
        if (!entry) {
            status = HwlStatus::OutOfMemory;
        } else if (inserted) {
            entry->value = i;
        }
    }
    return status;
}

const BlobSection* ElfContainer::FindSection(std::string_view name) const {
    if (sections_.empty()) {
        return nullptr;
    }
    // `present` must be true here as it is in ReadSections, or no key would match.
    const uint32_t* index = index_.Find({name, true});
    return index ? &sections_[*index] : nullptr;
}

}  // namespace yub

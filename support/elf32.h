/*
 * Defines the file header and section header as plain structs whose memory layout is the file
 * layout, so their bytes can be copied whole. Member order and widths are therefore fixed, and the
 * assertions at the end guard them. The default values describe a file without sections.
 */
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

// The records of a 32-bit little-endian ELF file, as they lie in it.

namespace yub::elf {

// The fields hold native integers with no byte swapping, so the host must share the file's byte
// order.
static_assert(std::endian::native == std::endian::little);

enum class FileType : uint16_t { None = 0, Relocatable = 1 };
enum class SectionType : uint32_t { Null = 0, ProgramBits = 1, StringTable = 3 };

inline constexpr uint32_t kSectionAllocated = 0x2;
inline constexpr uint32_t kSectionExecutable = 0x4;
inline constexpr uint32_t kSectionStrings = 0x20;

inline constexpr uint16_t kGpuMachine = 1021;

struct SectionHeader {
    uint32_t name = 0;  // An offset into the table of section names.
    SectionType type = SectionType::Null;
    uint32_t flags = 0;
    uint32_t address = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    uint32_t alignment = 0;
    uint32_t entrySize = 0;
};

struct FileHeader {
    // The magic number; then 32 bits, little-endian, version 1.
    std::array<uint8_t, 16> identification{0x7F, 'E', 'L', 'F', 1, 1, 1};
    FileType type = FileType::None;
    uint16_t machine = kGpuMachine;
    uint32_t version = 1;
    uint32_t entry = 0;
    uint32_t programHeadersOffset = 0;
    uint32_t sectionHeadersOffset = 0;
    uint32_t flags = 0;
    uint16_t headerSize = sizeof(FileHeader);
    uint16_t programHeaderSize = 0;
    uint16_t programHeaderCount = 0;
    uint16_t sectionHeaderSize = sizeof(SectionHeader);
    uint16_t sectionCount = 0;
    // The index of the section header whose string table SectionHeader::name points into.
    uint16_t sectionNamesIndex = 0;
};

static_assert(sizeof(SectionHeader) == 40 && offsetof(SectionHeader, offset) == 16);
// 16 identification bytes, two halves and three words put sectionHeadersOffset at 16 + 4 + 12 =
// 32.
static_assert(sizeof(FileHeader) == 52 && offsetof(FileHeader, sectionHeadersOffset) == 32);

}  // namespace yub::elf

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "driver/core/elf_writer.h"
#include "driver/core/heap_vector.h"
#include "driver/core/hwl_status.h"
#include "driver/pipeline/blob/bucket_hash_map.h"
#include "support/elf32.h"

namespace yub {

// One named section of a parsed blob. Name and data point into the caller's image.
struct BlobSection {
    std::string_view name;
    std::span<const std::byte> data;
    elf::SectionHeader header;
};

// A pipeline-state blob: an ELF32 image of named sections and nothing else. The writer form collects sections in the
// order they are added and lays out the image; the reader form parses an image that its caller keeps alive and
// finds its sections by name.
class ElfContainer {
public:
    static constexpr uint32_t kIndexBuckets = 32;
    static constexpr uint32_t kEntriesPerBucket = 7;

    enum class Form : uint32_t { Writer, Reader };

    // The writer form's image has its table of section names even without sections.
    explicit ElfContainer(Form form) : form_(form), index_(kIndexBuckets) {
        if (form == Form::Writer) {
            writer_.BuildShStrTab();
        }
    }
    ElfContainer(const ElfContainer&) = delete;
    ElfContainer& operator=(const ElfContainer&) = delete;

    Form GetForm() const { return form_; }

    // Writer form. OutOfMemory also for an empty section, which nothing could be read back from; nothing is added
    // then. Sections of one name are all kept.
    HwlStatus AddSection(std::string_view name, std::span<const std::byte> data);
    uint32_t SectionCount() const { return sectionCount_; }
    uint32_t GetImageSize() const { return writer_.GetImageSize(); }
    // False, with nothing written, when the buffer is shorter than GetImageSize.
    [[nodiscard]] bool WriteImage(std::span<std::byte> buffer) const { return writer_.Write(buffer); }

    // Reader form. The name index needs its buckets before anything is parsed.
    [[nodiscard]] bool AllocBuckets() { return index_.AllocBuckets(); }
    // NotABlob for bytes that are not an image of this format, or whose offsets and sizes do not fit each other and
    // the image; OutOfMemory when the index could not take every section. `consumed` receives the bytes that the
    // header and its sections account for.
    HwlStatus Parse(std::span<const std::byte> image, uint32_t* consumed = nullptr);
    // The first section of exactly this name; null when there is none.
    const BlobSection* FindSection(std::string_view name) const;

private:
    struct NameKey {
        std::string_view text;
        bool present = false;
        bool operator==(const NameKey& other) const { return present == other.present && text == other.text; }
    };
    struct NameHash {
        uint32_t operator()(const NameKey& key) const;
    };
    using NameIndex = BucketHashMap<NameKey, uint32_t, kEntriesPerBucket, NameHash>;

    HwlStatus ReadSections(std::span<const std::byte> image, const elf::FileHeader& header);

    Form form_;
    ElfWriter writer_;
    uint32_t sectionCount_ = 2;
    HeapVector<BlobSection> sections_;
    mutable NameIndex index_;
};

}  // namespace yub

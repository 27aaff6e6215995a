#pragma once

#include <string_view>

#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/blob/section_bytes.h"
#include "driver/pipeline/pipeline_status.h"

// What the section writers and readers of the device's side share.
namespace yub::PipelineBlob {

inline HResult Added(HwlStatus status) {
    return PipelineStatus::ToHresult(status);
}

inline HResult AddFields(ElfContainer& blob, std::string_view name, const SectionBuilder& fields) {
    return fields.Ok() ? Added(blob.AddSection(name, fields.Data())) : kOutOfMemory;
}

// A section of exactly the size that the others say it has, or none.
inline const BlobSection* FindSized(const ElfContainer& blob, std::string_view name, uint64_t size) {
    const BlobSection* section = blob.FindSection(name);
    return section && section->data.size() == size ? section : nullptr;
}

inline constexpr HResult kMissing = PipelineStatus::ToHresult(HwlStatus::MissingData);

}  // namespace yub::PipelineBlob

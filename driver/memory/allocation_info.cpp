/*
 * Translates a creation descriptor into the block of private data that the kernel-mode driver
 * reads: a fixed record, one record for each subresource, and a tail where the adapter wants one.
 * GetAllocationInfoSize gives the size of that layout and BuildAllocationInfo fills it, both
 * counting subresources in the same way. The header is built first from the segments the adapter
 * really has, and a failure there leaves the buffer untouched. Two table lookups convert between
 * tile modes and tiling codes.
 */
#include "driver/memory/allocation_info.h"

#include <cstring>

#include "driver/core/sample_count.h"
#include "support/align.h"

namespace yub {
namespace {

using ddi::AllocationKind;
using ddi::PlacementFlag;

// By tile mode.
constexpr uint8_t kTilingCodes[] = {9, 1, 3, 10, 11, 12, 16, 14, 4, 15, 16, 17, 18, 19, 20, 21, 22, 23, 2, 7, 8, 24};
// By tiling code.
constexpr uint8_t kTileModes[] = {0, 1, 0, 2, 8, 0, 0, 19, 20, 0, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21};

// Without a resource the boolean is the count: a plain buffer gets one record, other memory none.
uint32_t SubresourceCount(const GpuCreateDesc& desc) {
    return desc.resource ? desc.subresourceCount : desc.isPlainBuffer;
}

// Segment values count from 1 and the flags are single bits, so value 3 gives 1 << 2, or 4. A
// value of 0 has no flag and must not be passed.
ddi::MemorySegment FlagOf(Segment segment) {
    return static_cast<ddi::MemorySegment>(1u << (ToUnderlying(segment) - 1));
}

// Keeps the descriptor's order of preference, which SegmentOrder relies on. Memory that is both
// shared and CPU-accessible loses its local segments, and a primary may use LocalVisible even when
// the adapter does not list it. The result can be empty.
SegmentList AllowedSegments(const ddi::GpuCaps& caps, const GpuCreateDesc& desc) {
    bool systemOnly = desc.options.HasAll({MemoryOption::Shared, MemoryOption::CpuAccess});
    SegmentList allowed;
    for (Segment segment : desc.segments) {
        bool exists = caps.segments.Has(FlagOf(segment)) ||
                      (segment == Segment::LocalVisible && desc.options.Has(MemoryOption::Primary));
        if (exists && !(systemOnly && IsLocal(segment))) {
            allowed.Add(segment);
        }
    }
    return allowed;
}

// The first choice counts twice where the second lies on the other side of the bus, and a target that starts out in
// local memory is never to prefer system memory.
std::array<uint8_t, 4> SegmentOrder(const SegmentList& allowed, const GpuCreateDesc& desc) {
    MemoryResource::Traits traits = desc.resource ? desc.resource->MemoryTraits() : MemoryResource::Traits{};
    // Reads the first entry, so the caller must have rejected an empty list.
    bool staysLocal = IsLocal(allowed[0]) && (traits.isTarget || IsMultisampled(traits.samples));
    std::array<uint8_t, 4> order{};
    size_t position = 0;
    auto place = [&](Segment segment) {
        if (position < order.size()) {
            // Entries past the fourth are dropped. Local then system gives local, local, system,
            // 0; for a target the system entry becomes 0 as well, leaving local, local, 0, 0.
            order[position++] = staysLocal && !IsLocal(segment) ? 0 : ToUnderlying(segment);
        }
    };
    if (allowed.Count() > 1 && IsLocal(allowed[0]) != IsLocal(allowed[1])) {
        place(allowed[0]);
    }
    std::ranges::for_each(allowed, place);
    return order;
}

// The purpose decides before the resource does. A purpose without a case of its own gives
// Unspecified, even when a resource is present.
AllocationKind KindOf(const GpuCreateDesc& desc) {
    switch (desc.purpose) {
    case MemoryPurpose::Commands: return AllocationKind::Commands;
    case MemoryPurpose::Shaders: return AllocationKind::Shaders;
    case MemoryPurpose::Descriptors: return AllocationKind::Descriptors;
    case MemoryPurpose::Scratch: return AllocationKind::Scratch;
    default: break;
    }
    if (!desc.resource || desc.purpose != MemoryPurpose::Unspecified) {
        return AllocationKind::Unspecified;
    }
    MemoryResource::Traits traits = desc.resource->MemoryTraits();
    // The first matching trait wins from here on: a primary that is also a target counts as
    // Primary, and a sampled constant buffer counts as Texture.
    if (traits.isPrimary) {
        return AllocationKind::Primary;
    }
    if (traits.isTarget) {
        return !IsMultisampled(traits.samples) ? AllocationKind::Target
               : traits.isSampled              ? AllocationKind::SampledMultisampleTarget
                                               : AllocationKind::MultisampleTarget;
    }
    return traits.isSampled          ? AllocationKind::Texture
           : traits.isConstantBuffer ? AllocationKind::ConstantBuffer
           : traits.isGeometryBuffer ? AllocationKind::GeometryBuffer
                                     : AllocationKind::Resource;
}

FlagSet<PlacementFlag> PlacementFlags(const MemoryEnvironment& environment, const GpuCreateDesc& desc) {
    constexpr std::pair<MemoryOption, PlacementFlag> kFromOptions[] = {
        {MemoryOption::CpuAccess, PlacementFlag::CpuVisible},
        {MemoryOption::PlanarPrimary, PlacementFlag::PlanarPrimary},
        {MemoryOption::Shared, PlacementFlag::Shared},
        {MemoryOption::Addressable, PlacementFlag::Addressable},
        {MemoryOption::ExternallyVisible, PlacementFlag::ExternallyVisible},
        {MemoryOption::ExternalOnly, PlacementFlag::ExternalOnly},
        {MemoryOption::Protected, PlacementFlag::Protected},
        {MemoryOption::SpecialPlacement, PlacementFlag::Special},
    };
    FlagSet<PlacementFlag> flags;
    flags.Set(PlacementFlag::SecondaryHint, desc.usage.Has(MemoryUsage::SecondaryHint));
    flags.Set(PlacementFlag::Special, ddi::GpuCaps::kAlwaysSpecialPlacement.Get(environment.caps.placement));
    flags.Set(PlacementFlag::UserMemory, desc.userMemory != nullptr);
    flags.Set(PlacementFlag::LevelHint, environment.hasLevelHint);
    flags.Set(PlacementFlag::CpuVisible,
              environment.prefersCpuVisible &&
                  !desc.options.HasAny({MemoryOption::GpuOnlyFirst, MemoryOption::GpuOnlySecond}));
    // The options come last and only add flags, so CpuAccess makes memory CPU-visible even where
    // GpuOnlyFirst or GpuOnlySecond kept the environment's preference out.
    for (auto [option, flag] : kFromOptions) {
        if (desc.options.Has(option)) {
            flags.Set(flag);
        }
    }
    return flags;
}

bool BuildAllocationHeader(const MemoryEnvironment& environment, const GpuCreateDesc& desc,
                           ddi::AllocationHeader& header) {
    SegmentList allowed = AllowedSegments(environment.caps, desc);
    // The byte count has to fit its bit field in the attributes, so longer private data is refused
    // here.
    if (allowed.Count() == 0 || desc.privateBytes.size() > header.kPrivateByteCount.kMax) {
        return false;
    }
    header.placement = PlacementFlags(environment, desc).Bits();
    for (Segment segment : allowed) {
        header.placement |= ToUnderlying(FlagOf(segment));
    }
    // Some adapters do not accept a single segment. LocalVisible is added to the permitted set
    // only; the order below is still made from the allowed list and does not prefer it.
    if (!environment.caps.allowsSingleSegment && allowed == SegmentList{Segment::SystemUncached}) {
        header.placement |= ToUnderlying(ddi::MemorySegment::LocalVisible);
    }
    header.segmentOrder = header.segmentOrderCopy = SegmentOrder(allowed, desc);
    header.alignment = desc.alignment;
    header.tileSwizzle = desc.tileSwizzle;
    header.attributes |= header.kPrivateByteCount(desc.privateBytes.size()) | header.kKind(KindOf(desc));
    std::ranges::copy(desc.privateBytes, header.privateBytes.begin());
    header.extraFlags = desc.usage.Has(MemoryUsage::WriteWatch) ? header.kWriteWatch : 0;
    // User memory is rounded up to whole pages: with 4096-byte pages, 5000 bytes become 8192.
    // Other sizes pass unchanged, because an alignment of 1 rounds nothing, and FixedSize ignores
    // the requested size.
    uint64_t bytes = desc.options.Has(MemoryOption::FixedSize)
                         ? environment.caps.fixedAllocationBytes
                         : AlignUp(desc.size, desc.userMemory ? ddi::kPageSize : 1);
    header.bytes = {Low32(bytes), High32(bytes)};
    return true;
}

ddi::SubresourceInfo DescribeSubresource(const MemoryEnvironment& environment, const GpuCreateDesc& desc,
                                         uint32_t index) {
    using Info = ddi::SubresourceInfo;
    // Memory without a resource is described as one linear row: 4096 bytes give a width, pitch and
    // row size of 4096 and a height of 1.
    if (!desc.resource) {
        uint32_t bytes = Low32(desc.size);
        return {.tilingCode = MapSubresourceTypeCode(0),
                .dimensions = 1,
                .width = bytes,
                .height = 1,
                .pitch = bytes,
                .paddedHeight = 1,
                .depth = 1,
                .rowBytes = bytes,
                .tileIndex = Info::kHasTileIndex | Info::kLinearTileIndex};
    }
    // The index counts within this allocation, while the resource numbers all its subresources:
    // with firstSubresource 4, index 2 asks for number 6.
    Info info = desc.resource->DescribeSubresource(desc.firstSubresource + index);
    info.flags |= (desc.options.Has(MemoryOption::Primary) ? Info::kPrimary : 0) |
                  (desc.options.Has(MemoryOption::InteropSurface) ? Info::kInteropSurface : 0) |
                  (desc.options.Has(MemoryOption::Displayable) && environment.hasLevelHint ? Info::kDisplayable : 0);
    return info;
}

}  // namespace

size_t GetAllocationInfoSize(const MemoryEnvironment& environment, const GpuCreateDesc& desc, size_t* withoutTail) {
    size_t bytes = sizeof(ddi::AllocationInfo) + SubresourceCount(desc) * sizeof(ddi::SubresourceInfo);
    // withoutTail is written only when there is a tail, so a caller that passes it must set it
    // beforehand.
    if (!environment.allocationInfoHasTail) {
        return bytes;
    }
    if (withoutTail) {
        *withoutTail = bytes;
    }
    return bytes + ddi::AllocationInfo::kTailBytes;
}

bool BuildAllocationInfo(const MemoryEnvironment& environment, const GpuCreateDesc& desc, std::span<std::byte> buffer) {
    // The recorded size is that of the whole buffer, even if it is larger than needed, and
    // Initialize passes it on as the size of the private data.
    ddi::AllocationInfo info{.size = static_cast<uint32_t>(buffer.size()), .subresourceCount = SubresourceCount(desc)};
    if (buffer.size() < GetAllocationInfoSize(environment, desc) ||
        !BuildAllocationHeader(environment, desc, info.header)) {
        return false;
    }
    // Records are copied as bytes, so the buffer needs no particular alignment.
    auto put = [&](size_t offset, const auto& record) { std::memcpy(&buffer[offset], &record, sizeof record); };
    if (environment.gpuInfo.features.Has(ddi::GpuFeature::ExtendedFormatCodes)) {
        info.flags |= info.kExtendedFormatCodes;
    }
    if (info.subresourceCount > 0) {
        info.flags |= info.kHasSubresources;
        info.summary = desc.resource ? desc.resource->Summary()
                                     : ddi::ResourceSummary{ddi::ResourceSummary::kPlainBuffer, 1, 0, 1, 1};
    }
    size_t offset = sizeof info;
    for (uint32_t index = 0; index < info.subresourceCount; ++index, offset += sizeof(ddi::SubresourceInfo)) {
        put(offset, DescribeSubresource(environment, desc, index));
    }
    // The tail ends the buffer, however large the caller made it.
    if (environment.allocationInfoHasTail) {
        info.tailOffset = buffer.size() - info.kTailBytes;
        // The tail begins with its own size; its other bytes keep the zeros of the caller's
        // buffer.
        put(info.tailOffset, info.kTailBytes);
    }
    // Written last, because the flags, the summary and the tail offset were still being filled in
    // above.
    put(0, info);
    return true;
}

// A mode past the end of the table gives code 1 instead of reading beyond it; MapOpenTypeCode
// falls back to mode 0 in the same way.
uint32_t MapSubresourceTypeCode(uint32_t tileMode) {
    return tileMode < std::size(kTilingCodes) ? kTilingCodes[tileMode] : 1;
}

uint32_t MapOpenTypeCode(uint32_t tilingCode) {
    return tilingCode < std::size(kTileModes) ? kTileModes[tilingCode] : 0;
}

}  // namespace yub

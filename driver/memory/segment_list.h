#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "support/bits.h"

namespace yub {

enum class Segment : uint8_t { LocalVisible = 1, LocalInvisible = 2, SystemUncached = 3, SystemCached = 4 };

constexpr bool IsLocal(Segment segment) {
    return segment <= Segment::LocalInvisible;
}

// The memory segments that an allocation may lie in, the preferred one first.
class SegmentList {
public:
    constexpr SegmentList() = default;
    constexpr SegmentList(std::initializer_list<Segment> segments) {
        for (Segment segment : segments) {
            Add(segment);
        }
    }

    constexpr const Segment* begin() const { return segments_.data(); }
    constexpr const Segment* end() const { return segments_.data() + count_; }
    constexpr uint32_t Count() const { return count_; }
    constexpr Segment operator[](uint32_t index) const { return segments_[index]; }
    constexpr bool operator==(const SegmentList& other) const { return std::ranges::equal(*this, other); }

    constexpr void Add(Segment segment) {
        if (count_ < segments_.size()) {
            segments_[count_++] = segment;
        }
    }
    constexpr void Remove(Segment segment) {
        count_ = static_cast<uint8_t>(std::remove(segments_.begin(), segments_.begin() + count_, segment) -
                                      segments_.begin());
    }
    constexpr bool IsOnlyLocal() const { return std::ranges::all_of(*this, IsLocal); }

private:
    std::array<Segment, 5> segments_{};
    uint8_t count_ = 0;
};

// Settings hold a list as up to four codes of four bits, the first lowest. Other codes are skipped.
inline constexpr unsigned kSegmentCodeBits = 4;
inline constexpr unsigned kPackedSegments = 4;

constexpr SegmentList UnpackNibbleList(uint32_t packed) {
    SegmentList list;
    for (packed &= LowMask(kSegmentCodeBits * kPackedSegments); packed != 0; packed >>= kSegmentCodeBits) {
        if (uint32_t code = packed & LowMask(kSegmentCodeBits);
            code >= ToUnderlying(Segment::LocalVisible) && code <= ToUnderlying(Segment::SystemCached)) {
            list.Add(static_cast<Segment>(code));
        }
    }
    return list;
}

// A list in the form that settings hold, the first segment lowest.
constexpr uint32_t PackSegments(std::initializer_list<Segment> segments) {
    uint32_t packed = 0;
    unsigned shift = 0;
    for (Segment segment : segments) {
        packed |= uint32_t{ToUnderlying(segment)} << shift;
        shift += kSegmentCodeBits;
    }
    return packed;
}

// The runtime's residency priorities.
enum class ResidencyPriority : uint32_t {
    Minimum = 0x28000000,
    Low = 0x50000000,
    Normal = 0x78000000,
    High = 0xA0000000,
    Maximum = 0xC8000000,
};

// The priority of an allocation kind, whose high four bits choose the level and whose low four refine it; the
// refinement lands in bits 8-11 of the priority.
constexpr uint32_t EncodeNibbleClassWord(uint32_t kind) {
    using enum ResidencyPriority;
    constexpr ResidencyPriority kLevels[] = {Normal, Minimum, Low, High, Maximum};
    constexpr BitField<4, 4> kKindLevel{};
    constexpr BitField<0, 4> kKindRefinement{};
    constexpr BitField<8, 4> kPriorityRefinement{};
    const uint32_t level = kKindLevel.Get(kind);
    return static_cast<uint32_t>(level < std::size(kLevels) ? kLevels[level] : Normal) |
           kPriorityRefinement(kKindRefinement.Get(kind));
}

}  // namespace yub

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace yub {

// What a rule can test of a resource, in the order of a profile payload. The extents are those of the first level.
struct ResourceTraits {
    uint32_t dimension = 0;
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    // Only the low ten bits count.
    uint32_t flags = 0;
    uint32_t levelCount = 0;
    uint32_t arraySize = 0;
    uint32_t sampleCount = 0;
};
static_assert(sizeof(ResourceTraits) == 36);

// A value for the resources that fit a pattern. Each word of the pattern is the value that the trait must have, or
// one of these.
struct ResourceRule {
    static constexpr uint32_t kAny = 0xFFFFFFFF;
    // For the format, the width and the height.
    static constexpr uint32_t kSameAsReference = 0xFFFFFFFE;
    // For the extents and the counts; the bound is in the low 30 bits.
    static constexpr uint32_t kExactly = 0;
    static constexpr uint32_t kAtMost = 0x40000000;
    static constexpr uint32_t kAtLeast = 0x80000000;

    bool Matches(const ResourceTraits& resource, const ResourceTraits& reference) const;

    ResourceTraits pattern;
    uint32_t value = 0;
};

// Says what a rule's value is for.
enum class RuleKey : uint32_t { ReplaceFormat = 0x2000, ForbidCompression = 0x2001 };

constexpr size_t kRuleListCount = 12;

// Nothing for a key that has no list.
std::optional<size_t> RuleKeyToList(RuleKey key);

}  // namespace yub

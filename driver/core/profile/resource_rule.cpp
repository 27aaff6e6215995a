#include "driver/core/profile/resource_rule.h"

#include "support/bits.h"

namespace yub {
namespace {

constexpr uint32_t kTestedFlags = LowMask(10);
constexpr uint32_t kBoundMask = LowMask(30);
// Stands in where the reference has no say; no real resource has such a count.
constexpr uint32_t kNoReference = 0xFFFFFFFC;

bool MatchesExactly(uint32_t rule, uint32_t value) {
    return rule == ResourceRule::kAny || rule == value;
}

bool MatchesFormat(uint32_t rule, uint32_t format, uint32_t reference) {
    return MatchesExactly(rule, format) || (rule == ResourceRule::kSameAsReference && format == reference);
}

bool MatchesNumber(uint32_t rule, uint32_t value, uint32_t reference = kNoReference) {
    const uint32_t bound = rule & kBoundMask;
    switch (rule & ~kBoundMask) {
    case ResourceRule::kExactly: return value == bound;
    case ResourceRule::kAtMost: return value <= bound;
    case ResourceRule::kAtLeast: return value >= bound;
    default: return rule == ResourceRule::kAny || (rule == ResourceRule::kSameAsReference && value == reference);
    }
}

}  // namespace

bool ResourceRule::Matches(const ResourceTraits& resource, const ResourceTraits& reference) const {
    return MatchesFormat(pattern.format, resource.format, reference.format) &&
           MatchesNumber(pattern.width, resource.width, reference.width) &&
           MatchesNumber(pattern.height, resource.height, reference.height) &&
           MatchesNumber(pattern.depth, resource.depth) && MatchesExactly(pattern.dimension, resource.dimension) &&
           MatchesNumber(pattern.levelCount, resource.levelCount) &&
           MatchesNumber(pattern.arraySize, resource.arraySize) &&
           MatchesNumber(pattern.sampleCount, resource.sampleCount) &&
           MatchesExactly(pattern.flags, resource.flags & kTestedFlags);
}

std::optional<size_t> RuleKeyToList(RuleKey key) {
    // Each family of keys has consecutive lists, from its first list up to the last there is; the resource rules'
    // keys are the first family.
    struct KeyFamily {
        uint32_t firstKey;
        size_t firstList;
    };
    constexpr KeyFamily kKeyFamilies[] = {
        {ToUnderlying(RuleKey::ReplaceFormat), 0},
        {0x6000, 2},
        {0x10000, 9},
    };
    for (const KeyFamily& family : kKeyFamilies) {
        const uint32_t position = ToUnderlying(key) - family.firstKey;
        if (position < kRuleListCount - family.firstList) {
            return family.firstList + position;
        }
    }
    return std::nullopt;
}

}  // namespace yub

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "driver/core/profile/profile_entries.h"
#include "support/bits.h"
#include "support/byte_reader.h"

// The payload of the profile entry "YubBlob": a header, the properties, and optionally a section of rule records.
namespace yub {

struct PayloadHeader {
    static constexpr BitField<24, 8> kMajorVersion{};
    static constexpr BitField<0, 24> kRevision{};

    uint32_t version;
    uint32_t unused;
    uint32_t propertyBytes;
};
static_assert(sizeof(PayloadHeader) == 12);

struct PayloadRuleHeader {
    uint32_t unused[2];
    uint32_t recordCount;
};
static_assert(sizeof(PayloadRuleHeader) == 12);

struct PayloadRuleRecord {
    ResourceTraits pattern;
    uint32_t entryBytes;
    // From the start of the payload.
    uint32_t entryOffset;
};
static_assert(sizeof(PayloadRuleRecord) == 44);

// False when an item runs past the end or `visit` answers false.
template <typename Item, typename Visit>
bool ReadEach(ByteReader& reader, size_t count, Visit visit) {
    for (; count > 0; --count) {
        const std::optional<Item> item = reader.Read<Item>();
        if (!item || !visit(*item)) {
            return false;
        }
    }
    return true;
}

// Calls onProperty(property) and onRule(pattern, entry) in the payload's order. False as soon as one of them answers
// false or something runs past the end. Byte sizes count in whole entries.
template <typename OnProperty, typename OnRule>
bool WalkProfilePayload(std::span<const std::byte> payload, OnProperty onProperty, OnRule onRule) {
    auto walkRecord = [&](const PayloadRuleRecord& record) {
        ByteReader entries(payload);
        const size_t count = record.entryBytes / sizeof(RuleEntry);
        return (count == 0 || entries.Seek(record.entryOffset)) &&
               ReadEach<RuleEntry>(entries, count, [&](RuleEntry entry) { return onRule(record.pattern, entry); });
    };

    ByteReader reader(payload);
    const auto header = reader.Read<PayloadHeader>();
    if (!header || !ReadEach<ProfileProperty>(reader, header->propertyBytes / sizeof(ProfileProperty), onProperty)) {
        return false;
    }
    if (reader.AtEnd()) {
        return true;
    }
    const auto rules = reader.Read<PayloadRuleHeader>();
    return rules && ReadEach<PayloadRuleRecord>(reader, rules->recordCount, walkRecord);
}

}  // namespace yub

#pragma once

#include <span>
#include <type_traits>
#include <variant>

#include "driver/core/profile/app_profile.h"

namespace yub {

// Ties a field of a settings record to a property of the application profile.
template <typename Record>
struct PropertyRow {
    ProfileKey key;
    std::variant<bool Record::*, uint32_t Record::*, float Record::*> field;
};

// The setting keeps its value when the profile lacks the property.
template <typename Value>
void ApplyProperty(const AppProfile& profile, ProfileKey key, Value& setting) {
    if (const std::optional<uint32_t> value = profile.GetProperty(key)) {
        setting = static_cast<Value>(*value);
    }
}

template <typename Record>
void ApplyProperties(const AppProfile& profile, std::span<const PropertyRow<std::type_identity_t<Record>>> rows,
                     Record& record) {
    for (const PropertyRow<Record>& row : rows) {
        std::visit([&](auto field) { ApplyProperty(profile, row.key, record.*field); }, row.field);
    }
}

}  // namespace yub

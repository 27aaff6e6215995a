#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "driver/core/settings/settings_store.h"

namespace yub {

// Ties a field of a settings record to its name in the registry. The field's type says how the text is converted.
template <typename Record>
struct SettingRow {
    std::variant<bool Record::*, uint32_t Record::*, int32_t Record::*, float Record::*> field;
    std::string_view name;
    SettingScope scope = SettingScope::OverrideOnly;
};

// A field whose name the store lacks keeps its value.
template <typename Record>
void ReadSettings(const SettingsStore& store, std::span<const SettingRow<std::type_identity_t<Record>>> rows,
                  Record& record) {
    for (const SettingRow<Record>& row : rows) {
        std::visit([&](auto field) { store.ReadValue(row.name, record.*field, row.scope); }, row.field);
    }
}

}  // namespace yub

#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

// The packet tables keep each row's fields as the text of its field list, "first, second, ...".
namespace yub::packets::field_names {

constexpr uint32_t Count(std::string_view names) {
    return names.empty() ? 0 : static_cast<uint32_t>(std::ranges::count(names, ',')) + 1;
}

constexpr std::string_view At(std::string_view names, uint32_t index) {
    for (; index > 0; --index) {
        names.remove_prefix(names.find(", ") + 2);
    }
    return names.substr(0, names.find(','));
}

}  // namespace yub::packets::field_names

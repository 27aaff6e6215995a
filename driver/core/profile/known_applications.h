#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "driver/core/profile/profile_entries.h"

namespace yub {

enum class ApplicationId : uint32_t {
    Unknown = 0,
    DesktopWindowManager = 36,
    Screensaver = 40,
    InternetExplorer = 63,
    Firefox = 71,
    Opera = 87,
    Explorer = 95,
};

// Yields one rule for each entry.
struct BuiltInRule {
    ResourceTraits pattern;
    std::span<const RuleEntry> entries;
};

struct KnownApplication {
    ApplicationId id;
    std::u16string_view title;
    // Wildcard patterns for the whole path of the executable.
    std::span<const std::u16string_view> paths;
    std::span<const ProfileProperty> properties;
    std::span<const BuiltInRule> rules;
};

// The first application that the path fits, or null.
const KnownApplication* RecogniseApplication(std::u16string_view executablePath);

// What applies to any program that is started as an editor, after the program's own properties.
std::span<const ProfileProperty> EditorProperties();

}  // namespace yub

/*
 * Gathers the properties and resource rules that apply to the running process. Init recognises the
 * application by its executable path and adds its built-in entries, and ApplyBlob can later
 * replace them with a payload's. Both add through AddProperty and AddRule, and add the editor's
 * properties last when the process was started as one.
 */
#include "driver/core/profile/app_profile.h"

#include <algorithm>

#include "driver/core/profile/profile_payload.h"
#include "driver/core/profile/wildcard.h"
#include "driver/core/system/command_line.h"
#include "platform/process.h"

namespace yub {
namespace {

constexpr uint32_t kPayloadMajorVersion = 1;
constexpr uint32_t kFirstPayloadRevision = 0x21;

bool StartedAsEditor() {
    CommandLineBuffer buffer;
    return MatchesWildcard<char>("*editor*", GetCommandLineArgs(buffer));
}

}  // namespace

HResult AppProfile::Init(bool detectApplications) {
    if (!platform::ExecutablePath(modulePath_)) {
        modulePath_.fill(0);
        return kOutOfMemory;
    }
    application_ = RecogniseApplication(ModulePath());
    // The desktop window manager keeps its profile even with detection off; another application is
    // then treated as unrecognised, and its path is forgotten.
    if (Application() != ApplicationId::DesktopWindowManager) {
        if (detectApplications) {
            isEditor_ = StartedAsEditor();
        } else {
            application_ = nullptr;
            modulePath_.fill(0);
        }
    }
    if (application_ && !(AddProperties(application_->properties) && AddRules(application_->rules))) {
        return kOutOfMemory;
    }
    return AddFeatureProperties() ? kOk : kOutOfMemory;
}

HResult AppProfile::ApplyBlob(std::span<const std::byte> payload, bool acceptOldRevisions) {
    const auto version = ByteReader(payload).Read<uint32_t>();
    // An unwanted version is not an error: the current entries stay as they are.
    if (version && !WantsVersion(*version, acceptOldRevisions)) {
        return kOk;
    }
    auto skip = [](const auto&...) { return true; };
    // A trial pass that stores nothing, so a malformed payload is refused before the current
    // entries are dropped.
    if (!WalkProfilePayload(payload, skip, skip)) {
        return kInvalidArg;
    }

    ClearEntries();
    auto addProperty = [this](const ProfileProperty& property) { return AddProperty(property); };
    auto addRule = [this](const ResourceTraits& pattern, const RuleEntry& entry) { return AddRule(pattern, entry); };
    if (!WalkProfilePayload(payload, addProperty, addRule)) {
        // The payload has already passed one walk, so a failure here comes from storing an entry;
        // no half-filled profile is left.
        ClearEntries();
        return kOutOfMemory;
    }
    loaded_ = true;
    // The payload stands even without them.
    AddFeatureProperties();
    return kOk;
}

bool AppProfile::WantsVersion(uint32_t version, bool acceptOldRevisions) const {
    constexpr auto kRevision = PayloadHeader::kRevision;
    // Measured against the entries in force, so it has to run before they are cleared. A Revision
    // property of 2 asks for at least 0x23, none for 0x21.
    const uint32_t minimum = kRevision.Get(GetProperty(ProfileKey::Revision).value_or(0) + kFirstPayloadRevision);
    return PayloadHeader::kMajorVersion.Get(version) == kPayloadMajorVersion &&
           (acceptOldRevisions || kRevision.Get(version) >= minimum);
}

std::optional<uint32_t> AppProfile::GetProperty(ProfileKey key) const {
    // The first match wins, so an application's or payload's value takes precedence over an editor
    // property of the same key.
    const ProfileProperty* property = std::ranges::find(properties_, key, &ProfileProperty::key);
    return property != properties_.end() ? std::optional(property->value) : std::nullopt;
}

const ResourceRule* AppProfile::FindRule(RuleKey key, const ResourceTraits& resource) const {
    if (const std::optional<size_t> list = RuleKeyToList(key)) {
        for (const ResourceRule& rule : ruleLists_[*list]) {
            if (rule.Matches(resource, reference_)) {
                return &rule;
            }
        }
    }
    return nullptr;
}

bool AppProfile::AddProperty(const ProfileProperty& property) {
    // False means that the list could not grow; a property that is not accepted counts as success
    // and does not stop the caller.
    return !AcceptProperty(property) || properties_.PushBack(property);
}

bool AppProfile::AddProperties(std::span<const ProfileProperty> properties) {
    return std::ranges::all_of(properties, [this](const ProfileProperty& property) { return AddProperty(property); });
}

bool AppProfile::AddRule(const ResourceTraits& pattern, const RuleEntry& entry) {
    const std::optional<size_t> list = RuleKeyToList(entry.key);
    // A rule that is not accepted, or whose key has no list, is skipped the same way.
    return !AcceptRule(pattern, entry) || !list || ruleLists_[*list].PushBack({pattern, entry.value});
}

bool AppProfile::AddRules(std::span<const BuiltInRule> rules) {
    for (const BuiltInRule& rule : rules) {
        for (const RuleEntry& entry : rule.entries) {
            if (!AddRule(rule.pattern, entry)) {
                return false;
            }
        }
    }
    return true;
}

bool AppProfile::AddFeatureProperties() {
    return !isEditor_ || AddProperties(EditorProperties());
}

void AppProfile::ClearEntries() {
    properties_ = {};
    ruleLists_ = {};
}

}  // namespace yub

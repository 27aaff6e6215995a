#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "driver/core/heap_vector.h"
#include "driver/core/profile/known_applications.h"
#include "platform/ddi/hresult.h"

namespace yub {

// What the driver knows about the application it runs in: numeric properties, and rules over resources. They come
// from built-in tables, until a payload from the kernel-mode driver replaces them. Each adapter has one, which is
// filled while settings are loaded and only read otherwise.
class AppProfile {
public:
    virtual ~AppProfile() = default;

    // Without detection only the desktop window manager is recognised.
    HResult Init(bool detectApplications);

    // A payload of another major version, or of too old a revision, is ignored. One that runs past its end gives
    // kInvalidArg and changes nothing. When memory runs out no property or rule is left.
    HResult ApplyBlob(std::span<const std::byte> payload, bool acceptOldRevisions);

    // Whether a payload has been applied.
    bool IsLoaded() const { return loaded_; }
    ApplicationId Application() const { return application_ ? application_->id : ApplicationId::Unknown; }
    // Empty when detection is off.
    std::u16string_view ModulePath() const { return modulePath_.data(); }

    // Of several entries with one key, or several rules that match, the first counts.
    std::optional<uint32_t> GetProperty(ProfileKey key) const;
    const ResourceRule* FindRule(RuleKey key, const ResourceTraits& resource) const;

    // The first primary resource, with which rules can compare.
    void SetReference(const ResourceTraits& primary) { reference_ = primary; }

    // Whether the hardware layer narrows what is kept, through the two operations below.
    virtual bool FiltersProperties() const { return false; }
    virtual bool FiltersRules() const { return false; }

protected:
    virtual bool AcceptProperty(const ProfileProperty&) const { return true; }
    virtual bool AcceptRule(const ResourceTraits& /*pattern*/, const RuleEntry&) const { return true; }

private:
    // These are false when there is no memory.
    bool AddProperty(const ProfileProperty& property);
    bool AddProperties(std::span<const ProfileProperty> properties);
    bool AddRule(const ResourceTraits& pattern, const RuleEntry& entry);
    bool AddRules(std::span<const BuiltInRule> rules);
    bool AddFeatureProperties();

    void ClearEntries();
    bool WantsVersion(uint32_t version, bool acceptOldRevisions) const;

    bool loaded_ = false;
    std::array<char16_t, 1024> modulePath_{};
    const KnownApplication* application_ = nullptr;
    bool isEditor_ = false;
    HeapVector<ProfileProperty> properties_;
    ResourceTraits reference_;
    std::array<HeapVector<ResourceRule>, kRuleListCount> ruleLists_;
};

}  // namespace yub

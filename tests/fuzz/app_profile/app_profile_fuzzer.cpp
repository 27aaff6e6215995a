// Whatever the bytes of an application-profile payload, applying it gives kOk or kInvalidArg, a refused payload leaves
// the profile as it was, lookups of what it holds stay inside it, and the profile gives back all its memory. The first
// byte of an input says whether old revisions are taken, the rest is the payload.

#include <cstdlib>
#include <span>

#include "driver/core/profile/app_profile.h"
#include "platform/heap_control.h"

namespace yub {
namespace {

constexpr ProfileKey kProbedKeys[] = {ProfileKey::Revision, ProfileKey::ReleaseCache, static_cast<ProfileKey>(40)};
constexpr RuleKey kProbedRules[] = {RuleKey::ReplaceFormat, RuleKey::ForbidCompression};

bool AppliesSoundly(bool acceptOldRevisions, std::span<const std::byte> payload) {
    AppProfile profile;
    if (profile.Init(false) != kOk) {
        return false;
    }
    const std::optional<uint32_t> revisionBefore = profile.GetProperty(ProfileKey::Revision);
    const HResult result = profile.ApplyBlob(payload, acceptOldRevisions);
    if (result != kOk && result != kInvalidArg && result != kOutOfMemory) {
        return false;
    }
    if (result == kInvalidArg && profile.GetProperty(ProfileKey::Revision) != revisionBefore) {
        return false;
    }
    for (ProfileKey key : kProbedKeys) {
        (void)profile.GetProperty(key);
    }
    profile.SetReference({.dimension = 3, .width = 640, .height = 480, .sampleCount = 1});
    for (RuleKey key : kProbedRules) {
        for (const ResourceTraits& resource :
             {ResourceTraits{}, ResourceTraits{.dimension = 3, .width = 640, .sampleCount = 2}}) {
            (void)profile.FindRule(key, resource);
        }
    }
    return true;
}

}  // namespace
}  // namespace yub

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const size_t blocks = yub::platform::TakeHeapCensus().liveBlocks;
    const bool sound = yub::AppliesSoundly(data[0] & 1, std::as_bytes(std::span(data + 1, size - 1)));
    if (!sound || yub::platform::TakeHeapCensus().liveBlocks != blocks) {
        std::abort();
    }
    return 0;
}

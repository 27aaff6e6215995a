#include "driver/core/profile/app_profile.h"

#include <gtest/gtest.h>

#include "driver/core/profile/wildcard.h"
#include "platform/process_control.h"
#include "tests/support/allocation_failures.h"

namespace yub {
namespace {

using platform::AssumedIdentity;

constexpr uint32_t kAny = ResourceRule::kAny;
constexpr auto kSomeKey = static_cast<ProfileKey>(40);

// clang-format off
constexpr uint32_t kPayload[] = {
    0x01000030, 0, 16,
    40, 5,   40, 6,
    0, 0, 2,
    // As wide as the reference, with at least two samples.
    kAny, kAny, 0xFFFFFFFE, kAny, kAny, kAny, kAny, kAny, 0x80000002,   16, 128,
    // Any two-dimensional texture.
    3, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny,   8, 144,
    0x2000, 11,   0x5000, 99,   0x2000, 22,
};
// clang-format on

HResult Apply(AppProfile& profile, std::span<const uint32_t> words, bool acceptOldRevisions = false) {
    return profile.ApplyBlob(std::as_bytes(words), acceptOldRevisions);
}

TEST(Wildcard, MatchesTheWholeTextInAnyCase) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"*\\Dir\\*Game.exe", "C:\\a\\dir\\MyGAME.exe", true},
        {"*\\Dir\\*Game.exe", "C:\\a\\Other\\MyGame.exe", false},
        {"*aab", "aaaab", true},
        {"a?c**", "abc", true},
        {"a?c", "ac", false},
        {"a", "ab", false},
        {"", "", true},
    };
    for (const auto& [pattern, text, matches] : cases) {
        EXPECT_EQ(MatchesWildcard<char>(pattern, text), matches) << pattern << " on " << text;
    }
}

TEST(AppProfile, RecognisesApplicationsAndEditors) {
    using enum ApplicationId;
    const std::tuple<const char16_t*, const char*, bool, ApplicationId, std::optional<uint32_t>> cases[] = {
        {u"C:\\Windows\\DWM.EXE", "x", false, DesktopWindowManager, 9},
        {u"C:\\dwm.exe.bak", "x", true, Unknown, {}},
        {u"C:\\notdwm.exe", "editor.exe", true, Unknown, {}},
        {u"C:\\stars.scr", "x", true, Screensaver, 2},
        {u"C:\\stars.scr", "x -editor", false, Unknown, {}},
        {u"C:\\game.exe", "x -Editor", true, Unknown, 3},
        {u"C:\\firefox.exe", "x -Editor", true, Firefox, 1},
    };
    for (const auto& [path, commandLine, detect, application, revision] : cases) {
        AssumedIdentity identity(path, commandLine);
        AppProfile profile;
        ASSERT_EQ(profile.Init(detect), kOk);
        EXPECT_EQ(profile.Application(), application);
        EXPECT_EQ(profile.GetProperty(ProfileKey::Revision), revision);
    }
    AssumedIdentity identity(std::u16string(1024, u'a'), "x");
    EXPECT_EQ(AppProfile().Init(true), kOutOfMemory);
}

TEST(AppProfile, IgnoresForeignAndOutdatedPayloads) {
    AssumedIdentity identity(u"C:\\stars.scr", "x");
    const std::tuple<uint32_t, bool, bool> cases[] = {
        {0x02000030, true, false}, {0x01000022, false, false}, {0x01000022, true, true}, {0x01000023, false, true}};
    for (const auto& [version, acceptOld, applied] : cases) {
        AppProfile profile;
        ASSERT_EQ(profile.Init(true), kOk);
        EXPECT_EQ(Apply(profile, std::array{version, 0u, 0u}, acceptOld), kOk);
        EXPECT_EQ(profile.IsLoaded(), applied);
        EXPECT_EQ(profile.GetProperty(ProfileKey::Revision).has_value(), !applied);
    }
}

TEST(AppProfile, TakesPropertiesAndRulesFromAPayload) {
    AssumedIdentity identity(u"C:\\game.exe", "x -editor");
    AppProfile profile;
    ASSERT_EQ(profile.Init(true), kOk);
    ASSERT_EQ(Apply(profile, kPayload), kOk);
    EXPECT_EQ(profile.GetProperty(kSomeKey), 5u);
    EXPECT_EQ(profile.GetProperty(ProfileKey::ReleaseCache), 1u);

    profile.SetReference({.width = 640});
    auto replacement = [&](ResourceTraits resource) {
        const ResourceRule* rule = profile.FindRule(RuleKey::ReplaceFormat, resource);
        return rule ? rule->value : 0;
    };
    EXPECT_EQ(replacement({.dimension = 3, .width = 640, .sampleCount = 2}), 11u);
    EXPECT_EQ(replacement({.dimension = 3, .width = 640, .sampleCount = 1}), 22u);
    EXPECT_EQ(replacement({.dimension = 4, .width = 641, .sampleCount = 2}), 0u);
    EXPECT_FALSE(profile.FindRule(RuleKey::ForbidCompression, {.dimension = 3}));
}

TEST(AppProfile, KeepsOnlyWhatItsClassAccepts) {
    struct Choosy : AppProfile {
        bool AcceptProperty(const ProfileProperty& property) const override { return property.value != 5; }
        bool AcceptRule(const ResourceTraits&, const RuleEntry& entry) const override { return entry.value != 11; }
    } profile;
    ASSERT_EQ(Apply(profile, kPayload), kOk);
    EXPECT_EQ(profile.GetProperty(kSomeKey), 6u);
    EXPECT_EQ(profile.FindRule(RuleKey::ReplaceFormat, {.dimension = 3, .sampleCount = 2})->value, 22u);
}

TEST(AppProfile, RefusesPayloadsThatRunPastTheirEnd) {
    constexpr size_t kEndOfProperties = 28;
    const auto bytes = std::as_bytes(std::span(kPayload));
    for (size_t size = 0; size < bytes.size(); ++size) {
        AppProfile profile;
        ASSERT_EQ(Apply(profile, std::array{0x01000030u, 0u, 8u, 40u, 1u}), kOk);
        const std::vector truncated(bytes.begin(), bytes.begin() + size);
        EXPECT_EQ(profile.ApplyBlob(truncated, false), size == kEndOfProperties ? kOk : kInvalidArg) << size;
        EXPECT_EQ(profile.GetProperty(kSomeKey), size == kEndOfProperties ? 5u : 1u);
    }
    for (size_t sizeOrOffset : {2, 9, 19, 20, 30, 31}) {
        for (uint32_t value : {152u, 0x80000000u, 0xFFFFFFF8u}) {
            std::vector words(std::begin(kPayload), std::end(kPayload));
            words[sizeOrOffset] = value;
            AppProfile profile;
            EXPECT_EQ(Apply(profile, words), kInvalidArg) << sizeOrOffset;
        }
    }
}

TEST(AppProfile, HoldsNothingAfterRunningOutOfMemoryInAPayload) {
    test::ExpectCleanAllocationFailures([] {
        AppProfile profile;
        const bool applied = Apply(profile, kPayload) == kOk;
        EXPECT_EQ(profile.GetProperty(kSomeKey).has_value(), applied);
        return applied;
    });
}

TEST(ResourceRule, TestsBoundsFlagsAndKeys) {
    ResourceRule rule = {{kAny, ResourceRule::kSameAsReference, kAny, 0x40000010, kAny, 0x21, kAny, kAny, kAny}};
    const ResourceTraits reference = {.format = 28};
    EXPECT_TRUE(rule.Matches({.format = 28, .height = 16, .flags = 0x421}, reference));
    EXPECT_FALSE(rule.Matches({.format = 28, .height = 17, .flags = 0x21}, reference));
    EXPECT_FALSE(rule.Matches({.format = 29, .height = 16, .flags = 0x21}, reference));
    EXPECT_FALSE(rule.Matches({.format = 28, .height = 16, .flags = 0x23}, reference));
    rule.pattern.height = 0xC0000001;
    EXPECT_FALSE(rule.Matches({.format = 28, .height = 1, .flags = 0x21}, reference));

    const std::pair<uint32_t, std::optional<size_t>> lists[] = {{0x2001, 1},   {0x6003, 5},  {0x10002, 11},
                                                                {0x10003, {}}, {0x5FFF, {}}, {0x40000200, {}}};
    for (const auto& [key, list] : lists) {
        EXPECT_EQ(RuleKeyToList(static_cast<RuleKey>(key)), list);
    }
}

}  // namespace
}  // namespace yub

/*
 * Checks how a SettingsStore reads registry values and how ReadDriverSettings turns them into
 * fields. A test writes values under the device key or its override subkey, opens a store on them
 * and looks names up, with the override coming before the base. Malformed values are left out
 * while the rest are still read, and a store that found no key answers as an empty one.
 */
#include "driver/core/settings/driver_settings.h"
#include "tests/driver/core/registry_fixture.h"
#include "tests/support/allocation_failures.h"

namespace yub {
namespace {

using platform::RegistryType;
using platform::SetRegistryString;
using enum SettingScope;

class Settings : public test::RegistryFixture {
protected:
    template <typename Value>
    Value Parse(std::string_view text) {
        SetRegistryString(deviceKey, "Value", text);
        // Starts from a value that none of the texts stands for, so a field that was left
        // unwritten fails the test.
        Value value = static_cast<Value>(77);
        EXPECT_TRUE(OpenStore().ReadValue("Value", value, OverrideThenBase));
        return value;
    }

    // Stores exactly the bytes given, without adding a terminator, which lets a test write text
    // that is cut off or has an odd length.
    template <typename Text>
    void SetRaw(std::string_view name, RegistryType type, const Text& data) {
        platform::SetRegistryValue(deviceKey, name, type, std::as_bytes(std::span(data)));
    }

    static std::string Find(const SettingsStore& store, std::string_view name, SettingScope scope = OverrideThenBase) {
        const char* text = store.FindString(name, scope);
        // A marker in place of null keeps a missing value apart from one whose text is empty.
        return text ? text : "(none)";
    }
};

TEST_F(Settings, ConvertsTextByTheTypeOfTheField) {
    // A switch is read as a decimal number and is on when that is not zero: 4294967296 must not be
    // cut to its low 32 bits, which are zero, and 0x1 stops at the x and gives 0.
    EXPECT_TRUE(Parse<bool>(" -2x"));
    EXPECT_TRUE(Parse<bool>("4294967296"));
    EXPECT_FALSE(Parse<bool>("0x1"));
    EXPECT_FALSE(Parse<bool>(""));
    EXPECT_EQ(Parse<int32_t>("-0x5"), -5);
    // Numbers out of range stop at the nearest limit, but a negative text for an unsigned field
    // wraps, so -2 becomes 0xFFFFFFFE.
    EXPECT_EQ(Parse<int32_t>("0x80000000"), INT32_MAX);
    EXPECT_EQ(Parse<int32_t>("-99999999999999999999"), INT32_MIN);
    EXPECT_EQ(Parse<uint32_t>("010"), 8u);
    EXPECT_EQ(Parse<uint32_t>("-2"), 0xFFFFFFFEu);
    EXPECT_EQ(Parse<uint32_t>("0x100000000"), 0xFFFFFFFFu);
    EXPECT_EQ(Parse<uint32_t>("many"), 0u);
    EXPECT_EQ(Parse<float>("1.5"), 1.5f);
}

TEST_F(Settings, SkipsMalformedAndReservedValues) {
    SetRaw("Unterminated", RegistryType::String, std::string_view("12"));
    SetRaw("NoData", RegistryType::String, std::string_view());
    SetRaw("Wide", RegistryType::Binary, std::u16string_view(u"42"));
    // The three bytes are the character 4, a zero byte and the low byte of a wide 2. The missing
    // last byte is taken as zero, so the text is 42.
    SetRaw("OddLength", RegistryType::Binary, std::string_view("4\0002", 3));
    SetRaw("LongestWide", RegistryType::Binary, std::u16string(127, u'7'));
    SetRegistryString(deviceKey, "Longest", std::string(255, '7'));
    SetRegistryString(deviceKey, "_DEF", "1");

    // These values are all skipped. Text must fit in 256 bytes with its terminator, so 255
    // characters are taken above and 256 are not, with or without a terminator. A name needs
    // something before a reserved ending to be skipped, which is why _DEF alone is taken.
    SetRaw("FullBuffer", RegistryType::String, std::string(256, '7'));
    SetRaw("TooLongWide", RegistryType::Binary, std::string(255, '\0'));
    SetRaw("Unconvertible", RegistryType::Binary, std::u16string_view(u"\u4E00"));
    SetRaw("Dword", RegistryType::Dword, std::array<uint32_t, 1>{'1'});
    SetRegistryString(deviceKey, "TooLong", std::string(256, '7'));
    const std::string longName(256, 'n');
    for (const std::string& name : {longName, {"a_DEF"}, {"a_SET"}, {"a_TBL"}, {"a_NA"}}) {
        SetRegistryString(deviceKey, name, "1");
    }
    SetRegistryString(deviceKey, "Last", "9");

    const SettingsStore store = OpenStore();
    const std::pair<const char*, std::string> taken[] = {
        {"Unterminated", "12"},
        {"NoData", ""},
        {"Wide", "42"},
        {"OddLength", "42"},
        {"LongestWide", std::string(127, '7')},
        {"Longest", std::string(255, '7')},
        {"_DEF", "1"},
        {"Last", "9"},
    };
    for (const auto& [name, text] : taken) {
        EXPECT_EQ(Find(store, name), text) << name;
    }
    for (const char* name : {"FullBuffer", "TooLongWide", "Unconvertible", "Dword", "TooLong", longName.c_str(),
                             "a_DEF", "a_SET", "a_TBL", "a_NA"}) {
        EXPECT_EQ(Find(store, name), "(none)") << name;
    }
}

TEST_F(Settings, TheSubkeyMustMatchInCaseAndValueNamesNeedNot) {
    SetRegistryString(deviceKey, "Name", "base");
    // The driver's subkey is NUV, so this one in lower case does not count and the base value is
    // found.
    SetRegistryString(deviceKey + "\\nuv", "Name", "driver");
    SetRegistryString(deviceKey + "\\ZUF", "Name", "hardware");
    EXPECT_EQ(Find(OpenStore(), "NAME"), "base");
    EXPECT_EQ(Find(OpenStore(), "Name", OverrideOnly), "(none)");

    SettingsStore store;
    ASSERT_EQ(store.Open(kernelPath, kHwlSettingsSubkey), kOk);
    EXPECT_EQ(Find(store, "name"), "hardware");
    for (const std::string& path : {{"\\system\\Video\\0000"}, {"SYSTEM\\Absent"}, "SYSTEM" + std::string(600, 'x')}) {
        // Opening a path that leads to no key is no error, but it must drop what the same store
        // found before, or the name would still give hardware.
        EXPECT_EQ(store.Open(path, kHwlSettingsSubkey), kOk);
        EXPECT_EQ(Find(store, "Name"), "(none)");
    }
}

TEST_F(Settings, AStoreThatRanOutOfMemoryFindsNothing) {
    SetRegistryString(deviceKey, "A", "1");
    SetRegistryString(overrideKey, "B", "2");
    SetRegistryString(overrideKey, "C", "3");
    test::ExpectCleanAllocationFailures([&] {
        SettingsStore store;
        const HResult result = store.Open(kernelPath, kDriverSettingsSubkey);
        // After a failure even the values that were read before memory ran out must not be found,
        // so a store holds either all of its settings or none.
        EXPECT_EQ(Find(store, "A"), result == kOutOfMemory ? "(none)" : "1");
        return result == kOk;
    });
}

TEST_F(Settings, DigestNamesCountOnlyInTheOverrideSubkey) {
    SetRegistryString(deviceKey, "e6eed7277d30d0c2ccd55b4600e7501bcccc09a5", "3");
    SetRegistryString(deviceKey, "Tessellation", "32.5");
    SetRegistryString(deviceKey, "AnisoDegree", "2");
    SetRegistryString(overrideKey, "AnisoDegree", "0x10");
    SetRegistryString(overrideKey, "FB43569D2EFB31630A0812C1C10146C3738FBE71", "7");
    SetRegistryString(overrideKey, "6118f64eff735d3d9374a05cd2b7e3541967df84", "-3");
    SetRegistryString(overrideKey, "4ea746c06babd9cd9414c015ac2d254513a77227", "1");
    // A switch reads its text as a decimal number.
    SetRegistryString(overrideKey, "d07d79588615e9b2129722cf805c752e46533057", "0x10");
    DriverSettings settings;
    // Set beforehand so that the 0 expected below shows that the setting was read: 0x10 as a
    // decimal number stops at the x.
    settings.reserved25 = true;
    ReadDriverSettings(OpenStore(), settings);
    // None of the values written above is 5, so the digest name under the device key had no
    // effect. The plain names there do count, as the tessellation factor shows.
    EXPECT_EQ(settings.maxInterfaceLevel, 5u);
    EXPECT_EQ(settings.maxTessellationFactor, 32.5f);
    EXPECT_EQ(settings.anisoDegree, 16u);
    EXPECT_TRUE(settings.waitIdleAfterSubmit);
    EXPECT_EQ(settings.callingThreadPriority, -3);
    EXPECT_EQ(settings.reserved332, 1u);
    EXPECT_EQ(settings.reserved25, 0);
}

}  // namespace
}  // namespace yub

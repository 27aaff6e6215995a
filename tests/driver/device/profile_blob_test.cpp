#include "driver/device/adapter/profile_blob.h"

#include <cstring>

#include "driver/hwl/chip/hwl_chip.h"
#include "support/format_bounded.h"
#include "support/string_compare.h"
#include "tests/driver/device/adapter_fixture.h"

namespace yub {
namespace {

class FakeProfile final : public ProfileBlobSource {
public:
    explicit FakeProfile(ProfileQuery kind = ProfileQuery::WithProperties) : kind_(kind) {}

    FakeProfile& Text(std::string_view name, std::u16string_view text) {
        return Add(name, std::as_bytes(std::span(text)));
    }

    FakeProfile& Property(uint32_t key, uint32_t value) {
        const uint32_t payload[] = {0x01000021, 0, 8, key, value};
        return Add("YubBlob", std::as_bytes(std::span(payload)));
    }

    HResult QueryProfileInfo(std::u16string_view, ProfileQuery query, ProfileInfo& info) override {
        info = {query == kind_, static_cast<uint32_t>(bytes.size())};
        return kOk;
    }

    HResult ReadProfileBlob(std::span<std::byte> buffer, uint64_t) override {
        std::memcpy(buffer.data(), bytes.data(), buffer.size());
        return kOk;
    }

    std::vector<char> bytes = std::vector<char>(8);

private:
    FakeProfile& Add(std::string_view name, std::span<const std::byte> payload) {
        const auto size = static_cast<uint32_t>(payload.size());
        const size_t start = bytes.size();
        bytes.resize(start + ((size + 27) & ~7u));
        ++bytes[4];
        name.copy(&bytes[start], 16);
        std::memcpy(&bytes[start + 16], &size, 4);
        std::memcpy(&bytes[start + 20], payload.data(), size);
        return *this;
    }

    ProfileQuery kind_;
};

class ProfileBlob : public test::AdapterFixture {
protected:
    ProfileBlob() { SetSetting("", "AppGpuId", "0x12AB"); }

    const HwlChipSettings& Apply(FakeProfile& profile) {
        Adapter& adapter = Open();
        ApplyProfileBlob(adapter.Chip(), profile, adapter.Store());
        return ChipSettingsOf(adapter);
    }
};

TEST_F(ProfileBlob, GivesTheValueForThisGpu) {
    constexpr uint32_t kDefault = 1;
    FakeProfile empty;
    const auto kDefaultOption = Apply(empty).tessellationOption;
    const std::pair<std::u16string, uint32_t> cases[] = {
        {u"0x1111::4,0x12ab::8", 8},
        {u"0x12ab::0", 0},
        {u"0x12AB::8", kDefault},
        {u"0x12ab::x", kDefault},
        {u"0x12ab:8", kDefault},
        {u"0x12ab", kDefault},
        {std::u16string(600, u' ') + u"0x12ab:: 7", 7},
    };
    for (const auto& [text, value] : cases) {
        const HwlChipSettings& s = Apply(FakeProfile().Text("TFQ", text).Text("Tessellation", u"0x12ab::16"));
        EXPECT_EQ(s.textureFilterQuality, value);
        EXPECT_EQ(s.maxTessellationFactor, 16.0f);
        EXPECT_EQ(s.tessellationOption, kDefaultOption);
    }
}

TEST_F(ProfileBlob, AGpuIdOfZeroIsSixZeroDigits) {
    SetSetting("", "AppGpuId", "0");
    EXPECT_EQ(Apply(FakeProfile().Text("TFQ", u"0x0000::5,000000::6")).textureFilterQuality, 6u);
}

TEST(FormatBounded, CutsTheTextToTheBufferAndEndsIt) {
    const struct {
        size_t size;
        unsigned value;
        std::string_view text;
        size_t written;
    } cases[] = {
        {7, 0x12ab, "0x12ab", 6}, {7, 0, "000000", 6}, {7, 0x123456, "0x1234", 6},
        {4, 0x12ab, "0x1", 3},    {1, 0x12ab, "", 0},
    };
    for (const auto& c : cases) {
        char buffer[8];
        std::memset(buffer, '*', sizeof buffer);
        EXPECT_EQ(FormatBounded(buffer, c.size, "%#06x", c.value), c.written) << c.text;
        EXPECT_EQ(std::string_view(buffer), c.text);
    }
}

TEST(StringCompare, OrdersByUnsignedBytes) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"", "", 0},      {".text", ".text", 0}, {"abc", "abd", -1},  {"abd", "abc", 1},     {"ab", "abc", -1},
        {"abc", "ab", 1}, {"", "a", -1},         {"\x80", "\x7f", 1}, {"a\xff", "a\x01", 1}, {"\x01", "\xfe", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringCompare(c.a, c.b), c.order) << c.a << " / " << c.b;
    }
}

TEST_F(ProfileBlob, LoadsTheSettingsAgainAfterAPayload) {
    EXPECT_EQ(Apply(FakeProfile().Property(24, 100)).maxTessellationFactor, 64.0f);
    EXPECT_EQ(Apply(FakeProfile().Property(0x40000801, 96)).primitiveGroupSize, 96u);

    const HwlChipSettings& s = Apply(FakeProfile(ProfileQuery::PayloadOnly).Property(24, 16).Text("TFQ", u"0x12ab::3"));
    EXPECT_EQ(s.maxTessellationFactor, 16.0f);
    EXPECT_EQ(s.textureFilterQuality, DriverSettings::kDefaultFilterQuality);
}

// The profile's off-chip buffer count never passes the chip's limit; without it the count keeps its default.
TEST_F(ProfileBlob, KeepsTheOffchipBuffersWithinTheChipsLimit) {
    SetSetting("NUV", "440eb8e7826c15d543c26eb1c9ed2a140dab4d78", "0");  // Not all of the chip's buffers.
    FakeProfile empty;
    const uint32_t limit = Apply(empty).maxOffchipBuffers;
    const std::pair<uint32_t, uint32_t> cases[] = {{100, 100}, {limit + 1, limit}, {0xFFFFFFFF, limit}};
    for (const auto& [value, buffers] : cases) {
        EXPECT_EQ(Apply(FakeProfile().Property(0x40000809, value)).offchipBuffers, buffers) << value;
    }
    EXPECT_EQ(Apply(empty).offchipBuffers, 126u);
}

TEST_F(ProfileBlob, KeepsTheWholeEntriesOfADamagedBlob) {
    FakeProfile whole;
    whole.Text("AnisoDegree", u"0x12ab::16").Text("TFQ", u"0x12ab::33");
    whole.bytes[7] = 0x7F;
    for (size_t size = 0; size <= whole.bytes.size(); ++size) {
        FakeProfile cut = whole;
        cut.bytes.resize(size);
        const HwlChipSettings& s = Apply(cut);
        EXPECT_EQ(s.anisoDegree, size >= 48 ? 16u : 0u) << size;
        EXPECT_EQ(s.textureFilterQuality, size == 88 ? 33u : uint32_t{DriverSettings::kDefaultFilterQuality}) << size;
    }
}

}  // namespace
}  // namespace yub

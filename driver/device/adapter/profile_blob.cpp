#include "driver/device/adapter/profile_blob.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "driver/core/settings/settings_store.h"
#include "driver/device/adapter/chip_base.h"
#include "platform/process.h"
#include "support/align.h"
#include "support/byte_reader.h"
#include "support/format_bounded.h"

namespace yub {
namespace {

using Bytes = std::span<const std::byte>;

struct BlobHeader {
    uint32_t unused;
    uint32_t entryCount;
};

// The payload follows. Entries start at multiples of 8.
struct EntryHeader {
    std::string_view Name() const { return {name.data(), strnlen(name.data(), name.size())}; }

    std::array<char, 16> name;
    uint32_t payloadSize;
};
static_assert(sizeof(EntryHeader) == 20);

struct PropertyEntry {
    std::string_view name;
    void (*apply)(DriverSettings&, int32_t);
};

constexpr PropertyEntry kPropertyEntries[] = {
    {"AAF", [](DriverSettings& s, int32_t value) { s.antiAliasingFilter = value; }},
    {"AnisoDegree", [](DriverSettings& s, int32_t value) { s.anisoDegree = value; }},
    {"MLF", [](DriverSettings& s, int32_t value) { s.presentFilter = value == 1; }},
    {"SrfcFrmtRplcmnt", [](DriverSettings& s, int32_t value) { s.surfaceFormatReplacements = value; }},
    {"TFQ", [](DriverSettings& s, int32_t value) { s.textureFilterQuality = value; }},
    {"Tessellation_OP", [](DriverSettings& s, int32_t value) { s.tessellationOption = value; }},
    {"Tessellation", [](DriverSettings& s, int32_t value) { s.maxTessellationFactor = static_cast<float>(value); }},
};

// The text is terminated, and holds items such as "0x12ab::8".
std::optional<int32_t> FindValueForGpu(const char* text, uint32_t gpuId) {
    // "0x12ab"; an id of 0 is "000000", without the prefix.
    char id[7];
    const size_t idLength = FormatBounded(id, sizeof id, "%#06x", static_cast<unsigned>(gpuId));
    const char* item = std::strstr(text, id);
    if (!item || !std::string_view(item + idLength).starts_with("::")) {
        return std::nullopt;
    }
    const char* digits = item + idLength + 2;
    const auto value =
        static_cast<int32_t>(std::clamp<long long>(std::strtoll(digits, nullptr, 10), INT32_MIN, INT32_MAX));
    return value != 0 || *digits == '0' ? std::optional(value) : std::nullopt;
}

// The payload is UTF-16 text, terminated or not.
std::optional<int32_t> ParseProfileEntry(Bytes payload, uint32_t gpuId) {
    HeapVector<char16_t> wide;
    HeapVector<char> narrow;
    if (payload.empty() || !wide.Resize(payload.size() / 2 + 2) || !narrow.Resize(payload.size() + 1)) {
        return std::nullopt;
    }
    std::memcpy(wide.data(), payload.data(), payload.size());
    return platform::NarrowText(wide.data(), narrow) ? FindValueForGpu(narrow.data(), gpuId) : std::nullopt;
}

void ApplyAppProfileEntry(DriverSettings& settings, std::string_view name, Bytes payload, const SettingsStore& store) {
    const PropertyEntry* entry = std::ranges::find(kPropertyEntries, name, &PropertyEntry::name);
    if (entry == std::end(kPropertyEntries)) {
        return;
    }
    uint32_t gpuId = 0;
    store.ReadValue("AppGpuId", gpuId, SettingScope::OverrideThenBase);
    if (const std::optional<int32_t> value = ParseProfileEntry(payload, gpuId)) {
        entry->apply(settings, *value);
    }
}

HResult ApplyPayload(ChipBase& chip, Bytes payload, const SettingsStore& store) {
    YUB_RETURN_IF_FAILED(chip.Profile().ApplyBlob(
        payload, chip.Settings().profileBlobMode == DriverSettings::kFetchAnyProfileBlobRevision));
    return chip.Profile().IsLoaded() ? chip.LoadDriverSettings(store) : kOk;
}

void ApplyEntries(ChipBase& chip, Bytes blob, ProfileQuery kind, const SettingsStore& store) {
    ByteReader reader(blob);
    for (uint32_t left = reader.Read<BlobHeader>().value_or(BlobHeader{}).entryCount; left > 0; --left) {
        const auto entry = reader.Seek(AlignUp(reader.Position(), 8)) ? reader.Read<EntryHeader>() : std::nullopt;
        const auto payload = entry ? reader.ReadBytes(entry->payloadSize) : std::nullopt;
        if (!payload) {
            return;
        }
        if (entry->Name() == "YubBlob") {
            if (Failed(ApplyPayload(chip, *payload, store))) {
                return;
            }
        } else if (kind == ProfileQuery::WithProperties) {
            ApplyAppProfileEntry(chip.Settings(), entry->Name(), *payload, store);
        }
    }
}

}  // namespace

void ApplyProfileBlob(ChipBase& chip, ProfileBlobSource& source, const SettingsStore& store) {
    for (ProfileQuery kind : {ProfileQuery::WithProperties, ProfileQuery::PayloadOnly}) {
        ProfileInfo info;
        source.QueryProfileInfo(chip.Profile().ModulePath(), kind, info);
        if (info.key == 0 || info.size == 0) {
            continue;
        }
        HeapVector<std::byte> blob;
        if (blob.Resize(info.size) && Succeeded(source.ReadProfileBlob(blob, info.key))) {
            ApplyEntries(chip, blob, kind, store);
        }
        return;
    }
}

}  // namespace yub

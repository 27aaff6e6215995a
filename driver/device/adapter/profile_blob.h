#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/ddi/hresult.h"

namespace yub {

class ChipBase;
class SettingsStore;

enum class ProfileQuery : uint32_t { PayloadOnly = 1, WithProperties = 7 };

// Either number is 0 when there is no profile.
struct ProfileInfo {
    uint64_t key = 0;
    uint32_t size = 0;
};

// The way to the profiles that the kernel-mode driver keeps.
class ProfileBlobSource {
public:
    virtual HResult QueryProfileInfo(std::u16string_view executablePath, ProfileQuery query, ProfileInfo& info) = 0;
    // Fails unless the blob fills the buffer exactly.
    virtual HResult ReadProfileBlob(std::span<std::byte> buffer, uint64_t key) = 0;

protected:
    ~ProfileBlobSource() = default;
};

// Fetches the profile of the running program and applies its entries in order. The first that is damaged or cannot be
// applied ends the work; nothing is reported.
void ApplyProfileBlob(ChipBase& chip, ProfileBlobSource& source, const SettingsStore& store);

}  // namespace yub

#pragma once

// What the host hands over to create an internal-operations device, and what it gets back.

#include <array>
#include <cstdint>

#include "driver/formats/client_callbacks.h"
#include "driver/formats/internal_op_device.h"

namespace yub::iop {

struct InternalOpCreateInfo {
    static constexpr uint32_t kVersion = 0x270001;
    // The only family code that yields a device.
    static constexpr uint32_t kSupportedFamily = 10;

    uint32_t version = kVersion;
    ClientHandle clientHandle = nullptr;
    uint32_t familyCode = 0;
    uint32_t contextCount = 0;  // 0 counts as 1.
    std::array<uint32_t, 48> chipInfo{};
    uint32_t optionFlags = 0;
    uint32_t absentChannelMode = 0;  // The first option word: see InternalOpDevice::absentChannelMode.
    uint32_t optionWord2 = 0;
    uint32_t spaceSize = 0;  // 0: InternalOpDevice::kDefaultSpaceSize.
    uint32_t optionWord3 = 0;
    InternalOpCallbacks callbacks;
    std::array<uint32_t, 3> extraWords{};
    // Bit k % 32: sampleTables[k - 1] holds the client's positions for k samples.
    uint32_t sampleTableMask = 0;
    std::array<const int32_t*, kMaxSampleCount> sampleTables{};
    const addr::SurfaceAddressLibrary* addressLibrary = nullptr;
    std::array<uint32_t, 3> deviceWords{};
    uint32_t tileModeCount = 0;
    const uint32_t* tileModeWords = nullptr;
    uint32_t sizeClassDivisor = 0;
};

struct InternalOpDeviceInfo {
    InternalOpDevice* device = nullptr;
    std::array<uint32_t, kClientOutputWords> words{};
};

// Incomplete when a record or a required callback is missing or no device could be made.
OpStatus CreateInternalOpDevice(const InternalOpCreateInfo* info, InternalOpDeviceInfo* out);

}  // namespace yub::iop

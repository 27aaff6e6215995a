#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ddi/dxgi_format.h"

namespace yub {

// A mode of the display output, laid out as the runtime's mode description.
struct DisplayMode {
    enum Scanline : uint32_t { Unspecified = 0, Progressive = 1, UpperFieldFirst = 2, LowerFieldFirst = 3 };

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
    ddi::DxgiFormat format{};
    uint32_t scanlineOrdering = Unspecified;
    uint32_t scaling = 0;

    bool IsInterlaced() const { return scanlineOrdering == UpperFieldFirst || scanlineOrdering == LowerFieldFirst; }
};
static_assert(sizeof(DisplayMode) == 28);

// A request for the modes of one format. `count` holds the array's capacity on the way in and the number of modes on
// the way out; without an array the request only counts.
struct DisplayModeRequest {
    // Of `flags`.
    static constexpr uint32_t kInterlaced = 1 << 0;

    ddi::DxgiFormat format{};
    uint32_t flags = 0;
    uint32_t* count = nullptr;
    DisplayMode* modes = nullptr;
};

// The description of a primary surface whose refresh rate the device completes from the display's modes.
struct PrimaryModeDesc {
    uint32_t flags = 0;
    uint32_t source = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    ddi::DxgiFormat format{};
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
};

// What the device tells about one GPU of the adapter; the hardware layer fills the words not named.
struct GpuDescription {
    uint32_t unused0[4];
    uint32_t deviceId;
    uint32_t revision;
    uint32_t timestampFrequency;
    uint32_t zero7;
    uint32_t firstClockLow;
    uint32_t firstClockHigh;
    uint32_t secondClockLow;
    uint32_t secondClockHigh;
    uint32_t memoryBytesLow;
    uint32_t memoryBytesHigh;
    uint32_t zero14[4];
    uint32_t backendCount;
    uint32_t packetRevision;
    uint32_t reserved132;
    uint32_t highAddressPatches;
    uint32_t hardwareWords[510];
};
static_assert(sizeof(GpuDescription) == 532 * 4 && offsetof(GpuDescription, backendCount) == 18 * 4);

struct AdapterDescription {
    static constexpr uint32_t kMaxGpus = 8;

    // The interface level, 1 to 4, or 0 for the newer ones; written with GPU 0 only.
    uint32_t interfaceLevel;
    uint32_t unused1;
    std::array<GpuDescription, kMaxGpus> gpus;
    // One more than the GPU described last.
    uint32_t gpuCount;
};
static_assert(offsetof(AdapterDescription, gpuCount) == 4258 * 4);

struct AdapterDescriptionRequest {
    uint32_t word = 0;
    uint32_t gpu = 0;
    AdapterDescription* record = nullptr;
};

}  // namespace yub

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/bits.h"
#include "support/flag_set.h"

// What the kernel-mode driver tells about an adapter. It knows a query by its size: the header alone, the header and a
// GpuInfo for each GPU, or the header and a GpuCaps for each GPU.
namespace yub::ddi {

constexpr uint32_t kMaxGpus = 4;

struct AdapterInfoHeader {
    uint32_t unused0[2];
    // 0 stands for 1.
    uint32_t gpuCount;
    uint32_t unused3[597];
};
static_assert(sizeof(AdapterInfoHeader) == 2400 && offsetof(AdapterInfoHeader, gpuCount) == 8);

// The one family code that the hardware layer serves. GpuCaps::family tells its chips apart.
constexpr uint32_t kSupportedFamilyCode = 10;

enum class GpuMemoryFlag : uint32_t {
    ReadsCachedSystemMemory = 1 << 7,
    WritesSystemMemory = 1 << 8,
    // Resources that the CPU reads may also lie in cached system memory.
    CachedFallback = 1 << 11,
};

enum class GpuFeature : uint32_t {
    TracksSubmissions = 1 << 0,
    MultimediaReports = 1 << 1,
    // The driver gives up compression, its threads, deferred work and waits between engines.
    Restricted = 1 << 4,
    // The platform's profile properties, mode pairs and the auxiliary-support query apply.
    PlatformServices = 1 << 5,
    VirtualAddressing = 1 << 7,
    HighAddressPatches = 1 << 9,
    ClocksInCaps = 1 << 10,
    ArrangedPrimaries = 1 << 11,
    ExtendedFormatCodes = 1 << 17,
    SecondUploadQueue = 1 << 18,
};

// Indexes GpuInfo::nodeOrdinals.
enum class NodeClass : uint32_t {
    Universal = 0,
    Multimedia0 = 3,
    Copy0 = 4,
    Compute0 = 5,
    Compute1 = 6,
    Copy1 = 7,
    Multimedia1 = 8,
    Multimedia2 = 9,
    Multimedia3 = 10,
    Compute2 = 11,
    Compute3 = 12,
    Compute4 = 13,
    Compute5 = 14,
    Compute6 = 15,
    Compute7 = 16,
};

constexpr uint32_t kNoNode = 0xFFFFFF;

struct GpuInfo {
    uint32_t NodeOrdinal(NodeClass nodeClass) const { return nodeOrdinals[ToUnderlying(nodeClass)]; }

    std::string_view RegistryPath() const {
        const std::string_view whole(registryPath.data(), registryPath.size());
        return whole.substr(0, whole.find('\0'));
    }

    uint32_t unused0[4];
    FlagSet<GpuMemoryFlag> memoryFlags;
    uint32_t unused5[10];
    uint32_t familyCode;
    uint32_t unused16[3];
    // Counts only when GpuCaps gives no size.
    uint32_t memoryBytes;
    uint32_t unused20[3];
    // In units of 10 kHz.
    uint16_t firstClock;
    uint16_t secondClock;
    // What a context is created with; kNoNode for an engine that the GPU lacks.
    std::array<uint32_t, 32> nodeOrdinals;
    uint32_t unused56[2];
    // The GPU's registry key.
    std::array<char, 268> registryPath;
    FlagSet<GpuFeature> features;
    uint32_t unused126[4];
    // Of the command processor; some packets have newer forms.
    uint32_t packetRevision;
    uint32_t unused131;
    // Only passed on.
    uint32_t reserved132;
    uint32_t unused133[15];
    // The units that write render targets and count for occlusion queries.
    uint32_t backendCount;
    uint32_t unused149;
    uint32_t backendMask;
    uint32_t unused151;
};
static_assert(sizeof(GpuInfo) == 608);
static_assert(offsetof(GpuInfo, memoryFlags) == 4 * 4 && offsetof(GpuInfo, familyCode) == 15 * 4);
static_assert(offsetof(GpuInfo, memoryBytes) == 19 * 4 && offsetof(GpuInfo, firstClock) == 92);
static_assert(offsetof(GpuInfo, registryPath) == 232 && offsetof(GpuInfo, features) == 125 * 4);
static_assert(offsetof(GpuInfo, packetRevision) == 130 * 4 && offsetof(GpuInfo, reserved132) == 132 * 4);
static_assert(offsetof(GpuInfo, backendCount) == 148 * 4 && offsetof(GpuInfo, backendMask) == 150 * 4);

// A 64-bit number at an offset that is not a multiple of 8.
struct Unaligned64 {
    uint64_t Value() const { return Join64(low, high); }

    uint32_t low;
    uint32_t high;
};

// The registers that say how the chip is built and how it tiles memory.
struct ChipConfiguration {
    static constexpr BitField<0, 2> kBankCode{};
    static constexpr BitField<2, 1> kRankCode{};
    // Of a tile mode.
    static constexpr BitField<6, 5> kPipeConfiguration{};

    uint32_t memoryConfig;
    uint32_t tileConfig;
    uint32_t rasterConfig;
    uint32_t secondTileConfig;
    std::array<uint32_t, 32> tileModes;
    uint32_t unused36[6];
    // Masks of compute units. Family 110 has one for each array, at 2 * engine + array; the others one for each engine.
    std::array<uint32_t, 8> activeUnitMasks;
    uint32_t unused50[3];
    std::array<uint32_t, 16> macroModes;
    uint32_t secondRasterConfig;
    std::array<uint32_t, 8> secondUnitMasks;
    uint32_t unused78[4];
    // Their product stands in for GpuInfo::backendCount on a restricted GPU.
    std::array<uint32_t, 2> backendFactors;
};
static_assert(offsetof(ChipConfiguration, activeUnitMasks) == 42 * 4 &&
              offsetof(ChipConfiguration, macroModes) == 53 * 4);
static_assert(offsetof(ChipConfiguration, secondUnitMasks) == 70 * 4);
static_assert(offsetof(ChipConfiguration, backendFactors) == 82 * 4);

// The memory segments that exist: bit n for the domain code n + 1.
enum class MemorySegment : uint32_t {
    LocalVisible = 1 << 0,
    LocalInvisible = 1 << 1,
    SystemUncached = 1 << 2,
    SystemCached = 1 << 3,
};

struct GpuCaps {
    // Of `placement`: every allocation asks for the special placement.
    static constexpr BitFlag<31> kAlwaysSpecialPlacement{};
    // Of `interopAddressLayout`: addresses need no base added, and the main heap starts at the window's first address.
    static constexpr BitFlag<0> kAbsoluteInteropAddresses{};

    uint32_t unused0[386];
    uint32_t linkedGpuCount;
    uint32_t unused387[159];
    uint32_t minPitchAlignment;
    uint32_t unused547[93];
    uint32_t deviceId;
    uint32_t family;
    uint32_t revision;
    uint32_t unused643[2];
    Unaligned64 visibleMemoryBytes;
    Unaligned64 invisibleMemoryBytes;
    // In Hz; 0 stands for 13.5 MHz.
    uint32_t timestampFrequency;
    // In MHz, with GpuFeature::ClocksInCaps.
    uint16_t firstClock;
    uint16_t secondClock;
    uint32_t unused651[117];
    ChipConfiguration configuration;
    uint32_t unused852[10];
    // Only passed on.
    uint32_t reserved862;
    uint32_t unused863[1829];
    // The last GPU virtual address.
    uint64_t addressLimit;
    uint32_t unused2694[133];
    uint32_t reservedBytes2827;
    uint32_t constantRamBytes;
    uint32_t unused2829[6];
    std::array<uint32_t, 4> reservedBytes2835;
    // The part of the global data store that holds append counters, on family 110. Others answer an escape.
    uint32_t counterRangeBase;
    uint32_t counterRangeBytes;
    FlagSet<MemorySegment> segments;
    uint32_t placement;
    // 0 lets an allocation that names only uncached system memory lie in visible local memory as well.
    uint32_t allowsSingleSegment;
    uint32_t fixedAllocationBytes;
    // 1 when allocations can be mapped at GPU virtual addresses.
    uint32_t supportsVirtualAddresses;
    uint32_t unused2846[108];
    // 1 when the driver assigns buffer addresses itself, for the compute library.
    uint32_t interopAddressing;
    uint32_t unused2955[8];
    uint32_t interopAddressLayout;
    uint32_t unused2964[748];
};
static_assert(sizeof(GpuCaps) == 14848);
static_assert(offsetof(GpuCaps, linkedGpuCount) == 386 * 4 && offsetof(GpuCaps, minPitchAlignment) == 0x888);
static_assert(offsetof(GpuCaps, family) == 641 * 4 && offsetof(GpuCaps, visibleMemoryBytes) == 2580);
static_assert(offsetof(GpuCaps, timestampFrequency) == 0xA24 && offsetof(GpuCaps, configuration) == 768 * 4);
static_assert(offsetof(GpuCaps, reserved862) == 862 * 4 && offsetof(GpuCaps, addressLimit) == 10768);
static_assert(offsetof(GpuCaps, constantRamBytes) == 2828 * 4 && offsetof(GpuCaps, reservedBytes2835) == 2835 * 4);
static_assert(offsetof(GpuCaps, interopAddressing) == 0x2E28 && offsetof(GpuCaps, interopAddressLayout) == 0x2E4C);

}  // namespace yub::ddi

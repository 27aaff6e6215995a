#pragma once

#include <cstdint>

#include "driver/core/profile/resource_rule.h"

namespace yub {

// Most properties give their value to the driver setting of the same name. A payload may hold any number.
enum class ProfileKey : uint32_t {
    RingBudget = 0,
    RenameBuffers = 1,
    Reserved28 = 2,
    Reserved24 = 3,
    Reserved25 = 4,
    ReleaseCache = 5,
    DeclinePrimaryState = 6,
    PrimaryFirstPowerFlag = 7,
    PrimarySecondPowerFlag = 8,
    Reserved149 = 9,
    FilterRepeatedClears = 10,
    DynamicBuffersInLocalMemory = 11,
    SwizzleMask = 12,
    MainMaxAllocations = 13,
    AsyncCompile = 15,
    StartCompileThreadsLazily = 16,
    CompileThreadCount = 17,
    ConstantRingSize = 18,
    // How far the built-in knowledge is ahead of the first payload revision; older payloads are ignored.
    Revision = 19,
    PresentFilter = 20,
    MultisampleQualityLevels = 21,
    SmallConstantBufferSize = 23,
    MaxTessellationFactor = 24,
    Reserved312 = 25,
    GpuVirtualAddresses = 26,
    PrecompileMode = 27,
    Reserved160 = 28,
    Reserved165 = 29,
    ResidencyMode = 30,
    Reserved313 = 31,
    ExtendedInterface = 32,
    AseEnabled = 33,
    SingleThreadedMode = 34,
    Reserved283 = 35,
    Reserved311 = 36,
    MainBufferTrimPeriod = 37,
    UploadBufferTrimPeriod = 38,
    UsageTracker = 39,
    ProcessPriority = 40,
    AsttEnabled = 43,
    VideoMemoryBudgetPercent = 44,
    SkipPrimaryStateRequest = 45,
    SecondUploadStagingSize = 46,
    PoolSetOption = 47,
    CompleteRefreshRate = 48,
    ThreadedLevel = 0x8000,
    Reserved223 = 0x8001,
    SuppressThreadedLevel = 0x8002,
    Reserved228 = 0x8003,
    Reserved241 = 0x8004,
    Reserved217 = 0x8005,
    // Count only where the GPU has the platform services.
    PlatformThreadedLevel = 0x20000,
    PlatformReserved149 = 0x20001,
    PlatformAsyncCompile = 0x20002,
    // Read by the hardware layer.
    Reserved439 = 0x40000800,
    PrimitiveGroupSize = 0x40000801,
    DomainOutputThreshold = 0x40000802,
    MultisampleCompression = 0x40000803,
    MaxPatchesPerGroup = 0x40000804,
    ChipReserved223 = 0x40000805,
    PinThreadsToCores = 0x40000806,
    ChipReserved160 = 0x40000807,
    Reserved158 = 0x40000808,
    OffchipBuffers = 0x40000809,
    OffchipTessFactorScale = 0x4000080A,
    MetadataStateWrite = 0x4000080B,
    MaxAnisoThreshold = 0x4000080C,
    HorizontalGuardBandLimit = 0x4000080D,
    VerticalGuardBandLimit = 0x4000080E,
    DepthMetadataWithoutStencil = 0x4000080F,
    UsageTrackerMode = 0x40000810,
    ExportFlagMode = 0x40000811,
};

// Both are laid out as in a payload.

struct ProfileProperty {
    ProfileKey key;
    uint32_t value;
};
static_assert(sizeof(ProfileProperty) == 8);

struct RuleEntry {
    RuleKey key;
    uint32_t value;
};
static_assert(sizeof(RuleEntry) == 8);

}  // namespace yub

// Settings come from the defaults, the adapter information, the application profile and the registry, each source
// overriding those before it. Then the fix-ups make them agree with one another.

#include "driver/device/adapter/chip_base.h"

#include <algorithm>

#include "driver/core/log/debug_log.h"
#include "driver/core/profile/property_table.h"
#include "driver/core/system/cpu_topology.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/object_factory.h"
#include "driver/memory/segment_list.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace yub {
namespace {

using S = DriverSettings;
using enum ProfileKey;

// Each row ties a profile key to the setting that it overrides. FilterRepeatedClears has two rows,
// so one key drives both the color and the depth setting. Keys that depend on the processor, such
// as ThreadedLevel and ProcessPriority, are not here; ApplyProfileProperties handles them one by
// one.
constexpr PropertyRow<S> kProperties[] = {
    {SingleThreadedMode, &S::singleThreadedMode},
    {RingBudget, &S::ringBudget},
    {RenameBuffers, &S::renameBuffers},
    {Reserved28, &S::reserved28},
    {Reserved24, &S::reserved24},
    {Reserved25, &S::reserved25},
    {ReleaseCache, &S::releaseCache},
    {DeclinePrimaryState, &S::declinePrimaryState},
    {PrimaryFirstPowerFlag, &S::primaryFirstPowerFlag},
    {PrimarySecondPowerFlag, &S::primarySecondPowerFlag},
    {FilterRepeatedClears, &S::filterRepeatedColorClears},
    {FilterRepeatedClears, &S::filterRepeatedDepthClears},
    {AsyncCompile, &S::asyncCompile},
    {StartCompileThreadsLazily, &S::startCompileThreadsLazily},
    {CompileThreadCount, &S::compileThreadCount},
    {SmallConstantBufferSize, &S::smallConstantBufferSize},
    {Reserved223, &S::reserved223},
    {SuppressThreadedLevel, &S::suppressThreadedLevel},
    {Reserved228, &S::reserved228},
    {Reserved149, &S::reserved149},
    {DynamicBuffersInLocalMemory, &S::dynamicBuffersInLocalMemory},
    {SwizzleMask, &S::swizzleMask},
    {MainMaxAllocations, &S::mainMaxAllocations},
    {ConstantRingSize, &S::constantRingSize},
    {MultisampleQualityLevels, &S::multisampleQualityLevels},
    {Reserved312, &S::reserved312},
    {Reserved313, &S::reserved313},
    {GpuVirtualAddresses, &S::gpuVirtualAddresses},
    {PrecompileMode, &S::precompileMode},
    {Reserved160, &S::reserved160},
    {Reserved165, &S::reserved165},
    {ResidencyMode, &S::residencyMode},
    {ExtendedInterface, &S::extendedInterface},
    {Reserved283, &S::reserved283},
    {Reserved311, &S::reserved311},
    {MainBufferTrimPeriod, &S::mainBufferTrimPeriod},
    {UploadBufferTrimPeriod, &S::uploadBufferTrimPeriod},
    {UsageTracker, &S::usageTracker},
    {VideoMemoryBudgetPercent, &S::videoMemoryBudgetPercent},
    {Reserved241, &S::reserved241},
    {SecondUploadStagingSize, &S::secondUploadStagingSize},
    {PoolSetOption, &S::poolSetOption},
    {CompleteRefreshRate, &S::completeRefreshRate},
};

// These win even over the registry.
constexpr PropertyRow<S> kLateProperties[] = {
    {PresentFilter, &S::presentFilter},
    {AseEnabled, &S::aseEnabled},
    {AsttEnabled, &S::asttEnabled},
};

void FixUpImageQuality(const AppProfile& profile, S& s) {
    constexpr float kMaxTessellationFactor = 64.0f;

    // A filter within the range wins over the resolve method and forces the pass. Only with a
    // filter outside it can a fixed-function resolve stand, and then the filter is reset to none.
    if (s.antiAliasingFilter >= S::kFirstAntiAliasingFilter && s.antiAliasingFilter <= S::kLastAntiAliasingFilter) {
        s.resolveMethod = resolve_mode::kPass;
    } else if (s.resolveMethod == resolve_mode::kFixedFunction) {
        s.antiAliasingFilter = S::kNoAntiAliasingFilter;
    }

    // Only kTessellationLimitFromSetting keeps the factor loaded so far. Every other option starts
    // again from 64, which the profile may then replace under kTessellationLimitFromProfile. The
    // minimum below holds for all options: 80 ends as 64, while 16 stays 16.
    if (s.tessellationOption != S::kTessellationLimitFromSetting) {
        s.maxTessellationFactor = kMaxTessellationFactor;
    }
    if (s.tessellationOption == S::kTessellationLimitFromProfile) {
        ApplyProperty(profile, MaxTessellationFactor, s.maxTessellationFactor);
    }
    s.maxTessellationFactor = std::min(kMaxTessellationFactor, s.maxTessellationFactor);
    ApplyProperties(profile, kLateProperties, s);
}

void FixUpFeatures(S& s) {
    s.fakeQueryResults = s.fakeQueryResults || s.nullLayer || s.commandBufferMode != S::kNormalCommandBuffers;
    // Raises a lower limit to 11_0 and leaves a higher one alone. Adapter::BuildLevelList reads
    // the result once the load is over.
    if (s.secondFeatureOverride == S::kSetSecondFeature) {
        s.maxInterfaceLevel = std::max(s.maxInterfaceLevel, ToUnderlying(InterfaceLevel::Version11_0));
    }
    // This has to come before engineContextUploads is worked out: it sets disableCompression,
    // which in turn switches those uploads on.
    if (s.minimalFeatures) {
        s.disableCompression = true;
        s.secondUploadQueue = false;
    }
    s.engineContextUploads = s.engineContextUploads || s.disableCompression;
    s.mainQueueCounters = s.mainQueueCounters && s.counters;
    // Replaces whatever periods the profile or the registry gave. With markAllShaderVisible set as
    // well, they are kept.
    if (s.shaderVisibleMarking && !s.markAllShaderVisible) {
        s.mainBufferTrimPeriod = s.uploadBufferTrimPeriod = 0;
    }
    // These three depend on displayModes, so they go off with it, whichever source turned them on.
    if (!s.displayModes) {
        s.arrangedPrimaries = s.displayModeOption = s.queryDisplayModePair = false;
    }
    s.trackInternalOperations = s.trackInternalOperations || s.usageTracker;
}

void FixUpThreads(S& s) {
    // Clearing threadedLevel first also skips the pinning below, so the affinities and helper
    // priorities stay as loaded.
    if (s.singleThreadedMode) {
        s.threadedLevel = 0;
        s.asyncCompile = false;
        s.skipPrimaryStateRequest = true;
    }
    if (s.threadedLevel != 0 && s.pinThreadsToCores) {
        // Zero stands for an affinity that nobody has chosen, and only then is the per-core mask
        // filled in. The two helper priorities, by contrast, are overwritten whatever they held.
        const auto perCore = static_cast<uint32_t>(GetCpuTopology().PerCoreAffinityMask());
        for (uint32_t* affinity : {&s.firstThreadAffinity, &s.secondThreadAffinity, &s.thirdThreadAffinity}) {
            *affinity = *affinity != 0 ? *affinity : perCore;
        }
        s.firstHelperPriority = ToUnderlying(platform::ThreadPriority::Highest);
        s.secondHelperPriority = ToUnderlying(platform::ThreadPriority::BelowNormal);
    }
}

// Unlike the other fix-ups this changes no setting but acts on the running process, and on
// whichever thread performs the load. A zero leaves the priority concerned as it is.
void SetPriorities(const S& s) {
    using platform::PriorityClass;
    if (s.callingThreadPriority != 0) {
        platform::SetCurrentThreadPriority(platform::ThreadPriority{s.callingThreadPriority});
    }
    if (s.processPriority != 0) {
        // The setting is one above the class value, which frees zero to mean untouched: 1 asks for
        // class 0. A value beyond RealTime falls back to Normal.
        const PriorityClass asked{s.processPriority - 1};
        platform::SetProcessPriority(asked <= PriorityClass::RealTime ? asked : PriorityClass::Normal);
    }
}

}  // namespace

// The order of the calls is the order of precedence, so moving one changes which source wins. The
// steps write straight into the live settings: if the profile cannot be made, these keep the
// defaults with only the changes made up to that point.
HResult ChipBase::LoadDriverSettings(const SettingsStore& store) {
    S& s = Settings();
    ReadLogSwitches(store);
    InitDriverSettingsDefaults(s);
    ApplyProfileSwitch(store);
    Init();

    // The profile depends on these two, so they are read ahead of the others.
    store.ReadValue("6c5b6ea3624a1da120b86c4fb718ecb708cbba6f", s.detectApplications, SettingScope::OverrideOnly);
    store.ReadValue("6ff24ae223435753cc29cb491bb30c1a2ba7949c", s.processorCounting, SettingScope::OverrideOnly);
    YUB_RETURN_IF_FAILED(EnsureProfile());

    ApplyAdapterInfo();
    ApplyProfileProperties();
    ApplyPlatformProperties();
    ReadDriverSettings(store, s);
    ReadSettings(store);
    ApplySettingsFixups();
    prefersLocalDynamicBuffers_ = s.dynamicBuffersInLocalMemory == S::kLocalDynamicBuffersWhereAsked;
    ApplyChipOverrides();
    return kOk;
}

// Must follow the defaults, which would otherwise overwrite detectApplications. The switch is kept
// in a member because ApplyAdapterInfo looks at it again later in the load.
void ChipBase::ApplyProfileSwitch(const SettingsStore& store) {
    store.ReadValue("BrisquelAI", profileSwitch_, SettingScope::OverrideThenBase);
    if (profileSwitch_ == 0) {
        Settings().detectApplications = false;
    }
}

// The profile is made on the first load and reused after that, so a later change of
// detectApplications does not rebuild it. It is stored only once its Init has succeeded; after a
// failure the next load tries again.
HResult ChipBase::EnsureProfile() {
    if (!profile_) {
        UniquePtr<AppProfile> profile = adapter_.Factory().CreateAppProfile();
        if (!profile || profile->Init(Settings().detectApplications) != kOk) {
            return kFail;
        }
        profile_ = std::move(profile);
    }
    return kOk;
}

void ChipBase::ApplyAdapterInfo() {
    // This is 1 GiB. The two tests below differ at exactly that size: the resource domains are set
    // from 1 GiB on, presentFilterLargeMemory only above it.
    constexpr uint64_t kLargeMemory = 1 << 30;
    // Counters need this much, so they are never turned off for the interface's sake.
    constexpr uint32_t kCountersFromMajorVersion = 11;
    // The high half of 0xB0020 is 0xB, so the check reads 11 >= 11 and holds. Lowering the
    // interface's major version would stop the build here.
    static_assert(Adapter::kHighHalf.Get(Adapter::kInterfaceVersion) >= kCountersFromMajorVersion);

    const AdapterInfo& info = adapter_.Info();
    S& s = Settings();
    if (profileSwitch_ == 0) {
        s.textureFilterQuality = S::kUnprofiledFilterQuality;
        s.surfaceFormatReplacements = S::kNoFormatReplacements;
    }

    s.gpuWritesSystemMemory = info.Gpu().memoryFlags.Has(ddi::GpuMemoryFlag::WritesSystemMemory);
    if (!info.Gpu().memoryFlags.Has(ddi::GpuMemoryFlag::ReadsCachedSystemMemory)) {
        BitFlag<2>().Set(s.reserved285, false);
    }
    if (info.VideoMemoryBytes() >= kLargeMemory) {
        s.shaderResourceDomains = PackSegments(
            {Segment::LocalInvisible, Segment::LocalVisible, Segment::SystemUncached, Segment::SystemCached});
    }
    if (info.VideoMemoryBytes() > kLargeMemory) {
        s.presentFilterLargeMemory = true;
    }

    s.reserved128 = info.Gpu().reserved132;
    s.highAddressPatches = s.highAddressPatches && info.Has(ddi::GpuFeature::HighAddressPatches);
    if (info.Caps().linkedGpuCount > 1) {
        s.reserved113 = true;
        s.reserved114 = false;
    }
    s.extraEngineQueue = s.extraEngineQueue && !info.Has(ddi::GpuFeature::Restricted);
    s.shaderDebugging = s.shaderDebugging || platform::HasEnvironmentVariable("KEZ_YUB_GPU_SHADER_DBG");
    s.displayModes = s.displayModes && IsWindows8OrLater();
    s.reserved253 = s.reserved253 || s.metadataReferenceMode == S::kFullMetadataReferences;
}

void ChipBase::ApplyProfileProperties() {
    S& s = Settings();
    ApplyProperties(*profile_, kProperties, s);
    if (IsCpuVendorKez()) {
        ApplyProperty(*profile_, ProcessPriority, s.processPriority);
    }
    // Which processors count is decided by processorCounting, which LoadDriverSettings has already
    // read. With fewer than two, the level drops to 0 whatever the profile asks for.
    if (GetCpuTopology().Count(ProcessorCounting{s.processorCounting}) >= 2) {
        ApplyProperty(*profile_, ThreadedLevel, s.threadedLevel);
    } else {
        s.threadedLevel = 0;
    }
    // A missing key and a value of zero are treated alike and leave both settings alone. A value
    // of 5 sets reserved216 to true and reserved217 to 5.
    if (const uint32_t value = profile_->GetProperty(Reserved217).value_or(0)) {
        s.reserved216 = true;
        s.reserved217 = value;
    }
    ApplyProfileOverrides();
}

// Runs after ApplyProfileProperties, so on adapters with platform services these keys win over the
// plain ones for the same three settings. With a single process core the threaded level chosen
// there stands.
void ChipBase::ApplyPlatformProperties() {
    if (!adapter_.Info().Has(ddi::GpuFeature::PlatformServices)) {
        return;
    }
    S& s = Settings();
    if (GetCpuTopology().CountProcessCores() > 1) {
        ApplyProperty(*profile_, PlatformThreadedLevel, s.threadedLevel);
    }
    ApplyProperty(*profile_, PlatformReserved149, s.reserved149);
    ApplyProperty(*profile_, PlatformAsyncCompile, s.asyncCompile);
}

// Resolve sees settings that already agree with one another. The priorities and the frame limit
// come after it, so that changes made by the hook are still put into effect and kept in range.
void ChipBase::ApplySettingsFixups() {
    constexpr uint32_t kMostFramesInFlight = 3;

    S& s = Settings();
    FixUpImageQuality(*profile_, s);
    FixUpFeatures(s);
    FixUpThreads(s);
    Resolve();
    SetPriorities(s);
    // Zero is reserved for command buffers that are never submitted, and ApplyChipOverrides relies
    // on it. Otherwise the limit is at most three: 5 becomes 3, and 2 stays 2.
    s.maxFramesInFlight = s.commandBufferMode == S::kNeverSubmittedCommandBuffers
                              ? 0
                              : std::min(s.maxFramesInFlight, kMostFramesInFlight);
}

// Comes last in a load so that nothing can undo it. The optional values replace a setting only
// when present, whereas reserved159 is assigned every time. The frame override follows the clamp
// to three, so an override of 5 stays 5, but a limit of zero is never replaced.
void ChipBase::ApplyChipOverrides() {
    S& s = Settings();
    s.reserved159 = overrides_.reserved159;
    s.videoMemoryBudgetPercent = overrides_.videoMemoryBudgetPercent.value_or(s.videoMemoryBudgetPercent);
    if (s.maxFramesInFlight != 0) {
        s.maxFramesInFlight = overrides_.maxFramesInFlight.value_or(s.maxFramesInFlight);
    }
}

}  // namespace yub

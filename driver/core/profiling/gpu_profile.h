#pragma once

#include <cstdint>
#include <span>

#include "driver/core/containers/node_list.h"
#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/core/system/timing.h"
#include "platform/sync.h"

// GPU performance measurement as a profiling client drives it through the hardware layer's request entry. This layer
// decodes the requests, keeps the objects and the state of each run, makes sure that at most one run in the whole
// system is in progress, and waits for results; the hardware layer derives from these classes and measures.
namespace yub {

class GpuProfileRun;

enum class ProfileStatus : uint32_t {
    Done = 0,
    CounterExists = 1,
    // An unknown request code, a bad argument or an index out of range.
    BadRequest = 2,
    // The run's configuration is closed, or for begin not closed yet.
    WrongState = 3,
    // Another process profiles, the run is not in the needed state, or the request is not offered.
    NotAvailable = 4,
    AlreadyRunning = 5,
    // Not offered by the hardware, or the hardware layer did not replace the generic operation.
    NotSupported = 7,
};

enum class ProfileRequestCode : uint32_t {
    Capabilities = 2,
    Query = 3,
    CreateRun = 4,
    Unoffered = 5,
    SetOption = 6,
    Configure = 7,
    GetCounter = 8,
    CreateSample = 9,
    CloseConfiguration = 10,
    Begin = 11,
    WaitForResults = 12,
    ReadProfilingCounter = 13,
    ReleaseCounter = 14,
    ReleaseSample = 15,
    ItemSet = 16,
    ItemGet = 17,
    ItemRead = 18,
    GroupConfigure = 19,
    GroupAddSubItem = 20,
    GroupRemoveSubItem = 21,
    SampleConfigure = 22,
    SampleAddSubItem = 23,
    SampleRemoveSubItem = 24,
    SubItemBSet = 25,
    SubItemBGet = 26,
    SubItemASet = 27,
    SubItemAGet = 28,
    SubItemCSet = 30,
    SubItemCGet = 31,
    SampleClosedQuery = 32,
    End = 101,
    Collect = 102,
    Teardown = 103,
    Destroy = 104,
    ItemReleaseResult = 105,
};

// A request block. Words 0 and 1 belong to the transport; the arguments start at word 2 and the results are written
// back in place. Objects travel as pointer-wide words. A block too short for its request is refused.
using ProfileRequest = std::span<uintptr_t>;

// The capability block that the profiler fills for request 2.
struct GpuProfileCaps {
    // Of `flags`: the hardware offers the single global counter.
    static constexpr uint32_t kGlobalCounter = 1 << 2;

    uint32_t version = 0;
    uint32_t flags = 0;
    uint32_t words[14] = {};
};

// What the profiling objects need of their device. The hardware layer's device provides it.
class GpuProfileDevice {
public:
    virtual ~GpuProfileDevice() = default;

    virtual void SetActiveProfileRun(GpuProfileRun* run) = 0;
    virtual uint32_t ProfilingCounter() const = 0;
    virtual void ClearProfilingCounter() = 0;
    // The control word of the device's sample object; Restore puts back the value that it had before Set.
    virtual void SetSampleControl(uint32_t value) = 0;
    virtual void RestoreSampleControl() = 0;
    // The submission mark of the device's first command buffer, and its flush for a profiling wait.
    virtual uint32_t MainSubmissionMark() const = 0;
    virtual void FlushMainForProfiling() = 0;
};

enum class ProfileItemKind : uint32_t { CounterGroup, Sample, SubItemA, SubItemB, SubItemC };

// A counter, a sample or one of their sub-items. Counter groups and samples hold lists of sub-items.
class GpuProfileItem {
public:
    GpuProfileItem(GpuProfileRun& run, ProfileItemKind kind) : run_(run), kind_(kind) {}
    virtual ~GpuProfileItem() { ClearSubItems(); }
    GpuProfileItem(const GpuProfileItem&) = delete;
    GpuProfileItem& operator=(const GpuProfileItem&) = delete;

    ProfileStatus HandleRequest(uint32_t code, ProfileRequest request);

    // Allowed only while the run's configuration is open.
    ProfileStatus Set(uintptr_t a, uintptr_t b);
    uint64_t Get() { return GetValue(); }
    // Allowed only once the run has ended.
    ProfileStatus Read(uintptr_t a, uintptr_t b);
    ProfileStatus ReleaseResult(uintptr_t a);

    // Destroys every sub-item.
    void ClearSubItems();
    // A sample is made ready as its run begins.
    virtual void Prepare() {}

    GpuProfileRun& Run() const { return run_; }
    ProfileItemKind Kind() const { return kind_; }
    const NodeList<GpuProfileItem*>& SubItems() const { return subItems_; }

    // Of counters, kept by the hardware layer: a counter in use cannot be released; an active one is measured.
    uint32_t inUse = 0;
    uint32_t active = 0;

protected:
    // The hardware layer's half of the operations above.
    virtual ProfileStatus SetValue(uintptr_t, uintptr_t) { return ProfileStatus::NotSupported; }
    virtual uint64_t GetValue() { return 0; }
    virtual ProfileStatus ReadValue(uintptr_t, uintptr_t) { return ProfileStatus::NotSupported; }
    virtual ProfileStatus ReleaseValue(uintptr_t) { return ProfileStatus::NotSupported; }
    virtual ProfileStatus Configure(uintptr_t, uintptr_t) { return ProfileStatus::NotSupported; }
    virtual ProfileStatus CreateSubItem(std::span<const uintptr_t>, GpuProfileItem*& created) {
        created = nullptr;
        return ProfileStatus::NotSupported;
    }
    virtual void DestroySubItem(GpuProfileItem* item) { Delete(item); }
    virtual uint64_t ClosedValue() { return 0; }

private:
    ProfileStatus HandleListRequest(uint32_t code, ProfileRequest request);
    ProfileStatus AddSubItem(ProfileRequest request, size_t argumentCount, size_t resultWord, bool atTail);
    ProfileStatus RemoveSubItem(ProfileRequest request);

    GpuProfileRun& run_;
    ProfileItemKind kind_;
    NodeList<GpuProfileItem*> subItems_;
};

class GpuProfiler;

// One measurement: its counters and samples are configured while the configuration is open, the measurement runs
// between begin and end, and the results are read once it has ended.
class GpuProfileRun {
public:
    // Of the option bits.
    static constexpr uint32_t kOptionFirst = 1 << 0;
    static constexpr uint32_t kOptionSampleControl = 1 << 1;
    // What SetOption's `which` selects: an option bit to set, or the run's own option query.
    enum OptionSelector : uintptr_t { kSelectFirst = 0, kSelectQuery = 1, kSelectSampleControl = 2 };

    enum class State : uint32_t { NeverStarted, Running, Ended };
    enum class CounterKind : uintptr_t { PerIndex = 0, Global = 1 };

    explicit GpuProfileRun(GpuProfiler& profiler) : profiler_(profiler) {}
    virtual ~GpuProfileRun();
    GpuProfileRun(const GpuProfileRun&) = delete;
    GpuProfileRun& operator=(const GpuProfileRun&) = delete;

    // Request 104 destroys the run: the run is gone afterwards.
    ProfileStatus HandleRequest(uint32_t code, ProfileRequest request);

    ProfileStatus SetOption(uintptr_t which, uintptr_t value);
    ProfileStatus GetCounter(uintptr_t index, uintptr_t kind, GpuProfileItem*& counter);
    ProfileStatus CreateSample(std::span<const uintptr_t> arguments, GpuProfileItem*& sample);
    ProfileStatus CloseConfiguration();
    ProfileStatus Begin();
    ProfileStatus End();
    // Non-zero once the results are there; 0 before the run has ended or when the time ran out.
    uint32_t WaitForResults(uint32_t timeoutMs);
    ProfileStatus ReleaseCounter(GpuProfileItem* counter);
    ProfileStatus ReleaseSample(GpuProfileItem* sample);
    // Tears the run down, tells the profiler and frees the run.
    void Destroy();

    // For the hardware layer while it builds commands.
    bool AnyCounterActive() const;

    GpuProfiler& Profiler() const { return profiler_; }
    uint32_t Options() const { return options_; }
    bool IsConfigurationClosed() const { return closed_; }
    State GetState() const { return state_; }
    bool HoldsProfilingLock() const { return lock_.IsHeld(); }
    uint32_t LiveCounters() const { return liveCounters_; }
    const NodeList<GpuProfileItem*>& Samples() const { return samples_; }

protected:
    // The hardware layer's half: it replaces configure and the create operations at least.
    virtual ProfileStatus QueryOption(uintptr_t) { return ProfileStatus::NotSupported; }
    virtual ProfileStatus Configure(std::span<const uintptr_t>) { return ProfileStatus::NotSupported; }
    virtual ProfileStatus CreateCounter(uintptr_t, CounterKind, GpuProfileItem*& created) {
        created = nullptr;
        return ProfileStatus::NotSupported;
    }
    virtual ProfileStatus CreateSampleItem(std::span<const uintptr_t>, GpuProfileItem*& created) {
        created = nullptr;
        return ProfileStatus::NotSupported;
    }
    virtual ProfileStatus FinishConfiguration() { return ProfileStatus::Done; }
    virtual ProfileStatus StartMeasurement() { return ProfileStatus::NotSupported; }
    virtual void StopMeasurement() {}
    virtual ProfileStatus Collect(uintptr_t, uintptr_t) { return ProfileStatus::NotSupported; }
    // Non-zero once the results are there.
    virtual uint32_t Poll() { return 0; }
    virtual void Teardown() {}
    virtual void DestroySample(GpuProfileItem* sample) { Delete(sample); }
    virtual void DestroyCounter(GpuProfileItem* counter) { Delete(counter); }
    virtual uint32_t CounterArrayLength() { return 0; }

private:
    bool IsInProgress() const { return state_ == State::Running; }
    void ReleaseLock();
    ProfileStatus CollectRequest(ProfileRequest request);

    GpuProfiler& profiler_;
    uint32_t options_ = 0;
    NodeList<GpuProfileItem*> samples_;
    bool closed_ = false;
    State state_ = State::NeverStarted;
    HeapVector<GpuProfileItem*> counters_;
    bool countersMade_ = false;
    GpuProfileItem* globalCounter_ = nullptr;
    uint32_t liveCounters_ = 0;
    uint32_t endMark_ = 0;
    QpcDeadline deadline_;
    // Held from begin to end or destruction: its name is what keeps other runs, in any process, from beginning.
    platform::NamedMutex lock_;
};

// The profiler of one device: it makes the runs and keeps them until they are destroyed.
class GpuProfiler {
public:
    static constexpr const char* kLockName = "KEZ_GPU_PROFILE";

    // Every profiler of the system shares one name; another name makes a separate domain, as tests do.
    explicit GpuProfiler(GpuProfileDevice& device, const char* lockName = kLockName)
        : device_(device), lockName_(lockName) {}
    virtual ~GpuProfiler();
    GpuProfiler(const GpuProfiler&) = delete;
    GpuProfiler& operator=(const GpuProfiler&) = delete;

    ProfileStatus HandleRequest(uint32_t code, ProfileRequest request);

    GpuProfileDevice& Device() const { return device_; }
    const char* LockName() const { return lockName_; }
    const NodeList<GpuProfileRun*>& Runs() const { return runs_; }
    bool OffersGlobalCounter();

    // Called by a run that is being destroyed; false when the run is none of this profiler's.
    bool ForgetRun(GpuProfileRun* run);

protected:
    // Null when none can be made.
    virtual GpuProfileRun* CreateRun() { return New<GpuProfileRun>(*this).release(); }
    virtual ProfileStatus FillCapabilities(GpuProfileCaps& caps) {
        caps = {};
        return ProfileStatus::Done;
    }
    virtual ProfileStatus Query(uintptr_t, uintptr_t) { return ProfileStatus::NotSupported; }
    virtual void RunDestroyed(GpuProfileRun*) {}

private:
    GpuProfileDevice& device_;
    const char* lockName_;
    NodeList<GpuProfileRun*> runs_;
};

}  // namespace yub

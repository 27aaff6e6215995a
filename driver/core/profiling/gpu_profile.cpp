#include "driver/core/profiling/gpu_profile.h"

#include <algorithm>

#include "platform/cpu.h"
#include "support/bits.h"

namespace yub {
namespace {

using enum ProfileStatus;
using Code = ProfileRequestCode;

constexpr uint32_t kAllOnes = 0xFFFFFFFF;

// True when the block reaches word `last`.
// The words of a request block after the transport's two.
constexpr size_t kFirstArgument = 2;
constexpr size_t kSecondArgument = 3;
constexpr size_t kThirdArgument = 4;
constexpr size_t kFourthArgument = 5;

bool Reaches(ProfileRequest request, size_t last) {
    return request.size() > last;
}

uintptr_t ToWord(const void* object) {
    return reinterpret_cast<uintptr_t>(object);
}

template <typename T>
T* FromWord(uintptr_t word) {
    return reinterpret_cast<T*>(word);
}

// Runs, samples and the sub-items of a counter group are linked behind their list's head, so that the first one made
// stays first and each later one comes second; a sample's sub-items are appended instead.
template <typename Value>
bool InsertBehindHead(NodeList<Value>& list, Value value) {
    return list.Insert(value, list.Head()) != nullptr;
}

}  // namespace

// Items.

ProfileStatus GpuProfileItem::Set(uintptr_t a, uintptr_t b) {
    return run_.IsConfigurationClosed() ? WrongState : SetValue(a, b);
}

ProfileStatus GpuProfileItem::Read(uintptr_t a, uintptr_t b) {
    return run_.GetState() == GpuProfileRun::State::Ended ? ReadValue(a, b) : NotAvailable;
}

ProfileStatus GpuProfileItem::ReleaseResult(uintptr_t a) {
    return run_.GetState() == GpuProfileRun::State::Ended ? ReleaseValue(a) : NotAvailable;
}

void GpuProfileItem::ClearSubItems() {
    while (!subItems_.Empty()) {
        DestroySubItem(subItems_.PopFront());
    }
}

ProfileStatus GpuProfileItem::HandleRequest(uint32_t code, ProfileRequest request) {
    const bool closed = run_.IsConfigurationClosed();
    const bool ended = run_.GetState() == GpuProfileRun::State::Ended;
    switch (kind_) {
    case ProfileItemKind::CounterGroup:
    case ProfileItemKind::Sample: return HandleListRequest(code, request);
    case ProfileItemKind::SubItemA:
    case ProfileItemKind::SubItemC: {
        const bool isA = kind_ == ProfileItemKind::SubItemA;
        const Code set = isA ? Code::SubItemASet : Code::SubItemCSet;
        const Code get = isA ? Code::SubItemAGet : Code::SubItemCGet;
        if (code == ToUnderlying(set) && Reaches(request, kSecondArgument)) {
            return Set(request[kFirstArgument], request[kSecondArgument]);
        }
        if (code == ToUnderlying(get) && Reaches(request, kFirstArgument)) {
            request[kFirstArgument] = closed ? static_cast<uintptr_t>(GetValue()) : kAllOnes;
            return Done;
        }
        return BadRequest;
    }
    case ProfileItemKind::SubItemB:
        if (code == ToUnderlying(Code::SubItemBSet) && Reaches(request, kSecondArgument)) {
            return Set(request[kFirstArgument], request[kSecondArgument]);
        }
        if (code == ToUnderlying(Code::SubItemBGet) && Reaches(request, kSecondArgument)) {
            const uint64_t value = ended ? GetValue() : ~uint64_t{0};
            request[kFirstArgument] = Low32(value);
            request[kSecondArgument] = High32(value);
            return Done;
        }
        return BadRequest;
    }
    return BadRequest;
}

ProfileStatus GpuProfileItem::HandleListRequest(uint32_t code, ProfileRequest request) {
    const bool group = kind_ == ProfileItemKind::CounterGroup;
    const bool closed = run_.IsConfigurationClosed();
    switch (static_cast<Code>(code)) {
    case Code::ItemSet:
        return Reaches(request, kSecondArgument) ? Set(request[kFirstArgument], request[kSecondArgument]) : BadRequest;
    case Code::ItemGet:
        if (!Reaches(request, kFirstArgument)) {
            return BadRequest;
        }
        request[kFirstArgument] = static_cast<uintptr_t>(GetValue());
        return Done;
    case Code::ItemRead:
        return Reaches(request, kSecondArgument) ? Read(request[kFirstArgument], request[kSecondArgument]) : BadRequest;
    case Code::ItemReleaseResult:
        return Reaches(request, kFirstArgument) ? ReleaseResult(request[kFirstArgument]) : BadRequest;
    case Code::GroupConfigure:
    case Code::SampleConfigure:
        if (group != (code == ToUnderlying(Code::GroupConfigure)) || !Reaches(request, kSecondArgument)) {
            return BadRequest;
        }
        return closed ? WrongState : Configure(request[kFirstArgument], request[kSecondArgument]);
    case Code::GroupAddSubItem: return group ? AddSubItem(request, 1, kSecondArgument, false) : BadRequest;
    case Code::SampleAddSubItem: return group ? BadRequest : AddSubItem(request, 3, kFourthArgument, true);
    case Code::GroupRemoveSubItem:
    case Code::SampleRemoveSubItem:
        if (group != (code == ToUnderlying(Code::GroupRemoveSubItem))) {
            return BadRequest;
        }
        return RemoveSubItem(request);
    case Code::SampleClosedQuery:
        if (group || !Reaches(request, kFirstArgument)) {
            return BadRequest;
        }
        request[kFirstArgument] = closed ? static_cast<uintptr_t>(ClosedValue()) : 0;
        return Done;
    default: return BadRequest;
    }
}

ProfileStatus GpuProfileItem::AddSubItem(ProfileRequest request, size_t argumentCount, size_t resultWord, bool atTail) {
    if (!Reaches(request, resultWord)) {
        return BadRequest;
    }
    if (run_.IsConfigurationClosed()) {
        return WrongState;
    }
    GpuProfileItem* created = nullptr;
    const ProfileStatus status = CreateSubItem(request.subspan(kFirstArgument, argumentCount), created);
    if (created) {
        if (!(atTail ? subItems_.PushBack(created) != nullptr : InsertBehindHead(subItems_, created))) {
            DestroySubItem(created);
            request[resultWord] = 0;
            return NotAvailable;
        }
    }
    request[resultWord] = ToWord(created);
    return status;
}

// Only a listed sub-item is destroyed: the word comes from the client.
ProfileStatus GpuProfileItem::RemoveSubItem(ProfileRequest request) {
    if (!Reaches(request, kFirstArgument)) {
        return BadRequest;
    }
    auto* node = subItems_.Find(FromWord<GpuProfileItem>(request[kFirstArgument]));
    if (!node) {
        return BadRequest;
    }
    DestroySubItem(subItems_.Remove(node));
    return Done;
}

// Runs.

GpuProfileRun::~GpuProfileRun() {
    // A run that Destroy did not take apart, because its derived part is gone already.
    while (!samples_.Empty()) {
        Delete(samples_.PopFront());
    }
    for (GpuProfileItem*& counter : counters_) {
        if (counter) {
            Delete(std::exchange(counter, nullptr));
        }
    }
    Delete(std::exchange(globalCounter_, nullptr));
}

ProfileStatus GpuProfileRun::HandleRequest(uint32_t code, ProfileRequest request) {
    switch (static_cast<Code>(code)) {
    case Code::SetOption:
        return Reaches(request, kSecondArgument) ? SetOption(request[kFirstArgument], request[kSecondArgument])
                                                 : BadRequest;
    case Code::Configure:
        if (!Reaches(request, kThirdArgument)) {
            return BadRequest;
        }
        return closed_ ? WrongState : Configure(request.subspan(kFirstArgument, 3));
    case Code::GetCounter: {
        if (!Reaches(request, kThirdArgument)) {
            return BadRequest;
        }
        GpuProfileItem* counter = nullptr;
        const ProfileStatus status = GetCounter(request[kFirstArgument], request[kSecondArgument], counter);
        request[kThirdArgument] = ToWord(counter);
        return status;
    }
    case Code::CreateSample: {
        if (!Reaches(request, kFourthArgument)) {
            return BadRequest;
        }
        GpuProfileItem* sample = nullptr;
        const ProfileStatus status = CreateSample(request.subspan(kFirstArgument, 3), sample);
        request[kFourthArgument] = ToWord(sample);
        return status;
    }
    case Code::CloseConfiguration: return CloseConfiguration();
    case Code::Begin: return Begin();
    case Code::WaitForResults:
        if (!Reaches(request, kSecondArgument)) {
            return BadRequest;
        }
        request[kSecondArgument] = WaitForResults(static_cast<uint32_t>(request[kFirstArgument]));
        return Done;
    case Code::ReadProfilingCounter:
        if (!Reaches(request, kFirstArgument)) {
            return BadRequest;
        }
        request[kFirstArgument] = profiler_.Device().ProfilingCounter();
        return Done;
    case Code::ReleaseCounter:
        return Reaches(request, kFirstArgument) ? ReleaseCounter(FromWord<GpuProfileItem>(request[kFirstArgument]))
                                                : BadRequest;
    case Code::ReleaseSample:
        return Reaches(request, kFirstArgument) ? ReleaseSample(FromWord<GpuProfileItem>(request[kFirstArgument]))
                                                : BadRequest;
    case Code::End: return End();
    case Code::Collect: return CollectRequest(request);
    case Code::Teardown: Teardown(); return Done;
    case Code::Destroy: Destroy(); return Done;
    default: return BadRequest;
    }
}

ProfileStatus GpuProfileRun::SetOption(uintptr_t which, uintptr_t value) {
    if (closed_) {
        return WrongState;
    }
    switch (which) {
    case kSelectFirst: options_ = (options_ & ~kOptionFirst) | (value & 1 ? kOptionFirst : 0); return Done;
    case kSelectQuery: return QueryOption(value);
    case kSelectSampleControl:
        options_ = (options_ & ~kOptionSampleControl) | (value & 1 ? kOptionSampleControl : 0);
        return Done;
    default: return BadRequest;
    }
}

ProfileStatus GpuProfileRun::GetCounter(uintptr_t index, uintptr_t kind, GpuProfileItem*& counter) {
    counter = nullptr;
    if (closed_) {
        return WrongState;
    }
    switch (static_cast<CounterKind>(kind)) {
    case CounterKind::PerIndex:
        if (!countersMade_) {
            // The array is made whole or not at all, so that a failure leaves nothing behind.
            if (!counters_.Resize(CounterArrayLength())) {
                return NotAvailable;
            }
            countersMade_ = true;
        }
        if (index >= counters_.size()) {
            return BadRequest;
        }
        if (counters_[index]) {
            return CounterExists;
        }
        break;
    case CounterKind::Global:
        if (!profiler_.OffersGlobalCounter()) {
            return NotSupported;
        }
        if (globalCounter_) {
            return CounterExists;
        }
        break;
    default: return BadRequest;
    }
    const ProfileStatus status = CreateCounter(index, static_cast<CounterKind>(kind), counter);
    if (status == Done && counter) {
        if (static_cast<CounterKind>(kind) == CounterKind::PerIndex) {
            counters_[index] = counter;
            ++liveCounters_;
        } else {
            globalCounter_ = counter;
        }
    }
    return status;
}

ProfileStatus GpuProfileRun::CreateSample(std::span<const uintptr_t> arguments, GpuProfileItem*& sample) {
    sample = nullptr;
    if (closed_) {
        return WrongState;
    }
    const ProfileStatus status = CreateSampleItem(arguments, sample);
    if (status == Done && sample && !InsertBehindHead(samples_, sample)) {
        DestroySample(std::exchange(sample, nullptr));
        return NotAvailable;
    }
    return status;
}

ProfileStatus GpuProfileRun::CloseConfiguration() {
    if (closed_) {
        return WrongState;
    }
    const ProfileStatus status = FinishConfiguration();
    closed_ = true;
    return status;
}

ProfileStatus GpuProfileRun::Begin() {
    if (!closed_) {
        return WrongState;
    }
    if (IsInProgress()) {
        return AlreadyRunning;
    }
    // Whoever holds the name profiles, in this process or another; a name that cannot be made protects nothing.
    if (lock_.Create(profiler_.LockName()) != platform::NamedMutex::Result::Created) {
        return NotAvailable;
    }
    GpuProfileDevice& device = profiler_.Device();
    if (!samples_.Empty()) {
        device.SetSampleControl(options_ & kOptionSampleControl ? 1 : 0);
        for (GpuProfileItem* sample : samples_) {
            sample->Prepare();
        }
    }
    const ProfileStatus status = StartMeasurement();
    if (status != Done) {
        // A run that did not start holds nothing, so that it can be begun again and others are not shut out.
        if (!samples_.Empty()) {
            device.RestoreSampleControl();
        }
        ReleaseLock();
        return status;
    }
    device.SetActiveProfileRun(this);
    device.ClearProfilingCounter();
    state_ = State::Running;
    return Done;
}

ProfileStatus GpuProfileRun::End() {
    if (!IsInProgress()) {
        return NotAvailable;
    }
    StopMeasurement();
    GpuProfileDevice& device = profiler_.Device();
    endMark_ = device.MainSubmissionMark();
    if (!samples_.Empty()) {
        device.RestoreSampleControl();
    }
    device.SetActiveProfileRun(nullptr);
    ReleaseLock();
    state_ = State::Ended;
    return Done;
}

uint32_t GpuProfileRun::WaitForResults(uint32_t timeoutMs) {
    if (state_ != State::Ended) {
        return 0;
    }
    GpuProfileDevice& device = profiler_.Device();
    if (device.MainSubmissionMark() == endMark_) {
        // The commands of the run have not gone out yet.
        device.FlushMainForProfiling();
    }
    if (timeoutMs == 0 || Failed(deadline_.Start(timeoutMs))) {
        return Poll();
    }
    for (;;) {
        if (const uint32_t result = Poll(); result != 0) {
            return result;
        }
        platform::PauseProcessor();
        if (deadline_.HasExpired()) {
            deadline_.Restart();
            return 0;
        }
    }
}

ProfileStatus GpuProfileRun::ReleaseCounter(GpuProfileItem* counter) {
    if (!counter) {
        return BadRequest;
    }
    // Only a counter of this run goes: the word comes from the client.
    const bool isGlobal = counter == globalCounter_;
    const bool listed = std::ranges::find(counters_, counter) != counters_.end();
    if (!isGlobal && !listed) {
        return BadRequest;
    }
    if (counter->inUse != 0) {
        return Done;
    }
    for (GpuProfileItem*& entry : counters_) {
        if (entry == counter) {
            entry = nullptr;
            --liveCounters_;
        }
    }
    if (isGlobal) {
        globalCounter_ = nullptr;
    }
    DestroyCounter(counter);
    return Done;
}

ProfileStatus GpuProfileRun::ReleaseSample(GpuProfileItem* sample) {
    auto* node = sample ? samples_.Find(sample) : nullptr;
    if (!node) {
        return BadRequest;
    }
    DestroySample(samples_.Remove(node));
    return Done;
}

void GpuProfileRun::Destroy() {
    if (IsInProgress()) {
        profiler_.Device().SetActiveProfileRun(nullptr);
    }
    ReleaseLock();
    Teardown();
    while (!samples_.Empty()) {
        DestroySample(samples_.PopFront());
    }
    for (GpuProfileItem*& counter : counters_) {
        if (GpuProfileItem* destroyed = std::exchange(counter, nullptr)) {
            // An entry may stand at several indices.
            std::ranges::replace(counters_, destroyed, nullptr);
            DestroyCounter(destroyed);
        }
    }
    liveCounters_ = 0;
    if (GpuProfileItem* global = std::exchange(globalCounter_, nullptr)) {
        DestroyCounter(global);
    }
    profiler_.ForgetRun(this);
    Delete(this);
}

bool GpuProfileRun::AnyCounterActive() const {
    return std::ranges::any_of(counters_, [](const GpuProfileItem* counter) { return counter && counter->active; });
}

void GpuProfileRun::ReleaseLock() {
    lock_.Close();
}

ProfileStatus GpuProfileRun::CollectRequest(ProfileRequest request) {
    if (!Reaches(request, kSecondArgument)) {
        return BadRequest;
    }
    if (!IsInProgress() || liveCounters_ == 0) {
        return NotAvailable;
    }
    if (request[kFirstArgument] != 0) {
        return BadRequest;
    }
    return Collect(0, request[kSecondArgument]);
}

// The profiler.

GpuProfiler::~GpuProfiler() {
    // Each run takes itself out of the list.
    while (!runs_.Empty()) {
        runs_.Head()->value->Destroy();
    }
}

bool GpuProfiler::OffersGlobalCounter() {
    GpuProfileCaps caps;
    return FillCapabilities(caps) == Done && (caps.flags & GpuProfileCaps::kGlobalCounter) != 0;
}

bool GpuProfiler::ForgetRun(GpuProfileRun* run) {
    auto* node = runs_.Find(run);
    if (!node) {
        return false;
    }
    RunDestroyed(run);
    runs_.Remove(node);
    return true;
}

ProfileStatus GpuProfiler::HandleRequest(uint32_t code, ProfileRequest request) {
    switch (static_cast<Code>(code)) {
    case Code::Capabilities:
        if (!Reaches(request, kSecondArgument) || request[kSecondArgument] == 0) {
            return BadRequest;
        }
        return FillCapabilities(*FromWord<GpuProfileCaps>(request[kSecondArgument]));
    case Code::Query:
        return Reaches(request, kThirdArgument) ? Query(request[kSecondArgument], request[kThirdArgument]) : BadRequest;
    case Code::CreateRun: {
        if (!Reaches(request, kFirstArgument)) {
            return BadRequest;
        }
        GpuProfileRun* run = CreateRun();
        if (run && !InsertBehindHead(runs_, run)) {
            Delete(std::exchange(run, nullptr));
        }
        request[kFirstArgument] = ToWord(run);
        return Done;
    }
    case Code::Unoffered: return NotAvailable;
    default: return BadRequest;
    }
}

}  // namespace yub

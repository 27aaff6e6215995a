/*
 * Drives the profiling requests of a GpuProfiler and its runs, counters and samples against a fake
 * device. A test puts a code and argument words into a Request, HandleRequest works on that block,
 * and the test reads the status and the words written back. A run is configured, closed, begun and
 * ended in that order, and steps asked for out of order must be refused. The lock name is shared
 * between profilers and processes, so a helper process tries to begin a run of its own while a run
 * here holds the name or has given it back.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/core/profiling/gpu_profile.h"
#include "support/bits.h"

namespace yub {
namespace {

using enum ProfileStatus;
using Code = ProfileRequestCode;

// Plain fields replace the hardware state, and the tests read them to see what a run did. The
// counter starts at 7, so a 0 after a begin shows that it was cleared; the sample control starts
// at 5, which differs from the 1 written during a run.
struct FakeProfileDevice final : GpuProfileDevice {
    void SetActiveProfileRun(GpuProfileRun* run) override { active = run; }
    uint32_t ProfilingCounter() const override { return counter; }
    void ClearProfilingCounter() override { counter = 0; }
    void SetSampleControl(uint32_t value) override {
        saved = sampleControl;
        sampleControl = value;
    }
    void RestoreSampleControl() override { sampleControl = saved; }
    uint32_t MainSubmissionMark() const override { return mark; }
    void FlushMainForProfiling() override { ++flushes; }

    GpuProfileRun* active = nullptr;
    uint32_t counter = 7;
    uint32_t sampleControl = 5;
    uint32_t saved = 0;
    uint32_t mark = 1;
    uint32_t flushes = 0;
};

// A run as the hardware layer would make it: four counters, samples, and a poll that the test sets.
class TestRun final : public GpuProfileRun {
public:
    using GpuProfileRun::GpuProfileRun;

    ProfileStatus startResult = Done;
    uint32_t pollResult = 0;
    uint32_t polls = 0;

protected:
    // New gives null when it cannot allocate, so the pointer is tested after the release. It
    // leaves through the reference and nothing here frees it: the run that asked for the item
    // takes it over.
    ProfileStatus CreateCounter(uintptr_t, CounterKind, GpuProfileItem*& created) override {
        created = New<GpuProfileItem>(*this, ProfileItemKind::CounterGroup).release();
        return created ? Done : NotAvailable;
    }
    ProfileStatus CreateSampleItem(std::span<const uintptr_t>, GpuProfileItem*& created) override {
        created = New<GpuProfileItem>(*this, ProfileItemKind::Sample).release();
        return created ? Done : NotAvailable;
    }
    ProfileStatus StartMeasurement() override { return startResult; }
    uint32_t Poll() override {
        ++polls;
        return pollResult;
    }
    uint32_t CounterArrayLength() override { return 4; }
};

class TestProfiler final : public GpuProfiler {
public:
    TestProfiler(GpuProfileDevice& device, const char* name) : GpuProfiler(device, name) {}

    bool globalCounter = false;

protected:
    GpuProfileRun* CreateRun() override { return New<TestRun>(*this).release(); }
    ProfileStatus FillCapabilities(GpuProfileCaps& caps) override {
        caps = {};
        caps.flags = globalCounter ? GpuProfileCaps::kGlobalCounter : 0;
        return Done;
    }
};

// Sends one request, with the arguments from word 2 on, and keeps the block for the results.
struct Request {
    template <typename Object>
    ProfileStatus Send(Object& object, Code code, std::initializer_list<uintptr_t> arguments = {}) {
        // Clearing the block keeps a result of an earlier request from passing for a new one.
        // Eight words less the two in front leave room for six arguments.
        words.fill(0);
        std::copy(arguments.begin(), arguments.end(), words.begin() + 2);
        return object.HandleRequest(ToUnderlying(code), words);
    }
    std::array<uintptr_t, 8> words{};
};

// What the other process does: a closed run of its profiler tries to begin. The result is its status.
ProfileStatus BeginClosedRun(const char* lockName) {
    FakeProfileDevice device;
    TestProfiler profiler(device, lockName);
    Request request;
    EXPECT_EQ(request.Send(profiler, Code::CreateRun), Done);
    auto& run = *reinterpret_cast<TestRun*>(request.words[2]);
    request.Send(run, Code::CloseConfiguration);
    return request.Send(run, Code::Begin);
}

#ifdef _WIN32
// Windows has no fork: the other process is this program again, started with the lock's name in this variable, which
// plays that process before any test and leaves.
constexpr const char* kOtherProcessLock = "YUB_PROFILE_TEST_LOCK";

// The initialiser runs before main, so the started program gets here before gtest runs a test.
// With the variable unset, getenv gives null and the program goes on as the normal test run.
[[maybe_unused]] const bool kPlaysTheOtherProcess = [] {
    if (const char* lockName = std::getenv(kOtherProcessLock)) {
        std::_Exit(static_cast<int>(BeginClosedRun(lockName)));
    }
    return false;
}();

ProfileStatus BeginInAnotherProcess(const std::string& lockName) {
    _putenv_s(kOtherProcessLock, lockName.c_str());
    const char* const arguments[] = {__argv[0], nullptr};
    // _P_WAIT holds this process until the child has left and makes the child's exit code the
    // return value.
    const intptr_t status = _spawnv(_P_WAIT, __argv[0], arguments);
    _putenv_s(kOtherProcessLock, "");
    return static_cast<ProfileStatus>(status);
}
#else
ProfileStatus BeginInAnotherProcess(const std::string& lockName) {
    // The child must leave through _exit: returning would let it run the rest of the parent's
    // tests, and a plain exit would flush the output buffers copied from the parent a second time.
    const pid_t child = fork();
    if (child == 0) {
        _exit(static_cast<int>(BeginClosedRun(lockName.c_str())));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // An exit code carries eight bits, so a status comes through whole while its value is 0 to
    // 255.
    return static_cast<ProfileStatus>(WEXITSTATUS(status));
}
#endif

// Members are built in this order and destroyed in reverse, so the lock name and the device exist
// before the profiler that takes them and outlast it. The process id in the name keeps test
// programs that run side by side from refusing each other's runs.
class GpuProfileTest : public testing::Test {
protected:
    TestRun& NewRun(TestProfiler& on) {
        Request request;
        EXPECT_EQ(request.Send(on, Code::CreateRun), Done);
        return *reinterpret_cast<TestRun*>(request.words[2]);
    }

    ProfileStatus BeginInAnotherProcess() { return yub::BeginInAnotherProcess(lockName); }

    void WaitFor(TestRun& run);

    const std::string lockName = "profile-test-" + std::to_string(getpid());
    FakeProfileDevice device;
    TestProfiler profiler{device, lockName.c_str()};
    Request request;
};

TEST_F(GpuProfileTest, RunGoesThroughItsStates) {
    TestRun& run = NewRun(profiler);
    EXPECT_EQ(request.Send(run, Code::Begin), WrongState);
    EXPECT_EQ(request.Send(run, Code::SetOption, {2, 1}), Done);
    EXPECT_EQ(run.Options(), GpuProfileRun::kOptionSampleControl);
    EXPECT_EQ(request.Send(run, Code::SetOption, {3, 1}), BadRequest);
    EXPECT_EQ(request.Send(run, Code::End), NotAvailable);
    EXPECT_EQ(request.Send(run, Code::CloseConfiguration), Done);
    EXPECT_EQ(request.Send(run, Code::CloseConfiguration), WrongState);
    EXPECT_EQ(request.Send(run, Code::SetOption, {0, 1}), WrongState);

    EXPECT_EQ(request.Send(run, Code::Begin), Done);
    EXPECT_EQ(device.active, &run);
    EXPECT_EQ(device.counter, 0u);
    EXPECT_EQ(request.Send(run, Code::Begin), AlreadyRunning);
    // Send zeroes word 2, so the 9 found there after the request was read from the device.
    device.counter = 9;
    EXPECT_EQ(request.Send(run, Code::ReadProfilingCounter), Done);
    EXPECT_EQ(request.words[2], 9u);
    EXPECT_EQ(request.Send(run, Code::End), Done);
    EXPECT_EQ(device.active, nullptr);
    EXPECT_EQ(run.GetState(), GpuProfileRun::State::Ended);
    EXPECT_FALSE(run.HoldsProfilingLock());
    // An ended run may begin again.
    EXPECT_EQ(request.Send(run, Code::Begin), Done);
    // The run is in progress again, so Destroy has to clear the device's pointer as well as unlink
    // the run from the profiler. The reference to it is dead from here on.
    EXPECT_EQ(request.Send(run, Code::Destroy), Done);
    EXPECT_TRUE(profiler.Runs().Empty());
    EXPECT_EQ(device.active, nullptr);
}

TEST_F(GpuProfileTest, OnlyOneRunInTheSystemIsInProgress) {
    TestRun& first = NewRun(profiler);
    TestRun& second = NewRun(profiler);
    request.Send(first, Code::CloseConfiguration);
    request.Send(second, Code::CloseConfiguration);
    EXPECT_EQ(BeginInAnotherProcess(), Done);

    ASSERT_EQ(request.Send(first, Code::Begin), Done);
    EXPECT_EQ(request.Send(second, Code::Begin), NotAvailable);
    EXPECT_EQ(second.GetState(), GpuProfileRun::State::NeverStarted);
    // A second profiler with its own device but the same lock name is refused too, so it is the
    // name that excludes, not the profiler or the process.
    FakeProfileDevice otherDevice;
    TestProfiler otherProfiler(otherDevice, lockName.c_str());
    TestRun& other = NewRun(otherProfiler);
    request.Send(other, Code::CloseConfiguration);
    EXPECT_EQ(request.Send(other, Code::Begin), NotAvailable);
    EXPECT_EQ(BeginInAnotherProcess(), NotAvailable);
    // The refused begin did not take the first run's name away.
    EXPECT_TRUE(first.HoldsProfilingLock());
    EXPECT_EQ(BeginInAnotherProcess(), NotAvailable);

    ASSERT_EQ(request.Send(first, Code::End), Done);
    EXPECT_EQ(BeginInAnotherProcess(), Done);
    // The helper began a run and left without sending End, and yet the name is free again for this
    // begin.
    ASSERT_EQ(request.Send(second, Code::Begin), Done);
    // Destroying a run in progress lets the others begin at once.
    request.Send(second, Code::Destroy);
    EXPECT_EQ(device.active, nullptr);
    EXPECT_EQ(BeginInAnotherProcess(), Done);
}

// Begin passes on the status of StartMeasurement, gives the lock name back and leaves the state as
// it was, so the same run can begin once starting works.
TEST_F(GpuProfileTest, RunThatFailsToStartHoldsNothing) {
    TestRun& run = NewRun(profiler);
    request.Send(run, Code::CloseConfiguration);
    run.startResult = NotSupported;
    EXPECT_EQ(request.Send(run, Code::Begin), NotSupported);
    EXPECT_FALSE(run.HoldsProfilingLock());
    EXPECT_EQ(run.GetState(), GpuProfileRun::State::NeverStarted);
    EXPECT_EQ(BeginInAnotherProcess(), Done);
    run.startResult = Done;
    EXPECT_EQ(request.Send(run, Code::Begin), Done);
}

TEST_F(GpuProfileTest, CountersByIndexAndTheGlobalOne) {
    TestRun& run = NewRun(profiler);
    struct Case {
        uintptr_t index;
        uintptr_t kind;
        ProfileStatus expected;
    };
    // The cases share one run, so their order matters: index 3 succeeds once and then exists,
    // while 4 lies past the array length of 4. Kind 1 is the global counter, refused while the
    // profiler lacks that capability, and kind 2 is unknown.
    const Case cases[] = {
        {4, 0, BadRequest}, {3, 0, Done}, {3, 0, CounterExists}, {0, 1, NotSupported}, {0, 2, BadRequest},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(request.Send(run, Code::GetCounter, {c.index, c.kind}), c.expected) << c.index << " " << c.kind;
    }
    EXPECT_EQ(run.LiveCounters(), 1u);
    profiler.globalCounter = true;
    EXPECT_EQ(request.Send(run, Code::GetCounter, {0, 1}), Done);
    auto* global = reinterpret_cast<GpuProfileItem*>(request.words[4]);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(request.Send(run, Code::GetCounter, {0, 1}), CounterExists);

    EXPECT_EQ(request.Send(run, Code::GetCounter, {1, 0}), Done);
    auto* counter = reinterpret_cast<GpuProfileItem*>(request.words[4]);
    counter->active = 1;
    EXPECT_TRUE(run.AnyCounterActive());
    // Releasing a counter in use answers Done but keeps it: the count stays at 2, for the indices
    // 3 and 1, as the global counter is left out of it. Once inUse is 0 the same request frees the
    // counter, and its active mark goes with it.
    counter->inUse = 1;
    EXPECT_EQ(request.Send(run, Code::ReleaseCounter, {reinterpret_cast<uintptr_t>(counter)}), Done);
    EXPECT_EQ(run.LiveCounters(), 2u);
    counter->inUse = 0;
    EXPECT_EQ(request.Send(run, Code::ReleaseCounter, {reinterpret_cast<uintptr_t>(counter)}), Done);
    EXPECT_EQ(run.LiveCounters(), 1u);
    EXPECT_FALSE(run.AnyCounterActive());
    // A word that names no counter of the run is refused, not destroyed.
    EXPECT_EQ(request.Send(run, Code::ReleaseCounter, {reinterpret_cast<uintptr_t>(counter)}), BadRequest);
    EXPECT_EQ(request.Send(run, Code::ReleaseCounter, {reinterpret_cast<uintptr_t>(global)}), Done);

    request.Send(run, Code::CloseConfiguration);
    EXPECT_EQ(request.Send(run, Code::GetCounter, {0, 0}), WrongState);
}

TEST_F(GpuProfileTest, WaitsOnlyForAnEndedRun) {
    TestRun& run = NewRun(profiler);
    request.Send(run, Code::CloseConfiguration);
    EXPECT_EQ(request.Send(run, Code::Begin), Done);
    EXPECT_EQ(request.Send(run, Code::Collect, {0, 0}), NotAvailable);
    // This run is still in progress and holds the lock name. Without the destroy, the begin inside
    // WaitFor would be refused.
    request.Send(run, Code::Destroy);

    TestRun& measured = NewRun(profiler);
    request.Send(measured, Code::GetCounter, {0, 0});
    request.Send(measured, Code::CloseConfiguration);
    WaitFor(measured);
}

// Needs a closed run that has a counter and has not begun, a free lock name and a device that has
// counted no flush. The timeout goes into word 2 and the result comes back in word 3.
void GpuProfileTest::WaitFor(TestRun& run) {
    EXPECT_EQ(request.Send(run, Code::WaitForResults, {0}), Done);
    EXPECT_EQ(request.words[3], 0u);
    EXPECT_EQ(run.polls, 0u);

    request.Send(run, Code::Begin);
    EXPECT_EQ(request.Send(run, Code::Collect, {1, 0}), BadRequest);
    EXPECT_EQ(request.Send(run, Code::Collect, {0, 0}), NotSupported);
    request.Send(run, Code::End);

    EXPECT_EQ(run.WaitForResults(0), 0u);
    EXPECT_EQ(run.polls, 1u);
    EXPECT_EQ(device.flushes, 1u);
    // The mark moves on here, and the flush count checked at the end is still 1: the waits after
    // this line poll without flushing again.
    device.mark = 2;
    // A short timeout runs out and gives 0; a ready result comes back at once.
    EXPECT_EQ(run.WaitForResults(2), 0u);
    // One poll came from the wait with timeout 0, so more than 2 means that this wait polled at
    // least twice before giving up.
    EXPECT_GT(run.polls, 2u);
    run.pollResult = 3;
    EXPECT_EQ(request.Send(run, Code::WaitForResults, {1000}), Done);
    EXPECT_EQ(request.words[3], 3u);
    EXPECT_EQ(device.flushes, 1u);
}

// A sample is configured while the run is open and read after it has ended. NotSupported marks the
// requests that got past the state checks and reached the plain GpuProfileItem that TestRun makes.
TEST_F(GpuProfileTest, SamplesFollowTheRun) {
    TestRun& run = NewRun(profiler);
    request.Send(run, Code::SetOption, {2, 1});
    ASSERT_EQ(request.Send(run, Code::CreateSample, {0, 0, 0}), Done);
    auto* sample = reinterpret_cast<GpuProfileItem*>(request.words[5]);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(request.Send(*sample, Code::SampleClosedQuery), Done);
    EXPECT_EQ(request.words[2], 0u);
    EXPECT_EQ(request.Send(*sample, Code::GroupConfigure, {0, 0}), BadRequest);
    EXPECT_EQ(request.Send(*sample, Code::SampleConfigure, {0, 0}), NotSupported);
    EXPECT_EQ(request.Send(*sample, Code::ItemRead, {0, 0}), NotAvailable);

    request.Send(run, Code::CloseConfiguration);
    EXPECT_EQ(request.Send(*sample, Code::SampleConfigure, {0, 0}), WrongState);
    EXPECT_EQ(request.Send(*sample, Code::ItemSet, {0, 0}), WrongState);
    request.Send(run, Code::Begin);
    // Begin writes 1 because option 2 was set above, and End brings back the 5 that the device
    // saved.
    EXPECT_EQ(device.sampleControl, 1u);
    request.Send(run, Code::End);
    EXPECT_EQ(device.sampleControl, 5u);
    EXPECT_EQ(request.Send(*sample, Code::ItemRead, {0, 0}), NotSupported);

    const uintptr_t stranger = reinterpret_cast<uintptr_t>(&run);
    EXPECT_EQ(request.Send(run, Code::ReleaseSample, {stranger}), BadRequest);
    EXPECT_EQ(request.Send(run, Code::ReleaseSample, {reinterpret_cast<uintptr_t>(sample)}), Done);
    EXPECT_TRUE(run.Samples().Empty());
}

// The first run and the first sample stay at the head of their lists; each later one is linked behind the head.
TEST_F(GpuProfileTest, RunsAndSamplesJoinTheirListsBehindTheHead) {
    std::vector<uintptr_t> runs, samples;
    for (int i = 0; i < 3; ++i) {
        runs.push_back(reinterpret_cast<uintptr_t>(&NewRun(profiler)));
    }
    std::vector<uintptr_t> order;
    for (GpuProfileRun* listed : profiler.Runs()) {
        order.push_back(reinterpret_cast<uintptr_t>(listed));
    }
    // Run 1 goes behind run 0, which gives 0, 1; run 2 then goes between them, which gives 0, 2,
    // 1. The samples below follow the same steps.
    EXPECT_EQ(order, (std::vector{runs[0], runs[2], runs[1]}));
    auto& run = *reinterpret_cast<TestRun*>(runs[1]);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(request.Send(run, Code::CreateSample, {0, 0, 0}), Done);
        samples.push_back(request.words[5]);
    }
    order.clear();
    for (GpuProfileItem* sample : run.Samples()) {
        order.push_back(reinterpret_cast<uintptr_t>(sample));
    }
    EXPECT_EQ(order, (std::vector{samples[0], samples[2], samples[1]}));
}

TEST_F(GpuProfileTest, UnknownAndShortRequestsAreRefused) {
    EXPECT_EQ(request.Send(profiler, Code::Unoffered), NotAvailable);
    EXPECT_EQ(request.Send(profiler, Code::Capabilities, {0, 0}), BadRequest);
    GpuProfileCaps caps;
    profiler.globalCounter = true;
    EXPECT_EQ(request.Send(profiler, Code::Capabilities, {0, reinterpret_cast<uintptr_t>(&caps)}), Done);
    EXPECT_EQ(caps.flags, GpuProfileCaps::kGlobalCounter);
    TestRun& run = NewRun(profiler);
    for (uint32_t code : {0u, 200u}) {
        EXPECT_EQ(run.HandleRequest(code, request.words), BadRequest) << code;
    }
    // GetCounter returns its item in word 4, the fifth word, so a block of four has to be refused
    // before the result is stored past its end.
    std::array<uintptr_t, 4> shortBlock{};
    EXPECT_EQ(run.HandleRequest(ToUnderlying(Code::GetCounter), shortBlock), BadRequest);
    EXPECT_EQ(request.Send(run, Code::Configure, {0, 0, 0}), NotSupported);
}

}  // namespace
}  // namespace yub

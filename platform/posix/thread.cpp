#include "platform/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/sync.h"
#include "platform/thread_control.h"

namespace yub::platform {
namespace {

constexpr uint64_t kNever = UINT64_MAX;
std::atomic<uint64_t> creations;
std::atomic<uint64_t> refusedCreation = kNever;

// Linux keeps a nice value for each thread; the main thread's stands for the process.
bool SetNiceness(pid_t thread, ThreadPriority priority) {
    constexpr int kNicenessPerStep = 2;
    const int steps = std::clamp(static_cast<int>(priority), -15, 15);
    return setpriority(PRIO_PROCESS, thread, getpriority(PRIO_PROCESS, getpid()) - steps * kNicenessPerStep) == 0;
}

}  // namespace

struct OsThread::Native {
    static void* Run(void* self) {
        Native& native = *static_cast<Native*>(self);
        native.owner.id_ = gettid();
        native.identified.Set();
        native.resumed.Wait();
        native.owner.routine_(native.owner.argument_);
        return nullptr;
    }

    OsThread& owner;
    pthread_t thread{};
    AutoResetEvent identified;
    AutoResetEvent resumed;
};

bool OsThread::Create(Routine routine, void* argument) {
    Join();
    if (creations++ == refusedCreation) {
        return false;
    }
    routine_ = routine;
    argument_ = argument;
    std::unique_ptr<Native> native(new (std::nothrow) Native{*this});
    if (!native || !native->identified.Create() || !native->resumed.Create() ||
        pthread_create(&native->thread, nullptr, Native::Run, native.get()) != 0) {
        return false;
    }
    native->identified.Wait();
    native_ = native.release();
    return true;
}

bool OsThread::SetPriority(ThreadPriority priority) {
    return Exists() && SetNiceness(static_cast<pid_t>(id_), priority);
}

void OsThread::Resume() {
    if (Exists()) {
        native_->resumed.Set();
    }
}

void OsThread::Join() {
    if (Exists()) {
        Resume();
        pthread_join(native_->thread, nullptr);
        delete native_;
        native_ = nullptr;
        id_ = 0;
    }
}

bool SetCurrentThreadPriority(ThreadPriority priority) {
    return SetNiceness(gettid(), priority);
}

void SleepMs(uint32_t milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

FailedThreadCreation::FailedThreadCreation(uint64_t nth) {
    refusedCreation = creations + nth;
}

FailedThreadCreation::~FailedThreadCreation() {
    refusedCreation = kNever;
}

}  // namespace yub::platform

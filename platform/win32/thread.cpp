/*
 * Creates suspended threads that run a routine stored in their OsThread, and joins them before the
 * object goes away. A process-wide count of creations lets FailedThreadCreation refuse a chosen
 * one.
 */
#include "platform/thread.h"

#include <process.h>
#include <windows.h>

#include <atomic>

#include "platform/thread_control.h"

namespace yub::platform {
namespace {

constexpr uint64_t kNever = UINT64_MAX;
std::atomic<uint64_t> creations;
std::atomic<uint64_t> refusedCreation = kNever;

}  // namespace

// A pointer to this is the thread's handle.
struct OsThread::Native {
    static unsigned __stdcall Run(void* self) {
        // The new thread reads its routine and argument from the OsThread itself, so that object
        // must stay in place until Join returns.
        const OsThread& thread = *static_cast<OsThread*>(self);
        thread.routine_(thread.argument_);
        return 0;
    }
};

bool OsThread::Create(Routine routine, void* argument) {
    Join();
    // Refused attempts count too. If 5 creations have passed and nth is 2, the attempt that finds
    // 7 fails, and the one after it goes through.
    if (creations++ == refusedCreation) {
        return false;
    }
    routine_ = routine;
    argument_ = argument;
    unsigned id = 0;
    // The result is 0 on failure, which leaves native_ null and Exists false.
    native_ = reinterpret_cast<Native*>(_beginthreadex(nullptr, 0, Native::Run, this, CREATE_SUSPENDED, &id));
    id_ = id;
    return Exists();
}

bool OsThread::SetPriority(ThreadPriority priority) {
    return Exists() && SetThreadPriority(native_, static_cast<int>(priority));
}

void OsThread::Resume() {
    if (Exists()) {
        ResumeThread(native_);
    }
}

void OsThread::Join() {
    if (Exists()) {
        // A thread still suspended would never finish, and the wait would last forever; on a
        // running thread this changes nothing. For the same reason the routine must not join its
        // own thread.
        Resume();
        WaitForSingleObject(native_, INFINITE);
        CloseHandle(native_);
        native_ = nullptr;
        id_ = 0;
    }
}

bool SetCurrentThreadPriority(ThreadPriority priority) {
    return SetThreadPriority(GetCurrentThread(), static_cast<int>(priority));
}

void SleepMs(uint32_t milliseconds) {
    Sleep(milliseconds);
}

FailedThreadCreation::FailedThreadCreation(uint64_t nth) {
    refusedCreation = creations + nth;
}

FailedThreadCreation::~FailedThreadCreation() {
    refusedCreation = kNever;
}

}  // namespace yub::platform

#pragma once

#include <cstdint>

#include "platform/api.h"

namespace yub::platform {

// Relative to the priority class of the process. Values between and beyond these are passed on as they are.
enum class ThreadPriority : int32_t { Lowest = -2, BelowNormal = -1, Normal = 0, AboveNormal = 1, Highest = 2 };

// A thread that starts suspended, so that its owner can finish setting up first.
class YUB_PLATFORM_API OsThread {
public:
    using Routine = void (*)(void* argument);

    OsThread() = default;
    ~OsThread() { Join(); }
    OsThread(const OsThread&) = delete;
    OsThread& operator=(const OsThread&) = delete;

    [[nodiscard]] bool Create(Routine routine, void* argument);
    bool Exists() const { return native_ != nullptr; }
    uint32_t Id() const { return id_; }

    // These do nothing when there is no thread.
    bool SetPriority(ThreadPriority priority);
    void Resume();
    // Waits for the routine to return, resuming the thread if nobody has. Afterwards there is no thread.
    void Join();

private:
    struct Native;
    Native* native_ = nullptr;
    uint32_t id_ = 0;
    Routine routine_ = nullptr;
    void* argument_ = nullptr;
};

YUB_PLATFORM_API bool SetCurrentThreadPriority(ThreadPriority priority);

// Zero gives up the rest of the time slice.
YUB_PLATFORM_API void SleepMs(uint32_t milliseconds);

}  // namespace yub::platform

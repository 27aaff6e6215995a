#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/api.h"

namespace yub::platform {

// Room for a native synchronisation object, so that making one cannot fail and no system header shows here.
class NativeStorage {
public:
    NativeStorage() = default;
    NativeStorage(const NativeStorage&) = delete;
    NativeStorage& operator=(const NativeStorage&) = delete;

    template <typename Native>
    Native* As() {
        static_assert(sizeof(Native) <= sizeof(bytes_) && alignof(Native) <= alignof(NativeStorage));
        return reinterpret_cast<Native*>(bytes_);
    }

private:
    alignas(void*) std::byte bytes_[48] = {};
};

// A recursive lock.
class YUB_PLATFORM_API CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();

    void Enter();
    void Leave();
    [[nodiscard]] bool TryEnter();

private:
    friend class ConditionVariable;
    NativeStorage native_;
};

// Holds a critical section for the scope it lives in.
class [[nodiscard]] CriticalSectionHold {
public:
    explicit CriticalSectionHold(CriticalSection& section) : section_(section) { section_.Enter(); }
    ~CriticalSectionHold() { section_.Leave(); }
    CriticalSectionHold(const CriticalSectionHold&) = delete;
    CriticalSectionHold& operator=(const CriticalSectionHold&) = delete;

private:
    CriticalSection& section_;
};

class YUB_PLATFORM_API ConditionVariable {
public:
    ConditionVariable();
    ~ConditionVariable();

    // The caller holds `section` exactly once. May return without having been woken.
    void Wait(CriticalSection& section);
    void WakeOne();
    void WakeAll();

private:
    NativeStorage native_;
};

// Each Set lets one Wait through, now or later. Sets that nobody has consumed count as one.
class YUB_PLATFORM_API AutoResetEvent {
public:
    AutoResetEvent() = default;
    ~AutoResetEvent() { Close(); }
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    // The event starts clear.
    [[nodiscard]] bool Create();
    void Close();
    void Set();
    void Wait();

private:
    struct Native;
    Native* native_ = nullptr;
};

// A name that only one holder in the whole system can have. It is given up on Close, or when the process ends.
class YUB_PLATFORM_API NamedMutex {
public:
    enum class Result { Created, AlreadyExists, Failed };

    NamedMutex() = default;
    ~NamedMutex() { Close(); }
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Holds the name only when the result is Created.
    [[nodiscard]] Result Create(const char* name);
    void Close();
    bool IsHeld() const { return native_ != kNone; }

private:
    static constexpr intptr_t kNone = -1;
    intptr_t native_ = kNone;
};

}  // namespace yub::platform

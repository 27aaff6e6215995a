/*
 * Puts the system's critical sections, condition variables, events and named mutexes behind the
 * platform's own types. The first two live in storage inside their objects, while events and
 * mutexes are handles that Create opens and Close gives back. Creating again closes the earlier
 * handle first.
 */
#include "platform/sync.h"

#include <windows.h>

#include <utility>

namespace yub::platform {

CriticalSection::CriticalSection() {
    InitializeCriticalSection(native_.As<CRITICAL_SECTION>());
}

CriticalSection::~CriticalSection() {
    DeleteCriticalSection(native_.As<CRITICAL_SECTION>());
}

void CriticalSection::Enter() {
    EnterCriticalSection(native_.As<CRITICAL_SECTION>());
}

void CriticalSection::Leave() {
    LeaveCriticalSection(native_.As<CRITICAL_SECTION>());
}

bool CriticalSection::TryEnter() {
    return TryEnterCriticalSection(native_.As<CRITICAL_SECTION>());
}

ConditionVariable::ConditionVariable() {
    InitializeConditionVariable(native_.As<CONDITION_VARIABLE>());
}

// The system has no call to release a condition variable.
ConditionVariable::~ConditionVariable() = default;

void ConditionVariable::Wait(CriticalSection& section) {
    // Leaves the section while asleep and has it again on return. The caller must have entered it
    // exactly once, and must check its condition again afterwards, since a wait can end without a
    // wake.
    SleepConditionVariableCS(native_.As<CONDITION_VARIABLE>(), section.native_.As<CRITICAL_SECTION>(), INFINITE);
}

void ConditionVariable::WakeOne() {
    WakeConditionVariable(native_.As<CONDITION_VARIABLE>());
}

void ConditionVariable::WakeAll() {
    WakeAllConditionVariable(native_.As<CONDITION_VARIABLE>());
}

bool AutoResetEvent::Create() {
    Close();
    // The two FALSE arguments make the event reset itself after releasing one waiter, and start
    // unset. Setting it twice before a wait still releases just one.
    native_ = static_cast<Native*>(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    return native_ != nullptr;
}

void AutoResetEvent::Close() {
    if (native_) {
        CloseHandle(std::exchange(native_, nullptr));
    }
}

void AutoResetEvent::Set() {
    SetEvent(native_);
}

void AutoResetEvent::Wait() {
    WaitForSingleObject(native_, INFINITE);
}

NamedMutex::Result NamedMutex::Create(const char* name) {
    Close();
    // FALSE leaves the mutex unowned: the existence of the name is what counts, and it lasts as
    // long as a handle is open.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex) {
        return Result::Failed;
    }
    // An existing mutex still yields a handle, and only the last error tells the difference, so it
    // must be read before any other system call. Closing that handle keeps this process from
    // prolonging the other's name.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return Result::AlreadyExists;
    }
    native_ = reinterpret_cast<intptr_t>(mutex);
    return Result::Created;
}

void NamedMutex::Close() {
    if (IsHeld()) {
        CloseHandle(reinterpret_cast<HANDLE>(std::exchange(native_, kNone)));
    }
}

}  // namespace yub::platform

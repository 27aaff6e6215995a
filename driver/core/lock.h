#pragma once

#include <utility>

#include "platform/sync.h"

namespace yub {

// A recursive lock. One that is made with locking off excludes nobody and costs a test: it is for devices that the
// runtime drives from a single thread.
class LockCs {
public:
    LockCs() = default;
    explicit LockCs(bool enabled) : enabled_(enabled) {}

    void Enter() {
        if (enabled_) {
            section_.Enter();
        }
    }
    void Leave() {
        if (enabled_) {
            section_.Leave();
        }
    }
    [[nodiscard]] bool TryEnter() { return !enabled_ || section_.TryEnter(); }

    // Gives up the lock, which the caller holds exactly once, until the condition is woken. May return early.
    void Wait(platform::ConditionVariable& condition) {
        if (enabled_) {
            condition.Wait(section_);
        }
    }

private:
    platform::CriticalSection section_;
    const bool enabled_ = true;
};

// Holds a lock until the end of the scope, or until Leave.
class [[nodiscard]] LockGuard {
public:
    explicit LockGuard(LockCs& lock) : held_(&lock) { lock.Enter(); }
    ~LockGuard() { Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

    void Leave() {
        if (held_) {
            std::exchange(held_, nullptr)->Leave();
        }
    }

private:
    LockCs* held_;
};

}  // namespace yub

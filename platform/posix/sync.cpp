#include "platform/sync.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

namespace yub::platform {

CriticalSection::CriticalSection() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(native_.As<pthread_mutex_t>(), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CriticalSection::~CriticalSection() {
    pthread_mutex_destroy(native_.As<pthread_mutex_t>());
}

void CriticalSection::Enter() {
    pthread_mutex_lock(native_.As<pthread_mutex_t>());
}

void CriticalSection::Leave() {
    pthread_mutex_unlock(native_.As<pthread_mutex_t>());
}

bool CriticalSection::TryEnter() {
    return pthread_mutex_trylock(native_.As<pthread_mutex_t>()) == 0;
}

ConditionVariable::ConditionVariable() {
    pthread_cond_init(native_.As<pthread_cond_t>(), nullptr);
}

ConditionVariable::~ConditionVariable() {
    pthread_cond_destroy(native_.As<pthread_cond_t>());
}

void ConditionVariable::Wait(CriticalSection& section) {
    pthread_cond_wait(native_.As<pthread_cond_t>(), section.native_.As<pthread_mutex_t>());
}

void ConditionVariable::WakeOne() {
    pthread_cond_signal(native_.As<pthread_cond_t>());
}

void ConditionVariable::WakeAll() {
    pthread_cond_broadcast(native_.As<pthread_cond_t>());
}

struct AutoResetEvent::Native {
    std::mutex mutex;
    std::condition_variable changed;
    bool isSet = false;
};

bool AutoResetEvent::Create() {
    Close();
    native_ = new (std::nothrow) Native;
    return native_ != nullptr;
}

void AutoResetEvent::Close() {
    delete std::exchange(native_, nullptr);
}

void AutoResetEvent::Set() {
    std::lock_guard lock(native_->mutex);
    native_->isSet = true;
    native_->changed.notify_one();
}

void AutoResetEvent::Wait() {
    std::unique_lock lock(native_->mutex);
    native_->changed.wait(lock, [this] { return native_->isSet; });
    native_->isSet = false;
}

// The name is an abstract socket address: binding it is atomic, and it vanishes with its holder.
NamedMutex::Result NamedMutex::Create(const char* name) {
    Close();
    sockaddr_un address{.sun_family = AF_UNIX};
    const size_t room = sizeof(address.sun_path) - 1;
    if (static_cast<size_t>(std::snprintf(address.sun_path + 1, room, "yub-mutex-%s", name)) >= room) {
        return Result::Failed;
    }
    const int holder = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (holder < 0) {
        return Result::Failed;
    }
    if (bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const Result result = errno == EADDRINUSE ? Result::AlreadyExists : Result::Failed;
        close(holder);
        return result;
    }
    native_ = holder;
    return Result::Created;
}

void NamedMutex::Close() {
    if (IsHeld()) {
        close(static_cast<int>(std::exchange(native_, kNone)));
    }
}

}  // namespace yub::platform

#include "driver/core/worker_pool.h"

#include "driver/core/log/debug_log.h"

namespace yub {

WorkerPool::~WorkerPool() {
    WaitIdle();
    {
        LockGuard guard(queueLock_);
        stop_ = true;
    }
    workAvailable_.WakeAll();
    for (const auto& thread : threads_) {
        thread->Join();
    }
}

bool WorkerPool::Start(uint32_t threadCount, bool allowReordering) {
    allowReordering_ = allowReordering;
    started_ = threadCount > 0 && CreateThreads(threadCount);
    // No thread runs yet, so after a failure those that were made end at once.
    stop_ = !started_;
    for (const auto& thread : threads_) {
        thread->Resume();
    }
    return started_;
}

void WorkerPool::WorkerThreadEntry(void* pool) {
    static_cast<WorkerPool*>(pool)->WorkerLoop();
}

bool WorkerPool::CreateThreads(uint32_t count) {
    while (threads_.size() < count) {
        auto thread = New<platform::OsThread>();
        if (!thread || !threads_.PushBack(std::move(thread)) || !threads_.Back()->Create(WorkerThreadEntry, this)) {
            return false;
        }
    }
    return true;
}

bool WorkerPool::Enqueue(PoolJob* job) {
    if (!job || !started_) {
        return false;
    }
    SetPending(*job, true);
    LockGuard guard(queueLock_);
    job->queueNode_ = queue_.PushBack(job);
    const bool queued = job->queueNode_ != nullptr;
    guard.Leave();
    if (queued) {
        workAvailable_.WakeOne();
    } else {
        SetPending(*job, false);
    }
    return queued;
}

void WorkerPool::WaitForJob(PoolJob* job) {
    if (!job) {
        return;
    }
    LockGuard guard(completionLock_);
    if (job->pending_) {
        DbgLog(LogEvent::AsyncShaderCompileWaitForCompileDone, threads_.size());
    }
    while (job->pending_) {
        completionLock_.Wait(jobDone_);
    }
}

void WorkerPool::WaitPrioritized(PoolJob* job) {
    if (job && allowReordering_) {
        LockGuard guard(queueLock_);
        if (job->queueNode_ && job->queueNode_ != queue_.Head()) {
            DbgLog(LogEvent::AsyncShaderCompileQueueReordered, queue_.Count());
            queue_.MoveAfter(job->queueNode_, nullptr);
        }
    }
    WaitForJob(job);
}

bool WorkerPool::CancelOrWait(PoolJob* job) {
    if (!job) {
        return false;
    }
    LockGuard guard(queueLock_);
    const bool withdrawn = queue_.Remove(std::exchange(job->queueNode_, nullptr)) != nullptr;
    guard.Leave();
    if (withdrawn) {
        SetPending(*job, false);
    } else {
        WaitForJob(job);
    }
    return withdrawn;
}

void WorkerPool::WaitIdle() {
    while (started_ && !IsIdle()) {
        platform::SleepMs(0);
    }
}

bool WorkerPool::IsIdle() {
    LockGuard guard(queueLock_);
    return queue_.Empty() && waitingWorkers_ == threads_.size();
}

void WorkerPool::WorkerLoop() {
    while (PoolJob* job = TakeJob()) {
        processor_.ProcessJob(*job);
        SetPending(*job, false);
    }
}

PoolJob* WorkerPool::TakeJob() {
    LockGuard guard(queueLock_);
    ++waitingWorkers_;
    while (queue_.Empty() && !stop_) {
        queueLock_.Wait(workAvailable_);
    }
    --waitingWorkers_;
    if (stop_) {
        return nullptr;
    }
    PoolJob* job = queue_.PopFront();
    job->queueNode_ = nullptr;
    return job;
}

void WorkerPool::SetPending(PoolJob& job, bool pending) {
    LockGuard guard(completionLock_);
    job.pending_ = pending;
    guard.Leave();
    if (!pending) {
        jobDone_.WakeAll();
    }
}

}  // namespace yub

#pragma once

#include <cstdint>

#include "driver/core/containers/node_list.h"
#include "driver/core/heap_vector.h"
#include "driver/core/lock.h"
#include "platform/thread.h"

namespace yub {

// The base of a job record. Its owner keeps it alive until it has waited for the job or withdrawn it.
class PoolJob {
    friend class WorkerPool;

    // Set while the job is in the queue; guarded by the queue lock.
    NodeList<PoolJob*>::Node* queueNode_ = nullptr;
    // Set while the job is queued or running; guarded by the completion lock.
    bool pending_ = false;
};

class JobProcessor {
public:
    // Called on a worker thread, with no lock of the pool held.
    virtual void ProcessJob(PoolJob& job) = 0;

protected:
    ~JobProcessor() = default;
};

// Runs shader compiles on background threads, oldest first. Any number of threads may use it at once.
class WorkerPool {
public:
    explicit WorkerPool(JobProcessor& processor) : processor_(processor) {}
    // Lets the workers finish every queued job first.
    ~WorkerPool();

    // After a failure the pool runs nothing and is only fit to be destroyed.
    [[nodiscard]] bool Start(uint32_t threadCount, bool allowReordering);

    // When this fails the caller must run the job itself.
    [[nodiscard]] bool Enqueue(PoolJob* job);

    // The waits return at once for a job that is neither queued nor running.
    void WaitForJob(PoolJob* job);
    // Makes the job the next to run first, if reordering is allowed.
    void WaitPrioritized(PoolJob* job);
    // Withdraws the job if no worker has taken it yet, and then answers true.
    bool CancelOrWait(PoolJob* job);

    // Returns once the queue is empty and every worker is waiting.
    void WaitIdle();

private:
    bool CreateThreads(uint32_t count);
    // What each thread runs: the loop, which returns only when the pool stops.
    static void WorkerThreadEntry(void* pool);
    void WorkerLoop();
    // Null when the worker is to end.
    PoolJob* TakeJob();
    void SetPending(PoolJob& job, bool pending);
    bool IsIdle();

    JobProcessor& processor_;
    bool started_ = false;
    bool allowReordering_ = false;
    HeapVector<UniquePtr<platform::OsThread>> threads_;

    // The two locks are never held together, so that waiting for a job never holds up queuing.
    LockCs queueLock_;
    platform::ConditionVariable workAvailable_;
    NodeList<PoolJob*> queue_;
    size_t waitingWorkers_ = 0;
    bool stop_ = false;

    LockCs completionLock_;
    platform::ConditionVariable jobDone_;
};

}  // namespace yub

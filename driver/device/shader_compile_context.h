#pragma once

#include <atomic>
#include <cstdint>

#include "compiler/include/client.h"
#include "compiler/include/result.h"
#include "driver/core/containers/ring_queue.h"
#include "driver/core/heap.h"
#include "driver/core/lock.h"
#include "driver/core/worker_pool.h"
#include "platform/sync.h"

namespace yub {

class DeviceBase;
struct CompileOptions;

// Where the compiler puts machine code and constant data: the device's output allocator.
using CompilerOutputAllocator = void* (*)(DeviceBase& device, uint32_t size, sc::ScBufferDescriptor* descriptor);

// The entry points of the compiler library that a context calls.
struct CompilerEntries {
    sc::ScCompiler* (*create)(const sc::ScClientCallbacks* callbacks, void* info, uint32_t version) = nullptr;
    sc::ScResult (*destroy)(sc::ScCompiler* compiler) = nullptr;
    sc::ScResult (*compile)(sc::ScCompiler* compiler, sc::ScCompileInput* input, sc::ScCompileOutput* output) = nullptr;
    // Brings an idle compiler back to its first state. The library has none, so idle compilers stay as they are.
    sc::ScResult (*reset)(sc::ScCompiler* compiler) = nullptr;
};

// The library's own entries.
CompilerEntries LibraryCompilerEntries();

// A device's side of the compiler: its client callbacks, the compilers that are idle, and the threads that compile in
// the background. Any number of threads may compile through it at once; each compiler serves one at a time.
class ShaderCompileContext : public JobProcessor {
public:
    ShaderCompileContext(DeviceBase& device, CompilerOutputAllocator allocateOutput, CompileOptions& options,
                         const CompilerEntries& entries = LibraryCompilerEntries());
    virtual ~ShaderCompileContext();

    // False when compiling is wanted and not even one compiler can be made.
    [[nodiscard]] bool Init();

    // Starts the background threads. When they cannot start, the device compiles on its own threads from then on.
    void EnsureWorkerPool();
    // Null while the device compiles on its own threads. Any thread may ask while another starts the pool.
    WorkerPool* Workers() const { return workers_.load(std::memory_order_acquire); }

    // Waits while every compiler that may exist is busy. Null when compiling is off or none can be made.
    sc::ScCompiler* AcquireCompiler();
    // True when the compiler answered success.
    bool Compile(sc::ScCompileInput* input, sc::ScCompileOutput* output);
    // Keeps at most one idle compiler, or none when the options say so.
    void TrimCompilers();

    // The hardware layer runs one queued compile here.
    void ProcessJob(PoolJob&) override {}

    DeviceBase& Device() const { return device_; }
    const CompileOptions& Options() const { return options_; }
    const sc::ScClientCallbacks& ClientCallbacks() const { return client_; }
    uint32_t PoolSize() const { return poolSize_; }
    uint32_t CompilersCreated() const { return compilersCreated_; }

protected:
    // Waits for the workers to finish what they have queued. A derived context calls it before its own part goes,
    // since the workers call ProcessJob.
    void DestroyWorkerPool() { Delete(workers_.exchange(nullptr)); }

private:
    sc::ScCompiler* CreateCompiler() const;
    void DestroyCompiler(sc::ScCompiler* compiler) const;
    // Under the lock. When the ring cannot grow the compiler is destroyed instead.
    void ReturnCompiler(sc::ScCompiler* compiler);
    void FillClientCallbacks();

    DeviceBase& device_;
    CompileOptions& options_;
    CompilerOutputAllocator allocateOutput_;
    CompilerEntries entries_;
    sc::ScClientCallbacks client_;

    LockCs lock_;
    platform::ConditionVariable compilerAvailable_;
    RingQueue<sc::ScCompiler*> idle_;
    uint32_t poolSize_ = 0;
    uint32_t compilersCreated_ = 0;
    // Owned; published once started, so that threads that find it find it running.
    std::atomic<WorkerPool*> workers_ = nullptr;
};

}  // namespace yub

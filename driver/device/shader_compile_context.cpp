/*
 * Lends compilers of the shader compiler library to the threads that compile, and gives the
 * library callbacks for memory, files and output. Init fills the callbacks first, since each
 * compiler is created from a copy of them, then settles the pool size. Compile takes an idle
 * compiler or makes one, runs it outside the lock, then returns it and wakes a waiter. The lock
 * guards the idle ring and the count of compilers made, which covers busy and idle ones alike. A
 * pool size of 0 bypasses both.
 */
#include "driver/device/shader_compile_context.h"

#include <cstring>

#include "driver/core/log/debug_log.h"
#include "driver/core/system/files.h"
#include "driver/device/compile_options.h"

namespace yub {
namespace {

ShaderCompileContext& Self(void* handle) {
    return *static_cast<ShaderCompileContext*>(handle);
}

void* AllocateZeroed(void*, size_t size) {
    return size == 0 ? nullptr : DrvHeapAlloc(size);
}

void FreeBlock(void*, void* block) {
    DrvHeapFree(block);
}

void* OpenFile(void*, const char* name, sc::ScFileMode mode) {
    // The low three bits of a mode are read, write and append, as the file flags number them.
    constexpr FlagSet<FileOpenFlag> kModeFlags{FileOpenFlag::Read, FileOpenFlag::Write, FileOpenFlag::Append};
    // The mask drops mode bits other than these three, so only read, write and append reach the
    // file layer.
    return OpenFileWithDisposition(name, FlagSet<FileOpenFlag>::FromBits(ToUnderlying(mode)) & kModeFlags);
}

bool CloseFile(void*, void* file) {
    platform::CloseFile(static_cast<platform::File*>(file));
    return true;
}

// The compiler learns nothing of a short write.
uint32_t WriteFile(void*, void* file, const void* data, uint32_t size) {
    if (file && data) {
        platform::WriteToFile(static_cast<platform::File*>(file), {static_cast<const std::byte*>(data), size});
    }
    return size;
}

uint32_t ReadFile(void*, void* file, void* buffer, uint32_t size) {
    if (!file || !buffer) {
        return 0;
    }
    return static_cast<uint32_t>(
        platform::ReadFromFile(static_cast<platform::File*>(file), {static_cast<std::byte*>(buffer), size}));
}

}  // namespace

CompilerEntries LibraryCompilerEntries() {
    return {.create = sc::ScCompilerCreate, .destroy = sc::ScCompilerDestroy, .compile = sc::ScCompileShader};
}

ShaderCompileContext::ShaderCompileContext(DeviceBase& device, CompilerOutputAllocator allocateOutput,
                                           CompileOptions& options, const CompilerEntries& entries)
    : device_(device), options_(options), allocateOutput_(allocateOutput), entries_(entries) {}

ShaderCompileContext::~ShaderCompileContext() {
    // The workers finish what they have queued first.
    DestroyWorkerPool();
    // With a pool size of 0, Compile destroys its own compiler and nothing is parked in the ring.
    if (poolSize_ != 0) {
        while (!idle_.Empty()) {
            DestroyCompiler(idle_.Pop());
        }
    }
}

void ShaderCompileContext::FillClientCallbacks() {
    client_ = {};
    client_.chipId = sc::ScChipFromFamily(options_.family, options_.revision);
    // The callbacks get this pointer back and cast it in Self, so the context must stay at its
    // address while a compiler can call them.
    client_.handle = this;
    client_.allocate = AllocateZeroed;
    client_.free = FreeBlock;
    client_.query = [](void*, uint32_t, uint32_t) { return 0u; };
    client_.notify = [](void*, uint32_t, uint32_t, uint32_t) {};
    client_.openFile = OpenFile;
    client_.closeFile = CloseFile;
    client_.writeFile = WriteFile;
    client_.readFile = ReadFile;
    client_.allocateOutput = [](void* handle, uint32_t size, sc::ScBufferDescriptor* descriptor) -> void* {
        ShaderCompileContext& self = Self(handle);
        return self.allocateOutput_ ? self.allocateOutput_(self.device_, size, descriptor) : nullptr;
    };
    // Debug information lives in plain blocks of the private heap, which the device frees with the shader.
    client_.allocateDebugInfo = [](void*, uint32_t size, sc::ScBufferDescriptor* descriptor) -> void* {
        void* block = size == 0 ? nullptr : DrvHeapAlloc(size);
        if (block && descriptor) {
            *descriptor = {block, size};
        }
        return block;
    };
}

bool ShaderCompileContext::Init() {
    FillClientCallbacks();
    if (options_.compilingDisabled) {
        return true;
    }
    if (options_.workers.enabled) {
        if (!options_.workers.startLazily) {
            EnsureWorkerPool();
        }
        // A compiler for each worker and one for the calling thread.
        poolSize_ = options_.workers.threadCount + 1;
    } else if (options_.usesFixedPoolSize) {
        // A fixed size of 0 turns pooling off: each compile then makes and destroys its own
        // compiler.
        poolSize_ = options_.fixedPoolSize;
    } else {
        poolSize_ = 1;
    }
    compilersCreated_ = 0;
    // Making the first compiler here lets Init report failure early; with keepNoIdleCompiler set,
    // the first AcquireCompiler makes it instead.
    if (poolSize_ != 0 && !options_.keepNoIdleCompiler) {
        sc::ScCompiler* compiler = CreateCompiler();
        if (!compiler) {
            return false;
        }
        if (!idle_.Append(std::move(compiler))) {
            DestroyCompiler(compiler);
            return false;
        }
        ++compilersCreated_;
    }
    return true;
}

void ShaderCompileContext::EnsureWorkerPool() {
    if (Workers()) {
        return;
    }
    LockGuard guard(lock_);
    // Asked again under the lock, because another thread may have started the pool between the
    // first check and here.
    if (Workers()) {
        return;
    }
    UniquePtr<WorkerPool> pool = New<WorkerPool>(*this);
    if (!pool || !pool->Start(options_.workers.threadCount, options_.workers.reorderMode == 1)) {
        pool.reset();
        options_.workers.enabled = false;
    }
    // The release store pairs with the acquire load in Workers(), so a thread that sees the
    // pointer also sees the started pool. After a failed start it stores null.
    workers_.store(pool.release(), std::memory_order_release);
}

sc::ScCompiler* ShaderCompileContext::CreateCompiler() const {
    sc::ScClientCallbacks copy = client_;
    uint32_t info[3] = {};
    return entries_.create(&copy, info, sc::kScInterfaceVersion);
}

void ShaderCompileContext::DestroyCompiler(sc::ScCompiler* compiler) const {
    if (compiler) {
        entries_.destroy(compiler);
    }
}

sc::ScCompiler* ShaderCompileContext::AcquireCompiler() {
    if (options_.compilingDisabled) {
        return nullptr;
    }
    if (poolSize_ == 0) {
        // No lock is needed, as neither the ring nor the count is touched; the caller owns the new
        // compiler.
        return CreateCompiler();
    }
    LockGuard guard(lock_);
    // Everything is checked again after a wait, since another thread may have taken the returned
    // compiler first.
    for (;;) {
        if (!idle_.Empty()) {
            return idle_.Pop();
        }
        // With a pool size of 2 and one busy compiler, a second is made; a third caller finds the
        // count at 2 and waits.
        if (compilersCreated_ < poolSize_) {
            if (sc::ScCompiler* compiler = CreateCompiler()) {
                ++compilersCreated_;
                return compiler;
            }
            // Nobody would ever give one back.
            if (compilersCreated_ == 0) {
                return nullptr;
            }
        }
        DbgLog(LogEvent::ShaderCompilerPoolWaitingForCompiler, poolSize_);
        lock_.Wait(compilerAvailable_);
    }
}

void ShaderCompileContext::ReturnCompiler(sc::ScCompiler* compiler) {
    if (!idle_.Append(std::move(compiler))) {
        // Without room in the ring the compiler goes, so that a waiter may make another.
        DestroyCompiler(compiler);
        --compilersCreated_;
    }
}

bool ShaderCompileContext::Compile(sc::ScCompileInput* input, sc::ScCompileOutput* output) {
    sc::ScCompiler* compiler = AcquireCompiler();
    if (!compiler) {
        return false;
    }
    // Runs without the lock, so that several threads can compile at once, each on its own
    // compiler.
    const sc::ScResult result = entries_.compile(compiler, input, output);
    if (poolSize_ == 0) {
        DestroyCompiler(compiler);
    } else {
        LockGuard guard(lock_);
        // Either the ring gains a compiler or the count drops by one. Both let exactly one waiter
        // go on, so one wake is enough.
        ReturnCompiler(compiler);
        compilerAvailable_.WakeOne();
    }
    return result == sc::ScResult::Ok;
}

void ShaderCompileContext::TrimCompilers() {
    if (WorkerPool* workers = Workers()) {
        // Must come before the lock is taken: a job still running needs that lock to return its
        // compiler, and waiting for it while holding the lock would never end.
        workers->WaitIdle();
    }
    if (poolSize_ == 0) {
        return;
    }
    LockGuard guard(lock_);
    const size_t keep = options_.keepNoIdleCompiler ? 0 : 1;
    // The count falls with each compiler destroyed, so that AcquireCompiler may make new ones
    // later. With three idle and one to keep, two go.
    while (idle_.Count() > keep) {
        DestroyCompiler(idle_.Pop());
        --compilersCreated_;
    }
    if (entries_.reset) {
        // The number is taken beforehand because each compiler goes back into the same ring;
        // looping until the ring is empty would not end.
        for (size_t left = idle_.Count(); left > 0; --left) {
            sc::ScCompiler* compiler = idle_.Pop();
            entries_.reset(compiler);
            ReturnCompiler(compiler);
        }
    }
}

}  // namespace yub

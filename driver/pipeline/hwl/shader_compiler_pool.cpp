/*
 * Keeps idle shader compilers on a stack and gives each new one the same table of client
 * callbacks. Init fills that table first, since creating a compiler takes its address.
 * CompileShader borrows a compiler through Acquire, runs it outside the lock and hands it back
 * through Release. Acquire and Release change the stack and the live count under the lock; Init
 * and the destructor do so without it, so neither may overlap other calls.
 */
#include "driver/pipeline/hwl/shader_compiler_pool.h"

#include "driver/core/system/files.h"

namespace yub {
namespace {

void* Allocate(void*, size_t size) {
    return size == 0 ? nullptr : DrvHeapAllocEx(size, HeapFill::None);
}

// The compiler holds the opened file as a bare pointer until CloseFile deletes it; after a failed
// open the UniquePtr frees it here. The mode is cast by number, so both enums must agree in their
// values.
void* OpenFile(void*, const char* name, sc::ScFileMode mode) {
    UniquePtr<CFile> file = New<CFile>();
    if (!file || file->Open(name, static_cast<CFile::Mode>(mode)) != HwlStatus::Ok) {
        return nullptr;
    }
    return file.release();
}

bool CloseFile(void*, void* file) {
    Delete(static_cast<CFile*>(file));
    return true;
}

// The compiler learns nothing of a short write.
uint32_t WriteFile(void*, void* file, const void* data, uint32_t size) {
    if (file && data && size != 0) {
        static_cast<CFile*>(file)->Write(data, size);
    }
    return size;
}

uint32_t ReadFile(void*, void* file, void* buffer, uint32_t size) {
    // Stays 0 without a file, so the caller sees an empty read.
    size_t count = 0;
    if (file) {
        static_cast<CFile*>(file)->Read(buffer, size, &count);
    }
    return static_cast<uint32_t>(count);
}

void* AllocateOutput(void*, uint32_t size, sc::ScBufferDescriptor* descriptor) {
    if (!descriptor) {
        return nullptr;
    }
    void* block = Allocate(nullptr, size);
    // The descriptor is written only on success; for size 0 or without memory it keeps what it
    // held.
    if (block) {
        *descriptor = {block, size};
    }
    return block;
}

}  // namespace

ShaderCompilerPool::~ShaderCompilerPool() {
    void* compiler = nullptr;
    while (idle_.Pop(compiler) == HwlStatus::Ok) {
        DestroyCompiler(static_cast<sc::ScCompiler*>(compiler));
    }
}

HwlStatus ShaderCompilerPool::Init(HwlGpuDevice* owner, uint32_t familyId, uint32_t revisionId) {
    owner_ = owner;
    familyId_ = familyId;
    revisionId_ = revisionId;
    client_ = {};
    client_.chipId = sc::ScChipFromFamily(familyId, revisionId);
    client_.handle = this;
    client_.allocate = Allocate;
    client_.free = [](void*, void* block) { DrvHeapFree(block); };
    client_.query = [](void*, uint32_t, uint32_t) { return 4u; };
    client_.notify = [](void*, uint32_t, uint32_t, uint32_t) {};
    client_.openFile = OpenFile;
    client_.closeFile = CloseFile;
    client_.writeFile = WriteFile;
    client_.readFile = ReadFile;
    client_.allocateOutput = AllocateOutput;
    // Pipelines keep no debug information of their shaders. Without the callback the compiler writes none; a
    // callback that answered null would make every compile that asks for it run out of memory.
    client_.allocateDebugInfo = nullptr;

    // Acquire gives null and Release does nothing while there is no lock, so a pool that fails
    // here hands out no compilers.
    lock_ = New<LockCs>();
    if (!lock_) {
        return HwlStatus::OutOfMemory;
    }
    sc::ScCompiler* compiler = CreateCompiler();
    if (!compiler) {
        return HwlStatus::NoCompiler;
    }
    if (idle_.Push(compiler) != HwlStatus::Ok) {
        DestroyCompiler(compiler);
        return HwlStatus::OutOfMemory;
    }
    return HwlStatus::Ok;
}

sc::ScCompiler* ShaderCompilerPool::CreateCompiler() {
    uint32_t info[3] = {};
    sc::ScCompiler* compiler = sc::ScCompilerCreate(&client_, info, sc::kScInterfaceVersion);
    if (compiler) {
        // Borrowed compilers count too: with two made and one on loan, LiveCount is 2 and
        // IdleCount is 1.
        ++liveCount_;
    }
    return compiler;
}

void ShaderCompilerPool::DestroyCompiler(sc::ScCompiler* compiler) {
    if (compiler) {
        sc::ScCompilerDestroy(compiler);
        --liveCount_;
    }
}

sc::ScCompiler* ShaderCompilerPool::Acquire() {
    if (!lock_) {
        return nullptr;
    }
    LockGuard guard(*lock_);
    void* compiler = nullptr;
    if (idle_.Pop(compiler) == HwlStatus::Ok) {
        return static_cast<sc::ScCompiler*>(compiler);
    }
    // Still under the lock, which guards the live count; other borrowers wait while the compiler
    // is made.
    return CreateCompiler();
}

void ShaderCompilerPool::Release(sc::ScCompiler* compiler) {
    if (!lock_ || !compiler) {
        return;
    }
    LockGuard guard(*lock_);
    if (idle_.Push(compiler) != HwlStatus::Ok) {
        DestroyCompiler(compiler);
    }
}

HwlStatus ShaderCompilerPool::CompileShader(sc::ScCompileInput* input, sc::ScCompileOutput* output) {
    sc::ScCompiler* compiler = Acquire();
    if (!compiler) {
        return HwlStatus::OutOfMemory;
    }
    // The result is kept so that the compiler goes back to the pool after a failed compile as
    // well.
    const sc::ScResult result = sc::ScCompileShader(compiler, input, output);
    Release(compiler);
    return result == sc::ScResult::Ok ? HwlStatus::Ok : HwlStatus::CompileFailed;
}

}  // namespace yub

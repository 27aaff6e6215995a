#pragma once

#include <cstdint>

#include "compiler/include/client.h"
#include "driver/core/containers/ptr_stack.h"
#include "driver/core/heap.h"
#include "driver/core/lock.h"

namespace yub {

class HwlGpuDevice;
struct HwlCompileJob;
struct HwlShaderSource;

// The idle compilers of one GPU of a device. A pipeline compile borrows one and gives it back, so that compilers are
// made only while every existing one is busy. Any thread may use it.
class ShaderCompilerPool {
public:
    ShaderCompilerPool() = default;
    // Compilers that are out on loan are not tracked, and stay the borrowers'.
    ~ShaderCompilerPool();
    ShaderCompilerPool(const ShaderCompilerPool&) = delete;
    ShaderCompilerPool& operator=(const ShaderCompilerPool&) = delete;

    // Makes the first compiler. OutOfMemory or NoCompiler on failure; the owner is kept in every case.
    HwlStatus Init(HwlGpuDevice* owner, uint32_t familyId, uint32_t revisionId);

    // Null when none is idle and no other can be made.
    sc::ScCompiler* Acquire();
    // A compiler that cannot be kept is destroyed.
    void Release(sc::ScCompiler* compiler);
    // OutOfMemory without a compiler, CompileFailed when the compiler did not succeed.
    HwlStatus CompileShader(sc::ScCompileInput* input, sc::ScCompileOutput* output);

    // Fills the job's input and hardware records for the shader on the owner's GPU; the caller adds what its stage
    // needs. OutOfMemory when the copies of the layout's elements cannot be made.
    HwlStatus PrepareCompile(const HwlShaderSource& shader, HwlCompileJob& job) const;
    // The machine code and constant data stay in the job.
    HwlStatus CompileShader(HwlCompileJob& job);
    // The level that compiles ask for: the owner's setting, and 2 without an owner or its settings.
    uint32_t OptimisationLevel() const;

    HwlGpuDevice* Owner() const { return owner_; }
    uint32_t FamilyId() const { return familyId_; }
    uint32_t LiveCount() const { return liveCount_; }
    uint32_t IdleCount() const { return idle_.Count(); }
    const sc::ScClientCallbacks& ClientCallbacks() const { return client_; }

private:
    sc::ScCompiler* CreateCompiler();
    void DestroyCompiler(sc::ScCompiler* compiler);

    uint32_t familyId_ = 0;
    uint32_t revisionId_ = 0;
    HwlGpuDevice* owner_ = nullptr;
    PtrStack idle_;
    UniquePtr<LockCs> lock_;
    uint32_t liveCount_ = 0;
    sc::ScClientCallbacks client_;
};

}  // namespace yub

#pragma once

#include <atomic>
#include <cstdint>

#include "compiler/include/compile_output.h"
#include "compiler/include/hw/program_words.h"
#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/core/worker_pool.h"
#include "driver/hwl/shader/hwl_compile_request.h"
#include "driver/hwl/shader/hwl_shader_object_cache.h"
#include "driver/memory/memory_object.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;
class HwlPipelineStage;
class HwlShaderObject;

// A compile that runs on the compile workers: its object and a copy of the request it was asked with.
struct HwlShaderCompileJob : PoolJob {
    HwlShaderObject* object = nullptr;
    UniquePtr<HwlCompileRequest> request;
};

// The hardware side of one pipeline stage in one combination with the other stages: its machine code in GPU memory,
// what the compile reported, and the register values that program the hardware stage. Each stage class fills the
// request for its stage before the compile and derives its register values after it.
class HwlShaderObject {
public:
    // The user-data entries that a compile may fill.
    static constexpr uint32_t kUserDataEntries = 16;
    // What FindUserDataSlot answers for a kind that the shader does not take.
    static constexpr uint32_t kNoUserDataSlot = 255;

    HwlShaderObject(HwlDevice& device, HwlPipelineStage& stage, sc::HwStage stageKind, uint32_t userDataBase);
    virtual ~HwlShaderObject();
    HwlShaderObject(const HwlShaderObject&) = delete;
    HwlShaderObject& operator=(const HwlShaderObject&) = delete;

    // Compiles a copy of the request, at once or, with `async`, on the compile workers. True when the object is ready
    // or its compile is queued. An object made from another object (a secondary device's from its primary's) takes
    // that object's compile results at once and compiles nothing.
    bool Create(const HwlCompileRequest& request, HwlShaderObject* source, bool async);
    // Waits for a queued compile. Any number of threads may wait at once.
    void FinishJob();
    // Withdraws a queued compile that no worker has taken yet, or waits for the one that runs. The compile calls the
    // object's own operations, so its owner does this before the object goes (DestroyShaderObject).
    void CancelJob();
    // A compile was queued on the workers and nobody has waited for it yet.
    bool HasQueuedCompile() const { return job_ != nullptr && !jobDone_.load(std::memory_order_acquire); }
    // Runs a queued compile on a worker; false when it failed. The request's copy goes when it ends.
    bool RunJob(HwlShaderCompileJob& job);

    HwlDevice& Device() const { return device_; }
    HwlPipelineStage& Stage() const { return stage_; }
    sc::HwStage StageKind() const { return stageKind_; }
    uint32_t UserDataBase() const { return userDataBase_; }
    const sc::ScCompileOutput& Output() const { return *output_; }
    GpuMemoryObject* Code() const { return code_.get(); }
    bool HasCode() const { return code_ != nullptr; }
    // A compile on a worker publishes what it made before this answers true.
    bool IsCompiled() const { return compiled_.load(std::memory_order_acquire); }
    // Two slots to a bit.
    uint64_t ResourceSlotMask() const { return resourceSlotMask_; }
    uint64_t UavSlotMask() const { return uavSlotMask_; }
    // The register offset of the first user-data entry of a kind.
    uint32_t FindUserDataSlot(sc::UserDataKind kind) const;
    // The scratch that the code needs reaches the chip's limit.
    bool NeedsLargeScratch() const { return needsLargeScratch_; }
    // The constants that the code declares, which it reads in the chip's slot for them; null when it declares none.
    GpuMemoryObject* ConstantTable() const { return constantTable_.get(); }
    // That slot of the stage's constant buffers.
    uint32_t ConstantTableSlot() const { return constantTableSlot_; }
    // The key that the cache holds the object under.
    const HwlShaderKey& Key() const { return key_; }
    void SetKey(const HwlShaderKey& key) { key_ = key; }

protected:
    // Prepares the request for the stage; false when the compile cannot go on.
    virtual bool PrepareCompile(HwlCompileRequest& request);
    // Derives what the object keeps from the compile's results; false on failure.
    virtual bool FinishCompile(HwlCompileRequest& request);

    // Of a GPU memory object made for code: null when there is no memory.
    GpuMemoryPtr CreateCodeAllocation(std::span<const std::byte> code) const;
    // Records the code's allocation for the packets that follow.
    void AddCodeRef(HwlCmdBuf& buffer, GpuMemoryObject* code, uint32_t kind) const;
    // The code's address in units of 256 bytes, and, on chips with the register of the high word, that word with the
    // address's bits 40 to 47 in its low byte.
    void WriteCodeAddress(HwlCmdBuf& buffer, uint32_t lowRegister, GpuMemoryObject* code) const;
    // The two halves alone: the low word into `lowRegister`, and the high bits into the register after it on the chips
    // that have it.
    void WriteCodeAddressLow(HwlCmdBuf& buffer, uint32_t lowRegister, GpuMemoryObject* code) const;
    void WriteCodeAddressHigh(HwlCmdBuf& buffer, uint32_t lowRegister, GpuMemoryObject* code) const;

    sc::ScCompileOutput& MutableOutput() { return *output_; }
    sc::ScBufferDescriptor& CopyShaderBlock() { return copyCodeBlock_; }
    // Takes a compiled program's code from the heap into GPU memory.
    bool StoreCode(const sc::ScBufferDescriptor& block, GpuMemoryPtr& code) const;
    // Binds the constant table in its slot of the stage, or empties the slot when the code has none.
    void EmitConstantTable() const;
    // Empties the stage's constant-table slot.
    void UnbindConstantTable() const;

    HwlDevice& device_;
    HwlPipelineStage& stage_;
    // The chip's slot for declared constants, unless the stage has a slot of its own.
    uint32_t constantTableSlot_;

private:
    bool Compile(HwlCompileRequest& request);
    // Takes the compile results of `source`, an object of the same program, in place of a compile.
    bool TakeCompiled(const HwlShaderObject& source, HwlCompileRequest& request);
    // Puts the compiled code and constants into GPU memory and derives the rest; false on failure.
    bool StoreCompiled(HwlCompileRequest& request);
    void FreeOutputBlocks();

    sc::HwStage stageKind_;
    uint32_t userDataBase_;
    UniquePtr<sc::ScCompileOutput> output_;
    HeapVector<sc::UserDataEntry> userData_;
    HeapVector<sc::UserDataEntry> copyUserData_;
    sc::ScBufferDescriptor codeBlock_;
    sc::ScBufferDescriptor constantBlock_;
    sc::ScBufferDescriptor copyCodeBlock_;
    GpuMemoryPtr code_;
    GpuMemoryPtr constantTable_;
    // Made before the object is handed to other threads and kept until it goes, so that waiters on several threads
    // read it safely; `jobDone_` says that the compile has ended or been withdrawn.
    UniquePtr<HwlShaderCompileJob> job_;
    std::atomic<bool> jobDone_ = false;
    uint64_t resourceSlotMask_ = 0;
    uint64_t uavSlotMask_ = 0;
    bool needsLargeScratch_ = false;
    std::atomic<bool> compiled_ = false;
    HwlShaderKey key_;
};

// Destroys an object that New made, after withdrawing its queued compile or waiting for the one that runs. Ignores
// null.
void DestroyShaderObject(HwlShaderObject* object);

// Resource word 1 of a hardware stage: register counts, float mode and IEEE mode.
struct HwlRsrc1Inputs {
    uint32_t vectorRegisters = 0;
    uint32_t scalarRegisters = 0;
    uint8_t floatMode = 0;
    bool ieee = false;
};
uint32_t ComputeRsrc1(const HwlRsrc1Inputs& inputs);

namespace rsrc1 {
constexpr BitField<0, 6> kVectorGranules{};
constexpr BitField<6, 4> kScalarGranules{};
constexpr BitField<12, 8> kFloatMode{};
constexpr BitFlag<21> kAlwaysSet{};
constexpr BitFlag<22> kDebugMode{};
constexpr BitFlag<23> kIeee{};
constexpr BitField<24, 2> kExtraInputComponents{};
constexpr BitFlag<24> kPixelCapability{};
constexpr BitFlag<26> kVertexCapability{};
}  // namespace rsrc1

}  // namespace yub

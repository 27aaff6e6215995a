/*
 * Connects a separately loaded compute library to the driver: it hands over the kernel callbacks
 * and three functions of its own, then forwards submissions. Create makes and binds the object,
 * Submit queues a record and passes it on, and Finish completes the work and drops the records.
 * The library gets the binding as its context pointer, so the object must stay at its address
 * while the interface exists. Submit and Finish share the pending queue under one lock.
 */
#include "driver/memory/compute_library_binding.h"

#include <bit>

namespace yub {
namespace {

// Whatever the library asks for, it gets a page.
constexpr uint32_t kBlockBytes = 4096;

constexpr GpuCreateDesc kBlockDesc{
    .size = kBlockBytes,
    .alignment = kBlockBytes,
    .options = {MemoryOption::CpuAccess, MemoryOption::Commands, MemoryOption::NoSubAllocation},
    .purpose = MemoryPurpose::Commands,
    .segments = {Segment::SystemUncached, Segment::LocalVisible}};

}  // namespace

// A binding whose Bind failed is destroyed here, so the caller gets either a working object or
// null.
UniquePtr<ComputeLibraryBinding> ComputeLibraryBinding::Create(ComputeLibraryHost& host) {
    UniquePtr<ComputeLibraryBinding> binding = New<ComputeLibraryBinding>(host);
    return binding && Succeeded(binding->Bind()) ? std::move(binding) : nullptr;
}

ComputeLibraryBinding::~ComputeLibraryBinding() {
    // The handle is empty when binding never succeeded, and there is then nothing to destroy.
    if (interface_.handle && interface_.destroy) {
        interface_.destroy(interface_.handle);
    }
}

HResult ComputeLibraryBinding::Bind() {
    if (!library_.IsLoaded() && !library_.Load(kLibraryName)) {
        return kFail;
    }
    const auto create = library_.Find<ddi::ComputeCreateInterface>(kCreateExport);
    if (!create) {
        return kNoInterface;
    }
    const MemoryEnvironment& environment = host_.MemoryManager().Environment();
    const ddi::ComputeCreateInput input{.context = this,
                                        .device = environment.device,
                                        .chipWord = host_.ChipWord(),
                                        .createContext = environment.callbacks.createContext,
                                        .destroyContext = environment.callbacks.destroyContext,
                                        .render = environment.callbacks.render,
                                        .escape = environment.callbacks.escape,
                                        .queryEngine = QueryEngine,
                                        .allocate = AllocateBlock,
                                        .free = FreeBlock};
    ddi::ComputeCreateOutput output;
    // The new interface is made before the old one is destroyed, so a failed attempt to bind again
    // leaves the old one working.
    if (create(&input, &output) != 0) {
        return kNoInterface;
    }
    // Binding again replaces the interface, which would otherwise be lost.
    if (interface_.handle && interface_.destroy) {
        interface_.destroy(interface_.handle);
    }
    interface_ = output;
    return kOk;
}

HResult ComputeLibraryBinding::Submit(uint32_t count, RingQueue<GpuMemoryObject*>& allocations) {
    LockGuard guard(lock_);
    UniquePtr<Submission> submission = New<Submission>();
    // The record and its arrays live in pending_ until Finish, so the pointers given to the
    // library outlast this call. Any failure up to here leaves the caller's queue of allocations
    // untouched.
    if (!submission || !submission->list.Resize(count) || !submission->allocations.Resize(count) ||
        !pending_.PushBack(std::move(submission))) {
        return kFail;
    }
    Submission& pending = *pending_.Back();
    for (ddi::AllocationHandle& handle : pending.allocations) {
        GpuMemoryObject* allocation = allocations.Pop();
        // When the queue holds fewer than count entries, the remaining handles are zero.
        handle = allocation ? allocation->GetAllocationHandle() : 0;
    }
    // No device gives the library an owner of GPU virtual addresses, so the list stays empty.
    pending.record = {.ownerWord = 0,
                      .listCount = count,
                      .list = pending.list.data(),
                      .count = count,
                      .allocations = pending.allocations.data()};
    // Commands already recorded in the main command buffer go out before the library's work.
    host_.FlushMainCmdBuf(kFlushReason);
    if (!interface_.submit || interface_.submit(interface_.handle, &pending.record) != 0) {
        // A refused record is taken off again, but the allocations popped for it are not put back
        // in the caller's queue.
        pending_.PopBack();
        return kFail;
    }
    return kOk;
}

HResult ComputeLibraryBinding::Finish() {
    LockGuard guard(lock_);
    const bool finished = interface_.finish && interface_.finish(interface_.handle) == 0;
    // The records are dropped even if finishing failed, so none of their pointers may be used
    // after this.
    pending_.Clear();
    return finished ? kOk : kFail;
}

uint32_t ComputeLibraryBinding::QueryEngine(void* context, ddi::ComputeEngineInfo* info) {
    auto& binding = *static_cast<ComputeLibraryBinding*>(context);
    // A mask of 0 reports engine 0, 0b100 reports engine 2, and 0b110 reports kSeveralEngines. The
    // block handed out belongs to the binding and lasts as long as it does.
    const uint32_t mask = binding.host_.EngineMask();
    *info = {.engine = mask == 0                   ? 0
                       : std::has_single_bit(mask) ? static_cast<uint32_t>(std::countr_zero(mask))
                                                   : ddi::ComputeEngineInfo::kSeveralEngines,
             .one = 1,
             .block = binding.engineBlock_.data(),
             .blockBytes = static_cast<uint32_t>(binding.engineBlock_.size())};
    return 0;
}

// Returns 0 on success and 1 on failure. Until the end the local pointers own the block and its
// memory, so an early return frees whatever was made.
uint32_t ComputeLibraryBinding::AllocateBlock(void* context, uint32_t, ddi::ComputeAllocation* allocation) {
    auto& binding = *static_cast<ComputeLibraryBinding*>(context);
    UniquePtr<ddi::ComputeMemoryBlock> block = New<ddi::ComputeMemoryBlock>();
    GpuMemoryPtr memory = block ? CreateObjectByType(binding.host_.MemoryManager(), kBlockDesc) : nullptr;
    std::byte* cpuAddress = memory ? memory->Map(kMapPersistently) : nullptr;
    if (!cpuAddress) {
        return 1;
    }
    *block = {.cpuAddress = cpuAddress, .bytes = memory->GetSize()};
    *allocation = {
        .allocation = memory->GetAllocationHandle(), .adapterWord = binding.host_.AdapterWord(), .block = block.get()};
    // Ownership passes to the library only now that nothing can fail; FreeBlock takes it back.
    block->memory = memory.release();
    block.release();
    return 0;
}

// A null allocation or block is ignored. The memory is declared after the block, so it is
// destroyed first, once its mapping has been released.
void ComputeLibraryBinding::FreeBlock(void*, ddi::ComputeAllocation* allocation) {
    UniquePtr<ddi::ComputeMemoryBlock> block(allocation ? allocation->block : nullptr);
    if (!block) {
        return;
    }
    GpuMemoryPtr memory(static_cast<GpuMemoryObject*>(block->memory));
    if (memory) {
        memory->Unmap();
    }
}

}  // namespace yub

#include "driver/formats/shader_library.h"

#include <algorithm>
#include <cstring>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/shaders/shader_tables.h"
#include "support/bits.h"

namespace yub::iop {
namespace {

constexpr uint32_t kKindSeveralInstances = 1 << 0;
constexpr uint32_t kKindCodeBlock = 1 << 3;
// Data writes of placement go to memory, through the processor's micro engine.
constexpr uint32_t kDataToMemory = 1;
constexpr uint32_t kDataEngine = 0;

uint32_t RoundToBlock(uint32_t size) {
    return (size + 255) & ~255u;
}

}  // namespace

void InternalShaderEntry::SetBlob(const InternalShaderRecord& record) {
    code = record.code;
    codeSize = record.codeSize;
    list = record.list;
    allocSize = RoundToBlock(record.codeSize);
    address = 0;
    static_cast<InternalShaderLists&>(*this) = record;
}

void InternalShaderEntry::PlaceMapped(uint32_t handle, uint64_t gpuAddress, void* cpu) {
    allocation = handle;
    address = gpuAddress;
    if (cpu && code) {
        std::memcpy(cpu, code, codeSize);
    }
    placed = 1;
}

void InternalShaderEntry::PlaceViaCommands(InternalOpState&, uint32_t, uint64_t) {}

void InternalShader::PlaceViaCommands(InternalOpState& state, uint32_t handle, uint64_t gpuAddress) {
    allocation = handle;
    address = gpuAddress;
    // The writers check their own reservations; the room check only tells the host what is coming.
    (void)state.device->CheckRoom(state.stream, codeSize / 4 + 4, 2);
    if (codeSize >= 4) {
        state.WriteData(allocation, {code, codeSize / 4}, kDataToMemory, kDataEngine, address);
    }
    placed = 1;
}

InternalShaderLibrary::InternalShaderLibrary(InternalOpDevice& owner) : owner_(owner) {
    if (owner.HasOption(option_flag::kLockedPlacement) && owner.callbacks.createLock) {
        placementLock_ = owner.callbacks.createLock(owner.clientHandle);
    }
    ForEachEntry([](InternalShaderEntry& entry) { entry.category = InternalShaderEntry::kUnassigned; });
    AssignCategories();
}

InternalShaderLibrary::~InternalShaderLibrary() {
    // Every allocation of an entry of its own goes back, also one that a later upload repointed to the block.
    ForEachEntry([this](InternalShaderEntry& entry) {
        if (entry.ownAllocation != 0) {
            owner_.FreeGpuMemory(entry.ownAllocation);
        }
    });
    // The shared block goes back whether or not it was ever allocated: the host is told handle 0 then.
    owner_.FreeGpuMemory(sharedBlock_.handle);
    if (placementLock_ && owner_.callbacks.destroyLock) {
        owner_.callbacks.destroyLock(owner_.clientHandle, placementLock_);
    }
}

template <typename F>
void InternalShaderLibrary::ForEachEntry(F&& f) {
    for (auto& entry : vertex_) {
        f(static_cast<InternalShaderEntry&>(entry));
    }
    for (auto& entry : pixel_) {
        f(static_cast<InternalShaderEntry&>(entry));
    }
    for (auto& entry : compute_) {
        f(static_cast<InternalShaderEntry&>(entry));
    }
}

void InternalShaderLibrary::AssignCategories() {
    using Entry = InternalShaderEntry;
    for (auto& entry : vertex_) {
        entry.category = Entry::kSharedBlock;
    }
    using enum PixelProgramId;
    constexpr PixelProgramId kSharedPixelPrograms[] = {ExportZero, ExportConstant, CopyTexels, ExportInput};
    for (uint32_t i = 0; i < kPixelCount; ++i) {
        const bool shared = std::ranges::count(kSharedPixelPrograms, static_cast<PixelProgramId>(i)) != 0;
        pixel_[i].category = shared ? Entry::kSharedBlock : Entry::kOwnAllocation;
    }
    // The raw metadata copy and the fragment expansions have allocations of their own.
    const auto ownAllocation = [](uint32_t index) {
        return index >= ToUnderlying(ComputeProgramId::CopyDwords) &&
               index <= ToUnderlying(ComputeProgramId::ExpandEightFragments);
    };
    for (uint32_t i = 0; i < kComputeCount; ++i) {
        compute_[i].category = ownAllocation(i) ? Entry::kOwnAllocation : Entry::kSharedBlock;
    }
}

void InternalShaderLibrary::Register(uint32_t index, const InternalShaderRecord& record) {
    InternalShaderEntry* entry = nullptr;
    switch (record.list) {
    case ShaderList::Vertex:
        if (index < kVertexCount) {
            auto& shader = vertex_[index];
            shader.SetBlob(record);
            shader.outputs = static_cast<const VsOutputDesc*>(record.listD);
            shader.outputCount = record.countD;
            entry = &shader;
        }
        break;
    case ShaderList::Pixel:
        if (index < kPixelCount) {
            auto& shader = pixel_[index];
            shader.SetBlob(record);
            shader.inputs = static_cast<const PsInputDesc*>(record.listD);
            shader.inputCount = record.countD;
            shader.patchOffsets = record.patchOffsets;
            shader.patchLength = record.patchLength;
            shader.patchTable = record.patchTable;
            shader.targetCount = record.targetCount;
            shader.prebuilt = record.prebuilt;
            entry = &shader;
        }
        break;
    case ShaderList::Compute:
        if (index < kComputeCount) {
            compute_[index].SetBlob(record);
            entry = &compute_[index];
        }
        break;
    default: break;
    }
    if (!entry || entry->category == InternalShaderEntry::kUnassigned) {
        return;
    }
    const uint32_t size = entry->GetAllocSize();
    totalSize_ += size;
    categorySizes_[entry->category] += size;
}

void InternalShaderLibrary::AdjustAllocRequest(GpuAllocRequest& request) const {
    request.kindFlags &= ~kKindSeveralInstances;
    if (owner_.instanceCount > 1) {
        request.kindFlags |= kKindSeveralInstances;
    }
    request.kindFlags |= kKindCodeBlock;
}

OpStatus InternalShaderLibrary::UploadAll() {
    // With nothing registered there is no code to place.
    if (totalSize_ == 0) {
        return OpStatus::Done;
    }
    const bool locked = owner_.HasOption(option_flag::kLockedPlacement);
    GpuAllocRequest request{kMappedKind, locked ? categorySizes_[InternalShaderEntry::kSharedBlock] : totalSize_,
                            kCodeAlignment};
    AdjustAllocRequest(request);
    if (const auto status = owner_.AllocGpuMemory(request, sharedBlock_); status != OpStatus::Done) {
        return status;
    }
    auto* base = static_cast<uint8_t*>(owner_.MapGpuMemory(sharedBlock_.handle, sharedBlock_.address));
    if (!base) {
        return OpStatus::Incomplete;
    }
    uint32_t offset = 0;
    ForEachEntry([&](InternalShaderEntry& entry) {
        if (locked && entry.category != InternalShaderEntry::kSharedBlock) {
            return;
        }
        entry.PlaceMapped(sharedBlock_.handle, sharedBlock_.address + offset, base + offset);
        offset += entry.GetAllocSize();
    });
    owner_.UnmapGpuMemory(sharedBlock_.handle);
    return OpStatus::Done;
}

OpStatus InternalShaderLibrary::UploadDeferred(InternalOpState& state) {
    return UploadAllViaCommands(state);
}

OpStatus InternalShaderLibrary::UploadAllViaCommands(InternalOpState& state) {
    if (totalSize_ == 0) {
        return OpStatus::Done;
    }
    if (sharedBlock_.handle == 0) {
        GpuAllocRequest request{kCommandWrittenKind, totalSize_, kCodeAlignment};
        AdjustAllocRequest(request);
        if (const auto status = owner_.AllocGpuMemory(request, sharedBlock_); status != OpStatus::Done) {
            return status;
        }
    }
    uint32_t offset = 0;
    ForEachEntry([&](InternalShaderEntry& entry) {
        entry.PlaceViaCommands(state, sharedBlock_.handle, sharedBlock_.address + offset);
        offset += entry.GetAllocSize();
    });
    return OpStatus::Done;
}

OpStatus InternalShaderLibrary::PlaceOne(InternalShaderEntry& entry) {
    // A program the variant has no code for has nothing to place.
    if (!entry.HasCode()) {
        return OpStatus::NotSupported;
    }
    const auto& callbacks = owner_.callbacks;
    if (callbacks.enterLock) {
        callbacks.enterLock(owner_.clientHandle, placementLock_);
    }
    OpStatus status = OpStatus::Done;
    if (!entry.placed) {
        GpuAllocRequest request{kMappedKind, entry.GetAllocSize(), kCodeAlignment};
        AdjustAllocRequest(request);
        GpuMemRecord block;
        status = owner_.AllocGpuMemory(request, block);
        if (status == OpStatus::Done) {
            // An entry whose code could not be written stays unplaced, and its block goes back, so that the
            // next request tries again rather than running uninitialised memory.
            void* cpu = owner_.MapGpuMemory(block.handle, block.address);
            if (cpu) {
                entry.PlaceMapped(block.handle, block.address, cpu);
                entry.ownAllocation = block.handle;
                owner_.UnmapGpuMemory(block.handle);
            } else {
                owner_.FreeGpuMemory(block.handle);
                status = OpStatus::Incomplete;
            }
        }
    }
    if (callbacks.leaveLock) {
        callbacks.leaveLock(owner_.clientHandle, placementLock_);
    }
    return status;
}

template <typename T>
T* InternalShaderLibrary::Get(T& entry) {
    if (!entry.placed) {
        (void)PlaceOne(entry);
    }
    return &entry;
}

InternalShader* InternalShaderLibrary::GetVertexShader(VertexProgramId program) {
    const uint32_t index = ToUnderlying(program);
    return index < kVertexCount ? Get(vertex_[index]) : nullptr;
}

InternalPixelShader* InternalShaderLibrary::GetPixelShader(PixelProgramId program) {
    const uint32_t index = ToUnderlying(program);
    return index < kPixelCount ? Get(pixel_[index]) : nullptr;
}

InternalShader* InternalShaderLibrary::GetComputeShader(ComputeProgramId program) {
    const uint32_t index = ToUnderlying(program);
    return index < kComputeCount ? Get(compute_[index]) : nullptr;
}

OpStatus InitInternalShaders(InternalShaderSet& set, InternalOpDevice& owner) {
    set.owner = &owner;
    set.library = NewLibraryObject<InternalShaderLibrary>(owner);
    if (!set.library) {
        return OpStatus::OutOfMemory;
    }
    if (owner.HasChipFlag(chip_flag::kPacketFiller)) {
        RegisterInternalShaders(set);
    } else if (owner.HasChipFlag(chip_flag::kWideMicroField)) {
        RegisterWideFieldInternalShaders(set);
    } else {
        RegisterInternalShadersDefault(set);
    }
    return OpStatus::Done;
}

}  // namespace yub::iop

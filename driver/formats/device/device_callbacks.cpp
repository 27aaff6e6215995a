#include "driver/formats/internal_op_device.h"

namespace yub::iop {

OpStatus InternalOpDevice::AllocGpuMemory(const GpuAllocRequest& request, GpuMemRecord& out) {
    if (!callbacks.allocGpuMemory) {
        return OpStatus::Incomplete;
    }
    if (!gpuMemEnabled) {
        return OpStatus::GpuMemoryGated;
    }
    const auto status = static_cast<OpStatus>(callbacks.allocGpuMemory(clientHandle, &request, &out));
    if (status == OpStatus::Done && request.alignment != 0 &&
        static_cast<int64_t>(out.address) % static_cast<int64_t>(request.alignment) != 0) {
        // The block goes back here, so the record must not name it: its owner would use or free it again.
        FreeGpuMemory(out.handle);
        out = {};
        return OpStatus::Incomplete;
    }
    return status;
}

OpStatus InternalOpDevice::FreeGpuMemory(uint32_t allocation) {
    if (!callbacks.freeGpuMemory) {
        return OpStatus::Incomplete;
    }
    if (!gpuMemEnabled) {
        return OpStatus::GpuMemoryGated;
    }
    return static_cast<OpStatus>(callbacks.freeGpuMemory(clientHandle, allocation));
}

void* InternalOpDevice::MapGpuMemory(uint32_t allocation, uint64_t offset) const {
    if (!callbacks.map) {
        return nullptr;
    }
    const MapRequest request{0, allocation, offset};
    return callbacks.map(clientHandle, &request);
}

void InternalOpDevice::UnmapGpuMemory(uint32_t allocation) const {
    if (callbacks.unmap) {
        callbacks.unmap(clientHandle, allocation);
    }
}

OpStatus InternalOpDevice::CheckRoom(StreamHandle stream, uint32_t dwordCount, uint32_t flag) {
    if (directSpace) {
        return dwordCount <= directSpaceLeft && flag == 0 ? OpStatus::Done : OpStatus::NoRoom;
    }
    if (!callbacks.checkRoom) {
        return OpStatus::Incomplete;
    }
    const RoomRequest request{dwordCount, flag};
    return static_cast<OpStatus>(callbacks.checkRoom(stream, &request));
}

void InternalOpDevice::AddFixup(StreamHandle stream, const AddressFixup& fixup) const {
    if (callbacks.addFixup) {
        callbacks.addFixup(stream, &fixup);
    }
}

// Bit 11 of the flags marks the first of two fix-ups sent one at a time.
void InternalOpDevice::AddAddressFixups(StreamHandle stream, const AddressFixupPair& fixups) const {
    constexpr uint32_t kFirstOfTwo = 1 << 11;
    const bool paired = HasOption(option_flag::kPairedFixups);
    const uint32_t flags = fixups.flags & ~kFirstOfTwo;
    if (paired && callbacks.addFixupPair) {
        AddressFixupPair pair = fixups;
        pair.flags = flags;
        callbacks.addFixupPair(stream, &pair);
        return;
    }
    if (!callbacks.addFixup) {
        return;
    }
    const AddressFixup low{fixups.allocation, fixups.lowValue, fixups.lowType,
                           fixups.extra,      fixups.lowIndex, flags | (paired ? kFirstOfTwo : 0)};
    callbacks.addFixup(stream, &low);
    if (paired) {
        const AddressFixup high{fixups.allocation, fixups.highValue, fixups.highType,
                                fixups.extra,      fixups.highIndex, flags};
        callbacks.addFixup(stream, &high);
    }
}

uint32_t* InternalOpDevice::Reserve(StreamHandle stream, uint32_t dwordCount) {
    if (directSpace) {
        if (dwordCount > directSpaceLeft) {
            return nullptr;
        }
        uint32_t* space = directSpace;
        directSpace += dwordCount;
        directSpaceLeft -= dwordCount;
        return space;
    }
    return callbacks.reserve ? callbacks.reserve(stream, dwordCount) : nullptr;
}

}  // namespace yub::iop

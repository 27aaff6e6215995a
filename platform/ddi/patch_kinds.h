#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

// The kinds of the patch-location entries (the kind field of PatchLocation::slot): what the kernel-mode driver does
// with an entry. Most name a place in a packet where the allocation's address goes; they are named for the packet
// field, low and high dword.
namespace yub::ddi {

enum class PatchKind : uint32_t {
    AllocationPacket = 1,
    IndexBaseLow = 18,
    DmaDestinationLow = 19,
    DmaSourceLow = 20,
    // The chunk's reserved first allocation entry.
    ChunkReserved = 29,
    SurfaceSyncBase = 52,
    EventAddressLow = 62,
    EndOfPipeLow = 63,
    WaitMemoryLow = 66,
    StreamOutLow = 67,
    PredicationLow = 68,
    // Not a place in the commands: the allocation offset is a word of the fence value that the kernel-mode driver
    // writes into the allocation, at the word that the slot id names, once the submission has finished.
    FenceValue = 78,
    IndexBaseHigh = 96,
    EventAddressHigh = 102,
    EndOfPipeHigh = 103,
    WaitMemoryHigh = 106,
    StreamOutHigh = 107,
    PredicationHigh = 108,
    DmaDestinationHigh = 110,
    DmaSourceHigh = 111,
    // Not a place in the commands: a buffer that a trace unit writes, addressed through a register.
    TraceBuffer = 140,
    SetBaseLow = 141,
    SetBaseHigh = 142,
    // The context's slot word, and the rings of a virtual context's streams.
    ContextSlot = 143,
    // An allocation of the device's shared address space that the commands may reach.
    SharedSpaceAllocation = 148,
    VirtualContext = 150,
    ExtraRing = 152,
    ConstRamDumpLow = 166,
    ConstRamDumpHigh = 167,
    ConstRamLoadLow = 168,
    ConstRamLoadHigh = 169,
    CopyDataLow = 172,
    CopyDataHigh = 173,
    // Tells the allocation's own GPU address: slot id 0 the low, 1 the high word.
    GpuAddressWord = 179,
    // Not a place in the commands: memory that a command mode's work reaches besides the bound state.
    CommandModeAllocation = 186,
    // At and above this every kind counts as written by the GPU.
    FirstUnlisted = 190,
    // Stands for "no second entry".
    None = 256,
};

// Kinds that never patch the commands: the named ones, and others that the driver does not write but that a list
// may hold.
inline constexpr uint32_t kNoPatchKinds[] = {static_cast<uint32_t>(PatchKind::ChunkReserved),
                                             static_cast<uint32_t>(PatchKind::FenceValue),
                                             93,
                                             static_cast<uint32_t>(PatchKind::TraceBuffer),
                                             static_cast<uint32_t>(PatchKind::ContextSlot),
                                             static_cast<uint32_t>(PatchKind::SharedSpaceAllocation),
                                             static_cast<uint32_t>(PatchKind::VirtualContext),
                                             static_cast<uint32_t>(PatchKind::ExtraRing),
                                             171,
                                             static_cast<uint32_t>(PatchKind::CommandModeAllocation),
                                             188,
                                             189};

constexpr bool IsNoPatchKind(uint32_t kind) {
    return std::ranges::find(kNoPatchKinds, kind) != std::end(kNoPatchKinds);
}

}  // namespace yub::ddi

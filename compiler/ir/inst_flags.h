#pragma once

#include <cstdint>

#include "support/flag_set.h"

namespace yub::sc {

enum class InstFlag : uint64_t {
    Linked = 1ull << 0,         // Set from construction until the instruction is unlinked.
    ExternalDst = 1ull << 1,    // Writes an output or memory: the destination does not define its value.
    ChainedToNext = 1ull << 2,  // Issued in one group with the next instruction.
    Immovable = 1ull << 3,      // Never hoisted, sunk or merged with an equal instruction.
    Root = 1ull << 4,           // In the container's root set: kept although nothing reads it.
    CrossesBlocks = 1ull << 5,  // The result is live beyond its block.
    FixedRegister = 1ull << 6,  // The destination number is a physical register.
    IndexedChain = 1ull << 7,   // A fixed-register write that an indexed output write continues.
    TiedSrc = 1ull << 8,        // The last source supplies the channels that are not written.
    JoinedToGroup = 1ull << 9,  // Issued in one group with the instruction before it.
    GroupStart = 1ull << 10,
    ScalarSlot = 1ull << 11,     // Takes the scalar slot of its group.
    FeedsFetch = 1ull << 12,     // The scheduler's dependence mark.
    FeedsOutput = 1ull << 13,    // A position-like output depends on it, so rewrites leave it alone.
    ChainSide = 1ull << 14,      // Which source continues the chain that is being reassociated.
    NoIssue = 1ull << 15,        // Takes no place in a schedule.
    Pseudo = 1ull << 16,         // A declaration or marker, not an operation.
    FeedsNonAdd = 1ull << 17,    // A multiply with a reader that is not an add.
    LastOutput = 1ull << 18,     // The last output write of its block, when the writes are acknowledged.
    ChainNode = 1ull << 20,      // Part of the chain that is being reassociated.
    ReadAsTied = 1ull << 22,     // A partial write takes its other channels from this instruction.
    BranchValue = 1ull << 25,    // Computes what a branch tests; see ScInst::branchCond.
    SameGroupSrc1 = 1ull << 26,  // Reads source 1 from a result of its own VLIW group.
    SameGroupSrc2 = 1ull << 27,  // Reads source 2 so.
    KeepCopy = 1ull << 28,       // A move that must not be coalesced away.
    NotAllocated = 1ull << 29,   // The destination takes no register, whatever its kind.
    PhiCopy = 1ull << 30,        // A move made by phi elimination.
    CoalescerCopy = 1ull << 31,  // A move made by the coalescer.

    NoSpill = 1ull << 32,
    Rematerializable = 1ull << 33,  // Also called keep-in-register.
    Rematerialized = 1ull << 34,
    KeptAfterSpill = 1ull << 35,
    ForwardedReads = 1ull << 36,
    ForwardCopyGroup = 1ull << 37,
    Reload = 1ull << 38,
    Reused = 1ull << 39,         // Stands in for equal instructions that were removed or never made.
    FlatThreadId = 1ull << 40,   // The result counts up by one from each thread to the next.
    ThreadIdInput = 1ull << 41,  // These three mark the declarations of the thread-id registers.
    GroupIdInput = 1ull << 42,
    AbsoluteThreadIdInput = 1ull << 43,
    Precise = 1ull << 44,           // The shader asked for exact arithmetic.
    FollowsFetch = 1ull << 45,      // To be hoisted after a fetch.
    UnalignedAddress = 1ull << 46,  // The constant address is no multiple of eight.
    ValueRepresentative = 1ull << 47,
    PinnedByLocalUses = 1ull << 48,
    FeedsAddress = 1ull << 50,
    Redundant = 1ull << 51,  // An equal instruction defines the value, but this one had to stay.
    HasDst = 1ull << 52,
    Saturate = 1ull << 53,             // The result is clamped to [0, 1].
    DescriptorIsValue = 1ull << 54,    // The resource source holds the descriptor itself.
    DescriptorIsAddress = 1ull << 55,  // The resource source holds where the descriptor is.
    NonUniformResource = 1ull << 56,   // The resource index may differ between threads.
    NonUniformSampler = 1ull << 57,
    // Wait marks of memory accesses on the second lineage.
    WaitAfter = 1ull << 58,   // A write that asks for its acknowledgement.
    WaitBefore = 1ull << 59,  // Waits for the acknowledgement of the writes before it.
    Waits = 1ull << 60,       // A read that waits.
    StoreCopy = 1ull << 61,   // A copy that a spill store of shared slots reads, made for that store.
    Spilled = 1ull << 62,  // A colouring chose the value for spilling; reads that keep its register are checked again.
};

using InstFlags = FlagSet<InstFlag>;

// What declarations, phis and markers carry.
inline constexpr InstFlags kPseudoInstFlags{InstFlag::NoIssue, InstFlag::Pseudo};

}  // namespace yub::sc

#pragma once

// Checks formed ALU groups against the rules of the microcode, by its own reading of them: the slots each member
// takes, scalar-only operations in the scalar slot, the literal dwords, the constant ports, a legal bank swizzle
// found by a search of its own over the bank-swizzle tables, and the constant-cache windows of a clause. It shares
// the opcode tables with the compiler and none of the group checker's logic.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "compiler/vliw/isa/alu_ops.h"

namespace yub::sc {

class ScInst;

struct VerifiedGroup {
    std::vector<const ScInst*> members;
};

// A read through a constant-cache window.
struct VerifiedKcacheRead {
    int32_t bank = 0;
    int32_t index = 0;
};

// An empty string when the group is legal, else what is wrong. `previous` is the group before it in the same clause,
// whose results the group may read without a register read; empty at the start of a clause.
std::string VerifyGroup(const VerifiedGroup& group, const VerifiedGroup& previous, vliw::VliwGeneration generation);

// Whether the reads of one clause fit two constant-cache windows of 16 constants, each widened to 32 if need be.
std::string VerifyKcacheReads(std::span<const VerifiedKcacheRead> reads);

class ScBlock;

// Checks a block that the list scheduler has rebuilt, against the block's instructions in program order before it:
// the groups (chains of instructions issued together), each ALU group by VerifyGroup with the group before it in its
// clause, at most 128 slots in an ALU clause, fetches and stores in groups of their own, every instruction of
// `original` still there once unless nothing read it, each value read only in a later group than the one that made
// it, no fetch reading a fetch of its own fetch clause, and accesses to memory and outputs in their program order
// where one of them writes.
std::string VerifyScheduledBlock(const ScBlock& block, std::span<const ScInst* const> original,
                                 vliw::VliwGeneration generation);

}  // namespace yub::sc

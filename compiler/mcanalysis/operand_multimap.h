#pragma once

#include <cstdint>
#include <span>

#include "compiler/containers/arena_std.h"

namespace yub::sc {

class McFunc;
class McInst;
class McOperand;

// One source of one instruction.
struct McUse {
    McInst* inst;
    uint32_t slot;

    bool operator==(const McUse&) const = default;
};

// The readers of each machine operand, in the order in which they were added. Constants and references are not
// recorded.
class OperandMultimap {
public:
    explicit OperandMultimap(Arena& arena) : arena_(arena), uses_(arena) {}

    // Adds every instruction, in layout order.
    void Build(const McFunc& func);
    void AddInstruction(McInst* inst);
    void Add(const McOperand* operand, McUse use);
    void RemoveUse(const McOperand* operand, McUse use);
    void Clear() { uses_.clear(); }

    // Valid until the operand's uses change.
    std::span<const McUse> UsesOf(const McOperand* operand) const;
    bool HasMoreThan(const McOperand* operand, size_t count) const { return UsesOf(operand).size() > count; }
    bool AnyDstHasUse(const McInst& inst) const;

private:
    Arena& arena_;
    ArenaUnorderedMap<const McOperand*, ArenaStdVector<McUse>> uses_;
};

}  // namespace yub::sc

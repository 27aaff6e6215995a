#pragma once

#include <cstdint>
#include <tuple>
#include <utility>

#include "compiler/containers/arena_std.h"
#include "compiler/mcpasses/loops/counted_loops.h"

namespace yub::sc {

enum class McOp : uint16_t;

// Replaces a multiplication of an induction value by a loop constant with a second induction cycle that carries the
// product: its start and its step are multiplied once, before the loop. Each product is made once.
class StrengthReductionPass : public CountedLoopPass {
public:
    explicit StrengthReductionPass(McFunc& func);

    // How many multiplications were replaced.
    uint32_t replaced = 0;

protected:
    void Prepare() override;
    void ProcessComponent() override;

private:
    // An operand as the multiplication reads it.
    struct Slice {
        McOperand* operand = nullptr;
        uint16_t byteOffset = 0;
        uint16_t accessSize = 0;
    };
    // A register operand counts by its identity, a constant by its bits, so that equal products of one value by the
    // same constant are made once although each multiply has a constant operand of its own.
    using KeyOperand = std::pair<const McOperand*, uint64_t>;
    using ReduceKey = std::tuple<uint32_t, KeyOperand, uint16_t, uint16_t, KeyOperand, uint16_t, uint16_t>;

    struct CycleInfo {
        bool scalar = false;   // Its head phi is of the scalar unit.
        bool integer = false;  // It steps by an integer add or subtract.
    };

    bool IsCandidate(McInst* m, uint32_t& ivIndex, uint32_t& rcIndex);
    void Replace(McInst* m, uint32_t ivIndex, uint32_t rcIndex);
    McInst* Reduce(McOp opcode, Slice o1, Slice o2);
    McInst* Apply(McOp opcode, Slice o1, Slice o2, McBlock* header);
    static ReduceKey KeyOf(McOp opcode, const Slice& o1, const Slice& o2);
    static KeyOperand KeyOf(const McOperand* operand);
    bool IsPlainMove(const McInst* inst) const;
    McInst* HeadOfDef(const McOperand* operand);
    // Through copies of a constant made inside the loop, to the constant itself.
    Slice Invariant(Slice slice, const McBlock* header) const;

    ArenaMap<ReduceKey, McInst*> reduceTable_;
    ArenaUnorderedMap<const McInst*, CycleInfo> cycles_;
};

}  // namespace yub::sc

#pragma once

// Operator strength reduction on the value graph. Inside a loop, a multiply of an induction variable by a value that
// does not change in the loop, or a one-channel add or multiply that feeds a memory address, is recomputed each trip
// from the induction variable. Such an instruction becomes a move of a new induction variable that steps by the
// operation applied to the step: the loop-header phi and its step are cloned and their operands combined with the
// invariant value. The value graph's components are visited definitions first; each is either an induction variable
// or searched for reducible instructions, and every reduced value is built once.
//
// Needs SSA form with def links and the structured loop blocks. Leaves the multiplications of literals that it makes
// before the loop to constant folding, and what is no longer read to dead-code elimination.

#include "compiler/passes/ir_numbering/induction_cycles.h"

namespace yub::sc {

// Runs the reduction over the program; answers the number of instructions that it replaced.
int ReduceLoopStrength(ScCfg& cfg);

class ScStrengthReducePass final : public ScCountedLoopPass {
public:
    explicit ScStrengthReducePass(ScCfg& cfg);

    int replaced = 0;

private:
    // An operation on a value of an induction variable, with the swizzles that read the two operands.
    struct Reduced {
        IrOp opcode = IrOp::None;
        ScInst* iv = nullptr;
        Swizzle ivSwizzle = kUnusedSwizzle;
        ScInst* invariant = nullptr;
        Swizzle invariantSwizzle = kUnusedSwizzle;

        bool operator==(const Reduced&) const;
    };
    struct ReducedHash {
        static uint32_t Hash(const Reduced& key);
        static bool Equal(const Reduced& a, const Reduced& b) { return a == b; }
    };
    // Source `index` of `user` is to read the reduction of `what`.
    struct Work {
        Reduced what;
        ScInst* user = nullptr;
        int index = 0;
    };

    void Prepare() override;
    void ComponentDone() override;

    bool MatchMultiply(ScInst* inst, int& a, int& b) const;
    bool MatchAddress(ScInst* inst, int& a, int& b) const;
    bool MatchOperands(ScInst* inst, int& a, int& b) const;
    bool IsInLoop(const ScInst* inst, const ScInst* headerMerge) const;
    void Replace(ScInst* inst, int a, int b);
    void ReduceAll();
    void Reduce(const Work& work);
    void Apply(const Reduced& what, ScInst* user, int index, ScBlock* header);
    void Hoist(ScInst* operand, ScBlock* header, ScBlock* preheader) const;
    // Steps over the copies of an induction variable; with `within`, only while they stay in its cycle.
    void StripCopies(ScInst*& def, Swizzle& swizzle, const ScInst* within) const;
    void PointAt(ScInst* user, int index, ScInst* def) const;

    ArenaHashMap<Reduced, ScInst*, ReducedHash> reduced_;
    ArenaVector<Work> work_;
};

}  // namespace yub::sc

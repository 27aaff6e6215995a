#pragma once

#include <cstdint>

#include "compiler/mcpasses/loops/loop_cloner.h"
#include "compiler/mcpasses/loops/scc_pass.h"

namespace yub::sc {

class DomTree;
class ForwardBlockView;
class McBlock;
class McFunc;
class McLoopRegion;
class McOperand;

// What the counted-loop rewrite leaves on a loop for the unrolling.
struct LoopTripRecord {
    McInst* counterBranch = nullptr;  // The counter's test in the head.
    int32_t tripCount = -1;
    int32_t instCount = 0;        // In the loop's blocks.
    int32_t vectorAluCount = 0;   // Of those, of the vector ALU.
    bool scratchIndexed = false;  // A private-memory load takes its address from the head's induction phi.
};

// The condition codes of an exit test.
enum class TripCode : uint8_t {
    FloatEqual = 0,
    FloatNotEqual = 1,
    FloatGreater = 2,
    FloatGreaterEqual = 3,
    FloatLess = 4,
    FloatLessEqual = 5,
    IntEqual = 8,
    IntNotEqual = 9,
    SignedGreater = 10,
    SignedGreaterEqual = 11,
    SignedLess = 12,
    SignedLessEqual = 13,
    UnsignedGreater = 14,
    UnsignedGreaterEqual = 15,
    UnsignedLess = 16,
    UnsignedLessEqual = 17,
    None = 18,
};

// The loops whose head phi and one add or subtract of a loop-invariant amount form an induction cycle, and whose
// only way out tests that value against a constant: their trip count is worked out, their exit test becomes a scalar
// down-counter, and the unrolling step copies their bodies.
class CountedLoopPass : public SccPass {
public:
    explicit CountedLoopPass(McFunc& func);

    // Of the option-36 step, after Run; the number of loops unrolled.
    int32_t UnrollLoops();

    // The loop's description, as the exit-test analysis leaves it. Public for the trip-count evaluation's callers.
    McInst* update = nullptr;
    McInst* headerPhi = nullptr;
    McInst* exitBranch = nullptr;
    uint32_t initValue = 0x7ffffffe;
    uint32_t step = 0x7ffffffe;
    uint32_t bound = 0x7ffffffe;
    uint32_t stepType = 1;  // 1 integer, 2 32-bit float.
    bool testAfterUpdate = false;
    bool senseKnown = false;
    bool invertSense = false;
    uint32_t conditionKind = 0;  // As McCond numbers it: 1 equal to 6 less or equal.
    uint32_t ivSide = 0;         // 2 when the induction value is source 0 of the compare, 1 when source 1.
    bool flagLoop = false;
    bool flagLoopSameStart = false;
    ForwardBlockView* blockView = nullptr;
    DomTree* domTree = nullptr;
    McFunc& func;
    LoopCloner* unrollTarget = nullptr;
    McBlock* breakBlock = nullptr;
    McBlock* exitHeader = nullptr;
    McBlock* headerBlock = nullptr;
    bool negated = false;
    bool maskCompareSeen = false;
    McInst* maskCompare = nullptr;
    McOperand* initOperand = nullptr;
    // The operand type of the exit compare (as McDataType numbers it), for a description that no compare gives.
    uint32_t testType = 0;

    // Both give the iteration count, or -1 when the evaluation passes its limit or cannot count.
    int32_t IntTripCount(bool exitOnSecond);
    int32_t FloatTripCount(bool exitOnSecond);
    TripCode ConditionCode(uint32_t kind) const;
    static uint32_t NegateCondition(uint32_t kind);
    int32_t ChooseUnrollFactor(const McLoopRegion& loop, int32_t instCount, int32_t vectorAluCount, int32_t tripCount,
                               bool scratchIndexed) const;

    // Instruction tests.
    virtual bool IsAddLike(const McInst& x) const;
    virtual bool IsCopy(const McInst& x) const;
    virtual bool IsLoopHeaderPhi(const McInst& x) const;
    virtual bool IsSelfLoopPhi(const McInst& x) const;
    virtual bool IsLoopExitPhi(const McInst& x) const;
    virtual bool IsIfJoinPhi(const McInst& x) const;
    virtual bool IsRedundantPhi(const McInst& x) const;
    virtual bool RecordHeaderPhi(McInst* x);
    virtual bool IsSrcImmediate(const McInst& x, uint32_t i) const;
    virtual bool IsRegionConstant(const McInst* y, const McInst* head) const;
    virtual bool UsesConditionCodes() const { return true; }
    virtual McInst* SrcDef(const McInst& x, uint32_t i) const;
    virtual uint32_t NumValueSrcs(const McInst& x) const;
    virtual bool IsSubLike() const;

protected:
    void ProcessComponent() override;
    bool IsEdge(const McInst& inst, int32_t i) const override;
    uint32_t WalkAll() override;
    int32_t FirstEdgeIndex(const McInst& /*inst*/) const override { return 0; }
    int32_t LastEdgeIndex(const McInst& inst) const override;
    McInst* EdgeTarget(const McInst& inst, int32_t i) const override;
    void Prepare() override;
    void AddMember(McInst* inst, uint32_t index, uint32_t count) override;

    bool ClassifyComponent();
    bool ClassifyMember(McInst* m);
    // Builds the block view and the dominator tree when nobody handed them over.
    void EnsureBlockView();

private:
    bool FindInitValue();
    bool FindStep();
    bool AnalyseExitTest(McInst* test, McBlock* header, bool& exitOnSecond);
    bool RewriteCountedLoop(bool exitOnSecond);
    bool HasWorkAfterExitTest() const;
    McInst* MaskedCompare(const McInst& c) const;
    // Records in the compile's output where the loop's bound lies in a constant buffer.
    void NoteBufferBound(const McInst& load, uint32_t dword);
    McInst* BuildCounterExit(int32_t tripCount, uint32_t conditionKind, McBlock* block);
    // Uses inside the loop being rewritten, counted for each phi of its head.
    uint32_t PhiUseCount(const McInst& phi) const;
    bool RemoveIterationGuard(McInst& guard, int32_t tripCount);
    uint32_t ReaderCount(const McInst& def) const;
    void SetTripRecord(McLoopRegion& loop, McInst* branch, int32_t tripCount, int32_t instCount, int32_t vectorAluCount,
                       bool scratchIndexed);
    uint32_t TestType() const;

    McInst* compareInst_ = nullptr;  // The exit test's compare, once found.
    LoopCloner cloner_;
    ArenaUnorderedMap<const McInst*, uint32_t> phiUseCounts_;
};

}  // namespace yub::sc

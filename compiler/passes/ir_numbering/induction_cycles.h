#pragma once

// The loop passes see the IR as a graph of values: each instruction is a node, and each value source an edge to the
// instruction that defines it. Its strongly connected components are the cycles that loops carry. This base class
// walks that graph, puts a component's loop-header phi first, and tells whether a component is a basic induction
// variable: one phi in a loop header that starts from a value defined before the loop and is advanced once each trip
// by one add whose other operand does not change inside the loop.
//
// Needs SSA form with def links and the structured loop blocks; leaves the IR as it is.
//
// Run as it stands, the class is the counted-loop conversion: a loop that leaves through one IF, at which its
// induction variable is compared with a constant bound, gets the exact trip count as its loop constant, and the IF,
// its exiting arm and the break go. When code follows the test inside the loop, the blocks before the test are copied
// after the loop for the last, partial trip; otherwise the count is one more. The values that left through the break
// are taken from those copies, or from the loop header.

#include "compiler/ir/compare_condition.h"
#include "compiler/ir/literal.h"
#include "compiler/passes/dominators/ir_dominators.h"
#include "compiler/passes/ir_numbering/scc_walker.h"

namespace yub::sc {

class ScCfg;
class ScIfHeader;
class ScLoopHeader;
class RegionCopy;

class ScCountedLoopPass : public ScInstSccWalker {
public:
    // The arithmetic of the induction variable.
    enum class StepKind : uint8_t { Integer = 1, Float = 2 };
    // Where a value that is not a constant can be read: a constant register or a constant-buffer slot.
    struct ValueLocation {
        int32_t reg = -1;
        int32_t bufferReg = -1;
        bool inConstBuffer = false;
        int channel = 0;
    };
    // How the exit test reaches the induction variable, beyond a compare of it with the bound.
    enum class TestForm : uint8_t {
        Compare,         // A compare of the variable with the bound.
        Step,            // The IF tests the stepped value itself against 0.
        Mask,            // The IF tests the variable masked by the bound.
        SumToZero,       // A compare-and-branch of variable + bound against 0.
        NegAbsSumToZero  // The same of -|variable + bound|.
    };
    // Trip counts from this many on are not given.
    static constexpr int32_t kMaxTrips = 4096;

    explicit ScCountedLoopPass(ScCfg& cfg);

    // Whether `header` is a loop that one break leaves and whose loop constant may be replaced; sets loopHeader,
    // loopInst and loopCount.
    bool IsCountedLoopHeader(ScBlock* header);
    // Follows the entering source of the header phi to its start value.
    bool TraceInit(ScInst* def);
    // Finds the step's constant increment.
    bool TraceStep();
    // Whether the IF at `ifHeader` with condition `exitCond` compares the variable with a bound that gives a count.
    // `exitOnFalse` is set when the loop leaves through the else-arm.
    bool AnalyzeExit(ScInst* exitCond, ScIfHeader* ifHeader, bool& exitOnFalse);
    // For a bound that is not a constant: whether the count is the bound itself.
    bool BoundGivesCount() const;
    // Rewrites the analysed loop; false, with the program unchanged, when it cannot.
    bool Convert(bool exitOnFalse);
    // Takes `block` out of the path from its first predecessor to its first successor.
    static void BypassBlock(ScBlock* block);

    // How often the analysed loop passes its exit test; -1 when the count is kMaxTrips or more, or unknown.
    int32_t TripCountInt(bool exitOnFalse) const;
    int32_t TripCountFloat(bool exitOnFalse) const;
    bool ExitIsIfCondition() const;
    virtual uint32_t CountValue(uint32_t value) const { return value; }
    bool Changed() const { return changed; }

    int32_t loopsConverted = 0;
    int32_t loopsWithRegisterBound = 0;

    // Whether the component just finished is an induction variable; leaves `step` and `headerMerge` set.
    bool IsInductionCycle();

    static bool IsStepOpcode(const ScInst& inst);
    // A move without output modifier, whose source is unmodified unless it is a phi.
    static bool IsCopyLike(const ScInst& inst);
    static bool IsPlainCopy(const ScInst& inst) { return IsCopyLike(inst) && !inst.HasTiedSrc(); }
    // A two-source phi of a loop header that does not read itself round the loop.
    static bool IsHeaderMerge(const ScInst& inst);
    static bool IsSelfMerge(const ScInst& inst);
    // A two-source phi after a loop, or at the end of an IF, whose two sources have one definition.
    static bool IsEqualPostLoopMerge(const ScInst& inst);
    static bool IsEqualIfMerge(const ScInst& inst);
    // The definition of source k + 1 (k counts from 0), null when it has none; and how many sources it has.
    static ScInst* SourceDef(const ScInst& inst, int k);
    static int SourceCount(const ScInst& inst) { return inst.NumSrcs(); }
    // Does not change inside the loop of `headerMerge`: defined before it, or copied from a literal.
    bool IsInvariant(const ScInst* value, const ScInst* headerMerge) const;

protected:
    void Prepare() override;
    void ComponentDone() override;
    bool EdgeFilter(ScInst* inst, int edge) override;
    void WalkAll() override;
    int FirstEdgeIndex(ScInst*) override { return 1; }
    int LastEdgeIndex(ScInst* inst) override { return inst->srcCount; }
    ScInst* EdgeTarget(ScInst* inst, int edge) override;
    void AddMember(ScInst* inst, int position, int count) override;

    // Gives the blocks a fresh dominator tree and the instructions their walk order. With `markAddresses`, the
    // definitions that feed memory addresses get InstFlag::FeedsAddress.
    void PrepareGraph(bool markAddresses);
    void ClearComponentState();
    void SetHeaderOfMembers(ScInst* header);

    ScCfg& cfg;
    ScCfgGraphView* view = nullptr;
    ScInst* step = nullptr;
    ScInst* headerMerge = nullptr;
    ScBlock* loopHeader = nullptr;
    int ivChannel = -1;
    int backEdgeChannel = -1;
    bool changed = false;

    // What the analysis of the current loop found.
    ScInst* exitCond = nullptr;
    uint32_t initValue = LiteralVec4::kUndefinedBits;
    uint32_t stepValue = LiteralVec4::kUndefinedBits;
    uint32_t boundValue = LiteralVec4::kUndefinedBits;
    StepKind stepKind = StepKind::Integer;
    bool testsStepped = false;     // The test reads the variable after its step.
    bool compareInverted = false;  // The IF tests the result of a compare, and the exit sense applies to it.
    bool exitSense = false;        // The IF's condition is "equal to 0".
    CompareCondition condition = CompareCondition::None;
    int ivSide = 2;  // 2 when the variable is the compare's first operand, 1 when it is the second.
    bool initConstant = false;
    bool initZero = false;
    ValueLocation initLocation;
    ScInst* initInst = nullptr;  // A start value that is not a constant, which the bound is relative to.
    bool boundConstant = false;
    int32_t boundRegister = -1;
    int32_t boundBufferRegister = -1;
    bool boundConversion = false;
    int boundChannel = 0;
    int32_t loopCount = -1;
    ScBlock* exitBreak = nullptr;
    ScIfHeader* exitIf = nullptr;
    ScInst* loopInst = nullptr;
    bool mergesReplaced = false;
    // Beyond the fields above, what the trip count needs to evaluate the test as the program does.
    TestForm testForm = TestForm::Compare;
    CompareCondition testCondition = CompareCondition::None;  // Of the instruction that the IF tests.
    bool testYieldsFloat = false;  // That instruction gives 1.0 and 0.0 rather than all ones and 0.
    bool ivConverted = false;      // The variable is converted to float before the compare.
    uint32_t boundBits = 0;        // The bound as the compare reads it.
    uint32_t testMask = ~0u;       // What the IF sees of the compare's result.
    int stepChannel = -1;          // The channel of the step that goes round the loop.
    // A test that reads a phi of the header, which holds `firstTestBits` on the first trip and the compare of the
    // trip before on the others.
    bool testsPreviousTrip = false;
    uint32_t firstTestBits = 0;

private:
    bool AnalyzeCompareBranch(ScInst* x);
    bool AnalyzeIfValue(ScInst* x);
    bool AnalyzeExitArm(ScIfHeader* ifHeader, bool& exitOnFalse);
    bool FindExitIf(ScIfHeader*& found);
    template <typename Value>
    int32_t CountTrips(bool exitOnFalse) const;
    bool ContinuesAt(uint32_t iv, uint32_t previous, bool first, bool exitOnFalse) const;
    bool IfTakesThenArm(uint32_t tested) const;
    int32_t LoopSize(int32_t trips) const;
    bool HasCodeAfterTest() const;
    bool HeaderCarriesBreakValues() const;
    bool CopyBlocksBeforeTest(RegionCopy*& copy);
    void ReplacePostLoopMerges(const RegionCopy* copy);
    void RemoveExitStructure();
    void ForwardSources();
    void RemoveBlock(ScBlock* block);
    bool TakeHeaderMerge(ScInst* inst);
    bool ClassifyMember(ScInst* member);
    bool IsMember(const ScInst* def) { return def && IsInHeaderGroup(def); }
};

}  // namespace yub::sc

#pragma once

#include "compiler/ir/block.h"

// The blocks that make up IFs, loops and jump tables. A header makes its footers, but adds no edges to them and puts
// nothing in the container's block list.

namespace yub::sc {

class ScIfHeader;
class ScLoopHeader;
class ScJumpTable;

class IfFooterBlock : public ScBlock {
public:
    IfFooterBlock(ScCompiler* compiler, ScIfHeader* header, bool isShort = false);
    IfFooterBlock(const IfFooterBlock& from) : ScBlock(from, from.Kind()) {}
    static bool IsKindOf(const ScBlock& block) { return block.IsIfFooter(); }

    ScBlock* Clone() const override;
    ScBlock* StructureHeader() const override;

    ScIfHeader* header = nullptr;
};

enum class TakenArm : uint8_t { Unknown, Then, Else };

class ScIfHeader : public ScBlock {
public:
    // A header that holds `cond`, with its footer and an edge to the then-arm, which is made when not given.
    static ScIfHeader* Create(ScInst* cond, ScIfHeader* outerIf, ScBlock* thenArm, ScCompiler* compiler);
    // The short form tests a boolean constant, so all threads take the same arm.
    static ScIfHeader* CreateShort(ScInst* cond, ScIfHeader* outerIf, ScCompiler* compiler);
    // A bare header: no condition, arms or footer.
    explicit ScIfHeader(ScCompiler* compiler, BlockKind kind = BlockKind::IfHeader) : ScBlock(compiler, kind) {}
    ScIfHeader(const ScIfHeader& from);
    static bool IsKindOf(const ScBlock& block) { return block.IsIfHeader(); }

    ScBlock* Clone() const override;

    // Sets the level of the header, the first blocks of its arms and its footer.
    void SetNestingLevel(int32_t level);
    // Where the arm ends, while the structure is still open. Without an else-arm that is the header.
    ScBlock* ThenArmLastBlock();
    ScBlock* ElseArmLastBlock();
    // Whether the IF does nothing but break, or continue (which sets `viaContinue`), when its condition holds.
    bool IsEmptyDiamond(bool& viaContinue) const;
    bool ArmsAreSingleBlocks() const;
    bool ArmsWriteMemory() const;

    ScInst* cond = nullptr;
    ScBlock* thenArm = nullptr;
    ScBlock* elseArm = nullptr;
    IfFooterBlock* footer = nullptr;
    ScIfHeader* outerIf = nullptr;
    bool isInnermost = true;  // Holds no other IF and no call.
    bool isOutermost = true;
    TakenArm takenArm = TakenArm::Unknown;  // Set when the condition folds to a constant.
    bool isCase = false;                    // One of the nested IFs that a switch becomes.
    ScIfHeader* previousCase = nullptr;
    bool prefersBranch = false;  // The shader's two hints.
    bool prefersFlatten = false;

private:
    static ScIfHeader* Build(BlockKind kind, ScInst* cond, ScIfHeader* outerIf, ScBlock* thenArm, ScCompiler* compiler);
};

// The end of a loop's body (the source of the back edge), or the block that follows the loop.
class LoopFooterBlock : public ScBlock {
public:
    LoopFooterBlock(ScCompiler* compiler, BlockKind kind, ScLoopHeader* header);
    LoopFooterBlock(const LoopFooterBlock& from) : ScBlock(from, from.Kind()) {}
    static bool IsKindOf(const ScBlock& block) { return block.IsLoopFooter() || block.IsPostLoopFooter(); }

    ScBlock* Clone() const override;
    ScBlock* StructureHeader() const override;

    ScLoopHeader* header = nullptr;
};

// A break or a continue.
class ScLoopJumpBlock : public ScBlock {
public:
    // Takes the loop's current count of open IFs.
    ScLoopJumpBlock(ScCompiler* compiler, BlockKind kind, ScLoopHeader* loop);
    ScLoopJumpBlock(const ScLoopJumpBlock& from);
    static bool IsKindOf(const ScBlock& block) { return block.IsBreak() || block.IsContinue(); }

    ScBlock* StructureHeader() const override;

    ScLoopHeader* loop;
    int32_t openIfCount;  // The IFs of the loop that the block lies in.
};

class ScBreakBlock : public ScLoopJumpBlock {
public:
    ScBreakBlock(ScCompiler* compiler, ScLoopHeader* loop) : ScLoopJumpBlock(compiler, BlockKind::Break, loop) {}
    static bool IsKindOf(const ScBlock& block) { return block.IsBreak(); }

    ScBlock* Clone() const override;
};

class ScContinueBlock : public ScLoopJumpBlock {
public:
    ScContinueBlock(ScCompiler* compiler, ScLoopHeader* loop) : ScLoopJumpBlock(compiler, BlockKind::Continue, loop) {}
    static bool IsKindOf(const ScBlock& block) { return block.IsContinue(); }

    ScBlock* Clone() const override;
};

enum class CounterType : uint8_t { None, Integer, Float };

// The control instruction's source is the loop constant: the count in x, the counter's start in y and its step in z.
class ScLoopHeader : public ScBlock {
public:
    // As `requestedUnroll`: once for each of the known iterations.
    static constexpr int32_t kUnrollFully = 8191;

    // A loop over the integer constant `constNumber`, or, with `noCounter`, one that only a break ends.
    static ScLoopHeader* CreateWithInsts(int32_t constNumber, ScLoopHeader* outerLoop, bool noCounter,
                                         ScCompiler* compiler);
    // A loop that repeats a fixed number of times.
    static ScLoopHeader* Create(uint32_t repeatCount, ScCompiler* compiler);
    // A header with its footers but no control instruction.
    explicit ScLoopHeader(ScCompiler* compiler);
    ScLoopHeader(const ScLoopHeader& from);
    static bool IsKindOf(const ScBlock& block) { return block.IsLoopHeader(); }

    ScBlock* Clone() const override;

    // Only of a loop whose constant is a literal: one with noCounter, or one that HasIntegerCounter. So is FinalValue.
    int32_t CountLiteral() const;
    // False when no constant register is left.
    bool SetCountLiteral(uint32_t count);
    int32_t InitValue() const;
    int32_t StepValue() const;
    // The counter after the last iteration; -1 unless it is an integer.
    int32_t FinalValue() const;
    // The count, and the counter's start and step if the loop has one, are integer literals.
    bool HasIntegerCounter() const;
    int32_t LoopConstNumber() const;

    ScInst* control = nullptr;
    LoopFooterBlock* footer = nullptr;
    LoopFooterBlock* postFooter = nullptr;
    ScLoopHeader* outerLoop = nullptr;
    bool isRep = false;
    bool noCounter = false;
    bool hasConstCount = false;  // The body reads the loop counter.

    int32_t openIfCount = 0;   // During translation, the IFs open inside the loop.
    uint32_t firstInstId = 0;  // The serial number that the first instruction of the body takes.
    int32_t breakCount = 0;
    int32_t continueCount = 0;
    ArenaVector<ScBreakBlock*> nestedBreaks;  // Those inside an IF of the loop.
    bool hasTopLevelBreak = false;

    // The one break that early exits are merged into, and the flag that it tests.
    ScBreakBlock* checkBreak = nullptr;
    ScInst* mergedFlagInit = nullptr;
    int32_t mergedFlag = 0;

    // What is known about the iterations.
    bool noPartialUnroll = false;
    CounterType valueType = CounterType::Integer;
    uint32_t initValue = 0;
    uint32_t stepValue = 1;
    int32_t knownIterations = 0;
    int32_t requestedUnroll = -1;

private:
    ScInst* LoopConstant() const;
    int32_t CounterValue(int channel, uint32_t known) const;
    void AddControl(IrOp opcode, ScOperand* constant, Swizzle swizzle);
};

class ScJumpTableFooterBlock : public ScBlock {
public:
    ScJumpTableFooterBlock(ScCompiler* compiler, ScJumpTable* header)
        : ScBlock(compiler, BlockKind::JumpTableFooter), header(header) {}
    ScJumpTableFooterBlock(const ScJumpTableFooterBlock& from) : ScBlock(from, from.Kind()) {}
    static bool IsKindOf(const ScBlock& block) { return block.IsJumpTableFooter(); }

    ScBlock* Clone() const override;
    ScBlock* StructureHeader() const override;

    ScJumpTable* header = nullptr;
};

class ScJumpTable : public ScBlock {
public:
    ScJumpTable(ScCompiler* compiler, ScInst* switchInst);
    ScJumpTable(const ScJumpTable& from);
    static bool IsKindOf(const ScBlock& block) { return block.IsJumpTable(); }

    ScBlock* Clone() const override;
    // The position of the case that starts with `block`, or -1.
    int CaseIndex(const ScBlock* block) const { return SuccIndex(block); }

    ScInst* switchInst = nullptr;
    ArenaVector<uint32_t> cases;  // The selector value for each successor.
    ScJumpTableFooterBlock* footer = nullptr;
};

// Holds one barrier instruction, which nothing moves across.
class BarrierBlock : public ScBlock {
public:
    BarrierBlock(ScCompiler* compiler, ScInst* barrierInst);
    BarrierBlock(const BarrierBlock& from) : ScBlock(from, from.Kind()), barrierInst(from.barrierInst) {}
    static bool IsKindOf(const ScBlock& block) { return block.IsBarrier(); }

    ScBlock* Clone() const override;

    ScInst* barrierInst;
};

// Holds fetches hoisted out of divergent control flow, to be run by all threads if any needs them.
class ScAnyBlock : public ScBlock {
public:
    explicit ScAnyBlock(ScCompiler* compiler)
        : ScBlock(compiler, BlockKind::Any), inputs(GetArena()), outputs(GetArena()) {}
    static bool IsKindOf(const ScBlock& block) { return block.IsAny(); }

    void RemoveInput(ScInst* inst);
    void RemoveOutput(ScInst* inst);
    // Drops from both lists what no longer holds a register value. When something went, the lists are made again
    // from what the IF region after the block reads of them: true then.
    bool RefreshLists();

    ArenaVector<ScInst*> inputs;   // Defined outside and read inside.
    ArenaVector<ScInst*> outputs;  // Defined inside.
};

// Marks the place that an ScAnyBlock's instructions were taken from.
class MirrorBlock : public ScBlock {
public:
    MirrorBlock(ScCompiler* compiler, ScAnyBlock* mirrored)
        : ScBlock(compiler, BlockKind::Mirror), mirrored(mirrored) {}
    static bool IsKindOf(const ScBlock& block) { return block.IsMirror(); }

    // The channel liveness of the register allocation: the values of the ANY block stay live up to here.
    void AddLiveness();

    ScAnyBlock* mirrored;
};

}  // namespace yub::sc

#pragma once

#include <array>
#include <cstdint>

#include "compiler/containers/arena_vector.h"
#include "compiler/ir/opcodes/op_visitor.h"

namespace yub::sc {

class ScBlock;
class ScCfg;
class ScCodeGenerator;
class ScCompiler;
class ScIfHeader;
class ScJumpTable;
class ScLoopHeader;

// One run of the target's code generator over a program. Both live in the pass arena.
class ScCodeGenContext {
public:
    explicit ScCodeGenContext(ScCfg& cfg);
    ScCodeGenContext(const ScCodeGenContext&) = delete;

    // Hands all blocks to the generator, between SetupStage and FinishFunction.
    void Generate();

    ScCfg& cfg;
    ScCodeGenerator& generator;
    std::array<uint32_t, 7> statistics{};  // The generator's own counts, added to the container's.
    ArenaVector<uint32_t> openIfs;         // The branches of the IFs that have not reached their footers.
    ArenaVector<uint32_t> labels;          // The indices of the words at which a branch lands, in emission order.
};

// Turns the IR of a program into the code of a target, block by block in list order. EmitBlock is to call
// ScBlock::Emit, which calls the hook of the block's kind; those pass instructions to ScOpInfo::Accept.
class ScCodeGenerator : public ScOpVisitor {
public:
    void Init(ScCodeGenContext& context) { context_ = &context; }
    ScCodeGenContext& Context() const { return *context_; }

    // The run, in its order.

    virtual void SetupStage() = 0;
    // Offers an IF that only breaks or continues. True when all of it, its footer included, has been emitted.
    virtual bool TryCollapseIfDiamond(ScIfHeader&, bool /*viaContinue*/) { return false; }
    // Comes before the first block of the IF's else-arm.
    virtual void OnIfBranchBlock(ScIfHeader&) {}
    virtual void EmitBlock(ScBlock& block) = 0;
    virtual void FinishFunction() = 0;
    // Comes once the context has added the generator's statistics to the container's.
    virtual void EndEmission() = 0;
    virtual bool HasEmitError() const { return false; }
    // Writes the client's output, for a generator whose code no further pass works on.
    virtual void CompleteCompile() {}

    // The hooks of the block kinds.

    virtual void EmitInsts(ScBlock& block) = 0;
    virtual void EmitLoopHeader(ScLoopHeader& header) = 0;
    virtual void EmitIfHeader(ScIfHeader& header) = 0;
    virtual void EmitIfHeaderS(ScIfHeader& header);
    virtual void EmitJumpTable(ScJumpTable& table) = 0;
    virtual void EndIfS() {}
    virtual void EmitIfFooter(ScBlock& block) { EmitInsts(block); }
    virtual void EmitJumpTableFooter(ScBlock& block) { EmitInsts(block); }
    virtual void EmitLoopFooter(ScBlock& block) { EmitInsts(block); }
    virtual void EmitPostLoopFooter(ScBlock& block) { EmitInsts(block); }
    virtual void EmitBreak(ScBlock& block) { EmitInsts(block); }
    virtual void EmitContinue(ScBlock& block) { EmitInsts(block); }
    virtual void EmitBarrier(ScBlock& block) { EmitInsts(block); }
    virtual void EmitCallBlock(ScBlock& block) { EmitInsts(block); }
    virtual void EmitSubrEntry(ScBlock& block) { EmitInsts(block); }
    virtual void EmitSubrExit(ScBlock& block) { EmitInsts(block); }

    // Tells the client which constant register the instruction defines.
    virtual void NoteDstRegisters(const ScInst& inst);

protected:
    ~ScCodeGenerator() = default;

    // For the default EmitIfHeaderS: a branch on a boolean constant, named by what the generator knows it by.
    virtual uint32_t MakeBranch(bool /*whenClear*/, int32_t /*boolConstant*/) { return 0; }

private:
    ScCodeGenContext* context_ = nullptr;
};

// Runs a code generator whose result is final, checks it against the target's limits, and has it written.
void EmitBlocks(ScCfg& cfg);

// Tells the client the values that it must load into the constant register that a literal defines. What its tables
// have no room for is left out.
void RecordInstLiterals(const ScInst& literal);

}  // namespace yub::sc

#pragma once

#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/code_generator.h"
#include "compiler/lower/hwstage/bindings/binding_tables.h"
#include "compiler/lower/hwstage/lowered_values.h"
#include "compiler/lower/hwstage/stage_state.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"

namespace yub::sc {

class McTarget;

inline McSourcePos LowerSourcePos(SourcePos pos) {
    return {pos.line, static_cast<int32_t>(pos.offset)};
}

// The code generator of the machine-instruction targets: turns the IR of one shader into a machine function with a
// block for each of its blocks. This object holds what the lowerings share; they are functions that take it, in the
// folders beside this file. It lives in the pass arena, and all that it makes in the function arena.
class HwStageLowering final : public ScCodeGenerator {
public:
    explicit HwStageLowering(ScCompiler& owner);

    // Makes the machine function with empty blocks, the hardware description and the register layout, and places the
    // bindings.
    void SetupStage() override;
    void EmitBlock(ScBlock& block) override;
    // Appends the block's instructions to the current block, which a derivative may replace by another.
    void EmitInsts(ScBlock& block) override;
    // Adds what needs all blocks to have been lowered.
    void FinishFunction() override;
    // Nothing is left to do once the function is finished.
    void EndEmission() override {}

    ShaderStage Stage() const { return compiler.Stage(); }
    McFunc& Func() const { return compiler.GetMcFunc(); }
    McHwInfo& HwInfo() const { return compiler.GetHwInfo(); }
    ShaderRegLayout& Layout() const { return compiler.GetLayout(); }

    McBlock* BlockOf(const ScBlock& block) const;
    void MapBlock(const ScBlock& block, McBlock* lowered);

    // Appends to the current block.
    McBuilder Builder() const { return McBuilder::AtEnd(currentBlock); }
    // Inserts at the start of the program, after the pseudo-instructions that define its inputs.
    McBuilder Prologue() const { return McBuilder::AfterPseudoOps(Func().EntryBlock()); }

    ScCompiler& compiler;
    ScCfg& cfg;
    McTarget& target;
    const ScClientHwInfo& client;
    Arena& arena;  // For what is needed only until the lowering ends.

    McBlock* currentBlock = nullptr;
    LoweredValues values;
    BindingTables bindings;
    uint32_t userDataEnd = 0;       // The first scalar register after the user data.
    uint32_t imageAccessCount = 0;  // Twice the number of fetches lowered, quad derivatives among them.

    SystemInputs inputs;
    SharedValues shared;
    DescriptorCache descriptors;
    MemoryParameters memoryParameters;
    OutputState outputs;

    // Phis and call results that were lowered before one of their sources, which is still empty.
    ArenaVector<ScInst*> pendingSources;
    // Phis of two 16-bit channels in one register; they have no sources yet.
    ArenaVector<ScInst*> pendingPairPhis;
    // The unordered-access views that the shader declares, in ascending order. Listed at the first access through an
    // indexed view: the scan of the program has settled the declarations by then.
    std::optional<ArenaVector<uint32_t>> declaredUavs;

private:
    void EmitLoopHeader(ScLoopHeader& header) override;
    void EmitIfHeader(ScIfHeader& header) override;
    void EmitIfHeaderS(ScIfHeader& header) override;
    void EmitJumpTable(ScJumpTable& table) override;

    void EmitAlu(ScInst& inst) override;
    void EmitMove(ScInst& inst) override { EmitAlu(inst); }
    void EmitExclusiveAlu(ScInst& inst) override { EmitAlu(inst); }
    void EmitKill(ScInst& inst) override { EmitAlu(inst); }
    void EmitGds(ScInst& inst) override;
    void EmitExport(ScInst& inst) override;
    void EmitGeometryOutput(ScInst& inst) override;

    void EmitFetch(ScInst& inst) override;
    void EmitFormatLoad(ScInst& inst) override;
    void EmitConstantLoad(ScInst& inst) override;
    void EmitIndexedLoad(ScInst& inst) override;
    void EmitIndexedWrite(ScInst& inst) override;
    void EmitUavLoad(ScInst& inst) override;
    void EmitUavWrite(ScInst& inst) override;
    void EmitGlobalWaveSync(ScInst& inst) override;

    void EmitFenceOrTimer(ScInst& inst) override;
    void EmitTableJump(ScInst& inst) override;
    void EmitSubrReturn(ScInst& inst) override;

    // Only the VLIW targets have these.
    void EmitUnaryKill(ScInst&) override { Reject(); }
    void EmitScalarUavStore(ScInst&) override { Reject(); }
    void EmitLocalRead(ScInst&) override { Reject(); }
    void EmitLocalWrite(ScInst&) override { Reject(); }
    void EmitSpecialPair(ScInst&) override { Reject(); }
    [[noreturn]] void Reject() const { compiler.Abort(ScStatus::Unsupported); }

    ArenaVector<McBlock*> blocks_;  // By the id of the IR block.
};

}  // namespace yub::sc

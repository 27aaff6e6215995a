#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "compiler/containers/arena_std.h"
#include "compiler/core/compiler.h"
#include "compiler/il/hull/hull_state.h"
#include "compiler/il/ir_builder.h"
#include "compiler/il/mem_region_list.h"
#include "compiler/il/memory/pending_store.h"
#include "compiler/il/opcode_table.h"
#include "compiler/il/reader/il_reader.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {

class McInst;
class ScSubrEntryBlock;

enum class LdsUse : uint8_t {
    PerThreadWrite = 1 << 0,
    Write = 1 << 1,
};

enum class GdsUse : uint8_t {
    SemaphoreInit = 1 << 0,
    SemaphoreSignalOrWait = 1 << 1,
    Barrier = 1 << 2,
};

// An open switch. Each case is an IF in the else-arm of the case before it.
struct OpenSwitch {
    int32_t selector;       // The temporary that holds the value switched on.
    int32_t caseCount = 0;  // The cases that have ended, whose IFs are still open.
    ScIfHeader* lastCase = nullptr;
};

// Turns the IL of one shader into IR in its value form.
//
// The object is what the whole translation shares: the place in the block graph, the open structures and what has been
// declared. The translation of each family of instructions is a function in a folder of its own that takes it.
// Everything lives in the pass arena.
class IlTranslator {
public:
    static constexpr uint32_t kReservedTempCount = 64;

    // The compiler's ScCfg has been initialised.
    IlTranslator(ScCompiler& compiler, IlReader& reader);
    IlTranslator(const IlTranslator&) = delete;

    // Translates the whole program.
    void Translate();

    // The current instruction.

    IlInst& Inst() const { return reader.Inst(); }
    const IlOpcodeRow& Row() const { return opcodeTable[Inst().Op()]; }
    // The row's opcode, or its IEEE form when the instruction asks for that and the program's arithmetic is exact.
    IrOp IrOpcodeForIl() const;

    bool IsMachine() const { return target.UsesMachineBackEnd(); }
    ShaderStage Stage() const { return compiler.Stage(); }
    OperandKind KindOf(IlRegType type) const;
    // What a resolved source reads.
    IrSrc SourceOf(IlToken token) const;
    // Resolves source `index`, from 0, and returns what it reads. What that takes is queued in `before`.
    IrSrc ResolveSource(unsigned index);
    bool IsResourceDeclared(uint32_t number) const;
    // Notes a write to a fixed-function output of the vertex stage.
    void NoteDstType(IlRegType type);

    // Instructions.

    IrBuilder Here() { return IrBuilder::Following(cfg, curBlock); }
    // Queue for just before and just after the instructions that the current IL instruction becomes.
    IrBuilder Before() { return {cfg, before}; }
    IrBuilder After() { return {cfg, after}; }
    IrBuilder InEntry() { return {cfg, cfg.entryBlock}; }
    // For what is to run once, ahead of nearly all of the program: the end of the block after the entry.
    IrBuilder InFirstBlock() { return {cfg, cfg.entryBlock->GetSucc(0)}; }

    IrReg NewTemp() { return cfg.NewTemp(); }
    void EmitInst(ScInst* inst) { sc::EmitInst(cfg, inst, curBlock); }
    // A direct translation links machine instructions at the end of the machine body, which is the one block of the
    // function that takes code, of the machine entry block, or of the entry block's first successor. The channels it
    // writes of an IL temporary are traced to the IL instruction, as those of an IR instruction are.
    void PlaceMachineInst(McInst& inst, bool toEntry = false, bool toEntrySucc = false);
    // Emits the instructions into the current block and empties the list.
    void FlushPendingList(PendingInsts& list);

    // Blocks. Each of these leaves the translation in a block that can take instructions.

    // A block at the current nesting level, not yet linked.
    template <typename T = ScBlock, typename... Args>
    T* NewBlock(Args... args) {
        T* block = ScBlock::Create<T>(&compiler, args...);
        block->nestLevel = nestLevel;
        return block;
    }
    // Both make the block the last one, at the current nesting level; only AppendBlock adds the edge into it.
    void LinkBlock(ScBlock* block);
    void AppendBlock(ScBlock* block);
    void StartSimpleBlock();
    // Gives the block the position of the current IL instruction.
    void StampBlock(ScBlock* block) const;
    // Control has left by a break or a continue.
    bool AtJump() const { return curBlock->IsBreak() || curBlock->IsContinue(); }

    // These two emit a compare and return the branch that tests it, for OpenIf.
    ScInst* BuildIfLiteralCompare(IlRelation relation, const IrSrc& value, uint32_t literal);
    // Of two floats, in w.
    ScInst* BuildIfCompare(IlRelation relation, const IrSrc& a, const IrSrc& b);
    // `branch` is not yet emitted or bound.
    ScIfHeader* OpenIf(ScInst* branch);
    // `condition` is Zero or NonZero.
    ScIfHeader* OpenIf(CompareCondition condition, const IrSrc& value);
    void OpenElse();
    // When both arms end in a jump, one jump moves behind the IF, and the translation is left at it.
    void CloseIf();

    // A loop that only a break ends.
    ScLoopHeader* OpenLoop();
    void OpenLoop(ScLoopHeader* loop);
    void CloseLoop();
    void Break();
    void Continue();
    // Takes back the continue that the translation stands at, if it does.
    bool UndoContinue();

    ScIfHeader* InnermostIf() const { return openIfs.Empty() ? nullptr : openIfs.Back(); }
    ScLoopHeader* InnermostLoop() const { return openLoops.Empty() ? nullptr : openLoops.Back(); }

    // A fence that waits for the whole group. The temporary is that of the thread ids, on the targets that need one.
    ScInst* MakeFenceInst(int32_t threadIdTemp);
    // Appends and counts a block that holds `barrier`, and makes it the current one. `barrier` is left to be bound.
    void StartBarrierBlock(ScInst* barrier);
    // Makes the group wait for each other's LDS accesses.
    void InsertBarrierBlock();

    ScCompiler& compiler;
    ScCfg& cfg;
    TargetRoot& target;
    Arena& arena;
    IlReader& reader;
    const IlOpcodeTable& opcodeTable;

    // The place in the block graph.
    ScBlock* curBlock = nullptr;   // Receives the next instruction.
    ScBlock* lastBlock = nullptr;  // The next block is linked after it.
    int32_t nestLevel = 0;
    ArenaVector<ScLoopHeader*> openLoops{arena};
    ArenaVector<ScIfHeader*> openIfs{arena};
    ArenaVector<OpenSwitch> openSwitches{arena};
    ScSubrEntryBlock* currentFunction = nullptr;  // Null in the main program.

    // What goes with the current IL instruction.
    PendingInsts before{arena};
    PendingInsts after{arena};
    ChannelFlags preciseChannels;  // From an IlOp::Precise just before it.

    // What the program has declared.
    BitSet declaredResources;
    IlMemRegionList ldsRegions{compiler};
    IlMemRegionList gdsRegions{compiler};
    std::optional<uint32_t> perThreadRegion;  // Its place among ldsRegions.
    using WordTables = ArenaUnorderedMap<uint32_t, std::span<const uint32_t>>;
    WordTables functionTables{arena};                     // The label that each call site calls.
    WordTables interfaces{arena};                         // The function tables that an interface may select.
    ArenaUnorderedMap<uint32_t, bool> semaphores{arena};  // By id: the flag of the declaration.
    int32_t dispatchThreadCount = -1;                     // Of a barrier across groups; -1 when not declared.
    bool waveSizeDeclared = false;
    // The VLIW targets' structured store that a following one may merge into.
    VliwPendingStore vliwPendingStore;
    // Whether an arena view, which aliases global memory, or a raw or structured view outside global memory has been
    // reached: the two cannot meet.
    bool vliwArenaReached = false;
    bool vliwOwnViewReached = false;
    bool outputDeclared = false;
    ScInst* streamIdDecl = nullptr;  // The pixel input that selects the declarations of a stream.
    IrReg vertexOffsets;  // Of a geometry shader, as an array; made for the first vertex that a register chooses.
    // An input register whose direct reads of a vertex also move the geometry instance id into the channels of
    // `defaultMask`; -1 for none. Nothing in the translation sets it.
    int32_t specialInputReg = -1;
    WriteMask defaultMask = kWriteNone;

    // What it has done so far.
    FlagSet<LdsUse> ldsUses;
    FlagSet<GdsUse> gdsUses;
    bool threadIdReady = false;
    int32_t threadIdTemp = 0;
    bool exportAddressMade = false;
    ArenaVector<ScInst*> globalFences{arena};  // See OrderViewsAtFences.
    uint32_t streamInstCount = 0;
    int32_t freshUavSlots = 0;  // See IndexedUavSlot.

    std::array<int32_t, kReservedTempCount> reservedTemps;  // The selectors of switches, by depth.
    HullState hull{arena};

private:
    void TranslateInst();
    void NotePosition();
    // Whether the precise channels are kept for the next instruction.
    bool Dispatch();
    void Finish();
};

// The counterpart of an opcode with the legacy rules for zeroes and NaNs; any other opcode is its own.
IrOp IeeeFormOf(IrOp opcode);

// Gives the source the token's selects, read through `swizzle`, and its modifiers. The token may be none. Selects of
// constants and negations of single components must have been resolved.
void SetSrcSwizzleFromIl(ScInst& inst, int index, IlToken token, Swizzle swizzle = kIdentitySwizzle);

}  // namespace yub::sc

#pragma once

#include "compiler/core/compiler.h"
#include "compiler/emit/hazard_ring.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mc/isa/mc_encoder.h"
#include "compiler/mc/mc_hw_info.h"

namespace yub::sc {

// What the assembler has found out about an instruction.
struct McInstAsmNote : McAnnotation {
    bool wide = false;             // Takes two words.
    bool alignEven = false;        // Must begin on an even word.
    bool vccBranchSource = false;  // Defines the VCC that a branch tests.
    bool vmWaitBefore = false;     // Waits for all vector memory accesses.
    // Of an emulated relative move: another follows, and the one before has set up the same index.
    bool movrelFollowed = false;
    bool movrelSameBase = false;
};

inline McInstAsmNote NoteOf(const McInst& inst) {
    return inst.Info() ? *inst.Info<McInstAsmNote>() : McInstAsmNote{};
}
McInstAsmNote& EditNote(McInst& inst);

// Whether a kill that leaves no lane alive jumps from where it is to the main program's exit, rather than reaching it
// as the next instruction: not from a subroutine, nor where a scalar instruction of the exit reads what only some
// ways to the kill wrote (the killed lanes then run on as helpers, and only the live mask loses them).
bool KillJumpsToExit(const McInst& kill);

// Instructions that another of their group must not follow without a wait state.
enum class SpacingGroup : uint8_t { Barrier = 1, ScalarClause = 2, VectorClause = 4 };

// A block's code and its place in the program, in words.
struct McBlockCode : McAnnotation {
    struct LineRow {
        int32_t sourceIndex;
        uint32_t word;
    };

    McBlockCode(Arena& arena, const McIsa& isa) : words(arena), lineRows(arena), hazards(arena, isa) {}
    static McBlockCode& Of(const McBlock* block) { return *block->Info<McBlockCode>(); }

    ArenaVector<uint32_t> words;
    uint32_t start = 0;
    uint32_t end = 0;          // Counts the words that are reserved for `branch`.
    McInst* branch = nullptr;  // Refers to a block, so it is encoded once the layout is known.
    ArenaVector<LineRow> lineRows;
    McHazardTracker hazards;
    FlagSet<SpacingGroup> endsIn;
    bool headsOuterLoop = false;
};

struct CodePosition {
    McBlock* block = nullptr;  // Null for no position.
    uint32_t word = 0;

    explicit operator bool() const { return block; }
    uint32_t InProgram() const { return McBlockCode::Of(block).start + word; }
    uint32_t& Word() const { return McBlockCode::Of(block).words[word]; }
};

// The exports that are finished once the layout is known.
struct ExportPositions {
    CodePosition lastPosition;
    CodePosition lastDepth;                                // None when a later export carries the done bit.
    std::array<CodePosition, kColourTargetCount> colours;  // Where the patchable sequences begin.
    std::optional<uint32_t> lastColourTarget;              // Set while such a sequence is the latest export.
};

// The state that the encoding of all instructions shares, and the rules that turn operands into field values. Those
// count the registers that they meet; one that cannot encode its operand sets `operandError`.
class McAssembler final : private McEncoderListener {
public:
    // The constant is the inline constant `code`, shifted left; `code` is kLiteralCode when there is no such pair.
    struct ShiftedConstant {
        uint32_t code;
        uint32_t shift;
    };

    explicit McAssembler(ScCompiler& compiler);
    McAssembler(const McAssembler&) = delete;

    // Registers are named by their number here, and by a source code below. `dword` selects a later part.
    uint32_t DstRegCode(const McInst& inst, uint32_t i = 0);
    uint32_t RegNumber(const McInst& inst, uint32_t i);
    uint32_t SDstCode(const McInst& inst, uint32_t i = 0, uint32_t dword = 0);
    uint32_t SDstOrVccCode(const McInst& inst, uint32_t i);
    // A constant without an inline code becomes the literal of the next instruction.
    uint32_t SrcOperandCode(const McInst& inst, uint32_t i, uint32_t dword = 0);
    uint32_t VSrcOperandCode(const McInst& inst, uint32_t i);
    uint32_t DescriptorRegCode(const McInst& inst, uint32_t i) { return AlignedSgprCode(inst, i, 4); }
    uint32_t SbaseCode(const McInst& inst) { return AlignedSgprCode(inst, 0, 2); }
    uint32_t SdataCode(const McInst& inst) { return AlignedSgprCode(inst, 3, 1); }
    uint32_t ExportTargetCode(const McInst& inst);

    ShiftedConstant SplitImm64(uint64_t value) const;
    // Whether a 64-bit move takes an even number of words.
    bool Imm64HalvesAgree(const McInst& inst) const;
    // Whether a load is skipped when its descriptor is empty. Its encoding then waits for the result.
    bool NeedsVskip(const McInst& inst) const;

    void CountRegisters(const McOperand& operand);
    // Of the routine that source 1 refers to, if it refers to one.
    void CountCalleeRegisters(const McInst& inst);
    void NoteSpecialVgprWrite(const McOperand& operand);

    void BeginBlock(McBlock* block);
    McHazardTracker& Hazards() const { return McBlockCode::Of(currentBlock).hazards; }
    CodePosition NextPosition() const { return {currentBlock, encoder.NextIndex()}; }
    void PadWaitStates(uint32_t count);
    void CountInstruction(McInstClass instClass) override;

    bool Failed() const { return operandError || encoder.Error() != McEncodeError::None; }

    ScCompiler& compiler;
    McFunc& func;
    const McHwInfo& hwInfo;
    ShaderRegLayout& layout;
    McEncoder encoder;
    McBlock* currentBlock = nullptr;

    bool operandError = false;
    uint32_t vgprCount = 0;
    uint32_t sgprCount = 0;
    bool readsInputRegister = false;
    ArenaVector<CodePosition> exitBranches;  // Their target is the main program's exit.
    ExportPositions exports;

private:
    void StepHazardRings() override { Hazards().Step(); }
    uint32_t Unencodable(uint32_t code = 0);
    uint32_t Define(const McOperand& dst);
    uint32_t SpecialRegisterCode(McOperandKind kind, uint32_t dword);
    uint32_t ConstantCode(const McInst& inst, const McOperand& constant);
    uint32_t AlignedSgprCode(const McInst& inst, uint32_t i, uint32_t alignment);
};

// Turns the allocated function into machine code and fills in the register layout; `encoders` writes the words of each
// instruction. True when something had no encoding, so that the code must not be run.
[[nodiscard]] bool AssembleShader(McAssembler& assembler, McInstVisitor& encoders);
[[nodiscard]] bool AssembleShader(ScCompiler& compiler);

}  // namespace yub::sc

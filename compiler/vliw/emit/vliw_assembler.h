#pragma once

// The code generator of the VLIW targets. It turns the allocated IR into three streams of microcode words (control
// flow, ALU and fetch), forming ALU groups and clauses on the way, and lays them out as one program image.

#include <array>
#include <bitset>
#include <cstdint>
#include <span>

#include "compiler/containers/arena.h"
#include "compiler/containers/arena_vector.h"
#include "compiler/ir/code_generator.h"
#include "compiler/ir/opcodes/ir_op.h"
#include "compiler/ir/swizzle.h"
#include "compiler/vliw/isa/microcode_words.h"
#include "compiler/vliw/isa/select_codes.h"

namespace yub::sc {

class ScCompiler;
class ScCfg;
class VliwTarget;
struct VliwOpcodeRow;

// A growable array of microcode words in an arena; growing takes a new block and leaves the old one to the arena.
template <typename Word>
class VliwWordStream {
public:
    static constexpr uint32_t kInitialCapacity = 128;

    explicit VliwWordStream(Arena& arena) : arena_(&arena), data_(arena.NewArray<Word>(kInitialCapacity).data()) {}

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    bool Empty() const { return count_ == 0; }
    Word& operator[](uint32_t index) { return data_[index]; }
    const Word& operator[](uint32_t index) const { return data_[index]; }
    Word& Back() { return data_[count_ - 1]; }
    const Word& Back() const { return data_[count_ - 1]; }
    std::span<const Word> Words() const { return {data_, count_}; }

    Word* AppendAt(const Word& word) {
        if (count_ >= capacity_) {
            Grow(count_);
        }
        data_[count_] = word;
        return &data_[count_++];
    }
    void Append(const Word& word) { AppendAt(word); }
    // Nothing changes for an index at or past the count.
    void RemoveAt(uint32_t index) {
        if (index >= count_) {
            return;
        }
        for (uint32_t i = index; i + 1 < count_; ++i) {
            data_[i] = data_[i + 1];
        }
        --count_;
    }
    // Doubles the capacity until it exceeds `index`.
    void Grow(uint32_t index) {
        uint32_t capacity = capacity_;
        while (capacity <= index) {
            capacity *= 2;
        }
        Word* data = arena_->NewArray<Word>(capacity).data();
        std::copy(data_, data_ + count_, data);
        data_ = data;
        capacity_ = capacity;
    }
    void Clear() { count_ = 0; }
    void Truncate(uint32_t count) { count_ = std::min(count, count_); }

private:
    Arena* arena_;
    Word* data_;
    uint32_t count_ = 0;
    uint32_t capacity_ = kInitialCapacity;
};

using VliwWordBuffer = VliwWordStream<vliw::VliwWord64>;
using VliwFetchWordBuffer = VliwWordStream<vliw::VliwWord128>;

// One program's streams; a geometry shader has a second program.
struct VliwProgramStreams {
    VliwWordBuffer* cf = nullptr;
    VliwWordBuffer* alu = nullptr;
    VliwFetchWordBuffer* fetch = nullptr;
};

// Where a program's sections end in its image, in bytes; 0 for a section it does not have.
struct VliwProgramLayout {
    uint32_t cfBytes = 0;
    uint32_t aluEnd = 0;
    uint32_t fetchEnd = 0;
};

// The literal dwords of the group being built. `special` marks the entry of the shared zero literal.
struct VliwLiteral {
    uint32_t value = 0;
    uint32_t special = 0;
};

// A constant read of the group being built: its select (or constant number + 512 when indexed), its channel, and
// its value when known.
struct VliwConstRead {
    int32_t key = 0;
    uint32_t channel = 0;
    bool hasValue = false;
    uint32_t value = 0;
};

// One source channel as the word names it.
struct VliwEncodedSource {
    uint32_t select = vliw::VliwSelect::kZero;
    uint32_t channel = 0;
    bool negate = false;  // The inline constant is the negation of the one selected.
};

// The kinds of clause the assembler keeps open.
struct VliwClauseKind {
    static constexpr uint32_t kNone = 0;
    static constexpr uint32_t kAlu = 1;
    static constexpr uint32_t kTexture = 2;       // Texture fetches, and memory reads on the second generation.
    static constexpr uint32_t kLdsAccess = 3;     // Memory accesses of the LDS.
    static constexpr uint32_t kVertex = 4;        // Vertex fetches, and the other memory accesses.
    static constexpr uint32_t kSecondAlu = 5;     // An ALU clause of the second program.
    static constexpr uint32_t kIndexedImage = 6;  // The fetch of one element of an indexed image.
};

// The highest component 1-4 that one of four fetch selects names (select k counts as k + 1); 0 when none does.
uint32_t VliwFetchComponentCount(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
// The data format that reads `components` 32-bit components; 0 for a count outside 1-4.
uint32_t VliwDataFormatForComponents(uint32_t components);

class VliwAssembler final : public ScCodeGenerator {
public:
    static constexpr int kSlotCount = 5;
    static constexpr int kScalarSlot = 4;
    static constexpr uint32_t kClauseWordLimit = 128;

    VliwAssembler(ScCompiler& compiler, VliwTarget& target);

    // ScCodeGenerator.

    void SetupStage() override;
    void EmitBlock(ScBlock& block) override;
    void FinishFunction() override { FinishProgram(); }
    void EndEmission() override {}
    void CompleteCompile() override;
    void EmitInsts(ScBlock& block) override { EmitInstList(block); }
    void EmitLoopHeader(ScLoopHeader& header) override;
    void EmitIfHeader(ScIfHeader& header) override;
    void EmitIfHeaderS(ScIfHeader& header) override;
    void EmitJumpTable(ScJumpTable& table) override;
    void EmitIfFooter(ScBlock& block) override;
    void EmitJumpTableFooter(ScBlock& block) override;
    void EmitLoopFooter(ScBlock& block) override;
    void EmitPostLoopFooter(ScBlock& block) override;
    void EmitBreak(ScBlock& block) override;
    void EmitContinue(ScBlock& block) override;
    void EmitBarrier(ScBlock& block) override;
    void EmitCallBlock(ScBlock& block) override;
    void EmitSubrEntry(ScBlock& block) override;
    void EmitSubrExit(ScBlock& block) override;

    // ScOpVisitor: the ALU families go to EmitAluInst; the others have emitters of their own.
    void EmitAlu(ScInst& inst) override { EmitAluInst(inst); }
    void EmitMove(ScInst& inst) override { EmitAluInst(inst); }
    void EmitExclusiveAlu(ScInst& inst) override { EmitAluInst(inst); }
    void EmitKill(ScInst& inst) override { EmitAluInst(inst); }
    void EmitUnaryKill(ScInst& inst) override { EmitAluInst(inst); }
    void EmitFetch(ScInst& inst) override;
    void EmitFormatLoad(ScInst& inst) override;
    void EmitConstantLoad(ScInst& inst) override;
    void EmitIndexedLoad(ScInst& inst) override;
    void EmitIndexedWrite(ScInst& inst) override;
    void EmitUavLoad(ScInst& inst) override;
    void EmitUavWrite(ScInst& inst) override;
    void EmitScalarUavStore(ScInst& inst) override;
    void EmitGds(ScInst& inst) override;
    void EmitLocalRead(ScInst& inst) override;
    void RecordInputDecl(const ScInst& inst);
    void EmitLocalWrite(ScInst& inst) override;
    void EmitExport(ScInst& inst) override;
    void EmitGeometryOutput(ScInst& inst) override;
    void EmitFenceOrTimer(ScInst& inst) override;
    void EmitGlobalWaveSync(ScInst& inst) override;
    void EmitSpecialPair(ScInst& inst) override;
    void EmitTableJump(ScInst& inst) override;
    void EmitSubrReturn(ScInst& inst) override;

    // The object and its program start.

    void Init();
    void BeginProgram();
    void AppendCfWord(const vliw::VliwWord64& word);
    void AddCfStackDepth(int32_t n, bool reserve);
    bool CfStackNearFull() const;
    int32_t PushCost() const;
    void ForgetResults();
    // Single control-flow words of the structures, with their stack accounting; each returns the word's index.
    uint32_t EmitPushWord(bool nested);
    uint32_t EmitElseWord();
    uint32_t EmitPopWord();
    // How many pops a word can carry: 1 for an else, 7 for a push, a pop or a jump, 0 for any other.
    uint32_t PopLimit(const vliw::VliwWord64& word) const;

    // Blocks and instruction lists.

    void PatchCfAddrToNext(uint32_t index);
    bool MoveToBlockEnd(ScBlock& block, ScInst& inst);
    void EmitInstList(ScBlock& block);
    uint32_t NextClauseKind(uint32_t kind, const ScInst& inst);
    // Copies the immediate constants that the instruction carries into the client's constant data.
    void CopyEmbeddedData(const ScInst& inst);
    bool PrevClauseChangesExecMask(const vliw::VliwWord64& clauseWord) const;

    // Helpers of the emitters.

    int32_t HwOpcode(IrOp opcode) const;
    bool SourceRelMode(const ScInst& inst, int operand, uint32_t& mode, uint8_t& clauseFlag);
    uint32_t PredicateSelect(const ScInst& inst) const;
    void RecordSlotResult(int slot, int32_t reg, int32_t channel);

    // Fetch words.

    // The destination select of channel c of a fetch: 7 when the channel is not written.
    uint32_t FetchDstSelect(const ScInst& inst, int channel) const;
    void SetMegaFetch(uint32_t* word, bool flag, uint32_t count) const;
    // The fetch buffer of an indexed read of an unordered-access view.
    uint32_t IndexedFetchBuffer(const ScInst& inst) const;
    void NoteFetchBuffer(uint32_t id);
    // Memory loads: constant buffers through vertex fetches, the memory areas through memory-read words.
    void EmitMemoryRead(ScInst& inst);
    void EmitMemoryReadWord(ScInst& inst);
    // Waits until the memory writes before it are acknowledged.
    void EmitWaitAck();
    // The element a load reads when its index is no register.
    uint32_t ConstantIndexOf(const ScInst& index) const;
    // The words that load what a texture fetch needs besides its coordinates; each is left pending.
    void EmitSetupFetch(const ScInst& inst, int record);
    void EmitGradientFetch(const ScInst& inst, int record);
    void EmitLastSourceFetch(const ScInst& inst, int record);
    // 2 when the gradients of a sample must be loaded, 0 when those of the fetch before it serve.
    uint32_t NeedsGradients(const ScInst& inst) const;
    // The destination swizzle of a texture fetch, with what its opcode replicates.
    Swizzle AdjustFetchDstSwizzle(const ScInst& inst) const;

    // ALU emission.

    void EmitAluInst(ScInst& inst);
    void EmitAluPerChannel(ScInst& inst);
    void EmitLdsAluInst(ScInst& inst);
    void AppendScratchCopy();
    void EmitFourSlotAluInst(ScInst& inst);
    void EmitChannelPairAluInst(ScInst& inst);
    void EmitFixedSwizzleGroup(ScInst& inst);
    void EmitReplicatedAluInst(ScInst& inst);
    void EmitCfInst(ScInst& inst);

    // Outputs.

    void EmitRingWrite(ScInst& inst);
    // The stream-out copies of an exported register that the client's stream-out entries ask for.
    void EmitStreamOut(uint32_t outputId, uint32_t reg, uint32_t stream, VliwWordBuffer& cf, VliwWordBuffer& alu);
    // A move of one channel, a group of its own unless more follow before `last`.
    void AppendMoveWord(uint32_t select, uint32_t channel, uint32_t reg, uint32_t dstChannel, bool last,
                        VliwWordBuffer& buffer);
    void EmitOpcode390Group(ScInst& inst);
    VliwEncodedSource EncodeSource(const ScInst& inst, int record, int channel);
    int32_t DestRegister(const ScInst& inst);
    static uint32_t KcacheLockSize(int32_t mode) { return mode == 0 ? 0 : mode == 1 ? 16 : 32; }

    // Groups, clauses and the program.

    void FlushAluGroup();
    void EncodeInst();  // Closes the open clause.
    void EmitProgramEnd(bool second);
    void FinishProgram();
    void LayoutProgram(bool second);
    // Lets jumps, pushes and elses take over the pops and jumps they land on.
    void FoldBranches(VliwWordBuffer& cf) const;
    int32_t GroupsInFlight();
    void EmitDummyParam(bool second);
    // The highest register that an ALU word writes, -1 when none does.
    int32_t HighestRegisterUsed() const;
    // Decides which reads of known constants take a constant port and which a literal dword.
    void SettleConstantReads();
    void ApplyLiteralConstants();
    void AssignBankSwizzles();
    uint32_t CodeSizeBytes() const;
    // The control-flow stack entries the program needs: the deepest nesting, or with subroutines the deepest
    // subroutine nesting over the main program's, and the extra reserve.
    int32_t StackSize() const {
        return (cfStackFlag ? cfStackDepthMax * 32 + cfStackDepthMaxSaved : cfStackMax) + cfStackExtraMax;
    }
    void WriteOutput();

    // What tests and the checker read.

    const VliwProgramStreams& Program(bool second = false) const { return second ? second_ : main_; }
    const VliwProgramLayout& Layout(bool second = false) const { return second ? secondLayout_ : mainLayout_; }
    // The laid-out image of the main program, as WriteOutput copies it.
    std::span<const uint32_t> Image() const { return image_; }
    const vliw::VliwFieldAccessors& Fields() const { return *fields_; }

    // The state the emitters share.

    ScCompiler& compiler;
    VliwTarget& target;
    uint8_t wholeQuadMode = 0;
    std::array<vliw::VliwWord64, kSlotCount> slotWord{};
    vliw::VliwWord128 fetchWord{};
    std::bitset<kClauseWordLimit> clauseWordSet;
    std::bitset<kClauseWordLimit> prevClauseWordSet;
    uint8_t fetchSubroutineCalled = 0;
    uint32_t arrayTotal = 0;
    std::array<int32_t, kSlotCount> prevResultReg{-1, -1, -1, -1, -1};
    std::array<int32_t, kSlotCount> curResultReg{-1, -1, -1, -1, -1};
    std::array<int32_t, kSlotCount> prevResultChan{-1, -1, -1, -1, -1};
    std::array<int32_t, kSlotCount> curResultChan{-1, -1, -1, -1, -1};
    uint32_t fetchPending = 0;
    uint32_t slotMask = 0;
    uint8_t scalarHoldsVectorOp = 0;
    int32_t clauseLastAluWord = -1;
    int32_t clauseLastItem = -1;
    uint32_t aluClauseStart = 0;
    uint32_t fetchClauseStart = 0;
    uint8_t fetchFlag = 0;
    uint8_t clauseIndexFlag = 0;
    std::array<int32_t, 4> kcacheBuffer{};
    std::array<int32_t, 4> kcacheFirst{};
    std::array<int32_t, 4> kcacheMode{};
    std::array<int32_t, 4> kcacheIndex{};
    int32_t prevClauseGroups = 0;
    uint32_t predMoveInClause = 0;
    uint8_t sawOpcode350 = 0;
    uint8_t prevSawOpcode350 = 0;
    uint8_t sawKnDest = 0;
    uint8_t prevSawKnDest = 0;
    int32_t cfStackMax = 0;
    int32_t cfStackDepth = 0;
    int32_t cfStackDepthLocal = 0;
    int32_t cfStackBase = 0;
    int32_t cfStackDepthMax = 0;
    int32_t cfStackDepthMaxSaved = 0;
    uint8_t cfStackFlag = 0;
    int32_t cfStackExtraMax = 0;
    int32_t constReadCount = 0;
    std::array<VliwConstRead, 15> constReads{};
    uint32_t literalCount = 0;
    std::array<VliwLiteral, 4> literal{};
    std::array<int32_t, 4> exportCfIndex{-1, -1, -1, -1};
    ArenaVector<uint32_t> loopStack;
    ArenaVector<uint32_t> predSelStack;
    ArenaVector<uint32_t> ifStack;
    ArenaVector<uint32_t> jumpTableStack;
    ArenaVector<uint32_t> jumpTableEndStack;
    ArenaVector<uint32_t> cfTargetPending;
    ArenaVector<uint32_t> literalPatchList;
    uint32_t clauseKind = 0;
    int32_t exportArrayBase = -1;
    // Which constant buffers the constant-cache reads named, and which pairs of them overlap in a clause.
    uint32_t constBufferMask = 0;
    std::array<uint32_t, 32> bufferOverlapRows{};
    bool knFlag = false;
    // Parameter exports of the program, the stand-in of a program without one included.
    uint32_t parameterExportCount = 0;
    // The next parameter slot an export takes.
    uint32_t parameterCounter = 0;
    // The register of the copy after an export copy on chips 1 to 4; -1 before there is one.
    int32_t scratchRegister = -1;
    // The statistics of the stage: ALU groups, fetch words, control-flow words, instructions, registers.
    uint32_t statAluGroups = 0;
    uint32_t statFetches = 0;
    uint32_t statCfWords = 0;
    uint32_t statTotal = 0;
    uint32_t statRegisters = 0;
    uint32_t statAluClauses = 0;
    uint32_t statFetchClauses = 0;
    uint32_t statMergedClauses = 0;
    std::array<uint32_t, kSlotCount + 1> groupSizeCounts{};
    // The fetch buffers that the program reads: the highest one (-1 before any), those below 256, and the views
    // whose buffer an indexed read chooses.
    int32_t highestFetchBuffer = -1;
    std::bitset<256> usedFetchBuffers;
    uint64_t indexedBufferMask = 0;
    // The resources that texture fetches read, the same way; and whether a fetch reads a level or a comparison
    // outside a sample's own.
    int32_t highestResourceSlot = -1;
    std::bitset<256> usedResourceSlots;
    uint32_t indexedResourceMask = 0;
    uint8_t fetchMarked = 0;
    // The components that raw view reads fetch, counted for the views of the global buffer (0) and the two after
    // them; and the views that typed reads read.
    std::array<uint32_t, 3> viewReadComponents{};
    uint32_t viewReadMask = 0;
    // Bit b: constant buffer b is read through a fetch.
    uint32_t fetchBufferMask = 0;

private:
    ScCfg& Cfg() const;
    const VliwOpcodeRow& RowOf(IrOp op) const;
    bool IsFirstGenChip() const;
    vliw::VliwWord64 NewCfWord() const;
    void FlushFetchClause(uint32_t opcode);
    void FlushAluClause();
    // Appends the open clause to the previous ALU clause's word when nothing stands between them; false otherwise.
    bool MergeIntoPreviousAluClause();
    void EmitFetchSubroutineCall();
    void EncodeConstantSource(const ScInst& user, const ScInst& def, int channel, VliwEncodedSource& out);
    void EncodeKcacheSource(const ScInst& def, int channel, VliwEncodedSource& out);
    void RecordConstRead(int32_t key, uint32_t channel, bool hasValue, uint32_t value);
    void SetSource(uint32_t* w, int field, const VliwEncodedSource& encoded, bool rel, bool negate);
    void StartTextureWord();
    uint32_t FetchSourceRegister(const ScInst& inst, int record);
    void SetFetchSource(const ScInst& inst, int record, uint32_t reg);
    void SetFetchCoordModes(const ScInst& inst, bool arrayZ);
    void SetAuxiliaryFetch(const ScInst& inst, int record);
    void StartFetchWord(const ScInst& inst);
    // The relative mode of a memory-access register: that of the shared registers is written as 2.
    uint32_t MemoryRelMode(const ScInst& inst, int record);
    int32_t RegisterOfDef(const ScInst& inst, int record);

    const vliw::VliwFieldAccessors* fields_ = nullptr;
    VliwProgramStreams main_;
    VliwProgramStreams second_;
    VliwProgramLayout mainLayout_;
    VliwProgramLayout secondLayout_;
    std::span<uint32_t> image_;
    std::span<uint32_t> constantData_;
};

}  // namespace yub::sc

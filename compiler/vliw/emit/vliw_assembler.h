#pragma once

// The code generator of the VLIW targets. It turns the allocated IR into three streams of microcode words (control
// flow, ALU and fetch), forming ALU groups and clauses on the way, and lays them out as one program image.

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <span>

#include "compiler/containers/arena.h"
#include "compiler/containers/arena_vector.h"
#include "compiler/ir/code_generator.h"
#include "compiler/ir/opcodes/ir_op.h"
#include "compiler/ir/swizzle.h"
#include "compiler/vliw/isa/microcode_words.h"
#include "compiler/vliw/isa/select_codes.h"

namespace yub::sc {

class IfFooterBlock;
class ScCallBlock;
class ScCompiler;
class ScCfg;
class ScSubrEntryBlock;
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

// An output of a geometry shader as its copy program reads it: its usage, its usage index, the register that holds
// it in the ring and the channels written.
struct VliwCopyRecord {
    uint32_t kind = 0;
    uint32_t value = 0;
    uint32_t reg = 0;
    uint32_t mask = 0;
};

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
    static constexpr uint32_t kIndexedImage = 6;  // The image fetch of one element of an indexed store.
    static constexpr uint32_t kImage = 7;         // Image fetches: counters and tessellation factors.
};

// A call word and the subroutine it calls, while the subroutine's start may still be unknown.
struct VliwCallSite {
    const ScCallBlock* call = nullptr;
    int32_t word = -1;           // The call word's index; -1 until it is emitted.
    uint32_t calleeAddress = 0;  // Where the subroutine starts, once its entry is emitted.
};

// An IF or loop whose footer is still to come, and whether its else-arm has begun.
struct VliwOpenStructure {
    ScBlock* header = nullptr;
    bool inElse = false;
};

// A subroutine's deepest control-flow stack at any of its calls emitted so far.
struct VliwSubroutineNeed {
    const ScSubrEntryBlock* entry = nullptr;
    int32_t stackNeed = 0;
};

// The constant-cache locks of a clause word and the word after it: mode (0 none, 1 sixteen constants, 2 thirty-two,
// 3 a fixed form), buffer, first constant and index.
struct VliwKcacheLocks {
    std::array<int32_t, 4> mode{};
    std::array<int32_t, 4> buffer{};
    std::array<int32_t, 4> first{};
    std::array<int32_t, 4> index{};
};

// Whether two locks of one buffer overlap; locks with the same first constant do not.
bool KcacheLocksOverlap(int32_t modeA, int32_t bufferA, int32_t firstA, int32_t modeB, int32_t bufferB, int32_t firstB);

// The highest component 1-4 that one of four fetch selects names (select k counts as k + 1); 0 when none does.
uint32_t FetchComponentCount(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
// The data format that reads `components` 32-bit components; 0 for a count outside 1-4.
uint32_t VliwDataFormatForComponents(uint32_t components);
// Whether the instruction's one result lands in x: for a read of an image, a buffer or a view, exactly one channel is
// written and it takes the first component of the element; for any other instruction only x is written.
bool VliwSingleChannelFromX(const ScInst& inst);
// The comparison samples that are also given a bias of their level of detail.
bool VliwIsOpcodeSetC(const ScInst& inst);

class VliwAssembler final : public ScCodeGenerator {
public:
    static constexpr int kSlotCount = 5;
    static constexpr int kScalarSlot = 4;
    static constexpr uint32_t kClauseWordLimit = 128;
    // The two registers at the top of the file that a result only the next group reads is written to: a two-source
    // word writing one of them writes no register, and a three-source word, which has no write bit, writes one that
    // no later group reads.
    static constexpr int32_t kDiscardRegister = 127;
    static constexpr int32_t kSecondDiscardRegister = 126;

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
    bool TryCollapseIfDiamond(ScIfHeader& header, bool viaContinue) override {
        return EmitIfBreakOrContinue(header, viaContinue);
    }
    void OnIfBranchBlock(ScIfHeader& header) override { EmitElse(header); }
    void EndIfS() override { EmitIfFooterS(); }
    uint32_t MakeBranch(bool whenClear, int32_t boolConstant) override {
        return EmitCondJump(whenClear, static_cast<uint32_t>(boolConstant), false);
    }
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
    void EmitFormatLoad(ScInst& inst) override { EmitFetchInst(inst); }
    void EmitConstantLoad(ScInst& inst) override;
    void EmitIndexedLoad(ScInst& inst) override;
    void EmitIndexedWrite(ScInst& inst) override;
    void EmitUavLoad(ScInst& inst) override;
    void EmitUavWrite(ScInst& inst) override;
    void EmitScalarUavStore(ScInst& inst) override;
    void EmitGds(ScInst& inst) override;
    void EmitLocalRead(ScInst& inst) override;
    void RecordInputDecl(const ScInst& inst);
    // A literal declaration whose constant register the client loads: a loop constant, or a constant it supplies.
    void RecordConstantDecl(const ScInst& inst);
    void EmitLocalWrite(ScInst& inst) override;
    void EmitExport(ScInst& inst) override;
    void EmitGeometryOutput(ScInst& inst) override;
    void EmitFenceOrTimer(ScInst& inst) override;
    void EmitGlobalWaveSync(ScInst& inst) override { EmitCfMarker(inst); }
    void EmitSpecialPair(ScInst& inst) override;
    void EmitTableJump(ScInst& inst) override { EmitCfInstWord(inst); }
    void EmitSubrReturn(ScInst& inst) override;
    void NoteDstRegisters(const ScInst& inst) override { NoteDstUse(inst); }

    // The object and its program start.

    void Init();
    void BeginProgram();
    void InitVertexInputRegisters();
    void AppendCfWord(const vliw::VliwWord64& word);
    // The index of the next control-flow word, noted as one at which a branch lands: no clause merges into the
    // clause word before it.
    uint32_t LabelHere();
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
    // The instruction whose register holds the lane-activity counter of the counter form (w) and its compares (x).
    ScInst* GetScratchInst();
    // Gives the instructions of the list the predicate select in force around them.
    void SetPredicateSelect(ScBlock& block, uint32_t value);
    // Opens a region of the lanes whose counter says they run: an ALU clause that pushes, then a pop word.
    uint32_t EmitPredicatePush(uint32_t select);

    // Structured control flow.

    void EmitElse(ScIfHeader& header);
    void EmitIfFooterS();
    bool EmitIfBreakOrContinue(ScIfHeader& header, bool viaContinue);
    // A jump under a condition: when no lane is active (`always`), else when boolean constant `reg` is clear, or set
    // with `invert`.
    uint32_t EmitCondJump(bool invert, uint32_t reg, bool always);
    uint32_t EmitJump();
    // The words of the global wave operations and of a table jump's dispatch: neither generation has them.
    void EmitCfMarker(ScInst& inst);
    void EmitCfInstWord(ScInst& inst);
    void EmitCall(ScCallBlock& call);
    void EmitLoopStart(uint32_t constant, bool rep, bool usesDefault, bool pixel);
    // The instruction that decides an IF, as the form of the header computes it.
    ScInst* BuildIfPredicate(ScInst& cond, ScIfHeader& header);
    void RecordBranchConstant(ScIfHeader& header);
    IfFooterBlock* FindNestedIfFooter(IfFooterBlock& footer);
    IfFooterBlock* FindEnclosingIfFooter(IfFooterBlock& footer);
    int32_t CountCounterIfs(ScBlock& jump);
    void EmitLoopExitWord(bool isContinue);
    void EmitLoopJump(ScBlock& block, bool isContinue);
    // Places the instruction in the first group of the block; false when that is not legal.
    bool TryJoinFirstGroup(ScBlock& block, ScInst& inst);
    // Records that a word lands on the next word appended.
    void PatchJumpHere(uint32_t index) { PatchCfAddrToNext(index); }
    void NoteDstUse(const ScInst& inst);

    // Blocks and instruction lists.

    void PatchCfAddrToNext(uint32_t index);
    bool MoveToBlockEnd(ScBlock& block, ScInst& inst);
    // The block's instructions before `stop`, or all of them when it is null.
    void EmitInstList(ScBlock& block, const ScInst* stop = nullptr);
    uint32_t NextClauseKind(uint32_t kind, const ScInst& inst);
    // Copies the immediate constants that the instruction carries into the client's constant data.
    void StoreConstantTable(const ScInst& inst);
    bool PrevClauseChangesExecMask(const vliw::VliwWord64& clauseWord) const;

    // Helpers of the emitters.

    // Single fields of control-flow, ALU and fetch words.
    void SetCfBit31(uint32_t* word) const { fields_->SetCfBarrier(word, 1); }
    // The same bit, through the field of the ALU-clause words.
    void SetCfAluBit31(uint32_t* word) const { fields_->SetClauseBarrier(word, 1); }
    // Marks where a run of fetches starts and how many bytes less one each fetch reads; both targets fetch in runs.
    void SetFetchRun(uint32_t* word, bool start, uint32_t size) const {
        fields_->SetVtxMegaFetch(word, start);
        fields_->SetVtxMegaFetchCount(word, size);
    }
    // Nonzero for an ALU word of the three-source form.
    uint32_t AluOp3Bits(const uint32_t* word) const { return fields_->AluEncodingClass(word); }
    // 2 or 3 for an ALU-clause word.
    uint32_t CfOpcodeHighBits(const uint32_t* word) const { return fields_->CfEncodingClass(word); }
    uint32_t CfAluOpcode(const uint32_t* word) const { return fields_->ClauseOpcode(word); }
    void SetCfAluCount(uint32_t* word, uint32_t count) const { fields_->SetClauseCount(word, count); }
    uint32_t CfAluCount(const uint32_t* word) const { return fields_->ClauseCount(word); }
    uint32_t CfPopCount(const uint32_t* word) const { return fields_->CfPopCount(word); }
    void SetCfPixelFlag(uint32_t* word) const { fields_->SetCfValidPixelMode(word, 1); }
    // The opcode that closes a clause of vertex fetches and memory accesses.
    uint32_t FetchClauseBOpcode() const { return fields_->CfOpcodeFor(vliw::VliwCfRole::VertexClause); }
    int32_t HwOpcode(IrOp opcode) const;
    // Fails the compile on an instruction that no word of the generation does; the error's detail is its opcode, so
    // that the client can tell which one it was.
    [[noreturn]] void RefuseInstruction(const ScInst& inst);
    // Also records a float constant that the operand reads or writes through an index in the output's usage.
    bool SourceRelMode(const ScInst& inst, int operand, uint32_t& mode, uint8_t& clauseFlag);
    void MarkSourceIndexUsed(const ScInst& inst, int operand, int32_t code);
    uint32_t PredicateSelect(const ScInst& inst) const;
    // The channel that channel c of source i reads, a channel that the source reads where c reads none; an operation
    // of the scalar slot alone reads the source's w.
    int SrcSwizzleComp(const ScInst& inst, int src, int channel) const;
    void RecordSlotResult(int slot, int32_t reg, int32_t channel);

    // Fetch words.

    // The destination select of channel c of a fetch: 7 when the channel is not written.
    uint32_t FetchDstSelect(const ScInst& inst, int channel) const;
    // The fetch buffer of an indexed read of an unordered-access view; the compile fails where it is another view's.
    uint32_t IndexedFetchBuffer(const ScInst& inst);
    // Fails the compile where buffer `id` already holds another view or resource than `owner`.
    void ClaimFetchBuffer(uint32_t id, int64_t owner);
    void NoteFetchBuffer(uint32_t id);
    // Memory loads: constant buffers through vertex fetches, the memory areas through memory-read words.
    // A buffer read, a stage input of the geometry stage, an immediate constant or a buffer query: one vertex-fetch
    // word, left pending for the group flush.
    void EmitFetchInst(ScInst& inst);
    void EmitMemoryRead(ScInst& inst);
    void MarkAddedConstantUsed(const ScInst& inst, const ScInst& index);
    void EmitMemoryReadWord(ScInst& inst);
    void EmitScratchReadExport(ScInst& inst, const ScInst& memory, const ScInst& index);
    void SetExportElement(uint32_t* w, const ScInst& inst, const ScInst& index, uint32_t base, uint32_t type,
                          uint32_t rwGpr);
    // Stores into the memory areas through export words.
    void EmitMemoryWrite(ScInst& inst);
    // Writes and atomics on views through buffer-form export words; the operation code of one.
    void EmitBufferWrite(ScInst& inst);
    void EmitBufferWriteSimple(ScInst& inst);
    uint32_t BufferOpCode(const ScInst& inst) const;
    // Whether the word has an operation for the store or atomic; BufferOpCode gives 0 for those it has not.
    static bool HasBufferOperation(const ScInst& inst);
    // The register of the value of record `record`, as the allocation placed it (register 0 for a value that the
    // program never wrote).
    int32_t BufferRegister(const ScInst& inst, int record);
    // Counter steps and tessellation-factor stores through image-fetch words; the indexed form writes the word once
    // for each control point of a patch, under its own predicate.
    void EmitImageFetch(ScInst& inst);
    void EmitIndexedImageFetch(ScInst& inst, const vliw::VliwWord128& word);
    void EmitGdsAccess(ScInst& inst);
    // The projection that reads what an image fetch returns, which must follow it; null when none does.
    const ScInst* ImageFetchResult(const ScInst& inst);
    // Waits until the memory writes before it are acknowledged.
    void EmitWaitAck();
    void MarkLastOutput(ScBlock& block);
    void EmitWaitBefore(const ScInst& inst, bool leadsGroup);
    // After a store that asks for it: a wait and two writes, the second acknowledged, into two scratch elements of
    // their own.
    void EmitAckSequence();
    // Where scratch array n starts, in elements: the arrays lie in the order of their numbers, the spill array last.
    uint32_t ArrayBase(uint32_t n);
    // The elements of scratch array n.
    uint32_t ArrayLength(uint32_t n) const;
    // The elements that an access adds to its array's start.
    static uint32_t ArrayOffset(const ScInst& inst);
    // The element a load reads when its index is no register.
    uint32_t ConstantIndexOf(const ScInst& index) const;
    // The words that load what a texture fetch needs besides its coordinates; each is left pending.
    void EmitSetupFetch(const ScInst& inst, int record);
    void EmitGradientFetch(const ScInst& inst, int record);
    void EmitLastSourceFetch(const ScInst& inst, int record);
    // 2 when the gradients of a sample must be loaded, 0 when those of the fetch before it serve.
    uint32_t NeedsGradients(const ScInst& inst) const;
    // The words of a fetch clause that the instruction's emission writes: its own and those that load what its word
    // has no room for (gradients, a set-up operand, a cube array's slice).
    uint32_t FetchWordCount(const ScInst& inst) const;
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
    uint32_t BurstCountOf(const ScInst& inst, int32_t firstReg);
    void EmitRingWrite();
    // The stream-out copies of an exported register that the client's stream-out entries ask for.
    void EmitStreamOut(uint32_t outputId, uint32_t reg, uint32_t stream, VliwWordBuffer& cf, VliwWordBuffer& alu);
    // A move of one channel, a group of its own unless more follow before `last`.
    // An operand of a hand-made ALU word: its select and channel.
    struct VliwAluOperand {
        uint32_t select = 0;
        uint32_t channel = 0;
    };
    // A two-source ALU word that writes channel `dstChannel` of register `reg`.
    vliw::VliwWord64 AluWord(IrOp op, VliwAluOperand src0, VliwAluOperand src1, uint32_t reg, uint32_t dstChannel,
                             bool last) const;
    void AppendMoveWord(uint32_t select, uint32_t channel, uint32_t reg, uint32_t dstChannel, bool last,
                        VliwWordBuffer& buffer);
    void EmitOpcode390Group(ScInst& inst);
    VliwEncodedSource EncodeSource(const ScInst& inst, int record, int channel);
    int32_t DestRegister(const ScInst& inst);
    static uint32_t KcacheLockSize(int32_t mode) { return mode == 0 ? 0 : mode == 1 ? 16 : 32; }
    // Whether the open clause's locks fit those of the previous clause word `a` (and `b` after it): `merged` gives the
    // locks of the two together, `offset` how far each of the open clause's lock slots moves its selects.
    bool MergeKcacheLocks(const vliw::VliwWord64& a, const vliw::VliwWord64* b, VliwKcacheLocks& merged,
                          std::array<int32_t, 4>& offset) const;
    // Moves source 0, 1 or 2 of an ALU word by the offset of the lock slot its select lies in.
    void RebaseKcacheSelect(uint32_t* word, int source, const std::array<int32_t, 4>& offset) const;

    // Groups, clauses and the program.

    void FlushAluGroup();
    void FlushClause();  // Closes the open clause.
    void EmitProgramEnd(bool second);
    void FinishProgram();
    void LayoutProgram(bool second);
    // Lets jumps, pushes and elses take over the pops and jumps they land on.
    void FoldBranches(VliwWordBuffer& cf) const;
    int32_t GroupsInFlight();
    bool FetchesTakeOwnClauses();
    void EmitDummyParam(bool second);
    bool DropTrailingAluClause(bool second, bool& wordMustFollow);

    // The copy program of a geometry shader.

    // A position-like output that goes out in the misc vector: the register it was read into and its component.
    struct VliwMiscEntry {
        bool present = false;
        uint32_t reg = 0;
        uint32_t readInto = 0;
        uint32_t component = 0;
    };
    void EmitStreamOutputs(std::span<VliwCopyRecord> records, uint32_t stream, bool exported, bool first);
    void SortOutputRecords(std::span<VliwCopyRecord> records, bool exported, bool& hasPosition, bool& hasOther);
    void EmitRingReads(std::span<const uint32_t> regs, uint32_t first);
    void EmitType1Export(const VliwCopyRecord& record, uint32_t reg, uint32_t distanceGroups, uint32_t stream);
    void EmitParamExport(std::span<const uint32_t> regs, uint32_t base, uint32_t first, uint32_t burst, uint32_t stream,
                         VliwWordBuffer& cf);
    void EmitParamBursts(std::span<VliwCopyRecord> records, uint32_t first, uint32_t base, uint32_t registers,
                         uint32_t stream);
    void EmitMiscVector(std::span<VliwMiscEntry> list, uint32_t stream);
    void EmitDefaultType1Export();
    uint32_t EmitStreamSelect(bool first, uint32_t stream);
    void PatchStreamBranch(uint32_t select, uint32_t skip, uint32_t pop, uint32_t after);
    // Appends the words to the program's control-flow words; the index of the last.
    uint32_t AppendCfWords(const VliwWordBuffer& words);
    // The highest register that an ALU word writes, -1 when none does.
    int32_t HighestRegisterUsed() const;
    // Decides which reads of known constants take a constant port and which a literal dword.
    void SettleConstantReads();
    void ApplyLiteralConstants();
    void AssignBankSwizzles();
    uint32_t CodeSizeBytes() const;
    // The control-flow stack entries the program needs, and the extra reserve: the deepest use with what each
    // subroutine reserves for its calls, or, when a subroutine was emitted before one of its calls and so reserved
    // too little, the deepest subroutine nesting over the main program's.
    int32_t StackSize() const {
        return (hasUnresolvedCall ? cfStackDepthMax * 32 + cfStackDepthMaxSaved : cfStackMax) + cfStackExtraMax;
    }
    void WriteOutput();
    void BuildSecondProgram();
    // The image of the main program, or of the copy program, in its output memory, and its size in bytes.
    void* CopyProgram(bool second, uint32_t& size);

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
    // Whether the words of a pixel program may carry valid-pixel mode, in which the killed pixels stop: only when no
    // instruction takes its quad's values, which a killed pixel has to go on computing for its neighbours.
    bool pixelFlags = false;
    std::array<vliw::VliwWord64, kSlotCount> slotWord{};
    vliw::VliwWord128 fetchWord{};
    std::bitset<kClauseWordLimit> clauseWordSet;
    std::bitset<kClauseWordLimit> prevClauseWordSet;
    uint8_t fetchSubroutineCalled = 0;
    uint32_t arrayTotal = 0;
    // The running totals of the scratch arrays' sizes: the first element past array n - 1 is entry n - 1.
    ArenaVector<uint32_t> arrayTotals;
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
    // Set when the open clause's first group only keeps it apart from the clause before: a merge into that clause
    // drops the group (under the option of merged counter footers). No emitter of these targets sets it.
    uint8_t firstGroupRemovable = 0;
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
    int32_t cfStackExtraMax = 0;
    int32_t constReadCount = 0;
    std::array<VliwConstRead, 15> constReads{};
    uint32_t literalCount = 0;
    std::array<VliwLiteral, 4> literal{};
    std::array<int32_t, 4> exportCfIndex{-1, -1, -1, -1};
    // Those of the copy program, while the main program's are set aside.
    std::array<int32_t, 4> secondExportCfIndex{-1, -1, -1, -1};
    // The parameter export among control-flow words still to be appended, by its index among them.
    int32_t pendingParamExport = -1;
    // For each open loop, the break and continue words that its loop-end word is to receive.
    ArenaVector<ArenaVector<uint32_t>*> loopExitLists;
    // For each open loop, the index of the first word of its body.
    ArenaVector<uint32_t> loopStartStack;
    ArenaVector<uint32_t> predSelStack;
    // Two entries for each open IF of the stack form: its push word and its skip or else jump (0 for none).
    ArenaVector<uint32_t> ifStack;
    ArenaVector<uint32_t> jumpTableStack;
    ArenaVector<uint32_t> jumpTableEndStack;
    ArenaVector<uint32_t> cfTargetPending;
    ArenaVector<uint32_t> literalPatchList;
    uint32_t clauseKind = 0;
    int32_t exportArrayBase = -1;
    ScInst* scratchInst = nullptr;
    // Restores the predicate from the counter before the groups of a clause with predicated instructions.
    ScInst* predCopyInst = nullptr;
    ArenaVector<VliwOpenStructure> openStructures;
    ArenaVector<VliwCallSite> callSites;
    ArenaVector<VliwSubroutineNeed> subroutineNeeds;
    // A subroutine was emitted before one of its calls.
    bool hasUnresolvedCall = false;
    // The word of the target's designated barrier instruction has been emitted.
    bool extraCallWordDone = false;
    // Instructions the control-flow emitters made, control-flow words they saved, elses merged into a clause.
    uint32_t statGeneratedInsts = 0;
    uint32_t statSavedCfWords = 0;
    uint32_t statElseMerges = 0;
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
    // What each fetch buffer holds: the view of an indexed read, or kResourceOwner for a resource or a buffer of the
    // driver's own.
    static constexpr int64_t kResourceOwner = -1;
    struct FetchBufferOwner {
        uint32_t buffer;
        int64_t owner;
    };
    ArenaVector<FetchBufferOwner> fetchBufferOwners;  // In the pass arena: the assembler itself is never destroyed.
    uint64_t indexedBufferMask = 0;
    // The resources that texture fetches read, the same way; and whether a fetch reads a level or a comparison
    // outside a sample's own.
    int32_t highestResourceSlot = -1;
    std::bitset<256> usedResourceSlots;
    uint32_t indexedResourceMask = 0;
    uint8_t fetchMarked = 0;
    // The components that raw view reads fetch, and the reads that only return an atomic's old value, counted for the
    // views of the global buffer (0) and the two after them; and the views that typed reads read.
    std::array<uint32_t, 3> viewReadComponents{};
    uint32_t& ViewReadCount(int32_t view);
    uint32_t viewReadMask = 0;
    // Bit b: constant buffer b is read through a fetch.
    uint32_t fetchBufferMask = 0;

private:
    ScCfg& Cfg() const;
    const VliwOpcodeRow& RowOf(IrOp op) const;
    bool IsFirstGenChip() const;
    vliw::VliwWord64 NewCfWord() const;
    void FlushSecondAluClause();
    void FlushFetchClause(uint32_t opcode);
    void FlushAluClause();
    // Appends the open clause to the previous ALU clause's word when nothing stands between them; false otherwise.
    bool MergeIntoPreviousAluClause();
    void DropFirstGroupOfClause();
    void EmitFetchSubroutineCall();
    void EncodeConstantSource(const ScInst& user, const ScInst& def, int channel, VliwEncodedSource& out);
    void EncodeKcacheSource(const ScInst& def, int channel, VliwEncodedSource& out);
    void RecordConstRead(int32_t key, uint32_t channel, bool hasValue, uint32_t value);
    void SetSource(uint32_t* w, int field, const VliwEncodedSource& encoded, bool rel, bool negate);
    void StartTextureWord();
    // The register that a fetch or export word names for the value `def` defines. A value that the program never
    // wrote has none: every register holds one of the values it may be, and the word names register 0.
    uint32_t NamedRegister(const ScInst& def);
    // Whether a memory access addresses its element through the register of `index` (its constant index otherwise):
    // a value that the program never wrote is no register write, and the access takes its constant index.
    static bool IndexesThroughRegister(const ScInst& index);
    // Writes the register and selects of source record `record`, whose value `def` defines.
    void SetFetchSource(const ScInst& inst, int record, const ScInst& def);
    void SetFetchCoordModes(const ScInst& inst, bool arrayZ);
    void SetAuxiliaryFetch(const ScInst& inst, int record);
    void StartFetchWord(const ScInst& inst);
    // The relative mode of a memory-access register: that of the shared registers is written as 2.
    uint32_t MemoryRelMode(const ScInst& inst, int record);
    // The control-flow stack entries in use, rounded up, and the hardware's limit.
    int32_t StackEntriesInUse() const;
    int32_t StackEntryLimit() const;
    // Instructions on the scratch register.
    ScInst* NewScratchOp(IrOp opcode, uint32_t channel);
    void ReadScratch(ScInst& inst, int record, uint32_t channel);
    void ReadLiteral(ScInst& inst, int record, uint32_t bits);
    ScInst* NewPredicateOp(IrOp opcode);
    // Emits one instruction as an ALU group of its own and counts it.
    void EmitAluInstAlone(ScInst& inst);
    void EmitBlockInsts(ScBlock& block) { EmitInstList(block); }
    bool IsCounterForm(const ScBlock& block) const;
    void NoteNoPixelFlag(ScIfHeader& header, const ScInst& cond);
    int32_t IfNesting(const ScIfHeader& header) const;
    uint32_t DefaultLoopConstant() const;
    uint32_t LoopConstantOf(const ScLoopHeader& header) const;
    VliwCallSite& CallSiteOf(const ScCallBlock& call);
    VliwSubroutineNeed& NeedOf(const ScSubrEntryBlock& entry);
    void ClearAluGroup();
    // An ALU clause that pushes and leaves active the lanes that the counter lets run.
    void OpenPredicatedRegion();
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

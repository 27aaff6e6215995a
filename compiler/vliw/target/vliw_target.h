#pragma once

// The targets of the VLIW generations, whose back end packs the IR itself into groups of five slots and emits microcode
// from it: VliwTarget for chips 1 to 4 and VliwTargetGen5 for chips 5 and 6.

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <span>

#include "compiler/include/vliw_program_info.h"
#include "compiler/include/vliw_shader_interface.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/isa/alu_ops.h"
#include "compiler/vliw/isa/microcode_words.h"
#include "compiler/vliw/target/opcode_rows.h"
#include "support/bits.h"

namespace yub::sc {

struct ScCompileOutput;
struct ScVliwProgramInfo;
class VliwAluGroupChecker;
class VliwAssembler;
class VliwClauseTracker;

// The nine words that the packing score of the output record is computed from (PackingScore).
struct VliwTuningParams {
    float slots = 5;        // The slots of a group.
    float fill = 0.8f;      // The share of them that a well packed program fills on average.
    float minB = 2;         // The fewest ALU clauses, and
    float minA = 8;         // the fewest ALU words, of a program that is scored.
    float under = 0.2f;     // The tolerance of a program with fewer words per clause than `ratio`, and
    float over = 0.75f;     // of one with more.
    float ratio = 4;        // The words per clause that the score is centred on.
    float base = 6;         // The words per group below which no program is scored, and
    float perGroup = 2.0f;  // what each group adds to that bound, which stops at 16.
};

// The outputs of a vertex or domain shader that go with the position.
struct VliwStageFacts {
    bool writesPointSize = false;
    bool writesRenderTargetIndex = false;
    bool writesViewportIndex = false;
    bool writesMiscExport = false;
};

// An output declaration that the exports of a shader record for the stage that reads them.
struct VliwOutputDecl {
    uint32_t reg = 0;
    uint32_t kind = 0;
    uint32_t index = 0;
    uint32_t componentMask = 0;
    uint32_t second = 0;
    std::array<uint8_t, 4> selects{4, 4, 4, 4};
    std::array<uint8_t, 4> selectsB{4, 4, 4, 4};
};

// What the exports of a shader leave on the target.
struct VliwExportFacts {
    static constexpr uint32_t kMaxDecls = 48;

    uint32_t parameterExportCount = 0;
    int32_t pixelExportStart = -1;  // The byte offset of the first colour export word.
    uint32_t pixelOutputExtent = 0;
    std::array<uint32_t, 2> clipMasks{};  // Clip and cull distances.
    int32_t highestColorTarget = -1;
    bool writesDepth = false;
    bool writesStencil = false;
    bool writesSampleMask = false;
    std::array<VliwOutputDecl, kMaxDecls> decls{};
    uint32_t declCount = 0;
    // The input declarations: the register that each input arrives in.
    std::array<VliwOutputDecl, kMaxDecls> inputDecls{};
    uint32_t inputDeclCount = 0;
    // The end of the highest scratch element that stores write; the acknowledgement sequence takes the two elements
    // after it.
    uint32_t scratchExtent = 0;
    // Bit r: view r is written by a buffer word; by an atomic operation.
    uint32_t bufferUseMask = 0;
    uint32_t bufferAtomicMask = 0;
    // The loop constants that the program's declarations define, and how many declarations told the client of
    // constants it loads.
    ScTable<ScVliwLoopConstant, ScVliwProgramInfo::kLoopConstantCount> loopConstants;
    uint32_t constantDeclCount = 0;
};

// The pixel inputs that the hardware loads values of its own into, as the code generator finds their declarations:
// the register of each (-1 where the shader declares none) and how it is declared, and the highest register of the
// other inputs.
struct VliwSpecialInputs {
    int32_t maxOrdinaryReg = -1;
    // The window position: whether it is interpolated at the centroid, or at each sample, and read in z.
    int32_t positionReg = -1;
    bool positionAtCentroid = false;
    bool positionAtSample = false;
    bool positionReadsZ = false;
    int32_t fogReg = -1;
    int32_t faceReg = -1;
    uint32_t faceChannel = 0;
    int32_t sampleIndexReg = -1;
    int32_t primitiveCoordReg = -1;  // The point-sprite or the primitive-type register.
    int32_t pixelAddressReg = -1;
};

// What the copy program of a geometry shader leaves for its output record.
struct VliwCopyFacts {
    int32_t highestRegister = 0;  // Register 0 holds the ring address.
    uint32_t registers = 0;
    bool writesRenderTargetIndex = false;
    bool writesViewportIndex = false;
    bool miscVectorUsed = false;
    // Bit c: channel c of the first vector of clip or cull distances, bit 4 + c of the second.
    uint8_t clipMask = 0;
    uint8_t cullMask = 0;
};

// The counts that the code generator leaves for the output record.
struct VliwProgramCounts {
    int32_t stackDepth = 0;                     // Control-flow stack entries.
    std::array<uint32_t, 6> groupSizeCounts{};  // ALU groups by their slots, 1 to 5.
    uint32_t aluGroups = 0;
    uint32_t aluClauses = 0;
    uint32_t cfWords = 0;
    uint32_t aluWords = 0;
    uint32_t fetchWords = 0;
    int32_t highestRegister = -1;
    ScTable<ScVliwFetchedView, ScVliwProgramInfo::kMaxFetchedViews> fetchedViews;
    // Two words of a geometry shader that the output record combines into one: the first as it stands, the second an
    // eleven-bit mask. Nothing on these targets sets either.
    uint32_t geometryWordBase = 0;
    uint32_t geometryWordMask = 0;
};

class VliwTarget : public TargetRoot {
public:
    // The first of the registers that the target keeps for itself.
    static constexpr int32_t GetReservedRegBase() { return 16; }
    static constexpr int32_t kForwardingRegCount = 2;
    static constexpr int32_t kTempLimit = 12;
    static constexpr uint32_t kRingItemsLessOne = 0;

    // With `installTables` the target takes a private copy of its lineage's opcode table.
    VliwTarget(ScCompiler& compiler, bool installTables = true);
    ~VliwTarget() override;

    // False when memory for the target's tables or checker ran out.
    bool IsComplete() const;

    // The lineage.

    bool IsVliw() const override { return true; }
    bool IsVliwSlotModel() const override { return true; }
    // The vertex and instance ids are in r0.
    int32_t FirstVertexInputReg() const override { return 1; }
    uint32_t ChipValue() const;
    vliw::VliwGeneration MicrocodeGeneration() const {
        return IsVliwGen5() ? vliw::VliwGeneration::Second : vliw::VliwGeneration::First;
    }
    // Whether interface records say which channels each output writes: not on chips 1 and 2.
    virtual bool RecordsWrittenChannels() const;
    // Questions whose answer tells the two lineages apart: the first (chips 1 to 4) says yes to the first three, the
    // second (chips 5 and 6) to the other two. The second lineage alone marks memory waits (IsGen5A), and numbers
    // its colour exports without gaps, enabling each target that it exports on its own (IsGen5B).
    virtual bool IsBaseGenA() const { return true; }
    virtual bool IsBaseGenB() const { return true; }
    virtual bool IsBaseGenC() const { return true; }
    virtual bool IsGen5A() const { return false; }
    virtual bool IsGen5B() const { return false; }
    uint32_t GetRecordFieldByMode(uint32_t namesSampler, uint32_t token) const override {
        return SamplerNumberOf(namesSampler, token);
    }
    // Answers that both lineages give alike.
    static constexpr bool VliwFalseA() { return false; }
    static constexpr int32_t VliwZeroA(int32_t /*a*/) { return 0; }
    static constexpr bool VliwFalseC() { return false; }
    static constexpr bool VliwTrueA() { return true; }
    static constexpr int32_t GetSeven() { return 7; }
    static constexpr void IgnoreTwoArgsC(uint32_t /*a*/, uint32_t /*b*/) {}
    // The chips that refuse the declaration of double exports under the client's option refuse these doubles too.
    bool ActionCondition143() const override { return ChipValue() > 2; }
    bool IsChip6() const { return IsVliwGen5() && ChipValue() == 6; }
    bool IsNotChip4() const { return !IsVliwGen5() && ChipValue() != 4; }
    // Where a gather's destination takes each texel from: chip 4 gathers in the order of the shader language, the
    // others in the legacy order, which the legacy rule keeps.
    Swizzle FetchSwizzleFor(bool legacy) const;
    // Constant-cache locks of one buffer that overlap without starting together cannot share a clause word.
    bool NeedsKcacheOverlapCheck() const { return IsNotChip4(); }
    // The first generation runs a conditional jump right after a word that jumps land on only behind a filler.
    bool NeedsCfNopAfterLanding() const { return !IsVliwGen5(); }
    // Fetch buffers 0-127 are the shader's resources, 128-143 its constant buffers and immediate constants, 154 and
    // up its views: the dispatch constants take a buffer of their own between them.
    static constexpr int32_t kDispatchConstantsBuffer = 144;
    int32_t DispatchConstantsResource() const override { return kDispatchConstantsBuffer; }
    // The driver's fetch buffers that the compile input names: the sample count and the first row of the sample
    // pattern of each resource, the rasteriser's at entry 128, and the sample positions, a row each.
    static constexpr int32_t kRasterizerInfoEntry = 128;
    DriverTable ResourceInfoTable() const override;
    // The driver's fetch buffer of each sampler's level-of-detail bias and range, a row each.
    int32_t SamplerInfoTable() const override;
    int32_t InternalConstBuffer() const override;
    int32_t ExtraResourceNumber() const override;
    int32_t SamplePositionBuffer() const override;
    // The driver's tessellation constants, a constant buffer that the compile input names, laid out as the machine
    // targets lay them out.
    int32_t TessParamBuffer() const override;
    RegChannel LocateTessParam(TessParam param) const override { return DriverTessParamLocation(param); }

    // Tables.

    const VliwOpcodeTable& OpcodeTable() const { return *opcodeTable_; }
    const VliwOpcodeRow& OpcodeRow(IrOp op) const { return (*opcodeTable_)[op]; }
    // An ALU word or a fetch word of the microcode; the machine code's opcodes are not the chips'.
    bool SupportsOpcode(IrOp opcode) const override;

    // The rewrites of single instructions that the middle passes ask for.
    void VliwPreRewriteInst(ScInst& inst) override;
    void ApplyInstRewrites(ScInst& inst, ScCfg& cfg) override;
    bool SimplifyUse(ScInst* user, int srcIndex, ScInst& inst, ScCfg& cfg) override;
    bool FoldBranchCondition(ScInst& branch, ScCfg& cfg) override;
    // Turns a load of a constant at a literal element into a read through the constant cache, in place.
    static void MakeConstantCacheRead(ScInst& load);
    // Makes the private copy of the lineage's opcode table anew; earlier changes to it are lost.
    virtual void InstallOpcodeTable();
    VliwOpcodeTable* PrivateOpcodeTable() { return privateOpcodeTable_; }
    // The same for the table of IL opcodes, which the first lineage copies too. Once the target is made, running out
    // of memory for the copy abandons the compile.
    virtual void InstallIlOpcodeTable();
    const IlOpcodeTable& IlOpcodes() const override { return *ilOpcodeTable_; }
    IlOpcodeTable* PrivateIlOpcodeTable() { return privateIlOpcodeTable_; }

    // Makes the field accessors of the target's microcode generation in the compiler arena, for the emission of a
    // shader; an arena that runs out abandons the compile, so the result is never null.
    const vliw::VliwFieldAccessors& CreateFieldAccessors();
    // Those made last; CreateFieldAccessors must have run.
    const vliw::VliwFieldAccessors& FieldAccessors() const { return *fieldAccessors_; }

    // The group checker and the clause tracker that the group formation asks.
    VliwAluGroupChecker& GroupChecker() const { return *groupChecker_; }
    VliwClauseTracker& ClauseTracker() const { return *clauseTracker_; }
    // Whether the members of a group, linked by ChainedToNext from `first`, can issue together.
    bool CanIssueAsOneGroup(ScInst& first) const;
    // Whether an instruction added to a group makes a hazard, given the group formation's word, and whether it takes
    // on the hazard of the group before it: no instruction does either on these chips.
    virtual bool ScalarHazardTest(const ScInst& /*inst*/, uint32_t /*modeWord*/) const { return false; }
    virtual bool ScalarHazardFollowTest(const ScInst& /*inst*/) const { return false; }

    // The steps of a compile.

    // Adapts the private tables to the chip and to the compile's options.
    void BeforeIlTranslation() override;
    void BeginShader() override;
    void ResetCompileState() override { compileWord_ = 0; }
    // The constants whose values the client gives are read as those values.
    void AfterIlTranslation(ScCfg& cfg) override;
    // Steps of AfterIlTranslation that neither lineage takes: one for a stage (vertex, pixel after its inputs are
    // lowered, geometry, geometry of several streams, hull, domain), then one for every stage, and one for a vertex
    // shader whose mode asks for it, which no mode does here.
    virtual void Stage0Hook(ScCfg& /*cfg*/) {}
    virtual void Stage1HookB(ScCfg& /*cfg*/) {}
    // The first step of a geometry shader's.
    virtual void ClearStage2Word() { stage2Word_ = 0; }
    uint32_t Stage2Word() const { return stage2Word_; }
    virtual void Stage2HookA() {}
    virtual void Stage2HookB() {}
    virtual void Stage4Hook() {}
    virtual void Stage5Hook() {}
    virtual void AfterIlStageHook() {}
    virtual bool IsStage0ModeB() const { return false; }
    virtual void Stage0ModeBHook() {}
    void CompletePositionExport(ScInst* positionExport, ScCfg& cfg) override;
    void RunStageTargetPasses(ScCfg& cfg) override;
    void LateLowering(ScCfg& cfg) override;
    // On the lineage that asks for it (IsGen5A), marks which memory writes are acknowledged and which reads wait for
    // them.
    void AfterMiddlePasses(ScCfg& cfg) override;
    void VliwOptimize(ScCfg& cfg) override;
    void VliwCleanup(ScCfg& cfg) override;
    bool CanFlattenIf(const ScIfHeader& header) const override;
    // Gives every IF whose then-arm is an empty block leading straight to the footer, and whose else-arm holds code,
    // the arms the other way round, so that the branch falls into the arm with code.
    static void NormalizeIfArms(ScCfg& cfg);
    // Declares the pixel inputs that the hardware delivers in forms of its own (the point-sprite coordinates, the
    // primitive type, the fog, the face and the pixel address) as they arrive, and gives the shader what it reads:
    // with the window position adjusted as its declaration asks.
    static void FixPixelInputs(ScCfg& cfg);
    void LowerSpecialInsts(ScCfg& cfg);
    // Gives each output store of a geometry shader of several streams the stream of the emit that follows it, and
    // removes the stores that no emit follows or whose emit's stream lacks the output.
    void ResolveOpcode273(ScCfg& cfg);
    // Whether output register `reg` belongs to stream `stream`, as the shader declares it: only the exported stream
    // has outputs here, since the emits of the others are dropped.
    bool IsClassSlotUsed(int32_t stream, int32_t reg) const;
    // Gives a geometry shader's stores the place in the ring of the vertex that the next emit sends on.
    void EmitStage2Setup(ScCfg& cfg);
    // The vertices that a lane's ring holds: the most that the shader emits, and a spare one for the stores after.
    static uint32_t RingVertexCapacity(const ScCfg& cfg);
    // The registers of a vertex in a geometry shader's ring: one for each output up to the highest declared or
    // stored. Set by EmitStage2Setup.
    uint32_t GeometryItemRegisters() const { return geometryItemRegisters_; }
    void ScanStageExports(ScCfg& cfg);
    // A pixel shader's colour exports, by the render target that each writes. The translation registers each one at
    // its target; the second lineage then numbers them from 0 without gaps, in the order of their targets, and the
    // output record's enable mask names the targets: the hardware sends the k-th colour export to the k-th target
    // that the mask enables. The first lineage keeps the targets' numbers.
    static constexpr size_t kIndexedInstCount = 8;
    void NoteColorExport(ScInst& inst) override { RegisterInstByIndex(inst); }
    // Stores the export at its target and returns the target; an export of a target past the eight abandons the
    // compile.
    int32_t RegisterInstByIndex(ScInst& inst);
    void CompactColorExports(ScCfg& cfg) override { PrepareBlocks(cfg); }
    void PrepareBlocks(ScCfg& cfg);
    const std::array<ScInst*, kIndexedInstCount>& IndexedInsts() const { return indexedInsts_; }
    void AssignSpecialRegs(ScCfg& cfg);
    // Gives a pixel shader's inputs the registers that the hardware loads them into.
    void AssignStageInputs(ScCfg& cfg);
    const VliwStageFacts& StageFacts() const { return stageFacts_; }
    VliwExportFacts& ExportFacts() { return exportFacts_; }
    const VliwExportFacts& ExportFacts() const { return exportFacts_; }
    VliwProgramCounts& ProgramCounts() { return programCounts_; }
    // The instruction whose barrier block takes the marked-call word in place of its own: none unless the target
    // designates one for the shader, and neither generation does.
    const ScInst* MarkedInst() const { return markedInst_; }
    void DesignateMarkedInst(const ScInst* inst) { markedInst_ = inst; }
    // Whether a constant-buffer load through a fetch word marks in the stage's indexed-use set the constant that its
    // index adds to a register, for loads of the buffer that DefaultConstantBuffer names. Neither lineage does, and
    // neither names a buffer (-1).
    bool MarksUsedConstants() const { return marksUsedConstants_; }
    int32_t DefaultConstantBuffer() const { return defaultConstantBuffer_; }
    void MarkUsedConstantsOf(int32_t buffer) {
        marksUsedConstants_ = true;
        defaultConstantBuffer_ = buffer;
    }
    // The fetch buffer of an indexed view read whose instruction asks for the target's buffer in place of the view's:
    // buffer 0 on both lineages.
    static constexpr uint32_t FetchBufferOverride(const ScInst& /*inst*/, int32_t /*view*/) { return 0; }
    // The resources that the stage marks for the four-texel workaround, its second resource flag set: none unless
    // marked.
    bool StageResourceFlag(uint32_t number) const {
        return number < fetch4Resources_.size() && fetch4Resources_.test(number);
    }
    void MarkStageResourceFlag(uint32_t number) {
        if (number < fetch4Resources_.size()) {
            fetch4Resources_.set(number);
        }
    }
    // Client memory for a program's image of `size` bytes: the main program's, or with `mainProgram` false a geometry
    // shader's copy program's. A client that gives none abandons the compile as out of memory.
    void* AllocProgramMemory(uint32_t size, bool mainProgram) const;
    // The low eleven bits of a mask, moved to bits 16-26.
    static constexpr uint32_t ExpandWriteMask11(uint32_t mask) { return (mask & 0x7FFu) << 16; }
    // Records an output declaration; past the last entry the compile is abandoned.
    void AddOutputDecl(uint32_t reg, uint32_t kind, uint32_t index, uint32_t componentMask, uint32_t second);
    // Records where a pixel shader's input declaration puts the values that the hardware loads, by what each
    // written channel carries.
    virtual void RecordSpecialOutput(const ScInst& inst, int32_t reg);
    const VliwSpecialInputs& SpecialInputs() const { return specialInputs_; }
    // Records that input `index` of usage `kind` arrives in register `reg`, in the channels of `componentMask`.
    void AddInputDecl(uint32_t kind, uint32_t index, uint32_t reg, uint32_t componentMask);
    void RecordOutputDecl(uint32_t reg, uint32_t kind, std::array<uint8_t, 4> selects, std::array<uint8_t, 4> selectsB,
                          uint32_t componentMask);
    bool VertexFeedsGeometry() const override;
    // A vertex shader that exports to the rasteriser passes the primitive id on as one more output.
    bool PassesPrimitiveId() const;
    // A pixel shader that reads the primitive id takes it from such an output.
    bool ReadsPassedPrimitiveId() const;
    // Whether the stage's outputs go to a ring that the next stage reads.
    bool ExportsToRing() const { return FeedsGeometry(); }
    bool ExportsToRingAlt() const { return false; }
    // Items of the ring that a vertex-like lane writes: one, whose place the lane's ring address gives. (A geometry
    // lane writes a vertex after another, RingVertexCapacity of them.)
    uint32_t RingArrayBase() const { return kRingItemsLessOne + 1; }
    // The targets serve stream 0 alone (the emits and cuts of other streams are dropped), and it is the stream the
    // copy program exports: its ring is the ring, and it is active whether or not the shader names it.
    uint32_t RingArrayBaseFor(uint32_t /*stream*/) const { return RingArrayBase(); }
    uint32_t StreamCount() const override { return 1; }
    bool IsStreamActive(uint32_t stream) const { return stream == ExportedStream(); }
    uint32_t ExportedStream() const { return 0; }
    // The registers of a ring item: one for each output up to the highest declared.
    uint32_t RingItemRegisters() const;
    // Fetches of one clause that the client allows; 0 when it sets no limit.
    uint32_t FetchClauseLimit() const { return 0; }
    // Ring reads of adjacent registers may go as one read of two.
    bool SupportsFetchRuns() const { return true; }
    // Builds the copy program of a geometry shader into the assembler's streams, from the declared outputs; the
    // output declarations then describe the copy program's exports.
    void BuildCopyProgram(VliwAssembler& assembler);
    VliwCopyFacts& CopyFacts() { return copyFacts_; }
    const VliwCopyFacts& CopyFacts() const { return copyFacts_; }
    // The client gives the VLIW targets no layout word for clip distances: they go to the vector after the position.
    uint32_t ClipDistanceLayoutWord() const { return 0; }
    bool AccumulatesPixelExtent() const { return false; }
    // The client asks for no acknowledgement of every memory write on these targets.
    bool ForcesExportAck() const { return false; }
    // Neither generation asks a memory read of global memory whose one result lands in x to say so.
    bool WantsSingleChannelFlag() const { return false; }
    bool HasStreamOut() const { return GetRecordEntryCount() != 0; }

    // The client's stream-out record: whether the client asks for stream-out, its entries, five words each (the
    // output register, the dword offset, the buffer, the component mask and the stream; 0 past the last entry), and
    // the dword stride of each of the four buffers.
    bool ClientFlagBit3() const;
    uint32_t GetRecordEntryCount() const;
    uint32_t GetRecordEntryWord0(uint32_t i) const;
    uint32_t GetRecordEntryWord1(uint32_t i) const;
    uint32_t GetRecordEntryWord2(uint32_t i) const;
    uint32_t GetRecordEntryWord3(uint32_t i) const;
    uint32_t GetRecordEntryWord4(uint32_t i) const;
    // Whether an entry begins with `outputId`: streams that output out.
    bool HasRecordEntry(uint32_t outputId) const;
    uint32_t GetRecordSlotWord(uint32_t buffer) const;
    ScCodeGenerator* CreateCodeGenerator() override;
    void EmitShader() override;
    // The parts of the output record that EmitShader writes for every stage.
    void EmitCommonInfo(ScCompileOutput& out);
    void EmitInterfaceDecls(ScVliwProgramInfo& info) const;
    void EmitStreamOutInfo(ScVliwProgramInfo& info) const;
    void EmitStageModeInfo(ScVliwProgramInfo& info) const;
    void EmitSpecialInputs(ScVliwSpecialInputs& out) const;
    // The two colour-mask words of a pixel shader: the components of each target, and the targets. The second
    // lineage enables the targets of the registered exports; the first, every target up to the highest export.
    uint32_t EmitColorComponentMasks() const;
    uint32_t EmitColorEnableMask() const;
    // The packing score of a program from its average ALU slots per group and three of its counts.
    static float PackingScore(float averageSlots, float a, float b, float c);
    bool PopFlagBit() override;

    // The client's record.

    const ScVliwShaderInterface& Record() const;
    // The operand kind of the registers that the client names.
    static constexpr uint32_t kClientRegisterKind = 0x80;
    int32_t GetUserRegA(uint32_t& outKind) const override;
    int32_t GetUserRegB() const override { return UserReg(1); }
    int32_t GetUserRegC() const override { return UserReg(2); }
    int32_t GetUserRegD() const override { return UserReg(3); }
    int32_t GetUserRegE() const override { return UserReg(4); }
    int32_t GetUserRegF() const override { return UserReg(5); }
    int32_t GetUserRegG() const override { return UserReg(6); }
    uint32_t GetRecordValueD() const override { return Record().valueD; }
    virtual uint32_t GetRecordValueE() const { return Record().valueE; }
    virtual uint32_t GetRecordValueF() const { return Record().valueF; }
    virtual uint32_t GetRecordValueG() const { return Record().valueG; }
    virtual bool RecordTestA(const ScCfg& /*cfg*/) const { return Record().testA != 0; }
    virtual bool RecordTestB() const { return Record().testB != 0; }
    // A domain shader of stage mode 2.
    virtual bool IsStage5ModeB() const;
    // 16, 32 or 64; BeginShader refuses any other.
    // The lineage has no wave size or register file of its own: both come with the record (DefaultWaveSize and
    // MaxGprCount keep the root's 0).
    int32_t WaveSize() const override;
    // The registers of the group formation's lookahead, and the second limit of the formation.
    int32_t GroupLookahead() const;
    int32_t SecondFormationLimit() const;

    // Registers.

    // The registers that the client gives a wave of the shader.
    int32_t RegisterBudget() const;
    // The general registers that one thread may use, 0 when none are left.
    int32_t RegisterCount() const override;
    // The same for the allocation, which abandons the compile when none are left.
    int32_t GetRegisterCount() const;
    int32_t ClauseTempCount() const override { return static_cast<int32_t>(Record().clauseTempCount); }
    int32_t ForwardingRegCount() const override { return kForwardingRegCount; }
    // Of the four register classes: general, none, clause temporaries, forwarding registers.
    std::array<int32_t, 4> GetRegClassCounts() const;
    std::array<int32_t, 4> GetRegClassFirstRegs() const;
    // The registers shared by all waves of a SIMD.
    virtual int32_t GetRegClass1Limit() const { return 0; }
    virtual int32_t GetScratchLimit() const { return 0; }
    // The scratch memory a lane can address, in elements of four dwords: scratch reads and writes carry the
    // elements of the scratch area less one in their array-size field.
    uint32_t ScratchElementLimit() const;
    int32_t GetVliwLimit() const;
    int32_t GetConstantCacheBankCount() const { return 2; }
    // Reads of constants go through halves of constant registers on no VLIW target.
    bool SplitsConstantHalves() const { return false; }
    // Literals of a type other than the untyped one need no constant register on these targets.
    int32_t AllocConstantRegister(OperandKind kind, uint32_t literalType, int32_t fallback, bool mayFail) override;
    // Two instructions that have a group to themselves may share one with an index-register read.
    bool AllowsExclusiveWithIndex() const { return false; }

    // The stage.

    // A register whose channel holds the thread id of a system-value kind, as a swizzle; never computed.
    Swizzle ComputedThreadIdSwizzle(OperandKind kind) const;
    Swizzle GetSysValueSwizzleA();
    Swizzle GetSysValueSwizzleB() const { return Swizzle::Broadcast(kChannelW); }
    bool GetSysValueSwizzleUsed() const { return sysValueSwizzleUsed_; }
    // The order of the channels of an interpolated input.
    std::array<uint8_t, 4> GetChannelOrder(bool flag) const;
    static bool IsOrdinaryOutputSemantic(uint32_t code);
    static constexpr VliwTuningParams GetTuningParams() { return {}; }

    // The register allocation.

    void MergeStageOutputs(ArenaVector<RaRegisterGroup*>& groups) override;
    void MergeColorExports(ArenaVector<RaRegisterGroup*>& groups) override;
    void MergeArrayWrites(ArenaVector<RaRegisterGroup*>& groups) override;
    void ComputeLiveness(RaGraph& graph, ScCfg& cfg, bool compress) override;
    void BuildInterferenceGraph(RaGraph& graph, ScCfg& cfg, bool compress) override;
    void Coalesce(RaGraph& graph, ScCfg& cfg, bool conservative, ArenaVector<ScInst*>& phiMoves,
                  ArenaVector<ScInst*>& otherMoves, std::span<ScBlock* const> order, bool buildOnly) override;
    bool InsertSpillCode(ScCfg& cfg, RaGraph& graph) override;
    bool InsertSpillCodeForIntervals(ScCfg& cfg, ArenaVector<uint32_t>& channelMap, const void* unused,
                                     ArenaVector<VliwChannelInterval*>& records) override;
    int32_t FormRuns(ScCfg& cfg, RaGraph* graph) override;
    // Marks the sources of the group of `inst` that can read the results of its forwarding group directly.
    void MarkForwardedSources(ScInst& inst, ScCfg& cfg) const;
    // The run that `inst` would join holds 128 instructions already.
    bool IsRunFull(ScInst& inst) const;
    // After allocation, the move copies a register onto itself.
    bool IsRedundantMove(const ScInst& inst, ScCfg& cfg) const;
    bool IsRedundantCopy(const ScInst& inst, ScCfg& cfg) const override { return IsRedundantMove(inst, cfg); }

    // The IR.

    float TrigInputToRadians(float x) const override { return x; }
    bool IsValueInFoldRange(int32_t value, IrOp opcode) const;
    // Whether source `src` of `inst` may read `other` in place of a copy of it. `feedsOutput` and `keep` tell that an
    // output depends on the value or that it must stay where it is.
    static bool CanFoldSrcOperand(const ScInst& inst, int src, const ScInst& other, bool feedsOutput, bool keep);
    bool IsPlainOpcode(IrOp opcode) const;
    // The compare of relation `relation` (equal, not equal, less, less or equal, greater, greater or equal), on
    // integers or floats; nothing past the six.
    static std::optional<CompareOpcode> SelectIndexedLoadOpcode(uint32_t relation, bool integer);
    int32_t GetInterfaceCount() const { return maxInterfaceIndex_ + 1; }

    RegChannel LocateSystemValue(SystemValue value) override;
    // Whether the shader reads a value that LocateSystemValue placed.
    bool ReadsSystemValue(SystemValue value) const { return (systemValuesRead_ >> ToUnderlying(value) & 1) != 0; }
    int32_t ThreadIdRegister(OperandKind kind) const override;
    Swizzle ThreadIdSwizzle(OperandKind kind) const override;
    CompareOpcode SelectCompareOpcode(IlRelation relation, bool integer) const override;
    bool AllowsMaskChange(const ScInst& inst) const override;
    // The data channels that a buffer word reads: the stored components, or an atomic's operand in x (and the
    // compared value in y).
    uint32_t ChannelsReadByStore(const ScInst& inst) const override;
    bool IsLegalSrc(const ScInst& inst, uint32_t src, const ScInst& def, bool abs, bool negate) const override;
    bool IsLegalSrcSwizzle(const ScInst& inst, uint32_t src, const Swizzle& swizzle) const override;
    void DeclareInterfaceVar(const InterfaceDecl& decl) override;
    // The exported stream's outputs are the shader's outputs, which the copy program exports; the targets keep no
    // outputs of another stream.
    void DeclareStreamOutput(uint32_t stream, const InterfaceDecl& decl) override;

protected:
    // The second lineage points at its table instead of copying it.
    void UseBuiltInTable(const VliwOpcodeTable& table) { opcodeTable_ = &table; }
    void UseBuiltInIlTable(const IlOpcodeTable& table) { ilOpcodeTable_ = &table; }
    void CreateAluGroupChecker();

private:
    int32_t UserReg(size_t i) const { return static_cast<int32_t>(Record().userRegs[i]); }
    const VliwOpcodeTable* opcodeTable_ = nullptr;
    VliwOpcodeTable* privateOpcodeTable_ = nullptr;
    const IlOpcodeTable* ilOpcodeTable_ = nullptr;
    IlOpcodeTable* privateIlOpcodeTable_ = nullptr;
    VliwAluGroupChecker* groupChecker_ = nullptr;
    VliwClauseTracker* clauseTracker_ = nullptr;
    const vliw::VliwFieldAccessors* fieldAccessors_ = nullptr;

    // Per shader.
    int32_t depthUnit_ = 8;
    int32_t waveFactor_ = 1;
    uint32_t pendingBits_ = 0;
    bool sysValueSwizzleUsed_ = false;
    int32_t maxInterfaceIndex_ = -1;
    uint32_t compileWord_ = 0;
    // A word of the code generator's for a geometry shader; BeginShader leaves it.
    uint32_t stage2Word_ = 0;
    uint32_t systemValuesRead_ = 0;
    const ScInst* markedInst_ = nullptr;
    bool marksUsedConstants_ = false;
    int32_t defaultConstantBuffer_ = -1;
    std::bitset<256> fetch4Resources_;
    VliwStageFacts stageFacts_;
    VliwExportFacts exportFacts_;
    VliwSpecialInputs specialInputs_;
    uint32_t geometryItemRegisters_ = 0;
    VliwProgramCounts programCounts_;
    VliwCopyFacts copyFacts_;
    std::array<ScInst*, kIndexedInstCount> indexedInsts_{};
};

class VliwTargetGen5 final : public VliwTarget {
public:
    explicit VliwTargetGen5(ScCompiler& compiler);

    bool IsVliwGen5() const override { return true; }
    bool IsMcOrGen5() const override { return true; }
    bool RecordsWrittenChannels() const override { return true; }
    bool IsBaseGenA() const override { return false; }
    bool IsBaseGenB() const override { return false; }
    bool IsBaseGenC() const override { return false; }
    bool IsGen5A() const override { return true; }
    bool IsGen5B() const override { return true; }
    bool ActionCondition143() const override { return true; }
    // The second lineage's tables are built in and hold for every chip of it.
    void BeforeIlTranslation() override {}
    void InstallOpcodeTable() override {}
    void InstallIlOpcodeTable() override;
    int32_t GetRegClass1Limit() const override { return 128; }
    int32_t GetScratchLimit() const override { return 0x1000; }
    // The second lineage has LDS: 4096 dwords a pool.
    int32_t SharedStorageDwords() const override { return 0x1000; }
    float TrigInputToRadians(float x) const override { return x * 6.2831855f; }
};

// The row of an instruction's opcode in its compiler's VLIW target.
const VliwOpcodeRow& VliwRowOf(const ScInst& inst);
VliwTarget& VliwTargetOf(const ScInst& inst);

}  // namespace yub::sc

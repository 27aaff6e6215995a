#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "compiler/include/bit_mask.h"
#include "compiler/include/il/enums.h"
#include "compiler/include/il/register_type.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/ir/swizzle.h"
#include "compiler/mc/target/interface_decl.h"
#include "support/flag_set.h"

namespace yub::sc {

class IlOpcodeTable;

class McTarget;
class RaGraph;
struct RaRegisterGroup;
struct VliwChannelInterval;
template <typename T>
class ArenaVector;
class ScBlock;
class ScCfg;
class ScCodeGenerator;
class ScIfHeader;
class ScCompiler;
class ScInst;
class ScOperand;
struct LiteralVec4;

enum class TargetFlag : uint32_t {
    PacksChannels = 1u << 0,
    CompactsFetches = 1u << 1,
    FlexibleAddressing = 1u << 2,  // Loads the address register from an integer.
    FloatAddressing = 1u << 3,     // Loads the address register from a float, whatever FlexibleAddressing says.
    ScratchMasks = 1u << 4,        // A scratch read may have its write mask narrowed.
    MachineShader = 1u << 5,       // Set once a machine-instruction target has begun a shader.
    // The value numbering also makes the sources of fetches and of discards read equal values the same way: the
    // target takes there any swizzle that IsLegalSrcSwizzle allows. No generation sets it.
    SwizzlesFixedSources = 1u << 6,
};

// What a shader may use at most.
struct TargetLimits {
    uint32_t regClassCount = 1;
    int32_t indexWriteMode = 0;
    int32_t maxExports = 0;
    int32_t maxBoolConsts = 0;
    int32_t maxIntConsts = 0;
    int32_t maxFloatConsts = 0;
    int32_t maxValues = 0;
    int32_t maxRegNumber = 0;
    int32_t samplerCount = 0;
    int32_t maxUnrolledInsts = 512;
    int32_t maxLoopIterations = 0;  // Of a loop that is unrolled; it also bounds the nesting of loops.
    int32_t resourceCount = 0;      // Also the number of the record that stands for a dynamically indexed resource.
    int32_t uavCount = 0;
    int32_t maxFetchDepth = 0;
    int32_t minOutShift = 0;
    int32_t maxOutShift = 0;
};

// One channel of a numbered register or of a row of a constant buffer.
struct RegChannel {
    int32_t reg;
    uint32_t channel;

    bool operator==(const RegChannel&) const = default;
};

// The values that the hardware puts into registers before a shader starts.
enum class SystemValue : uint8_t {
    PrimitiveId,
    VertexId,
    InstanceId,  // Of the draw, or of the geometry shader.
    DomainLocation,
    OutputControlPointId,
    PatchIndex,           // Within the thread group.
    RelativeVertexIndex,  // Within the thread group.
};

// The words of the tessellation parameter buffer.
enum class TessParam : uint8_t {
    InputCpStride,
    OutputCpStride,
    PatchesPerGroup,
    CpAreaBase,
    PatchBytes,
    PatchAreaBase,
    CpBytesPerPatch,
    OffchipThreshold,    // A patch whose largest factor exceeds it has its outputs copied to memory.
    CullFactorRegister,  // The patch output that holds the factor that culls the patch.
};

// Where each parameter lies in the driver's tessellation constant buffer: its element and channel.
RegChannel DriverTessParamLocation(TessParam param);

// Where the hull stage leaves its outputs for the domain stage.
enum class TessOffchipMode : uint8_t {
    OnChip,   // In LDS.
    Dynamic,  // In LDS or in memory, decided per thread group.
    Always,   // In memory.
};

struct CompareOpcode {
    IrOp opcode;
    bool swapSources;
};

// A word offset within a constant buffer that the driver fills.
struct DriverTable {
    int32_t buffer;
    int32_t offset;
};

// The constant buffers that stand for tables of the driver. Their numbers lie above those of the application.
inline constexpr int32_t kResourceTableBuffer = 0x1000;
inline constexpr int32_t kSamplerTableBuffer = 0x1001;
inline constexpr int32_t kFunctionTableBuffer = 0x1002;
inline constexpr int32_t kThisBuffer = 0x1003;
inline constexpr int32_t kResourceInfoBuffer = 0x1004;
inline constexpr int32_t kSamplePositionBuffer = 0x1005;
inline constexpr int32_t kImmediateConstBuffer = 0x1006;
inline constexpr int32_t kTessParamBuffer = 0x1007;
inline constexpr int32_t kDispatchConstantBuffer = 0x1008;

// The resource that holds a base word for each buffer view, by the view's number: under the workaround of option 192
// the machine targets add it to the address of each store and atomic of the view.
inline constexpr int32_t kResourceBaseTableResource = 150;

// The GPU generation that a compiler compiles for. Every question whose answer depends on the generation, or on how
// the client wants the current shader laid out, is asked here. A compiler has one target for its whole life; the
// state of a shader is reset by BeginShader.
class TargetRoot {
public:
    static constexpr uint32_t kMaxPixelInputDecls = 64;
    static constexpr uint32_t kMaxOutputDecls = 48;

    explicit TargetRoot(ScCompiler& compiler) : compiler_(compiler) {}
    TargetRoot(const TargetRoot&) = delete;
    TargetRoot& operator=(const TargetRoot&) = delete;
    virtual ~TargetRoot() = default;

    ScCompiler& Compiler() const { return compiler_; }
    const TargetLimits& Limits() const { return limits_; }
    bool HasFlag(TargetFlag flag) const { return flags_.Has(flag); }
    void SetFlags(FlagSet<TargetFlag> flags) { flags_ |= flags; }
    void ClearFlags(FlagSet<TargetFlag> flags) { flags_.Clear(flags); }
    // Whether every flat address of the compile has a zero upper half; the stage set-up hands it to the layout.
    bool FlatAddressesHaveZeroUpperHalf() const { return flatAddressesZeroUpper_; }
    void SetFlatAddressesHaveZeroUpperHalf() { flatAddressesZeroUpper_ = true; }

    // The lineage.

    virtual bool UsesMachineBackEnd() const { return false; }
    virtual bool IsVliw() const { return false; }
    virtual bool IsVliwGen5() const { return false; }
    // Whether an instruction takes as many slots of a group as it writes channels, whatever its opcode's row says:
    // so on the VLIW targets.
    virtual bool IsVliwSlotModel() const { return false; }
    // Whether the instruction takes two slots of a group beyond those of its channels: on no target.
    virtual bool NeedsExtraSlots(const ScInst&) const { return false; }
    // The machine targets and the second VLIW lineage.
    virtual bool IsMcOrGen5() const { return false; }
    // The lineage decides the table, so it is chosen once: the passes ask for it at nearly every instruction.
    const TargetOpcodeTable& GetOpcodeTable() const {
        if (!opcodeTable_) [[unlikely]] {
            opcodeTable_ = !IsVliw()      ? &TargetOpcodeTable::Machine()
                           : IsVliwGen5() ? &TargetOpcodeTable::VliwGen5()
                                          : &TargetOpcodeTable::Vliw();
        }
        return *opcodeTable_;
    }
    // Only where UsesMachineBackEnd.
    McTarget& AsMachine();
    // How the IL translator turns each IL opcode into IR.
    virtual const IlOpcodeTable& IlOpcodes() const;

    // Rows that answer the same on every target, or differ only on the machine targets. Each of their callers asks a
    // row of its own, so that a lineage may change the answer for one caller and leave the others alone; the words
    // that some of them take are not read.

    // Two more rows and channels of the series that LocateTessParam answers for the others; -1 off the machine
    // targets.
    virtual int32_t GetSysInputRegH() const { return -1; }
    virtual int32_t GetSysInputChanH() const { return -1; }
    virtual int32_t GetSysInputRegI() const { return -1; }
    virtual int32_t GetSysInputChanI() const { return -1; }
    virtual bool SupportsFeatureA() const { return false; }
    virtual bool SupportsFeatureB() const { return false; }
    // 2, and on the machine targets whose geometry rings do not lie in LDS 8.
    virtual int32_t GetGroupSize() const { return 2; }
    virtual bool FalseA() const { return false; }
    virtual bool FalseB() const { return false; }
    virtual bool FalseC() const { return false; }
    virtual bool FalseE(uint32_t, uint32_t) const { return false; }
    virtual bool FalseF() const { return false; }
    virtual bool FalseG() const { return false; }
    virtual bool FalseH() const { return false; }
    virtual int32_t ZeroA(uint32_t, uint32_t, uint32_t) const { return 0; }
    virtual int32_t ZeroB(uint32_t, uint32_t) const { return 0; }
    virtual int32_t ZeroC(uint32_t, uint32_t) const { return 0; }
    virtual int32_t ZeroD() const { return 0; }
    virtual void IgnoreOneArg(uint32_t) {}
    virtual void IgnoreTwoArgs(uint32_t, uint32_t) {}
    virtual void IgnoreTwoArgsB(uint32_t, uint32_t) {}
    virtual void IgnoreThreeArgs(uint32_t, uint32_t, uint32_t) {}
    virtual void IgnoreFiveArgs(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
    // Offered the program once its IR is complete.
    virtual void IgnoreCfg(ScCfg&) {}

    // The steps of a compile, in their order.

    void SetupStage() { limits_.maxFloatConsts = kConstantFileSize; }
    virtual void ResetCompileState() {}
    virtual void BeginShader();
    virtual void BeforeIlTranslation() {}
    virtual void CollectClientBindings() {}
    virtual void AfterIlTranslation(ScCfg&) {}
    // `positionExport` is null when the shader writes no position.
    virtual void CompletePositionExport(ScInst* positionExport, ScCfg& cfg) = 0;
    // Renumbers the colour exports from 0 without gaps.
    virtual void CompactColorExports(ScCfg&) {}
    virtual void LowerInputInterpolation(ScCfg&) {}
    // Gives the stage's inputs and exports their registers.
    virtual void RunStageTargetPasses(ScCfg& cfg) = 0;
    virtual void LateLowering(ScCfg&) {}
    // The VLIW middle end's rewrites: merging of partial writes and fetches (compute shaders, inside the first phase of
    // the optimisation group), and if-flattening after that phase.
    virtual void VliwOptimize(ScCfg&) {}
    virtual void VliwCleanup(ScCfg&) {}
    // Whether the IF may become straight code, both arms running.
    virtual bool CanFlattenIf(const ScIfHeader&) const { return false; }
    virtual void AfterMiddlePasses(ScCfg&) {}
    virtual ScCodeGenerator* CreateCodeGenerator() = 0;
    // Whether the code that has been emitted is as good as it gets, so that no further attempt is worth it.
    virtual bool IsEmissionFinal() const { return true; }
    // Takes the next flag of the pending-bit queue; true when it was clear.
    virtual bool PopFlagBit() { return false; }
    // Writes the finished shader into the client's output record.
    virtual void EmitShader() = 0;

    // Capabilities.

    // The float constants are a register file, and literals are encoded in the instructions.
    bool HasConstRegisterFile() const { return IsVliw(); }
    bool HasLoopRelativeAddressing() const { return IsVliw(); }
    bool RewritesUntypedLiterals() const { return !IsVliw(); }
    bool SupportsExtendedOps() const { return !IsVliw(); }
    bool HasHardwareThreadIds() const { return UsesMachineBackEnd(); }
    bool FenceHasNoOperands() const { return UsesMachineBackEnd(); }
    bool WantsHsTfStore() const { return UsesMachineBackEnd(); }
    bool PrefersMul24() const { return UsesMachineBackEnd(); }
    bool HasExtendedLoadForm() const { return UsesMachineBackEnd() || IsVliwGen5(); }
    virtual bool SupportsDoubles() const { return true; }
    // The merges of memory accesses leave those to structured views alone.
    virtual bool KeepsClass2Accesses() const { return false; }
    // A buffer descriptor counts bytes where it otherwise counts elements.
    virtual bool BufferSizesAreInBytes() const { return false; }
    virtual int32_t WaveSize() const { return 0; }
    // Registers that the client names for the shader, A to G, and the operand kind of the first (-1 where the target
    // has none); a word of the client's.
    virtual int32_t GetUserRegA(uint32_t& outKind) const {
        outKind = ~0u;
        return -1;
    }
    virtual int32_t GetUserRegB() const { return -1; }
    virtual int32_t GetUserRegC() const { return -1; }
    virtual int32_t GetUserRegD() const { return -1; }
    virtual int32_t GetUserRegE() const { return -1; }
    virtual int32_t GetUserRegF() const { return -1; }
    virtual int32_t GetUserRegG() const { return -1; }
    virtual uint32_t GetRecordValueD() const { return 0; }
    // The wave size, and the size of the register file, of the lineage; 0 where it has none of its own.
    virtual int32_t DefaultWaveSize() const { return 0; }
    virtual int32_t MaxGprCount() const { return 0; }
    // The machine target of generation 14, and the one of generations 15 and 16.
    virtual bool IsGen14Target() const { return false; }
    virtual bool IsGen15Target() const { return false; }
    virtual int32_t ShaderEngineCount() const { return 1; }
    // What the shader-engine id is scaled by in the numbers of the chip's SIMDs, and in those of its waves, ten to a
    // SIMD: the machine targets leave 128 numbers to an engine, the VLIW targets number within the engine alone.
    virtual int32_t IntConstantA() const { return 0; }
    int32_t IntConstantB() const { return 10 * IntConstantA(); }
    virtual int32_t SamplerSlotCount() const { return 0; }
    virtual int32_t ConstBufferSlotCount() const { return 0; }
    virtual int32_t InputSlotLimit() const { return 0; }
    virtual int32_t SharedStorageDwords() const { return 0; }
    // The registers that all wavefronts of a SIMD can share.
    int32_t SharedRegCount() const { return IsVliwGen5() ? kMaxRegisterCount : 0; }
    // The limit word that a step of the shared registers leaves to the later passes; 0 on the machine targets.
    int32_t CounterLimitWord() const;
    // The channel of a compare-exchange's data that holds the value to compare with.
    virtual uint32_t CompareChannel() const { return 0; }

    // The register file of the IR's own allocator.

    virtual int32_t RegisterCount() const { return 0; }
    virtual int32_t ClauseTempCount() const { return 0; }
    virtual int32_t ForwardingRegCount() const { return 0; }
    int32_t TotalRegisterCount() const { return RegisterCount() + ClauseTempCount() + ForwardingRegCount(); }
    int32_t RegFileSize() const { return kMaxRegisterCount + ClauseTempCount() + ForwardingRegCount(); }
    virtual int32_t FirstVertexInputReg() const { return 0; }

    // Before the allocation: writes of shader results that one instruction can make together (outputs of the
    // geometry stages, colour exports of the pixel stage, array elements of every stage). Each burst of consecutive
    // slots adds to `groups` the register numbers that must take consecutive registers. Nothing on the root.
    virtual void MergeStageOutputs(ArenaVector<RaRegisterGroup*>& /*groups*/) {}
    virtual void MergeColorExports(ArenaVector<RaRegisterGroup*>& /*groups*/) {}
    virtual void MergeArrayWrites(ArenaVector<RaRegisterGroup*>& /*groups*/) {}
    // Gives the temporaries of the IR road their registers: builds, coalesces and colours the interference graph, and
    // spills and tries again while colouring fails, a bounded number of times. The target supplies the steps.
    void AllocateRegisters(ScCfg& cfg);
    // Fills the channel liveness sets of every block, over the graph's representatives.
    virtual void ComputeLiveness(RaGraph& graph, ScCfg& cfg, bool compress);
    virtual void BuildInterferenceGraph(RaGraph& graph, ScCfg& cfg, bool compress);
    // Builds the interference and merges numbers; the moves it takes out of the code go to the two lists.
    virtual void Coalesce(RaGraph& graph, ScCfg& cfg, bool conservative, ArenaVector<ScInst*>& phiMoves,
                          ArenaVector<ScInst*>& otherMoves, std::span<ScBlock* const> order, bool buildOnly);
    // After the allocation: a copy whose value already sits in the register it writes.
    virtual bool IsRedundantCopy(const ScInst& inst, ScCfg& cfg) const;
    // Rewrites the reads of the numbers marked for spilling; true when code was added.
    virtual bool InsertSpillCode(ScCfg& cfg, RaGraph& graph);
    // The same for an allocator that splits live ranges by channel: channel c of number v is spilled where the
    // record at channelMap[4v + c] says so. The records of what it makes are appended. No allocator here uses it.
    virtual bool InsertSpillCodeForIntervals(ScCfg& cfg, ArenaVector<uint32_t>& channelMap, const void* unused,
                                             ArenaVector<VliwChannelInterval*>& records);
    // Cuts the code into runs within their limits and repairs what each run reads; returns how many register numbers
    // it made. The new numbers are in `graph` already when one is given.
    virtual int32_t FormRuns(ScCfg& /*cfg*/, RaGraph* /*graph*/) { return 0; }
    virtual int32_t FirstPixelInputReg() const { return 0; }

    // How the client wants the stage laid out.

    // Resources are found through the client's descriptor layout, and the driver's tables have reserved numbers.
    virtual bool UsesDescriptorLayout() const { return false; }
    // The stage feeds a geometry stage.
    virtual bool VertexFeedsGeometry() const { return false; }
    virtual bool DomainFeedsGeometry() const { return false; }
    bool FeedsGeometry() const { return VertexFeedsGeometry() || DomainFeedsGeometry(); }
    // The vertex stage feeds a hull stage, through LDS.
    virtual bool VertexFeedsHull() const { return false; }
    // A vertex or domain stage whose outputs go to the rasteriser.
    bool FeedsRasterizer() const;
    // The rings into and out of the geometry stage lie in LDS.
    virtual bool GeometryRingsInLds() const { return false; }
    // Parameters pass from the vertex stage to the pixel stage through memory.
    virtual bool ParametersInMemory() const { return false; }
    virtual TessOffchipMode OffchipMode() const { return TessOffchipMode::OnChip; }
    // Turns the number of an output register into an offset in a geometry ring.
    virtual uint32_t RingIndexShift() const { return 2; }

    // The constant buffers and resources that the driver supplies; -1 where there is none.

    virtual DriverTable ResourceInfoTable() const { return {-1, -1}; }
    virtual int32_t SamplerInfoTable() const { return -1; }
    virtual int32_t SamplePositionBuffer() const { return -1; }
    // Its first word is the limit of the addresses of unordered accesses.
    virtual int32_t InternalConstBuffer() const { return -1; }
    // Holds the float constant file and the literals that are loaded.
    virtual int32_t ConstFileBuffer() const { return -1; }
    virtual int32_t DispatchConstantBuffer() const { return -1; }
    virtual int32_t FunctionTableBuffer() const { return -1; }
    virtual int32_t ThisBuffer() const { return -1; }
    virtual int32_t TessParamBuffer() const { return -1; }
    virtual RegChannel LocateTessParam(TessParam) const { return {-1, 0}; }
    virtual int32_t DispatchConstantsResource() const { return 0; }
    // The resource of the sine and cosine table, which the compile describes as a one-dimensional texture.
    virtual int32_t ExtraResourceNumber() const { return -1; }
    virtual int32_t ResourceBaseTableResource() const { return 0; }

    // The kind of the registers through which a hull shader's outputs are staged on their way to the LDS or to
    // memory; none on a target without such registers, where a shader that stages any cannot be compiled. Every
    // target here stages through temporaries.
    std::optional<OperandKind> StagingRegKind() const { return stagingRegKind_; }
    void SetStagingRegKind(std::optional<OperandKind> kind) { stagingRegKind_ = kind; }

    // The registers that the hardware fills.

    // Also notes that the shader reads the value.
    virtual RegChannel LocateSystemValue(SystemValue value) = 0;
    // The register of one of the thread and group id kinds, with x, y and z in their own channels; negative if none.
    virtual int32_t ThreadIdRegister(OperandKind) const { return -1; }
    // Where in that register a flat id lies.
    virtual Swizzle ThreadIdSwizzle(OperandKind) const { return kIdentitySwizzle; }
    // The byte offset of input vertex 0 to 5 of a geometry shader.
    static RegChannel LocateVertexOffset(uint32_t vertex);

    // The IL.

    // Nothing when the current stage has no such register.
    std::optional<OperandKind> KindOfIlRegType(IlRegType type) const;
    virtual void CheckIlRegisterType(IlRegType) {}
    virtual CompareOpcode SelectCompareOpcode(IlRelation relation, bool integer) const = 0;
    // Of the instructions that write the stage's outputs.
    IrOp InterfaceOpcode() const;
    IrOp AddressLoadOpcode() const;
    // The caller gives these two their operands: LDS, the address and the data.
    virtual ScInst* MakeLdsStore();
    virtual ScInst* MakeLdsUpdate();
    ScInst* MakeVertexInput(int32_t number);
    // Computes where in memory the data at an LDS address goes.
    virtual ScInst* MakeOffchipAddress(ScOperand* ldsAddress, ScOperand* result);
    // The declaration of ConstFileBuffer, made on first use.
    virtual ScInst* ConstFileDeclaration() { return nullptr; }
    // Interpolates the input that `declaration` declares into a new temporary; null if it is not interpolated.
    virtual ScInst* LowerInterpolatedInput(ScInst& /*declaration*/, int32_t /*reg*/) { return nullptr; }

    // The rewrites of single instructions that the middle passes ask for; the VLIW targets have rules of their own.

    // Before the instruction's sources are visited; the descriptor's answer is not used.
    virtual void VliwPreRewriteInst(ScInst& /*inst*/) {}
    // After the instruction's sources were visited.
    virtual void ApplyInstRewrites(ScInst& /*inst*/, ScCfg&) {}
    // For the edge from `user` (null for the instruction itself) through its source `srcIndex` to `inst`; true when
    // the definition or the edge changed.
    virtual bool SimplifyUse(ScInst* /*user*/, int /*srcIndex*/, ScInst& /*inst*/, ScCfg&) { return false; }
    // Brings the condition of a branch on a value into a form that the branch can test; true when it can.
    virtual bool FoldBranchCondition(ScInst& /*branch*/, ScCfg&) { return false; }

    // What an IR instruction may look like.

    // Whether a word of the target computes the opcode.
    virtual bool SupportsOpcode(IrOp opcode) const;
    // One value, whichever channels are written.
    bool HasScalarResult(const ScInst& inst) const;
    virtual bool CanSaturate(IrOp) const { return true; }
    virtual bool AcceptsOutShift(int32_t shift, IrOp opcode) const;
    virtual bool MadAcceptsOutShift(int32_t /*shift*/, bool /*flushesDenormals*/) const { return false; }
    virtual bool AllowsMaskChange(const ScInst& inst) const = 0;
    // Whether source `src` may read `def` directly, with these modifiers.
    virtual bool IsLegalSrc(const ScInst& inst, uint32_t src, const ScInst& def, bool abs, bool negate) const = 0;
    virtual bool IsLegalSrcSwizzle(const ScInst& inst, uint32_t src, const Swizzle& swizzle) const = 0;
    // Bit c is set when a store or atomic reads channel c of its data.
    virtual uint32_t ChannelsReadByStore(const ScInst&) const { return 0; }
    int32_t EstimateBlockSize(const ScBlock& block) const;
    // Whether the loop passes may take the IF condition `cond` as a loop's exit test and replace it by a count. Every
    // target here counts its loops in the same way, so all admit the compare forms of an IF.
    bool AdmitExitCondition(const ScInst& cond, const ScCfg& cfg) const;

    // Constant folding.

    virtual float TrigInputToRadians(float x) const { return x; }
    double FlushDenormF64(double x) const;
    // Whether the chip keeps the double narrowings, compares and divisions when the client asks that doubles it
    // cannot export be refused.
    virtual bool ActionCondition143() const { return true; }

    // Constant registers.

    // Whether an InlineConst literal can hold the channels that the swizzle uses. If so it fills the other channels.
    bool MatchLiteralChannels(LiteralVec4& literal, int32_t& classCode, Swizzle swizzle) const;
    // Keeps literals out of a constant register that the shader itself uses.
    void ClearConstantUse(OperandKind kind, int32_t number);
    // A register for a literal; `fallback` for a kind that needs none. When none is left the compile is abandoned,
    // or with `mayFail` the answer is -1.
    virtual int32_t AllocConstantRegister(OperandKind kind, uint32_t literalType, int32_t fallback, bool mayFail);

    // What the translation finds out about the shader.

    virtual void NoteConstFileUsed() {}
    virtual bool IsConstFileUsed() const { return false; }
    virtual void NoteColorExport(ScInst&) {}
    virtual void NoteEvalInst(ScInst&) {}
    virtual void SetForceEarlyDepth(bool) {}
    void MarkResourceUsed(int32_t resource);
    uint32_t UsedResourceMask() const { return usedResourceMask_; }
    // The numbers in the first token of a sampling instruction: its resource, and the sampler of an opcode that
    // `namesSampler` (every opcode but the legacy ones, whose resource number names the sampler too). Both lineages
    // read the sampler so; the root takes the resource number for every opcode.
    static uint32_t GetRecordByte2(uint32_t /*a*/, uint32_t token);
    virtual uint32_t GetRecordFieldByMode(uint32_t namesSampler, uint32_t token) const;
    // A mask of 32 flags of the shader; a number outside 0 to 31 marks nothing.
    void MarkMaskBit(int32_t n) {
        if (n >= 0 && n < 32) {
            usedMask_ |= 1u << n;
        }
    }
    uint32_t UsedMask() const { return usedMask_; }
    bool UsesVertexId() const { return usesVertexId_; }
    virtual void DeclareInterfaceVar(const InterfaceDecl& decl) = 0;
    std::span<const InterfaceDecl> PixelInputDecls() const { return std::span(pixelInputs_).first(pixelInputCount_); }
    std::span<const InterfaceDecl> OutputDecls() const { return std::span(outputs_).first(outputCount_); }
    // One more than the highest output register.
    virtual int32_t OutputRegCount() const { return 0; }

    // The output streams of a geometry shader.

    virtual uint32_t StreamCount() const { return 0; }
    virtual bool IsStreamOutEnabled() const { return false; }
    // StreamSelect is a mask of streams where it is otherwise the number of one.
    virtual bool IsStreamMaskMode() const { return false; }
    virtual uint32_t StreamSelect() const { return 0; }
    virtual void MarkStreamUsed(uint32_t) {}
    virtual bool IsStreamUsed(uint32_t) const { return false; }
    virtual void DeclareStreamOutput(uint32_t /*stream*/, const InterfaceDecl&) {}
    virtual std::span<const InterfaceDecl> StreamDecls(uint32_t) const { return {}; }
    // The registers of each vertex of a stream.
    virtual int32_t StreamRegCount(uint32_t) const { return 0; }

protected:
    static constexpr int32_t kMaxRegisterCount = 128;
    static constexpr int32_t kConstantFileSize = 256;

    // Hands out the free registers of a constant file in ascending order.
    struct ConstantPool {
        ScBitMask<kConstantFileSize> free;
        int32_t cursor = 0;
    };

    int32_t TakeRegister(ConstantPool& pool, bool mayFail);
    // Numbers the colour exports of `exports` (by render target, null where the shader writes none) 0, 1, ... in
    // order: each export and each of its channels takes its number, the channels keep what they carry, and the first
    // becomes the cfg's colour export.
    static void NumberColorExportsInOrder(std::span<ScInst* const> exports, ScCfg& cfg);
    // The lineages' answer of GetRecordFieldByMode.
    static uint32_t SamplerNumberOf(uint32_t namesSampler, uint32_t token);

    ScCompiler& compiler_;
    TargetLimits limits_;
    FlagSet<TargetFlag> flags_;

    std::array<InterfaceDecl, kMaxPixelInputDecls> pixelInputs_;
    std::array<InterfaceDecl, kMaxOutputDecls> outputs_;
    uint32_t pixelInputCount_ = 0;
    uint32_t outputCount_ = 0;
    bool usesVertexId_ = false;

private:
    mutable const TargetOpcodeTable* opcodeTable_ = nullptr;
    uint32_t usedResourceMask_ = 0;
    uint32_t usedMask_ = 0;
    bool flatAddressesZeroUpper_ = false;
    std::optional<OperandKind> stagingRegKind_ = OperandKind::Temp;
    ConstantPool floatConsts_;
    ConstantPool intConsts_;
    ConstantPool boolConsts_;
};

// Whether CreateTarget has a target for a chip generation.
bool HasTarget(uint32_t generation);

// Makes the target of the compiler's generation in memory from the client; null when that has run out.
TargetRoot* CreateTarget(ScCompiler& compiler);
void DestroyTarget(TargetRoot* target);

}  // namespace yub::sc

#pragma once

#include <array>
#include <span>

#include "compiler/containers/arena_vector.h"
#include "compiler/include/client_hw_info.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mc/isa/state_words.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {

// One output stream of a geometry shader.
struct OutputStream {
    bool used = false;
    int32_t maxReg = -1;
    uint64_t regMask = 0;
    // The target's table for the stream, of which the first `declCount` are in use.
    std::span<InterfaceDecl> decls;
    uint32_t declCount = 0;

    bool HasReg(uint32_t reg) const { return reg < 64 && ((regMask >> reg) & 1); }
    void AddReg(uint32_t reg);
};

// What the translation and the stage set-up find out about one shader, for the lowering.
struct McShaderFacts {
    int32_t maxOutputReg = -1;
    std::array<OutputStream, kStreamCount> streams;
    // The stream, or in mask mode the streams, whose outputs are declared; -1 for none.
    int32_t selectedStreams = 0;

    bool usesConstFile = false;
    ScInst* constFileDeclaration = nullptr;
    bool usesPrimitiveId = false;
    int32_t primitiveIdOutput = 0;  // The output that passes it on to a geometry shader.
    // The outputs that go with the position in an export of their own.
    bool writesMiscExport = false;
    bool writesRenderTargetIndex = false;
    bool writesViewportIndex = false;
    uint32_t ldsOutputStride = 0;

    std::array<ScInst*, kColourTargetCount> colorExports{};
    ArenaVector<ScInst*> evalInsts;  // Those that evaluate an attribute at a position of their own.
    bool forceEarlyDepth = false;
    ConservativeDepth conservativeDepth = ConservativeDepth::None;

    // A queue of one-bit flags, taken from bit 0 up.
    uint32_t pendingBits = 0;
    bool lateFlag = false;
    // Counts that follow from the wave size, in the order the later stages read them.
    std::array<int32_t, 8> waveCounts{};
    ArenaVector<uint32_t> words;  // Words that live for one compile.
};

// Generation 13, and the base of the later generations that run machine instructions.
class McTarget : public TargetRoot {
public:
    explicit McTarget(ScCompiler& compiler);

    McShaderFacts shader;

    bool UsesMachineBackEnd() const override { return true; }
    bool IsMcOrGen5() const override { return true; }

    void BeginShader() override;
    void CollectClientBindings() override;
    void AfterIlTranslation(ScCfg& cfg) override;
    void CompletePositionExport(ScInst* positionExport, ScCfg& cfg) override;
    void CompactColorExports(ScCfg& cfg) override;
    // Whether the colour exports are numbered again from 0 in the order of their targets: so on every generation.
    virtual bool CompactsRegisteredInsts() const { return true; }
    void LowerInputInterpolation(ScCfg& cfg) override;
    void RunStageTargetPasses(ScCfg& cfg) override;
    ScCodeGenerator* CreateCodeGenerator() override;
    void EmitShader() override;

    int32_t GetSysInputRegH() const override { return 0; }
    int32_t GetSysInputChanH() const override { return 0; }
    int32_t GetSysInputRegI() const override { return 0; }
    int32_t GetSysInputChanI() const override { return 0; }
    bool SupportsFeatureA() const override { return true; }
    int32_t GetGroupSize() const override { return GeometryRingsInLds() ? 2 : 8; }
    uint32_t GetRecordFieldByMode(uint32_t namesSampler, uint32_t token) const override {
        return SamplerNumberOf(namesSampler, token);
    }
    // Rows of the machine targets alone.
    virtual bool McFalseA(uint32_t) const { return false; }
    virtual bool TrueMcA() const { return true; }
    virtual int32_t GetTwoMc(uint32_t) const { return 2; }
    virtual int32_t GetZeroMc(uint32_t) const { return 0; }
    // A flag that holds for the rest of the shader once set.
    virtual void SetLateFlag() { shader.lateFlag = true; }
    virtual bool GetLateFlag() const { return shader.lateFlag; }

    int32_t WaveSize() const override { return Client().waveSize; }
    int32_t DefaultWaveSize() const override { return 32; }
    int32_t MaxGprCount() const override { return McIsa::VgprCount(); }
    bool PopFlagBit() override;
    int32_t ShaderEngineCount() const override { return Client().engineCount; }
    int32_t IntConstantA() const override { return 128; }
    int32_t SamplerSlotCount() const override { return Client().samplers.count; }
    int32_t ConstBufferSlotCount() const override { return kResourceTableBuffer; }
    int32_t InputSlotLimit() const override { return 33; }
    int32_t SharedStorageDwords() const override { return 0x2000; }
    uint32_t CompareChannel() const override { return kChannelY; }
    int32_t RegisterCount() const override { return 64; }
    int32_t FirstVertexInputReg() const override { return 1; }
    int32_t FirstPixelInputReg() const override { return 3; }

    bool UsesDescriptorLayout() const override { return Client().userDataFlags.Has(UserDataFlag::DescriptorLayout); }
    bool VertexFeedsGeometry() const override { return RunsAs(ShaderStage::Vertex, HwStage::Export); }
    bool DomainFeedsGeometry() const override { return RunsAs(ShaderStage::Domain, HwStage::Export); }
    bool VertexFeedsHull() const override { return RunsAs(ShaderStage::Vertex, HwStage::Local); }
    bool ParametersInMemory() const override { return Client().flags.Has(ShaderFlag::ParametersInMemory); }
    TessOffchipMode OffchipMode() const override;
    uint32_t RingIndexShift() const override { return GeometryRingsInLds() ? 2 : 8; }
    // The client wants the primitive id passed on by this stage, or for a pixel shader taken from the stage before.
    bool PassesPrimitiveId(ShaderStage stage) const;

    DriverTable ResourceInfoTable() const override;
    int32_t SamplePositionBuffer() const override;
    int32_t ConstFileBuffer() const override { return Client().internalBuffers.constantFile; }
    int32_t DispatchConstantBuffer() const override;
    int32_t FunctionTableBuffer() const override { return kFunctionTableBuffer; }
    int32_t ThisBuffer() const override { return kThisBuffer; }
    int32_t TessParamBuffer() const override;
    int32_t LoopConstBuffer() const { return Client().internalBuffers.loopConstants; }
    int32_t ImmediateConstBuffer() const;
    RegChannel LocateTessParam(TessParam param) const override;
    int32_t DispatchConstantsResource() const override { return 147; }
    int32_t ResourceBaseTableResource() const override { return kResourceBaseTableResource; }

    RegChannel LocateSystemValue(SystemValue value) override;
    int32_t ThreadIdRegister(OperandKind kind) const override;

    CompareOpcode SelectCompareOpcode(IlRelation relation, bool integer) const override;
    ScInst* MakeLdsStore() override;
    ScInst* MakeLdsUpdate() override;
    ScInst* MakeOffchipAddress(ScOperand* ldsAddress, ScOperand* result) override;
    ScInst* ConstFileDeclaration() override;
    ScInst* LowerInterpolatedInput(ScInst& declaration, int32_t reg) override;
    // Makes an interpolation read a barycentric pair that lies in z and w from there.
    static void FixHighHalfSwizzle(ScInst& inst);

    bool CanSaturate(IrOp opcode) const override;
    bool AcceptsOutShift(int32_t shift, IrOp opcode) const override;
    bool MadAcceptsOutShift(int32_t shift, bool flushesDenormals) const override {
        return shift == 0 && flushesDenormals;
    }
    bool AllowsMaskChange(const ScInst&) const override { return true; }
    bool IsLegalSrc(const ScInst& inst, uint32_t src, const ScInst& def, bool abs, bool negate) const override;
    bool IsLegalSrcSwizzle(const ScInst& inst, uint32_t src, const Swizzle& swizzle) const override;
    uint32_t ChannelsReadByStore(const ScInst& inst) const override;

    float TrigInputToRadians(float x) const override { return x * 6.2831855f; }
    int32_t AllocConstantRegister(OperandKind kind, uint32_t literalType, int32_t fallback, bool mayFail) override;

    void NoteConstFileUsed() override { shader.usesConstFile = true; }
    bool IsConstFileUsed() const override { return shader.usesConstFile; }
    void NoteColorExport(ScInst& inst) override;
    void NoteEvalInst(ScInst& inst) override { shader.evalInsts.PushBack(&inst); }
    void SetForceEarlyDepth(bool on) override { shader.forceEarlyDepth = on; }
    void DeclareInterfaceVar(const InterfaceDecl& decl) override;
    int32_t OutputRegCount() const override { return shader.maxOutputReg + 1; }

    uint32_t StreamCount() const override { return kStreamCount; }
    bool IsStreamOutEnabled() const override { return Client().flags.Has(ShaderFlag::StreamOut); }
    bool HasStreamSelect() const { return Client().streamOut.rasterisedMode != RasterisedStreamMode::None; }
    bool IsStreamMaskMode() const override { return Client().streamOut.rasterisedMode == RasterisedStreamMode::Mask; }
    uint32_t StreamSelect() const override { return Client().streamOut.rasterised; }
    void MarkStreamUsed(uint32_t stream) override;
    bool IsStreamUsed(uint32_t stream) const override { return stream < kStreamCount && shader.streams[stream].used; }
    // Whether some stream-output entry of the client reads the output register.
    bool HasStreamOutRegister(uint32_t reg) const;
    // 0 for a shader without streams; -1 when it uses none or several.
    int32_t SingleUsedStream() const;
    // Settles which streams are rasterised, and declares their outputs as those of the stage.
    void SelectStreams();
    void DeclareSelectedStreams();
    void DeclareStreamOutput(uint32_t stream, const InterfaceDecl& decl) override;
    std::span<const InterfaceDecl> StreamDecls(uint32_t stream) const override;
    int32_t StreamRegCount(uint32_t stream) const override;

protected:
    const ScClientHwInfo& Client() const;

private:
    bool RunsAs(ShaderStage stage, HwStage hwStage) const;
    bool HasStreams() const;
    bool IsStreamSelected(uint32_t stream) const;
    int32_t DriverBuffer(int32_t reserved, uint32_t ScInternalBuffers::*clients) const;

    // The literals of all kinds share their numbers.
    ConstantPool literalRegs_;
    // The streams' declarations, cleared for each shader.
    std::array<std::array<InterfaceDecl, kMaxOutputDecls>, kStreamCount> streamDecls_;
};

// Generation 14: twice the LDS, with room for the geometry rings.
class McTargetGen14 : public McTarget {
public:
    using McTarget::McTarget;

    bool IsGen14Target() const override { return true; }
    bool GeometryRingsInLds() const override { return Client().flags.Has(ShaderFlag::OnChipGeometry); }
    int32_t SharedStorageDwords() const override { return 0x4000; }
};

// Generations 15 and 16.
class McTargetGen15 : public McTargetGen14 {
public:
    using McTargetGen14::McTargetGen14;

    bool IsGen14Target() const override { return false; }
    bool IsGen15Target() const override { return true; }
    bool BufferSizesAreInBytes() const override { return true; }
    bool CanSaturate(IrOp opcode) const override;
};

}  // namespace yub::sc

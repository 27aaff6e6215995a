#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/heap_vector.h"
#include "driver/core/lock.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/shader/hwl_shader_object.h"

namespace yub {

class HwlCmdBuf;
struct HwlSettingsBlock;

// One entry of a stream-output declaration. A register index of kGap leaves room in the buffer.
struct HwlStreamOutEntry {
    static constexpr uint32_t kGap = 0xFFFFFFFF;
    // Of `componentMask` of a register: its four components; higher bits are not components.
    static constexpr uint32_t kRegisterComponents = 0xF;

    uint32_t stream = 0;
    uint32_t outputSlot = 0;
    uint32_t registerIndex = 0;
    uint32_t componentMask = 0;
};
static_assert(sizeof(HwlStreamOutEntry) == 16);

struct HwlStreamOutDecl {
    static constexpr int32_t kNoRasterizedStream = -1;

    std::span<const HwlStreamOutEntry> entries;
    int32_t rasterizedStream = kNoRasterizedStream;
    // In bytes.
    std::array<uint32_t, 4> strides{};
};

// The dwords that an entry takes in its buffer.
uint32_t StreamOutComponents(const HwlStreamOutEntry& entry);

// Fills the stream-output part of a compile's hardware description, or clears it.
void FillStreamOutDecl(const HwlStreamOutDecl& declaration, sc::ScClientHwInfo& record);
void ClearStreamOutDecl(sc::ScClientHwInfo& record);

// The stream-output buffers that a declaration writes, and their strides.
class HwlStreamOutState {
public:
    explicit HwlStreamOutState(HwlDevice& device) : device_(device) {}

    // False without memory.
    bool Init(const HwlStreamOutDecl& declaration);
    void Emit(HwlCmdBuf& buffer) const;
    static void EmitDisable(HwlCmdBuf& buffer);

    HwlStreamOutDecl Declaration() const;
    uint32_t EnableMask() const { return enableMask_; }
    const std::array<uint32_t, sc::kStreamOutBufferCount>& StrideDwords() const { return strideDw_; }

private:
    HwlDevice& device_;
    HeapVector<HwlStreamOutEntry> entries_;
    int32_t rasterizedStream_ = HwlStreamOutDecl::kNoRasterizedStream;
    std::array<uint32_t, sc::kStreamOutBufferCount> strides_{};
    std::array<uint32_t, sc::kStreamOutBufferCount> strideDw_{};
    uint32_t enableMask_ = 0;
};

// The constant table that the draw code binds for a stage is the device's; objects only say whether they have one.
class HwlVertexShader final : public HwlShaderObject {
public:
    using Variant = HwlVertexStage::Variant;
    // Of the creation descriptor's option word.
    static constexpr uint32_t kPrimitiveIdOption = 1u << 0;
    static constexpr uint32_t kOnChipGeometryOption = 1u << 2;
    // User-data registers 0 and 1 hold the draw's first vertex and first instance (HwlFetchShaderInterface).
    static constexpr uint32_t kFirstOwnUserDataRegister = 2;

    HwlVertexShader(HwlDevice& device, const HwlShaderCreateDesc& desc);
    ~HwlVertexShader() override;

    void Emit(HwlCmdBuf& buffer) const;
    // Writes resource word 1 again, after the register counts changed.
    void EmitRsrc1(HwlCmdBuf& buffer) const;
    // From the compiled counts, raised to what the device's current fetch program of this object uses.
    uint32_t ComputeRsrc1() const;
    uint32_t CountInputWords() const;

    Variant GetVariant() const { return variant_; }
    uint32_t Rsrc2() const { return Output().programWord; }
    uint32_t PrimitiveIdWord() const { return primitiveIdWord_; }
    uint32_t UserDataBaseOf() const { return UserDataBase(); }

protected:
    bool PrepareCompile(HwlCompileRequest& request) override;
    bool FinishCompile(HwlCompileRequest& request) override;

private:
    HwlShaderCreateDesc desc_;
    Variant variant_;
    uint32_t primitiveIdWord_ = 0;
};

class HwlGeometryShader final : public HwlShaderObject {
public:
    static constexpr uint32_t kOnChipOption = 1u << 0;
    // The geometry mode's base value, and with the on-chip ring; without it the mode is packets::kGeometryModePlain.
    static constexpr uint32_t kModeBase = 3;
    static constexpr uint32_t kModeOnChip = 0x600003;

    HwlGeometryShader(HwlDevice& device, const HwlShaderCreateDesc& desc);
    ~HwlGeometryShader() override;

    // False when the compile failed; an object without code and with a declaration skips the compile.
    bool CreateFromStage(const HwlCompileRequest& request, HwlShaderObject* source, bool async);
    void Emit(HwlCmdBuf& buffer) const;
    static void EmitDisable(HwlCmdBuf& buffer);
    // Sets the ring item size that the two stages read from user data, in dwords.
    void EmitRingItemSize(HwlCmdBuf& buffer, uint32_t dwords) const;

    uint32_t GsRsrc1() const { return gsRsrc1_; }
    uint32_t CopyRsrc1() const { return copyRsrc1_; }
    uint32_t GsMode() const { return gsMode_; }
    GpuMemoryObject* CopyCode() const { return copyCode_.get(); }

    // The cut mode field of the geometry mode for a maximum of output vertices.
    static uint32_t CutModeOf(uint32_t maxOutputVertices);
    // The geometry mode: the on-chip ring's, the plain mode's without the chip's geometry option, else the base; its
    // cut mode is the chip's override less one where one is set.
    static uint32_t ModeOf(bool onChip, const HwlSettingsBlock& chip, uint32_t maxOutputVertices);

protected:
    bool PrepareCompile(HwlCompileRequest& request) override;
    bool FinishCompile(HwlCompileRequest& request) override;

private:
    HwlShaderCreateDesc desc_;
    uint32_t gsRsrc1_ = 0;
    uint32_t copyRsrc1_ = 0;
    uint32_t gsMode_ = 0;
    GpuMemoryPtr copyCode_;
    bool onChip_ = false;
};

class HwlPixelShader final : public HwlShaderObject {
public:
    static constexpr uint32_t kPrimitiveIdOption = 1u << 0;
    // The export-format word that means no format chosen yet.
    static constexpr uint32_t kNoExportFormats = 0xFFFFFFFF;

    // What a render target tells the export-format choice.
    struct Target {
        bool bound = false;
        // The format's row, the format word's number type (bits 8 to 10), kind (bits 2 to 6) and swap (bits 11 to 12).
        uint32_t formatWord = 0;
        uint32_t widestChannel = 0;
        bool typeless = false;  // Of the view's format.
        bool blendEnabled = false;
        uint32_t colourBlendOp = 0;
        uint32_t alphaBlendOp = 0;
    };
    struct TargetState {
        std::array<Target, sc::kColourTargetCount> targets{};
        bool dualSource = false;
        // Target 1 takes target 0's format.
        bool mirrorsFirstTarget = false;
    };

    HwlPixelShader(HwlDevice& device, const HwlShaderCreateDesc& desc);
    ~HwlPixelShader() override;

    void Emit(HwlCmdBuf& buffer) const;
    void UpdateExportFormats(const TargetState& state);
    // Null when the variant cannot be made.
    GpuMemoryObject* GetCodeVariant(uint32_t formats);
    GpuMemoryObject* BuildCodeVariant(uint32_t formats);

    uint32_t ExportFormats() const { return exportFormats_; }
    GpuMemoryObject* CurrentCode() const { return currentCode_; }
    uint32_t Rsrc1() const { return rsrc1_; }
    uint32_t Rsrc2() const { return rsrc2_; }
    uint32_t BarycentricControl() const { return barycentricControl_; }
    uint32_t InitialExportFormats() const { return initialFormats_; }
    bool HasSampleInput() const { return hasSampleInput_; }
    bool IsSecondary() const { return isSecondary_; }
    // The shader reads the viewport index of its primitive.
    bool ReadsViewportIndex() const { return readsViewportIndex_; }
    // The samples per pixel of the stage when the object was made; 0 when the stage did not say.
    uint32_t SampleCount() const { return samples_; }
    size_t VariantCount() const { return variants_.size(); }

protected:
    bool PrepareCompile(HwlCompileRequest& request) override;
    bool FinishCompile(HwlCompileRequest& request) override;

private:
    friend HwlShaderObject* CreatePixelShaderObject(const HwlShaderCreateDesc&, HwlShaderObject*, uint32_t);

    struct VariantEntry {
        uint32_t formats = 0;
        GpuMemoryObject* code = nullptr;
        GpuMemoryPtr owned;
    };
    VariantEntry* FindVariant(uint32_t formats);

    HwlShaderCreateDesc desc_;
    uint32_t rsrc1_ = 0;
    uint32_t rsrc2_ = 0;
    uint32_t barycentricControl_ = 0;
    uint32_t initialFormats_ = 0;
    LockCs variantLock_;
    HeapVector<VariantEntry> variants_;
    GpuMemoryObject* currentCode_ = nullptr;
    uint32_t exportFormats_ = kNoExportFormats;
    bool hasSampleInput_ = false;
    bool isSecondary_ = false;
    bool readsViewportIndex_ = false;
    uint32_t samples_ = 0;
    HwlPixelShader* parent_ = nullptr;
};

// The chips whose compiles fetch the first vertex's value before a 16-bit interpolation: every stage's compile is
// told so, and the pixel stage's interpolation follows it.
bool FetchesBefore16BitInterpolation(const HwlDevice& device);

// The channels that a target of a one- or two-channel format holds, by its format kind and swap; kOther for the other
// formats, which export every channel.
namespace small_format {
constexpr uint32_t kOther = 0;
constexpr uint32_t kRedOnly = 1;
constexpr uint32_t kAlphaOnly = 2;
constexpr uint32_t kRedAndAlpha = 3;
constexpr uint32_t kRedAndGreen = 4;
}  // namespace small_format
uint32_t SmallFormatExportCode(uint32_t formatWord);
// The colour-export format of a render target.
uint32_t ChooseExportFormat(const HwlPixelShader::Target& target, bool blendEnabled, bool allChannelsWritten,
                            bool specialBlend, uint32_t dualSourceIndex);

class HwlComputeShader final : public HwlShaderObject {
public:
    HwlComputeShader(HwlDevice& device, HwlComputeStage& stage);
    ~HwlComputeShader() override;

    void Emit(HwlCmdBuf& buffer) const;

    uint32_t Rsrc1() const { return rsrc1_; }
    uint32_t Rsrc2() const { return rsrc2_; }
    const std::array<uint32_t, 3>& ThreadCounts() const { return threads_; }
    uint32_t ResourceLimits() const { return resourceLimits_; }
    std::span<const std::byte> CodeCopy() const { return {codeCopy_.data(), codeCopy_.size()}; }

    // Bit 22 of the resource limits: how the thread groups are spread over the shader engines.
    static bool SpreadsGroups(uint32_t distributionMode, uint32_t threads);
    // The resource-limits word of a group of `threads`: the chip's limits, each within its field.
    static uint32_t ResourceLimitsOf(const HwlSettingsBlock& chip, uint32_t threads);

protected:
    bool PrepareCompile(HwlCompileRequest& request) override;
    bool FinishCompile(HwlCompileRequest& request) override;

private:
    uint32_t rsrc1_ = 0;
    uint32_t rsrc2_ = 0;
    std::array<uint32_t, 3> threads_{};
    uint32_t resourceLimits_ = 0;
    HeapVector<std::byte> codeCopy_;
};

class HwlDomainShader final : public HwlShaderObject {
public:
    using Form = HwlDomainStage::Form;
    // Of the option word: the export form feeds a geometry stage whose ring is on the chip.
    static constexpr uint32_t kOnChipOption = 1u << 0;

    HwlDomainShader(HwlDevice& device, const HwlShaderCreateDesc& desc);
    ~HwlDomainShader() override;

    void Emit(HwlCmdBuf& buffer) const;
    // The pipeline record's stage kind (the hardware stage that the form runs on) and flags.
    struct PipelineRecord {
        // Bit 0 of the option word as it stands: the pixel stage reads the primitive id (vertex form) or the
        // geometry ring is on the chip (export form).
        static constexpr uint32_t kFirstOption = 1u << 0;
        // By the tessellation mode of the option word.
        static constexpr uint32_t kOffChipTessellation = 1u << 1;
        static constexpr uint32_t kOffChipOnlyTessellation = 1u << 12;
        // The option word's off-chip factors beside an on-chip geometry ring.
        static constexpr uint32_t kOffChipFactors = 1u << 9;
        static constexpr uint32_t kFetchBefore16BitInterpolation = 1u << 11;
        uint32_t stageKind = 0;
        uint32_t flags = 0;
    };
    void FillPipelineRecord(PipelineRecord& record) const;
    void FillResourceWords();

    Form GetForm() const { return form_; }
    uint32_t Rsrc1() const { return rsrc1_; }
    uint32_t OutputConfig() const { return outputConfig_; }

protected:
    bool PrepareCompile(HwlCompileRequest& request) override;
    bool FinishCompile(HwlCompileRequest& request) override;

private:
    HwlShaderCreateDesc desc_;
    Form form_;
    uint32_t rsrc1_ = 0;
    uint32_t outputConfig_ = 0;
};

HwlShaderObject* CreateVertexShaderObject(const HwlShaderCreateDesc& desc, HwlShaderObject* source, uint32_t flags);
HwlShaderObject* CreateGeometryShaderObject(const HwlShaderCreateDesc& desc, HwlShaderObject* source, uint32_t flags);
HwlShaderObject* CreatePixelShaderObject(const HwlShaderCreateDesc& desc, HwlShaderObject* source, uint32_t flags);
HwlShaderObject* CreateDomainShaderObject(const HwlShaderCreateDesc& desc, HwlShaderObject* source, uint32_t flags);

}  // namespace yub

#pragma once

#include <cstdint>

#include "compiler/include/il/enums.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/shader/hwl_shader_object.h"
#include "driver/hwl/state/buffer_bindings.h"

namespace yub {

class HwlCmdBuf;

// The hull stage's hardware object: its code, its two program resource words and the range of its tessellation
// factors, and the internal constants it reads.
class HwlHullShader final : public HwlShaderObject {
public:
    // What the hull stage tells the pipeline.
    struct StageInfo {
        enum Flag : uint32_t {
            // By the partitioning of the tessellator: which field of the second program resource word it sets.
            PatchCountPartitioning = 1u << 1,
            HullOption = 1u << 11,
            DistributionPartitioning = 1u << 12,
        };
        uint32_t hullPresent = 0;
        uint32_t flags = 0;
    };
    // The partitioning codes of the compiler's hull output (ScHullOutput::partitioning) that change the registers:
    // pow2 takes the on-chip patch count into the program resource word, fractional odd the distribution mode.
    static constexpr uint32_t kPatchCountPartitioning = static_cast<uint32_t>(sc::IlTessPartitioning::Pow2);
    static constexpr uint32_t kDistributionPartitioning = static_cast<uint32_t>(sc::IlTessPartitioning::FractionalOdd);

    HwlHullShader(HwlDevice& device, const HwlShaderCreateDesc& desc);
    ~HwlHullShader() override;

    void FillStageInfo(StageInfo& info) const;
    void ComputeRegisters(const StageInfo& info);
    void Emit(HwlCmdBuf& buffer);

    // The constants that the code declares, bound in the hull stage's internal constant-buffer slot; none when the
    // code declares none.
    const HwlConstantBuffers::Binding* InternalConstants() const { return hasInternalCb_ ? &internalCb_ : nullptr; }

    uint32_t Rsrc1() const { return rsrc1_; }
    uint32_t Rsrc2() const { return rsrc2_; }
    // The tessellator's word: domain, partitioning, output topology, the domain waves of the off-chip modes and the
    // distribution mode.
    uint32_t TessParam() const { return tessParam_; }
    // The patch as the compile laid it out: control points in and out, the stored outputs and their bytes each, the
    // patch constants in registers and the bytes of a patch's tessellation factors.
    const sc::ScHullOutput& Patch() const { return Output().hull; }
    float TessFactorMin() const { return tessFactorMin_; }
    float TessFactorMax() const { return tessFactorMax_; }

protected:
    bool PrepareCompile(HwlCompileRequest& request) override;
    bool FinishCompile(HwlCompileRequest& request) override;

private:
    HwlShaderCreateDesc desc_;
    uint32_t rsrc1_ = 0;
    uint32_t rsrc2_ = 0;
    uint32_t tessParam_ = 0;
    float tessFactorMin_ = 0;
    float tessFactorMax_ = 0;
    bool hasInternalCb_ = false;
    HwlConstantBuffers::Binding internalCb_;
};

// The variant word of a hull key: a tessellated draw, and a tessellated draw with a geometry stage on a chip whose
// compiles take the null-wave workaround. Under that workaround the tessellator never culls a patch and the domain
// stage drops its points at the rasteriser, which a geometry stage in between would not see: it would take the
// patch's primitives, with words that the domain stage never wrote. Both compiles of such a draw leave it out, as do
// those of a draw whose domain stage streams out, which would write those primitives.
inline constexpr uint32_t kTessellatedHullVariant = 1;
inline constexpr uint32_t kTessellatedBeforeGeometryHullVariant = 2;
bool TakesNullWaveWorkaround(const HwlCompileRequest& request);
void LeaveOutNullWaveWorkaround(HwlCompileRequest& request);

// Entry 4 of the creation table: null when the object cannot be made or compiled.
HwlShaderObject* CreateHullShaderObject(const HwlShaderCreateDesc& desc, HwlShaderObject* source, uint32_t flags);

// The hull stage of a pipeline: it compiles for stage 4 and makes its hardware object in the device's cache.
class HwlHullStage final : public HwlPipelineStage {
public:
    explicit HwlHullStage(HwlDevice& device);
    ~HwlHullStage() override;

    // Positive on success.
    int32_t CreateHardwareObjects() override;
    // The object of the key that a tessellated draw asks for; the cache owns it.
    HwlHullShader* Object() const;

private:
    HwlShaderObject* object_ = nullptr;
};

}  // namespace yub

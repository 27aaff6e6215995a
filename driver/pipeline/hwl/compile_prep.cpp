// The records that every pipeline compile starts from.

#include "driver/hwl/device/workarounds.h"
#include "driver/pipeline/hwl/compile_job.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/shader_compiler_pool.h"
#include "driver/pipeline/il_holder.h"

namespace yub {
namespace {

using namespace sc;

constexpr uint32_t kFamily110 = 110;
constexpr uint32_t kPipelineWaveSize = 64;
constexpr uint32_t kPipelineVectorRegisters = 256;
constexpr uint32_t kPipelineScalarRegisters = 102;
// With the reserve setting, the top of the scalar file is kept for the driver.
constexpr uint32_t kScalarRegistersWithReserve = 94;

void SetOptions(ScOptionBits& options, uint32_t level, uint32_t family, uint32_t revision, const HwlGpuConfig& config,
                const HwlShaderSettings* settings) {
    options.SetOptimisationLevel(level);
    options.Set(SCOption_MINIMIZE_MEMORY, false);
    options.Set(SCOption_USE_NONIEEE_OP, false);
    options.Set(SCOption_IGNORE_CONSERVATIVE_DEPTH_CLAMP, false);
    options.Set(SCOption_VORN_SAMPLEG_CUBEMAP_GRAD);
    if (!config.gen130OrLater) {
        options.Set(SCOption_PERIN_ANISO_CONTROL_FILTERING, false);
    }
    if (family != kFamily110) {
        options.Set(SCOption_PERIN_DISABLE_INDEXED_RESOURCE_TYPE_CHECK);
        options.Set(SCOption_PERIN_DS_OFFSET_FOLDING);
    }
    options.Set(SCOption_PERIN_USE_MUBUF_FOR_RAW_BUFFERS);
    if (settings && settings->compileSwitchA) {
        options.Set(SCOption_TAVIK_STORE_COALESCE_WORKAROUND_BUG452151);
    }
    if (settings && settings->compileSwitchB) {
        options.Set(SCOption_WEXA_ZANT523206_SMEM_RANGE_CHECK);
    }
    // The chip's own hazards, which the compiler pads only when asked: the same workaround options that the
    // device layer's compiles take on this family, so that no road compiles code the chip runs wrongly.
    if (family == kFamily110) {
        CompileWorkaroundFlags flags;
        SetCompileFlagsFromWorkaroundsC(family, revision, flags);
        options.words[2] |= flags.first;
        options.words[3] |= flags.second;
    }
}

bool CopyElements(std::span<const UserDataEntry> from, HeapVector<UserDataEntry>& to, ScUserDataEntries& field) {
    if (!to.Assign(from)) {
        return false;
    }
    field = to;
    return true;
}

}  // namespace

uint32_t ShaderCompilerPool::OptimisationLevel() const {
    const HwlShaderSettings* settings = owner_ ? owner_->ShaderSettings() : nullptr;
    return settings ? settings->compileLevel : 2;
}

HwlStatus ShaderCompilerPool::PrepareCompile(const HwlShaderSource& shader, HwlCompileJob& job) const {
    ScCompileInput& input = job.input;
    if (shader.il) {
        input.il = shader.il->program.words;
    }
    const HwlGpuConfig config = owner_ ? owner_->Config() : HwlGpuConfig{};
    const HwlShaderSettings* settings = owner_ ? owner_->ShaderSettings() : nullptr;
    SetOptions(input.options, OptimisationLevel(), familyId_, revisionId_, config, settings);
    if (!shader.constants.empty()) {
        // A shader compiles without its constants folded when there is no memory for them.
        BuildLiteralConstRecords(shader.constants, job);
    }
    input.hwInfo = &job.hwInfo;

    ScClientHwInfo& hw = job.hwInfo;
    hw.waveSize = kPipelineWaveSize;
    hw.engineCount = config.engineCount;
    hw.vectorRegisterLimit = kPipelineVectorRegisters;
    hw.userDataRegisterCount = HwlDescriptorLayout::kUserDataDwords;
    hw.firstUserDataRegister = 0;
    hw.resources = {.count = 256};
    hw.samplers = {.count = 16};
    hw.constantBuffers = {.count = 15};
    hw.uavs = {.count = 1024};
    if (const HwlDescriptorLayout* layout = shader.layout) {
        const auto& internal = layout->InternalSlots();
        hw.internalBuffers.immediateConstants = internal[0];
        hw.internalBuffers.tessellation = internal[1];
        hw.internalBuffers.dispatchInfo = internal[2];
        hw.internalBuffers.samplePositions = internal[3];
        hw.internalBuffers.resourceInfo = internal[4];
        hw.userDataFlags = layout->GetGeneration() == HwlDescriptorLayout::Generation::B
                               ? UserDataFlag::DescriptorLayout
                               : UserDataFlag::ClientLayout;
        if (!CopyElements(layout->TopElements(), job.userData, hw.userData) ||
            !CopyElements(layout->NestedElements(), job.tableEntries, hw.tableEntries) ||
            !CopyElements(layout->GsExtraElements(), job.copyShaderUserData, hw.copyShaderUserData)) {
            return HwlStatus::OutOfMemory;
        }
    }
    hw.scalarRegisterLimit =
        settings && settings->reserveScalarRegisters ? kScalarRegistersWithReserve : kPipelineScalarRegisters;
    job.output.codeDescriptor = &job.code;
    job.output.constantDataDescriptor = &job.constantData;
    return HwlStatus::Ok;
}

HwlStatus ShaderCompilerPool::CompileShader(HwlCompileJob& job) {
    job.output.codeDescriptor = &job.code;
    job.output.constantDataDescriptor = &job.constantData;
    return CompileShader(&job.input, &job.output);
}

}  // namespace yub

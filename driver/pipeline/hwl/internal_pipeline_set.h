#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/lock.h"
#include "driver/pipeline/hwl/alloc_context.h"
#include "driver/pipeline/hwl/internal_programs.h"
#include "platform/ddi/hresult.h"

namespace yub {

class DmaCopyEngine;
class HwlComputePso;
class HwlDescriptorLayout;
class HwlDeviceContext;
class HwlGfxPso;
class HwlGpuDevice;
struct IlHolder;

// A row of the compute pipelines of the internal operations.
struct InternalComputeRow {
    // Words 1 and 2 of the row; their meaning is the program's.
    std::array<uint32_t, 2> parameters{};
    // The constant dwords that the operation uploads.
    uint32_t constantDwords = 0;
    std::array<uint32_t, 3> groupSize{};
    InternalProgram program = InternalProgram::CopyBuffer;
    // Under the layout of ranges (B) rather than the plain one (A).
    bool rangeLayout = false;
};

// An operation of the graphics pipelines of the internal operations.
struct InternalGfxRow {
    // A word that the draw writer passes on with the root arguments; kNoConstants for none.
    static constexpr uint32_t kNoConstants = 6;

    uint32_t kind = 0;
    uint32_t targets = 0;
    uint32_t samples = 1;
    uint32_t writeMask = 0;
    InternalProgram vertexProgram = InternalProgram::RectVertex;
    // The null pixel program when the row has none of its own.
    InternalProgram pixelProgram = InternalProgram::kCount;
    uint32_t constantsStage = kNoConstants;
    uint32_t word12 = 0;
    uint32_t word13 = 0;
    bool rangeLayout = false;
};

inline constexpr uint32_t kInternalComputeRows = 40;
inline constexpr uint32_t kInternalGfxOperations = 37;
extern const std::array<InternalComputeRow, kInternalComputeRows> kInternalComputePipelineTable;
extern const std::array<InternalGfxRow, kInternalGfxOperations> kInternalGfxPipelineTable;

// The pipelines, root layouts and small GPU buffers of one GPU's internal operations. The layouts, the compute
// pipelines and the buffers are made with the set and read-only afterwards. A graphics pipeline comes in one of ten
// export variants; the set makes those of the colour operations for the common target up front and every other one,
// under the lock, the first time an operation asks for it.
class HwlInternalPipelineSet {
public:
    static constexpr uint32_t kVariants = 10;
    static constexpr uint32_t kUploadAreas = 3;
    static constexpr uint32_t kSmallBufferBytes = 64;

    // Null with `result` saying why.
    static UniquePtr<HwlInternalPipelineSet> Create(HwlDeviceContext& context, HwlGpuDevice& device,
                                                    HResult* result = nullptr);

    HwlInternalPipelineSet(HwlDeviceContext& context, HwlGpuDevice& device);
    ~HwlInternalPipelineSet();
    HwlInternalPipelineSet(const HwlInternalPipelineSet&) = delete;
    HwlInternalPipelineSet& operator=(const HwlInternalPipelineSet&) = delete;

    HResult CreateLayouts();
    // E_FAIL when a pipeline cannot be made.
    HResult CreateComputePipelines();
    HResult PreCreateGfxPipelines();
    HResult CreateSmallBuffers();
    HResult CreateDescriptorBuffers();

    // Null when the pipeline cannot be made; the next request tries again.
    HwlGfxPso* GetGfxPipeline(uint32_t operation, uint32_t formatIndex, uint32_t numberType);
    HwlComputePso* GetComputePipeline(uint32_t row) const;
    uint32_t VariantOf(uint32_t operation, uint32_t formatIndex, uint32_t numberType) const;

    void AttachDmaEngine(UniquePtr<DmaCopyEngine> engine);
    DmaCopyEngine* DmaEngine() const { return dmaEngine_.get(); }

    HwlDeviceContext& Context() const { return context_; }
    HwlGpuDevice& Device() const { return device_; }
    const HwlDescriptorLayout* Layout(bool rangeLayout) const { return rangeLayout ? layoutB_.get() : layoutA_.get(); }
    // The upload areas of a list type: the small buffer that takes the constants, and the descriptor buffer that
    // takes the descriptors, with the small buffer's own descriptor at BufferDescriptorOffset.
    uint64_t SmallBufferAddress(uint32_t listType) const;
    uint64_t DescriptorBufferAddress(uint32_t listType) const;
    uint32_t BufferDescriptorOffset() const { return 2 * viewBytes_; }
    uint32_t ConstantAreaOffset() const { return 3 * viewBytes_; }
    uint32_t DispatchDescriptorBytes() const { return unorderedAccessBytes_; }
    uint32_t DispatchDescriptorDwords() const { return unorderedAccessDwords_; }
    uint32_t DrawDescriptorDwords() const { return viewDwords_; }

private:
    HResult CreateBuffers(const HwlAllocDesc& desc, std::array<UniquePtr<HwlMemHolder>, kUploadAreas>& out);
    HResult TranslateProgram(InternalProgram program, IlHolder& out) const;
    // From the process's image of the pipeline when it has one, else compiled (and its image kept).
    UniquePtr<HwlComputePso> MakeComputePipeline(uint32_t row) const;
    UniquePtr<HwlGfxPso> MakeGfxPipeline(uint32_t operation, uint32_t formatIndex, uint32_t numberType) const;
    UniquePtr<HwlGfxPso> CompileGfxPipeline(uint32_t operation, uint32_t formatIndex, uint32_t numberType) const;

    HwlDeviceContext& context_;
    HwlGpuDevice& device_;
    uint32_t unorderedAccessBytes_ = 0;
    uint32_t unorderedAccessDwords_ = 0;
    uint32_t renderTargetBytes_ = 0;
    uint32_t viewBytes_ = 0;
    uint32_t viewDwords_ = 0;
    std::array<UniquePtr<HwlMemHolder>, kUploadAreas> smallBuffers_;
    std::array<UniquePtr<HwlMemHolder>, kUploadAreas> descriptorBuffers_;
    std::array<UniquePtr<HwlGfxPso>, kInternalGfxOperations * kVariants> gfxPipelines_;
    std::array<UniquePtr<HwlComputePso>, kInternalComputeRows> computePipelines_;
    UniquePtr<HwlDescriptorLayout> layoutA_;
    UniquePtr<HwlDescriptorLayout> layoutB_;
    LockCs lock_{true};
    UniquePtr<DmaCopyEngine> dmaEngine_;
};

}  // namespace yub

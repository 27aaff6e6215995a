#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/core/hwl_status.h"
#include "driver/pipeline/hwl/gfx_pipeline_desc.h"
#include "driver/pipeline/hwl/primitive_state.h"

namespace yub {

class ElfContainer;
class HwlCmdList;
class HwlDescriptorLayout;
class HwlGfxShaderStates;
class HwlGpuDevice;
struct HwlAllocation;
struct HwlGpuConfig;
struct HwlHandleList;

// The graphics pipeline of one GPU: a command image of register packets that programs the stages and the
// fixed-function state whenever the pipeline is bound. The compiled stages, and the GPU memory that holds their
// code, belong to its shader states, whose packets begin the image; the image ends with the addresses of that
// memory, which is all that changes when the memory moves.
class HwlGfxPso {
public:
    // Of `flags`; bits 5-28 are the shader states' (HwlGfxShaderStates::Flag).
    static constexpr uint32_t kInputSlotBits = 0x1F;
    static constexpr uint32_t kPrimitiveRestart = 1u << 26;
    static constexpr uint32_t kSharedStates = 1u << 29;
    static constexpr uint32_t kStageInfoWords = 12;
    // The stage information words that the submit queue's rings are sized from, by ring kind; the sample-position
    // ring (kind 7) is asked for through word 6, which no ring of its own reads.
    enum StageInfo : uint32_t {
        kScratch = 1,
        kExportRing = 2,
        kGeometryRing = 3,
        kTessFactorRing = 4,
        kOffChipRing = 5,
        kSamplePositionRing = 6,
        kFirstStreamSize = 8,
    };

    // Null on failure, with `status` saying why.
    static UniquePtr<HwlGfxPso> Create(HwlGpuDevice& device, const HwlGfxPipelineDesc& desc,
                                       HwlStatus* status = nullptr);
    // `layouts` in the blob's stage order VS, HS, DS, GS, PS. Compiles nothing.
    static UniquePtr<HwlGfxPso> CreateFromBlob(HwlGpuDevice& device, const ElfContainer& blob,
                                               std::span<const HwlDescriptorLayout* const, kGfxStageCount> layouts,
                                               HwlStatus* status = nullptr);

    explicit HwlGfxPso(HwlGpuDevice& device);
    ~HwlGfxPso();
    HwlGfxPso(const HwlGfxPso&) = delete;
    HwlGfxPso& operator=(const HwlGfxPso&) = delete;

    // Copies the image into the list's main stream, or calls its GPU copy, and writes the count control for the
    // list's occlusion queries.
    void Emit(HwlCmdList& list) const;
    void EmitCountControl(HwlCmdList& list) const;
    // The dwords that Emit writes into a list of the type.
    uint32_t EmitDwords(uint32_t listType) const;
    HwlStatus Save(ElfContainer& blob) const;
    HwlStatus Load(const ElfContainer& blob);
    // Makes the image refer to shader memory at another address; the dwords rewritten.
    uint32_t Rebase(uint64_t address);
    // Equal pipelines differ in the address of their shader memory at most. Neither is changed.
    bool IsEqual(const HwlGfxPso* other) const;
    void SetSampleSlot(uint32_t slot, uint32_t sampleCount, uint32_t quality, uint32_t flag);
    const HwlDescriptorLayout* GetStageLayout(GfxStage stage) const {
        return stageLayouts_[static_cast<uint32_t>(stage)];
    }
    HwlGfxShaderStates* GetShaderStates() const { return states_; }

    bool IsStagePresent(GfxStage stage) const;
    // The first user-data register of the hardware stage that runs the stage; 0 for a stage without one.
    uint32_t GetUserDataBase(GfxStage stage) const;
    // The bound that the image is allocated with.
    static uint32_t ImageDwordCount(const HwlGpuConfig& config, uint32_t flags);

    HwlGpuDevice& Device() const { return device_; }
    std::span<const uint32_t> Image() const { return image_; }
    uint32_t RebaseIndex() const { return rebaseIndex_; }
    uint32_t Flags() const { return flags_; }
    uint32_t CountControl() const { return countControl_; }
    uint32_t PrimitiveKind() const { return primKind_; }
    uint32_t TopologyType() const { return topologyType_; }
    // The primitive, multi-stage and tessellation-configuration words of the draws.
    const HwlPrimitiveState& StatesWords() const { return statesWords_; }
    bool StreamOutEnabled() const { return soEnabled_; }
    uint32_t StreamOutStage() const { return soStage_; }
    const std::array<uint32_t, 4>& StreamOutStrideBytes() const { return soStrideBytes_; }
    const std::array<uint32_t, 4>& StreamOutLimits() const { return soLimit_; }
    const std::array<uint32_t, kStageInfoWords>& StageInfoWords() const { return stageInfo_; }
    uint64_t BlendOptimisation() const { return blendOpt_; }
    uint32_t RenderTargetCount() const { return renderTargetCount_; }
    HwlAllocation* GpuCopy() const { return gpuCopy_; }
    // With a GPU copy of the image, hand its allocation to the client's first or second handle-list callback, so that
    // a list that calls the copy makes it resident. Without a copy they list nothing.
    void CopyCallbackA(const HwlHandleList& list) const;
    void CopyCallbackB(const HwlHandleList& list) const;

private:
    HwlStatus Init(const HwlGfxPipelineDesc& desc);
    uint32_t* WriteImage(const HwlGfxPipelineDesc& desc, uint32_t* out);
    void FillStageInfo();
    uint32_t LateAllocation() const;
    HwlStatus MakeGpuCopy();
    uint32_t WriteAddresses(uint32_t* at, uint64_t address) const;
    bool ImageIsSound() const;

    HwlGpuDevice& device_;
    HeapVector<uint32_t> image_;
    HwlPrimitiveState statesWords_;
    uint32_t countControl_ = 0;
    uint32_t primKind_ = 0;
    uint32_t topologyType_ = 0;
    std::array<uint32_t, 4> soStrideBytes_{};
    std::array<uint32_t, 4> soLimit_{};
    uint32_t soEnabled_ = 0;
    uint32_t soStage_ = 0;
    uint32_t flags_ = 0;
    std::array<const HwlDescriptorLayout*, kGfxStageCount> stageLayouts_{};
    uint32_t rebaseIndex_ = 0;
    HwlAllocation* gpuCopy_ = nullptr;
    std::array<uint32_t, kStageInfoWords> stageInfo_{};
    uint64_t blendOpt_ = 0;
    uint32_t renderTargetCount_ = 0;
    // Owned unless kSharedStates.
    HwlGfxShaderStates* states_ = nullptr;
};

// The three primitive words that a draw with the pipeline writes, for the draw's primitive type and the control
// points of a patch type.
HwlPrimitiveState PrimitiveStateWords(const HwlGfxPso& pipeline, uint32_t primitiveType, uint32_t controlPoints,
                                      uint32_t engineCount, bool endOfInstance);
// The multi-stage word with the end-of-instance choice made.
uint32_t AdjustMultiStageWord(uint32_t word, bool endOfInstance, uint32_t engineCount);
// Words 0-7 take the high word's nibbles from bit 0 up, words 8-15 the low word's.
void UnpackNibbles64(uint64_t value, std::span<uint32_t, 16> out);

}  // namespace yub

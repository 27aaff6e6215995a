#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/shader_stage.h"
#include "driver/core/heap.h"
#include "driver/core/hwl_status.h"
#include "driver/core/lock.h"
#include "driver/core/numeric/md5.h"
#include "driver/pipeline/hwl/gfx_pipeline_desc.h"
#include "driver/pipeline/hwl/primitive_state.h"
#include "support/bits.h"

namespace yub {

class ElfContainer;
class SectionFields;
class HwlDsBuild;
class HwlGpuDevice;
class HwlGsBuild;
class HwlHsBuild;
class HwlPsRecord;
class HwlVsBuild;
struct HwlAllocation;
struct HwlGpuConfig;

// The compiled stages of a graphics pipeline on one GPU, with their code, constant data and internal tables in one
// block of GPU memory. It knows the register packets that start each stage's waves, and those that tell each
// stage where its code and internal table lie. Several pipelines may share one: the device context keeps those of
// the fetch-shader cache.
class HwlGfxShaderStates {
public:
    // Of `flags`: the stages present (bits 5-9), their wishes (10-24), and what the pipeline makes of them.
    enum Flag : uint32_t {
        kFirstPresentBit = 5,
        kFirstRecordBlockBit = 10,
        kFirstSamplePositionBit = 15,
        kFirstPrimitiveIdBit = 20,
        kOwnSamplePositions = 1u << 25,
        kRingSamplePositions = 1u << 27,
        kGeometryModeFromVertex = 1u << 28,
        kCacheEntry = 1u << 29,
    };
    // The order of the stages in the flag groups and in the blob's segment records.
    enum class Slot : uint32_t { Vertex = 0, Hull = 1, Domain = 2, Geometry = 3, Pixel = 4 };

    struct Segment {
        uint32_t codeSize = 0;
        uint32_t dataSize = 0;
        bool recordBlock = false;
        bool table = false;
    };

    static constexpr uint32_t kTableBytes = 112;
    static constexpr uint32_t kRecordBlockBytes = 2064;
    static constexpr uint32_t kRecords = 129;
    static constexpr uint32_t kSamplePositionBytes = 2048;
    static constexpr uint32_t kTessConstantBytes = 36;
    // The constants take whole registers of 16 bytes, the last one filled with zeros: a descriptor that counts in
    // registers would otherwise leave out the last word, the register of the cull factor.
    static constexpr uint32_t kTessConstantSpan = 48;
    static_assert(kTessConstantSpan % 16 == 0 && kTessConstantSpan >= kTessConstantBytes);

    // Null without memory. `key` is the fetch-shader cache's, or null for a pipeline's own states.
    static UniquePtr<HwlGfxShaderStates> Create(HwlGpuDevice& device, const HwlGfxPipelineDesc& desc,
                                                const Md5Digest* key);
    // Compiles nothing. Null when the sections are missing, do not agree with each other, or memory runs out.
    static UniquePtr<HwlGfxShaderStates> CreateFromBlob(HwlGpuDevice& device, const ElfContainer& blob,
                                                        HwlStatus* status = nullptr);

    explicit HwlGfxShaderStates(HwlGpuDevice& device);
    ~HwlGfxShaderStates();
    HwlGfxShaderStates(const HwlGfxShaderStates&) = delete;
    HwlGfxShaderStates& operator=(const HwlGfxShaderStates&) = delete;

    // Builds the stages and the shader memory once; later calls, on any thread, wait for that build and return its
    // status.
    HwlStatus EnsureBuilt(const HwlGfxPipelineDesc& desc);
    // The stage register packets; their dword count.
    uint32_t EmitPackets(uint32_t* out) const;
    // The bound that the pipeline's image reserves for EmitPackets.
    static uint32_t PacketDwordCount(const HwlGpuConfig& config, uint32_t flags);
    // The program addresses of the present stages, for the shader memory where it lies or at another address.
    uint32_t EmitCodeAddresses(uint32_t* out) const;
    uint32_t RebaseCodeAddresses(uint32_t* out, uint64_t newAddress) const;
    // The address of each present stage's internal table in user data 2 and 3 of its hardware stage.
    uint32_t EmitTableAddresses(uint32_t* out) const;
    uint32_t RebaseTableAddresses(uint32_t* out, uint64_t newAddress) const;
    // The bound of the code and table address packets together.
    static uint32_t AddressDwordCount(const HwlGpuConfig& config, uint32_t flags);
    // Makes the descriptors of a mapped copy of the memory describe the memory at another address.
    void RebaseMemory(std::byte* mapped, uint64_t newAddress) const;
    void ReleaseBuildObjects();
    // Stores the sample count and the offset of its sample pattern at the start of record `slot` of the pixel stage's
    // record block; nothing without one.
    void WriteSampleSlot(uint32_t slot, uint32_t sampleCount, uint32_t patternOffset);
    // Equal states differ in the address of their memory at most. Neither is changed.
    bool IsEqual(const HwlGfxShaderStates* other) const;
    const Md5Digest& GetExtraWords() const { return extraWords_; }

    HwlStatus Save(ElfContainer& blob) const;
    HwlStatus Load(const ElfContainer& blob);

    bool Has(Slot slot) const { return TestBit(flags_, kFirstPresentBit + static_cast<uint32_t>(slot)); }
    static bool Has(uint32_t flags, Slot slot) {
        return TestBit(flags, kFirstPresentBit + static_cast<uint32_t>(slot));
    }
    // The hardware stage that runs the vertex and the domain shader.
    static sc::HwStage VertexPlacement(uint32_t flags);
    static sc::HwStage DomainPlacement(uint32_t flags);
    uint32_t Flags() const { return flags_; }
    const HwlPrimitiveState& DrawWords() const { return drawWords_; }
    const std::array<uint32_t, 3>& TessWords() const { return tessWords_; }
    HwlAllocation* Memory() const { return memory_; }
    uint32_t MemorySize() const { return memorySize_; }
    uint64_t MemoryAddress() const;
    const Segment& SegmentOf(Slot slot) const { return segments_[static_cast<uint32_t>(slot)]; }
    uint32_t OffsetOf(Slot slot) const { return offsets_[static_cast<uint32_t>(slot)]; }
    uint32_t SamplePositionOffset() const { return samplePositionOffset_; }
    uint32_t TessConstantOffset() const { return tessConstantOffset_; }
    uint32_t GsCopyOffset() const { return gsCopyOffset_; }
    bool Built() const { return built_; }

    // The build objects, while they are kept: null once released, and for stages that are absent.
    const HwlVsBuild* VertexBuild() const { return vsBuild_.get(); }
    const HwlDsBuild* DomainBuild() const { return dsBuild_.get(); }
    const HwlHsBuild* HullBuild() const { return hsBuild_.get(); }
    const HwlGsBuild* GeometryBuild() const { return gsBuild_.get(); }
    const HwlPsRecord* PixelBuild() const { return psBuild_.get(); }
    // The local data of the hull shader's groups, as the local stage's program word takes it.
    uint32_t TessLdsUnits() const { return tessLdsUnits_; }

private:
    HwlStatus Build(const HwlGfxPipelineDesc& desc);
    HwlStatus BuildStages(const HwlGfxPipelineDesc& desc);
    // The segments of the built stages; fails when the geometry stage's code with its copy is too large.
    HwlStatus TakeSegments();
    void ComputeTessellation();
    // Load's steps: the segment records of the blob, whether each matches the flags and stored offset of its stage,
    // and the GPU memory of the section.
    bool ReadSegments(SectionFields& data);
    bool SegmentsMatchFlags(const std::array<uint32_t, 5>& storedOffsets) const;
    HwlStatus LoadMemory(const ElfContainer& blob, uint32_t gpu);
    // The offsets and the memory size that the segments and flags give; false when they overflow.
    bool LayOut();
    HwlStatus AllocateMemory();
    void Fill(std::byte* mapped) const;
    void WriteTableDescriptors(std::byte* mapped, uint64_t address) const;
    uint32_t TableOffset(Slot slot) const;
    uint32_t RecordBlockOffset(Slot slot) const;

    HwlGpuDevice& device_;
    uint32_t flags_ = 0;
    UniquePtr<HwlPsRecord> psBuild_;
    UniquePtr<HwlVsBuild> vsBuild_;
    UniquePtr<HwlGsBuild> gsBuild_;
    UniquePtr<HwlHsBuild> hsBuild_;
    UniquePtr<HwlDsBuild> dsBuild_;
    std::array<uint32_t, 3> tessWords_{};
    std::array<uint32_t, 9> tessConstants_{};
    uint32_t tessLdsUnits_ = 0;
    HwlAllocation* memory_ = nullptr;
    uint32_t memorySize_ = 0;
    // By Slot.
    std::array<uint32_t, 5> offsets_{};
    uint32_t samplePositionOffset_ = 0;
    uint32_t tessConstantOffset_ = 0;
    uint32_t gsCopyOffset_ = 0;
    std::array<Segment, 5> segments_{};
    HwlPrimitiveState drawWords_;
    Md5Digest extraWords_{};
    LockCs lock_{true};
    bool built_ = false;
    HwlStatus buildStatus_ = HwlStatus::Ok;
};

// The stage-set flags word of a description's stages.
uint32_t GfxStageFlags(const HwlGfxPipelineDesc& desc);

}  // namespace yub

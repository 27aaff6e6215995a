#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/hwl_status.h"

namespace yub {

class ElfContainer;
class HwlDescriptorLayout;
class HwlGpuDevice;
struct HwlAllocation;
struct HwlCompileJob;
struct HwlHandleList;
struct IlHolder;

// The compute pipeline of one GPU: the shader's code and constant data in GPU memory, behind them the internal table
// of buffer descriptors that the shader reaches through user data 2 and 3, and a ready-made command image that
// programs the compute registers, so that binding the pipeline costs one copy or one indirect call.
class HwlComputePso {
public:
    static constexpr uint32_t kImageDwords = 20;
    static constexpr uint32_t kExtraWords = 12;
    // Of `flags`.
    static constexpr uint32_t kSamplePositionTable = 1u << 0;
    static constexpr uint32_t kRingSamplePositions = 1u << 1;

    struct Desc {
        const IlHolder* il = nullptr;
        const HwlDescriptorLayout* layout = nullptr;
    };

    using Image = std::array<uint32_t, kImageDwords>;

    // Null on failure; `status` says why: CompileFailed, NoCompiler or OutOfMemory.
    static UniquePtr<HwlComputePso> Create(HwlGpuDevice& device, const Desc& desc, HwlStatus* status = nullptr);
    // Compiles nothing. MissingData for a section that is absent or does not fit the others.
    static UniquePtr<HwlComputePso> CreateFromBlob(HwlGpuDevice& device, const ElfContainer& blob,
                                                   HwlStatus* status = nullptr);

    explicit HwlComputePso(HwlGpuDevice& owner);
    ~HwlComputePso();
    HwlComputePso(const HwlComputePso&) = delete;
    HwlComputePso& operator=(const HwlComputePso&) = delete;

    // What Emit writes for a list that may, or may not, call the image indirectly.
    uint32_t EmitDwords(bool listCallsIndirect) const;
    // Writes the pipeline into `out`, which has room for EmitDwords; `stream` is the list's current stream.
    uint32_t Emit(uint32_t stream, bool listCallsIndirect, std::span<uint32_t> out) const;
    // Append the handles of the GPU memory that a list binding the pipeline must make resident, through the first
    // or the second append callback.
    void CollectAllocations(const HwlHandleList& list) const;
    void CollectAllocationsAlt(const HwlHandleList& list) const;

    HwlStatus Save(ElfContainer& blob) const;
    HwlStatus Load(const ElfContainer& blob);
    // Makes the image and the internal table refer to shader memory at another address; the memory stays put.
    void Rebase(uint64_t newAddress);
    // Equal pipelines differ in the address of their shader memory at most. `other` is left as it was.
    bool IsEqual(HwlComputePso* other);

    HwlGpuDevice& Owner() const { return owner_; }
    const Image& CommandImage() const { return image_; }
    HwlAllocation* ShaderMemory() const { return shaderMemory_; }
    HwlAllocation* ImageBlock() const { return imageBlock_; }
    uint32_t ShaderMemorySize() const { return shaderMemorySize_; }
    uint32_t CodeSize() const { return codeSize_; }
    uint32_t ConstantDataSize() const { return constantDataSize_; }
    uint32_t Flags() const { return flags_; }
    bool HasRecordBlock() const { return recordBlock_; }
    const std::array<uint32_t, kExtraWords>& ExtraWords() const { return extra_; }
    // Where the internal table lies in the shader memory.
    uint32_t TableOffset() const;

private:
    HwlStatus Init(const Desc& desc);
    HwlStatus Build(const Desc& desc);
    HwlStatus MakeImageBlock();
    HwlStatus AllocateShaderMemory();
    uint32_t ExpectedMemorySize() const;
    void WriteImageHeaders();
    void WriteTableDescriptors(std::byte* memory, uint64_t address) const;
    void SetImageAddresses(uint64_t address);
    uint64_t ImageAddress() const;
    uint32_t SamplePositionOffset() const;

    HwlGpuDevice& owner_;
    uint32_t shaderMemorySize_ = 0;
    HwlAllocation* shaderMemory_ = nullptr;
    Image image_{};
    uint32_t codeSize_ = 0;
    uint32_t constantDataSize_ = 0;
    bool recordBlock_ = false;
    bool descriptorTable_ = false;
    uint32_t flags_ = 0;
    HwlAllocation* imageBlock_ = nullptr;
    std::array<uint32_t, kExtraWords> extra_{};
};

}  // namespace yub

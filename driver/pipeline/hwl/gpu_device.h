#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/hwl_status.h"
#include "driver/core/lock.h"
#include "driver/core/numeric/md5.h"
#include "driver/pipeline/hwl/client_callbacks.h"
#include "driver/pipeline/hwl/descriptor_packing.h"
#include "driver/pipeline/hwl/descriptor_records.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device_objects.h"
#include "driver/pipeline/hwl/shader_compiler_pool.h"
#include "driver/pipeline/hwl/shader_settings.h"
#include "driver/pipeline/hwl/target_views.h"

namespace yub {

class HwlBarrierHelper;
class HwlChipCaps;
class HwlCmdList;
class HwlGfxPso;
struct HwlGfxPipelineDesc;
struct HwlIndexBuffer;
class HwlSubmitQueue;
struct HwlSubmitQueueRequest;
struct ChipIdentity;

// The fields of a graphics pipeline's description that decide its shared fetch-shader object: all but word 2. The
// shaders are named by ids that are never reused, so that a key never stands for memory that another object has
// taken over since.
struct HwlStateKeyRecord {
    std::array<uint32_t, 6> words{};  // Description words 0, 1 and 3 to 6.
    uint32_t exportWord = 0;          // Packed from description word 7.
    uint32_t valueLow = 0;            // Description words 8 and 9.
    uint32_t valueHigh = 0;
    uint32_t renderTargetNumberCodes = 0;  // Description word 10.
    std::array<uint32_t, 8> tail{};        // Description words 11 to 18.
};
static_assert(sizeof(HwlStateKeyRecord) == 18 * 4);

// The hardware-layer side of one GPU of a device: its configuration, its compilers and the GPU memory that the
// pipelines of the GPU share. All its GPU memory comes through the callbacks that the device context gives it.
class HwlGpuDevice {
public:
    static constexpr uint32_t kBorderColors = 4096;
    // The memory class and kinds of the device's own blocks that the CPU writes.
    static constexpr uint32_t kDeviceBlockClass = 5;
    static constexpr uint32_t kCpuWrittenKinds = 0x213;
    static constexpr uint32_t kNoBorderColor = 0xFFFFFFFF;

    using BorderColor = std::array<uint32_t, 4>;

    // Null when the object cannot be made or does not start.
    static UniquePtr<HwlGpuDevice> Create(const HwlChipCaps* gpu, const HwlClientCallbacks& callbacks);

    HwlGpuDevice();
    ~HwlGpuDevice();
    HwlGpuDevice(const HwlGpuDevice&) = delete;
    HwlGpuDevice& operator=(const HwlGpuDevice&) = delete;

    // 0, 1 for an object that is missing, 2 without memory, or the compiler pool's status.
    HwlStatus Init();
    void SetCallbacks(const HwlClientCallbacks& callbacks) { callbacks_ = callbacks; }

    // A started queue for the request's kind, or null.
    UniquePtr<HwlSubmitQueue> CreateSubmitQueue(const HwlSubmitQueueRequest& request);
    // The graphics pipeline of this GPU for the description; null on failure, with `status` saying why.
    UniquePtr<HwlGfxPso> CreateGfxPso(const HwlGfxPipelineDesc& desc, HwlStatus* status = nullptr);

    // The MD5 digest of the key record followed by `more`: what the record cannot name by a word, such as a
    // pipeline's element layout.
    static Md5Digest ComputeStateKey(const HwlStateKeyRecord& record, std::span<const std::byte> more = {});
    // The bytes of a descriptor of the kind; 0 for an unknown kind.
    uint32_t GetDescriptorSize(HwlDescriptorKind kind) const;
    // The code of a sample count: its number of sample patterns, as the format capabilities give them.
    static uint32_t SampleCountCode(uint32_t count);
    // Its index in the border-colour table, or kNoBorderColor when the table is full or cannot be mapped.
    uint32_t FindOrAddBorderColor(const BorderColor& color);
    // The export-format code of a render-target format; `flags` holds the switches as export_switch bits.
    uint32_t GetExportFormat(uint32_t formatIndex, uint32_t numberType, uint32_t flags) const;

    // Descriptors. A view without a resource, and a missing range, give a null descriptor.
    void PackImageDescriptor(const HwlImageView& view, sc::ImageDescriptor& out) const;
    void PackBufferDescriptor(const HwlBufferView& view, sc::BufferDescriptor& out) const;
    void PackTypedBuffer(const HwlBufferRange* range, uint32_t formatIndex, uint32_t numberType,
                         sc::BufferDescriptor& out) const;
    void PackStructuredBuffer(const HwlBufferRange* range, sc::BufferDescriptor& out) const;
    void PackConstantBuffer(const HwlBufferRange& range, sc::BufferDescriptor& out) const;
    void PackDefaultConstantBuffer(uint32_t addressLow, uint32_t addressHigh, sc::BufferDescriptor& out) const;
    // Writes the buffer descriptor into words 4 to 7 and leaves words 0 to 3 alone.
    void PackFilledSizeBuffer(const HwlBufferRange& range, std::span<uint32_t, 8> out) const;
    HwlIndexBuffer PackIndexBufferView(const HwlIndexView* view) const;
    // The ring's descriptor in words 0 to 3, then the four words that its user keeps beside it.
    void PackRingBuffer(uint32_t addressLow, uint32_t addressHigh, std::span<const uint32_t, 4> userWords,
                        std::span<uint32_t, 8> out) const;
    // False when a palette colour found no room in the border-colour table: the sampler then borders with
    // transparent black.
    bool PackSampler(const HwlSamplerRecord& sampler, sc::SamplerDescriptor& out);
    // A buffer descriptor has 4 words, an image descriptor 8.
    void DecodeDescriptor(const HwlSurfaceObject* resource, std::span<const uint32_t> descriptor,
                          HwlDecodedView& out) const;
    static bool FormatAtMost64Bits(uint32_t formatIndex);

    // Render targets, depth targets, viewports and scissors. The views' register images are built once and copied
    // into the draw stream when bound.
    void PackDepthStencilView(const HwlTargetView& view, HwlDepthStencilImage& out) const;
    void PackRenderTargetView(const HwlTargetView& view, HwlRenderTargetImage& out) const;
    // Null unbinds the depth target.
    void BindDepthStencil(const HwlDepthStencilImage* image, HwlCmdList& list) const;
    // Null images disable their targets; without any, `count` targets from `first` are disabled.
    void BindRenderTargets(std::span<const HwlRenderTargetImage* const> images, uint32_t first, uint32_t count,
                           HwlCmdList& list) const;
    // The most dwords that binding one render target, or the depth target, writes, for a caller that makes room for a
    // bind ahead of it. The depth bind may add a flush when the settings ask for one.
    static constexpr uint32_t RenderTargetBindDwords() { return 33; }
    uint32_t DepthStencilBindDwords() const;
    // `fillers` viewports after the given ones get the depth range 0 to 1. Returns the clip register's number.
    uint32_t SetViewports(std::span<const HwlViewport> viewports, uint32_t fillers, HwlCmdList& list) const;
    void SetScissorRects(std::span<const HwlRect> rects, uint32_t fillers, HwlCmdList& list) const;
    // The list's next draws take their arguments from memory: caches are flushed for them.
    void BeginIndirectArguments(HwlCmdList& list) const;
    // The descriptor sizes of render-target and depth-stencil views, which hold their images.
    static constexpr uint32_t kRenderTargetImageBytes = 32 * 4;
    static constexpr uint32_t kDepthStencilImageBytes = 36 * 4;
    static_assert(sizeof(HwlRenderTargetImage) <= kRenderTargetImageBytes &&
                  sizeof(HwlDepthStencilImage) <= kDepthStencilImageBytes);

    // Packets written straight into the list's current stream.
    void WriteDmaCopy(HwlCmdList& list, uint64_t source, uint64_t destination, uint32_t bytes, uint32_t engine,
                      bool synchronise) const;
    struct EndOfPipeValue {
        uint64_t address = 0;
        uint64_t value = 0;
    };
    // The GPU writes each value to its address once the work before it is done.
    void WriteEndOfPipeValues(std::span<const EndOfPipeValue> values, HwlCmdList& list) const;
    // The low word of the value shifted right by 2, written to the address.
    void WriteMemoryDword(HwlCmdList& list, uint64_t address, uint64_t value) const;
    // Predication on the query words at `queryAddress` + `offset`, 0 switching it off: by the predication packet on a
    // draw list, by the list's own flag on a compute list. Returns 0, or the list's main stream when its lists have
    // no predication.
    uint32_t SetPredication(HwlCmdList& list, uint64_t queryAddress, uint64_t offset, uint32_t operation) const;
    void SetPredicationFromCopy(HwlCmdList& list, uint64_t queryAddress, uint64_t offset, uint32_t operation) const;
    void SetPredicationFromFlag(HwlCmdList& list, uint64_t queryAddress, uint64_t offset, uint32_t operation) const;

    // The barrier packets of the GPU's lists.
    HwlBarrierHelper* Barriers() const { return barriers_.get(); }

    HwlQueryHandler* QueryHandler(uint32_t kind) const {
        return kind < queries_.size() ? queries_[kind].get() : nullptr;
    }

    // The allocation operations that the pipeline objects use.
    HwlAllocation* Allocate(const HwlAllocRequest& request) const;
    void Free(HwlAllocation*& allocation) const;
    void* Map(HwlAllocation* allocation) const;
    void Unmap(HwlAllocation* allocation) const;
    // Appends the allocation's handle to `list` through the first or, with `again`, the second append callback.
    void AppendHandle(HwlAllocation* allocation, const HwlHandleList& list, bool again) const;

    const ChipIdentity& Identity() const;
    const HwlChipCaps* Gpu() const { return gpu_; }
    uint32_t GpuIndex() const;
    const HwlGpuConfig& Config() const { return config_; }
    const HwlShaderSettings* ShaderSettings() const { return shaderSettings_.get(); }
    ShaderCompilerPool& CompilerPool() { return compilerPool_; }
    const HwlPacketBuilder* PacketBuilder() const { return packetBuilder_.get(); }
    const HwlDefaultStateImage* DefaultState() const { return defaultState_.get(); }
    HwlAllocation* SmallBlock() const { return smallBlock_; }
    HwlAllocation* BorderColorTable() const { return borderColors_; }
    HwlAllocation* PredicationScratch() const { return predication_; }
    // The image of the shader registers that the direct queue's preamble names and user-data moves go through, and
    // the memory that holds a list's constant-engine regions when the constant engine is not used.
    HwlAllocation* RegisterImageBlock() const { return registerImageBlock_; }
    HwlAllocation* ConstantRamBlock() const { return constantRamBlock_; }
    uint32_t BorderColorCount() const { return borderColorCount_; }

private:
    HwlAllocation* AllocateBlock(uint32_t size, uint32_t alignment, uint32_t usage, bool cpuAccess,
                                 uint32_t memoryClass) const;
    HwlStatus FillPredicationScratch();
    void ApplyConfigurationOverride();

    const HwlChipCaps* gpu_ = nullptr;
    HwlClientCallbacks callbacks_;
    HwlAllocation* optional_ = nullptr;
    ShaderCompilerPool compilerPool_;
    HwlGpuConfig config_;
    UniquePtr<HwlPacketBuilder> packetBuilder_;
    UniquePtr<HwlDefaultStateImage> defaultState_;
    UniquePtr<HwlColorFormatTable> colorFormats_;
    HwlAllocation* registerImageBlock_ = nullptr;
    HwlAllocation* constantRamBlock_ = nullptr;
    UniquePtr<LockCs> lock_;
    HwlAllocation* borderColors_ = nullptr;
    HwlAllocation* predication_ = nullptr;
    uint32_t borderColorCount_ = 0;
    std::array<UniquePtr<HwlQueryHandler>, HwlQueryHandler::kKinds> queries_;
    std::array<BorderColor, kBorderColors> borderColorCopy_{};
    UniquePtr<HwlShaderSettings> shaderSettings_;
    // The 4-byte allocation of the command lists.
    HwlAllocation* smallBlock_ = nullptr;
    UniquePtr<HwlBarrierHelper> barriers_;
};

}  // namespace yub

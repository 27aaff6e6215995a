#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/hwl_status.h"
#include "driver/core/lock.h"
#include "driver/core/numeric/md5.h"
#include "driver/pipeline/hwl/client_callbacks.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device_objects.h"
#include "driver/pipeline/hwl/shader_compiler_pool.h"
#include "driver/pipeline/hwl/shader_settings.h"

namespace yub {

class HwlChipCaps;
struct ChipIdentity;

// The fields of a graphics pipeline's description that decide its shared fetch-shader object: all but word 2. The
// shaders are named by ids that are never reused, so that a key never stands for memory that another object has
// taken over since.
struct HwlStateKeyRecord {
    std::array<uint32_t, 6> words{};  // Description words 0, 1 and 3 to 6.
    uint32_t exportWord = 0;          // Packed from description word 7.
    uint32_t valueLow = 0;            // Description words 8 and 9.
    uint32_t valueHigh = 0;
    uint32_t word10 = 0;
    std::array<uint32_t, 8> tail{};  // Description words 11 to 18.
};
static_assert(sizeof(HwlStateKeyRecord) == 18 * 4);

// The hardware-layer side of one GPU of a device: its configuration, its compilers and the GPU memory that the
// pipelines of the GPU share. All its GPU memory comes through the callbacks that the device context gives it.
class HwlGpuDevice {
public:
    static constexpr uint32_t kBorderColors = 4096;
    static constexpr uint32_t kNoBorderColor = 0xFFFFFFFF;

    using BorderColor = std::array<uint32_t, 4>;

    // Null when the object cannot be made or does not start.
    static UniquePtr<HwlGpuDevice> Create(const HwlChipCaps* gpu, const HwlClientCallbacks& callbacks);

    HwlGpuDevice() = default;
    ~HwlGpuDevice();
    HwlGpuDevice(const HwlGpuDevice&) = delete;
    HwlGpuDevice& operator=(const HwlGpuDevice&) = delete;

    // 0, 1 for an object that is missing, 2 without memory, or the compiler pool's status.
    HwlStatus Init();
    void SetCallbacks(const HwlClientCallbacks& callbacks) { callbacks_ = callbacks; }

    // The MD5 digest of the key record.
    static Md5Digest ComputeStateKey(const HwlStateKeyRecord& record);
    // The bytes of a descriptor of the kind; 0 for an unknown kind.
    uint32_t GetDescriptorSize(uint32_t kind) const;
    // The code of a sample count.
    static uint32_t SampleCountCode(uint32_t count);
    // Its index in the border-colour table, or kNoBorderColor when the table is full or cannot be mapped.
    uint32_t FindOrAddBorderColor(const BorderColor& color);
    HwlQueryHandler* QueryHandler(uint32_t kind) const {
        return kind < queries_.size() ? queries_[kind].get() : nullptr;
    }

    // The allocation operations that the pipeline objects use.
    HwlAllocation* Allocate(const HwlAllocRequest& request) const;
    void Free(HwlAllocation*& allocation) const;
    void* Map(HwlAllocation* allocation) const;
    void Unmap(HwlAllocation* allocation) const;

    const ChipIdentity& Identity() const;
    const HwlChipCaps* Gpu() const { return gpu_; }
    uint32_t GpuIndex() const;
    const HwlGpuConfig& Config() const { return config_; }
    const HwlShaderSettings* ShaderSettings() const { return shaderSettings_.get(); }
    ShaderCompilerPool& CompilerPool() { return compilerPool_; }
    const HwlPacketBuilder* PacketBuilder() const { return packetBuilder_.get(); }
    HwlAllocation* BorderColorTable() const { return borderColors_; }
    HwlAllocation* PredicationScratch() const { return predication_; }
    HwlAllocation* ConstantBlock1() const { return constantBlock1_; }
    HwlAllocation* ConstantBlock2() const { return constantBlock2_; }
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
    HwlAllocation* constantBlock1_ = nullptr;
    HwlAllocation* constantBlock2_ = nullptr;
    UniquePtr<LockCs> lock_;
    HwlAllocation* borderColors_ = nullptr;
    HwlAllocation* predication_ = nullptr;
    uint32_t borderColorCount_ = 0;
    std::array<UniquePtr<HwlQueryHandler>, HwlQueryHandler::kKinds> queries_;
    std::array<BorderColor, kBorderColors> borderColorCopy_{};
    UniquePtr<HwlShaderSettings> shaderSettings_;
    // The 4-byte allocation of the command lists.
    HwlAllocation* smallBlock_ = nullptr;
};

}  // namespace yub

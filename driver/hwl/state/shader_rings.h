#pragma once

#include <array>
#include <cstdint>

#include "compiler/include/hw/buffer_descriptor.h"
#include "driver/core/heap.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;
class HwlGeometryShader;

// GPU memory that shader stages exchange data through and that the driver provides: scratch, the rings between the
// geometry stages and the tessellation buffers. Each ring reallocates its memory when the sizing asks for it, writes
// the buffer descriptors that the shaders read into its entries of the device's global descriptor table, and writes
// the registers that tell the hardware where and how large it is.
class HwlShaderRing {
public:
    static constexpr uint32_t kMaxDescriptors = 5;

    struct Layout {
        uint32_t tableSlot = 0;
        uint32_t descriptorCount = 1;
        // The fixed bits of each descriptor's last word.
        std::array<uint32_t, kMaxDescriptors> formatTemplates{};
        uint32_t requestCount = 1;
        // Descriptor 0 is swizzled: always, or unless the settings turn the rings' swizzling off.
        bool alwaysSwizzled = false;
        bool swizzlesFirst = false;
    };

    HwlShaderRing(HwlDevice& device, const Layout& layout);
    virtual ~HwlShaderRing();
    HwlShaderRing(const HwlShaderRing&) = delete;
    HwlShaderRing& operator=(const HwlShaderRing&) = delete;

    // Reallocates when a resize is pending, rewrites the descriptors when they changed, and writes the registers.
    // True when the descriptors were rewritten.
    bool Commit();
    virtual void WriteRegisters() = 0;
    // The bytes that the ring wants.
    virtual uint64_t GetSize() const;

    // What the sizing code sets.
    void RequestResize(uint32_t itemSize, uint32_t itemCount);
    // The item size that the stages need now; the memory grows to the largest that was asked for, and never shrinks.
    void SetSize(uint32_t itemSize);
    void MarkChanged() { changed_ = true; }
    // From the next commit on the memory is one that the CPU maps; once set, it stays.
    void MakeCpuVisible() {
        if (!cpuVisible_) {
            cpuVisible_ = true;
            resizePending_ = true;
        }
    }
    bool IsCpuVisible() const { return cpuVisible_; }

    void AddReference(HwlCmdBuf& buffer) const;
    void ReleaseMemory();

    GpuMemoryObject* Memory() const { return memory_.get(); }
    uint32_t SizeDwords() const { return sizeDwords_; }
    uint32_t ItemSize() const { return itemSize_; }
    uint32_t ItemCount() const { return itemCount_; }
    uint32_t RequestCount() const { return requestCount_; }
    bool ResizePending() const { return resizePending_; }
    const sc::BufferDescriptor& Descriptor(uint32_t index) const { return descriptors_[index]; }

protected:
    virtual void BuildDescriptors();
    // A descriptor at `address` of `bytes`, or an empty one without memory.
    void SetDescriptor(uint32_t index, uint64_t address, uint32_t stride, uint32_t bytes, bool swizzle);

    HwlDevice& device_;

private:
    void Reallocate();

    std::array<sc::BufferDescriptor, kMaxDescriptors> descriptors_{};
    GpuMemoryPtr memory_;
    uint32_t sizeDwords_ = 0;
    uint32_t requestCount_;
    uint32_t itemSize_ = 0;
    uint32_t itemCount_ = 0;
    bool changed_ = false;
    bool resizePending_ = false;
    bool cpuVisible_ = false;
    uint32_t tableSlot_;
    uint32_t descriptorCount_;
    std::array<uint32_t, kMaxDescriptors> formatTemplates_;
    bool alwaysSwizzled_;
    bool swizzlesFirst_;
};

// Per-wave scratch memory of the graphics stages or of compute.
class HwlScratchRing final : public HwlShaderRing {
public:
    HwlScratchRing(HwlDevice& device, bool compute);

    // Grows the ring for a program that needs `dwordsPerThread` of scratch; a smaller need leaves it.
    void Require(uint32_t dwordsPerThread);
    void WriteRegisters() override;
    // The word that divides the ring among the waves.
    uint32_t RingWord() const;

private:
    bool compute_;
    uint32_t written_ = 0;
};

// The ring from the export stage to the geometry stage.
class HwlEsGsRing final : public HwlShaderRing {
public:
    explicit HwlEsGsRing(HwlDevice& device);
    void WriteRegisters() override;
};

// The ring from the geometry stage to its copy stage: one descriptor per stream and one over the whole ring.
class HwlGsVsRing final : public HwlShaderRing {
public:
    explicit HwlGsVsRing(HwlDevice& device);
    void WriteRegisters() override;
    // The geometry shader whose streams the descriptors and registers follow; a change to another marks them.
    void SetGeometry(const HwlGeometryShader* geometry);

protected:
    void BuildDescriptors() override;

private:
    const HwlGeometryShader* geometry_ = nullptr;
};

class HwlTessFactorRing final : public HwlShaderRing {
public:
    explicit HwlTessFactorRing(HwlDevice& device);
    uint64_t GetSize() const override;
    void WriteRegisters() override;
};

class HwlOffchipBuffer final : public HwlShaderRing {
public:
    explicit HwlOffchipBuffer(HwlDevice& device);
    uint64_t GetSize() const override;
    void WriteRegisters() override;

private:
    uint32_t parameters_ = 0;
};

// The device's shader rings, one object per buffer; those that its interface level has no use for are absent.
class HwlShaderRings {
public:
    explicit HwlShaderRings(HwlDevice& device) : device_(device) {}

    // E_OUTOFMEMORY when an object cannot be had.
    static UniquePtr<HwlShaderRings> Create(HwlDevice& device, HResult& result);

    // For a fresh command chunk: every object's registers and the reference of its memory.
    void ReemitAll();
    void AddReferences(HwlCmdBuf& buffer) const;
    void ReleaseMemory();
    // A CPU mapping of a ring's memory; null and 0 when it has none, E_FAIL when it cannot be mapped.
    static HResult MapMemory(HwlShaderRing* ring, std::byte*& mapped, uint64_t& size);

    HwlScratchRing* ScratchGraphics() const { return scratchGraphics_.get(); }
    HwlScratchRing* ScratchCompute() const { return scratchCompute_.get(); }
    HwlEsGsRing* EsGs() const { return esGs_.get(); }
    HwlGsVsRing* GsVs() const { return gsVs_.get(); }
    HwlTessFactorRing* TessFactor() const { return tessFactor_.get(); }
    HwlOffchipBuffer* Offchip() const { return offchip_.get(); }

private:
    template <typename Visit>
    void ForEach(Visit&& visit) const;

    HwlDevice& device_;
    UniquePtr<HwlScratchRing> scratchGraphics_;
    UniquePtr<HwlScratchRing> scratchCompute_;
    UniquePtr<HwlEsGsRing> esGs_;
    UniquePtr<HwlGsVsRing> gsVs_;
    UniquePtr<HwlTessFactorRing> tessFactor_;
    UniquePtr<HwlOffchipBuffer> offchip_;
};

}  // namespace yub

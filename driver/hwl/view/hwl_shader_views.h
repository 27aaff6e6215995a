#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/hw/buffer_descriptor.h"
#include "compiler/include/hw/image_descriptor.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/device_services.h"
#include "driver/hwl/state/table_rings.h"
#include "driver/hwl/surface/surface_companion.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/dxgi_format.h"
#include "platform/ddi/hresult.h"

namespace yub {

class FormatTable;
class HwlCmdBuf;
class HwlDevice;
class HwlResource;

// One mip level of a resource, as a view addresses it.
struct HwlViewLevel {
    uint64_t offset = 0;  // From the resource's address.
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t tileSwizzle = 0;
};

// What a view reads of its resource: its memory and layout, and its compression metadata. The device's resource
// object fills it.
struct HwlViewResource {
    HwlSurfaceDesc desc;
    ddi::DxgiFormat format{};
    GpuMemoryObject* memory = nullptr;
    std::span<const HwlViewLevel> levels;
    uint32_t tilingIndex = 0;
    // The pitch field of the descriptor, as the resource's layout gives it.
    uint32_t pitchField = 0;
    // The metadata that shaders may read in place, when there is one.
    GpuMemoryObject* metadata = nullptr;
    uint32_t metadataSwizzle = 0;
    bool metadataActive = false;
    // The metadata is of the colour-compression kind rather than the colour-mask kind.
    bool compressionMetadata = false;
    // The hardware resource that owns the metadata surfaces, when the resource has one.
    const HwlResource* surfaces = nullptr;

    uint64_t Address() const { return memory ? memory->GetGpuAddress() : 0; }
};

// The runtime's description of a shader-resource or unordered-access view.
struct HwlShaderViewDesc {
    // Of `flags`.
    static constexpr uint32_t kRaw = 1 << 0;
    static constexpr uint32_t kNoCounter = 1 << 1;
    static constexpr uint32_t kCounter = 1 << 2;

    ddi::DxgiFormat format{};
    uint32_t dimension = HwlSurfaceDesc::TwoD;
    uint32_t mostDetailedMip = 0;
    uint32_t mipCount = 1;
    uint32_t firstArraySlice = 0;
    uint32_t arraySize = 1;
    uint32_t firstElement = 0;
    uint32_t elementCount = 0;
    uint32_t structureStride = 0;
    uint32_t flags = 0;
    float minLodClamp = 0.0f;
};

// The kinds of the descriptor tables that views are written to, by the stage that the selector names. The unordered
// views are global: one table for the compute stage (selector 0), one for the others.
constexpr uint32_t ShaderResourceTableKind(uint32_t selector) {
    return HwlDescriptorTables::KindCode(selector, ToUnderlying(TableKind::Resources));
}
constexpr uint32_t UnorderedAccessTableKind(uint32_t selector) {
    return selector != 0 ? HwlDescriptorTables::kOtherGlobalViews : HwlDescriptorTables::kComputeGlobalViews;
}
// The second table of a stage's shader resources: of the compute and pixel stages alone.
constexpr uint32_t SecondResourceTableKind(uint32_t selector) {
    return HwlDescriptorTables::KindCode(selector, ToUnderlying(TableKind::Uavs));
}

// The base of the four classes: the resource, the description and the descriptor built from them.
class HwlShaderView {
public:
    // Of the view kind: with compression metadata or without.
    static constexpr uint32_t kPlain = 2;
    static constexpr uint32_t kWithMetadata = 3;

    HwlShaderView(HwlDevice& device, const HwlViewResource& resource, const HwlShaderViewDesc& desc);
    virtual ~HwlShaderView() = default;
    HwlShaderView(const HwlShaderView&) = delete;
    HwlShaderView& operator=(const HwlShaderView&) = delete;

    virtual HResult Build() = 0;
    // Stores the descriptor in a slot of a descriptor table and lists the view's memory in the primary buffer.
    virtual void WriteToHeap(uint32_t selector, uint32_t slot) = 0;
    virtual void AddRefs(HwlCmdBuf& buffer, uint32_t slot) = 0;
    // WriteToHeap with the descriptor that the metadata state of the viewed subresources gives (a `metadata_state`
    // value); a view whose descriptor does not follow the state is stored as it is.
    virtual void WriteToHeapWithMetadataState(uint32_t selector, uint32_t slot, uint32_t /*state*/) {
        WriteToHeap(selector, slot);
    }
    virtual uint32_t DescriptorDwords() const = 0;
    void CopyDescriptor(std::span<uint32_t> destination) const;

    const std::array<uint32_t, 8>& Words() const { return words_; }
    uint32_t Kind() const { return kind_; }
    const HwlShaderViewDesc& Desc() const { return desc_; }
    // A word that the device's clients keep with the view.
    uint32_t ClientWord() const { return clientWord_; }
    void SetClientWord(uint32_t word) { clientWord_ = word; }
    // Of an unordered-access view with a counter: the count that its counter takes when it is loaded.
    uint32_t Counter() const { return counter_; }
    void SetCounter(uint32_t count) { counter_ = count; }

protected:
    const FormatTable& Formats() const;
    void StoreInTable(uint32_t kind, uint32_t slot);

    HwlDevice& device_;
    HwlViewResource resource_;
    HwlShaderViewDesc desc_;
    uint32_t kind_ = kPlain;
    std::array<uint32_t, 8> words_{};
    uint32_t clientWord_ = 0;
    uint32_t counter_ = 0;
};

class HwlImageShaderView : public HwlShaderView {
public:
    using HwlShaderView::HwlShaderView;

    uint32_t DescriptorDwords() const override { return 8; }
    sc::ImageDescriptor Descriptor() const;
    // Recomputes the addresses of the image and of its metadata.
    void ComputeAddresses();
    // Whether the view reads its resource past the metadata in the state: a subresource whose memory holds the
    // whole contents, or the plane that the view reads.
    bool ReadsPastMetadata(uint32_t state) const;

protected:
    void BuildImage(bool unordered);
    // The compression fields and the view kind: of a view that reads through the resource's active metadata, or of
    // one that reads its memory alone.
    void SetMetadataFields(bool throughMetadata);
    void SetFormatWords(ddi::DxgiFormat format);
    // The format looked up for the view: of a view of one plane of a depth-stencil resource, that plane's.
    ddi::DxgiFormat LookupFormat(ddi::DxgiFormat format) const;
    uint32_t ChosenLevel() const { return unordered_ ? desc_.mostDetailedMip : 0; }

    bool unordered_ = false;
};

class HwlImageSrv final : public HwlImageShaderView {
public:
    using HwlImageShaderView::HwlImageShaderView;

    HResult Build() override;
    // A view of the stencil of a depth resource that keeps both.
    bool IsStencilPlaneView() const;
    void Reformat(ddi::DxgiFormat format);
    // Also, on chips with second descriptors, writes the view's slot of the stage's second table.
    void WriteToHeap(uint32_t selector, uint32_t slot) override;
    void WriteToHeapWithMetadataState(uint32_t selector, uint32_t slot, uint32_t state) override;
    void AddRefs(HwlCmdBuf& buffer, uint32_t slot) override;

private:
    void WriteSecondDescriptor(uint32_t selector, uint32_t slot);
};

class HwlImageUav final : public HwlImageShaderView {
public:
    using HwlImageShaderView::HwlImageShaderView;

    HResult Build() override;
    void WriteToHeap(uint32_t selector, uint32_t slot) override;
    void AddRefs(HwlCmdBuf& buffer, uint32_t slot) override;
};

class HwlBufferShaderView : public HwlShaderView {
public:
    using HwlShaderView::HwlShaderView;

    uint32_t DescriptorDwords() const override { return 4; }
    sc::BufferDescriptor Descriptor() const;
    void AddRefs(HwlCmdBuf& buffer, uint32_t slot) override;
    uint32_t Records() const { return records_; }
    uint64_t ByteOffset() const { return byteOffset_; }

protected:
    void BuildBuffer(bool unordered);
    void ComputeAddresses();
    uint32_t Stride() const;

    uint64_t byteOffset_ = 0;
    uint32_t records_ = 0;
};

class HwlBufferSrv final : public HwlBufferShaderView {
public:
    using HwlBufferShaderView::HwlBufferShaderView;

    HResult Build() override;
    // Moves the view by a byte offset from its first element, as a constant buffer bound at an offset is.
    void SetFirstElement(uint64_t byteOffset);
    void WriteToHeap(uint32_t selector, uint32_t slot) override;
};

class HwlBufferUav final : public HwlBufferShaderView {
public:
    static constexpr uint32_t kNoCounterCopy = 0xFFFFFFFF;

    using HwlBufferShaderView::HwlBufferShaderView;

    // E_OUTOFMEMORY when the counter's memory cannot be had.
    HResult Build() override;
    void WriteToHeap(uint32_t selector, uint32_t slot) override;
    GpuMemoryObject* Counter() const { return counter_.get(); }
    // Where the counter is kept between command buffers and where it was last loaded; null without a counter.
    HwlCounterView* CounterView() { return counter_ ? &counterView_ : nullptr; }

private:
    GpuMemoryPtr counter_;
    HwlCounterView counterView_;
    uint32_t counterCopySlot_ = kNoCounterCopy;
};

}  // namespace yub

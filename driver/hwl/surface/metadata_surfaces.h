#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/hw/image_descriptor.h"
#include "driver/formats/pixel_format.h"
#include "platform/ddi/geometry.h"

#include "driver/memory/address/metadata_codes.h"
#include "driver/memory/address/records.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;
class HwlResource;

// A resource's layout, as its metadata is laid out from it: the library's answer for the first subresource.
struct HwlMetadataLayout {
    enum Flag : uint32_t {
        MetadataMayDrop = 1 << 0,
        MetadataEnabled = 1 << 1,
        Buffer = 1 << 6,
    };

    uint32_t flags = 0;
    uint32_t tileMode = 0;  // The driver's numbering.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t slices = 1;
    uint32_t bitsPerElement = 0;
    // The mip level that the layout is of.
    uint32_t level = 0;
    addr::LayoutOutput surface;
    // Filled when the chip keeps an array mode beside the tile mode.
    uint32_t arrayMode = 0;
};

// A clear that the metadata may take in place of writing the surface: it records the clear values, and the surface
// reads as cleared.
struct HwlMetadataClear {
    // Of `flags`: the depth and the stencil of a depth resource are cleared.
    static constexpr uint32_t kDepth = 1 << 0;
    static constexpr uint32_t kStencil = 1 << 1;

    uint32_t flags = 0;
    float depth = 0.0f;
    uint32_t stencil = 0;
    // Red, green, blue and alpha, and the format that they are packed in.
    std::array<float, 4> color{};
    iop::PixelFormat format = iop::PixelFormat::Unknown;
    std::span<const ddi::Rect> rects;
    // The depth of the cleared box of a volume.
    uint32_t boxDepth = 1;
};

// The stencil test of a depth-stencil state, as the depth metadata compares it with the blocks that a clear left.
// Functions are the runtime's, 1 (never) to 8 (always).
struct HwlStencilTest {
    bool enabled = false;
    uint32_t frontFunction = 8;
    uint32_t backFunction = 8;
    uint8_t readMask = 0xFF;
    uint8_t reference = 0;
};

// The GPU memory beside a resource that tells how its contents are compressed: the depth metadata (C), the colour
// mask (A), the multi-sample fragment metadata or the stencil metadata of a depth resource (B), and the colour
// compression (D). Each lays itself out through the surface address library, owns its allocation, and starts from a
// known fill.
class HwlMetadataSurface {
public:
    HwlMetadataSurface(HwlDevice& device, HwlResource& resource) : device_(device), resource_(resource) {}
    virtual ~HwlMetadataSurface();
    HwlMetadataSurface(const HwlMetadataSurface&) = delete;
    HwlMetadataSurface& operator=(const HwlMetadataSurface&) = delete;

    // Lays the surface out, allocates it and fills it with its starting value.
    virtual HResult Init();
    // Or-ed into the base word that binds the surface.
    virtual uint32_t GetInitValue() const { return 0; }
    // Whether the allocation should sit apart from the resource's own.
    virtual bool PlacementAnswer() const { return false; }

    // Takes the allocation and layout of another surface of the same class, and the address of this resource's
    // slice in it.
    void CopyState(const HwlMetadataSurface& other, uint32_t slice);
    // Allocates `size` bytes, and 128 more for the metadata of the resource's last mip level.
    HResult AllocateMetadata(uint64_t size, uint32_t alignment);
    // Fills the whole allocation with the byte on the GPU and waits for it.
    HResult ClearMetadata(uint8_t value);
    // Fills every 32-bit word of the allocation with `word` on the GPU, and waits for it when asked.
    HResult FillWords(uint32_t word, bool wait);

    GpuMemoryObject* Allocation() const { return allocation_; }
    uint64_t GpuAddress() const { return gpuAddress_; }
    uint64_t Size() const { return size_; }
    uint32_t Alignment() const { return alignment_; }
    uint32_t Pitch() const { return pitch_; }
    uint64_t SliceSize() const { return sliceSize_; }
    // The slice word of the surface's binding: its blocks less one.
    uint32_t Blocks() const { return blocks_; }
    uint32_t Flags() const { return flags_; }
    // The render-target slot that the surface was last bound to, or kUnbound.
    static constexpr uint32_t kUnbound = 0xFFFFFFFF;
    uint32_t BoundSlot() const { return boundSlot_; }
    void Unbind() { boundSlot_ = kUnbound; }

protected:
    // The size, alignment, pitch, slice size and block words of the surface, from the library.
    virtual HResult QueryLayout() = 0;
    // The device's surface address library; null when it has none.
    const addr::SurfaceAddressLibrary* Library() const;
    using MetaLayoutQuery = addr::Status (addr::SurfaceAddressLibrary::*)(const addr::MetaLayoutInput&,
                                                                          addr::MetaLayoutOutput&) const;
    // Lays a metadata surface of the resource out with one of the library's metadata queries, and takes its size,
    // alignment, pitch, height and slice size.
    HResult QueryMetaLayout(MetaLayoutQuery query, addr::MetaLayoutOutput& output);
    // The byte the allocation starts with; none when the class fills it otherwise.
    virtual std::optional<uint8_t> InitialFill() const = 0;
    // Lists the allocation and writes the registers, in the primary buffer.
    void BindRegisters(uint32_t allocationKind, std::initializer_list<std::pair<uint32_t, uint32_t>> registers);
    // Whether the clear covers the whole resource with one rectangle from its origin, and the command buffer lets
    // clears go to the metadata.
    bool CoversResource(const HwlMetadataClear& clear, bool oneRect) const;
    // The two clear words of a colour clear, packed in the clear's format; false when the format has no packing.
    static bool PackClearWords(const HwlMetadataClear& clear, std::array<uint32_t, 2>& words);
    // Writes the two clear words of the render-target slot that the surface is bound to.
    void WriteClearWords(const std::array<uint32_t, 2>& words) const;

    HwlDevice& device_;
    HwlResource& resource_;
    GpuMemoryPtr owned_;
    GpuMemoryObject* allocation_ = nullptr;
    uint64_t gpuAddress_ = 0;
    uint64_t size_ = 0;
    uint32_t alignment_ = 0;
    uint32_t pitch_ = 0;
    uint32_t height_ = 0;
    uint64_t sliceSize_ = 0;
    uint32_t blocks_ = 0;
    uint32_t flags_ = 0;
    uint32_t boundSlot_ = kUnbound;
};

// The depth metadata of a depth resource.
class HwlDepthMetadata final : public HwlMetadataSurface {
public:
    enum Flag : uint32_t {
        ManyTilesFirst = 1 << 0,
        Enabled = 1 << 1,
        DepthCompression = 1 << 2,
        StencilCompression = 1 << 3,
        FloatDepth = 1 << 4,
        ManyTilesSecond = 1 << 5,
        ClearedToZero = 1 << 7,
        StencilCleared = 1 << 8,
    };
    // Of the depth register word.
    static constexpr uint32_t kWindowMode = 1 << 2;
    static constexpr uint32_t kHierarchical = 1 << 3;

    using HwlMetadataSurface::HwlMetadataSurface;
    // Leaves the device's depth target when it is bound there.
    ~HwlDepthMetadata() override;

    HResult Init() override;
    bool PlacementAnswer() const override;
    // Writes the registers of the depth target; the surface is then the device's bound depth metadata until another
    // takes its place or the depth target is cleared.
    void BindDepth();
    // Every block is held by the resource's memory again, as after Init.
    HResult MarkHeldBySurface();
    // Takes the other surface's clear values, flags, depth word and window, as when the contents of its resource are
    // shared with this one's; an enabled surface bound as the depth target writes its registers again.
    void TakeClearState(const HwlDepthMetadata& other);

    // Which of the clear's depth and stencil the metadata can take; false when neither.
    bool CanFastClear(const HwlMetadataClear& clear, bool& depth, bool& stencil) const;
    // Records the clear values of the parts that the metadata can take, and writes them when the surface is bound;
    // the result of CanFastClear.
    bool SetClearValues(const HwlMetadataClear& clear);
    // After a change of the depth-stencil state: the compare word of the state's stencil test, written when the
    // test is enabled.
    void UpdateCompareState(const HwlStencilTest& test);
    // The metadata word of every block after the clear (see depth_metadata.h): the cleared range and the states of
    // the cleared planes, the stencil counting as cleared in a resource that has none. The stencil form when the
    // metadata keeps the stencil.
    uint32_t ClearWord(const HwlMetadataClear& clear) const;
    bool KeepsStencil() const { return flags_ & StencilCompression; }
    // Writes the clear into every block when the metadata can take all of its planes in one word (a depth clear of a
    // resource without stencil clears all of it); false when the resource is to be cleared otherwise.
    bool FillClear(const HwlMetadataClear& clear, bool wait);
    // Writes the two compare words.
    void EmitCompareState() const;

    uint32_t DepthWord() const { return depthWord_; }
    uint32_t Window() const { return window_; }
    float DepthClear() const { return depthClear_; }
    uint32_t StencilClear() const { return stencilClear_; }
    uint32_t CompareWordA() const { return compareA_; }
    uint32_t CompareWordB() const { return compareB_; }
    // What the last SetClearValues found the metadata could take.
    bool LastDepthFastClear() const { return lastDepth_; }
    bool LastStencilFastClear() const { return lastStencil_; }

protected:
    HResult QueryLayout() override;
    // Filled with the word of blocks whose values the resource holds, by Init.
    std::optional<uint8_t> InitialFill() const override { return std::nullopt; }

private:
    void ComputeWindow(uint32_t tiles);
    bool IsBoundDepth() const;
    // A resource without a stencil plane has nothing of it to keep.
    bool HasStencil() const;

    uint32_t depthWord_ = 0;
    uint32_t window_ = 0;
    float depthClear_ = 1.0f;
    uint32_t stencilClear_ = 0;
    uint32_t compareA_ = 0;
    uint32_t compareB_ = 0;
    bool lastDepth_ = false;
    bool lastStencil_ = false;
};

// The clear state that the colour mask and the colour compression keep: the two clear words of the last clear that
// went to the metadata, and whether the metadata holds it.
class HwlColorClearMetadata : public HwlMetadataSurface {
public:
    using HwlMetadataSurface::HwlMetadataSurface;

    bool IsFastCleared() const { return fastCleared_; }
    const std::array<uint32_t, 2>& ClearWords() const { return clearWords_; }
    // Takes the other surface's clear words and whether they hold, as when the contents of its resource are shared
    // with this one's; when they hold, they are written to the target slot that binds this surface.
    void TakeClearState(const HwlColorClearMetadata& other);

protected:
    // Packs the clear's words and fills every block with `fill`; once the fill is done, keeps the words and writes
    // them to the bound slot. A fill that fails leaves the metadata holding no clear.
    bool TakeClear(const HwlMetadataClear& clear, uint8_t fill);

private:
    std::array<uint32_t, 2> clearWords_{};
    bool fastCleared_ = false;
};

// The colour mask of a colour resource, one for each target that binds it.
class HwlColorMaskMetadata final : public HwlColorClearMetadata {
public:
    using HwlColorClearMetadata::HwlColorClearMetadata;

    void Bind(uint32_t slot);
    // Whether the clear can go to the metadata alone.
    bool CanFastClear(const HwlMetadataClear& clear) const;
    // When it can: marks every block cleared, keeps the clear words, writes them to the bound slot and answers true.
    bool FastClear(const HwlMetadataClear& clear);

protected:
    HResult QueryLayout() override;
    std::optional<uint8_t> InitialFill() const override;
};

// The fragment metadata of a multi-sampled colour resource.
class HwlSampleMetadata final : public HwlMetadataSurface {
public:
    using HwlMetadataSurface::HwlMetadataSurface;

    void Bind(uint32_t slot);
    // The descriptor through which shaders read the fragments.
    sc::ImageDescriptor BuildTexture() const;
    // Every pixel's samples then read each its own fragment, as the memory holds them; waits for the fill.
    HResult FillIdentity();

protected:
    HResult QueryLayout() override;
    std::optional<uint8_t> InitialFill() const override;

private:
    uint32_t tileMode_ = 0;
};

// The colour compression metadata.
class HwlCompressionMetadata final : public HwlColorClearMetadata {
public:
    using HwlColorClearMetadata::HwlColorClearMetadata;

    // E_FAIL when the library gives it no size.
    HResult Init() override;
    void Bind(uint32_t slot);
    // As the mask's, with a compressed surface and a colour of all zeros or all ones and an alpha of 0 or 1.
    bool CanFastClear(const HwlMetadataClear& clear) const;
    // As the mask's; every block takes the clear code of the colour.
    bool FastClear(const HwlMetadataClear& clear);

protected:
    HResult QueryLayout() override;
    std::optional<uint8_t> InitialFill() const override { return colormeta::kBlockUncompressed; }
};

}  // namespace yub

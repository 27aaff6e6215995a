#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlGpuDevice;
class HwlSurfaceMeta;
struct HwlDepthStencilImage;
struct HwlRenderTargetImage;
struct HwlTargetView;

// One subresource of a surface with metadata: 22 words, zeroed when allocated.
struct HwlMetaSubresource {
    // Of `flags`.
    static constexpr uint32_t kMetadataUsable = 1u << 0;

    std::array<uint32_t, 16> carried{};
    // ORed into metadata addresses ÷ 256.
    uint32_t tileBits = 0;
    uint32_t word17 = 0;
    uint32_t tileModeCode = 0;
    uint32_t flags = 0;
    std::array<uint32_t, 2> tail{};
};
static_assert(sizeof(HwlMetaSubresource) == 22 * 4);

// The description of a surface that its metadata are made from: 20 words, also where 64-bit fields are aligned to
// four bytes.
struct alignas(8) HwlMetaSurfaceRecord {
    // Of `flags`.
    static constexpr uint32_t kColor = 1u << 8;
    static constexpr uint32_t kFragmentWanted = 1u << 9;
    static constexpr uint32_t kDepthWanted = 1u << 10;
    static constexpr uint32_t kCompressionWanted = 1u << 11;
    // Derived at creation: the surface loads its clear values from memory when bound.
    static constexpr uint32_t kLoadsClearValues = 1u << 12;
    // Derived at creation: the fragment metadata may be read by shaders.
    static constexpr uint32_t kReadableFragments = 1u << 13;

    std::array<uint32_t, 2> head{};
    // A row of the colour-format table when below its row count.
    uint32_t formatIndex = 0;
    // The surface layout's kind code (0-8); 0 forbids compression.
    uint32_t kindCode = 0;
    uint64_t baseAddress = 0;
    // The table of 8-byte clear values, one per subresource.
    uint64_t clearValueAddress = 0;
    // The layout's fragment-sample word.
    uint32_t fragmentSamples = 0;
    std::array<uint32_t, 3> carried{};
    uint32_t sampleCount = 1;
    uint32_t word13 = 0;
    uint32_t word14 = 0;
    uint32_t subresourceCount = 0;
    HwlMetaSubresource* subresources = nullptr;
    // Bits 6-7: the fragment code of the colour attributes without fragment metadata.
    uint32_t attributeWord = 0;
    uint32_t flags = 0;
};
static_assert(sizeof(HwlMetaSurfaceRecord) == 20 * 4);

// The surface layout's metadata values of one level of one metadata kind.
struct HwlMetaLevelLayout {
    std::array<uint32_t, 2> values{};
    uint64_t offset = 0;
    uint64_t bytes = 0;
    // The fragment metadata's further values.
    std::array<uint32_t, 7> extra{};
    // A per-level bit: of compression, the level is compressed; of depth, the hierarchical surface's bit 0.
    bool levelBit = false;
};

// What the surface layout tells of a surface's metadata.
struct HwlMetaSurfaceLayout {
    enum Part : uint32_t { ColorClear, Depth, Fragment, Compression, kParts };

    HwlMetaSurfaceRecord surface;
    // One per subresource: its tile bits and tile-mode code.
    struct Subresource {
        uint32_t tileBits = 0;
        uint32_t tileModeCode = 0;
    };
    std::span<const Subresource> subresources;
    // Per part, one entry per subresource (absent entries read as zero).
    std::array<std::span<const HwlMetaLevelLayout>, kParts> levels{};
};

// The record of one metadata part for one subresource: 12 words.
struct HwlMetaPartRecord {
    // Of `flags`.
    static constexpr uint32_t kCompressed = 1u << 0;
    static constexpr uint32_t kHiZBit = 1u << 1;

    std::array<uint32_t, 2> values{};
    uint64_t address = 0;
    std::array<uint32_t, 7> extra{};
    uint32_t flags = 0;
};
static_assert(sizeof(HwlMetaPartRecord) == 12 * 4);

// The clear of a depth surface's metadata: the packets written and the word and mask the metadata take.
struct HwlDepthClearWords {
    uint32_t dwords = 0;
    uint32_t clearWord = 0;
    uint32_t clearMask = 0;
};

// One kind of metadata of a surface.
class HwlMetaPart {
public:
    enum class Kind : uint32_t { ColorClear, Compression, Fragment, Depth };
    // Of the depth part's kind word.
    static constexpr uint32_t kStencilMetadata = 1u << 0;
    static constexpr uint32_t kDepthTileStencil = 1u << 1;

    HwlMetaPart(Kind kind, const HwlMetaSurfaceLayout& layout);
    virtual ~HwlMetaPart() = default;
    HwlMetaPart(const HwlMetaPart&) = delete;
    HwlMetaPart& operator=(const HwlMetaPart&) = delete;

    // Writes the value into the surface's clear slot `index` and reloads it into the bound targets that show the
    // surface; returns the dwords written. The default writes five zero words.
    virtual uint32_t WriteClearValue(const HwlSurfaceMeta& surface, std::span<const HwlTargetView* const> bound,
                                     std::span<uint32_t> out, std::span<const uint8_t, 8> value, uint32_t index) const;
    // The default writes twelve zero words.
    virtual HwlDepthClearWords WriteDepthClear(const HwlSurfaceMeta& surface, const HwlTargetView* boundDepth,
                                               std::span<uint32_t> out, float depth, uint32_t stencil, uint32_t index,
                                               uint32_t flags) const;
    // {low, high, kind} of the fragment map; the default writes three zero words.
    virtual void GetFormatWords(uint32_t samplesLog2, uint32_t fragmentsLog2, std::span<uint32_t, 3> out) const;
    virtual bool IsCompressed(const HwlSurfaceMeta& surface, uint32_t index) const = 0;
    // The metadata's fast-clear code of the value; `unclearable` is set where the value has none.
    virtual uint32_t GetClearCode(const HwlSurfaceMeta&, std::span<const float, 4>, bool& unclearable) const {
        unclearable = false;
        return 0;
    }

    // The metadata address ÷ 256, with the subresource's tile bits where it is compressed.
    uint32_t MetaAddressWord(const HwlSurfaceMeta& surface, uint32_t index) const;

    Kind PartKind() const { return kind_; }
    uint32_t KindWord() const { return kindWord_; }
    uint32_t ClearCode() const { return clearCode_; }
    uint64_t MetadataBytes() const { return totalBytes_; }
    uint32_t SubresourceCount() const { return static_cast<uint32_t>(records_.size()); }
    const HwlMetaPartRecord& Record(uint32_t index) const { return records_[index < records_.size() ? index : 0]; }
    // The bytes of the subresource's metadata from its record's address; 0 for the further slices of a level, whose
    // metadata lie in their first slice's.
    uint64_t RecordBytes(uint32_t index) const { return index < bytes_.size() ? bytes_[index] : 0; }
    bool Ok() const { return !records_.empty() && bytes_.size() == records_.size(); }

protected:
    void SetKind(uint32_t kindWord, uint32_t clearCode) {
        kindWord_ = kindWord;
        clearCode_ = clearCode;
    }

private:
    Kind kind_;
    HeapVector<HwlMetaPartRecord> records_;
    HeapVector<uint64_t> bytes_;
    uint64_t totalBytes_ = 0;
    uint64_t clearValueAddress_ = 0;
    uint32_t kindWord_ = 0;
    uint32_t clearCode_ = 0;
};

// The metadata of a colour or depth surface: the parts that let the GPU clear it quickly and keep it compressed,
// their addresses and register words for views, and the packets that write and load its clear values.
class HwlSurfaceMeta {
public:
    // Null when the layout has no subresources or memory runs out.
    static UniquePtr<HwlSurfaceMeta> Create(const HwlGpuDevice& device, const HwlMetaSurfaceLayout& layout);
    // The object of a record made before, without parts; null without memory.
    static UniquePtr<HwlSurfaceMeta> CreateFromRecord(const HwlGpuDevice& device, const HwlMetaSurfaceRecord& record);
    // The record that a surface's metadata are described by.
    static HwlMetaSurfaceRecord BuildSurfaceRecord(const HwlMetaSurfaceLayout& layout);

    HwlSurfaceMeta(const HwlGpuDevice& device, const HwlMetaSurfaceRecord& record);
    ~HwlSurfaceMeta();
    HwlSurfaceMeta(const HwlSurfaceMeta&) = delete;
    HwlSurfaceMeta& operator=(const HwlSurfaceMeta&) = delete;

    bool CanFastClearColor(uint32_t index, std::span<const float, 4> value) const;
    bool CanFastClearDepth(uint32_t index, float depth, uint32_t stencil, uint32_t flags) const;
    // {low, high} of the fragment map and the fragment part's kind word; zeros without one.
    std::array<uint32_t, 3> FormatWordsOf(uint32_t samplesLog2, uint32_t fragmentsLog2) const;

    // The metadata words of a render-target view of the view's first level.
    void SetUpTargetView(const HwlTargetView& view, HwlRenderTargetImage& out) const;
    // The metadata words of a depth-stencil view of the view's first level.
    void SetUpDepthView(const HwlTargetView& view, HwlDepthStencilImage& out) const;
    // The packet that loads the clear value of the view's first level into colour target `target` (5 dwords), or
    // into the depth target; 0 when `out` is too small.
    uint32_t WriteTargetClearLoad(uint32_t level, uint32_t target, std::span<uint32_t> out) const;
    uint32_t WriteDepthClearLoad(uint32_t level, std::span<uint32_t> out) const;

    // 1 when the first subresource's tile-mode code exceeds 1, else 2; 0 without subresources.
    uint32_t KindWord() const { return kind_; }
    const HwlMetaSurfaceRecord& Surface() const { return surface_; }
    const HwlMetaSubresource& Sub(uint32_t index) const;
    bool FirstUsable() const;
    uint32_t BitsPerElement() const;
    uint64_t ClearSlotAddress(uint32_t index) const { return surface_.clearValueAddress + 8ull * index; }
    const HwlGpuDevice& Device() const { return device_; }
    // Settings words 3, 4, 25 and byte 0 of 35.
    uint32_t MetadataAndDefaultStateBits() const;
    uint32_t MetadataBits() const;
    uint32_t CompressionBits() const;
    bool FourSamplesAsEightInDepth() const;

    const HwlMetaPart* ColorClearPart() const { return colorClear_.get(); }
    const HwlMetaPart* DepthPart() const { return depth_.get(); }
    const HwlMetaPart* FragmentPart() const { return fragment_.get(); }
    const HwlMetaPart* CompressionPart() const { return compression_.get(); }

private:
    HResult Init(const HwlMetaSurfaceLayout& layout);

    uint32_t kind_ = 0;
    HwlMetaSurfaceRecord surface_;
    HeapVector<HwlMetaSubresource> subresources_;
    UniquePtr<HwlMetaPart> colorClear_;
    UniquePtr<HwlMetaPart> depth_;
    UniquePtr<HwlMetaPart> fragment_;
    UniquePtr<HwlMetaPart> compression_;
    const HwlGpuDevice& device_;
};

}  // namespace yub

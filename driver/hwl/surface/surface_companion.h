#pragma once

#include <cstdint>

#include "driver/device/formats/format_description.h"
#include "support/bits.h"

namespace yub {

class HwlDevice;

// What the hardware layer reads of a resource's description.
struct HwlSurfaceDesc {
    enum Flag : uint32_t {
        Shared = 1u << 1,
        // Shown by the display: a primary or one of its views.
        Primary = 1u << 2,
        MetadataRequested = 1u << 3,
        BufferLike = 1u << 4,
        RenderTarget = 1u << 5,
        Depth = 1u << 6,
        UnorderedAccess = 1u << 8,
    };
    // Of `secondFlags`.
    static constexpr uint32_t kSecondShared = 1u << 4;
    // Of `extraFlags`: the resource asks for metadata that shaders can read.
    static constexpr uint32_t kReadableMetadata = 1u << 1;
    // Of the format table's flags (`formatTableFlags`, the format's FormatFlags): planar formats are not compressed,
    // and the depth metadata clears the stencil of a format that has one.
    static constexpr uint32_t kUncompressibleFormat = ToUnderlying(FormatFlag::Planar);
    static constexpr uint32_t kStencilFormat = ToUnderlying(FormatFlag::Stencil);
    static constexpr uint32_t kFirstUncompressibleValue = 128;
    // Of the format table's value: the depth formats whose depth the depth metadata can clear.
    static constexpr uint32_t kFirstFastClearDepthValue = 128;

    enum Dimension : uint32_t { Buffer = 1, OneD = 2, TwoD = 3, ThreeD = 4, Cube = 5 };

    // The depth kinds of the packed depth-stencil formats.
    static constexpr uint32_t kPackedDepthKindA = 44;
    static constexpr uint32_t kPackedDepthKindB = 19;
    static constexpr bool IsPackedDepthKind(uint32_t kind) {
        return kind == kPackedDepthKindA || kind == kPackedDepthKindB;
    }

    uint32_t flags = 0;
    uint32_t secondFlags = 0;
    uint32_t extraFlags = 0;
    uint32_t dimension = TwoD;
    uint32_t samples = 1;
    uint32_t quality = 0;
    uint32_t arraySize = 1;
    uint32_t mipLevels = 1;
    // Of the format.
    uint32_t depthKind = 0;
    uint32_t formatTableFlags = 0;
    uint32_t formatTableValue = 0;
    // The format has a stencil plane.
    bool stencil = false;
    // The resource asks for compression that shaders can read.
    bool requestsReadableCompression = false;
};

// The hardware layer's companion of a resource description: its usage word, its compression-eligibility bits and
// its sample layout. (The surface that views and copies read is HwlSurface, of the pipeline layer.)
class HwlSurfaceCompanion {
public:
    enum Compression : uint32_t { FastClear = 1u << 0, Readable = 1u << 1 };
    static constexpr uint32_t kObjectSize = 152;
    // How the device layer sizes the resource's storage: a kind, a count and two size words.
    struct Sizing {
        uint32_t kind = 0;
        uint32_t count = 0;
        uint32_t firstSize = 0;
        uint32_t secondSize = 0;
        bool operator==(const Sizing&) const = default;
    };
    // What a depth surface of a packed depth-stencil format is sized as.
    static constexpr Sizing kPackedDepthSizing = {2, 1, 40, 62};

    HwlSurfaceCompanion(HwlDevice& device, const HwlSurfaceDesc& desc);

    // From the multisample mode of the sample count and quality; 0.
    uint32_t InitSampleLayout();
    void SwapUsage(HwlSurfaceCompanion& other);

    const HwlSurfaceDesc& Desc() const { return desc_; }
    uint32_t Usage() const { return usage_; }
    uint32_t CompressionBits() const { return compression_; }
    bool IsShareable() const { return shareable_; }
    uint32_t SamplesLog2() const { return samplesLog2_; }
    uint32_t FragmentsLog2() const { return fragmentsLog2_; }
    const Sizing& SizingWords() const { return sizing_; }

private:
    HwlDevice& device_;
    HwlSurfaceDesc desc_;
    uint32_t samplesLog2_ = 0;
    uint32_t fragmentsLog2_ = 0;
    uint32_t compression_ = 0;
    uint32_t usage_ = 0;
    Sizing sizing_;
    bool shareable_ = true;
};

// The hardware's dimension code of a view of `dimension` on the resource.
uint32_t HwDimensionOf(const HwlSurfaceDesc& resource, uint32_t dimension);
// The last slice that a view of `dimension` reaches, or `index` where slices do not apply.
uint32_t LastViewIndex(const HwlSurfaceDesc& resource, uint32_t dimension, uint32_t index, uint32_t subresourceDepth);
// A depth format whose depth kind is one of the two packed kinds.
bool IsDepthKind44or19(const HwlSurfaceDesc& surface);
// Whether the surface may have metadata with the tile mode.
bool MetadataAllowed(const HwlDevice& device, const HwlSurfaceDesc& surface, uint32_t tileMode);

}  // namespace yub

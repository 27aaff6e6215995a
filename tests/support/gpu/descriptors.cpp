/*
 * Fills the descriptors that tests give to shaders. The structured, constant and typed buffers
 * share one helper that settles the unit of their size by generation, while the raw and per-lane
 * ones have stride 0 and a size in bytes.
 */
#include "tests/support/gpu/descriptors.h"

#include <bit>

#include "support/align.h"
#include "support/assert.h"

namespace yub::test {

using namespace sc;

namespace {

BufferDescriptor StridedBuffer(McGeneration generation, uint64_t address, uint32_t stride, uint32_t count,
                               uint32_t formatWord) {
    // Bytes from Gen15 on, elements before: 10 elements of stride 16 give 160 or 10. The product
    // has 32 bits and must not overflow.
    uint32_t records = generation >= McGeneration::Gen15 ? count * stride : count;
    return BufferDescriptor::Make(address, stride, records, formatWord);
}

}  // namespace

BufferDescriptor RawBuffer(uint64_t address, uint32_t bytes) {
    return BufferDescriptor::Make(address, 0, bytes, kRawBufferFormatWord);
}

BufferDescriptor StructuredBuffer(McGeneration generation, uint64_t address, uint32_t stride, uint32_t count) {
    return StridedBuffer(generation, address, stride, count, kRawBufferFormatWord);
}

BufferDescriptor ConstantBuffer(McGeneration generation, uint64_t address, uint32_t bytes) {
    // A partial last element counts as a whole one, so the range may end past `bytes`.
    return StridedBuffer(generation, address, kConstantBufferStride, DivideRoundingUp(bytes, kConstantBufferStride),
                         kConstantBufferFormatWord);
}

BufferDescriptor TypedBuffer(McGeneration generation, uint64_t address, uint32_t stride, uint32_t count,
                             const ElementFormat& format) {
    return StridedBuffer(generation, address, stride, count,
                         BufferFormatWord(format.data, format.number, format.selects));
}

BufferDescriptor PerLaneBuffer(McGeneration generation, uint64_t address, uint32_t bytes) {
    using namespace buffer_field;
    constexpr uint32_t kDwordElements = 1;
    constexpr uint32_t kWaveOfRecords = 3;
    HwDataFormat data = generation >= McGeneration::Gen15 ? HwDataFormat::Invalid : HwDataFormat::X32;
    // StridedBuffer would not do here: from Gen15 on it would multiply the size by the stride of
    // 0.
    return BufferDescriptor::Make(address, 0, bytes, BufferFormatWord(data, HwNumberFormat::Float))
        .Set(kSwizzle, true)
        .Set(kElementSize, kDwordElements)
        .Set(kIndexStride, kWaveOfRecords)
        .Set(kAddThreadId, true);
}

ImageDescriptor Image(uint64_t address, const ImageShape& shape, const ElementFormat& format) {
    using namespace image_field;
    YUB_ASSERT(IsAligned<uint64_t>(address, 1 << kImageAddressShift));
    // The size fields hold one less than the size, so no dimension may be 0 and a cube needs at
    // least six slices: 12 slices give a depth field of 1 and a last slice of 11. With several
    // samples, a power of two, their log2 takes the place of the last level (2 for 4 samples) and
    // `levels` is ignored.
    return ImageDescriptor()
        .SetAddress(address)
        .Set(kDataFormat, format.data)
        .Set(kNumberFormat, format.number)
        .Set(kChannelSelects, PackChannelSelects(format.selects))
        .Set(kType, shape.type)
        .Set(kWidthLessOne, shape.width - 1)
        .Set(kHeightLessOne, shape.height - 1)
        .Set(kPitchLessOne, shape.width - 1)
        .Set(kDepthLessOne, (shape.type == HwImageType::Cube ? shape.depth / kCubeFaces : shape.depth) - 1)
        .Set(kLastSlice, shape.depth - 1)
        .Set(kLastLevel, shape.samples > 1 ? std::countr_zero(shape.samples) : shape.levels - 1);
}

SamplerDescriptor PointSampler(HwAddressMode mode) {
    using namespace sampler_field;
    return SamplerDescriptor()
        .Set(kAddressU, mode)
        .Set(kAddressV, mode)
        .Set(kAddressW, mode)
        .Set(kMaxLod, kMaxLod.kMax)
        .Set(kMipFilter, HwMipFilter::Point);
}

}  // namespace yub::test

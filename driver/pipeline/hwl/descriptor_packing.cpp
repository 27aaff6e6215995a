#include "driver/pipeline/hwl/descriptor_packing.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "compiler/include/hw/data_format.h"
#include "driver/core/numeric/conversions.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/gpu_device.h"

namespace yub {

using namespace sc;

namespace {

// The format whose element size raw views and re-interpreted images count in.
constexpr uint32_t kDwordFormat = 16;
constexpr uint32_t kConstantBufferSize = 65536;
constexpr uint32_t kRingFormatWord = kRawBufferFormatWord | buffer_field::kAddThreadId(true);
constexpr uint32_t kImageDescriptorTypeShift = 28;

const std::array<HwlColorFormatRow, kHwlFormats>& Rows() {
    static const auto rows = BuildColorFormatRows();
    return rows;
}

uint32_t BytesPerElement(uint32_t formatIndex) {
    return formatIndex < kHwlFormats ? Rows()[formatIndex].bitsPerElement / 8 : 0;
}

uint32_t RowSelects(uint32_t formatIndex) {
    const HwlColorFormatRow& row = Rows()[formatIndex < kHwlFormats ? formatIndex : 0];
    uint32_t packed = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        packed |= HwlChannelSelectOf(row.selectors[k]) << (k * kChannelSelectBits);
    }
    return packed;
}

const HwlFormatCodes& Codes(uint32_t formatIndex) {
    return kHwlFormatCodes[formatIndex < kHwlFormats ? formatIndex : 0];
}

const HwlNumberTypeCodes& NumberCodes(uint32_t numberType) {
    return kHwlNumberTypeCodes[numberType < kHwlNumberTypes ? numberType : 0];
}

// The format word of a typed buffer, its channels as `selects` picks them.
uint32_t TypedFormatWord(uint32_t selects, uint32_t formatIndex, uint32_t numberType) {
    uint32_t word = selects;
    buffer_field::kNumberFormat.Set(word, static_cast<HwNumberFormat>(NumberCodes(numberType).buffer & 7));
    buffer_field::kDataFormat.Set(word, static_cast<HwDataFormat>(Codes(formatIndex).bufferData & 15));
    return word;
}

// The format and number type whose codes and first select these are; the first that matches.
void DecodeFormat(bool image, uint32_t dataFormat, uint32_t numberFormat, uint32_t selectX, HwlDecodedView& out) {
    for (uint32_t index = 0; index < kHwlFormats; ++index) {
        const uint32_t data = image ? kHwlFormatCodes[index].imageData : kHwlFormatCodes[index].bufferData;
        if (data == dataFormat && HwlChannelSelectOf(Rows()[index].selectors[0]) == selectX) {
            out.formatIndex = index;
            break;
        }
    }
    for (uint32_t type = 0; type < kHwlNumberTypes; ++type) {
        const uint32_t number = image ? kHwlNumberTypeCodes[type].image : kHwlNumberTypeCodes[type].buffer;
        if (number == numberFormat) {
            out.numberType = type;
            break;
        }
    }
}

// What a null unordered view reads: zero in every channel but alpha, which reads one.
constexpr HwChannelSelects kNullUnorderedSelects = {HwChannelSelect::Zero, HwChannelSelect::Zero, HwChannelSelect::Zero,
                                                    HwChannelSelect::One};

// The plane of the surface that an image view addresses.
struct ViewedPlane {
    uint64_t address;
    uint32_t tiling;
    uint32_t samples;
};

ViewedPlane PlaneOfView(const HwlImageView& view, const HwlSurfaceObject& resource, const HwlSurfaceLevel& level) {
    if (view.flags & HwlImageView::MetadataPlane) {
        return {resource.metadataPlane.address, resource.metadataPlane.tilingIndex, 1};
    }
    if (view.planeSelector == 1 && (resource.flags & HwlSurfaceObject::AlternatePlanes)) {
        return {level.secondPlaneAddress, level.secondPlaneTilingIndex, resource.sampleCount};
    }
    return {level.address, level.tilingIndex, resource.sampleCount};
}

uint32_t ViewSelects(const HwlImageView& view) {
    if (!(view.flags & HwlImageView::RecordSelects)) {
        return RowSelects(view.formatIndex);
    }
    uint32_t selects = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        selects |= HwlChannelSelectOf(view.channelSelects[k]) << (k * kChannelSelectBits);
    }
    return selects;
}

HwImageType ImageTypeOfView(const HwlImageView& view, uint32_t samples) {
    if (view.flags & HwlImageView::OneDimensional) {
        return HwImageType::Array1D;
    }
    if (view.flags & HwlImageView::TwoDimensional) {
        return samples > 1 ? HwImageType::MultisampledArray : HwImageType::Array2D;
    }
    if (view.flags & HwlImageView::ThreeDimensional) {
        return HwImageType::Image3D;
    }
    if (view.flags & HwlImageView::Cube) {
        return HwImageType::Cube;
    }
    return HwImageType::Image2D;
}

// A multisampled image's last level is the log of its sample count; an unordered view sees one level.
void SetLevelRange(const HwlImageView& view, uint32_t samples, ImageDescriptor& out) {
    uint32_t baseLevel = 0;
    uint32_t lastLevel = 0;
    if (samples > 1) {
        lastLevel = Log2Floor64(samples, 0);
    } else if (!(view.flags & HwlImageView::UnorderedAccess)) {
        baseLevel = view.mostDetailedMip;
        lastLevel = view.mostDetailedMip + view.mipCount - 1;
    }
    out.Set(image_field::kBaseLevel, baseLevel & 15).Set(image_field::kLastLevel, lastLevel & 15);
}

// The width, height, depth and pitch, in blocks for a block view and in dwords for a view that re-interprets the
// elements.
void SetExtent(const HwlImageView& view, const HwlSurfaceObject& resource, const HwlSurfaceLevel& level,
               ImageDescriptor& out) {
    const bool pitchExtent = view.flags & HwlImageView::PitchExtent;
    uint32_t width = pitchExtent ? level.pitch : level.width;
    uint32_t height = pitchExtent ? level.alignedHeight : level.height;
    uint32_t pitch = level.pitch;
    uint32_t depth = resource.arraySize < 2 ? level.depth : resource.arraySize;
    if (view.flags & HwlImageView::Cube) {
        depth = resource.arraySize / kCubeFaces;
    }
    if (view.flags & HwlImageView::Blocks) {
        width = (width + 3) / 4;
        height = (height + 3) / 4;
        pitch /= 4;
    }
    uint32_t widthField = width - 1;
    if (view.flags & HwlImageView::ReinterpretElement) {
        const uint32_t s = BytesPerElement(resource.formatIndex);
        const uint32_t t = BytesPerElement(kDwordFormat);
        if (s != 0 && s < t) {
            widthField = width / (t / s) - 1;
            pitch /= t / s;
        } else if (s != 0) {
            widthField = (s / t) * width - 1;
            pitch *= s / t;
        }
    }
    using namespace image_field;
    // Each field keeps the low bits of its value.
    out.Set(kWidthLessOne, widthField).Set(kHeightLessOne, height - 1);
    out.Set(kDepthLessOne, depth - 1).Set(kPitchLessOne, pitch - 1);
}

// Of a compressed surface: where the metadata of the plane lies, and whether alpha is its most significant channel.
void SetCompression(const HwlImageView& view, const HwlSurfaceObject& resource, ImageDescriptor& out) {
    const bool alternate = resource.flags & HwlSurfaceObject::AlternatePlanes;
    const uint64_t metadata = alternate ? resource.alternateMetadataAddress : resource.metadataAddress;
    out.Set(image_field::kCompressed, true).Set(image_field::kMetadataAddress, Low32(metadata >> kImageAddressShift));
    const uint32_t formatClass = Codes(view.formatIndex).colorClass;
    if (!alternate && formatClass != ToUnderlying(sc::HwDataFormat::X16) &&
        formatClass != ToUnderlying(sc::HwDataFormat::X8Y8)) {
        out.Set(image_field::kAlphaIsMostSignificant, true);
    }
}

}  // namespace

uint32_t SamplePatternCode(uint32_t samples, uint32_t quality) {
    // By the exponent of the pattern's sample count: the standard pattern's code, then that of the application's.
    struct PatternCodes {
        uint32_t standard;
        uint32_t custom;
    };
    constexpr PatternCodes kPatternCodes[] = {{0, 0}, {1, 1}, {2, 5}, {3, 6}, {4, 7}};
    if (samples < 2 || quality == kCenterSampleQuality) {
        return 0;
    }
    const uint32_t exponent = GetSampleQualityInfo(samples, quality).samplesLog2;
    if (exponent >= std::size(kPatternCodes)) {
        return 0;
    }
    const bool custom = quality != 0 && quality != kStandardSampleQuality;
    return custom ? kPatternCodes[exponent].custom : kPatternCodes[exponent].standard;
}

uint32_t HwlGpuDevice::GetExportFormat(uint32_t formatIndex, uint32_t numberType, uint32_t flags) const {
    if (!colorFormats_ || formatIndex >= kHwlFormats) {
        return 0;
    }
    using namespace export_switch;
    const HwlExportSwitches switches = {.blendsColour = (flags & kBlendsColour) != 0,
                                        .writesAlpha = (flags & kWritesAlpha) != 0,
                                        .blendsAlpha = (flags & kBlendsAlpha) != 0,
                                        .alphaToCoverage = (flags & kAlphaToCoverage) != 0};
    return SelectExportFormat(colorFormats_->Rows(), switches, formatIndex, numberType);
}

bool HwlGpuDevice::FormatAtMost64Bits(uint32_t formatIndex) {
    return formatIndex < kHwlFormats && Rows()[formatIndex].bitsPerElement <= 64;
}

void HwlGpuDevice::PackBufferDescriptor(const HwlBufferView& view, BufferDescriptor& out) const {
    using namespace buffer_field;
    out = {};
    const HwlSurfaceObject* resource = view.resource;
    if (!resource) {
        return;
    }
    const bool raw = view.flags & HwlBufferView::Raw;
    const bool structured = view.flags & HwlBufferView::Structured;
    const uint32_t formatBytes = BytesPerElement(view.formatIndex);
    const uint32_t element = raw ? 0 : structured ? view.structureStride : formatBytes;

    uint64_t base = 0;
    const uint32_t entry = view.flags >> HwlBufferView::kPlaneEntryShift & 15;
    auto planeAddress = [&](uint32_t table) {
        const auto& plane = resource->planeTables[table];
        return entry < plane.size() ? plane[entry].address : 0;
    };
    if (view.flags & HwlBufferView::FirstPlaneTable) {
        base = planeAddress(0);
    } else if (view.flags & HwlBufferView::SecondPlaneTable) {
        base = planeAddress(1);
    } else if (view.flags & HwlBufferView::ThirdPlaneTable) {
        base = planeAddress(2);
    } else if (view.flags & HwlBufferView::AlternateAllocation) {
        base = resource->alternateAddress;
    } else if (!resource->levels.empty()) {
        base = resource->levels[0].address;
    }
    const uint64_t offset = view.firstElement * (raw ? formatBytes : element);
    out.SetAddress(base + offset).Set(kStride, element);

    uint32_t records = view.elementCount;
    if (raw) {
        records = view.elementCount * BytesPerElement(kDwordFormat) & ~3u;
    } else if (config_.gen130OrLater && element != 0 && !(view.flags & HwlBufferView::CountInElements)) {
        records = view.elementCount * element;
    }
    out.Set(kRecords, records);
    out.SetFormatWord(raw || structured
                          ? kRawBufferFormatWord
                          : TypedFormatWord(RowSelects(view.formatIndex), view.formatIndex, view.numberType));
}

void HwlGpuDevice::PackTypedBuffer(const HwlBufferRange* range, uint32_t formatIndex, uint32_t numberType,
                                   BufferDescriptor& out) const {
    out = {};
    if (!range) {
        return;
    }
    const uint32_t formatWord = TypedFormatWord(PackChannelSelects(kIdentitySelects), formatIndex, numberType);
    const uint32_t records = !config_.gen130OrLater && range->stride != 0 ? range->size / range->stride : range->size;
    out = BufferDescriptor::Make(range->address + range->offset, range->stride, records, formatWord);
}

void HwlGpuDevice::PackStructuredBuffer(const HwlBufferRange* range, BufferDescriptor& out) const {
    out = {};
    if (!range) {
        return;
    }
    // A stride of 0 has no records to count: the size stays as it is rather than being divided.
    const uint32_t records = !config_.gen130OrLater && range->stride != 0 ? range->size / range->stride : range->size;
    out = BufferDescriptor::Make(range->address + range->offset, range->stride, records, kRawBufferFormatWord);
}

void HwlGpuDevice::PackConstantBuffer(const HwlBufferRange& range, BufferDescriptor& out) const {
    out = {};
    if (range.size == 0 && range.address == 0) {
        return;
    }
    out = BufferDescriptor::Make(range.address + range.offset, kConstantBufferStride,
                                 range.size >> config_.constantBufferSizeShift, kConstantBufferFormatWord);
}

void HwlGpuDevice::PackDefaultConstantBuffer(uint32_t addressLow, uint32_t addressHigh, BufferDescriptor& out) const {
    out = BufferDescriptor::Make(Join64(addressLow, addressHigh), kConstantBufferStride,
                                 kConstantBufferSize >> config_.constantBufferSizeShift, kConstantBufferFormatWord);
}

void HwlGpuDevice::PackFilledSizeBuffer(const HwlBufferRange& range, std::span<uint32_t, 8> out) const {
    const BufferDescriptor descriptor =
        BufferDescriptor::Make(range.address + range.offset, 4, config_.gen130OrLater ? 4 : 1, kRawBufferFormatWord);
    std::copy(descriptor.words.begin(), descriptor.words.end(), out.begin() + 4);
}

HwlIndexBuffer HwlGpuDevice::PackIndexBufferView(const HwlIndexView* view) const {
    HwlIndexBuffer record;
    if (!view) {
        return record;
    }
    record.typeCode = view->formatIndex == 13 ? HwlIndexBuffer::kType16 : HwlIndexBuffer::kType32;
    const uint64_t base = view->resource && !view->resource->levels.empty() ? view->resource->levels[0].address : 0;
    record.address = base + view->firstIndex * view->indexSize;
    record.size = view->size;
    return record;
}

void HwlGpuDevice::PackRingBuffer(uint32_t addressLow, uint32_t addressHigh, std::span<const uint32_t, 4> userWords,
                                  std::span<uint32_t, 8> out) const {
    const BufferDescriptor ring = BufferDescriptor::Make(Join64(addressLow, addressHigh), 0, 0, kRingFormatWord);
    std::ranges::copy(userWords, std::ranges::copy(ring.words, out.begin()).out);
}

void HwlGpuDevice::PackImageDescriptor(const HwlImageView& view, ImageDescriptor& out) const {
    using namespace image_field;
    out = {};
    const HwlSurfaceObject* resource = view.resource;
    if (!resource || resource->levels.empty()) {
        if (view.flags & HwlImageView::UnorderedAccess) {
            out.Set(kChannelSelects, PackChannelSelects(kNullUnorderedSelects));
        }
        return;
    }
    const bool unordered = view.flags & HwlImageView::UnorderedAccess;
    const uint32_t levelIndex = unordered ? view.mostDetailedMip : 0;
    const HwlSurfaceLevel& level = resource->levels[levelIndex < resource->levels.size() ? levelIndex : 0];
    const ViewedPlane plane = PlaneOfView(view, *resource, level);
    // The level's swizzle applies to whichever plane the view addresses.
    out.SetAddress(plane.address, level.tileSwizzle);

    out.Set(kMinLod, FloatToUFixedField(4, kLodFractionBits, 1, view.minLodClamp));
    out.Set(kDataFormat, static_cast<HwDataFormat>(Codes(view.formatIndex).imageData & 63));
    out.Set(kNumberFormat, static_cast<HwNumberFormat>(NumberCodes(view.numberType).image & 15));
    out.Set(kChannelSelects, ViewSelects(view));
    out.Set(kType, ImageTypeOfView(view, plane.samples));
    SetLevelRange(view, plane.samples, out);
    out.Set(kTilingIndex, plane.tiling).Set(kPowerOfTwoPadding, (view.flags & HwlImageView::Multisampled) != 0);
    SetExtent(view, *resource, level, out);
    out.Set(kSamplePattern, SamplePatternCode(plane.samples, resource->sampleQuality));
    out.Set(kBaseSlice, view.firstArraySlice).Set(kLastSlice, view.firstArraySlice + view.arraySize - 1);
    if ((resource->levels[0].flags & HwlSurfaceLevel::Compressed) && !unordered) {
        SetCompression(view, *resource, out);
    }
}

bool HwlGpuDevice::PackSampler(const HwlSamplerRecord& sampler, SamplerDescriptor& out) {
    out = {};
    using namespace sampler_field;
    out.Set(kAddressU, static_cast<HwAddressMode>(sampler.addressU & kAddressU.kMax))
        .Set(kAddressV, static_cast<HwAddressMode>(sampler.addressV & kAddressV.kMax))
        .Set(kAddressW, static_cast<HwAddressMode>(sampler.addressW & kAddressW.kMax))
        .Set(kMaxAnisotropy, sampler.maxAnisotropyCode)
        .Set(kCompareFunc, static_cast<HwCompareFunc>((sampler.comparisonPlusOne - 1) & kCompareFunc.kMax))
        .Set(kReduction, static_cast<HwFilterReduction>(sampler.filterMode & kReduction.kMax))
        .Set(kCompatibilityMode, config_.gen130OrLater)
        .Set(kMinLod, FloatToUFixedField(4, kLodFractionBits, 0, sampler.minLod))
        .Set(kMaxLod, FloatToUFixedField(4, kLodFractionBits, 0, sampler.maxLod))
        .Set(kLodBias, static_cast<int32_t>(FloatToSFixedField(6, kLodFractionBits, 0, sampler.lodBias)))
        .Set(kMagFilter, static_cast<HwFilter>(sampler.magFilter & kMagFilter.kMax))
        .Set(kMinFilter, static_cast<HwFilter>(sampler.minFilter & kMinFilter.kMax))
        .Set(kVolumeFilter, static_cast<HwMipFilter>(sampler.volumeFilter & kVolumeFilter.kMax))
        .Set(kMipFilter, static_cast<HwMipFilter>(sampler.mipFilter & kMipFilter.kMax))
        .Set(kPrecisionControls, kPrecisionControls.kMax)
        .Set(kAnisotropyOverride, config_.gen130OrLater);
    uint32_t type = sampler.borderColorType & 3;
    bool stored = true;
    if (type == static_cast<uint32_t>(HwBorderColorType::Palette)) {
        BorderColor color;
        std::memcpy(color.data(), sampler.borderColor.data(), sizeof(color));
        const uint32_t index = FindOrAddBorderColor(color);
        if (index == kNoBorderColor) {
            type = static_cast<uint32_t>(HwBorderColorType::TransparentBlack);
            stored = false;
        } else {
            out.Set(sampler_field::kBorderColorIndex, index);
        }
    }
    out.Set(sampler_field::kBorderColorType, static_cast<HwBorderColorType>(type));
    return stored;
}

void HwlGpuDevice::DecodeDescriptor(const HwlSurfaceObject* resource, std::span<const uint32_t> descriptor,
                                    HwlDecodedView& out) const {
    out = {};
    out.resource = resource;
    if (descriptor.size() < 4) {
        return;
    }
    const uint64_t base = resource && !resource->levels.empty() ? resource->levels[0].address : 0;
    if (descriptor[3] >> kImageDescriptorTypeShift == 0) {
        using namespace buffer_field;
        BufferDescriptor buffer;
        std::copy_n(descriptor.begin(), 4, buffer.words.begin());
        DecodeFormat(false, static_cast<uint32_t>(buffer.Get(kDataFormat)),
                     static_cast<uint32_t>(buffer.Get(kNumberFormat)),
                     static_cast<uint32_t>(ChannelSelectOf(buffer.Get(kChannelSelects), 0)), out);
        out.flags = HwlDecodedView::Buffer;
        const uint32_t stride = buffer.Get(kStride);
        const uint32_t records = buffer.Get(kRecords);
        const uint64_t offset = buffer.Address() - base;
        out.stride = stride;
        out.count = records;
        if (stride != 0) {
            out.firstElement = offset / stride;
            if (config_.gen130OrLater) {
                out.count = records / stride;
            }
        } else {
            out.firstElement = offset / 4;
            out.count = records / 4;
        }
        return;
    }
    if (descriptor.size() < 8) {
        return;
    }
    using namespace image_field;
    ImageDescriptor image;
    std::copy_n(descriptor.begin(), 8, image.words.begin());
    DecodeFormat(true, static_cast<uint32_t>(image.Get(kDataFormat)), static_cast<uint32_t>(image.Get(kNumberFormat)),
                 static_cast<uint32_t>(ChannelSelectOf(image.Get(kChannelSelects), 0)), out);
    out.flags = HwlDecodedView::Image;
    uint32_t firstLevel = image.Get(kBaseLevel);
    if (firstLevel == 0 && resource && image.Get(kAddressHigh) == 0 && resource->mipCount != 0) {
        for (uint32_t index = 0; index < resource->levels.size(); ++index) {
            const HwlSurfaceLevel& level = resource->levels[index];
            const uint32_t main = TiledAddressLow(level.address, level.tileSwizzle);
            const uint32_t second = TiledAddressLow(level.secondPlaneAddress, level.tileSwizzle);
            if (main == image.Get(kAddressLow) || second == image.Get(kAddressLow)) {
                firstLevel = index % resource->mipCount;
                break;
            }
        }
    }
    const uint32_t firstSlice = image.Get(kBaseSlice);
    out.firstElement = Join64(firstLevel, firstSlice);
    out.count = image.Get(kLastSlice) - firstSlice + 1;
}

}  // namespace yub

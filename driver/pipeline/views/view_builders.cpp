// Views and samplers: the runtime's descriptions become the neutral view and sampler records that the GPU device
// packs into descriptors.

#include "driver/pipeline/views/view_builders.h"

#include <cstring>

#include "driver/device/resources/hw_formats.h"
#include "driver/pipeline/context_services.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/surface.h"
#include "support/bits.h"

namespace yub {
namespace {

using Flag = HwlViewRecord::Flag;
using ddi::ViewDimension;

// Number code given to the runtime's Unknown format, which ViewFormatOf answers itself without
// asking HwFormatOf.
constexpr uint32_t kUnknownNumberCode = 8;
constexpr uint32_t kRawBuffer = 1 << 0;
constexpr uint32_t kBufferFlagMask = 7;
// The stencil planes of the depth-stencil formats.
constexpr uint32_t kStencilPlaneFormats[] = {22, 47};

// Sampler fields.
constexpr uint32_t kAnisotropicBit = 6;
constexpr uint32_t kLinear = 1;
constexpr uint32_t kBorderAddress = 6;
// Indexed by the runtime's address mode. Mode 4 gives 6, which is kBorderAddress, so FillSampler
// can recognise a border mode from the translated code alone.
constexpr uint32_t kAddressCodes[] = {0, 0, 1, 2, 6, 3};
// Indexed by bits 7 and 8 of the runtime's filter. Values 0 and 1 both give code 0, so those two
// kinds of filter do not differ in this field.
constexpr uint32_t kReductionCodes[] = {0, 0, 1, 2};

// Swizzle words of the component sources.
constexpr uint32_t kSwizzleFirstComponent = 0x1802;
constexpr uint32_t kSwizzleZero = 0x1800;
constexpr uint32_t kSwizzleOne = 0x1801;
// The sources of a view's component mapping, three bits each: the four stored components, then zero and one.
constexpr uint32_t kMappingSourceBits = 3;
constexpr uint32_t kMappingStoredComponents = 4;
constexpr uint32_t kMappingZero = 4;
constexpr uint32_t kMappingOne = 5;

// The result of GpuDevice(0) is dereferenced without a test, so the context must already have its
// first device when a view or sampler is made.
HwlGpuServices& FirstGpu(HwlContextServices& context) {
    return *context.GpuDevice(0);
}

// Starts a record with the surface and format codes. Flags and ranges keep the record's defaults
// until the caller fills them in.
HwlViewRecord BaseRecord(ddi::DxgiFormat format, const HwlSurface* surface) {
    const ViewFormatCodes codes = ViewFormatOf(format);
    return {.surface = surface, .formatCode = codes.format, .numberCode = codes.number};
}

// The size comes from the device, since the layout of a descriptor belongs to it and not to this
// code.
void ZeroDescriptor(HwlContextServices& context, HwlDescriptorKind kind, void* descriptor) {
    std::memset(descriptor, 0, FirstGpu(context).GetDescriptorSize(kind));
}

// The view's per-dimension fields, as most-detailed mip, first slice and slice count.
// A buffer view of a shader: its range, and the stride that makes it structured. The record's flags are set before.
void PackShaderBufferView(HwlGpuServices& gpu, HwlViewRecord& record, const ddi::BufferViewFields& buffer,
                          void* descriptor) {
    record.firstElement = buffer.firstElement;
    record.elementCount = buffer.elementCount;
    record.structureStride = buffer.structureStride;
    // A stride of zero leaves the flags as the caller set them, as for a typed or raw buffer. The
    // flag is OR-ed in, so a caller that assigned its flags after this call would lose it.
    if (buffer.structureStride != 0) {
        record.flags |= Flag::UnorderedOrStructured;
    }
    gpu.PackBufferView(record, descriptor);
}

// A target view covers one mip, so the mip count is fixed at 1. Fields {2, 4, 3} select mip 2 and
// slices 4 to 6.
void TakeTargetFields(HwlViewRecord& record, const uint32_t (&fields)[3]) {
    record.mostDetailedMip = fields[0];
    record.mipCount = 1;
    record.firstArraySlice = fields[1];
    record.arraySize = fields[2];
}

// Mode 0 and modes past the table give code 0, the same as mode 1, so an out-of-range mode does
// not read beyond the table.
uint32_t AddressCode(uint32_t mode) {
    return mode < std::size(kAddressCodes) ? kAddressCodes[mode] : 0;
}

// Finds a predefined colour that matches exactly; the comparisons have no tolerance. {0, 0, 0, 1}
// is opaque black, while {0, 0, 0, 0.5} matches none of the three and is Custom, so its components
// must travel with the record.
uint32_t BorderKind(const float (&color)[4]) {
    auto all = [&](float value) {
        return color[0] == value && color[1] == value && color[2] == value && color[3] == value;
    };
    if (all(1.0f)) {
        return HwlSamplerRecord::OpaqueWhite;
    }
    if (all(0.0f)) {
        return HwlSamplerRecord::TransparentBlack;
    }
    if (color[0] == 0.0f && color[1] == 0.0f && color[2] == 0.0f && color[3] == 1.0f) {
        return HwlSamplerRecord::OpaqueBlack;
    }
    return HwlSamplerRecord::Custom;
}

// What a sampler and a static sampler share.
void FillSampler(uint32_t filter, uint32_t u, uint32_t v, uint32_t w, uint32_t anisotropy, uint32_t comparison,
                 float lodBias, float minLod, float maxLod, HwlSamplerRecord& record) {
    record.addressU = AddressCode(u);
    record.addressV = AddressCode(v);
    record.addressW = AddressCode(w);
    const uint32_t mip = ExtractBits(filter, 0, 2);
    const uint32_t mag = ExtractBits(filter, 2, 2);
    const uint32_t min = ExtractBits(filter, 4, 2);
    // Anisotropy needs its bit and linear filtering in all three fields. Filter 0x55 has mip, mag
    // and min equal to 1 and bit 6 set, so it qualifies; 0x15 lacks bit 6 and takes the other
    // branch as plain linear filtering.
    if (TestBit(filter, kAnisotropicBit) && min == kLinear && mag == kLinear && mip == kLinear) {
        record.flags |= HwlSamplerRecord::Anisotropic;
        record.minFilter = 3;
        record.magFilter = 3;
        record.mipFilter = 2;
        record.maxAnisotropyCode = AnisotropyLog2(anisotropy);
    } else {
        record.minFilter = min == kLinear ? 1 : 0;
        record.magFilter = mag == kLinear ? 1 : 0;
        // The mip codes start one higher than the min and mag codes: point is 1 and linear is 2.
        record.mipFilter = mip == kLinear ? 2 : 1;
    }
    // For filter 0x100 the two bits hold 2, which gives code 1; for 0x180 they hold 3, which gives
    // code 2.
    record.filterMode = kReductionCodes[ExtractBits(filter, 7, 2)];
    record.comparisonPlusOne = comparison;
    record.lodBias = lodBias;
    record.minLod = minLod;
    record.maxLod = maxLod;
    // One border mode among the three axes is enough. The test uses translated codes, so the
    // addresses must have been converted first.
    for (uint32_t code : {record.addressU, record.addressV, record.addressW}) {
        if (code == kBorderAddress) {
            record.flags |= HwlSamplerRecord::UsesBorder;
        }
    }
}

}  // namespace

// Unknown is answered here with fixed codes. Other formats go through the hardware format table,
// of which a view needs just the data format and the number format.
ViewFormatCodes ViewFormatOf(ddi::DxgiFormat format) {
    if (format == ddi::DxgiFormat::Unknown) {
        return {32, kUnknownNumberCode};
    }
    const HwFormatCodes codes = HwFormatOf(ToUnderlying(format));
    return {codes.dataFormat, codes.numberFormat};
}

// Rounds down to a power of two and returns its exponent: 5 gives 2 and 15 gives 3. Zero, one and
// values above 16 give 0.
uint32_t AnisotropyLog2(uint32_t anisotropy) {
    if (anisotropy < 2) {
        return 0;
    }
    if (anisotropy < 4) {
        return 1;
    }
    if (anisotropy < 8) {
        return 2;
    }
    if (anisotropy < 16) {
        return 3;
    }
    return anisotropy == 16 ? 4 : 0;
}

// Translates three bits per output component, lowest bits first. The mapping 0x688 holds the
// sources 0, 1, 2 and 3 and becomes 0x1802, 0x1803, 0x1804 and 0x1805. Sources 6 and 7 leave their
// entry of the array unchanged.
void ConvertComponentMapping(uint32_t mapping, std::array<uint32_t, 4>& out) {
    for (uint32_t component = 0; component < 4; ++component) {
        const uint32_t source = ExtractBits(mapping, component * kMappingSourceBits, kMappingSourceBits);
        if (source < kMappingStoredComponents) {
            out[component] = kSwizzleFirstComponent + source;
        } else if (source == kMappingZero) {
            out[component] = kSwizzleZero;
        } else if (source == kMappingOne) {
            out[component] = kSwizzleOne;
        }
    }
}

void CreateRenderTargetView(HwlContextServices& context, const ddi::RenderTargetViewDesc& desc,
                            const HwlSurface* surface, void* descriptor) {
    // Cleared before the null test, because for a null view the zeroed descriptor is the whole
    // result.
    ZeroDescriptor(context, HwlDescriptorKind::RenderTarget, descriptor);
    if (!surface) {
        return;
    }
    HwlViewRecord record = BaseRecord(desc.format, surface);
    record.flags = Flag::OneDimensional;
    if (desc.dimension == ViewDimension::Buffer) {
        record.flags |= Flag::TwoDimensional;
        // For a buffer the first two fields are an element range, not a mip and a slice as
        // TakeTargetFields reads them.
        record.firstElement = desc.fields[0];
        record.elementCount = desc.fields[1];
    } else if (desc.dimension >= ViewDimension::Texture1D && desc.dimension <= ViewDimension::TextureCube) {
        TakeTargetFields(record, desc.fields);
    }
    FirstGpu(context).PackRenderTargetView(record, descriptor);
}

void CreateDepthStencilView(HwlContextServices& context, const ddi::DepthStencilViewDesc& desc,
                            const HwlSurface* surface, void* descriptor) {
    // As for a render target, the zeroed descriptor is what a null view leaves behind.
    ZeroDescriptor(context, HwlDescriptorKind::DepthStencil, descriptor);
    if (!surface) {
        return;
    }
    HwlViewRecord record = BaseRecord(desc.format, surface);
    // Depth views mark their read-only planes in bits 4 and 5.
    record.flags = Flag::ThreeDimensional | (ExtractBits(desc.flags, 0, 2) << 4);
    if (desc.dimension == ViewDimension::Texture1D || desc.dimension == ViewDimension::Texture2D ||
        desc.dimension == ViewDimension::TextureCube) {
        TakeTargetFields(record, desc.fields);
    }
    FirstGpu(context).PackDepthStencilView(record, descriptor);
}

void CreateShaderResourceView(HwlContextServices& context, const ddi::ShaderResourceViewDesc& desc,
                              const HwlSurface* surface, void* descriptor) {
    HwlGpuServices& gpu = FirstGpu(context);
    if (!surface) {
        // A null view is left to the device, which receives no record at all, instead of being
        // zeroed here as target views are.
        gpu.PackImageView(nullptr, descriptor);
        return;
    }
    HwlViewRecord record = BaseRecord(desc.format, surface);
    switch (desc.dimension) {
    case ViewDimension::Buffer:
        // This must come before the packing call, which hands the finished record to the device.
        // Buffers return from the switch, since the sample, plane and swizzle steps below it apply
        // to images.
        if (desc.buffer.flags & kRawBuffer) {
            record.flags |= Flag::TwoDimensional;
        }
        PackShaderBufferView(gpu, record, desc.buffer, descriptor);
        return;
    case ViewDimension::Texture1D:
    case ViewDimension::Texture2D:
        record.flags = desc.dimension == ViewDimension::Texture1D ? Flag::OneDimensional : Flag::TwoDimensional;
        record.mostDetailedMip = desc.texture.mostDetailedMip;
        record.mipCount = desc.texture.mipCount;
        record.minLodClamp = desc.texture.minLodClamp;
        record.firstArraySlice = desc.texture.firstArraySlice;
        record.arraySize = desc.texture.arraySize;
        break;
    case ViewDimension::Texture3D:
        record.flags = Flag::ThreeDimensional;
        record.mostDetailedMip = desc.volume.mostDetailedMip;
        record.mipCount = desc.volume.mipCount;
        record.minLodClamp = desc.volume.minLodClamp;
        // A volume has no array, so its view is given a single slice.
        record.firstArraySlice = 0;
        record.arraySize = 1;
        break;
    case ViewDimension::TextureCube:
        record.flags = Flag::Cube;
        record.mostDetailedMip = desc.cube.mostDetailedMip;
        record.mipCount = desc.cube.mipCount;
        record.minLodClamp = desc.cube.minLodClamp;
        record.firstArraySlice = desc.cube.firstFace;
        // Cubes are counted in faces: firstFace 6 with cubeCount 2 covers slices 6 to 17.
        record.arraySize = 6 * desc.cube.cubeCount;
        break;
    default: return;
    }
    // The flags from here on are OR-ed in after the switch, because its cases assign the flags and
    // would erase anything set earlier.
    if (surface->sampleCount > 1) {
        record.flags |= Flag::Multisampled;
    }
    for (uint32_t format : kStencilPlaneFormats) {
        if (ToUnderlying(desc.format) == format) {
            record.plane = 1;
        }
    }
    // The default mapping sets no flag and leaves the record's swizzle at its initial value.
    if (desc.componentMapping != ddi::kDefaultComponentMapping) {
        record.flags |= Flag::ExplicitSwizzle;
        ConvertComponentMapping(desc.componentMapping, record.swizzle);
    }
    gpu.PackImageView(&record, descriptor);
}

void CreateUnorderedAccessView(HwlContextServices& context, const ddi::UnorderedAccessViewDesc& desc,
                               const HwlSurface* surface, const HwlSurface* counter, void* descriptor) {
    HwlGpuServices& gpu = FirstGpu(context);
    if (!surface) {
        // Unlike a null shader resource, a null unordered view passes a record, so that the device
        // can tell from the flag which kind of null descriptor to write.
        const HwlViewRecord none = {.flags = Flag::UnorderedOrStructured};
        gpu.PackImageView(&none, descriptor);
        return;
    }
    HwlViewRecord record = BaseRecord(desc.format, surface);
    switch (desc.dimension) {
    case ViewDimension::Buffer:
        // The three low buffer flags move up one bit, clear of OneDimensional's place: a flag word
        // of 1 adds 2. The flags must be complete before PackShaderBufferView adds the structured
        // flag and packs.
        record.flags = Flag::OneDimensional | ((desc.buffer.flags & kBufferFlagMask) << 1);
        PackShaderBufferView(gpu, record, desc.buffer, descriptor);
        // A counter is packed into the same descriptor as its view, after the view itself.
        if (counter) {
            gpu.PackCounterView({.counter = counter, .offset = desc.counterOffset}, descriptor);
        }
        return;
    case ViewDimension::Texture1D:
    case ViewDimension::Texture2D:
    case ViewDimension::Texture3D: {
        const uint32_t shape = desc.dimension == ViewDimension::Texture1D   ? Flag::OneDimensional
                               : desc.dimension == ViewDimension::Texture2D ? Flag::TwoDimensional
                                                                            : Flag::ThreeDimensional;
        record.flags = shape | Flag::UnorderedOrStructured;
        record.mostDetailedMip = desc.texture.mipSlice;
        // An unordered view writes to one mip, named by mipSlice.
        record.mipCount = 1;
        record.firstArraySlice = desc.texture.firstArraySlice;
        record.arraySize = desc.texture.arraySize;
        gpu.PackImageView(&record, descriptor);
        return;
    }
    default: return;
    }
}

void CreateSampler(HwlContextServices& context, const ddi::SamplerDesc& desc, void* descriptor) {
    HwlSamplerRecord record;
    FillSampler(desc.filter, desc.addressU, desc.addressV, desc.addressW, desc.maxAnisotropy, desc.comparison,
                desc.lodBias, desc.minLod, desc.maxLod, record);
    // The colour is classified just when an address mode reads it, and its components are copied
    // for Custom alone; otherwise the type by itself describes the colour.
    if (record.flags & HwlSamplerRecord::UsesBorder) {
        record.borderColorType = BorderKind(desc.borderColor);
        if (record.borderColorType == HwlSamplerRecord::Custom) {
            std::copy(std::begin(desc.borderColor), std::end(desc.borderColor), record.borderColor.begin());
        }
    }
    FirstGpu(context).PackSampler(record, descriptor);
}

void ConvertStaticSampler(const ddi::StaticSamplerDesc& desc, HwlSamplerRecord& out) {
    // The caller's record may hold an earlier sampler. Without this reset its flags would survive
    // the OR in FillSampler, and its border type would survive the early return below.
    out = {};
    FillSampler(desc.filter, desc.addressU, desc.addressV, desc.addressW, desc.maxAnisotropy, desc.comparison,
                desc.lodBias, desc.minLod, desc.maxLod, out);
    // As for a sampler, the border colour counts only when an address mode reads it.
    if (!(out.flags & HwlSamplerRecord::UsesBorder)) {
        return;
    }
    switch (desc.borderColor) {
    case ddi::StaticSamplerDesc::OpaqueBlack: out.borderColorType = HwlSamplerRecord::OpaqueBlack; break;
    case ddi::StaticSamplerDesc::OpaqueWhite: out.borderColorType = HwlSamplerRecord::OpaqueWhite; break;
    // Values other than the two opaque colours become transparent black.
    default: out.borderColorType = HwlSamplerRecord::TransparentBlack; break;
    }
}

}  // namespace yub

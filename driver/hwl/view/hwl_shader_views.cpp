/*
 * Builds the descriptors through which shaders read and write images and buffers, and stores them
 * in the descriptor tables. A view keeps its descriptor as raw words in words_; the steps load
 * them, change some fields and store them back, so each step has to store before the next one
 * loads. WriteToHeap puts the words into a table slot, reserves room in the primary command buffer
 * and lists the memory behind the view. Image views recompute their addresses at that point, while
 * buffer views store what the last build left.
 */
#include "driver/hwl/view/hwl_shader_views.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "compiler/include/client.h"
#include "driver/core/numeric/conversions.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/resources/resource_records.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/hwl/surface/hwl_resource.h"
#include "driver/hwl/view/view_formats.h"
#include "driver/memory/memory_manager.h"
#include "driver/memory/segment_list.h"

// Shader-resource and unordered-access views: the descriptor of an image (8 dwords) or of a buffer (4 dwords),
// built once from the resource and the view's description, stored into the descriptor tables with the view's memory
// listed beside it.
namespace yub {
namespace {

using ddi::DxgiFormat;

// The allocation kinds and access words of the references that views add.
constexpr uint32_t kImageKind = 5;
constexpr uint32_t kImageReadAccess = 170;
constexpr uint32_t kWriteAccess = 256;
constexpr uint32_t kBufferKind = 48;
constexpr uint32_t kBufferAccess = 98;
constexpr uint32_t kMaskMetadataKind = 51;
constexpr uint32_t kCompressionMetadataKind = 55;

// Of a raw or structured buffer: its elements are dwords, read as unsigned integers.
void SetUntypedFormat(sc::BufferDescriptor& d) {
    using namespace sc::buffer_field;
    d.Set(kChannelSelects, sc::PackChannelSelects(sc::kIdentitySelects))
        .Set(kNumberFormat, sc::HwNumberFormat::Uint)
        .Set(kDataFormat, sc::HwDataFormat::X32);
}
// Of an unordered-access buffer: the fields of the format word that it keeps.
constexpr uint32_t kUnorderedFormatWordKept =
    sc::buffer_field::kChannelSelects.kMask | sc::buffer_field::kNumberFormat.kMask |
    sc::buffer_field::kDataFormat.kMask | sc::buffer_field::kTranslatedAddress.kMask |
    sc::buffer_field::kMemoryType.kMask | sc::buffer_field::kUnnamedAboveMemoryType.kMask;
// Bits 0 to 18, 24 and 27 to 29 stay, and the rest of the word is cleared. The assertion stops the
// build if a field moves or changes width.
static_assert(kUnorderedFormatWordKept == 0x3907FFFF);

constexpr uint32_t kMinLodBits = 12;

// The shader generations whose buffers count their records in bytes, unless swizzled.
constexpr uint32_t kFirstByteCountGeneration = 15;
constexpr uint32_t kLastByteCountGeneration = 16;

bool RecordsInBytes(const HwlDevice& device) {
    const ddi::GpuCaps& caps = device.GetAdapter().Info().Caps();
    const uint32_t generation = sc::ScChipGenerationFromChipId(sc::ScChipFromFamily(caps.family, caps.revision));
    return generation >= kFirstByteCountGeneration && generation <= kLastByteCountGeneration;
}

// The levels of the performance-modulation field of an image, and the setting that asks for the highest.
constexpr uint32_t kPerfModulationMiddle = 4;
constexpr uint32_t kPerfModulationHighest = 7;
constexpr uint32_t kHighestPerfModulationSetting = 2;

uint32_t PerfModulationOf(const HwlChipSettings& s) {
    // The always-highest setting wins over the level, so level 0 gives 7 with it. Without it,
    // level 0 gives 0, level 2 gives 7 and other levels give 4.
    if (s.imagePerfModulationAlwaysHighest || s.imagePerfModulation == kHighestPerfModulationSetting) {
        return kPerfModulationHighest;
    }
    return s.imagePerfModulation == 0 ? 0 : kPerfModulationMiddle;
}

void AddReference(HwlCmdBuf& buffer, GpuMemoryObject* memory, uint32_t slot, uint32_t kind, uint32_t access) {
    if (memory) {
        buffer.AddAllocationRef(nullptr, memory, slot, memory->GetGpuAddress(), kind, 0,
                                ToUnderlying(ddi::PatchKind::None), 0, access);
    }
}

}  // namespace

HwlShaderView::HwlShaderView(HwlDevice& device, const HwlViewResource& resource, const HwlShaderViewDesc& desc)
    : device_(device), resource_(resource), desc_(desc) {}

const FormatTable& HwlShaderView::Formats() const {
    return *device_.Device().Formats();
}

void HwlShaderView::CopyDescriptor(std::span<uint32_t> destination) const {
    // A shorter destination gets the first words alone; in a longer one the words past the
    // descriptor are left untouched.
    const size_t count = std::min<size_t>(destination.size(), DescriptorDwords());
    std::copy_n(words_.begin(), count, destination.begin());
}

// A table of unordered-access views holds images and buffers alike: a buffer's descriptor fills the entry of an
// image with the zeros after its own words.
void HwlShaderView::StoreInTable(uint32_t kind, uint32_t slot) {
    if (HwlDescriptorTables* tables = device_.DescriptorTables()) {
        // A buffer's 4 dwords go out as 8 for a 32-byte entry and as 4 for a 16-byte one. The
        // padding is zero because BuildBuffer clears all of words_ before it fills the first four.
        const size_t dwords = std::clamp<size_t>(tables->EntrySize(kind) / 4, DescriptorDwords(), words_.size());
        tables->Write(kind, slot, 1, std::as_bytes(std::span(words_.data(), dwords)));
    }
}

DxgiFormat HwlImageShaderView::LookupFormat(DxgiFormat format) const {
    return resource_.desc.flags & HwlSurfaceDesc::Depth ? PlaneViewFormat(format) : format;
}

void HwlImageShaderView::SetFormatWords(DxgiFormat format) {
    using namespace sc::image_field;
    // Starts from the current words and changes the format fields alone, so Reformat can call this
    // on a finished descriptor without losing its sizes, levels or addresses.
    sc::ImageDescriptor d = Descriptor();
    const DxgiFormat looked = LookupFormat(format);
    d.Set(kDataFormat, static_cast<sc::HwDataFormat>(HwlDataFormatOf(Formats(), looked)))
        .Set(kNumberFormat, static_cast<sc::HwNumberFormat>(HwlNumberTypeOf(Formats(), looked)))
        .Set(kChannelSelects, HwlChannelSelectsOf(Formats(), looked));
    // The stencil plane holds the stencil in its bytes alone; the view's format gives it in the second channel.
    if ((resource_.desc.flags & HwlSurfaceDesc::Depth) && IsStencilViewFormat(format)) {
        using enum sc::HwChannelSelect;
        // Overrides the selects set just above: red and blue read zero, green reads the stored
        // byte and alpha reads one.
        d.Set(kChannelSelects, sc::PackChannelSelects({Zero, X, Zero, One}));
    }
    words_ = d.words;
}

sc::ImageDescriptor HwlImageShaderView::Descriptor() const {
    sc::ImageDescriptor d;
    d.words = words_;
    return d;
}

void HwlImageShaderView::ComputeAddresses() {
    using namespace sc::image_field;
    sc::ImageDescriptor d = Descriptor();
    // A level past the end falls back to the last one, so the resource must have at least one
    // level.
    const uint32_t level = std::min<uint32_t>(ChosenLevel(), static_cast<uint32_t>(resource_.levels.size()) - 1);
    const HwlViewLevel& chosen = resource_.levels[level];
    d.SetAddress(resource_.Address() + chosen.offset, chosen.tileSwizzle);
    if (kind_ == kWithMetadata) {
        // The metadata has a swizzle of its own, apart from the level's.
        d.Set(kMetadataAddress, sc::TiledAddressLow(resource_.metadata->GetGpuAddress(), resource_.metadataSwizzle));
    }
    words_ = d.words;
}

void HwlImageShaderView::BuildImage(bool unordered) {
    using namespace sc::image_field;
    unordered_ = unordered;
    words_.fill(0);
    if (resource_.levels.empty()) {
        return;
    }
    const HwlSurfaceDesc& surface = resource_.desc;
    const HwlViewLevel& chosen =
        resource_.levels[std::min<uint32_t>(ChosenLevel(), static_cast<uint32_t>(resource_.levels.size()) - 1)];
    // Writes straight to words_, so the copy that the rest of this method edits has to be loaded
    // after it.
    SetFormatWords(desc_.format);
    sc::ImageDescriptor d = Descriptor();
    // Each field keeps the low bits of its value.
    d.Set(kWidthLessOne, chosen.width - 1).Set(kHeightLessOne, chosen.height - 1);
    const HwlChipSettings& s = device_.ChipSettings();
    // Unordered-access images take no performance modulation.
    d.Set(kPerfModulation, unordered ? 0 : PerfModulationOf(s));

    // An unordered-access view shows one level, whose size and address the descriptor carries as
    // its own, so both fields are 0. A read view gives a range, ends included: most detailed mip 2
    // with 3 mips gives levels 2 to 4.
    uint32_t baseLevel = unordered ? 0 : desc_.mostDetailedMip;
    uint32_t lastLevel = unordered ? 0 : desc_.mostDetailedMip + desc_.mipCount - 1;
    // For a multi-sampled image the last level holds the logarithm of the sample count instead: 8
    // samples give 3. countr_zero yields this for powers of two alone.
    if (surface.samples > 1) {
        baseLevel = 0;
        lastLevel = static_cast<uint32_t>(std::countr_zero(surface.samples));
    }
    d.Set(kBaseLevel, baseLevel).Set(kLastLevel, lastLevel);
    d.Set(kTilingIndex, resource_.tilingIndex);
    d.Set(kPowerOfTwoPadding, surface.arraySize > 1 || chosen.depth > 1);
    d.Set(kType, static_cast<sc::HwImageType>(HwDimensionOf(surface, desc_.dimension)));

    // A volume gives the chosen level's depth, other images the size of the whole array. The
    // view's own slices go into the base and last fields, ends included: first slice 6 with 6
    // slices gives 6 to 11.
    const uint32_t depth = surface.dimension == HwlSurfaceDesc::ThreeD ? chosen.depth : surface.arraySize;
    d.Set(kDepthLessOne, depth - 1).Set(kPitchLessOne, resource_.pitchField);
    d.Set(kBaseSlice, desc_.firstArraySlice).Set(kLastSlice, desc_.firstArraySlice + desc_.arraySize - 1);
    // Zero means no clamp. Otherwise the descriptor shrinks to one level and slice of at most
    // `clamp` texels a side: a clamp of 16 takes a width field of 255 down to 15. This follows the
    // normal fields because it reads and overrides them.
    if (const uint32_t clamp = s.imageDescriptorClamp; clamp != 0) {
        d.Set(kBaseLevel, 0).Set(kLastLevel, 0).Set(kBaseSlice, 0).Set(kLastSlice, 0).Set(kPitchLessOne, 0);
        d.Set(kWidthLessOne, std::min(d.Get(kWidthLessOne), clamp - 1))
            .Set(kHeightLessOne, std::min(d.Get(kHeightLessOne), clamp - 1));
    }

    // Stored before the two calls, which load words_ themselves. The metadata step comes first
    // because ComputeAddresses reads the kind_ that it sets.
    words_ = d.words;
    SetMetadataFields(true);
    ComputeAddresses();
}

void HwlImageShaderView::SetMetadataFields(bool throughMetadata) {
    using namespace sc::image_field;
    sc::ImageDescriptor d = Descriptor();
    kind_ = throughMetadata && resource_.metadataActive && resource_.metadata ? kWithMetadata : kPlain;
    const uint32_t swap = HwlSwapModeOf(Formats(), desc_.format);
    d.Set(kCompressed, kind_ == kWithMetadata)
        .Set(kAlphaIsMostSignificant, kind_ == kWithMetadata && swap != packets::kSwapStandardReversed &&
                                          swap != packets::kSwapAlternateReversed);
    // A plain view drops an earlier metadata address. One with metadata gets its address from
    // ComputeAddresses, which has to run afterwards.
    if (kind_ == kPlain) {
        d.Set(kMetadataAddress, 0u);
    }
    words_ = d.words;
}

bool HwlImageShaderView::ReadsPastMetadata(uint32_t state) const {
    // An unset state does not count, even if it equals what PlaneMetadataState gives for the
    // format.
    return state == metadata_state::kExpanded ||
           (state != metadata_state::kUnset && state == PlaneMetadataState(desc_.format));
}

HResult HwlImageSrv::Build() {
    BuildImage(false);
    return kOk;
}

bool HwlImageSrv::IsStencilPlaneView() const {
    if (!(resource_.desc.flags & HwlSurfaceDesc::Depth)) {
        return false;
    }
    // The typeless parent decides, so a depth resource of another family gives false even when the
    // view's format is a stencil one.
    const DxgiFormat family = Formats()[resource_.format].parentFormat;
    return (family == DxgiFormat::R32G8X24Typeless || family == DxgiFormat::R24G8Typeless) &&
           IsStencilViewFormat(desc_.format);
}

void HwlImageSrv::Reformat(DxgiFormat format) {
    desc_.format = format;
    SetFormatWords(format);
}

void HwlImageSrv::WriteToHeap(uint32_t selector, uint32_t slot) {
    using namespace sc::image_field;
    ComputeAddresses();
    // Unsigned fixed point with 4 integer and 8 fraction bits: a clamp of 1.5 gives 1.5 * 256 =
    // 384. The mask keeps the value within the 12 bits of the field.
    const uint32_t minLod = FloatToUFixed(4, 8, FixedRounding::Nearest, desc_.minLodClamp) & LowMask(kMinLodBits);
    sc::ImageDescriptor d = Descriptor();
    d.Set(kMinLod, minLod);
    if ((resource_.desc.flags & HwlSurfaceDesc::UnorderedAccess) && minLod != 0) {
        d.Set(kMinLodWarning, minLod);
    }
    words_ = d.words;
    StoreInTable(ShaderResourceTableKind(selector), slot);
    const uint32_t metadataRefs = kind_ == kWithMetadata ? 2 : 0;
    // kind_ serves as a number here: its enumerator's value is the base count of references, so
    // changing those values changes what is reserved.
    device_.Primary().Reserve(0, kind_ + metadataRefs);
    AddRefs(device_.Primary(), slot);
    WriteSecondDescriptor(selector, slot);
}

void HwlImageSrv::WriteToHeapWithMetadataState(uint32_t selector, uint32_t slot, uint32_t state) {
    // Chosen anew at each call from the state given. WriteToHeap then recomputes the addresses,
    // which puts back a metadata address that an earlier plain bind cleared.
    SetMetadataFields(!ReadsPastMetadata(state));
    WriteToHeap(selector, slot);
}

void HwlImageSrv::WriteSecondDescriptor(uint32_t selector, uint32_t slot) {
    const HwlChipSettings& s = device_.ChipSettings();
    const auto stage = static_cast<DdiStage>(selector);
    if (!s.secondViewDescriptors || (stage != DdiStage::Compute && stage != DdiStage::Pixel) ||
        slot >= s.resourceTableSlots) {
        return;
    }
    // The second table's slots are committed with the stage's, as the shader state marks them.
    if (HwlShaderState* state = device_.ShaderState()) {
        // Marked whether or not an entry is written below.
        state->MarkSlot(stage, SlotClass::Uavs, slot);
    }
    HwlDescriptorTables* tables = device_.DescriptorTables();
    if (!tables) {
        return;
    }
    const uint32_t kind = SecondResourceTableKind(selector);
    // Shaders read a multi-sampled resource's fragments through the fragment metadata's own image.
    if (const HwlSampleMetadata* b = resource_.surfaces ? resource_.surfaces->SurfaceB() : nullptr) {
        const sc::ImageDescriptor texture = b->BuildTexture();
        tables->Write(kind, slot, 1, std::as_bytes(std::span(texture.words)));
    } else if (resource_.desc.arraySize >= 2 && !s.separateStencilMetadata) {
        // Zeros replace what an earlier view left in the entry. For a single-slice resource
        // without sample metadata, or with separateStencilMetadata set, the entry stays as it was.
        const std::array<uint32_t, 8> zeros{};
        tables->Write(kind, slot, 1, std::as_bytes(std::span(zeros)));
    }
}

void HwlImageSrv::AddRefs(HwlCmdBuf& buffer, uint32_t slot) {
    if (kind_ == kWithMetadata) {
        const uint32_t metadataKind = resource_.compressionMetadata ? kCompressionMetadataKind : kMaskMetadataKind;
        AddReference(buffer, resource_.metadata, slot, metadataKind, kWriteAccess);
    }
    AddReference(buffer, resource_.memory, slot, kImageKind, kImageReadAccess);
}

HResult HwlImageUav::Build() {
    BuildImage(true);
    return kOk;
}

void HwlImageUav::WriteToHeap(uint32_t selector, uint32_t slot) {
    ComputeAddresses();
    StoreInTable(UnorderedAccessTableKind(selector), slot);
    device_.Primary().Reserve(0, 2 + (kind_ == kWithMetadata ? 1 : 0));
    AddRefs(device_.Primary(), slot);
}

void HwlImageUav::AddRefs(HwlCmdBuf& buffer, uint32_t slot) {
    if (kind_ == kWithMetadata) {
        AddReference(buffer, resource_.metadata, slot, kMaskMetadataKind, kWriteAccess);
    }
    AddReference(buffer, resource_.memory, slot, kImageKind, kWriteAccess);
}

sc::BufferDescriptor HwlBufferShaderView::Descriptor() const {
    sc::BufferDescriptor d;
    std::copy_n(words_.begin(), 4, d.words.begin());
    return d;
}

uint32_t HwlBufferShaderView::Stride() const {
    // A structure's stride wins over the format's size. That size is rounded down to whole bytes,
    // so a format under 8 bits gives 0, which BuildBuffer checks before it divides.
    const uint32_t stride =
        desc_.structureStride != 0 ? desc_.structureStride : Formats()[desc_.format].bitsPerElement / 8;
    return stride;
}

void HwlBufferShaderView::ComputeAddresses() {
    // The two offsets add up: first element 4 with a stride of 16 and a byte offset of 8 begins 4
    // * 16 + 8 = 72 bytes in.
    const uint64_t address = resource_.Address() + uint64_t{desc_.firstElement} * Stride() + byteOffset_;
    sc::BufferDescriptor d = Descriptor();
    d.SetAddress(address);
    std::copy_n(d.words.begin(), 4, words_.begin());
}

void HwlBufferShaderView::BuildBuffer(bool unordered) {
    using namespace sc::buffer_field;
    words_.fill(0);
    sc::BufferDescriptor d;
    const uint32_t stride = Stride();
    const bool raw = desc_.flags & HwlShaderViewDesc::kRaw;
    if (raw) {
        const uint64_t bytes = uint64_t{stride} * desc_.elementCount;
        // Raw views count bytes, less the offset and rounded down to whole dwords: 100 elements of
        // 4 bytes with an offset of 10 leave 390, so 388. An offset past the end gives 0 instead
        // of wrapping.
        records_ = static_cast<uint32_t>((bytes - std::min(bytes, byteOffset_)) & ~uint64_t{3});
        SetUntypedFormat(d);
    } else {
        d.Set(kStride, stride);
        if (desc_.structureStride != 0) {
            SetUntypedFormat(d);
        } else {
            d.Set(kDataFormat, static_cast<sc::HwDataFormat>(HwlBufferFormatOf(Formats(), desc_.format)))
                .Set(kNumberFormat, static_cast<sc::HwNumberFormat>(HwlNumberTypeOf(Formats(), desc_.format, true)))
                .Set(kChannelSelects, HwlChannelSelectsOf(Formats(), desc_.format));
        }
        // Elements that begin before the byte offset are not in the view.
        const uint32_t skipped = stride != 0 ? static_cast<uint32_t>((byteOffset_ + stride - 1) / stride) : 0;
        // `skipped` is rounded up, since an element that begins before the offset is lost whole:
        // an offset of 20 with a stride of 16 skips 2, so 10 elements leave 8. The min stops the
        // count from wrapping.
        records_ = desc_.elementCount - std::min(desc_.elementCount, skipped);
        if (RecordsInBytes(device_) && !d.Get(kSwizzle)) {
            // The 8 records of 16 bytes become 128. Raw views do not come here, as their count is
            // in bytes already.
            records_ *= stride;
        }
    }
    d.Set(kRecords, records_).Set(kType, 0);
    if (unordered) {
        d.words[kChannelSelects.kWord] &= kUnorderedFormatWordKept;
        d.Set(kCacheSwizzle, false).Set(kSwizzle, false);
    }
    std::copy_n(d.words.begin(), 4, words_.begin());
    ComputeAddresses();
}

void HwlBufferShaderView::AddRefs(HwlCmdBuf& buffer, uint32_t slot) {
    AddReference(buffer, resource_.memory, slot, kBufferKind, kBufferAccess);
}

HResult HwlBufferSrv::Build() {
    BuildBuffer(false);
    return kOk;
}

void HwlBufferSrv::SetFirstElement(uint64_t byteOffset) {
    // In bytes, despite the method's name. It replaces the previous offset and adds to the view's
    // own first element; the whole descriptor is rebuilt because the record count depends on it as
    // well as the address.
    byteOffset_ = byteOffset;
    BuildBuffer(false);
}

void HwlBufferSrv::WriteToHeap(uint32_t selector, uint32_t slot) {
    StoreInTable(ShaderResourceTableKind(selector), slot);
    device_.Primary().Reserve(0, 2);
    AddRefs(device_.Primary(), slot);
}

HResult HwlBufferUav::Build() {
    BuildBuffer(true);
    if (desc_.flags & HwlShaderViewDesc::kCounter) {
        constexpr uint32_t kCounterBytes = 4;
        const GpuCreateDesc create = {.size = kCounterBytes,
                                      .alignment = kCounterBytes,
                                      .segments = UnpackNibbleList(device_.ChipSettings().descriptorDomains)};
        counter_ = CreateObjectByType(device_.MemoryManager(), create);
        if (!counter_) {
            return kOutOfMemory;
        }
        // Points at the object that counter_ owns, so it is good for as long as counter_ keeps
        // that object.
        counterView_ = {.memory = counter_.get()};
    }
    return kOk;
}

void HwlBufferUav::WriteToHeap(uint32_t selector, uint32_t slot) {
    StoreInTable(UnorderedAccessTableKind(selector), slot);
    device_.Primary().Reserve(0, 2);
    AddRefs(device_.Primary(), slot);
}

}  // namespace yub

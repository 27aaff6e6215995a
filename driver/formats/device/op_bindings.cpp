// The binding tables of an operation's built-in programs.

#include "driver/formats/device/op_bindings.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "compiler/include/hw/buffer_descriptor.h"
#include "compiler/include/hw/image_descriptor.h"
#include "driver/formats/format_codes.h"
#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/hwl/packets/command_packets.h"

namespace yub::iop {

// Collects the constants and hardware descriptors that one operation hands its programs, then
// writes them into the command stream. Reset must come first; it drops the counts but leaves old
// rows in the tables. The Set and Bind calls then fill rows and raise each count to the highest
// index used plus one. The Write calls either put one descriptor directly into shader registers or
// embed a whole table in the stream and point a register at it. Allocation handles are kept beside
// the descriptors because each descriptor written also reports the memory it refers to.
void OpBindings::Reset() {
    vsConstantCount = 0;
    psConstantCount = 0;
    csConstantCount = 0;
    spareTableCount = 0;
    psResources.count = 0;
    csResources.count = 0;
    csOutputCount = 0;
    for (auto* table : {&psSamplers, &csSamplers}) {
        for (SamplerDescriptor& sampler : *table) {
            sampler = {kClampSampler, 0, 0, 0};
        }
    }
    psSamplerCount = kSlots;
    csSamplerCount = kSlots;
}

// An index past the table or an unknown stage is ignored. Setting index 5 first makes the count 6,
// and rows 0 to 4 then go out with whatever they held, so callers should set them as well.
void OpBindings::SetConstant(uint32_t stage, uint32_t index, const ConstantVector& value) {
    // The lambda is generic because the compute table has 20 rows and the graphics tables 64,
    // which makes them different types.
    const auto set = [&](auto& table, uint32_t& count) {
        if (index < table.size()) {
            table[index] = value;
            count = std::max(count, index + 1);
        }
    };
    switch (stage) {
    case kComputeStage: set(csConstants, csConstantCount); break;
    case kVertexStage: set(vsConstants, vsConstantCount); break;
    case kPixelStage: set(psConstants, psConstantCount); break;
    default: break;
    }
}

// Counts only grow here and stop at the table size: asking for 30 compute rows gives 20. The added
// rows are not written, so they keep their earlier contents.
void OpBindings::RaiseCount(uint32_t stage, uint32_t count) {
    switch (stage) {
    case kComputeStage: csConstantCount = std::max(csConstantCount, std::min(count, kComputeConstants)); break;
    case kVertexStage: vsConstantCount = std::max(vsConstantCount, std::min(count, kGraphicsConstants)); break;
    case kPixelStage: psConstantCount = std::max(psConstantCount, std::min(count, kGraphicsConstants)); break;
    default: break;
    }
}

namespace {

// Formats numbered above these limits, and format 0, get data format code 0 instead of a lookup.
constexpr uint32_t kLastImageFormat = 168;
constexpr uint32_t kLastBufferFormat = 145;

// Writes a named field of a buffer or image descriptor into its word of `d`.
template <typename F>
void Put(ResourceDescriptor& d, F field, uint32_t value) {
    // The field's type names its word, so a caller cannot pair a field with the wrong one. Both
    // builders clear the words first and then add field by field.
    field.Set(d[F::kWord], static_cast<typename F::Value>(value));
}

// 8 gives 3, while 0, 1 and a number such as 6 give 0.
uint32_t Log2IfPowerOfTwo(uint32_t n) {
    return n >= 2 && std::has_single_bit(n) ? static_cast<uint32_t>(std::countr_zero(n)) : 0;
}

// The channel selects of a format's channel map: components 0 to 3 read as 4 to 7, the constants 0 and 1 as 0
// and 1.
uint32_t ChannelSelects(const FormatRecord* record) {
    // A plain map of 0, 1, 2, 3 becomes 4, 5, 6, 7, and the sources 4 and 5 become the constants 0
    // and 1. Without a record the loop does not run, and all four selects stay 0.
    sc::HwChannelSelects selects{};
    for (uint32_t i = 0; record && i < kChannelCount; ++i) {
        const auto source = static_cast<uint32_t>(record->channelMap[i]);
        const uint32_t code = source <= 3 ? source + 4 : source - 4;
        selects[i] = static_cast<sc::HwChannelSelect>(code & LowMask(sc::kChannelSelectBits));
    }
    return sc::PackChannelSelects(selects);
}

// An unknown format is read as Float.
uint32_t NumberFormatOf(const FormatRecord* record) {
    return record ? static_cast<uint32_t>(NumberTypeOf(*record)) : static_cast<uint32_t>(NumberType::Float);
}

// Decides between the two descriptor layouts. Linear memory with several rows still needs an image
// descriptor, since a buffer has no notion of a pitch.
bool IsBufferView(const InternalOpDevice& device, const SurfaceDesc& surface) {
    return device.GetTilingMode(surface) == addr::TileMode::LinearGeneral && surface.rowsPerSlice == 1;
}

void BuildBufferDescriptor(const InternalOpDevice& device, const SurfaceDesc& surface, ResourceDescriptor& d) {
    const FormatRecord* record = device.RecordOf(surface.format);
    const uint32_t stride = record ? record->bitsPerElement / 8 : 0;
    const auto format = static_cast<uint32_t>(surface.format);
    using namespace sc::buffer_field;
    // The words past a buffer descriptor's are left as they are.
    std::fill_n(d.begin(), sc::BufferDescriptor::kWords, 0u);
    Put(d, kAddressLow, Low32(surface.offset));
    Put(d, kAddressHigh, High32(surface.offset));
    Put(d, kStride, stride);
    // Chips with this flag count records in bytes, the others in elements: a width of 256 with a
    // stride of 16 is stored as 4096 or as 256.
    Put(d, kRecords, device.HasChipFlag(chip_flag::kPacketFiller) ? stride * surface.width : surface.width);
    const uint32_t dataFormat = format >= 1 && format <= kLastBufferFormat ? BufferFormatCodeOf(surface.format) : 0;
    Put(d, kChannelSelects, ChannelSelects(record));
    Put(d, kNumberFormat, NumberFormatOf(record));
    Put(d, kDataFormat, dataFormat);
}

void BuildImageDescriptor(const InternalOpDevice& device, const SurfaceDesc& surface, BindingFlags flags, uint32_t slot,
                          const MetadataPlane* metadata, ResourceDescriptor& d) {
    const FormatRecord* record = device.RecordOf(surface.format);
    const FormatRecord* variant = device.RecordOf(surface.format, flags.variant);
    const auto format = static_cast<uint32_t>(surface.format);
    using namespace sc::image_field;
    using sc::kImageAddressShift;
    d = {};
    // The address is stored in units of 1 << kImageAddressShift bytes, so the surface must be
    // aligned to that. The key is merged with OR and therefore needs its bits clear in the shifted
    // address.
    Put(d, kAddressLow, static_cast<uint32_t>(surface.offset >> kImageAddressShift) | surface.addressKey);
    Put(d, kAddressHigh, static_cast<uint32_t>(surface.offset >> (32 + kImageAddressShift)));
    const uint32_t dataFormat =
        format >= 1 && format <= kLastImageFormat ? ImageFormatCodeOf(surface.format, flags.variant) : 0;
    Put(d, kDataFormat, dataFormat);
    uint32_t numberFormat = NumberFormatOf(record);
    // A numberFormat flag of 1 selects Srgb and takes precedence over the stencil case. Slot 1 of
    // a depth-stencil format reads as Uint because PrepareSources places stencil second.
    if (flags.numberFormat == 1) {
        numberFormat = ToUnderlying(sc::HwNumberFormat::Srgb);
    } else if (IsDepthStencilFormat(surface.format) && slot == 1) {
        numberFormat = static_cast<uint32_t>(NumberType::Uint);
    }
    Put(d, kNumberFormat, numberFormat);
    // Sizes are stored less one, so width, height and pitch must be at least 1; a 0 would wrap
    // around to the largest value.
    Put(d, kWidthLessOne, surface.width - 1);
    Put(d, kHeightLessOne, surface.height - 1);
    Put(d, kChannelSelects, ChannelSelects(variant));
    Put(d, kTilingIndex, static_cast<uint32_t>(surface.tileModeIndex));
    Put(d, kPowerOfTwoPadding, (surface.flags & surface_flag::kPowerOfTwoPadded) != 0);
    sc::HwImageType type = sc::HwImageType::Image3D;
    // Only a depth of 2 or more makes a 3D image, and then the slice is not used. Otherwise the
    // view shows exactly one slice, which is why the base and the last slice are the same.
    if (surface.depth < 2) {
        type = surface.slice != 0 ? sc::HwImageType::Array2D : sc::HwImageType::Image2D;
        if (surface.samples >= 2) {
            type = surface.slice != 0 ? sc::HwImageType::MultisampledArray : sc::HwImageType::Multisampled;
            // A fragment count of 0 means as many fragments as samples. Multisampled images have
            // no mip chain, so the level field carries the logarithm: 4 fragments are stored as 2.
            const uint32_t fragments = surface.fragments != 0 ? surface.fragments : surface.samples;
            Put(d, kLastLevel, Log2IfPowerOfTwo(fragments));
        }
        Put(d, kBaseSlice, surface.slice);
        Put(d, kLastSlice, surface.slice);
    } else {
        Put(d, kDepthLessOne, surface.depth - 1);
    }
    Put(d, kType, ToUnderlying(type));
    Put(d, kPitchLessOne, surface.pitch - 1);
    if (metadata) {
        const uint32_t swap = device.formatLibrary ? ComponentSwapOf(*device.formatLibrary, surface.format) : 0;
        // The swaps that place alpha in the low bits.
        constexpr uint32_t kAlphaLowSwaps[] = {2, 3};
        Put(d, kCompressed, true);
        // Swap 0 sets the bit, swap 2 clears it. Without a format library the swap counts as 0, so
        // the bit is set.
        Put(d, kAlphaIsMostSignificant, std::ranges::count(kAlphaLowSwaps, swap) == 0);
        Put(d, kMetadataAddress, static_cast<uint32_t>(metadata->offset >> kImageAddressShift));
    }
}

// The allocation references of a descriptor at dword k of what is written.
void ReportDescriptor(InternalOpState& state, const ResourceDescriptor& d, uint32_t handle, uint32_t metadataHandle,
                      uint32_t c, uint32_t k) {
    // The index k counts from the start of the packet or of the embedded table, not from the start
    // of the stream.
    const InternalOpDevice& device = *state.device;
    namespace image = sc::image_field;
    namespace buffer = sc::buffer_field;
    // A buffer leaves the bits of an image's type 0.
    if (image::kType.Get(d[image::kType.kWord]) == sc::HwImageType{}) {
        device.AddAddressFixups(state.stream, {handle, d[buffer::kAddressLow.kWord], fixup_type::kBufferDescriptorLow,
                                               c, k + buffer::kAddressLow.kWord, d[buffer::kAddressHigh.kWord],
                                               fixup_type::kBufferDescriptorHigh, k + buffer::kAddressHigh.kWord, 0});
        return;
    }
    device.AddFixup(state.stream, {handle, d[image::kAddressLow.kWord], fixup_type::kImageDescriptorBase, c,
                                   k + image::kAddressLow.kWord, 0});
    // Handle 0 means that there is no metadata plane to report.
    if (metadataHandle != 0) {
        device.AddFixup(state.stream, {metadataHandle, d[image::kMetadataAddress.kWord],
                                       fixup_type::kImageDescriptorBase, c, k + image::kMetadataAddress.kWord, 0});
    }
}

}  // namespace

// Only the pixel and compute stages have resource tables; a binding for another stage, or for slot
// 5 and up, is dropped without notice.
void OpBindings::BindResource(InternalOpState& state, uint32_t stage, const SurfaceDesc& surface, BindingFlags flags,
                              uint32_t slot) {
    ResourceTable* table = stage == kPixelStage ? &psResources : stage == kComputeStage ? &csResources : nullptr;
    if (!table || slot >= kSlots) {
        return;
    }
    const InternalOpDevice& device = *state.device;
    const MetadataPlane* metadata = GetMetadataDesc(device, surface);
    table->handles[slot] = surface.allocation;
    table->count = std::max(table->count, slot + 1);
    // The 0 has to be written too, or a metadata handle from an earlier binding of this slot would
    // be reported with the new surface.
    table->metadataHandles[slot] = metadata ? metadata->allocation : 0;
    if (IsBufferView(device, surface)) {
        BuildBufferDescriptor(device, surface, table->descriptors[slot]);
    } else {
        BuildImageDescriptor(device, surface, flags, slot, metadata, table->descriptors[slot]);
    }
}

// Outputs are described without their metadata plane, so their image descriptors never have the
// compressed bit set.
void OpBindings::BindComputeOutput(InternalOpState& state, const SurfaceDesc& surface, uint32_t slot) {
    if (slot >= kSlots) {
        return;
    }
    const InternalOpDevice& device = *state.device;
    csOutputHandles[slot] = surface.allocation;
    csOutputCount = std::max(csOutputCount, slot + 1);
    if (IsBufferView(device, surface)) {
        BuildBufferDescriptor(device, surface, csOutputs[slot]);
    } else {
        BuildImageDescriptor(device, surface, {}, slot, nullptr, csOutputs[slot]);
    }
}

// Embeds the stage's rows in the stream and writes a four-word buffer descriptor for them. The
// address and stride go through reg first, and the size and format follow from reg + 2.
void OpBindings::WriteConstantBuffer(InternalOpState& state, uint32_t stage, uint32_t reg) {
    const ConstantVector* rows = nullptr;
    uint32_t count = 0;
    switch (stage) {
    case kComputeStage:
        rows = csConstants.data();
        count = csConstantCount;
        break;
    case kVertexStage:
        rows = vsConstants.data();
        count = vsConstantCount;
        break;
    case kPixelStage:
        rows = psConstants.data();
        count = psConstantCount;
        break;
    default: return;
    }
    constexpr uint32_t kRecordStride = 16;
    constexpr uint32_t kBufferWord = sc::BufferFormatWord(sc::HwDataFormat::X32Y32Z32W32, sc::HwNumberFormat::Float);
    const bool compute = stage == kComputeStage;
    InternalOpDevice& device = *state.device;
    const uint32_t offset = state.EmbedData(4 * count, 0);
    // TakeData may return null, in which case the copy is skipped but the register writes still
    // follow. It must ask for the same number of dwords as EmbedData did.
    if (uint32_t* space = state.TakeData(4 * count)) {
        std::memcpy(space, rows, 4 * count * sizeof(uint32_t));
    }
    state.WriteShRegOffset(reg, offset, kRecordStride, compute);
    // The same unit rule as in BuildBufferDescriptor: 3 rows are stored as 48 bytes on chips with
    // the flag and as 3 records elsewhere.
    const uint32_t size = device.HasChipFlag(chip_flag::kPacketFiller) ? kRecordStride * count : count;
    const uint32_t words[2] = {size, kBufferWord};
    state.WriteRegisters(packets::Opcode::SetShaderReg, reg + 2 - packets::kShaderRegBase, words, compute);
}

// Writes one bound descriptor straight into registers, 4 words for a buffer or 8 for an image;
// other sizes are ignored. The slot is checked against the table size but not against the count,
// so it must have been bound since the last Reset.
void OpBindings::WriteResource(InternalOpState& state, uint32_t stage, uint32_t reg, uint32_t count, uint32_t c) {
    const ResourceTable* table = stage == kPixelStage ? &psResources : stage == kComputeStage ? &csResources : nullptr;
    if (!table || c >= kSlots || (count != 4 && count != 8)) {
        return;
    }
    // The packet header and the register offset come before the descriptor's words, so its first
    // word is dword 2 of the packet.
    constexpr uint32_t kFirstDword = 2;
    const ResourceDescriptor& d = table->descriptors[c];
    ReportDescriptor(state, d, table->handles[c], table->metadataHandles[c], c, kFirstDword);
    const bool compute = stage == kComputeStage;
    state.WriteRegisters(packets::Opcode::SetShaderReg, reg - packets::kShaderRegBase,
                         std::span<const uint32_t>(d.data(), count), compute);
}

void OpBindings::WriteComputeOutput(InternalOpState& state, const UserDataDesc&, uint32_t reg, uint32_t count,
                                    uint32_t c) {
    if (c >= kSlots || (count != 4 && count != 8)) {
        return;
    }
    constexpr uint32_t kFirstDword = 2;
    const ResourceDescriptor& d = csOutputs[c];
    ReportDescriptor(state, d, csOutputHandles[c], 0, c, kFirstDword);
    state.WriteRegisters(packets::Opcode::SetShaderReg, reg - packets::kShaderRegBase,
                         std::span<const uint32_t>(d.data(), count), true);
}

namespace {

// The n descriptors of a table embedded in the stream, their references, and the register that points at them.
void WriteDescriptorTable(InternalOpState& state, const ResourceDescriptor* descriptors, const uint32_t* handles,
                          const uint32_t* metadataHandles, uint32_t n, uint32_t reg, uint32_t c, bool compute) {
    // Each entry takes 8 dwords even when it holds a shorter buffer descriptor, so entry i starts
    // at dword 8 * i; entry 2 starts at dword 16.
    constexpr uint32_t kDwords = 8;
    const uint32_t offset = state.EmbedData(kDwords * n, kDwords);
    for (uint32_t i = 0; i < n; ++i) {
        ReportDescriptor(state, descriptors[i], handles[i], metadataHandles ? metadataHandles[i] : 0, c, kDwords * i);
    }
    if (uint32_t* space = state.TakeData(kDwords * n)) {
        std::memcpy(space, descriptors, kDwords * n * sizeof(uint32_t));
    }
    state.WriteShRegOffset(reg, offset, 0, compute);
}

}  // namespace

// Writes every slot below the count. A gap left between two bound slots goes out with its old
// contents, so slots should be filled from 0 without holes.
void OpBindings::WriteResourceTable(InternalOpState& state, uint32_t stage, uint32_t reg, const UserDataDesc&,
                                    uint32_t c) {
    const ResourceTable* table = stage == kPixelStage ? &psResources : stage == kComputeStage ? &csResources : nullptr;
    if (!table) {
        return;
    }
    WriteDescriptorTable(state, table->descriptors.data(), table->handles.data(), table->metadataHandles.data(),
                         table->count, reg, c, stage == kComputeStage);
}

void OpBindings::WriteComputeOutputTable(InternalOpState& state, const UserDataDesc&, uint32_t reg, uint32_t c) {
    WriteDescriptorTable(state, csOutputs.data(), csOutputHandles.data(), nullptr, csOutputCount, reg, c, true);
}

// The ranges point into this object and take their lengths from the counts at the time of the
// call. The object must stay alive and in place while they are used, and rows added later need a
// new call.
ShaderEmitInputs OpBindings::EmitInputs() {
    ShaderEmitInputs inputs;
    inputs.vsConstants = {vsConstants.data(), vsConstantCount};
    inputs.psConstants = {psConstants.data(), psConstantCount};
    inputs.csConstants = {csConstants.data(), csConstantCount};
    inputs.psSamplers = {psSamplers.data(), psSamplerCount};
    inputs.csSamplers = {csSamplers.data(), csSamplerCount};
    inputs.bindings = this;
    return inputs;
}

}  // namespace yub::iop

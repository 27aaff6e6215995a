// The shader rings of the hardware device. A ring's memory is only ever replaced as a whole: the sizing code asks for
// a resize, the next commit releases the old memory, takes new memory, rebuilds the descriptors and writes them to the
// global descriptor table, and every commit writes the registers that describe the ring to the hardware.

#include "driver/hwl/state/shader_rings.h"

#include <algorithm>

#include "compiler/include/hw/program_words.h"
#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/segment_list.h"
#include "support/align.h"

namespace yub {
namespace {

using namespace sc::buffer_field;
using packets::EventType;

// The global descriptor table that the rings' descriptors go to.
constexpr uint32_t kRingTable = HwlDescriptorTables::kGlobalBit | 0;
// HwlGsVsRing steps from stream to stream in multiples of 256 bytes, so a ring that starts on this
// alignment gives each stream an aligned start as well.
constexpr uint32_t kRingAlignment = 256;
// How the rings' memory is listed in a command buffer.
constexpr uint32_t kRingKind = 48;
constexpr uint32_t kRingSecondKind = 98;

// The fields of a descriptor's last word that a template leaves, and the templates.
constexpr uint32_t kKeptFormatBits = kDataFormat.kMask | kTranslatedAddress.kMask | kUnnamedBelowMemoryType.kMask |
                                     kMemoryType.kMask | kUnnamedAboveMemoryType.kMask;
// Pins the bits that SetDescriptor keeps from a descriptor's previous last word. A change to one
// of these field definitions fails the build here instead of quietly mixing old bits with a
// template's.
static_assert(kKeptFormatBits == 0x3D078000);
constexpr uint32_t kPlainTemplate = sc::BufferFormatWord(sc::HwDataFormat::Invalid, sc::HwNumberFormat::Float);
constexpr uint32_t kPerLaneTemplate = sc::kPerLaneRingFormatWord;
static_assert(kPlainTemplate == 0x7FAC);
// The streams interleave the records of a whole wave, as the copy program reads them back.
constexpr uint32_t kStreamTemplate = kPerLaneTemplate;
constexpr sc::HwDataFormat kRingDataFormat = sc::HwDataFormat::X32;

constexpr uint32_t kGeometryStreams = 4;
// Item sizes and stream offsets are cut to 15 bits before they reach a register: 32767 is the
// largest value that goes out, and 32768 would go out as 0.
constexpr uint32_t kItemSizeMask = 0x7FFF;
// The most waves of scratch for each compute unit.
constexpr uint32_t kWavesPerUnit = 32;
// A wave's scratch is counted in units of this many dwords.
constexpr uint32_t kScratchUnitDwords = sc::scratch_ring_word::kUnitBytes / 4;
// A stream's offsets in the ring to the copy stage, from one stream to the next, in units of 256 bytes.
constexpr uint32_t kStreamSpacing = 256;
constexpr uint32_t kStreamRecords = 64;

// The count takes the low nine bits, so up to 511, and the granularity the two bits above it.
// HwlOffchipBuffer keeps both in one word and fills them at different times.
constexpr BitField<0, 9> kOffchipCount{};
constexpr BitField<9, 2> kOffchipGranularity{};

// The units of the whole chip: 2 engines with 2 arrays of 8 units each give 32.
uint32_t ComputeUnits(const HwlChipSettings& s) {
    return s.engineCount * s.arraysPerEngine * s.unitsPerArray;
}

// The request count is the number of waves that the ring has room for. Compute takes at least 1024
// / waveSize of them, which is 16 for waves of 64 lanes, even where the per-unit setting gives
// fewer. The test for a wave size of 0 only guards the division; GetSize then comes to 0 and the
// ring gets no memory.
HwlShaderRing::Layout ScratchLayout(const HwlChipSettings& s, bool compute) {
    uint32_t requests = s.scratchWavesPerUnit * ComputeUnits(s);
    if (compute && s.waveSize != 0) {
        requests = std::max(requests, 1024 / s.waveSize);
    }
    return {.tableSlot = compute ? 1u : 0u,
            .descriptorCount = 1,
            .formatTemplates = {kPerLaneTemplate},
            .requestCount = requests,
            .alwaysSwizzled = true};
}

// The registers that a resize of a ring between the geometry stages writes: events, then the ring's size.
void WriteGeometryRingSize(HwlCmdBuf& buffer, uint32_t reg, uint32_t sizeDwords) {
    buffer.Reserve(2 * packets::kEventDwords + packets::kRegisterPacketDwords, 0);
    buffer.WriteEventWrite(EventType::DepthFlush);
    buffer.WriteEventWrite(EventType::GeometryRingsIdle);
    // The division rounds down, so the register never claims more than the memory holds. Without
    // memory the size is 0 and the register is written as 0.
    buffer.WriteConfigReg(reg, sizeDwords / packets::kGeometryRingUnitDwords);
}

}  // namespace

// The descriptor count is clamped to kMaxDescriptors because it bounds the loop over descriptors_
// and formatTemplates_, which both have that many entries.
HwlShaderRing::HwlShaderRing(HwlDevice& device, const Layout& layout)
    : device_(device),
      requestCount_(layout.requestCount),
      tableSlot_(layout.tableSlot),
      descriptorCount_(std::min(layout.descriptorCount, kMaxDescriptors)),
      formatTemplates_(layout.formatTemplates),
      alwaysSwizzled_(layout.alwaysSwizzled),
      swizzlesFirst_(layout.swizzlesFirst) {}

HwlShaderRing::~HwlShaderRing() = default;

// One dword per lane, item and request: 64 lanes, 16 items and 32 requests make 64 * 16 * 32 * 4 =
// 131072 bytes. The first factor is widened so that the whole product is computed in 64 bits. It
// uses itemCount_, not itemSize_, and is 0 until a size has been asked for.
uint64_t HwlShaderRing::GetSize() const {
    return uint64_t{device_.ChipSettings().waveSize} * itemCount_ * requestCount_ * 4;
}

// Unlike SetSize this takes both values as they are, smaller ones too, and asks for new memory
// each time. Nothing is allocated before the next Commit.
void HwlShaderRing::RequestResize(uint32_t itemSize, uint32_t itemCount) {
    itemSize_ = itemSize;
    itemCount_ = itemCount;
    resizePending_ = true;
}

// itemSize_ follows the current need while itemCount_ keeps the maximum. Sizes of 8, 4 and 12 in
// turn leave itemCount_ at 8, 8 and 12, so only the first and the third ask for memory; the 4
// merely changes the item size that the registers get.
void HwlShaderRing::SetSize(uint32_t itemSize) {
    itemSize_ = itemSize;
    if (itemSize > itemCount_) {
        itemCount_ = itemSize;
        resizePending_ = true;
    }
}

void HwlShaderRing::Reallocate() {
    // The old memory is dropped before the new is requested, so this ring does not hold both at
    // once. Clearing the size with it means that every early or failed exit leaves a ring that
    // consistently has no memory.
    memory_.reset();
    sizeDwords_ = 0;
    const HwlChipSettings& s = device_.ChipSettings();
    // The chip's limit can leave the ring smaller than GetSize asks for. Code that depends on the
    // real size must therefore use SizeDwords(), as the scratch ring does when it counts its
    // waves.
    const uint64_t size = std::min<uint64_t>(GetSize(), s.maxShaderRingBytes);
    if (size == 0) {
        return;
    }
    GpuCreateDesc desc = {.size = size,
                          .alignment = kRingAlignment,
                          .purpose = MemoryPurpose::Scratch,
                          .segments = UnpackNibbleList(s.descriptorDomains)};
    desc.options.Set(MemoryOption::CpuAccess, cpuVisible_);
    // The placement that the settings ask of the driver's own memory, as the register shadow takes it.
    desc.options.Set(MemoryOption::SpecialPlacement, (s.compressionRequests & kPlaceDriverMemory) != 0);
    memory_ = CreateObjectByType(device_.MemoryManager(), desc);
    // The size is read back from the object, so descriptors and registers cover what it reports. A
    // failed allocation is not returned as an error: the size stays 0, and Commit goes on to write
    // empty descriptors.
    sizeDwords_ = memory_ ? static_cast<uint32_t>(memory_->GetSize() / 4) : 0;
}

void HwlShaderRing::SetDescriptor(uint32_t index, uint64_t address, uint32_t stride, uint32_t bytes, bool swizzle) {
    sc::BufferDescriptor& d = descriptors_[index];
    // Only the bits in kKeptFormatBits survive from the descriptor's previous word; the rest come
    // from the template. The data format is among the kept bits, but the step below always
    // replaces it.
    uint32_t format = (d.FormatWord() & kKeptFormatBits) | formatTemplates_[index];
    // The newer chips take no format for a buffer whose records are the lanes of a wave.
    const bool formatless = !memory_ || (device_.ChipSettings().IsGen130() && (format & kAddThreadId.kMask) != 0);
    format = kDataFormat.With(format, formatless ? sc::HwDataFormat::Invalid : kRingDataFormat);
    d.SetFormatWord(format);
    if (!memory_) {
        address = 0;
        bytes = 0;
    }
    // The last value goes into the record field unscaled, so the caller picks its unit. The base
    // class passes bytes with a stride of 0; HwlGsVsRing passes 64 records for a stream, or their
    // bytes in one case. Stride and swizzle are set as asked even when there is no memory.
    d.SetAddress(address).Set(kStride, stride).Set(kSwizzle, swizzle).Set(kRecords, bytes);
}

// Each descriptor spans the whole ring, and they differ only in their template and in the swizzle,
// which only the first can have. The noRingSwizzle setting works on rings with swizzlesFirst_; one
// that is always swizzled ignores it.
void HwlShaderRing::BuildDescriptors() {
    const uint64_t address = memory_ ? memory_->GetGpuAddress() : 0;
    const bool swizzle = alwaysSwizzled_ || (swizzlesFirst_ && device_.ChipSettings().noRingSwizzle == 0);
    for (uint32_t i = 0; i < descriptorCount_; ++i) {
        SetDescriptor(i, address, 0, sizeDwords_ * 4, i == 0 && swizzle);
    }
}

void HwlShaderRing::AddReference(HwlCmdBuf& buffer) const {
    if (memory_) {
        buffer.AddAllocationRef(nullptr, memory_.get(), 0, 0, kRingKind, 0, kRingSecondKind, 0, 0);
    }
}

bool HwlShaderRing::Commit() {
    // New memory or none: either way the descriptors must not keep the address of memory that is gone.
    if (resizePending_) {
        Reallocate();
        changed_ = true;
    }
    // The result is kept before changed_ is cleared at the end. MarkChanged alone also gets here,
    // which rewrites the descriptors over the memory that is already in place.
    const bool rewrite = changed_;
    if (rewrite) {
        BuildDescriptors();
        HwlDescriptorTables& tables = *device_.DescriptorTables();
        HwlCmdBuf& buffer = device_.Primary();
        buffer.Reserve(packets::kPacketDwords<packets::Opcode::WriteConstRam> +
                           tables.EntrySize(kRingTable) / 4 * descriptorCount_,
                       1, 2);
        // The entries are consecutive from tableSlot_. The rings in this file take slots 0, 1, 2
        // to 3, 4 to 8, 9 and 10, so a ring that gains a descriptor must not run into the next
        // one's slot.
        tables.Write(kRingTable, tableSlot_, descriptorCount_,
                     std::as_bytes(std::span(descriptors_.data(), descriptorCount_)));
        AddReference(buffer);
    }
    // This has to come before the flags are cleared: the overrides look at ResizePending() to
    // decide whether the ring's size or base goes out, and would leave the old values in the
    // registers otherwise. It runs on every commit, also when no descriptor changed.
    WriteRegisters();
    changed_ = false;
    resizePending_ = false;
    return rewrite;
}

// The sizes go with the memory, so that the next size the stages ask for takes memory again.
void HwlShaderRing::ReleaseMemory() {
    memory_.reset();
    sizeDwords_ = 0;
    itemSize_ = 0;
    itemCount_ = 0;
}

HwlScratchRing::HwlScratchRing(HwlDevice& device, bool compute)
    : HwlShaderRing(device, ScratchLayout(device.ChipSettings(), compute)), compute_(compute) {}

// The need is rounded up so that a whole wave fills complete units. If a unit were 256 dwords and
// a wave had 64 lanes, the step would be 4 dwords per thread and a need of 5 would become 8. Both
// lower bounds of 1 keep the division and the alignment away from 0.
void HwlScratchRing::Require(uint32_t dwordsPerThread) {
    const uint32_t waveSize = std::max(device_.ChipSettings().waveSize, 1u);
    // A wave's share is counted in whole units.
    const uint32_t perThread = AlignUp(dwordsPerThread, std::max(kScratchUnitDwords / waveSize, 1u));
    // The second condition asks again when the ring has no memory although its item size would do,
    // as after a failed allocation. The larger of the old and new sizes is requested, so a retry
    // for a small program does not shrink the ring.
    if (perThread > ItemSize() || (perThread != 0 && !Memory() && !ResizePending())) {
        RequestResize(std::max(perThread, ItemSize()), std::max(perThread, ItemSize()));
    }
}

// The waves come from the memory really obtained, at most 32 per compute unit. With 64 lanes of 16
// dwords a wave takes 1024 dwords, so 65536 dwords hold 64 waves. An item size of 0 gives a word
// with no waves and avoids dividing by 0.
uint32_t HwlScratchRing::RingWord() const {
    const HwlChipSettings& s = device_.ChipSettings();
    const uint32_t dwordsPerWave = s.waveSize * ItemSize();
    const uint32_t waves =
        dwordsPerWave == 0 ? 0 : std::min(SizeDwords() / dwordsPerWave, kWavesPerUnit * ComputeUnits(s));
    using namespace sc::scratch_ring_word;
    return kUnitsPerWave(dwordsPerWave / kScratchUnitDwords) | kWaves(waves);
}

void HwlScratchRing::WriteRegisters() {
    const uint32_t value = RingWord();
    HwlCmdBuf& buffer = device_.Primary();
    // The most it writes: two events and the register.
    buffer.Reserve(2 * packets::kEventDwords + packets::kRegisterPacketDwords, 0);
    // written_ holds the last word, so the flushes precede only a changed word. The register
    // itself is written every time, which ReemitAll depends on to fill a fresh chunk.
    if (value != written_ && !ResizePending()) {
        if (compute_) {
            buffer.WriteEventWrite(EventType::CacheFlush);
        } else {
            buffer.WriteEventWrite(EventType::DepthFlush);
            buffer.WriteEventWrite(EventType::ColorFlush);
        }
    }
    written_ = value;
    const uint32_t values[] = {value};
    if (compute_) {
        buffer.WriteRegs(packets::Opcode::SetShaderReg, packets::kShaderRegBase, packets::kComputeScratchRing, values,
                         {.compute = true});
    } else {
        buffer.WriteContextReg(packets::kGraphicsScratchRing, value);
    }
}

// Both descriptors lie over the same memory: the first has the per-lane format and is swizzled
// unless the settings turn that off, the second is plain.
HwlEsGsRing::HwlEsGsRing(HwlDevice& device)
    : HwlShaderRing(device,
                    {.tableSlot = 2,
                     .descriptorCount = 2,
                     .formatTemplates = {kPerLaneTemplate, kPlainTemplate},
                     .requestCount = device.ChipSettings().exportRingFactor * device.ChipSettings().geometryRingFactor *
                                     device.ChipSettings().engineCount * 2,
                     .swizzlesFirst = true}) {}

void HwlEsGsRing::WriteRegisters() {
    HwlCmdBuf& buffer = device_.Primary();
    // The ring's size goes out only in the commit that replaces the memory. The item size below is
    // written every time, since SetSize can change it without a resize.
    if (ResizePending()) {
        WriteGeometryRingSize(buffer, device_.Registers().esGsRingSize, SizeDwords());
    }
    buffer.WriteContextReg(packets::kRingItemSizes, ItemSize() & kItemSizeMask);
}

HwlGsVsRing::HwlGsVsRing(HwlDevice& device)
    : HwlShaderRing(
          device,
          {.tableSlot = 4,
           .descriptorCount = 5,
           .formatTemplates = {kStreamTemplate, kStreamTemplate, kStreamTemplate, kStreamTemplate, kPlainTemplate},
           .requestCount = device.ChipSettings().geometryRingFactor * device.ChipSettings().engineCount * 2}) {}

// Null leaves the descriptors unmarked but drops the pointer, so later commits do not read a
// shader that has gone. Going from one shader to null and back marks them again, because the
// comparison is then against null.
void HwlGsVsRing::SetGeometry(const HwlGeometryShader* geometry) {
    if (geometry != geometry_ && geometry) {
        MarkChanged();
    }
    geometry_ = geometry;
}

void HwlGsVsRing::BuildDescriptors() {
    const HwlChipSettings& s = device_.ChipSettings();
    if (!geometry_ || !geometry_->IsCompiled()) {
        // The bound is inclusive to clear the descriptor over the whole ring, index 4, along with
        // the four streams.
        for (uint32_t i = 0; i <= kGeometryStreams; ++i) {
            SetDescriptor(i, 0, 0, 0, false);
        }
        return;
    }
    const sc::ScGeometryOutput& gs = geometry_->Output().geometry;
    const uint32_t m = gs.maxOutputVertices;
    const bool swizzle = s.noRingSwizzle == 0;
    uint64_t address = Memory() ? Memory()->GetGpuAddress() : 0;
    for (uint32_t k = 0; k < kGeometryStreams; ++k) {
        // With 8 dwords per vertex and 4 vertices the stride is 4 * 8 * 4 = 128 bytes. The address
        // then advances by 256 * 8 * 4 = 8192 bytes, which is exactly 64 records of that stride,
        // so the streams lie end to end. kStreamSpacing and kStreamRecords have to change
        // together.
        const uint32_t stride = 4 * gs.streamItemSizes[k] * m;
        // Unswizzled streams on these chips get their range in bytes, 8192 in the example above.
        // The others, and streams with a stride of 0, get the record count 64.
        const uint32_t bytes = s.IsGen130() && stride != 0 && !swizzle ? stride * kStreamRecords : kStreamRecords;
        SetDescriptor(k, address, stride, bytes, swizzle);
        address += uint64_t{kStreamSpacing} * gs.streamItemSizes[k] * m;
    }
    SetDescriptor(kGeometryStreams, Memory() ? Memory()->GetGpuAddress() : 0, 0, SizeDwords() * 4, false);
}

void HwlGsVsRing::WriteRegisters() {
    HwlCmdBuf& buffer = device_.Primary();
    if (ResizePending()) {
        WriteGeometryRingSize(buffer, device_.Registers().gsVsRingSize, SizeDwords());
    }
    std::array<uint32_t, kGeometryStreams> sizes{};
    uint32_t m = 0;
    if (geometry_ && geometry_->IsCompiled()) {
        sizes = geometry_->Output().geometry.streamItemSizes;
        m = geometry_->Output().geometry.maxOutputVertices;
    }
    // Running offsets of the second to fourth stream; the first starts at 0 and has no register.
    // Item sizes of 8, 4 and 0 with 4 vertices give 32, 48 and 48. They must match the addresses
    // in BuildDescriptors, where 32 units of 256 bytes are the same 8192 bytes.
    const uint32_t first = sizes[0] * m & kItemSizeMask;
    const uint32_t second = (first + sizes[1] * m) & kItemSizeMask;
    const uint32_t third = (second + sizes[2] * m) & kItemSizeMask;
    buffer.WriteContextReg(packets::kGeometryStreamOffsets, geometry_ ? first : 0);
    buffer.WriteContextReg(packets::kGeometryStreamOffsets + 1, geometry_ ? second : 0);
    buffer.WriteContextReg(packets::kGeometryStreamOffsets + 2, geometry_ ? third : 0);
    buffer.WriteContextReg(packets::kRingItemSizes + 1, geometry_ ? ItemSize() & kItemSizeMask : 0);
}

HwlTessFactorRing::HwlTessFactorRing(HwlDevice& device)
    : HwlShaderRing(device, {.tableSlot = 9, .descriptorCount = 1, .formatTemplates = {kPlainTemplate}}) {}

// The size depends on the chip alone. An item size given to this ring serves only to trigger the
// allocation and does not scale it.
uint64_t HwlTessFactorRing::GetSize() const {
    const HwlChipSettings& s = device_.ChipSettings();
    return uint64_t{s.engineCount} * s.tessFactorsPerEngine * 4;
}

void HwlTessFactorRing::WriteRegisters() {
    // Size and base change only with the memory, so without a pending resize nothing is written,
    // not even from ReemitAll.
    if (!ResizePending()) {
        return;
    }
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(packets::kEventDwords + 2 * packets::kRegisterPacketDwords, 1);
    buffer.WriteEventWrite(EventType::DepthFlush);
    buffer.WriteConfigReg(device_.Registers().tessFactorSize, packets::kTessFactorRingDwords(SizeDwords()));
    buffer.WriteConfigReg(device_.Registers().tessFactorBase,
                          Memory() ? packets::BaseAddress(Memory()->GetGpuAddress()) : 0);
}

HwlOffchipBuffer::HwlOffchipBuffer(HwlDevice& device)
    : HwlShaderRing(device, {.tableSlot = 10, .descriptorCount = 1, .formatTemplates = {kPlainTemplate}}),
      parameters_(kOffchipGranularity(device.ChipSettings().offchipGranularity)) {}

// The item size is the number of buffers: 64 of them at granularity 1 take 64 * 16384 bytes, which
// is 1 MiB. A granularity outside the table counts as the first entry.
uint64_t HwlOffchipBuffer::GetSize() const {
    constexpr uint32_t kBytesByGranularity[] = {32768, 16384, 8192, 4096};
    const uint32_t granularity = device_.ChipSettings().offchipGranularity;
    return uint64_t{ItemSize()} *
           (granularity < std::size(kBytesByGranularity) ? kBytesByGranularity[granularity] : kBytesByGranularity[0]);
}

void HwlOffchipBuffer::WriteRegisters() {
    if (!ResizePending()) {
        return;
    }
    // These chips take the count less one, so 128 buffers are written as 127. A count of 0 stays 0
    // instead of wrapping around.
    const uint32_t buffers = ItemSize() - (device_.ChipSettings().IsGen130() && ItemSize() != 0 ? 1 : 0);
    kOffchipCount.Set(parameters_, buffers);
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(packets::kEventDwords + packets::kRegisterPacketDwords, 0);
    buffer.WriteEventWrite(EventType::DepthFlush);
    buffer.WriteConfigReg(device_.Registers().offchipParameters, parameters_);
}

UniquePtr<HwlShaderRings> HwlShaderRings::Create(HwlDevice& device, HResult& result) {
    // The result starts as the failure, so each early return below reports it without setting it
    // again, and the rings made so far are freed with the unique pointer.
    result = kOutOfMemory;
    UniquePtr<HwlShaderRings> rings = New<HwlShaderRings>(device);
    if (!rings) {
        return nullptr;
    }
    const InterfaceLevel level = device.Device().Level();
    rings->scratchGraphics_ = New<HwlScratchRing>(device, false);
    rings->esGs_ = New<HwlEsGsRing>(device);
    rings->gsVs_ = New<HwlGsVsRing>(device);
    if (!rings->scratchGraphics_ || !rings->esGs_ || !rings->gsVs_) {
        return nullptr;
    }
    // The compute stage's table rings follow this ring, so a device without compute has neither.
    if (IncludesCompute(device)) {
        rings->scratchCompute_ = New<HwlScratchRing>(device, true);
        if (!rings->scratchCompute_) {
            return nullptr;
        }
    }
    // Below this level both pointers stay null. ForEach skips absent rings, but users of
    // TessFactor() and Offchip() have to check for null.
    if (level >= InterfaceLevel::Version11_0) {
        rings->tessFactor_ = New<HwlTessFactorRing>(device);
        rings->offchip_ = New<HwlOffchipBuffer>(device);
        if (!rings->tessFactor_ || !rings->offchip_) {
            return nullptr;
        }
    }
    result = kOk;
    return rings;
}

template <typename Visit>
void HwlShaderRings::ForEach(Visit&& visit) const {
    for (HwlShaderRing* ring :
         std::initializer_list<HwlShaderRing*>{scratchGraphics_.get(), scratchCompute_.get(), esGs_.get(), gsVs_.get(),
                                               tessFactor_.get(), offchip_.get()}) {
        if (ring) {
            visit(*ring);
        }
    }
}

// Descriptors are not written again here, only registers and memory references. Rings that write
// their size only while a resize is pending leave those registers out as well.
void HwlShaderRings::ReemitAll() {
    HwlCmdBuf& buffer = device_.Primary();
    ForEach([&](HwlShaderRing& ring) {
        ring.WriteRegisters();
        ring.AddReference(buffer);
    });
}

void HwlShaderRings::AddReferences(HwlCmdBuf& buffer) const {
    ForEach([&](const HwlShaderRing& ring) { ring.AddReference(buffer); });
}

void HwlShaderRings::ReleaseMemory() {
    ForEach([](HwlShaderRing& ring) { ring.ReleaseMemory(); });
}

HResult HwlShaderRings::MapMemory(HwlShaderRing* ring, std::byte*& mapped, uint64_t& size) {
    mapped = nullptr;
    size = 0;
    // A ring that is absent or has no memory counts as success, so a caller must test the pointer
    // and not just the result. The size is filled in only after the mapping has worked.
    if (!ring || !ring->Memory()) {
        return kOk;
    }
    mapped = ring->Memory()->Map({});
    if (!mapped) {
        return kFail;
    }
    size = ring->Memory()->GetSize();
    return kOk;
}

}  // namespace yub

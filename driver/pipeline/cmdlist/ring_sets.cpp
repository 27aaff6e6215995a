/*
 * Manages the memory rings behind scratch, geometry and tessellation data, with the descriptor
 * table that shaders find them through and the register packets that announce them to the GPU.
 * CreateRings allocates and maps the table, then makes rings that have no memory yet but hold
 * pointers into it. Grow gives rings memory, and each ring rewrites its descriptors in place.
 * BuildPackets then turns the current addresses, sizes and requirements into register writes,
 * which CopyPackets hands to the queue's preamble. Growth frees a ring's old memory first, so the
 * GPU must be idle, and packets must be rebuilt and copied again afterwards.
 */
#include "driver/pipeline/cmdlist/ring_sets.h"

#include <algorithm>
#include <cstring>

#include "compiler/include/hw/buffer_descriptor.h"
#include "compiler/include/hw/program_words.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/hwl/client_callbacks.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "support/bits.h"

namespace yub {
namespace {

using packets::Opcode;

// The size and the GPU mask are filled in by HwlRingSet::CreateRings. CPU access is asked for
// because the table stays mapped and is written through that mapping.
constexpr HwlAllocRequest kTableRequest{.alignment = 16, .usage = 3, .cpuAccess = 1, .memoryClass = 7};
// BuildPackets programs the tessellation factor base as the address shifted right by 8, so an
// alignment of 256 bytes is what keeps that shift from dropping address bits.
constexpr uint32_t kRingAlignment = 256;
constexpr uint32_t kRingClass = 7;
// No ring is made larger, whatever it is asked.
constexpr uint32_t kMaxRingBytes = 0x4000000;

// User data 0 and 1 of the local, hull, export, geometry, vertex and pixel stages, then of the compute stage.
constexpr uint32_t kGraphicsTableRegisters[] = {packets::kLocalStage.userData - packets::kShaderRegBase,
                                                packets::kHullStage.userData - packets::kShaderRegBase,
                                                packets::kExportStage.userData - packets::kShaderRegBase,
                                                packets::kGeometryStage.userData - packets::kShaderRegBase,
                                                packets::kVertexStage.userData - packets::kShaderRegBase,
                                                packets::kPixelStage.userData - packets::kShaderRegBase};
// Register numbers are relative to the base of the space that the packet's opcode selects, hence
// the subtraction. A register paired with the wrong base or opcode would address a different
// register.
constexpr uint32_t kComputeTableRegister = packets::kComputeUserData - packets::kShaderRegBase;
constexpr uint32_t kComputeScratchRegister = packets::kComputeScratchRing - packets::kShaderRegBase;
// The graphics scratch word is a context register while the compute one is a shader register, so
// the two go out under different opcodes in BuildPackets.
constexpr uint32_t kGraphicsScratchRegister = packets::kGraphicsScratchRing - packets::kContextRegBase;
constexpr uint32_t kRingItemSizeRegisters = packets::kRingItemSizes - packets::kContextRegBase;
constexpr uint32_t kStreamOffsetRegisters = 0x298;
// Keeps 15 bits of an item size or stream offset, both counted in dwords, before they go into
// their registers.
constexpr uint32_t kItemSizeMask = 0x7FFF;

// The ring registers, as a register space and number, by whether the chip is of family 110.
struct RingRegisters {
    Opcode opcode;
    uint32_t ringSizes;
    uint32_t tessFactorBase;
    uint32_t tessFactorSize;
    uint32_t offchipParameter;
};
// BuildPackets picks kConfigRings where the configuration says gen110 and this set otherwise. The
// opcode and the numbers belong together, since the numbers count within the space that the opcode
// names.
constexpr RingRegisters kUConfigRings = {Opcode::SetUConfigReg, 0x240, 0x250, 0x24E, 0x24F};
constexpr RingRegisters kConfigRings = {Opcode::SetConfigReg, 0x232, 0x26E, 0x262, 0x26C};

// The descriptor table's entries of the rings.
constexpr uint32_t kGraphicsScratchEntry = 0;
constexpr uint32_t kComputeScratchEntry = 1;
constexpr uint32_t kEsGsWriteEntry = 2;
constexpr uint32_t kEsGsReadEntry = 3;
// The first of four consecutive entries, 4 to 7, one for each geometry stream. The copy stage's
// read entry follows at 8, so another stream would need the entries after it to move.
constexpr uint32_t kGsVsWriteEntries = 4;
constexpr uint32_t kGsVsReadEntry = 8;
constexpr uint32_t kTessFactorEntry = 9;
constexpr uint32_t kOffchipEntry = 10;
constexpr uint32_t kSamplePositionEntry = 12;

// The descriptors lie in the ring set's table, four words each, written through the buffer descriptor's fields.
template <typename Field>
void SetField(uint32_t* descriptor, Field field, typename Field::Value value) {
    // The field knows which of the descriptor's words it lies in and changes that word through
    // Set, so fields sharing a word, such as the swizzle, the stride and the high address, can be
    // written one after another.
    field.Set(descriptor[Field::kWord], value);
}

// A written descriptor's format word, and the word of its stride and swizzle, which holds the swizzle alone until the
// address and stride go in.
void SetFormatWord(uint32_t* descriptor, uint32_t formatWord) {
    // Replaces the whole word, unlike SetField, so any field written to the same word earlier is
    // lost.
    descriptor[sc::buffer_field::kDataFormat.kWord] = formatWord;
}
void StartSwizzled(uint32_t* descriptor) {
    // Also replaces its whole word, so it has to run before the stride and high address are
    // written. The constructors call it, and UpdateDescriptors adds the other fields later.
    descriptor[sc::buffer_field::kSwizzle.kWord] = sc::buffer_field::kSwizzle(true);
}

// Format words of the descriptors: per-lane dwords that the stage writes, and plain float buffers that it reads.
// Per lane; the families from 130 on leave the data format out.
constexpr uint32_t kPerLaneFormatGen130 = sc::kPerLaneRingFormatWord;
// Derived by putting the X32 data format into the word of the later families: 0xE87FAC becomes
// 0xEA7FAC. The assertion below holds both values fixed should the field definitions change.
constexpr uint32_t kPerLaneFormat = sc::buffer_field::kDataFormat.With(kPerLaneFormatGen130, sc::HwDataFormat::X32);
static_assert(kPerLaneFormat == 0xEA7FAC && kPerLaneFormatGen130 == 0xE87FAC);
// The streams interleave the records of a whole wave, as the copy program reads them back.
constexpr uint32_t kStreamFormat = kPerLaneFormat;
constexpr uint32_t kStreamFormatGen130 = kPerLaneFormatGen130;
constexpr uint32_t kReadFormat = sc::kFloatBufferFormatWord;
constexpr uint32_t kSamplePositionFormat =
    sc::BufferFormatWord(sc::HwDataFormat::X32Y32Z32W32, sc::HwNumberFormat::Float);
static_assert(kSamplePositionFormat == 0x77FAC);
constexpr uint32_t kStreamRecords = 64;

// The off-chip parameter: the requested count, and the buffering that the settings choose.
constexpr BitField<0, 9> kOffchipCount;
// Lies directly above the nine bits of the count, so the two fields can be joined with a plain OR.
constexpr BitField<9, 2> kOffchipBuffering;

// The scratch word: the waves that the ring has room for, and the scratch of each, in the units of the command
// processor's register.
using sc::scratch_ring_word::kUnitBytes;
using sc::scratch_ring_word::kUnitsPerWave;
using sc::scratch_ring_word::kWaves;
// Bytes that one dword per lane takes for a whole wave. It converts requirements in lane dwords to
// bytes, both in HwlRing::Size and in ScratchWord.
constexpr uint32_t kLaneDwordBytes = 256;

// Appends register packets to a span, keeping the write position across calls. Inside this
// namespace the name hides packets::PacketWriter, which is created anew for each packet and used
// just to encode it. The caller's span must have room for the sum of all packets.
class PacketWriter {
public:
    explicit PacketWriter(std::span<uint32_t> out) : out_(out) {}

    PacketWriter& Registers(Opcode opcode, uint32_t reg, std::initializer_list<uint32_t> values, bool compute = false) {
        // The inner writer starts at the current end and its dword count covers this packet alone,
        // so adding it moves the position to where the next packet begins.
        at_ += packets::PacketWriter(out_.data() + at_)
                   .PutRegisters(opcode, reg, std::span(values.begin(), values.size()), {.compute = compute})
                   .Dwords();
        return *this;
    }
    uint32_t Dwords() const { return at_; }

private:
    std::span<uint32_t> out_;
    uint32_t at_ = 0;
};

// Scratch: per-lane dwords of every wave that the ring has room for. The requirement is the scratch of a lane in
// dwords.
class HwlScratchRing final : public HwlRing {
public:
    // The swizzle and format are written once here. The address and size wait for
    // UpdateDescriptors, which runs whenever Grow has obtained memory.
    HwlScratchRing(HwlGpuDevice& device, uint32_t* descriptor, uint32_t units)
        : HwlRing(device, std::span(&descriptor, 1), units) {
        StartSwizzled(descriptor);
        SetFormatWord(descriptor, device.Config().gen130OrLater ? kPerLaneFormatGen130 : kPerLaneFormat);
    }

    void UpdateDescriptors() override { WriteAddressAndSize(descriptors_[0], GpuAddress(), size_); }
};

// Both descriptors cover the same memory from its start. They differ in layout: the write side is
// swizzled by lane, while the read side is a plain float buffer.
class HwlEsGsRing final : public HwlRing {
public:
    // The stage before the geometry stage writes through the first descriptor; the geometry stage reads the second.
    static constexpr uint32_t kWriteDescriptor = 0;
    static constexpr uint32_t kReadDescriptor = 1;

    HwlEsGsRing(HwlGpuDevice& device, std::span<uint32_t* const> descriptors, uint32_t units)
        : HwlRing(device, descriptors, units) {
        StartSwizzled(descriptors[kWriteDescriptor]);
        SetFormatWord(descriptors[kWriteDescriptor],
                      device.Config().gen130OrLater ? kPerLaneFormatGen130 : kPerLaneFormat);
        SetFormatWord(descriptors[kReadDescriptor], kReadFormat);
    }

    void UpdateDescriptors() override {
        for (uint32_t i = 0; i < descriptorCount_; ++i) {
            WriteAddressAndSize(descriptors_[i], GpuAddress(), size_);
        }
    }
};

// One write entry for each stream, whose records follow those of the streams before it.
class HwlGsVsRing final : public HwlRing {
public:
    // Expects five descriptors: the write entries of streams 0 to 3, then the read entry at index
    // kHwlGeometryStreams. MakeRing lists them in that order.
    HwlGsVsRing(HwlGpuDevice& device, std::span<uint32_t* const> descriptors, uint32_t units)
        : HwlRing(device, descriptors, units) {
        for (uint32_t stream = 0; stream < kHwlGeometryStreams; ++stream) {
            StartSwizzled(descriptors[stream]);
            SetField(descriptors[stream], sc::buffer_field::kRecords, kStreamRecords);
            SetFormatWord(descriptors[stream], device.Config().gen130OrLater ? kStreamFormatGen130 : kStreamFormat);
        }
        SetFormatWord(descriptors[kHwlGeometryStreams], kReadFormat);
    }

    // Lays the streams out back to back from the sizes in StreamSizes, so those must be up to date
    // before Grow is called. A stream of 4 dwords gets a stride of 16 bytes, and the next stream
    // starts 4 * 256 = 1024 bytes further on. The read descriptor spans the whole ring.
    void UpdateDescriptors() override {
        uint64_t address = GpuAddress();
        for (uint32_t stream = 0; stream < kHwlGeometryStreams; ++stream) {
            uint32_t* descriptor = descriptors_[stream];
            SetField(descriptor, sc::buffer_field::kAddressLow, Low32(address));
            SetField(descriptor, sc::buffer_field::kStride, streamSizes_[stream] * 4);
            SetField(descriptor, sc::buffer_field::kAddressHigh, High32(address));
            SetField(descriptor, sc::buffer_field::kRecords, size_);
            address += uint64_t{streamSizes_[stream]} * 256;
        }
        WriteAddressAndSize(descriptors_[kHwlGeometryStreams], GpuAddress(), size_);
    }

    // Dwords per item of each stream. The reference is mutable because HwlGfxRingSet::Grow raises
    // the sizes in place before it grows the ring.
    std::array<uint32_t, kHwlGeometryStreams>& StreamSizes() { return streamSizes_; }

private:
    std::array<uint32_t, kHwlGeometryStreams> streamSizes_{};
};

// Plain buffers that the stages read: the tessellation factors, the off-chip tessellation data.
class HwlReadRing : public HwlRing {
public:
    // Passes zero units to the base class, whose Size would then come to zero and leave the ring
    // without memory. A class derived from this one therefore has to override Size.
    HwlReadRing(HwlGpuDevice& device, uint32_t* descriptor, uint32_t format)
        : HwlRing(device, std::span(&descriptor, 1), 0) {
        SetFormatWord(descriptor, format);
    }

    void UpdateDescriptors() override { WriteAddressAndSize(descriptors_[0], GpuAddress(), size_); }
};

class HwlTessFactorRing final : public HwlReadRing {
public:
    HwlTessFactorRing(HwlGpuDevice& device, uint32_t* descriptor) : HwlReadRing(device, descriptor, kReadFormat) {}

    // The size follows from the chip alone. The requirement just decides whether the ring gets
    // memory: zero leaves it without any, and a nonzero one allocates the full size.
    uint32_t Size() const override {
        const HwlGpuConfig& config = device_.Config();
        return config.tessFactorDwordsPerEngine * config.engineCount * 4;
    }
};

class HwlOffchipRing final : public HwlReadRing {
public:
    HwlOffchipRing(HwlGpuDevice& device, uint32_t* descriptor) : HwlReadRing(device, descriptor, kReadFormat) {}

    uint32_t Size() const override {
        const HwlShaderSettings* settings = device_.ShaderSettings();
        // Each requested unit takes 32 KiB, halved by each step of the setting's shift; a shift past three is none.
        constexpr uint32_t kUnitBytes = 32768;
        constexpr uint32_t kLargestShift = 3;
        const uint32_t shift = settings ? settings->tessellationLdsShift : 0;
        // A request of 4 units with a shift of 1 takes 4 * 16384 = 65536 bytes. With a shift of 5,
        // which is past the largest, each unit keeps its full 32768 bytes.
        return requested_ * (kUnitBytes >> (shift <= kLargestShift ? shift : 0));
    }
};

// The sample positions of every pattern, for the pipelines that do not carry their own.
class HwlSharedAreaRing final : public HwlReadRing {
public:
    HwlSharedAreaRing(HwlGpuDevice& device, uint32_t* descriptor)
        : HwlReadRing(device, descriptor, kSamplePositionFormat) {
        const HwlShaderSettings* settings = device.ShaderSettings();
        usage_ = settings ? settings->samplePositionRingUsage : 0;
        // The table is filled through a CPU mapping in UpdateDescriptors, so the memory must be
        // mappable. Grow reads this field and the usage when it allocates, which is why setting
        // them in the constructor is early enough.
        cpuAccess_ = 1;
    }

    uint32_t Size() const override { return kSamplePositionTableBytes; }

    // A table that cannot be written leaves the ring without positions, which the pipelines then read as zero. The
    // shaders fetch a sample's position by its row, so the ring's stride is a row: without one every sample would
    // read the first row, which is zero.
    void UpdateDescriptors() override {
        HwlReadRing::UpdateDescriptors();
        // A sample's position, x and y, in a row of four floats.
        constexpr uint32_t kRowBytes = 16;
        SetField(descriptors_[0], sc::buffer_field::kStride, kRowBytes);
        if (auto* bytes = static_cast<std::byte*>(device_.Map(memory_))) {
            // New memory does not carry over the old contents, so the whole table is built again
            // each time the ring is allocated.
            BuildSamplePositionTable(std::span<std::byte, kSamplePositionTableBytes>(bytes, kSamplePositionTableBytes));
            device_.Unmap(memory_);
        }
    }
};

}  // namespace

// Merges element by element and never lowers a size: {4, 8} with {6, 2} gives {6, 8}. If the
// lengths differ, entries past the shorter one stay as they are.
void TakeRingMaxima(HwlRingSizes& sizes, std::span<const uint32_t> other) {
    for (size_t i = 0; i < sizes.size() && i < other.size(); ++i) {
        sizes[i] = std::max(sizes[i], other[i]);
    }
}

// Copies the descriptor pointers themselves, because the span may refer to a constructor parameter
// or a local array that is gone once construction ends. The words they point to lie in the ring
// set's mapped table, which must stay mapped as long as the ring may grow.
HwlRing::HwlRing(HwlGpuDevice& device, std::span<uint32_t* const> descriptors, uint32_t units)
    : device_(device), units_(units), descriptorCount_(static_cast<uint32_t>(descriptors.size())) {
    std::copy(descriptors.begin(), descriptors.end(), descriptors_.begin());
}

HwlRing::~HwlRing() {
    device_.Free(memory_);
}

// Bytes for the requirement in lane dwords across all waves the ring is scaled for: 8 dwords and
// 32 units give 8 * 32 * 256 = 65536. Rings whose size follows another rule override this.
uint32_t HwlRing::Size() const {
    return requested_ * units_ * kLaneDwordBytes;
}

uint64_t HwlRing::GpuAddress() const {
    return memory_ ? memory_->gpuAddress : 0;
}

// Touches just the address and record fields, so the format, stride and swizzle written earlier
// survive each growth.
void HwlRing::WriteAddressAndSize(uint32_t* descriptor, uint64_t address, uint32_t records) const {
    SetField(descriptor, sc::buffer_field::kAddressLow, Low32(address));
    SetField(descriptor, sc::buffer_field::kAddressHigh, High32(address));
    SetField(descriptor, sc::buffer_field::kRecords, records);
}

// Raises the requirement to at least the given one and replaces the memory; contents are not kept.
// Requirements never shrink. If allocation fails, the ring has no memory and its descriptors still
// hold the old address, so nothing may use the ring until a later call succeeds.
HwlStatus HwlRing::Grow(uint32_t requirement) {
    // The second condition catches a ring whose last allocation failed. With 8 already requested
    // and no memory, even Grow(0) goes on and tries again for 8, which lets the queue recover
    // whatever the next list asks for.
    if (requirement <= requested_ && (memory_ || requested_ == 0)) {
        return HwlStatus::Ok;
    }
    // Must come before Size(), which computes from the stored requirement rather than from the
    // argument.
    requested_ = std::max(requested_, requirement);
    const uint32_t size = std::min(Size(), kMaxRingBytes);
    device_.Free(memory_);
    // Cleared before the allocation, so that a ring left empty or a failed growth does not go on
    // reporting the old size.
    size_ = 0;
    if (size == 0) {
        return HwlStatus::Ok;
    }
    memory_ = device_.Allocate({.size = size,
                                .alignment = kRingAlignment,
                                .usage = usage_,
                                .cpuAccess = cpuAccess_,
                                .memoryClass = kRingClass,
                                .gpuMask = 1u << device_.GpuIndex()});
    if (!memory_) {
        return HwlStatus::OutOfMemory;
    }
    // Set before UpdateDescriptors, which writes this size into the record fields.
    size_ = size;
    UpdateDescriptors();
    return HwlStatus::Ok;
}

HwlRingSet::HwlRingSet(HwlGpuDevice& device, uint32_t ringCount, uint32_t tableEntries)
    : device_(device), ringCount_(ringCount), tableEntries_(tableEntries) {}

// The rings free their memory through their own destructors, which do not touch the descriptors,
// so the table may be released before them.
HwlRingSet::~HwlRingSet() {
    if (mappedTable_) {
        device_.Unmap(table_);
    }
    device_.Free(table_);
    for (UniquePtr<HwlRing>& ring : rings_) {
        ring.reset();
    }
}

uint64_t HwlRingSet::TableAddress() const {
    return table_ ? table_->gpuAddress : 0;
}

uint32_t* HwlRingSet::Entry(uint32_t entry) const {
    // Indexing is in dwords, hence the division by 4. The table must be mapped; CreateRings makes
    // no ring before that is so.
    return mappedTable_ + entry * (kTableEntryBytes / 4);
}

std::span<const uint32_t, 4> HwlRingSet::TableEntry(uint32_t entry) const {
    return std::span<const uint32_t, 4>(Entry(entry), 4);
}

const HwlRing* HwlRingSet::Ring(HwlRingKind kind) const {
    return RingAt(ToUnderlying(kind));
}

// Multiplies the units of an array by the arrays and engines: 8 units, 2 arrays and 2 engines give
// 32. Both the scratch ring scale and the wave limit in ScratchWord rest on this number.
uint32_t HwlRingSet::ComputeUnits() const {
    const HwlGpuConfig& config = device_.Config();
    return config.firstUnitBits * config.arraysPerEngine * config.engineCount;
}

// Constructs the ring of one kind and binds it to its table entries. No ring memory is allocated
// here; that waits for the first nonzero requirement. Null means that the allocation of the object
// failed or that the kind has no ring.
UniquePtr<HwlRing> HwlRingSet::MakeRing(uint32_t kind) {
    const HwlGpuConfig& config = device_.Config();
    const uint32_t units = ComputeUnits();
    switch (static_cast<HwlRingKind>(kind)) {
    case HwlRingKind::ComputeScratch: {
        // A configuration without a lane count yields zero here, which avoids dividing by zero and
        // leaves the choice to the other bounds. With 64 lanes this is 16, so a chip of 2 units
        // gets max(8, 16) = 16 waves, within the limit of 64; one of 32 units gets 128.
        const uint32_t perItem = config.waveLanes ? 1024 / config.waveLanes : 0;
        return New<HwlScratchRing>(device_, Entry(kComputeScratchEntry),
                                   std::min(std::max(4 * units, perItem), 32 * units));
    }
    case HwlRingKind::GraphicsScratch:
        return New<HwlScratchRing>(device_, Entry(kGraphicsScratchEntry), std::min(4 * units, 32 * units));
    case HwlRingKind::ExportToGeometry: {
        uint32_t* entries[] = {Entry(kEsGsWriteEntry), Entry(kEsGsReadEntry)};
        // With scales of 2 and 4 and 2 engines this is 2 * 2 * 4 * 2 = 32 units. An item size of 8
        // dwords then needs 65536 bytes.
        return New<HwlEsGsRing>(device_, entries,
                                2 * config.exportRingScale * config.geometryRingScale * config.engineCount);
    }
    case HwlRingKind::GeometryToCopy: {
        uint32_t* entries[] = {Entry(kGsVsWriteEntries), Entry(kGsVsWriteEntries + 1), Entry(kGsVsWriteEntries + 2),
                               Entry(kGsVsWriteEntries + 3), Entry(kGsVsReadEntry)};
        return New<HwlGsVsRing>(device_, entries, 2 * config.engineCount * config.geometryRingScale);
    }
    case HwlRingKind::TessFactors: return New<HwlTessFactorRing>(device_, Entry(kTessFactorEntry));
    case HwlRingKind::OffchipTess: return New<HwlOffchipRing>(device_, Entry(kOffchipEntry));
    case HwlRingKind::SamplePositions: return New<HwlSharedAreaRing>(device_, Entry(kSamplePositionEntry));
    case HwlRingKind::NoRing: break;
    }
    return nullptr;
}

// On failure the set may be partly built. Without a mapped table no ring exists; after a failed
// ring the table is still usable, which is why the derived versions test mappedTable_ rather than
// the status before building packets.
HwlStatus HwlRingSet::CreateRings() {
    const uint32_t tableBytes = tableEntries_ * kTableEntryBytes;
    HwlAllocRequest request = kTableRequest;
    request.size = tableBytes;
    // One bit per GPU, so the table is allocated for this device alone: index 1 gives mask 2.
    request.gpuMask = 1u << device_.GpuIndex();
    table_ = device_.Allocate(request);
    if (!table_) {
        return HwlStatus::OutOfMemory;
    }
    // Stays mapped until the destructor, because each ring keeps pointers into it and writes its
    // descriptors there on every growth.
    mappedTable_ = static_cast<uint32_t*>(device_.Map(table_));
    if (!mappedTable_) {
        return HwlStatus::OutOfMemory;
    }
    // Has to precede the loop: the ring constructors write format words into the table, and
    // clearing it later would erase them. Entries without memory keep a zero address.
    std::memset(mappedTable_, 0, tableBytes);
    HwlStatus status = HwlStatus::Ok;
    for (uint32_t kind = 0; kind < ringCount_; ++kind) {
        if (kind == ToUnderlying(HwlRingKind::NoRing)) {
            continue;
        }
        rings_[kind] = MakeRing(kind);
        if (!rings_[kind]) {
            // The loop carries on, so the remaining rings are still made and the failure is
            // reported at the end.
            status = HwlStatus::OutOfMemory;
        }
    }
    return status;
}

// Packs the wave count and the scratch per wave for the register. A ring without memory or
// requirement gives zero, so no waves are offered. Past that check the requirement is at least one
// dword, so waveUnits is at least 1 and the division below is defined.
uint32_t HwlRingSet::ScratchWord(HwlRingKind kind) const {
    const HwlRing* ring = Ring(kind);
    if (!ring || !ring->HasMemory() || ring->Requested() == 0) {
        return 0;
    }
    // The register counts the scratch of a wave in its own units; the ring's requirement is in dwords of a lane.
    const uint32_t waveUnits = (ring->Requested() * kLaneDwordBytes + kUnitBytes - 1) / kUnitBytes;
    // Counts from the bytes really allocated, so a ring cut down to kMaxRingBytes offers fewer
    // waves instead of promising memory it does not have. Rounding a wave up to whole units can
    // lower the count as well.
    const uint32_t waves = std::min(ring->AllocatedBytes() / (waveUnits * kUnitBytes), 32 * ComputeUnits());
    return kWaves(std::min<uint32_t>(waves, kWaves.kMax)) |
           kUnitsPerWave(std::min<uint32_t>(waveUnits, kUnitsPerWave.kMax));
}

uint32_t HwlRingSet::ComputeScratchWord() const {
    return ScratchWord(HwlRingKind::ComputeScratch);
}

HwlStatus HwlGfxRingSet::CreateRings() {
    const HwlStatus status = HwlRingSet::CreateRings();
    // Packets are built even if a ring could not be made, since BuildPackets treats a missing ring
    // as size zero. They already carry the table address, which the queue copies into its preamble
    // before any growth.
    if (mappedTable_) {
        BuildPackets();
    }
    return status;
}

// The sample-position ring is also asked for by the word of kind 6, where graphics pipelines put their request for it.
HwlStatus HwlGfxRingSet::Grow(const HwlRingSizes& requirements) {
    if (!mappedTable_) {
        return HwlStatus::Failed;
    }
    for (uint32_t kind = 0; kind < kHwlRingKinds; ++kind) {
        HwlRing* ring = RingAt(kind);
        if (!ring) {
            continue;
        }
        uint32_t requirement = requirements[kind];
        if (kind == ToUnderlying(HwlRingKind::GeometryToCopy)) {
            // The cast relies on MakeRing creating an HwlGsVsRing for this kind. The sizes are
            // raised before the ring grows, because its UpdateDescriptors places the streams by
            // them.
            auto& streams = static_cast<HwlGsVsRing*>(ring)->StreamSizes();
            for (uint32_t stream = 0; stream < kHwlGeometryStreams; ++stream) {
                streams[stream] = std::max(streams[stream], requirements[kHwlStreamItemSizesAt + stream]);
            }
        } else if (kind == ToUnderlying(HwlRingKind::SamplePositions)) {
            requirement = std::max(requirement, requirements[6]);
        }
        // A failure returns at once: earlier rings have grown, later ones have not, and the
        // packets still describe the former state. Calling again is cheap for the rings that
        // succeeded, as they return early.
        YUB_RETURN_STATUS(ring->Grow(requirement));
    }
    // Runs after the last ring, since a single set of packets holds the addresses and sizes of all
    // of them.
    BuildPackets();
    return HwlStatus::Ok;
}

// Copies no more than the smaller of the two lengths. The packets are those of the last
// BuildPackets, so a copy taken before a growth is stale after it.
void HwlGfxRingSet::CopyPackets(std::span<uint32_t> out) const {
    std::copy_n(packets_.begin(), std::min(packets_.size(), out.size()), out.begin());
}

// Rebuilds the whole sequence from the present state. A packet takes two dwords plus its values:
// seven table pointers of 4, then 4, 4, 5 and five single-value packets of 3 make 56, exactly the
// room in the direct queue's preamble from kRingPacketsAt, 69 - 13. Adding a packet means
// enlarging both.
void HwlGfxRingSet::BuildPackets() {
    const uint64_t table = TableAddress();
    auto size = [&](HwlRingKind kind) { return Ring(kind) ? Ring(kind)->AllocatedBytes() : 0u; };
    auto requested = [&](HwlRingKind kind) { return Ring(kind) ? Ring(kind)->Requested() : 0u; };
    std::array<uint32_t, kHwlGeometryStreams> streams{};
    if (HwlRing* gsvs = RingAt(ToUnderlying(HwlRingKind::GeometryToCopy))) {
        streams = static_cast<HwlGsVsRing*>(gsvs)->StreamSizes();
    }
    const HwlRing* tessFactors = Ring(HwlRingKind::TessFactors);
    const uint64_t tessBase = tessFactors ? tessFactors->GpuAddress() : 0;
    const HwlShaderSettings* settings = device_.ShaderSettings();
    const uint32_t buffering = settings ? settings->tessellationLdsShift : 0;

    PacketWriter out(packets_);
    for (uint32_t reg : kGraphicsTableRegisters) {
        out.Registers(Opcode::SetShaderReg, reg, {Low32(table), High32(table)});
    }
    out.Registers(Opcode::SetShaderReg, kComputeTableRegister, {Low32(table), High32(table)}, true);
    const RingRegisters& rings = device_.Config().gen110 ? kConfigRings : kUConfigRings;
    // Sizes are given in steps of 256 bytes: a ring of 65536 bytes is written as 256.
    out.Registers(rings.opcode, rings.ringSizes,
                  {size(HwlRingKind::ExportToGeometry) >> 8, size(HwlRingKind::GeometryToCopy) >> 8});
    out.Registers(Opcode::SetContextReg, kRingItemSizeRegisters,
                  {requested(HwlRingKind::ExportToGeometry) & kItemSizeMask,
                   requested(HwlRingKind::GeometryToCopy) & kItemSizeMask});
    // Stream 0 starts at offset zero and needs no register, so three running sums suffice. Sizes
    // of 4, 8 and 2 dwords give 4, 12 and 14, matching the order in which HwlGsVsRing lays out the
    // streams.
    out.Registers(Opcode::SetContextReg, kStreamOffsetRegisters,
                  {streams[0] & kItemSizeMask, (streams[0] + streams[1]) & kItemSizeMask,
                   (streams[0] + streams[1] + streams[2]) & kItemSizeMask});
    out.Registers(rings.opcode, rings.tessFactorBase, {static_cast<uint32_t>(tessBase >> 8)});
    // This size is in dwords, unlike the ring sizes above, hence the division by 4.
    out.Registers(rings.opcode, rings.tessFactorSize, {size(HwlRingKind::TessFactors) / 4});
    // The count is held at the field's maximum instead of being masked, since masking would turn a
    // slightly too large request into a very small one.
    out.Registers(rings.opcode, rings.offchipParameter,
                  {kOffchipCount(std::min<uint32_t>(requested(HwlRingKind::OffchipTess), kOffchipCount.kMax)) |
                   kOffchipBuffering(buffering & kOffchipBuffering.kMax)});
    out.Registers(Opcode::SetContextReg, kGraphicsScratchRegister, {ScratchWord(HwlRingKind::GraphicsScratch)});
    out.Registers(Opcode::SetShaderReg, kComputeScratchRegister, {ComputeScratchWord()}, true);
}

HwlStatus HwlComputeRingSet::CreateRings() {
    const HwlStatus status = HwlRingSet::CreateRings();
    if (mappedTable_) {
        BuildPackets();
    }
    return status;
}

HwlStatus HwlComputeRingSet::Grow(const HwlRingSizes& requirements) {
    HwlRing* scratch = RingAt(ToUnderlying(HwlRingKind::ComputeScratch));
    // Without the mapped table the ring's descriptor cannot be written, and a scratch ring may be
    // missing if its creation failed. Either case is reported before anything changes.
    if (!mappedTable_ || !scratch) {
        return HwlStatus::Failed;
    }
    YUB_RETURN_STATUS(scratch->Grow(requirements[ToUnderlying(HwlRingKind::ComputeScratch)]));
    BuildPackets();
    return HwlStatus::Ok;
}

void HwlComputeRingSet::CopyPackets(std::span<uint32_t> out) const {
    std::copy_n(packets_.begin(), std::min(packets_.size(), out.size()), out.begin());
}

// The table pointer takes 4 dwords and the scratch word 3. These 7 fill the compute preamble from
// kRingPacketsAt, 2, up to kPartialFlushAt, 9, so a longer sequence would run into the flush.
void HwlComputeRingSet::BuildPackets() {
    const uint64_t table = TableAddress();
    PacketWriter out(packets_);
    out.Registers(Opcode::SetShaderReg, kComputeTableRegister, {Low32(table), High32(table)}, true);
    out.Registers(Opcode::SetShaderReg, kComputeScratchRegister, {ComputeScratchWord()});
}

}  // namespace yub

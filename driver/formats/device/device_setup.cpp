// The device's own set-up after its create record is copied, what it decodes from the chip, the objects it makes
// through its slots, and its teardown.

#include "driver/formats/family_surface_cache.h"
#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/shader_library.h"
#include "driver/formats/surface_cache.h"

namespace yub::iop {
namespace {

struct Position {
    int32_t x;
    int32_t y;
};

constexpr std::array<Position, 2> kStandard2 = {{{-4, 4}, {4, -4}}};
constexpr std::array<Position, 4> kStandard4 = {{{-2, -6}, {6, -2}, {-6, 2}, {2, 6}}};
constexpr std::array<Position, 8> kStandard8 = {
    {{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}}};
constexpr std::array<Position, 16> kStandard16 = {{{-7, -3},
                                                   {7, 3},
                                                   {1, -5},
                                                   {-5, 5},
                                                   {-3, -7},
                                                   {3, 7},
                                                   {5, -1},
                                                   {-1, 1},
                                                   {-8, -6},
                                                   {4, 2},
                                                   {2, -8},
                                                   {-2, 6},
                                                   {-4, -2},
                                                   {0, 4},
                                                   {6, -4},
                                                   {-6, 0}}};
constexpr std::array<Position, 2> kAlternate2 = {{{-6, -2}, {2, 6}}};
constexpr std::array<Position, 4> kAlternate4 = {{{-8, 7}, {4, -5}, {-4, -1}, {0, 3}}};
constexpr std::array<Position, 8> kAlternate8 = {
    {{-8, -7}, {6, 7}, {0, -5}, {-6, 5}, {-4, -3}, {2, 3}, {4, -1}, {-2, 1}}};

template <size_t N>
const int32_t* Words(const std::array<Position, N>& table) {
    static_assert(sizeof(Position) == 2 * sizeof(int32_t));
    return &table[0].x;
}

// The scratch location that fences write and wait on.
constexpr GpuAllocRequest kScratchRequest{13, 4, 256};

// What DecodeChip makes of a family and revision; refused when the revision is outside every range.
struct ChipDecode {
    uint32_t flags = 0;
    uint32_t extraFlags = 0;
    uint32_t dwordCount = 0;
    bool known = false;
};

// What every revision of a family has: its chip-flag bits, its further flags and its chipInfo dwords.
struct FamilyDecode {
    uint32_t family;
    uint32_t flags;
    uint32_t extraFlags;
    uint32_t dwordCount;
};
constexpr FamilyDecode kFamilyDecodes[] = {
    {chip_family::k110, 0, 0, 6},       {chip_family::k120, 0x20, 0, 4},   {chip_family::k125, 0x4020, 0, 4},
    {chip_family::k130, 0x420, 0x2, 4}, {chip_family::k135, 0x4420, 0, 0},
};

// The revision ranges that a family knows, both bounds included, and the bits that each adds; the first that holds
// the revision is taken.
struct RevisionDecode {
    uint32_t family;
    uint32_t firstRevision;
    uint32_t lastRevision;
    uint32_t flags;
    uint32_t extraFlags = 0;
};
constexpr RevisionDecode kRevisionDecodes[] = {
    {chip_family::k110, 0, 19, 0x1},           {chip_family::k110, 20, 39, 0x2},
    {chip_family::k110, 40, 59, 0x4},          {chip_family::k110, 60, 69, 0x8},
    {chip_family::k110, 70, UINT32_MAX, 0x10}, {chip_family::k120, 0, 19, 0x40},
    {chip_family::k120, 20, 39, 0x80},         {chip_family::k120, 40, UINT32_MAX, 0x100},
    {chip_family::k125, 1, 64, 0x80000},       {chip_family::k125, 65, 128, 0x100000},
    {chip_family::k125, 129, 254, 0x200000},   {chip_family::k130, 1, 1, 0x800, 0x1},
    {chip_family::k130, 0, 19, 0x800},         {chip_family::k130, 20, 39, 0x1000},
    {chip_family::k130, 60, 79, 0x2000},       {chip_family::k135, 1, 32, 0x8000},
    {chip_family::k135, 33, 64, 0x40008},      {chip_family::k135, 65, 96, 0x60000},
};

ChipDecode DecodeFamily(uint32_t family, uint32_t revision) {
    ChipDecode out;
    const auto* row = std::ranges::find(kFamilyDecodes, family, &FamilyDecode::family);
    if (row == std::end(kFamilyDecodes)) {
        return out;
    }
    out.flags = row->flags;
    out.extraFlags = row->extraFlags;
    out.dwordCount = row->dwordCount;
    for (const RevisionDecode& range : kRevisionDecodes) {
        if (range.family == family && revision >= range.firstRevision && revision <= range.lastRevision) {
            out.flags |= range.flags;
            out.extraFlags |= range.extraFlags;
            out.known = true;
            break;
        }
    }
    return out;
}

}  // namespace

InternalOpDevice::~InternalOpDevice() {
    DeleteLibraryObject(opState);
}

OpStatus InternalOpDevice::DecodeChip() {
    const ChipDecode decoded = DecodeFamily(chipInfo[chip_word::kFamily], chipInfo[chip_word::kRevision]);
    chipFlags = decoded.flags;
    chipExtraFlags = decoded.extraFlags;
    familyDwordCount = decoded.dwordCount;
    return decoded.known ? OpStatus::Done : OpStatus::Incomplete;
}

OpStatus InternalOpDevice::Setup() {
    OpStatus status = DecodeChip();
    if (status == OpStatus::Done && (!tileModes || !callbacks.spaceBase)) {
        status = OpStatus::Incomplete;
    }
    if (!HasOption(option_flag::kSeveralInstances) && instanceCount > 1) {
        return OpStatus::NotSupported;
    }
    if (status != OpStatus::Done) {
        return status;
    }
    setupDone = 1;
    if (status = InitInternalShaders(shaderSet, *this); status != OpStatus::Done) {
        return status;
    }
    opState = shaderSet.library;
    // Every operation needs the library; without a block for it the device cannot work.
    if (!opState) {
        return OpStatus::OutOfMemory;
    }
    if (!HasOption(option_flag::kSeveralInstances)) {
        if (status = opState->UploadAll(); status != OpStatus::Done) {
            return status;
        }
    }
    if (status = AllocGpuMemory(kScratchRequest, scratch); status != OpStatus::Done) {
        return status;
    }
    constexpr uint32_t kInterleave512 = 1;
    interleaveBytes = ExtractBits(chipInfo[chip_word::kMemoryConfig], 4, 3) == kInterleave512 ? 512 : 256;
    return OpStatus::Done;
}

OpStatus InternalOpDevice::ReleaseScratch() {
    if (scratch.handle == 0) {
        return OpStatus::Done;
    }
    const uint32_t handle = scratch.handle;
    scratch.handle = 0;
    if (!callbacks.freeGpuMemory) {
        return OpStatus::Incomplete;
    }
    if (!gpuMemEnabled) {
        return OpStatus::GpuMemoryGated;
    }
    return static_cast<OpStatus>(callbacks.freeGpuMemory(clientHandle, handle));
}

OpStatus InternalOpDevice::Destroy() {
    gpuMemEnabled = true;
    const OpStatus status = ReleaseScratch();
    for (const int32_t*& table : sampleTables) {
        if (table && callbacks.free) {
            callbacks.free(const_cast<int32_t*>(table));
        }
        table = nullptr;
    }
    formatLibrary.reset();
    if (ownedTileModes_ && callbacks.free) {
        callbacks.free(ownedTileModes_);
    }
    ownedTileModes_ = nullptr;
    tileModes = nullptr;
    const uint32_t hold = libraryAllocatorHold_;
    DeleteLibraryObject(this);
    if (hold != 0) {
        ReleaseLibraryAllocator(hold);
    }
    return status;
}

InternalOpState* InternalOpDevice::CreateOpState() {
    return NewLibraryObject<InternalOpState>();
}

FormatLibrary* InternalOpDevice::CreateFormatLibrary() {
    return NewLibraryObject<FormatLibrary>(absentChannelMode == 1 ? AbsentChannelMode::One : AbsentChannelMode::Zero);
}

InternalSurfaceCache* InternalOpDevice::CreateSurfaceCache() {
    return FamilySurfaceCache::Create(*this);
}

const int32_t* InternalOpDevice::GetSamplePattern(uint32_t samples) const {
    const bool alternate = HasOption(option_flag::kWideSampleTables);
    switch (samples) {
    case 2: return alternate ? Words(kAlternate2) : Words(kStandard2);
    case 4: return alternate ? Words(kAlternate4) : Words(kStandard4);
    case 8: return alternate ? Words(kAlternate8) : Words(kStandard8);
    case 16: return Words(kStandard16);
    default: return nullptr;
    }
}

OpStatus InternalOpDevice::ForwardToOpState(InternalOpState& state) {
    if (!HasOption(option_flag::kSeveralInstances) || !opState) {
        return OpStatus::Incomplete;
    }
    return opState->UploadDeferred(state);
}

bool InternalOpDevice::CanResolveDirectly(const SurfaceDesc& source, const SurfaceDesc& destination) const {
    using addr::TileMode;
    constexpr uint32_t kFirstUnresolvableClass = 20;
    constexpr uint32_t kLastUnresolvableClass = 22;
    if (source.format != destination.format || source.compatibilityWord != destination.compatibilityWord) {
        return false;
    }
    const auto sourceMode = static_cast<uint32_t>(GetTilingMode(source));
    const auto destinationMode = static_cast<uint32_t>(GetTilingMode(destination));
    constexpr uint32_t kFirst2DMode = static_cast<uint32_t>(TileMode::Thin2D);
    constexpr uint32_t kFirstTiledMode = static_cast<uint32_t>(TileMode::Thin1D);
    if (sourceMode < kFirst2DMode || destinationMode < kFirstTiledMode) {
        return false;
    }
    if (GetMicroField(source.tileModeIndex) != GetMicroField(destination.tileModeIndex)) {
        return false;
    }
    const uint32_t formatClass = ColorTargetFormatOf(source.format, 0);
    const FormatRecord* record = RecordOf(source.format);
    if ((formatClass >= kFirstUnresolvableClass && formatClass <= kLastUnresolvableClass) || !record ||
        record->Has(FormatKind::Integer)) {
        return false;
    }
    return (destination.flags & surface_flag::kHoldsFastClear) == 0;
}

}  // namespace yub::iop

/*
 * Translates between the driver's surface descriptions and those of the surface address library.
 * Init creates the library instance with the driver's heap callbacks, and ComputeLayout then
 * queries it for simple surfaces. Tile modes and tile words are numbered differently on the two
 * sides, so they are converted on each crossing, and ConvertLayout turns a library result into the
 * driver's record.
 */
#include "driver/memory/surface_address_client.h"

#include "driver/core/heap.h"
#include "support/bits.h"

namespace yub {
namespace {

using addr::TileMode;

// Each entry gives a field's first bit on either side and its width. The fields overlap on neither
// side, so moving them there and back restores them.
constexpr TileWordField kMovedFields[] = {{16, 23, 4}, {20, 16, 2}, {23, 18, 5}};
constexpr uint32_t kSharedBits = 0xFFFF;

// The modes that both number alike: the first, and a range after it.
constexpr uint32_t kFirstSharedMode = 0;
constexpr uint32_t kSharedRangeFirst = 2;
constexpr uint32_t kSharedRangeLast = 17;

// Mode 1 lies between the two parts and is not shared.
bool IsSharedMode(uint32_t mode) {
    return mode == kFirstSharedMode || (mode >= kSharedRangeFirst && mode <= kSharedRangeLast);
}

}  // namespace

// The low 16 bits stay in place, and bits outside the listed fields are dropped. A field of value
// 5 that goes from bit 16 to bit 23 turns 0x00050000 into 0x02800000.
uint32_t MoveTileWordFields(uint32_t word, std::span<const TileWordField> fields, bool toLibrary) {
    uint32_t moved = word & kSharedBits;
    for (const TileWordField& field : fields) {
        const unsigned from = toLibrary ? field.driverFirst : field.libraryFirst;
        const unsigned to = toLibrary ? field.libraryFirst : field.driverFirst;
        moved |= ((word >> from) & LowMask(field.count)) << to;
    }
    return moved;
}

uint32_t TileModeFromLibrary(TileMode mode) {
    const uint32_t value = ToUnderlying(mode);
    // Tested ahead of the shared numbers because this mode has a driver number of its own.
    if (mode == TileMode::PagedThin) {
        return kDriverPagedThinTileMode;
    }
    return IsSharedMode(value) ? value : kDriverUnknownTileMode;
}

TileMode TileModeToLibrary(uint32_t driverMode) {
    if (driverMode == kDriverPagedThinTileMode) {
        return TileMode::PagedThin;
    }
    // An unshared driver mode falls back to linear, so converting the result back does not return
    // the original number.
    return IsSharedMode(driverMode) ? static_cast<TileMode>(driverMode) : TileMode::LinearAligned;
}

uint32_t SurfaceAddressClient::PackTileWord(uint32_t driverWord) const {
    return MoveTileWordFields(driverWord, kMovedFields, true);
}

uint32_t SurfaceAddressClient::UnpackTileWord(uint32_t libraryWord) const {
    return MoveTileWordFields(libraryWord, kMovedFields, false);
}

// Gives null for an empty request as well as for a missing one.
void* SurfaceAddressClient::AllocSysMem(const addr::AllocationRequest* request) {
    return request && request->byteCount != 0 ? DrvHeapAlloc(request->byteCount) : nullptr;
}

addr::Status SurfaceAddressClient::FreeSysMem(const addr::FreeRequest* request) {
    if (request) {
        DrvHeapFree(request->block);
    }
    return addr::Status::Ok;
}

addr::Status SurfaceAddressClient::Init() {
    addr::CreateInput request{.family = info_.familyCode,
                              .chipId = caps_.family,
                              .chipRevision = caps_.revision,
                              .allocate = AllocSysMem,
                              .free = FreeSysMem,
                              .minPitchAlignment = caps_.minPitchAlignment};
    // Runs after the common fields are filled, so it can still change them, and its failure ends
    // Init before a library is created.
    if (const addr::Status status = FillCreateRequest(request); status != addr::Status::Ok) {
        return status;
    }
    addr::CreateOutput output;
    const addr::Status status = addr::CreateSurfaceAddressLibrary(request, output);
    // Ownership is taken only on success; a failed creation leaves library_ empty.
    library_.reset(status == addr::Status::Ok ? output.library : nullptr);
    return status;
}

void SurfaceAddressClient::ConvertLayout(const addr::LayoutOutput& layout, bool isVolume,
                                         SurfaceLayoutRecord& record) const {
    // At 32 bits per element, a pitch of 256 elements gives rows of 1024 bytes.
    record.rowPitchBytes = (layout.bitsPerElement >> 3) * layout.pitch;
    // Widened before multiplying, so that a large slice does not wrap at 32 bits.
    record.sliceBytes = uint64_t{layout.height} * record.rowPitchBytes;
    record.depth = isVolume ? layout.depth : 1;
    // The library's own size covers the padding slices of a volume too, unless it would not fit 32 bits.
    const uint64_t product = record.depth * record.sliceBytes;
    // Rows of 0x20000 bytes, 0x4000 of them, at depth 4 make 2^33 bytes: the high word is 2, so
    // the product is used.
    record.totalBytes = High32(product) != 0 ? product : layout.sliceBytes;
    record.pixelPitch = layout.pixelPitch;
    record.pixelHeight = layout.pixelHeight;
    record.baseAlignment = layout.baseAlignment;
    record.pitchAlignment = layout.pitchAlignment;
    record.heightAlignment = layout.heightAlignment;
    record.tileMode = TileModeFromLibrary(layout.tiling.mode);
    const addr::TileDescriptor& descriptor = layout.tiling.descriptor;
    record.tileDescription = {descriptor.banks, descriptor.bankWidth, descriptor.bankHeight};
    record.tileIndex = layout.tiling.tileIndex;
    record.macroModeIndex = layout.tiling.macroModeIndex;
}

// Needs a successful Init, as the library pointer is passed on unchecked. The request carries both
// input and result, and its result fields change only when the query succeeds.
addr::Status SurfaceAddressClient::ComputeLayout(SimpleLayoutRequest& request) const {
    // Always asks for one sample and one slice. A tile mode without a library counterpart is
    // computed as linear, while request.tileMode keeps the caller's value.
    const addr::LayoutInput input{.tiling = {.mode = TileModeToLibrary(request.tileMode)},
                                  .bitsPerElement = request.bitsPerElement,
                                  .samples = 1,
                                  .width = request.width,
                                  .height = request.height,
                                  .slices = 1};
    addr::LayoutOutput output;
    const addr::Status status = addr::SurfaceLayoutEntry(library_.get(), input, output);
    if (status == addr::Status::Ok) {
        request.baseAlignment = output.baseAlignment;
        request.pitchAlignment = output.pitchAlignment;
        request.heightAlignment = output.heightAlignment;
        request.pitch = output.pitch;
        request.sliceBytes = output.sliceBytes;
    }
    return status;
}

}  // namespace yub

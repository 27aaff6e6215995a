#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/memory/address/library.h"
#include "platform/ddi/adapter_info.h"
#include "platform/ddi/hresult.h"

namespace yub {

struct ResourceDescription;

// The driver numbers tile modes as the library does, but for the paged thin mode, and knows fewer of them.
constexpr uint32_t kDriverPagedThinTileMode = 21;
constexpr uint32_t kDriverUnknownTileMode = 1;

uint32_t TileModeFromLibrary(addr::TileMode mode);
addr::TileMode TileModeToLibrary(uint32_t driverMode);

// A field of the packed tile word that lies elsewhere in the library's form; the low half is the same in both.
struct TileWordField {
    unsigned driverFirst;
    unsigned libraryFirst;
    unsigned count;
};

// The packed tile word with its low half kept and the fields moved to the library's places (or back); bits that no
// field names are dropped.
uint32_t MoveTileWordFields(uint32_t word, std::span<const TileWordField> fields, bool toLibrary);

// What the driver keeps of a surface's layout, for one subresource.
struct SurfaceLayoutRecord {
    uint64_t totalBytes = 0;
    uint64_t sliceBytes = 0;
    uint32_t rowPitchBytes = 0;
    uint32_t pixelPitch = 0;
    uint32_t pixelHeight = 0;
    uint32_t depth = 0;
    uint32_t baseAlignment = 0;
    uint32_t pitchAlignment = 0;
    uint32_t heightAlignment = 0;
    uint32_t hardwareWord = 0;  // The hardware layer's; a conversion leaves it as it is.
    uint32_t tileMode = 0;      // The driver's numbering.
    // The banks, bank width and bank height of a macro tile.
    std::array<uint32_t, 3> tileDescription{};
    int32_t tileIndex = addr::kNoTileIndex;
    int32_t macroModeIndex = addr::kUnsetMacroModeIndex;
};

// A small layout question: a single-sampled 2D surface of one slice and level.
struct SimpleLayoutRequest {
    uint32_t bitsPerElement = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tileMode = 0;  // The driver's numbering.

    // Out.
    uint32_t baseAlignment = 0;
    uint32_t pitchAlignment = 0;
    uint32_t heightAlignment = 0;
    uint32_t pitch = 0;
    uint64_t sliceBytes = 0;
};

// A device's surface address library, and the conversions between its records and the driver's. The hardware layer
// derives from it to describe its chip's tiling registers.
class SurfaceAddressClient {
public:
    SurfaceAddressClient(const ddi::GpuInfo& info, const ddi::GpuCaps& caps) : info_(info), caps_(caps) {}
    virtual ~SurfaceAddressClient() = default;
    SurfaceAddressClient(const SurfaceAddressClient&) = delete;
    SurfaceAddressClient& operator=(const SurfaceAddressClient&) = delete;

    // The packed tile word in the library's form, from the driver's, and back. The driver's bit 22 and bits 28-31
    // have no place in the library's.
    virtual uint32_t PackTileWord(uint32_t driverWord) const;
    virtual uint32_t UnpackTileWord(uint32_t libraryWord) const;
    // The hardware layer's tile index of a packed tile word, or kNoTileIndex.
    virtual int32_t TileIndexOf(uint32_t /*tileWord*/, addr::TileMode /*mode*/) const { return addr::kNoTileIndex; }
    // Whether the hardware layer has a packed tile word for the tile index.
    virtual bool TileWordOf(int32_t /*tileIndex*/, uint32_t& /*tileWord*/) const { return false; }

    // The packed tile word of a resource of the device interface. The base client lays everything out linear.
    virtual HResult ChooseTileWord(const ResourceDescription& /*description*/, uint32_t /*compressionMask*/,
                                   uint32_t& tileWord) const {
        tileWord = 0;
        return kOk;
    }

    // Creates the library. Without success there is none, and the layout operations answer Failed.
    addr::Status Init();
    // As after the device's creation.
    virtual HResult Reset() { return kOk; }
    const addr::SurfaceAddressLibrary* Library() const { return library_.get(); }

    // `isVolume` for a resource of three dimensions: only its subresources have a depth.
    void ConvertLayout(const addr::LayoutOutput& layout, bool isVolume, SurfaceLayoutRecord& record) const;
    // Leaves the request untouched unless the result is Ok.
    addr::Status ComputeLayout(SimpleLayoutRequest& request) const;

    // The library's memory, from the private heap. A request for 0 bytes gets none.
    static void* AllocSysMem(const addr::AllocationRequest* request);
    static addr::Status FreeSysMem(const addr::FreeRequest* request);

protected:
    // Fills in the chip's tiling registers.
    virtual addr::Status FillCreateRequest(addr::CreateInput& /*request*/) const { return addr::Status::Ok; }

private:
    const ddi::GpuInfo& info_;
    const ddi::GpuCaps& caps_;
    addr::LibraryPtr library_;
};

}  // namespace yub

#pragma once

// The internal-operations device: one per hardware-layer object of a GPU family, reaching its host only through
// the client callbacks. Its operations are spread over files by topic: tile-mode words (tiling.cpp), the CPU path
// (cpu_path.cpp), clear colours (clear_color.cpp), the callback wrappers (device_callbacks.cpp).

#include <array>
#include <cstdint>
#include <memory>

#include "driver/formats/client_callbacks.h"
#include "driver/formats/format_codes.h"
#include "driver/formats/format_library.h"
#include "driver/formats/op_record.h"
#include "driver/memory/address/tile_mode.h"

namespace yub::addr {
class SurfaceAddressLibrary;
}

namespace yub::iop {

struct InternalOpState;
struct ClearRequest;
struct CopyRequest;
struct CpuBandCopy;
struct CpuSurfaceCopy;
struct MemoryFillRequest;
struct MemoryCopyRequest;

// The geometry fields of a tile-mode word, decoded.
using ModeGeometry = TilingCodes;

namespace option_flag {
constexpr uint32_t kPairedFixups = 1 << 0;
constexpr uint32_t kGpuMemory = 1 << 2;
constexpr uint32_t kWideSampleTables = 1 << 12;
constexpr uint32_t kSeveralInstances = 1 << 14;
constexpr uint32_t kRecordsNotFirstNotLast = 1 << 16;
}  // namespace option_flag

namespace chip_flag {
// Tile-mode words keep their micro-tile field in bits 22-24 rather than 0-1.
constexpr uint32_t kWideMicroField = 0x20;
// The one-dword filler is a type-3 packet.
constexpr uint32_t kPacketFiller = 0x400;
}  // namespace chip_flag

class InternalOpDevice {
public:
    static constexpr uint32_t kSubstituteModeIndexA = 30;
    static constexpr uint32_t kSubstituteModeIndexB = 31;
    static constexpr int32_t kMaxExtent = 16384;

    bool HasOption(uint32_t flag) const { return (optionFlags & flag) != 0; }
    bool IsWideChip() const { return (chipFlags & chip_flag::kWideMicroField) != 0; }
    const FormatRecord* RecordOf(PixelFormat format, uint32_t plane = 0) const {
        return formatLibrary ? formatLibrary->GetFormatRecord(format, plane) : nullptr;
    }

    virtual ~InternalOpDevice() = default;

    // Runs one operation record on the GPU path.
    virtual OpStatus Execute(InternalOpRecord& record);

    // Tile-mode words. An index of SurfaceDesc::kNoTableEntry gives 0 unless said otherwise.
    uint32_t GetMicroField(int32_t index) const;
    uint32_t GetSplitBytes(int32_t index) const;
    ModeGeometry DecodeModeWord(int32_t index) const;
    bool IsModeIndexValid(int32_t index) const;
    // tileModeCount when no word fits.
    int32_t FindWideSibling(int32_t index) const;
    int32_t FindModeIndex(addr::TileMode mode, uint32_t microClass, uint32_t subClass,
                          const ModeGeometry* geometry) const;
    addr::TileMode GetTilingMode(const SurfaceDesc& surface) const;
    uint32_t GetMicroClass(const SurfaceDesc& surface) const;
    int32_t SetModeIndex(SurfaceDesc& surface, addr::TileMode mode, uint32_t microClass, uint32_t subClass,
                         const ModeGeometry* geometry) const;
    int32_t FindLinearMode() const;
    bool MicroTileModeIs2(const SurfaceDesc& surface) const;
    void PromoteToTiledLayout(InternalOpRecord& record) const;
    void DescribeAsBuffer(const SurfaceDesc& source, SurfaceDesc& output) const;
    bool CheckDstTiling(const InternalOpRecord& record) const;
    bool IsViewAligned(const SurfaceDesc& surface, uint32_t packing) const;
    int32_t SelectModeWord(InternalOpState& state, const InternalOpRecord& record, int32_t index);

    // The CPU path for small linear surfaces and buffer memory: NotSupported when a request is not simple enough.
    OpStatus CpuClear(ClearRequest& request);
    OpStatus CpuCopy(CopyRequest& request);
    OpStatus CpuBandCopy(const iop::CpuBandCopy& request);
    OpStatus CpuSurfaceCopy(const iop::CpuSurfaceCopy& request);
    OpStatus CpuFillMemory(MemoryFillRequest& request);
    OpStatus CpuCopyMemory(MemoryCopyRequest& request);
    OpStatus CpuExecuteOp(const InternalOpRecord& record, uint32_t srcOffset, uint32_t dstOffset);

    // Clear colours.
    ClearColorClass ClassifyOpClearColor(const InternalOpRecord& record) const;
    void ConvertClearColor(InternalOpRecord& record) const;

    // The callbacks, as the rest of the library calls them.
    OpStatus AllocGpuMemory(const GpuAllocRequest& request, GpuMemRecord& out);
    OpStatus FreeGpuMemory(uint32_t allocation);
    void* MapGpuMemory(uint32_t allocation, uint64_t offset) const;
    void UnmapGpuMemory(uint32_t allocation) const;

    ClientHandle clientHandle = nullptr;
    InternalOpCallbacks callbacks;
    uint32_t familyCode = 0;
    std::array<uint32_t, 48> chipInfo{};
    uint32_t instanceCount = 1;
    uint32_t optionFlags = 0;
    uint32_t setupDone = 0;
    const addr::SurfaceAddressLibrary* surfaceAddressLibrary = nullptr;
    std::unique_ptr<FormatLibrary> formatLibrary;
    uint32_t* directSpace = nullptr;
    uint32_t directSpaceLeft = 0;
    const uint32_t* tileModes = nullptr;
    int32_t tileModeCount = 0;
    uint32_t interleaveBytes = 256;
    bool gpuMemEnabled = false;
    InternalOpState* opState = nullptr;
    uint32_t chipFlags = 0;
    uint32_t familyDwordCount = 0;
    uint32_t chipExtraFlags = 0;
    uint32_t cachedModeWord = 0;
    GpuMemRecord scratch;
    // Bit k % 32 says whether the table for k samples exists; entry k - 1 holds it.
    uint32_t sampleTableMask = 0;
    std::array<const int32_t*, 32> sampleTables{};
};

// The tiling mode of an array mode; the wide chips read array mode 15 otherwise.
addr::TileMode ArrayModeToTilingMode(uint32_t arrayMode, bool wide);
uint32_t TilingModeToArrayMode(addr::TileMode mode);
uint32_t MicroClassOfField(uint32_t field);
uint32_t SubClassOfField(uint32_t field);
uint32_t MicroClassToWideField(uint32_t microClass);
uint32_t DepthBytesOfFormat(PixelFormat format);

}  // namespace yub::iop

#pragma once

// The internal-operations device: one per hardware-layer object of a GPU family, reaching its host only through
// the client callbacks. Its operations are spread over files by topic: creation and teardown (create_device.cpp,
// device_setup.cpp), the callback wrappers (device_callbacks.cpp), tile-mode words (tiling.cpp), the CPU path
// (cpu_path.cpp), clear colours (clear_color.cpp), execution and its preparation (execute.cpp), the routes that
// run several passes (special_routes.cpp), and the per-family passes (pipeline_paths.cpp).

#include <array>
#include <cstdint>

#include "driver/formats/client_callbacks.h"
#include "driver/formats/format_codes.h"
#include "driver/formats/format_library.h"
#include "driver/formats/op_record.h"
#include "driver/formats/program_ids.h"
#include "driver/memory/address/tile_mode.h"

namespace yub::addr {
class SurfaceAddressLibrary;
}

namespace yub::iop {

struct InternalOpState;
class InternalShaderLibrary;
class InternalSurfaceCache;
struct ClearRequest;
struct CopyRequest;
struct CpuBandCopy;
struct CpuSurfaceCopy;
struct MemoryFillRequest;
struct MemoryCopyRequest;
struct InternalOpCreateInfo;
struct InternalOpDeviceInfo;

// The geometry fields of a tile-mode word, decoded.
using ModeGeometry = TilingCodes;

namespace option_flag {
constexpr uint32_t kPairedFixups = 1 << 0;
constexpr uint32_t kGpuMemory = 1 << 2;
// The default context is the processor's clear-state packet instead of register writes.
constexpr uint32_t kClearStateContext = 1 << 7;
// PrepareStream writes neither its event 24 nor the register that follows it.
constexpr uint32_t kNoPrepareEvent = 1 << 10;
// PrepareStream keeps the pipeline statistics running.
constexpr uint32_t kKeepPipelineStats = 1 << 11;
constexpr uint32_t kWideSampleTables = 1 << 12;
constexpr uint32_t kSeveralInstances = 1 << 14;
// The shader library places its code under a lock of the host (callbacks 14 to 17).
constexpr uint32_t kLockedPlacement = 1 << 15;
constexpr uint32_t kRecordsNotFirstNotLast = 1 << 16;
// The wide chips use the release and acquire packets, and no context-control packet.
constexpr uint32_t kReleaseAcquirePackets = 1 << 17;
// Clears of whole depth surfaces fill the depth metadata instead.
constexpr uint32_t kDepthMetadataClear = 1 << 21;
// Draw passes ask for 50 allocation references rather than 51.
constexpr uint32_t kFewerReferences = 1 << 8;
// The same bit as kRecordsNotFirstNotLast: the host hears of the surfaces each operation uses.
constexpr uint32_t kUsageNotices = 1 << 16;
// The same bit as kReleaseAcquirePackets: the draw path refuses every operation.
constexpr uint32_t kNoDrawPath = 1 << 17;
// The host hears how many draws each pass issued.
constexpr uint32_t kProgressReports = 1 << 19;
}  // namespace option_flag

namespace chip_flag {
// Tile-mode words keep their micro-tile field in bits 22-24 rather than 0-1.
constexpr uint32_t kWideMicroField = 0x20;
// The one-dword filler is a type-3 packet.
constexpr uint32_t kPacketFiller = 0x400;
}  // namespace chip_flag

// Chip families as chipInfo word 0 names them.
namespace chip_family {
constexpr uint32_t k110 = 110;
constexpr uint32_t k120 = 120;
constexpr uint32_t k125 = 125;
constexpr uint32_t k130 = 130;
constexpr uint32_t k135 = 135;
}  // namespace chip_family

// The words of chipInfo that the device reads by number.
namespace chip_word {
constexpr uint32_t kFamily = 0;
constexpr uint32_t kRevision = 1;
constexpr uint32_t kMemoryConfig = 5;
// Four words of unit masks, bits 0-15 each (the compute defaults count them).
constexpr uint32_t kFirstUnitMask = 8;
constexpr uint32_t kUnitMaskWords = 4;
}  // namespace chip_word

// The offset vector and three rows of the YCbCr-to-RGB conversion, applied to (Y, Cb, Cr, 1).
struct ColorMatrix {
    std::array<float, 4> offset{};
    std::array<std::array<float, 4>, 3> rows{};
};
static_assert(sizeof(ColorMatrix) == 16 * sizeof(float));

// The built-in shader set of a device: its owner and the library that carries the programs.
struct InternalShaderSet {
    InternalOpDevice* owner = nullptr;
    InternalShaderLibrary* library = nullptr;
};

constexpr uint32_t kClientOutputWords = 6;
constexpr uint32_t kMaxSampleCount = 32;

class InternalOpDevice {
public:
    static constexpr uint32_t kSubstituteModeIndexA = 30;
    static constexpr uint32_t kSubstituteModeIndexB = 31;
    static constexpr int32_t kMaxExtent = 16384;
    static constexpr uint32_t kDefaultSpaceSize = 0x40000;
    // The client's output word that initialisation sets to 5.
    static constexpr uint32_t kOutputWordFive = 3;

    bool HasOption(uint32_t flag) const { return (optionFlags & flag) != 0; }
    bool HasChipFlag(uint32_t flag) const { return (chipFlags & flag) != 0; }
    bool IsWideChip() const { return (chipFlags & chip_flag::kWideMicroField) != 0; }
    const FormatRecord* RecordOf(PixelFormat format, uint32_t plane = 0) const {
        return formatLibrary ? formatLibrary->GetFormatRecord(format, plane) : nullptr;
    }
    uint32_t BytesOf(PixelFormat format) const { return formatLibrary ? formatLibrary->GetBytesPerElement(format) : 0; }

    InternalOpDevice() = default;
    InternalOpDevice(const InternalOpDevice&) = delete;
    InternalOpDevice& operator=(const InternalOpDevice&) = delete;
    // Deletes the shader library; Destroy releases the rest first.
    virtual ~InternalOpDevice();

    // Creation and teardown.
    OpStatus Init(const InternalOpCreateInfo& info);
    void InitSamplePatterns(uint32_t clientMask, const std::array<const int32_t*, kMaxSampleCount>& clientTables);
    InternalOpState* CreateState(StreamHandle stream, StreamHandle dmaStream);
    OpStatus DecodeChip();
    // Releases everything and the device itself; the result is that of ReleaseScratch.
    OpStatus Destroy();

    virtual OpStatus Setup();
    virtual OpStatus ReleaseScratch();
    virtual InternalOpState* CreateOpState();
    virtual FormatLibrary* CreateFormatLibrary();
    virtual InternalSurfaceCache* CreateSurfaceCache();
    // Runs one operation record on the GPU path.
    virtual OpStatus Execute(InternalOpRecord& record);
    // The built-in sample positions for 2, 4, 8 or 16 samples, as x, y pairs; null for other counts.
    virtual const int32_t* GetSamplePattern(uint32_t samples) const;
    // With several instances, the shader library's upload through the state's stream; otherwise Incomplete.
    virtual OpStatus ForwardToOpState(InternalOpState& state);
    // Whether the fixed-function resolve can take the pair.
    virtual bool CanResolveDirectly(const SurfaceDesc& source, const SurfaceDesc& destination) const;
    virtual int32_t GetMaxExtent() const { return kMaxExtent; }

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
    // Whether the surface is micro-tiled in the depth order (its micro-tile field is 2).
    bool MicroTileModeIs2(const SurfaceDesc& surface) const;
    void PromoteToTiledLayout(InternalOpRecord& record) const;
    // Describes the fast-clear plane of `source` as a one-row buffer of 32-bit words in `output`; false, and `output`
    // left as it was, when there is no library or it cannot lay the plane out.
    bool DescribeAsBuffer(const SurfaceDesc& source, SurfaceDesc& output) const;
    bool CheckDstTiling(const InternalOpRecord& record) const;
    bool IsViewAligned(const SurfaceDesc& surface, uint32_t packing) const;
    int32_t SelectModeWord(InternalOpState& state, const InternalOpRecord& record, int32_t index);

    // The CPU path for small linear surfaces and buffer memory: NotSupported when a request is not simple enough,
    // and when the target of a clear cannot be mapped.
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

    // Execution: preparation, then the pass of the record's path.
    OpStatus ExecuteDraw(InternalOpRecord& record);
    OpStatus PrepareRecord(InternalOpRecord& record);
    // The steps of PrepareRecord. The first two answer whether the record must take the compute path.
    bool ClearsDepthMetadataAsBuffer(InternalOpRecord& record);
    bool FoldLinearRanges(InternalOpRecord& record);
    void PrepareSources(InternalOpRecord& record);
    bool IsLinearBufferOp(const InternalOpRecord& record) const;
    bool IsSourceLinear(const InternalOpRecord& record) const;
    bool IsDestinationLinear(const InternalOpRecord& record) const;
    void WidenLinearFormat(InternalOpRecord& record);
    OpStatus SplitLinearRange(InternalOpRecord& record);
    void UseDetailRects(InternalOpRecord& record) const;

    // The routes of ExecuteDraw that run more than one pass.
    OpStatus CheckFastClear(const InternalOpRecord& record) const;
    OpStatus FastClearWithMetadata(InternalOpRecord& record);
    OpStatus ExpandInPlace(InternalOpRecord& record);
    OpStatus SplitDepthStencil(InternalOpRecord& record);
    void PrepareDepthStencilPlane(InternalOpRecord& record);
    void StencilPlaneView(InternalOpState& state, const InternalOpRecord& record, SurfaceDesc& surface);
    uint32_t FragmentBitsOf(const SurfaceDesc& surface) const;
    // The fragment mask of one pixel in which each sample names its own fragment, or the last fragment when there are
    // fewer fragments than samples: the mask of a surface whose samples were all expanded.
    uint64_t IdentityFragmentMask(const SurfaceDesc& surface) const;
    bool CanResolveInPlace(const InternalOpRecord& record, const SurfaceDesc& surface) const;
    OpStatus ResolveMetadata(InternalOpRecord& record);

    // Buffer memory through internal operations.
    OpStatus FillBuffer(InternalOpState& state, MemoryFillRequest& request);
    OpStatus CopyBuffer(InternalOpState& state, MemoryCopyRequest& request);

    // The passes of the GPU family: draw, compute and fixed-function resolve, and the two DMA paths.
    OpStatus RunDrawOp(InternalOpRecord& record);
    OpStatus RunComputeOp(InternalOpRecord& record);
    OpStatus RunResolveOp(InternalOpRecord& record);
    OpStatus RunCpDmaOp(InternalOpRecord& record);
    OpStatus RunDmaCopyOp(InternalOpRecord& record);
    // Sets up the dither surface (the state's prepDesc) of a copy that asks for it, once per state.
    OpStatus PrepareDitherSurface(InternalOpRecord& record);
    // Writes the ordered-dither offsets into the surface through a mapping.
    OpStatus FillDitherSurface(const SurfaceDesc& surface);

    // The draw path: validation, the usage notice, the reservation of a pass and the drawing of its rectangles.
    OpStatus ValidateDrawOp(const InternalOpRecord& record) const;
    OpStatus ValidateTarget(const SurfaceDesc& surface) const;
    void NotifyDrawUsage(const InternalOpRecord& record) const;
    OpStatus ReserveDrawPass(InternalOpRecord& record);
    // Every pass rebuilds the targets, the render state and the built-in programs before its rectangles.
    OpStatus SetUpDrawPass(InternalOpRecord& record);
    // The surfaces of a pass: colour and depth target registers and the sources as pixel resources.
    void BindDrawSurfaces(InternalOpRecord& record);
    // A surface's address, advanced past the rectangles already drawn when they are drawn one by one.
    uint64_t AdvancedAddress(const InternalOpRecord& record, const SurfaceDesc& surface) const;
    // The render state of a pass, with the kind's registers and constants.
    OpStatus SetDrawState(InternalOpRecord& record);
    OpStatus SetKindState(InternalOpRecord& record);
    OpStatus SetKindConstants(InternalOpRecord& record);
    // False for a kind whose pixel constants the record cannot give, so that its draws are refused before anything
    // is written.
    static bool HasKindConstants(const InternalOpRecord& record);
    void EmitRasterConfig(InternalOpRecord& record);
    void SetVertexConstants(InternalOpRecord& record);
    void SetConversionConstants(InternalOpRecord& record);
    void SetDitherScale(InternalOpRecord& record);
    void EmitTriangleData(InternalOpRecord& record);
    // Embeds `total` dwords of vertex data, which it answers (null when the stream is short), and points the vertex
    // program's rectangle-data registers at them as a buffer of the given format word.
    uint32_t* EmbedVertexData(InternalOpRecord& record, uint32_t total, uint32_t bufferWord);
    // The raster configuration words of each linked GPU: chipInfo words 12 to 15, and 24 to 27 for the wide chips.
    static constexpr uint32_t kMaxRasterGpus = 4;
    uint32_t RasterConfigOf(uint32_t gpu) const { return chipInfo[12 + gpu % kMaxRasterGpus]; }
    uint32_t SecondRasterConfigOf(uint32_t gpu) const { return chipInfo[24 + gpu % kMaxRasterGpus]; }
    void DrawRects(InternalOpRecord& record);
    uint32_t RectsThatFit(const InternalOpRecord& record, uint32_t room) const;
    void EmitVertexData(InternalOpRecord& record, uint32_t first, uint32_t count);
    void EmitRectData(InternalOpRecord& record, uint32_t first, uint32_t count);
    // The vertex program of the record, given the pixel program it draws with.
    VertexProgramId VertexClassOf(const InternalOpRecord& record) const;
    // The dwords left in the operation's stream.
    uint32_t RoomLeft(const InternalOpRecord& record) const;
    // The fixed dwords of the slice and clip packets of one pass.
    uint32_t SliceDwords(const InternalOpRecord& record) const;

    // The built-in programs of an operation in the vertex, pixel and compute lists; None when none applies. The
    // vertex choice needs the number of input descriptions of the chosen pixel program.
    VertexProgramId VertexShaderForOp(const InternalOpRecord& record, uint32_t pixelInputCount) const;
    PixelProgramId PixelShaderForOp(const InternalOpRecord& record) const;
    PixelProgramId CopyShaderForOp(const InternalOpRecord& record) const;
    ComputeProgramId ComputeShaderForOp(const InternalOpRecord& record) const;

    // The compute path.
    OpStatus ValidateComputeOp(const InternalOpRecord& record) const;
    void NotifyComputeUsage(const InternalOpRecord& record) const;
    OpStatus BeginComputePass(InternalOpRecord& record);
    OpStatus SetComputeBindings(InternalOpRecord& record);
    void SetChannelCopyConstants(InternalOpRecord& record, const SurfaceDesc& destination);
    // Emits the record's compute program and dispatches it over destination rectangle 0.
    OpStatus DispatchComputeProgram(InternalOpRecord& record);

    // The callbacks, as the rest of the library calls them.
    OpStatus AllocGpuMemory(const GpuAllocRequest& request, GpuMemRecord& out);
    OpStatus FreeGpuMemory(uint32_t allocation);
    void* MapGpuMemory(uint32_t allocation, uint64_t offset) const;
    void UnmapGpuMemory(uint32_t allocation) const;
    OpStatus CheckRoom(StreamHandle stream, uint32_t dwordCount, uint32_t flag);
    void AddFixup(StreamHandle stream, const AddressFixup& fixup) const;
    void AddAddressFixups(StreamHandle stream, const AddressFixupPair& fixups) const;
    uint32_t* Reserve(StreamHandle stream, uint32_t dwordCount);

    ClientHandle clientHandle = nullptr;
    InternalOpCallbacks callbacks;
    uint32_t familyCode = 0;
    std::array<uint32_t, 48> chipInfo{};
    uint32_t instanceCount = 1;
    // The format table's absent-channel mode: 1 reads an absent channel as one, anything else as zero.
    uint32_t absentChannelMode = 0;
    uint32_t optionWord2 = 0;
    uint32_t optionWord3 = 0;
    uint32_t optionFlags = 0;
    uint32_t setupDone = 0;
    uint32_t spaceSize = kDefaultSpaceSize;
    std::array<uint32_t, 3> extraWords{};
    std::array<uint32_t, 3> deviceWords{};
    // Written into the context-control packet of compute operations when non-zero; deviceWords[0].
    uint32_t contextControlWord = 0;
    ColorMatrix colorMatrix;
    const addr::SurfaceAddressLibrary* surfaceAddressLibrary = nullptr;
    LibraryPtr<FormatLibrary> formatLibrary;
    uint32_t* directSpace = nullptr;
    uint32_t directSpaceLeft = 0;
    std::array<uint32_t, kClientOutputWords> clientOutput{};
    const uint32_t* tileModes = nullptr;
    int32_t tileModeCount = 0;
    uint32_t interleaveBytes = 256;
    // Depth metadata of surfaces smaller than 0x80000 times this many elements is laid out linearly; 0 never.
    uint32_t sizeClassDivisor = 0;
    bool gpuMemEnabled = false;
    InternalShaderSet shaderSet;
    // The shader library, owned.
    InternalShaderLibrary* opState = nullptr;
    uint32_t chipFlags = 0;
    uint32_t familyDwordCount = 0;
    // kFewerFourSamplePlanes: four samples compress one plane fewer; kNoPreloadInUse: no preload for depth metadata
    // in use.
    static constexpr uint32_t kFewerFourSamplePlanes = 1 << 0;
    static constexpr uint32_t kNoPreloadInUse = 1 << 1;
    uint32_t chipExtraFlags = 0;
    uint32_t cachedModeWord = 0;
    GpuMemRecord scratch;
    // Bit k % 32 says whether the table for k samples exists; entry k - 1 holds it, in a block of the device's own
    // that Destroy frees.
    uint32_t sampleTableMask = 0;
    std::array<const int32_t*, kMaxSampleCount> sampleTables{};

private:
    friend OpStatus CreateInternalOpDevice(const InternalOpCreateInfo* info, InternalOpDeviceInfo* out);

    // The tile-mode words when the device copied them into a block of its own.
    uint32_t* ownedTileModes_ = nullptr;
    // The device's hold on the library's callbacks when CreateInternalOpDevice made it, else 0; Destroy lets go
    // of it.
    uint32_t libraryAllocatorHold_ = 0;
};

// The tiling mode of an array mode; the wide chips read array mode 15 otherwise.
addr::TileMode ArrayModeToTilingMode(uint32_t arrayMode, bool wide);
uint32_t TilingModeToArrayMode(addr::TileMode mode);
uint32_t MicroClassOfField(uint32_t field);
uint32_t SubClassOfField(uint32_t field);
uint32_t MicroClassToWideField(uint32_t microClass);
uint32_t DepthBytesOfFormat(PixelFormat format);
// The whole tiling of a table entry for elements of `bits` bits, as the metadata layouts need it: a macro-tiled
// entry's macro tile follows from the element. Only the index when there is no library, the index is not in the
// table or the library refuses the entry.
addr::Tiling ResolvedTilingOf(const addr::SurfaceAddressLibrary* library, int32_t tileIndex, uint32_t bits);

// The metadata block that a surface read by an operation carries, or null.
const MetadataPlane* GetMetadataDesc(const InternalOpDevice& device, const SurfaceDesc& surface);
// The dwords of one rectangle's vertex data, and of the header before them.
uint32_t RectDataDwords(const InternalOpRecord& record, uint32_t count);
uint32_t RectHeaderDwords(const InternalOpRecord& record);
// Maps a rectangle of a target of width by height by quarter turns.
InternalOpRect RotateRect(uint32_t rotation, int32_t width, int32_t height, const InternalOpRect& rect);
// The pixel programs of multisampled sources and of resolves, by sample and fragment counts.
PixelProgramId MsaaShaderIndex(uint32_t flag, uint32_t samples, uint32_t fragments);
PixelProgramId ResolveShaderIndex(uint32_t samples, uint32_t fragments);
// The compute path's packed depth range of a metadata clear.
uint32_t PackDepthRange(uint32_t depthStencil, float depth);
// The format that a linear surface's buffer view uses, or the surface's own.
PixelFormat GetBufferViewFormat(const InternalOpDevice& device, PixelFormat format);

// 1 when a flag from bit 7 up is set, unless the kind is 25.
uint32_t CheckHighFlagsOp(const InternalOpRecord& record);

}  // namespace yub::iop

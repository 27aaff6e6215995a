#pragma once

// The description of one internal operation, of the surfaces it touches, and the statuses every entry point of the
// internal operations returns.

#include <array>
#include <cstddef>
#include <cstdint>

#include "driver/core/settings/resolve_mode.h"
#include "driver/formats/pixel_format.h"
#include "driver/memory/address/tile_mode.h"

namespace yub::iop {

enum class OpStatus : uint32_t {
    Done = 0,
    // Some rectangles remain (the request says how many); also a missing callback or a step that failed.
    Incomplete = 1,
    OutOfMemory = 2,
    InvalidRequest = 3,
    // Not on this path: the caller may try another way.
    NotSupported = 4,
    NoRoom = 5,
    GpuMemoryGated = 6,
};

constexpr OpStatus NotBuiltStatus(OpStatus) {
    return OpStatus::NotSupported;
}

// Right and bottom are exclusive.
struct InternalOpRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsValid() const { return right >= left && bottom >= top; }
    bool operator==(const InternalOpRect&) const = default;
};

namespace surface_flag {
// The depth and the stencil are kept compressed; the depth unit reads the depth and the stencil metadata.
constexpr uint32_t kDepthCompressed = 1 << 0;
constexpr uint32_t kStencilCompressed = 1 << 1;
constexpr uint32_t kDepthMetadata = 1 << 3;
constexpr uint32_t kStencilMetadata = 1 << 4;
// Any of these keeps a surface off the CPU path.
constexpr uint32_t kNotCpuAccessible = kDepthCompressed | kStencilCompressed | kDepthMetadata | kStencilMetadata;
constexpr uint32_t kFragmentMask = 1 << 2;
// The surface's metadata may hold a fast clear.
constexpr uint32_t kHoldsFastClear = 1 << 5;
constexpr uint32_t kPerSample = 1 << 6;
// An operation on the surface takes the sample positions of four pattern sets.
constexpr uint32_t kFourPatternSets = 1 << 7;
// cpuAddress holds a CPU pointer and the surface needs no mapping.
constexpr uint32_t kCpuAddress = 1 << 10;
// The surface's sample positions are a set for each pixel, and the operations on it read them so.
constexpr uint32_t kPerPixelSamplePositions = 1 << 11;
// The surface's layout pads it to powers of two.
constexpr uint32_t kPowerOfTwoPadded = 1 << 14;
}  // namespace surface_flag

// A plane of metadata beside a surface.
struct MetadataPlane {
    // The flags, which the target's registers take as they are. Of a colour target's metadata: the colour mask is
    // enabled. Of a depth target's: the level's flag; the z info's metadata flag; the stencil lies in the depth tiles;
    // the metadata has no stencil states; the stencil results are kept (also the preload's flag); the summary.
    static constexpr uint32_t kEnabled = 1 << 0;
    static constexpr uint32_t kMetadataFlag = 1 << 1;
    static constexpr uint32_t kStencilInDepthTiles = 1 << 2;
    static constexpr uint32_t kNoStencil = 1 << 3;
    static constexpr uint32_t kStencilResults = 1 << 4;
    static constexpr uint32_t kSummary = 1 << 5;
    // The plane is in use.
    static constexpr uint32_t kPending = 1 << 6;

    uint32_t flags = 0;
    uint32_t allocation = 0;  // 0: the surface has no such plane.
    uint64_t offset = 0;
    uint32_t addressKey = 0;
    uint32_t sliceSize = 0;
    uint32_t blockWidth = 0;
    uint32_t blockHeight = 0;
    // Of a depth surface's hierarchical-depth plane: where the client's own preload window starts, in 64-pixel
    // units. The window is the client's when sliceSize and blockWidth are both set; they then give its end.
    uint32_t windowStartX = 0;
    uint32_t windowStartY = 0;

    bool IsPending() const { return (flags & kPending) != 0; }
};

struct StencilPlane {
    // 0: none is bound, and the CPU takes depth and stencil to share the surface; the depth's own memory: they share
    // its elements.
    uint32_t allocation = 0;
    uint64_t offset = 0;
    uint32_t addressKey = 0;
};

// The codes of a macro tile as the tile-mode words and the surface address library hold them.
struct TilingCodes {
    uint32_t tileSplit = 0;
    uint32_t stencilTileSplit = 0;
    uint32_t banks = 0;
    uint32_t bankWidth = 0;
    uint32_t bankHeight = 0;
    uint32_t macroAspect = 0;
    uint32_t swizzleMask = 0;
    uint32_t pipeConfig = 0;
};

constexpr uint32_t kMaxPatternSets = 4;

// The sample-position tables of a surface's sample patterns (null: the device's table for the sample count), in
// 1/16 pixel from the pixel centre as x, y pairs, and a companion word of each.
struct SamplePatternSets {
    std::array<const int32_t*, kMaxPatternSets> positions{};
    std::array<uint32_t, kMaxPatternSets> words{};
    // The order in which each pattern's samples are taken for the centroid (null: sample order).
    std::array<const uint32_t*, kMaxPatternSets> centroidOrder{};
};

// Bits of SurfaceDesc::metaFlags.
namespace meta_flag {
// The surface's metadata is small enough for the address library's small size class.
constexpr uint32_t kSmallSizeClass = 1 << 0;
// Passed on, unread here, to the program that copies the fast-clear plane through a temporary surface.
constexpr uint32_t kPassedToPlaneCopyA = 1 << 1;
constexpr uint32_t kPassedToPlaneCopyB = 1 << 3;
// A clear of the depth surface stores its metadata through the store program, and is never made a fill of the
// metadata as a buffer.
constexpr uint32_t kStoreDepthMetadata = 1 << 2;
// On chips with the packet filler, the metadata table is addressed through the elements of the surface's fragment
// view.
constexpr uint32_t kAddressedThroughElements = 1 << 6;
}  // namespace meta_flag

// A surface as an internal operation sees it. Translators copy the whole descriptor before they change a field, so
// a caller's descriptor never changes.
struct SurfaceDesc {
    // No entry in the device's tile-mode table: a linear surface.
    static constexpr int32_t kNoTableEntry = -2;

    uint32_t flags = 0;
    uint32_t allocation = 0;
    uint64_t offset = 0;
    void* cpuAddress = nullptr;
    uint32_t cpuAddressHigh = 0;
    // Surfaces that resolve into one another agree in it.
    uint32_t compatibilityWord = 0;
    // The tile swizzle of the surface's address.
    uint32_t addressKey = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;  // In elements.
    uint32_t rowsPerSlice = 0;
    uint32_t depth = 0;
    uint32_t libraryWord = 0;
    uint32_t slice = 0;
    uint32_t samples = 0;    // 0 and 1 both mean one.
    uint32_t fragments = 0;  // 0: as many as samples.
    PixelFormat format = PixelFormat::Unknown;
    uint32_t metaFlags = 0;
    MetadataPlane fastClearPlane;
    MetadataPlane fragmentMaskPlane;
    MetadataPlane compressionPlane;
    StencilPlane stencilPlane;
    addr::TileMode tilingMode = addr::TileMode::LinearGeneral;
    uint32_t tileClass = 0;
    TilingCodes tilingBlock;
    int32_t tileModeIndex = kNoTableEntry;
    int32_t stencilTileModeIndex = kNoTableEntry;
    int32_t fragmentMaskTileModeIndex = kNoTableEntry;
    float storedDepth = 0.0f;
    uint32_t storedStencil = 0;
    SamplePatternSets layout;
    uint32_t layoutTail = 0;
};

// The fragments that the surface holds for each pixel.
inline uint32_t FragmentsOf(const SurfaceDesc& surface) {
    return surface.fragments != 0 ? surface.fragments : surface.samples;
}

// The stencil of a depth surface lies in the depth's elements: it has no plane, or its plane is the depth's memory.
inline bool SharesStencilElements(const SurfaceDesc& surface) {
    const StencilPlane& plane = surface.stencilPlane;
    return plane.allocation == 0 || (plane.allocation == surface.allocation && plane.offset == surface.offset);
}

// Of a record's channelRotation: how far the destination is turned, in quarter turns.
enum class ChannelRotation : uint32_t { None, QuarterTurn, HalfTurn, ThreeQuarterTurn };

enum class OpKind : uint32_t {
    Copy = 0,
    Clear = 1,
    MetadataInPlace = 2,
    ExpandInPlace = 3,
    Resolve = 4,
    // One rectangle drawn from three explicit vertices; the second form also takes a depth and stencil state block.
    ThreeVertexRect = 5,
    FlaggedCopy = 6,
    // A draw whose constants are a 32-byte parameter block and a scaled value.
    SmallParameterBlockDraw = 7,
    // A metadata request's depth sub-operation: the depth surface decompressed in place or into the second surface.
    DepthDecompress = 8,
    SplitDepthStencil = 9,
    CopyToTileClassTarget = 10,
    CopyToPackedYuv = 11,
    CopyFromYuv = 12,
    CombineCachedSurfaces = 13,
    // The passes of the multi-pass resolve, in their order; the coverage forms serve resolve mode 4.
    MultiPassResolveFirst = 15,
    MultiPassResolveSecond = 16,
    MultiPassResolveThird = 17,
    MultiPassResolveMoments = 18,
    MultiPassResolveFinal = 19,
    // Refused by the draw path.
    Unsupported = 20,
    YuvConversion = 14,
    DecompressForCoverage = 21,
    MultiPassResolveSecondWithCoverage = 22,
    MultiPassResolveFinalWithCoverage = 23,
    ResolveWithCachedMetadata = 24,
    // A draw whose constants are a 64-byte parameter block and two switches.
    LargeParameterBlockDraw = 25,
    // Whole-surface operation on the fast-clear plane, run before FastClearPlaneToSurface.
    FastClearPlaneWhole = 26,
    MultiPassFirst = 27,
    MultiPassPingPong = 28,
    MultiPassShortMiddle = 29,
    MultiPassFinal = 30,
    MultiPassShortFinal = 31,
    FastClearPlaneToSurface = 33,
    SurfaceToSurfaceWithParam = 34,
    // A copy between metadata planes, on the compute path.
    MetadataPlaneCopy = 35,
    DecompressCompressionPlane = 36,
    ThreeVertexRectWithDepthStencilState = 37,
};

// The kinds whose sources other than the first are read without sRGB conversion.
constexpr bool SamplesFirstSourceOnly(OpKind kind) {
    return kind == OpKind::MultiPassResolveFinal || kind == OpKind::MultiPassResolveSecondWithCoverage ||
           kind == OpKind::MultiPassResolveFinalWithCoverage || kind == OpKind::ResolveWithCachedMetadata;
}

struct InternalOpState;
class InternalOpDevice;

// The paths of a request and of its record: the draw path, the command processor's DMA, the DMA engine and the
// compute path.
namespace op_path {
constexpr uint32_t kDraw = 0;
constexpr uint32_t kCpDma = 1;
constexpr uint32_t kDmaEngine = 2;
constexpr uint32_t kCompute = 3;
}  // namespace op_path

// The modes of a record: the operation may not run on the compute path, or only there.
namespace op_mode {
constexpr uint32_t kNoCompute = 1;
constexpr uint32_t kComputeOnly = 2;
}  // namespace op_mode

// Bits of InternalOpRecord::flags.
namespace op_flag {
// A whole-surface clear of the depth or of the stencil writes the value into the metadata.
constexpr uint32_t kMetadataDepthClear = 1 << 1;
constexpr uint32_t kMetadataStencilClear = 1 << 2;
// A copy sets the constants of a downsample.
constexpr uint32_t kDownsampleConstants = 1 << 16;
constexpr uint32_t kClearColor = 1 << 3;
constexpr uint32_t kClearDepth = 1 << 4;
constexpr uint32_t kClearStencil = 1 << 5;
constexpr uint32_t kPendingMetadata = 1 << 6;
constexpr uint32_t kToSrgb = 1 << 7;
constexpr uint32_t kFromSrgb = 1 << 8;
constexpr uint32_t kSourceHasAlpha = 1 << 11;
constexpr uint32_t kColorMatrix = 1 << 14;
constexpr uint32_t kBilinear = 1 << 15;
constexpr uint32_t kSourceAndDestination = 1 << 10;
constexpr uint32_t kPrepareFirst = 1 << 17;
constexpr uint32_t kNoBufferShortcut = 1 << 18;
constexpr uint32_t kFourPatternSets = 1 << 27;
// The source's format words give the constants of a keyed or converting copy.
constexpr uint32_t kSourceFormatConstants = 1 << 9;
// The vertex constants rotate their tables, with kRotated.
constexpr uint32_t kRotationTables = 1 << 19;
// The channels are rotated; the vertex constants rotate their clip.
constexpr uint32_t kRotated = 1 << 20;
// The second switch of the vertex constants.
constexpr uint32_t kVertexSwitch = 1 << 21;
// The vertex constants mirror the rectangles in x and in y.
constexpr uint32_t kMirrorX = 1 << 22;
constexpr uint32_t kMirrorY = 1 << 23;
// Copies blend at the constant alpha of the copy block.
constexpr uint32_t kConstantBlend = 1 << 26;
}  // namespace op_flag

// Bits of InternalOpRecord::options: what the request asks of the operation. Translators set them from the request
// and from the surfaces it names; the executing side only reads them.
namespace op_option {
// A repeated clear (clear request bit 8).
constexpr uint32_t kRepeatedClear = 1 << 0;
// The operation may not resolve in place, and its draw leaves the multisample mode off.
constexpr uint32_t kNoInPlaceResolve = 1 << 1;
// The metadata request gave its own rectangle.
constexpr uint32_t kOwnRect = 1 << 2;
// The packets of a memory operation run on the other engine, and the usage codes change with it.
constexpr uint32_t kOtherEngine = 1 << 3;
// The copy runs only while its predicate word is non-zero; the draw path cannot do that and refuses it.
constexpr uint32_t kPredicated = 1 << 4;
// The target's sample-position table holds one set of positions for each pixel.
constexpr uint32_t kPerPixelPositions = 1 << 5;
// The metadata resolve ends once the metadata is split (the request asks it, or a surface has no fast-clear plane);
// in the copy mode only such a resolve passes the tiling check.
constexpr uint32_t kMetadataOnly = 1 << 6;
// The copy reads a source rectangle for each destination rectangle.
constexpr uint32_t kRectangleCopy = 1 << 7;
// The raster configuration is reduced.
constexpr uint32_t kReducedRaster = 1 << 8;
// The DMA engine's packets begin with a zero dword.
constexpr uint32_t kLeadingZeroDword = 1 << 9;
// Of a YUV conversion: the planes are read as one surface, with no edges, filter steps or mirror of their own, and
// the channels written do not turn with the source.
constexpr uint32_t kYuvOneSurface = 1 << 10;
// Of a YUV conversion: the two offsets are 0, the source corners turn with the rotation and the second plane's
// filter step does not.
constexpr uint32_t kYuvNoOffsets = 1 << 11;
// Of a YUV conversion: the last source is a view of the request's alternative address, and the second plane's
// filter steps are mirrored.
constexpr uint32_t kYuvAlternativeAddress = 1 << 12;
}  // namespace op_option

// Bits of InternalOpRecord::runState: where the operation stands in its run. Translators seed them and the
// executing side changes them as it goes.
namespace op_run {
// The resolve passes found the device's setup done.
constexpr uint32_t kSetupDone = 1 << 0;
// The clear colour is already in the destination's format: `convertedColor` holds it.
constexpr uint32_t kConvertedColor = 1 << 1;
// A linear range split into rectangles of an extent-wide view: they are drawn one at a time, each counts its area
// off what remains, and only such a range may be promoted to a tiled view.
constexpr uint32_t kSplitLinearRange = 1 << 2;
// The surfaces are viewed otherwise than the request gave them (wider elements or a tiled view), so the run
// syncs the caches after it.
constexpr uint32_t kViewChanged = 1 << 3;
// Operations of a sequence: a set bit means not the first, not the last. Only the first sets up the pass, and
// only the last closes it.
constexpr uint32_t kNotFirst = 1 << 4;
constexpr uint32_t kNotLast = 1 << 5;
// Operations of a chain after the first: room is reserved through the host's chain, and the host keeps the
// context, so none is written. Cleared once the host accepts the room.
constexpr uint32_t kHostChain = 1 << 6;
}  // namespace op_run

constexpr uint32_t kSamplePositionValues = 32;

// What a resolve pass reads of one sample pattern beside its positions.
struct SamplePatternData {
    std::array<float, kSamplePositionValues> centred{};
    std::array<float, 4> moments{};
    std::array<float, 4> inverseMoments{};
    std::array<int32_t, 24> coverageMap{};
    bool hasMoments = false;
    bool hasCoverageMap = false;
};

// One internal operation. It lives for one call and points into the request and into descriptors that the
// translator copied.
// The depth and stencil state block of ThreeVertexRectWithDepthStencilState, as the operation's caller fills it.
struct KindDepthStencilState {
    // Of `tests`.
    static constexpr uint32_t kDepthTest = 1u << 0;
    static constexpr uint32_t kStencilTest = 1u << 1;
    static constexpr uint32_t kDepthWrite = 1u << 2;

    // What a face's stencil results take, where the depth target keeps them.
    struct StencilResult {
        uint32_t enable;  // Bit 0.
        uint32_t function;
        uint8_t firstByte;
        uint8_t secondByte;
        uint8_t unused[2];
    };

    uint32_t tests;
    uint32_t depthFunction;
    uint32_t stencilFunction;
    uint32_t stencilFail;
    uint32_t stencilDepthFail;
    uint32_t stencilPass;
    uint8_t stencilReference;
    uint8_t stencilReadMask;
    uint8_t stencilWriteMask;
    uint8_t unused;
    StencilResult front;
    StencilResult back;
};
static_assert(sizeof(KindDepthStencilState) == 52 && offsetof(KindDepthStencilState, stencilPass) == 20 &&
              offsetof(KindDepthStencilState, stencilReference) == 24 && offsetof(KindDepthStencilState, front) == 28 &&
              offsetof(KindDepthStencilState, back) == 40 &&
              offsetof(KindDepthStencilState::StencilResult, firstByte) == 8);

struct InternalOpRecord {
    OpKind kind = OpKind::Copy;
    uint32_t flags = 0;
    uint32_t options = 0;
    uint32_t runState = 0;
    uint32_t param = 0;
    InternalOpState* state = nullptr;
    uint32_t path = 0;
    uint32_t mode = 0;
    uint32_t writeMask = 0;
    SurfaceDesc* srcSurfaces = nullptr;
    uint32_t srcCount = 0;
    SurfaceDesc* dstSurfaces = nullptr;
    uint32_t dstCount = 0;
    SurfaceDesc* depthSurface = nullptr;
    SurfaceDesc* auxSurface = nullptr;
    uint32_t rectCount = 0;
    const InternalOpRect* srcRects = nullptr;
    // 0 draws rectangles; 1 one triangle from trianglePositions.
    uint32_t vertexMode = 0;
    const InternalOpRect* dstRects = nullptr;
    // Three positions of four floats.
    const float* trianglePositions = nullptr;
    // The clip rectangles, applied four at a time: a pixel is drawn when it lies inside any of a group.
    uint32_t clipRectCount = 0;
    const InternalOpRect* clipRects = nullptr;
    uint32_t samples = 0;
    SamplePatternSets targetLayout;
    float depthValue = 0.0f;
    uint32_t stencilValue = 0;
    const uint32_t* color = nullptr;
    // The colour converted to the destination's format, read in place of `color` under op_run::kConvertedColor.
    const uint32_t* convertedColor = nullptr;
    // A colour in the source's format and one in the target's, which a copy's pixel program reads unpacked.
    uint32_t sourcePackedColor = 0;
    uint32_t targetPackedColor = 0;
    // Four attribute vectors of four floats, one per rectangle corner.
    const float* vertexAttributes = nullptr;
    uint32_t copyBlockCountA = 0;
    uint32_t copyBlockCountB = 0;
    const void* copyBlock = nullptr;
    // The parameter block of SmallParameterBlockDraw.
    const void* kindData = nullptr;
    uint32_t channelRotation = 0;
    const float* colorMatrix = nullptr;
    // The parameter block of LargeParameterBlockDraw.
    const void* largeBlockData = nullptr;
    uint32_t resolveMode = resolve_mode::kNone;
    // 0 to 5: the raster operation of the colour targets.
    uint32_t logicOp = 0;
    // The integer parameter of the multi-pass resolve passes (the source's sample count); for the resolves, an
    // input of the pixel program's choice.
    uint32_t kindValue = 0;
    // Four bits: how far from the pixel centre the samples of the targets lie.
    uint32_t maxSampleDistance = 0;
    // The integer parameter of SmallParameterBlockDraw.
    uint32_t smallBlockValue = 0;
    // 1 or 2 asks for another route than the draw path, which refuses the record; for a resolve, an input of the
    // pixel program's choice.
    uint32_t routeRequest = 0;
    uint32_t tailWord = 0;
    uint32_t sampleIndex = 0;
    uint32_t tailCount = 0;
    const void* tailBlock = nullptr;
    uint32_t passNumber = 0;
    uint32_t tailCountA = 0;
    uint32_t tailCountB = 0;
    const void* tailBlock2 = nullptr;
    std::array<uint32_t, 4> srcChannelMap = {0, 1, 2, 3};
    std::array<uint32_t, 4> dstChannelMap = {0, 1, 2, 3};
    // The kind's parameters by their word number in the record: kindParam is the first, moreKindParams the rest.
    enum KindParamWord : uint32_t {
        kFirstKindWord = 72,
        // Of a YUV conversion: its filter block, three rows of four words of its colour matrix, the step blocks of
        // the source and of the second plane, that plane's width and height, and four edges of the source.
        kYuvFilterBlock = kFirstKindWord,
        kYuvColorMatrix = 75,
        kYuvSourceSteps = 87,
        kYuvPlaneSteps = 99,
        kYuvPlaneWidth = 103,
        kYuvPlaneHeight = 104,
        kSourceEdges = 107,
    };
    static constexpr uint32_t kColorMatrixRowWords = 4;
    uintptr_t kindParam = 0;
    // The kind's further parameters after kindParam, inline words and pointers.
    std::array<uintptr_t, 38> moreKindParams{};
    uintptr_t KindParam(uint32_t word) const {
        return word == kFirstKindWord ? kindParam : moreKindParams[word - kFirstKindWord - 1];
    }
    uintptr_t& KindParam(uint32_t word) {
        return word == kFirstKindWord ? kindParam : moreKindParams[word - kFirstKindWord - 1];
    }
    const KindDepthStencilState* kindState = nullptr;
    // The progress of a multi-pass operation: the next rectangle to draw and the next clip rectangle to apply.
    uint32_t nextRect = 0;
    uint32_t nextClipRect = 0;
    // What is left of a range drawn rectangle by rectangle (op_run::kSplitLinearRange), or of a buffer operation.
    uint32_t remaining = 0;
    // The array slices [firstSlice, endSlice) are drawn one after another.
    uint32_t firstSlice = 0;
    uint32_t endSlice = 1;
    // The draws written since the last progress report.
    uint32_t drawCount = 0;
    // The sample-pattern data that resolve passes attach to each pattern set.
    std::array<const SamplePatternData*, kMaxPatternSets> patternData{};
    // The GPU word that predicated copies on the DMA engine test: they run only while it is non-zero.
    uint32_t predicateAllocation = 0;
    uint64_t predicateAddress = 0;
};

// A fresh record for the device: one slice, identity channel maps, and the device's default run state.
void InitInternalOpRecord(const InternalOpDevice& device, InternalOpRecord& record);
// Gives a record that an operation runs on its behalf the tail words, the sample and the pass of the operation's own.
void CopyRecordTail(const InternalOpRecord& from, InternalOpRecord& to);

}  // namespace yub::iop

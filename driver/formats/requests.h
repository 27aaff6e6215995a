#pragma once

// The request records through which the host asks for clears, copies, buffer operations, mip generation,
// resolves, metadata operations and the special surface operations. Fields that a request gives back are marked
// out.

#include <array>
#include <cstdint>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/op_record.h"

namespace yub::iop {

// The words with which every request ends; the executing side reads them.
struct RequestTail {
    static constexpr uint32_t kBlockWords = 16;

    uint32_t word = 0;
    uint32_t word1 = 0;
    // The samples that a per-sample copy runs over (bits 0 to 3).
    uint32_t sampleMask = 0;
    uint32_t count = 0;
    std::array<uint32_t, kBlockWords> block{};
    uint32_t countA = 0;
    uint32_t countB = 0;
    std::array<uint32_t, kBlockWords> block2{};
};

// Copies the tail into the record, which points into the request.
void CopyTail(const RequestTail& tail, InternalOpRecord& record);

namespace clear_flag {
constexpr uint32_t kOwnBits = 0x7;  // Bits 0 to 2 pass into the record's flags.
constexpr uint32_t kMatchStoredDepth = 1 << 1;
constexpr uint32_t kMatchStoredStencil = 1 << 2;
constexpr uint32_t kColor = 1 << 3;
constexpr uint32_t kDepth = 1 << 4;
constexpr uint32_t kStencil = 1 << 5;
// The operation's commands are predicated; the CPU cannot do that.
constexpr uint32_t kPredicated = 1 << 6;
constexpr uint32_t kToSrgb = 1 << 7;
constexpr uint32_t kRepeated = 1 << 8;
// The vertex constants rotate their tables.
constexpr uint32_t kRotationTables = 1 << 9;
constexpr uint32_t kCpuFirst = 1 << 10;
constexpr uint32_t kZeroColor = 1 << 11;
constexpr uint32_t kNotFirst = 1 << 12;
constexpr uint32_t kNotLast = 1 << 13;
constexpr uint32_t kReducedRaster = 1 << 14;
}  // namespace clear_flag

struct ClearRequest {
    uint32_t flags = 0;
    uint32_t mode = 0;
    uint32_t rectCount = 0;
    const InternalOpRect* rects = nullptr;
    SurfaceDesc colorTarget;
    std::array<uint32_t, 4> color{};
    SurfaceDesc depthTarget;
    float depthValue = 0.0f;
    uint32_t stencilValue = 0;
    uint32_t writeMask = 0;
    uint32_t detailRectCount = 0;
    const InternalOpRect* detailRects = nullptr;
    RequestTail tail;
    uint32_t remaining = 0;  // Out.
    uint32_t rotation = 0;
    uint32_t requestWord = 0;
    uint32_t firstSlice = 0;
    uint32_t endSlice = 0;  // Exclusive; 0 keeps the one slice of the record.
};

namespace copy_flag {
constexpr uint32_t kFlagged = 1 << 0;
constexpr uint32_t kToSrgb = 1 << 1;
constexpr uint32_t kColorMatrix = 1 << 4;
constexpr uint32_t kBilinear = 1 << 5;
constexpr uint32_t kPredicated = 1 << 6;
constexpr uint32_t kFromSrgb = 1 << 7;
// Passed on to the record as the flags of the same names, or to the bits that op_flag gives.
constexpr uint32_t kSourceFormatConstants = 1 << 2;
constexpr uint32_t kSourceAndDestination = 1 << 3;
constexpr uint32_t kPrepareFirst = 1 << 8;
// Also keeps a copy to a linear surface from the check of the linear form.
constexpr uint32_t kNoBufferShortcut = 1 << 9;
constexpr uint32_t kRotationTables = 1 << 10;
constexpr uint32_t kRotation = 1 << 11;
constexpr uint32_t kVertexSwitch = 1 << 12;
// Become record flags 24 to 26.
constexpr uint32_t kPassedOn13 = 1 << 13;
constexpr uint32_t kPassedOn14 = 1 << 14;
constexpr uint32_t kConstantBlend = 1 << 15;
constexpr uint32_t kReducedRaster = 1 << 20;
constexpr uint32_t kNotFirst = 1 << 21;
constexpr uint32_t kNotLast = 1 << 22;
constexpr uint32_t kMirrorA = 1 << 17;
constexpr uint32_t kMirrorB = 1 << 18;
constexpr uint32_t kSingleRect = 1 << 19;
// Any of these keeps a copy off the CPU path.
constexpr uint32_t kNotOnCpu = 0x795D;
}  // namespace copy_flag

struct CopyRequest {
    uint32_t flags = 0;
    uint32_t param = 0;
    uint32_t mode = 0;
    SurfaceDesc source;
    SurfaceDesc destination;
    uint32_t rectCount = 0;
    const InternalOpRect* srcRects = nullptr;
    const InternalOpRect* dstRects = nullptr;
    uint64_t srcOffset = 0;
    uint64_t dstOffset = 0;
    uint32_t writeMask = 0;
    uint32_t detailRectCount = 0;
    const InternalOpRect* detailRects = nullptr;
    uint32_t sourcePackedColor = 0;
    uint32_t targetPackedColor = 0;
    uint32_t rotation = 0;
    ColorMatrix colorMatrix;
    uint32_t copyBlockCountA = 0;
    uint32_t copyBlockCountB = 0;
    std::array<uint32_t, RequestTail::kBlockWords> copyBlock{};
    RequestTail tail;
    uint32_t remaining = 0;  // Out.
    uint32_t requestWord = 0;
};

// Rows firstRow to firstRow + rowCount of the destination from the first rowCount rows of the source.
struct CpuBandCopy {
    SurfaceDesc source;
    SurfaceDesc destination;
    uint32_t firstRow = 0;
    uint32_t rowCount = 0;
};

struct CpuSurfaceCopy {
    static constexpr uint32_t kNotOnCpuMode = 1;

    SurfaceDesc source;
    SurfaceDesc destination;
    uint32_t mode = 0;
};

namespace memory_flag {
// The operation's commands are predicated; the CPU cannot do that.
constexpr uint32_t kPredicated = 1 << 0;
constexpr uint32_t kWords = 1 << 2;
constexpr uint32_t kCpuSource = 1 << 5;  // A fill's own pointer, or a copy's source pointer.
constexpr uint32_t kCpuDestination = 1 << 6;
}  // namespace memory_flag

struct MemoryFillRequest {
    uint32_t flags = 0;
    uint32_t path = 0;
    uint32_t mode = 0;
    uint32_t allocation = 0;
    uint64_t offset = 0;
    void* cpuPointer = nullptr;
    uint32_t cpuAddressHigh = 0;
    uint32_t elementCount = 0;  // Bytes, or 32-bit words with memory_flag::kWords.
    uint32_t fillValue = 0;
    uint32_t extra = 0;
    uint32_t remaining = 0;  // Out: bytes, or dwords with memory_flag::kWords.
};

struct MemoryCopyRequest {
    uint32_t flags = 0;
    uint32_t path = 0;
    uint32_t mode = 0;
    uint32_t srcAllocation = 0;
    uint64_t srcOffset = 0;
    const void* srcCpuPointer = nullptr;
    uint32_t srcAddressHigh = 0;
    uint32_t dstAllocation = 0;
    void* dstCpuPointer = nullptr;
    uint64_t dstOffset = 0;
    uint32_t dstAddressHigh = 0;
    uint32_t byteCount = 0;
    uint32_t extra = 0;
    uint32_t remaining = 0;  // Out: bytes.
};

// Levels of an array slice by slice (index = levelCount x slice + level), of a volume one per level.
struct MipRequest {
    uint32_t flags = 0;
    uint32_t mode = 0;
    uint32_t sliceCount = 0;  // 0 is made 1 in the request.
    uint32_t levelCount = 0;
    const SurfaceDesc* levels = nullptr;
};

struct ResolveRequest {
    uint32_t flags = 0;
    uint32_t mode = 0;
    uint32_t resolveMode = resolve_mode::kNone;
    uint32_t filter = 0;
    SurfaceDesc source;
    SurfaceDesc destination;
    uint32_t srcSamples = 0;  // 0: the source's.
    RequestTail tail;
    uint32_t writeMask = 0;  // Resolve mode 5 only.
};

struct MetadataRequest {
    static constexpr uint32_t kInPlace = 1 << 0;
    static constexpr uint32_t kNoInPlaceResolve = 1 << 1;
    static constexpr uint32_t kOwnRect = 1 << 2;

    uint32_t flags = 0;
    uint32_t subOp = 0;
    uint32_t mode = 0;
    SurfaceDesc surface;
    SurfaceDesc second;
    InternalOpRect rect;
    RequestTail tail;
    uint32_t writeMask = 0;
};

// A fast-clear plane drawn onto a surface of one channel, or of two with kTwoChannelVariant.
struct PlaneToSurfaceRequest {
    static constexpr uint32_t kTwoChannelVariant = 2;

    uint32_t mode = 0;
    uint32_t variant = 0;
    SurfaceDesc source;
    SurfaceDesc destination;
    uint32_t tailWord = 0;
};

// A copy of a surface onto another with the parameter of the request.
struct SurfaceToSurfaceRequest {
    uint32_t mode = 0;
    uint32_t param = 0;
    SurfaceDesc source;
    SurfaceDesc destination;
};

// A depth target's fast-clear plane cleared whole (kFastClearPlaneVariant), or a source copied into the target.
struct DepthPlaneRequest {
    static constexpr uint32_t kFastClearPlaneVariant = 1;

    uint32_t flags = 0;
    uint32_t variant = 0;
    uint32_t mode = 0;
    SurfaceDesc source;
    SurfaceDesc destination;
};

struct MultiPassRequest {
    static constexpr uint32_t kShortForm = 1 << 0;

    uint32_t flags = 0;
    uint32_t mode = 0;
    SurfaceDesc source;
    SurfaceDesc destination;
    RequestTail tail;
};

struct SurfaceCopyRequest {
    static constexpr uint32_t kMaxRectsOnDmaPath = 6;

    uint32_t flags = 0;
    uint32_t path = 0;
    uint32_t mode = 0;
    SurfaceDesc source;
    SurfaceDesc destination;
    uint32_t sourcePackedColor = 0;
    uint32_t targetPackedColor = 0;
    RequestTail tail;
    uint32_t sampleMask = 0;
    uint32_t rectCount = 0;
    const InternalOpRect* srcRects = nullptr;
    const InternalOpRect* dstRects = nullptr;
};

struct BandCopyRequest {
    uint32_t flags = 0;
    uint32_t path = 0;
    uint32_t mode = 0;
    SurfaceDesc source;
    SurfaceDesc destination;
    uint32_t firstRow = 0;
    uint32_t rowCount = 0;
};

struct YuvConversionRequest {
    static constexpr uint32_t kSecondPlane = 1 << 0;
    static constexpr uint32_t kUseWeights = 1 << 1;
    static constexpr uint32_t kCustomWeights = 1 << 2;
    static constexpr uint32_t kSingleSource = 1 << 3;
    // The planes are read as one surface.
    static constexpr uint32_t kOneSurface = 1 << 4;
    static constexpr uint32_t kNoOffsets = 1 << 5;
    static constexpr uint32_t kAlternativeAddress = 1 << 6;

    uint32_t flags = 0;
    uint32_t mode = 0;
    SurfaceDesc destination;
    std::array<SurfaceDesc, 4> sources;
    std::array<uint32_t, 2> offsets{};
    uint32_t altAllocation = 0;
    uint64_t altOffset = 0;
    uint32_t layout = 0;
    uint32_t rotation = 0;
    std::array<float, 3> weights{};
};

OpStatus TranslateClear(InternalOpDevice& device, InternalOpState* state, ClearRequest& request);
OpStatus TranslateCopy(InternalOpDevice& device, InternalOpState* state, CopyRequest& request);
OpStatus TranslateGenerateMips(InternalOpDevice& device, InternalOpState* state, MipRequest& request);
OpStatus TranslateResolve(InternalOpDevice& device, InternalOpState* state, const ResolveRequest& request);
OpStatus TranslateMetadataOp(InternalOpDevice& device, InternalOpState* state, const MetadataRequest& request);
OpStatus TranslatePlaneToSurface(InternalOpDevice& device, InternalOpState* state,
                                 const PlaneToSurfaceRequest& request);
OpStatus TranslateSurfaceToSurface(InternalOpDevice& device, InternalOpState* state,
                                   const SurfaceToSurfaceRequest& request);
OpStatus TranslateDepthPlane(InternalOpDevice& device, InternalOpState* state, const DepthPlaneRequest& request);
OpStatus TranslateMultiPass(InternalOpDevice& device, InternalOpState* state, const MultiPassRequest& request);
OpStatus TranslateSurfaceCopy(InternalOpState* state, const SurfaceCopyRequest& request);
OpStatus TranslateBandCopy(InternalOpState* state, const BandCopyRequest& request);
OpStatus TranslateYuvConversion(InternalOpState* state, const YuvConversionRequest& request);

// The YUV helpers of clears and copies.
OpStatus ClearPlanarYuv(InternalOpDevice& device, InternalOpRecord& record);
OpStatus ClearPackedYuv(InternalOpDevice& device, InternalOpRecord& record);
void ExpandYuvPlanes(PixelFormat format, uint64_t adjustment, std::array<SurfaceDesc, 3>& planes, bool inPlace);
void PermuteYuvClearColor(std::array<uint32_t, 4>& values, uint32_t yuvIndex);

// The source channel map of a rotation with its two mirror selectors.
void BuildRotationMap(std::array<uint32_t, 4>& map, uint32_t rotation, bool mirrorA, bool mirrorB);
// The identity rotated: entry (k + i) mod 4 receives i.
void RotateChannelMap(std::array<uint32_t, 4>& map, uint32_t rotation);

struct EdgeInput {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    uint32_t extentX = 0;
    uint32_t extentY = 0;
    bool flipX = false;
    bool flipY = false;
};
void ComputeNormalizedEdges(const EdgeInput& input, std::array<float, 4>& edges);

// The YUV formats whose luma and chroma lie in planes of their own.
bool IsPlanarYuv(PixelFormat format);
// Whether the rectangle covers all of the surface.
bool CoversWhole(const InternalOpRect& rect, const SurfaceDesc& surface);
// The rectangle of a whole surface, from its origin.
InternalOpRect WholeRect(const SurfaceDesc& surface);
// Makes `source` the record's one source and `destination` its one target.
void SetOneToOne(InternalOpRecord& record, SurfaceDesc& source, SurfaceDesc& destination);

// Writes what is left into the request's remaining count; Done becomes Incomplete when some is.
OpStatus ReportRemaining(const InternalOpRecord& record, OpStatus status, uint32_t& remaining);

}  // namespace yub::iop

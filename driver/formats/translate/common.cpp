// What every request translator shares: the request tail, channel maps, and the report of rectangles left.

#include <algorithm>

#include "driver/formats/requests.h"

namespace yub::iop {

// The two blocks are handed over as pointers into `tail`, so the request must stay alive and in
// place until the record has run.
void CopyTail(const RequestTail& tail, InternalOpRecord& record) {
    record.tailWord = tail.word;
    record.tailCount = tail.count;
    record.tailBlock = tail.block.data();
    record.tailCountA = tail.countA;
    record.tailCountB = tail.countB;
    record.tailBlock2 = tail.block2.data();
}

// Stores each channel's number at its shifted place: rotation 1 gives {3, 0, 1, 2}, and a rotation
// of 4 or more counts as 0.
void RotateChannelMap(std::array<uint32_t, 4>& map, uint32_t rotation) {
    const uint32_t start = rotation < 4 ? rotation : 0;
    for (uint32_t i = 0; i < 4; ++i) {
        map[(start + i) % 4] = i;
    }
}

// One mirror alone reverses the order, while both together only shift it by two: rotation 0 gives
// {2, 3, 0, 1} with both and {1, 0, 3, 2} with A alone.
void BuildRotationMap(std::array<uint32_t, 4>& map, uint32_t rotation, bool mirrorA, bool mirrorB) {
    const uint32_t start = ((rotation < 4 ? rotation : 0) + (mirrorA ? 2 : 0)) % 4;
    const bool reversed = mirrorA != mirrorB;
    for (uint32_t i = 0; i < 4; ++i) {
        map[(start + i) % 4] = reversed ? 3 - i : i;
    }
}

// Both extents must be nonzero, as they are divisors. Offset 10, width 50 and extent 100 give the
// X edges -0.1 and 0.4, or 1.1 and 0.6 when flipped.
void ComputeNormalizedEdges(const EdgeInput& input, std::array<float, 4>& edges) {
    const float px = static_cast<float>(input.offsetX) / static_cast<float>(input.extentX);
    const float py = static_cast<float>(input.offsetY) / static_cast<float>(input.extentY);
    const float sx = static_cast<float>(input.width) / static_cast<float>(input.extentX);
    const float sy = static_cast<float>(input.height) / static_cast<float>(input.extentY);
    edges[0] = input.flipX ? px + 1.0f : -px;
    edges[2] = input.flipX ? px - sx + 1.0f : sx - px;
    edges[1] = input.flipY ? py + 1.0f : -py;
    edges[3] = input.flipY ? py - sy + 1.0f : sy - py;
}

bool IsPlanarYuv(PixelFormat format) {
    return InRange(format, PixelFormat::Yuv420ThreePlanes, PixelFormat::Yuv420PlanesVU);
}

bool CoversWhole(const InternalOpRect& rect, const SurfaceDesc& surface) {
    return rect.left <= 0 && rect.top <= 0 && rect.right >= static_cast<int32_t>(surface.width) &&
           rect.bottom >= static_cast<int32_t>(surface.height);
}

InternalOpRect WholeRect(const SurfaceDesc& surface) {
    return {0, 0, static_cast<int32_t>(surface.width), static_cast<int32_t>(surface.height)};
}

void SetOneToOne(InternalOpRecord& record, SurfaceDesc& source, SurfaceDesc& destination) {
    record.srcSurfaces = &source;
    record.srcCount = 1;
    record.dstSurfaces = &destination;
    record.dstCount = 1;
}

// A single rectangle with clip rectangles is counted by those: 5 of them with 3 done leave 2, and
// Done becomes Incomplete. The minimum keeps a count past the total from wrapping, and other
// statuses pass unchanged.
OpStatus ReportRemaining(const InternalOpRecord& record, OpStatus status, uint32_t& remaining) {
    uint32_t total = record.rectCount;
    uint32_t done = record.nextRect;
    if (record.rectCount == 1 && record.clipRectCount != 0) {
        total = record.clipRectCount;
        done = record.nextClipRect;
    }
    remaining = total - std::min(done, total);
    return status == OpStatus::Done && remaining != 0 ? OpStatus::Incomplete : status;
}

}  // namespace yub::iop

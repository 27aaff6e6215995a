#pragma once

// The request records through which the host asks for clears, copies and buffer operations. Fields that a request
// gives back are marked out.

#include <array>
#include <cstdint>

#include "driver/formats/op_record.h"

namespace yub::iop {

namespace clear_flag {
constexpr uint32_t kOwnBits = 0x7;  // Bits 0 to 2 pass into the record's flags.
constexpr uint32_t kColor = 1 << 3;
constexpr uint32_t kDepth = 1 << 4;
constexpr uint32_t kStencil = 1 << 5;
constexpr uint32_t kMetadataOnly = 1 << 6;
constexpr uint32_t kToSrgb = 1 << 7;
constexpr uint32_t kZeroColor = 1 << 11;
}  // namespace clear_flag

struct ClearRequest {
    uint32_t flags = 0;
    uint32_t rectCount = 0;
    const InternalOpRect* rects = nullptr;
    SurfaceDesc colorTarget;
    std::array<uint32_t, 4> color{};
    SurfaceDesc depthTarget;
    float depthValue = 0.0f;
    uint32_t stencilValue = 0;
    uint32_t writeMask = 0;
    uint32_t detailRectCount = 0;
    uint32_t tailCount = 0;
    uint32_t remaining = 0;  // Out.
    uint32_t rotation = 0;
    uint32_t requestWord = 0;
    uint32_t firstSlice = 0;
    uint32_t endSlice = 0;  // Exclusive; 0 keeps the one slice of the record.
};

namespace copy_flag {
constexpr uint32_t kFlagged = 1 << 0;
constexpr uint32_t kToSrgb = 1 << 1;
constexpr uint32_t kBilinear = 1 << 5;
constexpr uint32_t kFromSrgb = 1 << 7;
// Any of these keeps a copy off the CPU path.
constexpr uint32_t kNotOnCpu = 0x795D;
}  // namespace copy_flag

struct CopyRequest {
    uint32_t flags = 0;
    uint32_t param = 0;
    SurfaceDesc source;
    SurfaceDesc destination;
    uint32_t rectCount = 0;
    const InternalOpRect* srcRects = nullptr;
    const InternalOpRect* dstRects = nullptr;
    uint64_t srcOffset = 0;
    uint64_t dstOffset = 0;
    uint32_t writeMask = 0;
    uint32_t detailRectCount = 0;
    uint32_t tailCount = 0;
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
constexpr uint32_t kNotOnCpu = 1 << 0;
constexpr uint32_t kWords = 1 << 2;
constexpr uint32_t kCpuSource = 1 << 5;  // A fill's own pointer, or a copy's source pointer.
constexpr uint32_t kCpuDestination = 1 << 6;
}  // namespace memory_flag

struct MemoryFillRequest {
    uint32_t flags = 0;
    uint32_t allocation = 0;
    uint64_t offset = 0;
    void* cpuPointer = nullptr;
    uint32_t elementCount = 0;  // Bytes, or 32-bit words with memory_flag::kWords.
    uint32_t fillValue = 0;
    uint32_t remaining = 0;  // Out.
};

struct MemoryCopyRequest {
    uint32_t flags = 0;
    uint32_t dstAllocation = 0;
    uint64_t dstOffset = 0;
    void* dstCpuPointer = nullptr;
    uint32_t srcAllocation = 0;
    uint64_t srcOffset = 0;
    const void* srcCpuPointer = nullptr;
    uint32_t byteCount = 0;
    uint32_t remaining = 0;  // Out.
};

}  // namespace yub::iop

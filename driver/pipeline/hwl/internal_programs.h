#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace yub {

// The programs of the hardware layer's own pipelines. Each is shader assembly made from a template and its
// parameters; the driver carries the tokens that the assembly gives, which tools/internal_programs writes into
// internal_program_tokens.inc and a test checks against the assembly.
//
// Every compute program binds its destination as u0 and its source as u1, both as views of raw elements (unsigned
// integers of the element's width), and takes its constants from cb0.
enum class InternalProgram : uint32_t {
    // Rewrites the texels of one slice in place.
    RewriteSlice,
    // Fills of buffers of 4-, 8- and 16-byte elements, and a fill that keeps some bits of each word.
    Fill32,
    FillMasked32,
    Fill64,
    Fill128,
    // Clears of a region of an image with a packed value.
    ClearImage1D,
    ClearImage2D,
    ClearImage3D,
    // Copies between images of one dimension: whole, a box, and a box that overlaps itself (walked backwards along
    // the axes where the destination lies beyond the source).
    CopyWhole2D,
    CopyWhole1D,
    CopyWhole3D,
    CopySamples,
    CopyBuffer,
    CopyBox2D,
    CopyBox1D,
    CopyBox3D,
    CopyBackwards2D,
    CopyBackwards1D,
    CopyBackwards3D,
    // Between an image and a buffer that holds rows and slices of elements.
    ImageToBuffer2D,
    DepthToBuffer,
    ImageToBuffer1D,
    ImageToBuffer3D,
    BufferToImage2D,
    BufferToImage1D,
    BufferToImage3D,
    BufferToBuffer,
    // The query results: differences of 64-bit counters in the requested order, and sums over the counting units.
    QueryDifferences,
    QuerySums,
    // Between a surface of 64 KB tiles, addressed as a buffer, and a buffer of rows or an image.
    BufferToTiles,
    TilesToBuffer,
    ImageToTiles,
    TilesToImage,
    // Writes the commands of the argument records of an indirect execution, as the signature's operation records
    // say; one thread per operation record and argument record.
    IndirectCommands,
    // The graphics programs.
    RectVertex,
    DepthRectVertex,
    ColorPixel,
    ResolvePixel2,
    ResolvePixel4,
    ResolvePixel8,
    // The passes of the device's edge smoothing, each over the whole target. t0 is a copy of the image, t1 the edge
    // bits (bit 0: the pixel differs from its left neighbour, bit 1: from the one above), t2 the blend weights
    // towards those neighbours in 256ths. The passes write the edge bits, the weights, the image blended towards its
    // left and upper neighbours, and the image blended towards all four.
    EdgeMarkPixel,
    EdgeWeightPixel,
    EdgeBlendPixel,
    EdgeBlendWidePixel,
    kCount,
};
inline constexpr uint32_t kInternalProgramCount = static_cast<uint32_t>(InternalProgram::kCount);

// The words of the parameter block that IndirectCommands reads: the batch, the argument records' stride, the table
// bytes of each argument record and the table area's address, the output bytes of each argument record, the user-data
// bases of the stages that run the vertex and domain shaders, the records of the count that earlier batches took;
// for the draws, the bits that the index type carries, whether the index buffer is an argument, whether a vertex
// buffer's descriptor counts bytes rather than records, and the list's index buffer.
enum class IndirectPassWord : uint32_t {
    Batch,
    Stride,
    TableBytes,
    TableLow,
    TableHigh,
    OutputBytes,
    VertexBase,
    DomainBase,
    Taken,
    IndexTypeBits,
    IndexBufferArgument,
    VertexBufferBytes,
    IndexLow,
    IndexHigh,
    IndexCount,
    IndexWide,
    kCount,
};
inline constexpr uint32_t kIndirectPassWords = static_cast<uint32_t>(IndirectPassWord::kCount);

// The assembly of a program.
std::string InternalProgramSource(InternalProgram program);
// The tokens that the driver carries for it.
std::span<const uint32_t> InternalProgramTokens(InternalProgram program);
// Its name in the token file.
const char* InternalProgramName(InternalProgram program);

}  // namespace yub

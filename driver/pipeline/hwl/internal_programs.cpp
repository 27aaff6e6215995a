#include "driver/pipeline/hwl/internal_programs.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include "compiler/include/hw/buffer_descriptor.h"
#include "driver/hwl/packets/packet_table.h"
#include "support/bits.h"

namespace yub {
namespace {

#include "driver/pipeline/hwl/internal_program_tokens.inc"

// The dimension of an image view and where a coordinate (x, y, layer or depth) goes in its address.
struct Dimension {
    const char* declaration;
    // Applied to a register that holds x, y and the layer or depth in x, y and z.
    const char* address;
    bool oneDimensional = false;
};
constexpr Dimension kImage1D = {"texture1darray", ".xzzz", true};
constexpr Dimension kImage2D = {"texture2darray", ".xyzz"};
constexpr Dimension kImage3D = {"texture3d", ".xyzz"};

std::string Uav(const char* dimension, uint32_t slot) {
    return std::string("dcl_uav_typed_") + dimension + " (uint,uint,uint,uint) u" + std::to_string(slot) + "\n";
}

std::string BufferUav(uint32_t slot) {
    return Uav("buffer", slot);
}

std::string ImageUav(const Dimension& dimension, uint32_t slot) {
    return Uav(dimension.declaration, slot);
}

std::string Constants(uint32_t rows, bool dynamic = false) {
    return "dcl_constantbuffer cb0[" + std::to_string(rows) + "], " +
           (dynamic ? "dynamicIndexed" : "immediateIndexed") + "\n";
}

std::string Group(uint32_t x, uint32_t y) {
    return "dcl_thread_group " + std::to_string(x) + ", " + std::to_string(y) + ", 1\n";
}

// One-dimensional copies run in rows of 64 threads, the others in squares of 8 x 8.
std::string CopyGroup(const Dimension& dimension) {
    return dimension.oneDimensional ? Group(64, 1) : Group(8, 8);
}

constexpr std::string_view kProfile = "cs_5_0\n";
constexpr std::string_view kThread = "dcl_input vThreadID.xyz\ndcl_temps 6\n";

// Leaves the threads past the extent held in `extent` (a constant with x, y and layers in .xyz).
std::string LeaveOutside(const char* extent) {
    return std::string("uge r0.xyz, vThreadID.xyzx, ") + extent +
           "\n"
           "or r0.x, r0.x, r0.y\n"
           "or r0.x, r0.x, r0.z\n"
           "if_nz r0.x\nret\nendif\n";
}

// r0.x = the element of a thread of a buffer operation, whose groups may lie in rows of `rowThreads` threads; the
// threads from `count` on leave.
std::string BufferElement(const char* rowThreads, const char* count) {
    return std::string("imad r0.x, vThreadID.y, ") + rowThreads +
           ", vThreadID.x\n"
           "uge r0.y, r0.x, " +
           count + "\nif_nz r0.y\nret\nendif\n";
}

std::string Fill(uint32_t words) {
    std::string text = std::string(kProfile) + Constants(2) + BufferUav(0) + kThread.data() + Group(64, 1);
    switch (words) {
    case 1:
        // cb0[0]: value, count, threads per row.
        text += BufferElement("cb0[0].z", "cb0[0].y") + "mov r1.xyzw, cb0[0].xxxx\n";
        break;
    case 2:
        // cb0[0]: the two words, count, threads per row.
        text += BufferElement("cb0[0].w", "cb0[0].z") + "mov r1.xyzw, cb0[0].xyxy\n";
        break;
    default:
        // cb0[0]: the four words; cb0[1]: count, threads per row.
        text += BufferElement("cb0[1].y", "cb0[1].x") + "mov r1.xyzw, cb0[0].xyzw\n";
        break;
    }
    return text + "store_uav_typed u0.xyzw, r0.xxxx, r1.xyzw\nret\n";
}

// cb0[0]: value, the bits to keep, count, threads per row.
std::string FillMasked() {
    return std::string(kProfile) + Constants(1) + BufferUav(0) + kThread.data() + Group(64, 1) +
           BufferElement("cb0[0].w", "cb0[0].z") +
           "ld_uav_typed r1.xyzw, r0.xxxx, u0.xyzw\n"
           "and r1.x, r1.x, cb0[0].y\n"
           "or r1.x, r1.x, cb0[0].x\n"
           "store_uav_typed u0.xyzw, r0.xxxx, r1.xxxx\nret\n";
}

// cb0[0]: the packed value; cb0[1]: x, y, first layer or z; cb0[2]: width, height, layers or depth.
std::string ClearImage(const Dimension& dimension) {
    return std::string(kProfile) + Constants(3) + ImageUav(dimension, 0) + kThread.data() + Group(8, 8) +
           LeaveOutside("cb0[2].xyzx") +
           "iadd r1.xyz, vThreadID.xyzx, cb0[1].xyzx\n"
           "mov r2.xyzw, cb0[0].xyzw\n"
           "store_uav_typed u0.xyzw, r1" +
           dimension.address + ", r2.xyzw\nret\n";
}

// The whole of one image into another of its size: the thread is the texel.
std::string CopyWhole(const Dimension& dimension) {
    std::string text = std::string(kProfile) + ImageUav(dimension, 0) + ImageUav(dimension, 1) + kThread.data() +
                       CopyGroup(dimension) + "mov r1.xyz, vThreadID.xyzx\n";
    if (dimension.oneDimensional) {
        text += "if_nz vThreadID.y\nret\nendif\n";
    }
    return text + "ld_uav_typed r2.xyzw, r1" + dimension.address +
           ", u1.xyzw\n"
           "store_uav_typed u0.xyzw, r1" +
           dimension.address + ", r2.xyzw\nret\n";
}

// cb0[0]: source x, y, destination x, y; cb0[1]: width, height, layers, the axes to walk backwards (bits 0-2);
// cb0[2]: source z, destination z. r1 becomes the texel of the box that the thread copies.
std::string BoxTexel(bool backwards) {
    std::string text = LeaveOutside("cb0[1].xyzx") + "mov r1.xyz, vThreadID.xyzx\n";
    if (backwards) {
        text +=
            "and r2.xyz, cb0[1].wwww, l(1, 2, 4, 0)\n"
            "iadd r3.xyz, cb0[1].xyzx, l(-1, -1, -1, 0)\n"
            "iadd r3.xyz, r3.xyzx, -r1.xyzx\n"
            "movc r1.xyz, r2.xyzx, r3.xyzx, r1.xyzx\n";
    }
    return text;
}

// r2 = the source texel and r3 the destination texel of the box.
constexpr std::string_view kBoxEnds =
    "iadd r2.xy, r1.xyxx, cb0[0].xyxx\n"
    "iadd r2.z, r1.z, cb0[2].x\n"
    "iadd r3.xy, r1.xyxx, cb0[0].zwzz\n"
    "iadd r3.z, r1.z, cb0[2].y\n";

std::string CopyBox(const Dimension& dimension, bool backwards) {
    return std::string(kProfile) + Constants(3) + ImageUav(dimension, 0) + ImageUav(dimension, 1) + kThread.data() +
           CopyGroup(dimension) + BoxTexel(backwards) + kBoxEnds.data() + "ld_uav_typed r4.xyzw, r2" +
           dimension.address +
           ", u1.xyzw\n"
           "store_uav_typed u0.xyzw, r3" +
           dimension.address + ", r4.xyzw\nret\n";
}

// r5.x = the element of texel r1 in a buffer of rows of `row` and slices of `slice` elements.
std::string BufferIndex(const char* row, const char* slice) {
    return std::string("imad r5.x, r1.y, ") + row + ", r1.x\nimad r5.x, r1.z, " + slice + ", r5.x\n";
}

// The buffer side starts at its view: cb0[0]: source x, y, destination x, y; cb0[1]: width, height, layers, row
// pitch; cb0[2]: slice pitch, source z, destination z. The depth of a packed depth-stencil word is its low 24 bits.
std::string ImageToBuffer(const Dimension& dimension, bool depthBits) {
    std::string text = std::string(kProfile) + Constants(3) + BufferUav(0) + ImageUav(dimension, 1) + kThread.data() +
                       CopyGroup(dimension) + BoxTexel(false) +
                       "iadd r2.xy, r1.xyxx, cb0[0].xyxx\n"
                       "iadd r2.z, r1.z, cb0[2].y\n" +
                       BufferIndex("cb0[1].w", "cb0[2].x") + "ld_uav_typed r4.xyzw, r2" + dimension.address +
                       ", u1.xyzw\n";
    if (depthBits) {
        text += "and r4.x, r4.x, l(0x00ffffff)\n";
    }
    return text + "store_uav_typed u0.xyzw, r5.xxxx, r4.xyzw\nret\n";
}

std::string BufferToImage(const Dimension& dimension) {
    return std::string(kProfile) + Constants(3) + ImageUav(dimension, 0) + BufferUav(1) + kThread.data() +
           CopyGroup(dimension) + BoxTexel(false) +
           "iadd r3.xy, r1.xyxx, cb0[0].zwzz\n"
           "iadd r3.z, r1.z, cb0[2].z\n" +
           BufferIndex("cb0[1].w", "cb0[2].x") +
           "ld_uav_typed r4.xyzw, r5.xxxx, u1.xyzw\n"
           "store_uav_typed u0.xyzw, r3" +
           dimension.address + ", r4.xyzw\nret\n";
}

// Both sides start at their views: cb0[0]: width, height, layers, source row pitch; cb0[1]: source slice pitch,
// destination row and slice pitch.
std::string BufferToBuffer() {
    return std::string(kProfile) + Constants(2) + BufferUav(0) + BufferUav(1) + kThread.data() + Group(8, 8) +
           LeaveOutside("cb0[0].xyzx") + "mov r1.xyz, vThreadID.xyzx\n" + BufferIndex("cb0[0].w", "cb0[1].x") +
           "mov r4.x, r5.x\n" + BufferIndex("cb0[1].y", "cb0[1].z") +
           "ld_uav_typed r2.xyzw, r4.xxxx, u1.xyzw\n"
           "store_uav_typed u0.xyzw, r5.xxxx, r2.xyzw\nret\n";
}

// cb0[0]: count, threads per row.
std::string CopyBuffer() {
    return std::string(kProfile) + Constants(1) + BufferUav(0) + BufferUav(1) + kThread.data() + Group(64, 1) +
           BufferElement("cb0[0].y", "cb0[0].x") +
           "ld_uav_typed r1.xyzw, r0.xxxx, u1.xyzw\n"
           "store_uav_typed u0.xyzw, r0.xxxx, r1.xyzw\nret\n";
}

// One group walks all results. cb0[0]: values per query, values in all, the sampled values that give result j in
// component j of cb0[1] to cb0[3]. A query's samples are all its values at the start, then all at the end, each a
// 64-bit counter; a result is the end less the start.
std::string QueryDifferences() {
    return std::string(kProfile) + Constants(4, true) + BufferUav(0) + BufferUav(1) +
           "dcl_input vThreadIDInGroup.x\ndcl_temps 6\n" + Group(64, 1) +
           "mov r0.x, vThreadIDInGroup.x\n"
           "loop\n"
           "uge r1.x, r0.x, cb0[0].y\n"
           "breakc_nz r1.x\n"
           "udiv r1.x, r1.y, r0.x, cb0[0].x\n"
           "ushr r1.z, r1.y, l(2)\n"
           "and r1.w, r1.y, l(3)\n"
           "ieq r2.xyzw, r1.wwww, l(0, 1, 2, 3)\n"
           "and r2.xyzw, r2.xyzw, cb0[r1.z + 1].xyzw\n"
           "or r2.xy, r2.xyxx, r2.zwzz\n"
           "or r2.x, r2.x, r2.y\n"
           "imad r3.x, r1.x, cb0[0].x, l(0)\n"
           "ishl r3.x, r3.x, l(1)\n"
           "iadd r3.x, r3.x, r2.x\n"
           "iadd r3.y, r3.x, cb0[0].x\n"
           "ld_uav_typed r4.xyzw, r3.xxxx, u1.xyzw\n"
           "ld_uav_typed r5.xyzw, r3.yyyy, u1.xyzw\n"
           "iadd r2.x, r5.x, -r4.x\n"
           "ult r2.z, r5.x, r4.x\n"
           "iadd r2.y, r5.y, -r4.y\n"
           "iadd r2.y, r2.y, r2.z\n"
           "store_uav_typed u0.xyzw, r0.xxxx, r2.xyyy\n"
           "iadd r0.x, r0.x, l(64)\n"
           "endloop\n"
           "ret\n";
}

// One group walks all queries. cb0[0]: counting units, the mask of the units that count, 1 to give 0 or 1, queries.
// A unit's sample is its 64-bit count at the start and at the end; a result is the sum of the differences.
std::string QuerySums() {
    return std::string(kProfile) + Constants(1) + BufferUav(0) + BufferUav(1) +
           "dcl_input vThreadIDInGroup.x\ndcl_temps 6\n" + Group(64, 1) +
           "mov r0.x, vThreadIDInGroup.x\n"
           "loop\n"
           "uge r1.x, r0.x, cb0[0].w\n"
           "breakc_nz r1.x\n"
           "mov r2.xy, l(0, 0, 0, 0)\n"
           "mov r1.y, l(0)\n"
           "loop\n"
           "uge r1.z, r1.y, cb0[0].x\n"
           "breakc_nz r1.z\n"
           "ushr r1.z, cb0[0].y, r1.y\n"
           "and r1.z, r1.z, l(1)\n"
           "if_nz r1.z\n"
           "imad r1.w, r0.x, cb0[0].x, r1.y\n"
           "ld_uav_typed r3.xyzw, r1.wwww, u1.xyzw\n"
           "iadd r4.x, r3.z, -r3.x\n"
           "ult r4.y, r3.z, r3.x\n"
           "iadd r4.z, r3.w, -r3.y\n"
           "iadd r4.z, r4.z, r4.y\n"
           "iadd r5.x, r2.x, r4.x\n"
           "ult r5.y, r5.x, r2.x\n"
           "iadd r2.y, r2.y, r4.z\n"
           "iadd r2.y, r2.y, -r5.y\n"
           "mov r2.x, r5.x\n"
           "endif\n"
           "iadd r1.y, r1.y, l(1)\n"
           "endloop\n"
           "mov r1.z, cb0[0].z\n"
           "if_nz r1.z\n"
           "or r1.w, r2.x, r2.y\n"
           "movc r2.x, r1.w, l(1), l(0)\n"
           "mov r2.y, l(0)\n"
           "endif\n"
           "store_uav_typed u0.xyzw, r0.xxxx, r2.xyyy\n"
           "iadd r0.x, r0.x, l(64)\n"
           "endloop\n"
           "ret\n";
}

// The tiled side holds tiles of width x height x depth elements, row by row inside a tile, and tiles row by row
// and slice by slice. cb0[0]: width, height, layers, the other side's row pitch; cb0[1]: the other side's slice
// pitch, tile width, height and depth; cb0[2]: tiles per row and per slice, tiled x and y; cb0[3]: tiled z, the
// other side's x, y and z (of an image; a buffer starts at its view). r5.x becomes the tiled element.
constexpr std::string_view kTiledElement =
    "iadd r2.xy, r1.xyxx, cb0[2].zwzz\n"
    "iadd r2.z, r1.z, cb0[3].x\n"
    "udiv r3.xyz, r4.xyz, r2.xyzx, cb0[1].yzwy\n"
    "imad r5.x, r3.z, cb0[2].y, r3.x\n"
    "imad r5.x, r3.y, cb0[2].x, r5.x\n"
    "imad r5.y, r4.z, cb0[1].z, r4.y\n"
    "imad r5.y, r5.y, cb0[1].y, r4.x\n"
    "imad r5.z, cb0[1].y, cb0[1].z, l(0)\n"
    "imad r5.z, r5.z, cb0[1].w, l(0)\n"
    "imad r5.x, r5.x, r5.z, r5.y\n";

std::string TiledCopy(bool toTiles, bool otherIsBuffer) {
    std::string text = std::string(kProfile) + Constants(4);
    const std::string tiled = BufferUav(toTiles ? 0 : 1);
    const std::string other = otherIsBuffer ? BufferUav(toTiles ? 1 : 0) : ImageUav(kImage2D, toTiles ? 1 : 0);
    text += toTiles ? tiled + other : other + tiled;
    text += std::string(kThread) + Group(8, 8) + LeaveOutside("cb0[0].xyzx") + "mov r1.xyz, vThreadID.xyzx\n" +
            kTiledElement.data() + "mov r0.w, r5.x\n";
    // r5.x is now the other side's element, or r2 its texel.
    if (otherIsBuffer) {
        text += BufferIndex("cb0[0].w", "cb0[1].x");
    } else {
        text += "iadd r2.xyz, r1.xyzx, cb0[3].yzwy\n";
    }
    const std::string otherAddress = otherIsBuffer ? "r5.xxxx" : "r2.xyzz";
    if (toTiles) {
        return text + "ld_uav_typed r3.xyzw, " + otherAddress +
               ", u1.xyzw\n"
               "store_uav_typed u0.xyzw, r0.wwww, r3.xyzw\nret\n";
    }
    return text +
           "ld_uav_typed r3.xyzw, r0.wwww, u1.xyzw\n"
           "store_uav_typed u0.xyzw, " +
           otherAddress + ", r3.xyzw\nret\n";
}

// The views of the indirect pass: u0 the parameter block (IndirectPassWord); u1 the count; u2 the argument records of
// the batch; u3 the output area; u4 the operation records; u5 the table area.
constexpr uint32_t kParameterView = 0;
constexpr uint32_t kCountView = 1;
constexpr uint32_t kArgumentView = 2;
constexpr uint32_t kOutputView = 3;
constexpr uint32_t kRecordView = 4;
constexpr uint32_t kTableView = 5;
constexpr uint32_t kRecordWords = 6;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// `destination` = word `index` (a register component) of view `view`; r8 is the scratch of the loads.
std::string LoadWord(const char* destination, uint32_t view, const char* index) {
    return std::string("ld_uav_typed r8.xyzw, ") + index + ", u" + std::to_string(view) + ".xyzw\nmov " + destination +
           ", r8.x\n";
}

std::string StoreWord(uint32_t view, const char* index, const char* value) {
    return std::string("store_uav_typed u") + std::to_string(view) + ".xyzw, " + index + ", " + value + "\n";
}

// Copies r4.y words of the argument record from element r5.x on into `view` from element `base` on.
std::string CopyArgumentWords(uint32_t view, const char* base) {
    return std::string(
               "mov r4.z, l(0)\n"
               "loop\n"
               "uge r4.w, r4.z, r4.y\n"
               "breakc_nz r4.w\n"
               "iadd r4.w, r5.x, r4.z\n") +
           LoadWord("r7.x", kArgumentView, "r4.wwww") + "iadd r4.w, " + base + ", r4.z\n" +
           StoreWord(view, "r4.wwww", "r7.xxxx") +
           "iadd r4.z, r4.z, l(1)\n"
           "endloop\n";
}

// Word `k` of the argument's words, from element r5.x on, into `destination`; r6.z is the index.
std::string LoadArgument(const char* destination, uint32_t k) {
    return "iadd r6.z, r5.x, l(" + std::to_string(k) + ")\n" + LoadWord(destination, kArgumentView, "r6.zzzz");
}

// Word `k` of the argument records from element `base` on.
std::string LoadAt(const char* destination, const char* base, uint32_t k) {
    return std::string("iadd r6.z, ") + base + ", l(" + std::to_string(k) + ")\n" +
           LoadWord(destination, kArgumentView, "r6.zzzz");
}

// Word `k` of the record's output, from element r5.y on.
std::string StoreOutput(uint32_t k, const char* value) {
    return "iadd r6.z, r5.y, l(" + std::to_string(k) + ")\n" + StoreWord(kOutputView, "r6.zzzz", value);
}

// Word `k` of the record's table, from element r5.z on.
std::string StoreTable(uint32_t k, const char* value) {
    return "iadd r6.z, r5.z, l(" + std::to_string(k) + ")\n" + StoreWord(kTableView, "r6.zzzz", value);
}

// The stride field of a buffer descriptor, the initiator of a draw of generated indices, and the format of 32-bit
// indices in an index-buffer view.
constexpr uint32_t kStrideMask = 0x3FFF;
constexpr uint32_t kAutoIndexInitiator = 2;
constexpr uint32_t kWideIndexFormat = 42;

// The headers that the indirect pass writes: a register packet of no values, to which the program adds its count
// of values, and of the two dwords of an address; a dispatch; and the draw packets.
std::string RegisterHeader(uint32_t values) {
    using packets::Opcode;
    return Hex(packets::Type3Header(Opcode::SetShaderReg, packets::kPacketDwords<Opcode::SetShaderReg> + values, true));
}

template <packets::Opcode Op>
std::string HeaderOf(bool shaderType = false) {
    return Hex(packets::Type3Header(Op, packets::kPacketDwords<Op>, shaderType));
}

// The batch and the count: the threads whose argument record lies past either return.
std::string IndirectBatchAndCount() {
    return "mov r6.x, l(0)\n" + LoadWord("r1.x", kParameterView, "r6.xxxx") +
           "uge r6.y, vThreadID.y, r1.x\n"
           "if_nz r6.y\nret\nendif\n"
           "mov r6.x, l(" +
           std::to_string(ToUnderlying(IndirectPassWord::Taken)) + ")\n" + LoadWord("r0.z", kParameterView, "r6.xxxx") +
           "mov r6.x, l(0)\n" + LoadWord("r0.w", kCountView, "r6.xxxx") +
           "iadd r0.z, r0.z, vThreadID.y\n"
           "uge r6.y, r0.z, r0.w\n"
           "if_nz r6.y\nret\nendif\n";
}

// The rest of the parameters: r1.y stride, r1.z table bytes, r1.w output bytes, r2.xy the table area, r2.zw the
// stage bases.
// The draws' words: r10.x the bits that the index type carries, r10.y whether the index buffer is an argument,
// r10.z whether a vertex buffer counts bytes; r11 the list's index buffer {address (two words), indices, type}.
std::string IndirectParameters() {
    using W = IndirectPassWord;
    const std::pair<W, const char*> parameters[] = {{W::Stride, "r1.y"},
                                                    {W::TableBytes, "r1.z"},
                                                    {W::TableLow, "r2.x"},
                                                    {W::TableHigh, "r2.y"},
                                                    {W::OutputBytes, "r1.w"},
                                                    {W::VertexBase, "r2.z"},
                                                    {W::DomainBase, "r2.w"},
                                                    {W::IndexTypeBits, "r10.x"},
                                                    {W::IndexBufferArgument, "r10.y"},
                                                    {W::VertexBufferBytes, "r10.z"},
                                                    {W::IndexLow, "r11.x"},
                                                    {W::IndexHigh, "r11.y"},
                                                    {W::IndexCount, "r11.z"},
                                                    {W::IndexWide, "r11.w"}};
    std::string text;
    for (const auto& [word, destination] : parameters) {
        text += "mov r6.x, l(" + std::to_string(ToUnderlying(word)) + ")\n" +
                LoadWord(destination, kParameterView, "r6.xxxx");
    }
    return text;
}

// The record: r3 operation, argument offset, output offset, target; r4.xy value, count. Then r5: the first
// argument, output and table elements of the record; then the stage base that a placeholder stands for, and r6.w
// the register that the record's value names.
std::string IndirectRecord() {
    std::string text = "imad r6.x, vThreadID.x, l(" + std::to_string(kRecordWords) + "), l(0)\n";
    const char* fields[] = {"r3.x", "r3.y", "r3.z", "r3.w", "r4.x", "r4.y"};
    for (const char* field : fields) {
        text += LoadWord(field, kRecordView, "r6.xxxx") + "iadd r6.x, r6.x, l(1)\n";
    }
    const std::string registerBase = std::to_string(-static_cast<int32_t>(packets::kShaderRegBase));
    return text +
           "imad r5.x, vThreadID.y, r1.y, r3.y\n"
           "ushr r5.x, r5.x, l(2)\n"
           "imad r5.y, vThreadID.y, r1.w, r3.z\n"
           "ushr r5.y, r5.y, l(2)\n"
           "imad r5.z, vThreadID.y, r1.z, r3.w\n"
           "ushr r5.z, r5.z, l(2)\n"
           "ieq r6.x, r3.w, l(0xcccccccc)\n"
           "movc r3.w, r6.x, r2.z, r3.w\n"
           "ieq r6.x, r3.w, l(0xdddddddd)\n"
           "movc r3.w, r6.x, r2.w, r3.w\n"
           "iadd r6.w, r3.w, r4.x\n"
           "iadd r6.w, r6.w, l(" +
           registerBase + ")\n";
}

// The body of operation `kind`, run only by the threads whose record holds it.
std::string IfOperation(uint32_t kind, const std::string& body) {
    return "ieq r6.x, r3.x, l(" + std::to_string(kind) + ")\nif_nz r6.x\n" + body + "endif\n";
}

// 2: a register packet of the argument's words.
std::string IndirectRegisterValues() {
    const std::string countShift = std::to_string(packets::kBodyDwordsMinusOne.kFirst);
    return IfOperation(2, "ishl r6.y, r4.y, l(" + countShift + ")\niadd r6.y, r6.y, l(" + RegisterHeader(0) + ")\n" +
                              StoreWord(kOutputView, "r5.yyyy", "r6.yyyy") + "iadd r6.z, r5.y, l(1)\n" +
                              StoreWord(kOutputView, "r6.zzzz", "r6.wwww") + "iadd r6.z, r5.y, l(2)\n" +
                              CopyArgumentWords(kOutputView, "r6.z"));
}

// 3: the argument's words, as many as the fifth word says, into the record's table.
std::string IndirectTableValues() {
    return IfOperation(3, "mov r4.y, r4.x\n" + CopyArgumentWords(kTableView, "r5.z"));
}

// 4: the address of the record's table into a register.
std::string IndirectTableAddress() {
    return IfOperation(4, "mov r6.y, l(" + RegisterHeader(2) + ")\n" + StoreWord(kOutputView, "r5.yyyy", "r6.yyyy") +
                              "iadd r6.z, r5.y, l(1)\n" + StoreWord(kOutputView, "r6.zzzz", "r6.wwww") +
                              "imad r6.y, vThreadID.y, r1.z, r4.y\n"
                              "iadd r7.y, r2.x, r6.y\n"
                              "ult r7.z, r7.y, r2.x\n"
                              "iadd r7.z, r2.y, -r7.z\n"
                              "iadd r6.z, r5.y, l(2)\n" +
                              StoreWord(kOutputView, "r6.zzzz", "r7.yyyy") + "iadd r6.z, r5.y, l(3)\n" +
                              StoreWord(kOutputView, "r6.zzzz", "r7.zzzz"));
}

// 7: the dispatch of the argument's groups.
std::string IndirectDispatch() {
    using packets::Opcode;
    return IfOperation(7, "mov r6.y, l(" + HeaderOf<Opcode::Dispatch>(true) + ")\n" +
                              StoreWord(kOutputView, "r5.yyyy", "r6.yyyy") + "mov r4.y, l(3)\niadd r6.z, r5.y, l(1)\n" +
                              CopyArgumentWords(kOutputView, "r6.z") + "iadd r6.z, r5.y, l(4)\nmov r6.y, l(1)\n" +
                              StoreWord(kOutputView, "r6.zzzz", "r6.yyyy"));
}

// 1: a vertex-buffer view {address (two words), bytes, stride} as the descriptor of a structured buffer, into the
// record's table.
std::string IndirectVertexBufferView() {
    return IfOperation(1, LoadArgument("r9.x", 0) + LoadArgument("r9.y", 1) + LoadArgument("r9.z", 2) +
                              LoadArgument("r9.w", 3) +
                              "umax r9.w, r9.w, l(1)\n"
                              "and r9.y, r9.y, l(0xffff)\n"
                              "and r7.x, r9.w, l(" +
                              Hex(kStrideMask) +
                              ")\n"
                              "ishl r7.x, r7.x, l(16)\n"
                              "or r9.y, r9.y, r7.x\n"
                              "udiv r7.y, r7.z, r9.z, r9.w\n"
                              "movc r9.z, r10.z, r9.z, r7.y\n"
                              "mov r9.w, l(" +
                              Hex(sc::kRawBufferFormatWord) + ")\n" + StoreTable(0, "r9.xxxx") +
                              StoreTable(1, "r9.yyyy") + StoreTable(2, "r9.zzzz") + StoreTable(3, "r9.wwww"));
}

// The first vertex (or base vertex) and first instance of a draw into their registers, then the instance count:
// output words 0-5.
std::string IndirectFirstValues(uint32_t firstWord, uint32_t instanceWord) {
    using packets::Opcode;
    return "mov r6.y, l(" + RegisterHeader(2) + ")\n" + StoreOutput(0, "r6.yyyy") + StoreOutput(1, "r6.wwww") +
           LoadArgument("r9.x", firstWord) + StoreOutput(2, "r9.xxxx") + LoadArgument("r9.x", firstWord + 1) +
           StoreOutput(3, "r9.xxxx") + "mov r6.y, l(" + HeaderOf<Opcode::NumInstances>() + ")\n" +
           StoreOutput(4, "r6.yyyy") + LoadArgument("r9.x", instanceWord) + StoreOutput(5, "r9.xxxx");
}

// 5: a draw of generated indices.
std::string IndirectDraw() {
    using packets::Opcode;
    return IfOperation(5, IndirectFirstValues(2, 1) + "mov r6.y, l(" + HeaderOf<Opcode::DrawAuto>() + ")\n" +
                              StoreOutput(6, "r6.yyyy") + LoadArgument("r9.x", 0) + StoreOutput(7, "r9.xxxx") +
                              "mov r6.y, l(" + Hex(kAutoIndexInitiator) + ")\n" + StoreOutput(8, "r6.yyyy"));
}

// 6: an indexed draw first sets the index type and reads the index buffer of its argument or of the list. r9 is
// the index buffer {address (two words), indices, wide}: the list's, or the view {address, bytes, format} of the
// argument record at the record's count offset.
std::string IndirectIndexedDraw() {
    using packets::Opcode;
    return IfOperation(
        6, IndirectFirstValues(3, 1) + "mov r9.xyzw, r11.xyzw\nif_nz r10.y\n" +
               "imad r7.w, vThreadID.y, r1.y, r4.y\nushr r7.w, r7.w, l(2)\n" + LoadAt("r9.x", "r7.w", 0) +
               LoadAt("r9.y", "r7.w", 1) + LoadAt("r9.z", "r7.w", 2) + LoadAt("r7.x", "r7.w", 3) +
               "ieq r9.w, r7.x, l(" + std::to_string(kWideIndexFormat) +
               ")\n"
               "movc r7.x, r9.w, l(2), l(1)\n"
               "ushr r9.z, r9.z, r7.x\n"
               "endif\n"
               "movc r7.x, r9.w, l(1), l(0)\n"
               "or r7.x, r7.x, r10.x\n"
               "mov r6.y, l(" +
               HeaderOf<Opcode::IndexType>() + ")\n" + StoreOutput(6, "r6.yyyy") + StoreOutput(7, "r7.xxxx") +
               // The start index moves the address; the indices past it bound the draw.
               LoadArgument("r7.y", 2) +
               "movc r7.z, r9.w, l(2), l(1)\n"
               "ishl r7.z, r7.y, r7.z\n"
               "iadd r7.w, r9.x, r7.z\n"
               "ult r7.z, r7.w, r9.x\n"
               "iadd r9.y, r9.y, r7.z\n"
               "ult r7.z, r7.y, r9.z\n"
               "iadd r9.z, r9.z, -r7.y\n"
               "movc r9.z, r7.z, r9.z, l(0)\n"
               "mov r6.y, l(" +
               HeaderOf<Opcode::DrawIndex>() + ")\n" + StoreOutput(8, "r6.yyyy") + StoreOutput(9, "r9.zzzz") +
               StoreOutput(10, "r7.wwww") + StoreOutput(11, "r9.yyyy") + LoadArgument("r9.x", 0) +
               StoreOutput(12, "r9.xxxx") + "mov r6.y, l(0)\n" + StoreOutput(13, "r6.yyyy"));
}

// Thread (x, y) runs operation record x for argument record y of the batch. Records past the count, and the
// records of operation 0 that pad the record area, write nothing; their output keeps its filler.
std::string IndirectCommands() {
    std::string text = std::string(kProfile);
    for (uint32_t view = 0; view <= kTableView; ++view) {
        text += BufferUav(view);
    }
    text += "dcl_input vThreadID.xyz\ndcl_temps 12\n" + Group(8, 8);
    text += IndirectBatchAndCount() + IndirectParameters() + IndirectRecord();
    text += IndirectRegisterValues() + IndirectTableValues() + IndirectTableAddress() + IndirectDispatch() +
            IndirectVertexBufferView() + IndirectDraw() + IndirectIndexedDraw();
    return text + "ret\n";
}

// cb0[0]: width, height, slice.
std::string RewriteSlice() {
    return std::string(kProfile) + Constants(1) + ImageUav(kImage2D, 0) + kThread.data() + Group(8, 8) +
           "uge r0.xy, vThreadID.xyxx, cb0[0].xyxx\n"
           "or r0.x, r0.x, r0.y\n"
           "if_nz r0.x\nret\nendif\n"
           "mov r1.xy, vThreadID.xyxx\n"
           "mov r1.z, cb0[0].z\n"
           "ld_uav_typed r2.xyzw, r1.xyzz, u0.xyzw\n"
           "store_uav_typed u0.xyzw, r1.xyzz, r2.xyzw\nret\n";
}

// The three corners of a rectangle that covers the viewport: 0 top left, 1 top right, 2 bottom left.
constexpr std::string_view kRectCorners =
    "and r0.xy, v0.xxxx, l(1, 2, 0, 0)\n"
    "movc r0.x, r0.x, l(1.0), l(-1.0)\n"
    "movc r0.y, r0.y, l(-1.0), l(1.0)\n"
    "mov o0.xy, r0.xyxx\n";

std::string RectVertex(bool depthFromConstant) {
    std::string text = std::string("vs_5_0\n") + (depthFromConstant ? Constants(1) : std::string()) +
                       "dcl_input_sgv v0.x, vertex_id\n"
                       "dcl_output_siv o0.xyzw, position\n"
                       "dcl_temps 1\n" +
                       kRectCorners.data();
    text += depthFromConstant ? "mov o0.z, cb0[0].x\n" : "mov o0.z, l(0)\n";
    return text + "mov o0.w, l(1.0)\nret\n";
}

std::string ColorPixel() {
    return "ps_5_0\n" + Constants(1) + "dcl_output o0.xyzw\nmov o0.xyzw, cb0[0].xyzw\nret\n";
}

// The mean of the samples of the pixel.
std::string ResolvePixel(uint32_t samples) {
    std::string text =
        "ps_5_0\n"
        "dcl_resource_texture2dms(" +
        std::to_string(samples) +
        ") (float,float,float,float) t0\n"
        "dcl_input_ps_siv linear noperspective v0.xy, position\n"
        "dcl_output o0.xyzw\n"
        "dcl_temps 3\n"
        "ftou r0.xy, v0.xyxx\n"
        "mov r0.zw, l(0, 0, 0, 0)\n"
        "mov r1.xyzw, l(0, 0, 0, 0)\n";
    for (uint32_t sample = 0; sample < samples; ++sample) {
        text += "ldms r2.xyzw, r0.xyzw, t0.xyzw, l(" + std::to_string(sample) +
                ")\n"
                "add r1.xyzw, r1.xyzw, r2.xyzw\n";
    }
    return text + "mul o0.xyzw, r1.xyzw, l(" + std::to_string(1.0 / samples) + ")\nret\n";
}

// The edge smoothing reads whole texels of its three views at the pixel and its neighbours; a neighbour past the
// image reads as zero, one before it as the pixel itself.
constexpr std::string_view kEdgeViews =
    "ps_5_0\n"
    "dcl_resource_texture2d (float,float,float,float) t0\n"
    "dcl_resource_texture2d (uint,uint,uint,uint) t1\n"
    "dcl_resource_texture2d (uint,uint,uint,uint) t2\n"
    "dcl_input_ps_siv linear noperspective v0.xy, position\n";

// r0 = the pixel's address, r3.xy = the left and upper neighbours' coordinates, r4 = a scratch address.
constexpr std::string_view kEdgeAddresses =
    "ftou r0.xy, v0.xyxx\n"
    "mov r0.zw, l(0, 0, 0, 0)\n"
    "umax r3.xy, r0.xyxx, l(1, 1, 0, 0)\n"
    "iadd r3.xy, r3.xyxx, l(-1, -1, 0, 0)\n"
    "mov r4.xyzw, r0.xyzw\n";

std::string EdgeMarkPixel() {
    return std::string(kEdgeViews) +
           "dcl_output o0.x\n"
           "dcl_temps 7\n" +
           kEdgeAddresses.data() +
           "ld r1.xyzw, r0.xyzw, t0.xyzw\n"
           "mov r4.x, r3.x\n"
           "ld r5.xyzw, r4.xyzw, t0.xyzw\n"
           "mov r4.x, r0.x\n"
           "mov r4.y, r3.y\n"
           "ld r6.xyzw, r4.xyzw, t0.xyzw\n"
           "ne r5.xyzw, r1.xyzw, r5.xyzw\n"
           "ne r6.xyzw, r1.xyzw, r6.xyzw\n"
           "or r5.xy, r5.xyxx, r5.zwzz\n"
           "or r5.x, r5.x, r5.y\n"
           "or r6.xy, r6.xyxx, r6.zwzz\n"
           "or r6.x, r6.x, r6.y\n"
           "and r5.x, r5.x, l(1)\n"
           "and r6.x, r6.x, l(2)\n"
           "or o0.x, r5.x, r6.x\n"
           "ret\n";
}

std::string EdgeWeightPixel() {
    return std::string(kEdgeViews) +
           "dcl_output o0.xy\n"
           "dcl_temps 5\n" +
           kEdgeAddresses.data() +
           "ld r1.xyzw, r0.xyzw, t1.xyzw\n"
           "and r1.xy, r1.xxxx, l(1, 2, 0, 0)\n"
           "movc o0.xy, r1.xyxx, l(128, 128, 0, 0), l(0, 0, 0, 0)\n"
           "ret\n";
}

// r1 = the pixel blended towards its left and upper neighbours by their weights.
constexpr std::string_view kEdgeBlendNear =
    "ld r1.xyzw, r0.xyzw, t0.xyzw\n"
    "ld r2.xyzw, r0.xyzw, t2.xyzw\n"
    "utof r2.xy, r2.xyxx\n"
    "mul r2.xy, r2.xyxx, l(0.00390625, 0.00390625, 0, 0)\n"
    "mov r4.x, r3.x\n"
    "ld r5.xyzw, r4.xyzw, t0.xyzw\n"
    "add r5.xyzw, r5.xyzw, -r1.xyzw\n"
    "mad r1.xyzw, r2.xxxx, r5.xyzw, r1.xyzw\n"
    "mov r4.x, r0.x\n"
    "mov r4.y, r3.y\n"
    "ld r5.xyzw, r4.xyzw, t0.xyzw\n"
    "add r5.xyzw, r5.xyzw, -r1.xyzw\n"
    "mad r1.xyzw, r2.yyyy, r5.xyzw, r1.xyzw\n";

std::string EdgeBlendPixel() {
    return std::string(kEdgeViews) +
           "dcl_output o0.xyzw\n"
           "dcl_temps 6\n" +
           kEdgeAddresses.data() + kEdgeBlendNear.data() +
           "mov o0.xyzw, r1.xyzw\n"
           "ret\n";
}

// Then towards the right and lower neighbours, by half where their own edge bit says that they differ.
std::string EdgeBlendWidePixel() {
    return std::string(kEdgeViews) +
           "dcl_output o0.xyzw\n"
           "dcl_temps 8\n" +
           kEdgeAddresses.data() + kEdgeBlendNear.data() +
           "iadd r3.xy, r0.xyxx, l(1, 1, 0, 0)\n"
           "mov r4.xyzw, r0.xyzw\n"
           "mov r4.x, r3.x\n"
           "ld r6.xyzw, r4.xyzw, t1.xyzw\n"
           "ld r5.xyzw, r4.xyzw, t0.xyzw\n"
           "and r6.x, r6.x, l(1)\n"
           "movc r6.x, r6.x, l(0.5), l(0.0)\n"
           "add r5.xyzw, r5.xyzw, -r1.xyzw\n"
           "mad r1.xyzw, r6.xxxx, r5.xyzw, r1.xyzw\n"
           "mov r4.x, r0.x\n"
           "mov r4.y, r3.y\n"
           "ld r7.xyzw, r4.xyzw, t1.xyzw\n"
           "ld r5.xyzw, r4.xyzw, t0.xyzw\n"
           "and r7.x, r7.x, l(2)\n"
           "movc r7.x, r7.x, l(0.5), l(0.0)\n"
           "add r5.xyzw, r5.xyzw, -r1.xyzw\n"
           "mad o0.xyzw, r7.xxxx, r5.xyzw, r1.xyzw\n"
           "ret\n";
}

}  // namespace

std::string InternalProgramSource(InternalProgram program) {
    using enum InternalProgram;
    switch (program) {
    case RewriteSlice: return yub::RewriteSlice();
    case Fill32: return Fill(1);
    case FillMasked32: return FillMasked();
    case Fill64: return Fill(2);
    case Fill128: return Fill(4);
    case ClearImage1D: return ClearImage(kImage1D);
    case ClearImage2D: return ClearImage(kImage2D);
    case ClearImage3D: return ClearImage(kImage3D);
    case CopyWhole2D: return CopyWhole(kImage2D);
    case CopyWhole1D: return CopyWhole(kImage1D);
    case CopyWhole3D: return CopyWhole(kImage3D);
    // A multisampled view shows the samples of each slice as further layers.
    case CopySamples: return yub::CopyBox(kImage2D, false);
    case CopyBuffer: return yub::CopyBuffer();
    case CopyBox2D: return yub::CopyBox(kImage2D, false);
    case CopyBox1D: return yub::CopyBox(kImage1D, false);
    case CopyBox3D: return yub::CopyBox(kImage3D, false);
    case CopyBackwards2D: return yub::CopyBox(kImage2D, true);
    case CopyBackwards1D: return yub::CopyBox(kImage1D, true);
    case CopyBackwards3D: return yub::CopyBox(kImage3D, true);
    case ImageToBuffer2D: return ImageToBuffer(kImage2D, false);
    case DepthToBuffer: return ImageToBuffer(kImage2D, true);
    case ImageToBuffer1D: return ImageToBuffer(kImage1D, false);
    case ImageToBuffer3D: return ImageToBuffer(kImage3D, false);
    case BufferToImage2D: return BufferToImage(kImage2D);
    case BufferToImage1D: return BufferToImage(kImage1D);
    case BufferToImage3D: return BufferToImage(kImage3D);
    case BufferToBuffer: return yub::BufferToBuffer();
    case QueryDifferences: return yub::QueryDifferences();
    case QuerySums: return yub::QuerySums();
    case BufferToTiles: return TiledCopy(true, true);
    case TilesToBuffer: return TiledCopy(false, true);
    case ImageToTiles: return TiledCopy(true, false);
    case TilesToImage: return TiledCopy(false, false);
    case IndirectCommands: return yub::IndirectCommands();
    case RectVertex: return yub::RectVertex(false);
    case DepthRectVertex: return yub::RectVertex(true);
    case ColorPixel: return yub::ColorPixel();
    case ResolvePixel2: return ResolvePixel(2);
    case ResolvePixel4: return ResolvePixel(4);
    case ResolvePixel8: return ResolvePixel(8);
    case EdgeMarkPixel: return yub::EdgeMarkPixel();
    case EdgeWeightPixel: return yub::EdgeWeightPixel();
    case EdgeBlendPixel: return yub::EdgeBlendPixel();
    case EdgeBlendWidePixel: return yub::EdgeBlendWidePixel();
    case kCount: break;
    }
    return {};
}

std::span<const uint32_t> InternalProgramTokens(InternalProgram program) {
    const auto index = static_cast<uint32_t>(program);
    return index < kInternalProgramCount ? kInternalProgramTokens[index] : std::span<const uint32_t>();
}

const char* InternalProgramName(InternalProgram program) {
    static constexpr std::array<const char*, kInternalProgramCount> kNames = {
        "RewriteSlice",    "Fill32",           "FillMasked32",    "Fill64",
        "Fill128",         "ClearImage1D",     "ClearImage2D",    "ClearImage3D",
        "CopyWhole2D",     "CopyWhole1D",      "CopyWhole3D",     "CopySamples",
        "CopyBuffer",      "CopyBox2D",        "CopyBox1D",       "CopyBox3D",
        "CopyBackwards2D", "CopyBackwards1D",  "CopyBackwards3D", "ImageToBuffer2D",
        "DepthToBuffer",   "ImageToBuffer1D",  "ImageToBuffer3D", "BufferToImage2D",
        "BufferToImage1D", "BufferToImage3D",  "BufferToBuffer",  "QueryDifferences",
        "QuerySums",       "BufferToTiles",    "TilesToBuffer",   "ImageToTiles",
        "TilesToImage",    "IndirectCommands", "RectVertex",      "DepthRectVertex",
        "ColorPixel",      "ResolvePixel2",    "ResolvePixel4",   "ResolvePixel8",
        "EdgeMarkPixel",   "EdgeWeightPixel",  "EdgeBlendPixel",  "EdgeBlendWidePixel",
    };
    const auto index = static_cast<uint32_t>(program);
    return index < kInternalProgramCount ? kNames[index] : "";
}

}  // namespace yub

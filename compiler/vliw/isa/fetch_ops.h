#pragma once

// The opcodes of the fetch words (word 0 bits 0-4), in our own dialect of the VLIW microcode, and what each reads.

#include <cstdint>
#include <optional>
#include <span>

namespace yub::vliw {

enum class VliwFetchKind : uint8_t { Vertex, Texture, Image };

enum class VliwFetchOp : uint8_t {
    // Vertex-fetch words.
    Fetch = 0,     // Element `index` of the buffer, converted by the word's data format; the index is the source x.
    Semantic = 1,  // The same, with the buffer and index that the fetch program binds to the word's semantic.

    // Texture-fetch words. Coordinates are in the source register; a sampler's lod, bias or comparison value lies in
    // its w channel, and array slices in z. A cube is sampled at (x - 1, y - 1) of face z (0 to 5, in the order +x,
    // -x, +y, -y, +z, -z), which the cube-coordinate word with its 1.5 added gives.
    Load = 0,        // The texel at integer coordinates and level.
    GetResInfo = 1,  // Width, height, depth or slices, and the level count.
    GetSampleCount = 2,
    GetLod = 3,
    GetGradientsH = 4,  // The horizontal difference of the source over the quad.
    GetGradientsV = 5,
    SetGradientsH = 6,  // The derivatives that the next Sample with gradients uses.
    SetGradientsV = 7,
    Sample = 8,
    SampleL = 9,    // At the level in w.
    SampleLb = 10,  // With the bias in w.
    SampleLz = 11,  // At level 0.
    SampleG = 12,   // With the gradients set before it.
    Gather4 = 13,
    // The slice of a cube array that the lane's next sample or gather of a cube reads, from the source's x: rounded
    // to the nearest integer (halves to even), added to the slice that z holds eight faces to a slice, and clamped to
    // the cubes of the texture. The word writes no register.
    SetSlice = 14,
    SampleCL = 15,
    SampleCLb = 16,
    SampleCLz = 17,
    SampleCG = 18,
    Gather4C = 19,
    Gather4O = 20,  // With the offsets of the word's offset fields.
    Gather4CO = 21,
    GetBufferResInfo = 22,
    SampleC = 23,  // Compared with w, the comparison results filtered.

    // Image-fetch words, on the global data share. A counter is the one whose number the source's y names (the
    // word's resource id where the select reads no channel); it starts where the driver set it. A word with lane
    // steps has each active lane step it by one, in the order of the lanes, and gives each the value before its own
    // step; without, the wave steps it once by the count of its active lanes, and every lane is given the value
    // before.
    StoreTessFactor = 0,  // The source's y at the byte address in its x of the tessellation-factor buffer.
    CounterAppend = 1,    // Steps the counter up.
    CounterConsume = 2,   // Steps it down.
    // Accesses of the share's memory at the byte address that the source's x holds, of a dword but for those of
    // bytes and halves, a lane after the other in the order of the lanes. The data is the source's y; an operation
    // that returns gives the dword as it was before it.
    GdsRead = 3,
    GdsWrite = 4,
    GdsAdd = 5,
    GdsSub = 6,     // The dword less the data.
    GdsSubRev = 7,  // The data less the dword.
    GdsInc = 8,     // 0 where the dword is at least the data, else one more.
    GdsDec = 9,     // The data where the dword is 0 or above it, else one less.
    GdsMinI32 = 10,
    GdsMaxI32 = 11,
    GdsMinU32 = 12,
    GdsMaxU32 = 13,
    GdsAnd = 14,
    GdsOr = 15,
    GdsXor = 16,
    GdsExchange = 17,  // The data.
    // A byte or a half at the byte address, extended with its sign or with zeros; a half lies at an even address.
    GdsReadI8 = 18,
    GdsReadU8 = 19,
    GdsReadI16 = 20,
    GdsReadU16 = 21,
    GdsWrite8 = 22,  // The data's low byte.
    GdsWrite16 = 23,
    GdsCompareExchange = 24,  // The source's z where the dword equals its y.
    GdsMaskOr = 25,           // The bits of the dword that the source's y leaves clear, or its z.
    // The dword and the data as floats: a comparison with a NaN does not hold, and +0 equals -0.
    GdsMinF32 = 26,
    GdsMaxF32 = 27,
    GdsCompareExchangeF32 = 28,  // The source's z where the dword equals its y.
    // With the word's pair bit, a read, a write or an operation other than a compare or a masked or acts on the
    // 64-bit value of the dword at an address that is a multiple of 8 and the dword after it: the data's low dword
    // is the source's y and its high one its z; the value before it comes back as two dwords. The float forms take
    // doubles.
};

// The data formats of a vertex-fetch or memory-read word that does not take its format from the buffer's
// descriptor: one to four 32-bit components.
struct VliwDataFormat {
    static constexpr uint32_t k32 = 0x0E;
    static constexpr uint32_t k32x2 = 0x1E;
    static constexpr uint32_t k32x3 = 0x30;
    static constexpr uint32_t k32x4 = 0x23;
};

// The components of a data format above; 0 for any other.
constexpr uint32_t VliwDataFormatComponents(uint32_t format) {
    switch (format) {
    case VliwDataFormat::k32: return 1;
    case VliwDataFormat::k32x2: return 2;
    case VliwDataFormat::k32x3: return 3;
    case VliwDataFormat::k32x4: return 4;
    default: return 0;
    }
}

struct VliwFetchOpRow {
    VliwFetchKind kind;
    VliwFetchOp op;
    const char* mnemonic;
    // Reads a sampler as well as a resource.
    bool sampled = false;
    // Is filtered against a comparison value.
    bool compares = false;

    constexpr uint32_t Number() const { return static_cast<uint32_t>(op); }
};

std::span<const VliwFetchOpRow> VliwFetchRows(VliwFetchKind kind);
std::optional<VliwFetchOpRow> FindVliwFetchRow(VliwFetchKind kind, uint32_t opcode);

}  // namespace yub::vliw

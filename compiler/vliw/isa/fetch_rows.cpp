/*
 * Holds one table of fetch opcodes for each kind of fetch word and finds rows by using the opcode
 * as the index. That works only while row i carries opcode i, which a compile-time check enforces
 * for the three tables. The three kinds number their opcodes from 0 independently, so a lookup
 * needs the kind as well as the number.
 */
#include "compiler/vliw/isa/fetch_ops.h"

namespace yub::vliw {
namespace {

using enum VliwFetchOp;

constexpr VliwFetchOpRow Vertex(VliwFetchOp op, const char* mnemonic) {
    return {VliwFetchKind::Vertex, op, mnemonic};
}

// The two flags go by position, so a row that compares has to state that it is sampled too. GetLod
// takes a sampler although it returns no texel, while SetSlice takes none.
constexpr VliwFetchOpRow Texture(VliwFetchOp op, const char* mnemonic, bool sampled = false, bool compares = false) {
    return {VliwFetchKind::Texture, op, mnemonic, sampled, compares};
}

constexpr VliwFetchOpRow kVertexRows[] = {
    Vertex(Fetch, "VFETCH"),
    Vertex(Semantic, "SEMFETCH"),
};

constexpr VliwFetchOpRow Image(VliwFetchOp op, const char* mnemonic) {
    return {VliwFetchKind::Image, op, mnemonic};
}

constexpr VliwFetchOpRow kImageRows[] = {
    Image(StoreTessFactor, "STORE_TESS_FACTOR"),
    Image(CounterAppend, "APPEND"),
    Image(CounterConsume, "CONSUME"),
    Image(GdsRead, "GDS_READ"),
    Image(GdsWrite, "GDS_WRITE"),
    Image(GdsAdd, "GDS_ADD"),
    Image(GdsSub, "GDS_SUB"),
    Image(GdsSubRev, "GDS_RSUB"),
    Image(GdsInc, "GDS_INC"),
    Image(GdsDec, "GDS_DEC"),
    Image(GdsMinI32, "GDS_MIN_INT"),
    Image(GdsMaxI32, "GDS_MAX_INT"),
    Image(GdsMinU32, "GDS_MIN_UINT"),
    Image(GdsMaxU32, "GDS_MAX_UINT"),
    Image(GdsAnd, "GDS_AND"),
    Image(GdsOr, "GDS_OR"),
    Image(GdsXor, "GDS_XOR"),
    Image(GdsExchange, "GDS_XCHG"),
    Image(GdsReadI8, "GDS_READ_BYTE"),
    Image(GdsReadU8, "GDS_READ_UBYTE"),
    Image(GdsReadI16, "GDS_READ_SHORT"),
    Image(GdsReadU16, "GDS_READ_USHORT"),
    Image(GdsWrite8, "GDS_WRITE_BYTE"),
    Image(GdsWrite16, "GDS_WRITE_SHORT"),
    Image(GdsCompareExchange, "GDS_CMP_XCHG"),
    Image(GdsMaskOr, "GDS_MSKOR"),
    Image(GdsMinF32, "GDS_MIN_FLOAT"),
    Image(GdsMaxF32, "GDS_MAX_FLOAT"),
    Image(GdsCompareExchangeF32, "GDS_CMP_XCHG_FLOAT"),
};

// clang-format off
constexpr VliwFetchOpRow kTextureRows[] = {
    Texture(Load, "LD"),
    Texture(GetResInfo, "GET_TEXTURE_RESINFO"),
    Texture(GetSampleCount, "GET_NUMBER_OF_SAMPLES"),
    Texture(GetLod, "GET_LOD", true),
    Texture(GetGradientsH, "GET_GRADIENTS_H"),
    Texture(GetGradientsV, "GET_GRADIENTS_V"),
    Texture(SetGradientsH, "SET_GRADIENTS_H"),
    Texture(SetGradientsV, "SET_GRADIENTS_V"),
    Texture(Sample, "SAMPLE", true),
    Texture(SampleL, "SAMPLE_L", true),
    Texture(SampleLb, "SAMPLE_LB", true),
    Texture(SampleLz, "SAMPLE_LZ", true),
    Texture(SampleG, "SAMPLE_G", true),
    Texture(Gather4, "GATHER4", true),
    Texture(SetSlice, "SET_SLICE"),
    Texture(SampleCL, "SAMPLE_C_L", true, true),
    Texture(SampleCLb, "SAMPLE_C_LB", true, true),
    Texture(SampleCLz, "SAMPLE_C_LZ", true, true),
    Texture(SampleCG, "SAMPLE_C_G", true, true),
    Texture(Gather4C, "GATHER4_C", true, true),
    Texture(Gather4O, "GATHER4_O", true),
    Texture(Gather4CO, "GATHER4_C_O", true, true),
    Texture(GetBufferResInfo, "GET_BUFFER_RESINFO"),
    Texture(SampleC, "SAMPLE_C", true, true),
};
// clang-format on

template <size_t N>
constexpr bool Dense(const VliwFetchOpRow (&rows)[N]) {
    // A gap, a duplicate or two swapped rows put some number out of step with its index and stop
    // the build. New opcodes therefore go in at the place of their number.
    for (size_t i = 0; i < N; ++i) {
        if (rows[i].Number() != i) {
            return false;
        }
    }
    return N <= 32;  // The opcode field has five bits.
}

static_assert(Dense(kVertexRows) && Dense(kTextureRows) && Dense(kImageRows));

}  // namespace

std::span<const VliwFetchOpRow> VliwFetchRows(VliwFetchKind kind) {
    if (kind == VliwFetchKind::Vertex) {
        return kVertexRows;
    }
    if (kind == VliwFetchKind::Image) {
        return kImageRows;
    }
    // Whatever is neither Vertex nor Image gets the texture rows.
    return kTextureRows;
}

std::optional<VliwFetchOpRow> FindVliwFetchRow(VliwFetchKind kind, uint32_t opcode) {
    const std::span<const VliwFetchOpRow> rows = VliwFetchRows(kind);
    // The bound is that of the chosen kind: opcode 2 is past the end of the two vertex rows and
    // gives nullopt, but is GET_NUMBER_OF_SAMPLES for a texture word and CONSUME for an image
    // word.
    if (opcode >= rows.size()) {
        return std::nullopt;
    }
    // The density check makes this the row whose number is the opcode, with no search.
    return rows[opcode];
}

}  // namespace yub::vliw

#pragma once

// The words of VLIW microcode and the accessors through which every field of them is written and read. A word is a
// run of 32-bit little-endian words, word 0 first: 64 bits for control-flow, ALU-clause, export, ALU and literal
// words, 128 bits for vertex-fetch, texture-fetch, memory-read, memory-access and image-fetch words. The two
// microcode generations lay out the same fields, but for the two-source opcode, the output modifier, the ALU-clause
// index flag and the split control-flow count, and the image-fetch word, which only the second has; the accessors
// hide the difference, so that code written against them serves both.

#include <array>
#include <cstdint>
#include <span>

#include "compiler/vliw/isa/alu_ops.h"

namespace yub::vliw {

struct VliwWord64 {
    uint32_t w[2] = {};
    friend bool operator==(const VliwWord64&, const VliwWord64&) = default;
};
struct VliwWord128 {
    uint32_t w[4] = {};
    friend bool operator==(const VliwWord128&, const VliwWord128&) = default;
};
static_assert(sizeof(VliwWord64) == 8 && sizeof(VliwWord128) == 16);

// Word 3 of a 128-bit word carries no field; it is filled with this before any field is written.
inline constexpr uint32_t kFetchWord3Filler = 0x0DEADFEC;

enum class VliwWordKind : uint8_t {
    ControlFlow,
    AluClause,
    Export,
    Alu,
    VertexFetch,
    TextureFetch,
    MemoryRead,
    MemoryAccess,
    ImageFetch,
    AnyFetch,  // A field of every 128-bit kind.
};

constexpr uint32_t WordCount(VliwWordKind kind) {
    return kind >= VliwWordKind::VertexFetch ? 4 : 2;
}

// Where a field lies: `width` bits of 32-bit word `word` from bit `first`. A field of width 0 does not exist in the
// generation: setting it changes nothing and reading it gives 0.
struct VliwBits {
    uint8_t word = 0;
    uint8_t first = 0;
    uint8_t width = 0;
    friend constexpr bool operator==(const VliwBits&, const VliwBits&) = default;
};

// A field's layout in one generation; `high` holds the value bits above `low`'s width where a field is split.
struct VliwFieldLayout {
    VliwBits low;
    VliwBits high;
    friend constexpr bool operator==(const VliwFieldLayout&, const VliwFieldLayout&) = default;
};

// How a field's setter takes its value.
enum class VliwSetter : uint8_t {
    Plain,    // The value's low bits, as wide as the field.
    Boolean,  // 1 when the low byte of the value is nonzero.
};

// The fields, one row each: name, word kind, setter, layout in the first generation, layout in the second.
// clang-format off
#define YUB_VLIW_FIELDS(F)                                                                                         \
    /* Control-flow word. */                                                                                        \
    F(CfAddr,            ControlFlow, Plain, B(0, 0, 32), B(0, 0, 32))  /* target word, or a clause's start */      \
    F(CfPopCount,        ControlFlow, Plain, B(1, 0, 3),  B(1, 0, 3))                                               \
    F(CfConst,           ControlFlow, Plain, B(1, 3, 5),  B(1, 3, 5))   /* loop constant or boolean tested */       \
    F(CfCond,            ControlFlow, Plain, B(1, 8, 2),  B(1, 8, 2))                                               \
    F(CfCount,           ControlFlow, Plain, B(1, 10, 3), S(B(1, 10, 3), B(1, 19, 1)))  /* clause items - 1 */      \
    F(CfCallCount,       ControlFlow, Plain, B(1, 13, 6), B(1, 13, 6))                                              \
    F(CfEndOfProgram,    ControlFlow, Plain, B(1, 21, 1), B(1, 21, 1))                                              \
    F(CfValidPixelMode,  ControlFlow, Plain, B(1, 22, 1), B(1, 22, 1))                                              \
    F(CfOpcode,          ControlFlow, Plain, B(1, 23, 7), B(1, 23, 7))                                              \
    F(CfEncodingClass,   ControlFlow, Plain, B(1, 28, 2), B(1, 28, 2))  /* 0 plain, 1 export, 2 and 3 ALU clause */ \
    F(CfWholeQuadMode,   ControlFlow, Plain, B(1, 30, 1), B(1, 30, 1))                                              \
    F(CfBarrier,         ControlFlow, Plain, B(1, 31, 1), B(1, 31, 1))                                              \
    /* ALU-clause word. */                                                                                          \
    F(ClauseAddr,        AluClause, Plain, B(0, 0, 22),  B(0, 0, 22))   /* the clause's first ALU word */           \
    F(KcacheBank0,       AluClause, Plain, B(0, 22, 4),  B(0, 22, 4))                                               \
    F(KcacheBank1,       AluClause, Plain, B(0, 26, 4),  B(0, 26, 4))                                               \
    F(KcacheMode0,       AluClause, Plain, B(0, 30, 2),  B(0, 30, 2))                                               \
    F(KcacheMode1,       AluClause, Plain, B(1, 0, 2),   B(1, 0, 2))                                                \
    F(KcacheAddr0,       AluClause, Plain, B(1, 2, 8),   B(1, 2, 8))                                                \
    F(KcacheAddr1,       AluClause, Plain, B(1, 10, 8),  B(1, 10, 8))                                               \
    F(ClauseCount,       AluClause, Plain, B(1, 18, 7),  B(1, 18, 7))   /* ALU words - 1 */                         \
    F(ClauseIndexFlag,   AluClause, Plain, B(1, 25, 1),  N())                                                       \
    F(ClauseOpcode,      AluClause, Plain, B(1, 26, 4),  B(1, 26, 4))                                               \
    F(ClauseWholeQuadMode, AluClause, Plain, B(1, 30, 1), B(1, 30, 1))                                              \
    F(ClauseBarrier,     AluClause, Plain, B(1, 31, 1),  B(1, 31, 1))                                               \
    /* Export word; word 1 bits 0-15 have a buffer form and a swizzle form. */                                      \
    F(ExpArrayBase,      Export, Plain, B(0, 0, 13),  B(0, 0, 13))                                                  \
    F(ExpType,           Export, Plain, B(0, 13, 2),  B(0, 13, 2))                                                  \
    F(ExpRwGpr,          Export, Plain, B(0, 15, 7),  B(0, 15, 7))                                                  \
    F(ExpIndexGpr,       Export, Plain, B(0, 23, 7),  B(0, 23, 7))                                                  \
    F(ExpElemSize,       Export, Plain, B(0, 30, 2),  B(0, 30, 2))                                                  \
    F(ExpArraySize,      Export, Plain, B(1, 0, 12),  B(1, 0, 12))                                                  \
    F(ExpCompMask,       Export, Plain, B(1, 12, 4),  B(1, 12, 4))                                                  \
    F(ExpSelX,           Export, Plain, B(1, 0, 3),   B(1, 0, 3))                                                   \
    F(ExpSelY,           Export, Plain, B(1, 3, 3),   B(1, 3, 3))                                                   \
    F(ExpSelZ,           Export, Plain, B(1, 6, 3),   B(1, 6, 3))                                                   \
    F(ExpSelW,           Export, Plain, B(1, 9, 3),   B(1, 9, 3))                                                   \
    F(ExpBurstCount,     Export, Plain, B(1, 17, 4),  B(1, 17, 4))                                                  \
    F(ExpEndOfProgram,   Export, Plain, B(1, 21, 1),  B(1, 21, 1))                                                  \
    F(ExpValidPixelMode, Export, Plain, B(1, 22, 1),  B(1, 22, 1))                                                  \
    F(ExpOpcode,         Export, Plain, B(1, 23, 7),  B(1, 23, 7))                                                  \
    F(ExpWholeQuadMode,  Export, Plain, B(1, 30, 1),  B(1, 30, 1))                                                  \
    F(ExpBarrier,        Export, Plain, B(1, 31, 1),  B(1, 31, 1))                                                  \
    /* Buffer form of word 0, of buffer writes and atomics: the view, the operation, the acknowledgement, the      \
       registers of the data and of the address (the channel of the address register that holds it). */            \
    F(ExpBufferId,       Export, Plain, B(0, 0, 5),   B(0, 0, 5))                                                   \
    F(ExpBufferOp,       Export, Plain, B(0, 5, 6),   B(0, 5, 6))                                                   \
    F(ExpBufferAddrChan, Export, Plain, B(0, 11, 2),  B(0, 11, 2))                                                  \
    F(ExpBufferAckMode,  Export, Plain, B(0, 13, 2),  B(0, 13, 2))                                                  \
    F(ExpBufferDataGpr,  Export, Plain, B(0, 15, 7),  B(0, 15, 7))                                                  \
    F(ExpBufferAck,      Export, Plain, B(0, 22, 1),  B(0, 22, 1))                                                  \
    F(ExpBufferAddrGpr,  Export, Plain, B(0, 23, 7),  B(0, 23, 7))                                                  \
    /* and in place of the array size, where a returning operation leaves the old value. */                        \
    F(ExpBufferRetGpr,   Export, Plain, B(1, 0, 7),   B(1, 0, 7))                                                   \
    F(ExpBufferRetChan,  Export, Plain, B(1, 7, 2),   B(1, 7, 2))                                                   \
    /* ALU word; word 1 bits 0-17 have a two-source form and a three-source form. */                               \
    F(Src0Sel,           Alu, Plain,   B(0, 0, 9),   B(0, 0, 9))                                                    \
    F(Src0Rel,           Alu, Plain,   B(0, 9, 1),   B(0, 9, 1))                                                    \
    F(Src0Chan,          Alu, Plain,   B(0, 10, 2),  B(0, 10, 2))                                                   \
    F(Src0Neg,           Alu, Boolean, B(0, 12, 1),  B(0, 12, 1))                                                   \
    F(Src1Sel,           Alu, Plain,   B(0, 13, 9),  B(0, 13, 9))                                                   \
    F(Src1Rel,           Alu, Plain,   B(0, 22, 1),  B(0, 22, 1))                                                   \
    F(Src1Chan,          Alu, Plain,   B(0, 23, 2),  B(0, 23, 2))                                                   \
    F(Src1Neg,           Alu, Boolean, B(0, 25, 1),  B(0, 25, 1))                                                   \
    F(IndexMode,         Alu, Plain,   B(0, 26, 3),  B(0, 26, 3))                                                   \
    F(PredSel,           Alu, Plain,   B(0, 29, 2),  B(0, 29, 2))                                                   \
    F(Last,              Alu, Plain,   B(0, 31, 1),  B(0, 31, 1))   /* the last word of its group */               \
    F(Src0Abs,           Alu, Boolean, B(1, 0, 1),   B(1, 0, 1))                                                    \
    F(Src1Abs,           Alu, Boolean, B(1, 1, 1),   B(1, 1, 1))                                                    \
    F(UpdateExecMask,    Alu, Plain,   B(1, 2, 1),   B(1, 2, 1))                                                    \
    F(UpdatePred,        Alu, Plain,   B(1, 3, 1),   B(1, 3, 1))                                                    \
    F(WriteMask,         Alu, Plain,   B(1, 4, 1),   B(1, 4, 1))    /* 1: the result is written */                  \
    F(AluBit5Flag,       Alu, Plain,   B(1, 5, 1),   B(1, 5, 1))                                                    \
    F(OutputModifier,    Alu, Plain,   B(1, 6, 2),   B(1, 5, 2))                                                    \
    F(AluOpcode,         Alu, Plain,   B(1, 8, 10),  B(1, 7, 11))                                                   \
    F(Src2Sel,           Alu, Plain,   B(1, 0, 9),   B(1, 0, 9))                                                    \
    F(Src2Rel,           Alu, Plain,   B(1, 9, 1),   B(1, 9, 1))                                                    \
    F(Src2Chan,          Alu, Plain,   B(1, 10, 2),  B(1, 10, 2))                                                   \
    F(Src2Neg,           Alu, Boolean, B(1, 12, 1),  B(1, 12, 1))                                                   \
    F(AluOpcode3,        Alu, Plain,   B(1, 13, 5),  B(1, 13, 5))                                                   \
    F(AluEncodingClass,  Alu, Plain,   B(1, 15, 3),  B(1, 15, 3))   /* 0: the two-source form */                    \
    F(BankSwizzle,       Alu, Plain,   B(1, 18, 3),  B(1, 18, 3))                                                   \
    F(DstGpr,            Alu, Plain,   B(1, 21, 7),  B(1, 21, 7))                                                   \
    F(DstRel,            Alu, Plain,   B(1, 28, 1),  B(1, 28, 1))                                                   \
    F(DstChan,           Alu, Plain,   B(1, 29, 2),  B(1, 29, 2))                                                   \
    F(Clamp,             Alu, Plain,   B(1, 31, 1),  B(1, 31, 1))                                                   \
    /* The LDS word, a three-source word (of the second generation) without a destination, holds in its place the \
       buffer operation it runs on the LDS and the dwords from a pair write's first word to its second. */        \
    F(LdsOp,             Alu, Plain,   B(1, 21, 6),  B(1, 21, 6))                                                   \
    F(LdsPairOffset,     Alu, Plain,   B(1, 27, 5),  B(1, 27, 5))                                                   \
    /* Word 3 of every 128-bit word. */                                                                             \
    F(FetchWord3,        AnyFetch, Plain, B(3, 0, 32), B(3, 0, 32))                                                 \
    /* Vertex-fetch word. */                                                                                        \
    F(VtxFetchOpcode,    VertexFetch, Plain, B(0, 0, 5),   B(0, 0, 5))                                              \
    F(VtxFetchType,      VertexFetch, Plain, B(0, 5, 2),   B(0, 5, 2))                                              \
    F(VtxBufferId,       VertexFetch, Plain, B(0, 8, 8),   B(0, 8, 8))                                              \
    F(VtxSrcGpr,         VertexFetch, Plain, B(0, 16, 7),  B(0, 16, 7))                                             \
    F(VtxSrcRel,         VertexFetch, Plain, B(0, 23, 1),  B(0, 23, 1))                                             \
    F(VtxSrcSelX,        VertexFetch, Plain, B(0, 24, 2),  B(0, 24, 2))                                             \
    F(VtxMegaFetchCount, VertexFetch, Plain, B(0, 26, 6),  B(0, 26, 6))                                             \
    F(VtxDstGpr,         VertexFetch, Plain, B(1, 0, 7),   B(1, 0, 7))                                              \
    F(VtxDstSelX,        VertexFetch, Plain, B(1, 9, 3),   B(1, 9, 3))                                              \
    F(VtxDstSelY,        VertexFetch, Plain, B(1, 12, 3),  B(1, 12, 3))                                             \
    F(VtxDstSelZ,        VertexFetch, Plain, B(1, 15, 3),  B(1, 15, 3))                                             \
    F(VtxDstSelW,        VertexFetch, Plain, B(1, 18, 3),  B(1, 18, 3))                                             \
    F(VtxUseConstFields, VertexFetch, Plain, B(1, 21, 1),  B(1, 21, 1))                                             \
    F(VtxDataFormat,     VertexFetch, Plain, B(1, 22, 6),  B(1, 22, 6))                                             \
    F(VtxOffset,         VertexFetch, Plain, B(2, 0, 16),  B(2, 0, 16))                                             \
    F(VtxMegaFetch,      VertexFetch, Plain, B(2, 19, 1),  B(2, 19, 1))                                             \
    /* Texture-fetch word. */                                                                                       \
    F(TexOpcode,         TextureFetch, Plain, B(0, 0, 5),   B(0, 0, 5))                                             \
    F(TexFetchWholeQuad, TextureFetch, Plain, B(0, 7, 1),   B(0, 7, 1))                                             \
    F(TexResourceId,     TextureFetch, Plain, B(0, 8, 8),   B(0, 8, 8))                                             \
    F(TexSrcGpr,         TextureFetch, Plain, B(0, 16, 7),  B(0, 16, 7))                                            \
    F(TexSrcRel,         TextureFetch, Plain, B(0, 23, 1),  B(0, 23, 1))                                            \
    F(TexDstGpr,         TextureFetch, Plain, B(1, 0, 7),   B(1, 0, 7))                                             \
    F(TexDstRel,         TextureFetch, Plain, B(1, 7, 1),   B(1, 7, 1))                                             \
    F(TexDstSelX,        TextureFetch, Plain, B(1, 9, 3),   B(1, 9, 3))   /* 7: masked */                           \
    F(TexDstSelY,        TextureFetch, Plain, B(1, 12, 3),  B(1, 12, 3))                                            \
    F(TexDstSelZ,        TextureFetch, Plain, B(1, 15, 3),  B(1, 15, 3))                                            \
    F(TexDstSelW,        TextureFetch, Plain, B(1, 18, 3),  B(1, 18, 3))                                            \
    F(TexCoordTypeX,     TextureFetch, Plain, B(1, 28, 1),  B(1, 28, 1))                                            \
    F(TexCoordTypeY,     TextureFetch, Plain, B(1, 29, 1),  B(1, 29, 1))                                            \
    F(TexCoordTypeZ,     TextureFetch, Plain, B(1, 30, 1),  B(1, 30, 1))                                            \
    F(TexCoordTypeW,     TextureFetch, Plain, B(1, 31, 1),  B(1, 31, 1))                                            \
    F(TexOffsetX,        TextureFetch, Plain, B(2, 0, 5),   B(2, 0, 5))                                             \
    F(TexOffsetY,        TextureFetch, Plain, B(2, 5, 5),   B(2, 5, 5))                                             \
    F(TexOffsetZ,        TextureFetch, Plain, B(2, 10, 5),  B(2, 10, 5))                                            \
    F(TexSamplerId,      TextureFetch, Plain, B(2, 15, 5),  B(2, 15, 5))                                            \
    F(TexSrcSelX,        TextureFetch, Plain, B(2, 20, 3),  B(2, 20, 3))                                            \
    F(TexSrcSelY,        TextureFetch, Plain, B(2, 23, 3),  B(2, 23, 3))                                            \
    F(TexSrcSelZ,        TextureFetch, Plain, B(2, 26, 3),  B(2, 26, 3))                                            \
    F(TexSrcSelW,        TextureFetch, Plain, B(2, 29, 3),  B(2, 29, 3))                                            \
    /* Memory-read word. */                                                                                         \
    F(MrdInst,           MemoryRead, Plain, B(0, 0, 5),   B(0, 0, 5))     /* always 2 */                            \
    F(MrdElemSize,       MemoryRead, Plain, B(0, 5, 2),   B(0, 5, 2))                                               \
    F(MrdOp,             MemoryRead, Plain, B(0, 8, 3),   B(0, 8, 3))     /* 0, 1 or 2 */                           \
    F(MrdUncached,       MemoryRead, Plain, B(0, 11, 1),  B(0, 11, 1))                                              \
    F(MrdIndexed,        MemoryRead, Plain, B(0, 12, 1),  B(0, 12, 1))                                              \
    F(MrdW0Bits13,       MemoryRead, Plain, B(0, 13, 2),  B(0, 13, 2))                                              \
    F(MrdSrcGpr,         MemoryRead, Plain, B(0, 16, 7),  B(0, 16, 7))                                              \
    F(MrdSrcRel,         MemoryRead, Plain, B(0, 23, 1),  B(0, 23, 1))                                              \
    F(MrdSrcSelX,        MemoryRead, Plain, B(0, 24, 2),  B(0, 24, 2))                                              \
    F(MrdBurstCount,     MemoryRead, Plain, B(0, 26, 4),  B(0, 26, 4))                                              \
    F(MrdDstGpr,         MemoryRead, Plain, B(1, 0, 7),   B(1, 0, 7))                                               \
    F(MrdDstRel,         MemoryRead, Plain, B(1, 7, 1),   B(1, 7, 1))                                               \
    F(MrdDstSelX,        MemoryRead, Plain, B(1, 9, 3),   B(1, 9, 3))                                               \
    F(MrdDstSelY,        MemoryRead, Plain, B(1, 12, 3),  B(1, 12, 3))                                              \
    F(MrdDstSelZ,        MemoryRead, Plain, B(1, 15, 3),  B(1, 15, 3))                                              \
    F(MrdDstSelW,        MemoryRead, Plain, B(1, 18, 3),  B(1, 18, 3))                                              \
    F(MrdDataFormat,     MemoryRead, Plain, B(1, 22, 6),  B(1, 22, 6))                                              \
    F(MrdNumFormatAll,   MemoryRead, Plain, B(1, 28, 2),  B(1, 28, 2))                                              \
    F(MrdFormatCompAll,  MemoryRead, Plain, B(1, 30, 1),  B(1, 30, 1))                                              \
    F(MrdSrfModeAll,     MemoryRead, Plain, B(1, 31, 1),  B(1, 31, 1))                                              \
    F(MrdArrayBase,      MemoryRead, Plain, B(2, 0, 13),  B(2, 0, 13))                                              \
    F(MrdEndianSwap,     MemoryRead, Plain, B(2, 16, 2),  B(2, 16, 2))                                              \
    F(MrdW2Bit19,        MemoryRead, Plain, B(2, 19, 1),  B(2, 19, 1))                                              \
    F(MrdArraySize,      MemoryRead, Plain, B(2, 20, 12), B(2, 20, 12))                                             \
    /* Memory-access word, read form. */                                                                            \
    F(MemReadInst,       MemoryAccess, Plain, B(0, 0, 5),  B(0, 0, 5))    /* 2 */                                   \
    F(MemReadOp,         MemoryAccess, Plain, B(0, 8, 3),  B(0, 8, 3))    /* 7, or 5 into LDS */                    \
    F(MemReadSrcGpr,     MemoryAccess, Plain, B(0, 11, 7), B(0, 11, 7))                                             \
    F(MemReadSrcRelMode, MemoryAccess, Plain, B(0, 18, 2), B(0, 18, 2))                                             \
    F(MemReadSrcSelX,    MemoryAccess, Plain, B(0, 20, 3), B(0, 20, 3))                                             \
    F(MemReadSrcSelY,    MemoryAccess, Plain, B(0, 23, 3), B(0, 23, 3))                                             \
    F(MemReadW0Bits26,   MemoryAccess, Plain, B(0, 26, 6), B(0, 26, 6))                                             \
    F(MemReadDstGpr,     MemoryAccess, Plain, B(1, 0, 7),  B(1, 0, 7))                                              \
    F(MemReadDstRelMode, MemoryAccess, Plain, B(1, 7, 2),  B(1, 7, 2))                                              \
    F(MemReadWriteX,     MemoryAccess, Plain, B(1, 9, 1),  B(1, 9, 1))                                              \
    F(MemReadWriteY,     MemoryAccess, Plain, B(1, 10, 1), B(1, 10, 1))                                             \
    F(MemReadWriteZ,     MemoryAccess, Plain, B(1, 11, 1), B(1, 11, 1))                                             \
    F(MemReadWriteW,     MemoryAccess, Plain, B(1, 12, 1), B(1, 12, 1))                                             \
    F(MemReadW1Bit16,    MemoryAccess, Plain, B(1, 16, 1), B(1, 16, 1))                                             \
    F(MemReadW1Bit17,    MemoryAccess, Plain, B(1, 17, 1), B(1, 17, 1))                                             \
    F(MemReadW1Bits20,   MemoryAccess, Plain, B(1, 20, 3), B(1, 20, 3))                                             \
    /* Memory-access word, write form. */                                                                           \
    F(MemWriteInst,      MemoryAccess, Plain, B(0, 0, 5),  B(0, 0, 5))    /* 2 */                                   \
    F(MemWriteOp,        MemoryAccess, Plain, B(0, 8, 3),  B(0, 8, 3))    /* 6, or 4 into LDS */                    \
    F(MemWriteSrcGpr,    MemoryAccess, Plain, B(0, 11, 7), B(0, 11, 7))                                             \
    F(MemWriteSrcRelMode, MemoryAccess, Plain, B(0, 18, 2), B(0, 18, 2))                                            \
    F(MemWriteSelX,      MemoryAccess, Plain, B(0, 20, 3), B(0, 20, 3))                                             \
    F(MemWriteSelY,      MemoryAccess, Plain, B(0, 23, 3), B(0, 23, 3))                                             \
    F(MemWriteSelZ,      MemoryAccess, Plain, B(0, 26, 3), B(0, 26, 3))                                             \
    F(MemWriteSelW,      MemoryAccess, Plain, B(0, 29, 3), B(0, 29, 3))                                             \
    F(MemWriteW1Bits0,   MemoryAccess, Plain, B(1, 0, 6),  B(1, 0, 6))                                              \
    F(MemWriteW1Bits16,  MemoryAccess, Plain, B(1, 16, 7), B(1, 16, 7))                                             \
    F(MemWriteW1Bit31,   MemoryAccess, Plain, B(1, 31, 1), B(1, 31, 1))                                             \
    /* Image-fetch word: the counters, the memory and the tessellation factors of the global data share, which only \
       the second generation has. The word reads one register through the selects of its source, and returns at    \
       most one dword, into the channel of its destination register that the first destination channel names, or   \
       two, the high one into the channel that the second names, when it accesses a pair. */                        \
    F(ImgOpcode,         ImageFetch, Plain, N(), B(0, 0, 5))    /* VliwFetchOp of kind Image */                     \
    F(ImgReturns,        ImageFetch, Plain, N(), B(0, 5, 1))    /* the dword before the operation comes back */      \
    F(ImgLaneSteps,      ImageFetch, Plain, N(), B(0, 6, 1))    /* a step for each lane, not one for the wave */     \
    F(ImgPair,           ImageFetch, Plain, N(), B(0, 7, 1))    /* an access of two dwords as one 64-bit value */    \
    F(ImgResourceId,     ImageFetch, Plain, N(), B(0, 8, 8))    /* the counter, when no source channel names it */   \
    F(ImgSrcGpr,         ImageFetch, Plain, N(), B(0, 16, 7))                                                       \
    F(ImgSrcKind,        ImageFetch, Plain, N(), B(0, 23, 2))   /* 0 the registers; no other file is read */         \
    F(ImgDstGpr,         ImageFetch, Plain, N(), B(1, 0, 7))                                                        \
    F(ImgDstKind,        ImageFetch, Plain, N(), B(1, 7, 2))    /* 0 the registers; no other file is written */      \
    F(ImgDstChan,        ImageFetch, Plain, N(), B(1, 9, 3))    /* 0-3, or 7: nothing comes back */                  \
    F(ImgDstChan1,       ImageFetch, Plain, N(), B(1, 12, 3))   /* of a second to fourth dword: 7, none has them */  \
    F(ImgDstChan2,       ImageFetch, Plain, N(), B(1, 15, 3))                                                       \
    F(ImgDstChan3,       ImageFetch, Plain, N(), B(1, 18, 3))                                                       \
    F(ImgSrcSelX,        ImageFetch, Plain, N(), B(2, 20, 3))   /* 4 or more: the channel is not read */             \
    F(ImgSrcSelY,        ImageFetch, Plain, N(), B(2, 23, 3))                                                       \
    F(ImgSrcSelZ,        ImageFetch, Plain, N(), B(2, 26, 3))
// clang-format on

enum class VliwField : uint16_t {
#define YUB_VLIW_FIELD_ENUM(name, kind, setter, first, second) name,
    YUB_VLIW_FIELDS(YUB_VLIW_FIELD_ENUM)
#undef YUB_VLIW_FIELD_ENUM
};

struct VliwFieldRow {
    VliwField field;
    const char* name;
    VliwWordKind kind;
    VliwSetter setter;
    VliwFieldLayout layout[2];  // Per generation.

    constexpr const VliwFieldLayout& Layout(VliwGeneration generation) const {
        return layout[generation == VliwGeneration::First ? 0 : 1];
    }
    // The widest value the field holds in a generation (0 for a field it does not have).
    constexpr uint32_t Width(VliwGeneration generation) const {
        return Layout(generation).low.width + Layout(generation).high.width;
    }
};

std::span<const VliwFieldRow> VliwFieldRows();
const VliwFieldRow& VliwFieldRowOf(VliwField field);

// The control-flow opcodes that the emitters ask the accessors for by role; the same in both generations.
enum class VliwCfRole : uint8_t {
    MemoryExport,      // A memory read or write through an export word.
    TextureClause,     // Closes fetch clauses of the texture and memory kinds.
    VertexClause,      // Closes fetch clauses of the vertex kind.
    IndexedTexClause,  // Closes the fetch clause of an indexed image fetch.
    ImageClause,       // Closes a fetch clause of image-fetch words.
    LoopStart,
    LoopStartDefault,
    RepStart,
    LoopContinue,
    LoopBreak,
    Push,
    Else,
    Pop,
    WaitAck,
    Filler,
    LastExport,
    RingWrite,
    BufferWrite,        // A write or atomic operation on a view, of a view that has a type or of one that has none.
    BufferWriteSimple,  // A write of one or two dwords whose address lies in the data register's w.
};

// The operations of the accessor interface by position, as other code names them: a setter or getter of a field,
// a fixed setter, the no-op setters and zero getters of fields that neither generation has, and the target values.
enum class VliwAccessorKind : uint8_t {
    Setter,
    Getter,
    SelectorSetter,  // Of set 0 with selector 0, of set 1 otherwise.
    SelectorGetter,
    FixedSetter,  // Writes `fixed`, or for the memory-access operations 5 or 4 on a true argument.
    NoOpSetter,
    ZeroGetter,
    NoOpGetter,  // Returns nothing.
    TargetValue,
};

struct VliwAccessorOperation {
    VliwAccessorKind kind = VliwAccessorKind::NoOpSetter;
    VliwField field = VliwField::CfAddr;   // Also set 1 of a selector pair.
    VliwField field0 = VliwField::CfAddr;  // Set 0 of a selector pair.
    uint32_t fixed = 0;
};

inline constexpr uint32_t kAccessorOperationCount = 463;
const VliwAccessorOperation& VliwAccessorOperationAt(uint32_t position);

// The field accessors of one generation. Setters write the low bits of the value, as wide as the field, and leave
// every other bit of the words alone; getters return the field zero-extended. A field the generation does not have
// is set as a no-op and read as 0.
class VliwFieldAccessors {
public:
    explicit constexpr VliwFieldAccessors(VliwGeneration generation) : generation_(generation) {}

    constexpr VliwGeneration Generation() const { return generation_; }

    void Set(VliwField field, uint32_t* words, uint32_t value) const;
    uint32_t Get(VliwField field, const uint32_t* words) const;

#define YUB_VLIW_FIELD_ACCESSORS(name, kind, setter, first, second) \
    void Set##name(uint32_t* words, uint32_t value) const {         \
        Set(VliwField::name, words, value);                         \
    }                                                               \
    uint32_t name(const uint32_t* words) const {                    \
        return Get(VliwField::name, words);                         \
    }
    YUB_VLIW_FIELDS(YUB_VLIW_FIELD_ACCESSORS)
#undef YUB_VLIW_FIELD_ACCESSORS

    // The constant-cache fields of an ALU-clause word by set: selector 0 is set 0, any other selector set 1.
    void SetKcacheBank(uint32_t* words, uint32_t value, uint32_t selector) const;
    uint32_t KcacheBank(const uint32_t* words, uint32_t selector) const;
    void SetKcacheMode(uint32_t* words, uint32_t value, uint32_t selector) const;
    uint32_t KcacheMode(const uint32_t* words, uint32_t selector) const;
    void SetKcacheAddr(uint32_t* words, uint32_t value, uint32_t selector) const;
    uint32_t KcacheAddr(const uint32_t* words, uint32_t selector) const;

    // Fixed setters.
    void SetCfOpcode40(uint32_t* words) const;
    // Memory operation of a memory-access word: 5 (read) or 4 (write) into LDS, else 7 or 6.
    void SetMemReadOpFor(uint32_t* words, bool lds) const;
    void SetMemWriteOpFor(uint32_t* words, bool lds) const;
    void SetMrdOp0(uint32_t* words) const {
        SetMrdOp(words, 0);
    }
    void SetMrdOp1(uint32_t* words) const {
        SetMrdOp(words, 1);
    }
    void SetMrdOp2(uint32_t* words) const {
        SetMrdOp(words, 2);
    }
    void SetMrdInst2(uint32_t* words) const {
        SetMrdInst(words, 2);
    }

    // The operation at a position of the interface on a word: setters and fixed setters write, getters return the
    // field (0 for the no-op and zero ones, and for a position that is a target value).
    void SetAt(uint32_t position, uint32_t* words, uint32_t value, uint32_t selector = 0) const;
    uint32_t GetAt(uint32_t position, const uint32_t* words, uint32_t selector = 0) const;
    // A target value at a position of 425-462: the control-flow opcode constants and the lookups by argument.
    uint32_t TargetValueAt(uint32_t position, uint32_t argument = 0, uint32_t second = 0) const;

    // Target values.

    // The no-operation ALU word of a slot 0-4 (x, y, z, w, scalar): opcode Nop reading the previous group's result
    // of its own channel in both sources, writing nothing.
    VliwWord64 GetNopGroupWord(uint32_t slot) const;
    uint32_t CfOpcodeFor(VliwCfRole role) const;
    // The constant-cache lock mode of a lock of `count` constants: 1 for sixteen, else 2.
    static uint32_t KcacheModeFor(uint32_t count) {
        return count == 16 ? 1 : 2;
    }
    // The export opcode of a stream-out write for stream-out index `index`.
    uint32_t StreamOutOpcode(uint32_t index) const;
    // The ALU opcode to encode for `opcode` under a chip's workaround word (only its low byte counts).
    uint32_t RemapOpcode(uint32_t workarounds, uint32_t opcode) const {
        return RemapVliwAluOpcode(workarounds, opcode);
    }

private:
    VliwGeneration generation_;
};

}  // namespace yub::vliw

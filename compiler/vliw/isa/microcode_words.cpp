/*
 * Packs and unpacks the bit fields of microcode words for two hardware generations from one table
 * of layouts. Set and Get find the field's row, pick the layout of the accessor's generation and
 * pass its one or two bit ranges to Write and Read. A second table turns the numbered positions of
 * an interface into such accesses, fixed writes or no-ops, which SetAt and GetAt carry out, while
 * TargetValueAt answers the positions that ask for a value. The words belong to the caller and
 * must hold defined values beforehand, since a write keeps the bits around its field. Both tables
 * are compile-time constants, and checks on the layouts stop the build when a field is misplaced.
 */
#include "compiler/vliw/isa/microcode_words.h"

#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/select_codes.h"
#include "support/assert.h"
#include "support/bits.h"

namespace yub::vliw {
namespace {

// A field in one piece: B(1, 7, 11) is bits 7 to 17 of word 1. The second range stays empty, and
// its width of 0 is what tells Set and Get that there is no upper part.
constexpr VliwFieldLayout B(uint8_t word, uint8_t first, uint8_t width) {
    return {{word, first, width}, {}};
}
// A field whose value bits above `low`'s width lie in `high`.
constexpr VliwFieldLayout S(VliwFieldLayout low, VliwFieldLayout high) {
    // Only the low range of each argument is used, so both arguments have to be one-piece layouts;
    // an upper range in either would be dropped.
    return {low.low, high.low};
}
// A field the generation does not have.
constexpr VliwFieldLayout N() {
    // Both ranges have width 0, so writing such a field changes nothing and reading it gives 0.
    // Callers can thus use one code path for both generations.
    return {};
}

// The field list is expanded in place, one row for each entry, and the order of the list becomes
// the index of the row. The entry's two layouts are kept side by side, the first generation's at
// index 0.
constexpr VliwFieldRow kRows[] = {
#define YUB_VLIW_FIELD_ROW(name, kind, setter, first, second) \
    {VliwField::name, #name, VliwWordKind::kind, VliwSetter::setter, {first, second}},
    YUB_VLIW_FIELDS(YUB_VLIW_FIELD_ROW)
#undef YUB_VLIW_FIELD_ROW
};

// A width of 0 passes whatever the word, which lets absent fields and unused upper ranges through.
// The sum is computed as int, so the 8-bit members cannot wrap: first 31 with width 2 gives 33 and
// is refused.
constexpr bool Fits(VliwBits bits, VliwWordKind kind) {
    return bits.width == 0 || (bits.word < WordCount(kind) && bits.first + bits.width <= 32);
}

constexpr bool RowsAreSound() {
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const VliwFieldRow& row = kRows[i];
        // LayoutOf and VliwFieldRowOf index the table with the enum value, so a row out of order
        // would make them return another field's layout.
        if (static_cast<size_t>(row.field) != i) {
            return false;
        }
        for (const VliwFieldLayout& layout : row.layout) {
            if (!Fits(layout.low, row.kind) || !Fits(layout.high, row.kind)) {
                return false;
            }
            // Set reduces a Boolean value to 0 or 1, which fits exactly one bit. As this holds for
            // both layouts, a field that one generation lacks cannot be declared Boolean, for its
            // width there is 0.
            if (row.setter == VliwSetter::Boolean && layout.low.width != 1) {
                return false;
            }
        }
    }
    return true;
}
static_assert(RowsAreSound(), "every field lies inside its word, in enum order");

// The generations differ in exactly four fields, besides those of the image-fetch word, which the first has none of.
constexpr size_t DifferingFields() {
    size_t count = 0;
    for (const VliwFieldRow& row : kRows) {
        // The condition of the ternary is the whole of the || expression, so a row counts as 1
        // only if its layouts differ and it is not an image-fetch row.
        count += row.layout[0] == row.layout[1] || row.kind == VliwWordKind::ImageFetch ? 0 : 1;
    }
    return count;
}
// Editing one generation's layout of a field that both share raises the count and fails here. A
// deliberate new difference has to change this number too.
static_assert(DifferingFields() == 4);
constexpr bool ImageFieldsAreSecondGenerationOnly() {
    for (const VliwFieldRow& row : kRows) {
        // Both halves are needed: the first refuses an image field that the first generation could
        // write, the second one that neither generation has and that would silently be lost.
        if (row.kind == VliwWordKind::ImageFetch && (row.layout[0] != N() || row.layout[1] == N())) {
            return false;
        }
    }
    return true;
}
static_assert(ImageFieldsAreSecondGenerationOnly());

// A constant expression, so that the assertions below can use it; VliwFieldRowOf does the same
// lookup at run time.
constexpr VliwFieldLayout LayoutOf(VliwField field, VliwGeneration generation) {
    return kRows[static_cast<size_t>(field)].Layout(generation);
}
// The offsets that leave the process, asserted where they differ or are easy to get wrong.
static_assert(LayoutOf(VliwField::AluOpcode, VliwGeneration::First) == B(1, 8, 10));
// The opcode ends at bit 17 in both generations and grows downwards by one bit, from bits 8-17 to
// bits 7-17.
static_assert(LayoutOf(VliwField::AluOpcode, VliwGeneration::Second) == B(1, 7, 11));
static_assert(LayoutOf(VliwField::OutputModifier, VliwGeneration::First) == B(1, 6, 2));
// The modifier moves down with the wider opcode: at its first-generation place, bits 6-7, its
// upper bit would collide with the opcode's new lowest bit 7.
static_assert(LayoutOf(VliwField::OutputModifier, VliwGeneration::Second) == B(1, 5, 2));
// Four value bits in two places. A count of 10, binary 1010, puts 010 into bits 10-12 and its top
// bit into bit 19.
static_assert(LayoutOf(VliwField::CfCount, VliwGeneration::Second) == S(B(1, 10, 3), B(1, 19, 1)));
// In this generation a write of the flag has no effect and a read gives 0.
static_assert(LayoutOf(VliwField::ClauseIndexFlag, VliwGeneration::Second) == N());
static_assert(LayoutOf(VliwField::CfOpcode, VliwGeneration::First) == B(1, 23, 7));
// Bits 28-29 are also the top two bits of the opcode at bits 23-29, so the class is the opcode
// divided by 32: 0 for the plain opcodes below 32, 1 for the export opcodes 32-63. Writing the
// class after the opcode changes the opcode, and the other way round.
static_assert(LayoutOf(VliwField::CfEncodingClass, VliwGeneration::First) == B(1, 28, 2));
// Overlaps the ALU opcode in the same way: bits 15-17 are the top three of the ten opcode bits at
// 8-17, so this class and the opcode cannot be set independently.
static_assert(LayoutOf(VliwField::AluEncodingClass, VliwGeneration::First) == B(1, 15, 3));
static_assert(LayoutOf(VliwField::Last, VliwGeneration::First) == B(0, 31, 1));

// Replaces the bits of one range and keeps the rest of the word. An empty range returns early, so
// an absent field leaves the words as they were.
void Write(uint32_t* words, VliwBits bits, uint32_t value) {
    if (bits.width == 0) {
        return;
    }
    // A range of width 3 at bit 10 has the mask 0x1C00. The mask is applied to the value as well,
    // so excess upper bits are cut off and never reach a neighbouring field: 9 written there is
    // stored as 1. Set relies on this when it passes the full value of a split field for its low
    // range.
    const uint32_t mask = LowMask(bits.width) << bits.first;
    words[bits.word] = (words[bits.word] & ~mask) | ((value << bits.first) & mask);
}

// Returns the range shifted down to bit 0. The test for width 0 gives absent fields the value 0
// without looking at the words.
uint32_t Read(const uint32_t* words, VliwBits bits) {
    return bits.width == 0 ? 0 : ExtractBits(words[bits.word], bits.first, bits.width);
}

// The positions of the interface's field pairs: position n sets the field, n + 1 gets it.
struct FieldPair {
    // The setter's position; the getter takes the next one, so two entries must lie at least two
    // apart.
    uint32_t position;
    VliwField field;
};
// Sorted by position. Numbers that are skipped here belong to accesses that are no plain pair, and
// BuildOperations fills those in itself. Setters are at even positions up to 112 and change parity
// several times after that, so the parity of a position does not tell its direction. A field may
// occur twice: CfCond is reached from 8 and from 150, VtxOffset from 46 and from 421.
constexpr FieldPair kFieldPairs[] = {{0, VliwField::AluOpcode},
                                     {2, VliwField::CfOpcode},
                                     {6, VliwField::ExpOpcode},
                                     {8, VliwField::CfCond},
                                     {10, VliwField::OutputModifier},
                                     {12, VliwField::ClauseIndexFlag},
                                     {14, VliwField::FetchWord3},
                                     {16, VliwField::VtxFetchOpcode},
                                     {18, VliwField::VtxDstGpr},
                                     {20, VliwField::VtxBufferId},
                                     {22, VliwField::VtxFetchType},
                                     {24, VliwField::VtxMegaFetchCount},
                                     {26, VliwField::VtxSrcGpr},
                                     {28, VliwField::VtxSrcRel},
                                     {30, VliwField::VtxSrcSelX},
                                     {32, VliwField::VtxDstSelX},
                                     {34, VliwField::VtxDstSelY},
                                     {36, VliwField::VtxDstSelZ},
                                     {38, VliwField::VtxDstSelW},
                                     {40, VliwField::VtxUseConstFields},
                                     {42, VliwField::VtxDataFormat},
                                     {44, VliwField::VtxMegaFetch},
                                     {46, VliwField::VtxOffset},
                                     {48, VliwField::CfBarrier},
                                     {50, VliwField::DstGpr},
                                     {52, VliwField::DstChan},
                                     {54, VliwField::WriteMask},
                                     {56, VliwField::DstRel},
                                     {58, VliwField::Clamp},
                                     {60, VliwField::PredSel},
                                     {62, VliwField::AluOpcode3},
                                     {66, VliwField::AluBit5Flag},
                                     {68, VliwField::IndexMode},
                                     {70, VliwField::Last},
                                     {72, VliwField::Src0Abs},
                                     {74, VliwField::Src0Neg},
                                     {76, VliwField::Src1Neg},
                                     {78, VliwField::Src2Neg},
                                     {80, VliwField::Src1Abs},
                                     {82, VliwField::Src0Chan},
                                     {84, VliwField::Src1Chan},
                                     {86, VliwField::Src2Chan},
                                     {88, VliwField::Src0Rel},
                                     {90, VliwField::Src1Rel},
                                     {92, VliwField::Src2Rel},
                                     {94, VliwField::Src0Sel},
                                     {96, VliwField::Src1Sel},
                                     {98, VliwField::Src2Sel},
                                     {102, VliwField::UpdatePred},
                                     {104, VliwField::UpdateExecMask},
                                     {108, VliwField::AluEncodingClass},
                                     {110, VliwField::CfEncodingClass},
                                     {112, VliwField::BankSwizzle},
                                     {115, VliwField::ExpBarrier},
                                     {117, VliwField::ClauseBarrier},
                                     {119, VliwField::ExpArraySize},
                                     {121, VliwField::MrdArraySize},
                                     {123, VliwField::ExpArrayBase},
                                     {125, VliwField::MrdArrayBase},
                                     {127, VliwField::ClauseOpcode},
                                     {129, VliwField::ClauseAddr},
                                     {131, VliwField::CfAddr},
                                     {141, VliwField::ClauseCount},
                                     {143, VliwField::ClauseWholeQuadMode},
                                     {146, VliwField::CfCallCount},
                                     {148, VliwField::CfConst},
                                     {150, VliwField::CfCond},
                                     {153, VliwField::CfPopCount},
                                     {155, VliwField::CfValidPixelMode},
                                     {157, VliwField::ExpValidPixelMode},
                                     {160, VliwField::MemReadW0Bits26},
                                     {162, VliwField::MemReadSrcGpr},
                                     {164, VliwField::MemReadSrcRelMode},
                                     {166, VliwField::MemReadSrcSelX},
                                     {168, VliwField::MemReadSrcSelY},
                                     {170, VliwField::MemReadInst},
                                     {172, VliwField::MemReadW1Bit16},
                                     {174, VliwField::MemReadDstGpr},
                                     {176, VliwField::MemReadDstRelMode},
                                     {178, VliwField::MemReadWriteW},
                                     {180, VliwField::MemReadWriteX},
                                     {182, VliwField::MemReadWriteY},
                                     {184, VliwField::MemReadWriteZ},
                                     {186, VliwField::MemReadW1Bits20},
                                     {188, VliwField::MemReadW1Bit17},
                                     {191, VliwField::MemWriteSrcGpr},
                                     {193, VliwField::MemWriteSrcRelMode},
                                     {195, VliwField::MemWriteSelW},
                                     {197, VliwField::MemWriteSelX},
                                     {199, VliwField::MemWriteSelY},
                                     {201, VliwField::MemWriteSelZ},
                                     {203, VliwField::MemWriteInst},
                                     {205, VliwField::MemWriteW1Bits0},
                                     {207, VliwField::MemWriteW1Bits16},
                                     {209, VliwField::MemWriteW1Bit31},
                                     {211, VliwField::ExpElemSize},
                                     {213, VliwField::ExpIndexGpr},
                                     {215, VliwField::ExpRwGpr},
                                     {217, VliwField::ExpType},
                                     {219, VliwField::ExpBurstCount},
                                     {221, VliwField::ExpEndOfProgram},
                                     {223, VliwField::ExpCompMask},
                                     {225, VliwField::ExpSelW},
                                     {227, VliwField::ExpSelX},
                                     {229, VliwField::ExpSelY},
                                     {231, VliwField::ExpSelZ},
                                     {306, VliwField::MrdBurstCount},
                                     {308, VliwField::MrdElemSize},
                                     {310, VliwField::MrdIndexed},
                                     {315, VliwField::MrdW0Bits13},
                                     {317, VliwField::MrdSrcGpr},
                                     {319, VliwField::MrdSrcRel},
                                     {321, VliwField::MrdSrcSelX},
                                     {323, VliwField::MrdUncached},
                                     {328, VliwField::MrdDataFormat},
                                     {330, VliwField::MrdDstGpr},
                                     {332, VliwField::MrdDstRel},
                                     {334, VliwField::MrdDstSelW},
                                     {336, VliwField::MrdDstSelX},
                                     {338, VliwField::MrdDstSelY},
                                     {340, VliwField::MrdDstSelZ},
                                     {342, VliwField::MrdFormatCompAll},
                                     {344, VliwField::MrdNumFormatAll},
                                     {346, VliwField::MrdSrfModeAll},
                                     {348, VliwField::MrdEndianSwap},
                                     {350, VliwField::MrdW2Bit19},
                                     {352, VliwField::TexFetchWholeQuad},
                                     {354, VliwField::TexResourceId},
                                     {356, VliwField::TexSrcGpr},
                                     {358, VliwField::TexSrcRel},
                                     {360, VliwField::TexOpcode},
                                     {371, VliwField::TexCoordTypeW},
                                     {373, VliwField::TexCoordTypeX},
                                     {375, VliwField::TexCoordTypeY},
                                     {377, VliwField::TexCoordTypeZ},
                                     {379, VliwField::TexDstGpr},
                                     {381, VliwField::TexDstRel},
                                     {383, VliwField::TexDstSelW},
                                     {385, VliwField::TexDstSelX},
                                     {387, VliwField::TexDstSelY},
                                     {389, VliwField::TexDstSelZ},
                                     {391, VliwField::TexOffsetX},
                                     {393, VliwField::TexOffsetY},
                                     {395, VliwField::TexOffsetZ},
                                     {397, VliwField::TexSamplerId},
                                     {399, VliwField::TexSrcSelW},
                                     {401, VliwField::TexSrcSelX},
                                     {403, VliwField::TexSrcSelY},
                                     {405, VliwField::TexSrcSelZ},
                                     {411, VliwField::VtxFetchType},
                                     {413, VliwField::VtxDstSelW},
                                     {415, VliwField::VtxDstSelX},
                                     {417, VliwField::VtxDstSelY},
                                     {419, VliwField::VtxDstSelZ},
                                     {421, VliwField::VtxOffset}};

// Builds the table from position to operation in layers: first a harmless default, then the pairs,
// then the single positions and ranges. Later assignments replace earlier ones, so the order of
// the steps matters wherever a range of stubs is laid down before its real fields.
constexpr std::array<VliwAccessorOperation, kAccessorOperationCount> BuildOperations() {
    using enum VliwAccessorKind;
    std::array<VliwAccessorOperation, kAccessorOperationCount> ops{};
    // A position that no step below names stays a setter that does nothing.
    for (auto& op : ops) {
        op.kind = NoOpSetter;
    }
    // Enters the field in both field slots, so that a selector makes no difference to it. CfAddr
    // only fills the slots for kinds that use no field; SetAt and GetAt do not look at it for
    // those.
    const auto set = [&](uint32_t n, VliwAccessorKind kind, VliwField field = VliwField::CfAddr, uint32_t fixed = 0) {
        ops[n] = {kind, field, field, fixed};
    };
    // The entry {115, ExpBarrier}, for instance, makes 115 its setter and 116 its getter.
    for (const FieldPair& pair : kFieldPairs) {
        set(pair.position, Setter, pair.field);
        set(pair.position + 1, Getter, pair.field);
    }
    set(4, FixedSetter, VliwField::CfOpcode, static_cast<uint32_t>(VliwCfOp::ExportDone));
    set(5, NoOpGetter);
    set(64, NoOpSetter);
    set(65, NoOpSetter);
    set(100, NoOpSetter);
    set(101, NoOpSetter);
    set(106, NoOpSetter);
    set(107, ZeroGetter);
    set(114, ZeroGetter);
    // Written out because these operations need two different fields, which the helper cannot
    // express. The selector passed to SetAt or GetAt chooses between them at each call.
    ops[133] = {SelectorSetter, VliwField::KcacheBank1, VliwField::KcacheBank0};
    ops[134] = {SelectorGetter, VliwField::KcacheBank1, VliwField::KcacheBank0};
    ops[135] = {SelectorSetter, VliwField::KcacheMode1, VliwField::KcacheMode0};
    ops[136] = {SelectorGetter, VliwField::KcacheMode1, VliwField::KcacheMode0};
    ops[137] = {SelectorSetter, VliwField::KcacheAddr1, VliwField::KcacheAddr0};
    ops[138] = {SelectorGetter, VliwField::KcacheAddr1, VliwField::KcacheAddr0};
    set(139, NoOpSetter);
    set(140, ZeroGetter);
    set(145, Setter, VliwField::ExpWholeQuadMode);
    set(152, Setter, VliwField::CfCount);
    set(159, FixedSetter, VliwField::MemReadOp, 7);
    set(190, FixedSetter, VliwField::MemWriteOp, 6);
    // The buffer form of export words: setters at the odd positions, getters after them.
    for (uint32_t n = 233; n <= 250; ++n) {
        set(n, n % 2 == 1 ? NoOpSetter : ZeroGetter);
    }
    // Has to follow the loop above, which would otherwise turn these seven pairs back into stubs.
    // Positions 239, 240, 249 and 250 are not named here and stay stubs: writes do nothing and
    // reads give 0.
    for (const auto& [n, field] :
         {std::pair{233u, VliwField::ExpBufferAck}, std::pair{235u, VliwField::ExpBufferId},
          std::pair{237u, VliwField::ExpBufferOp}, std::pair{241u, VliwField::ExpBufferAckMode},
          std::pair{243u, VliwField::ExpBufferAddrGpr}, std::pair{245u, VliwField::ExpBufferAddrChan},
          std::pair{247u, VliwField::ExpBufferDataGpr}}) {
        set(n, Setter, field);
        set(n + 1, Getter, field);
    }
    // GetAt returns 0 for this kind just as it does for ZeroGetter.
    for (uint32_t n = 251; n <= 253; ++n) {
        set(n, NoOpGetter);
    }
    // Stubs for the whole range, which the image-fetch fields then partly replace. What remains is
    // 254, 271 to 274 and 289 to 293.
    for (uint32_t n = 254; n <= 293; ++n) {
        set(n, n % 2 == 0 ? ZeroGetter : NoOpSetter);
    }
    // The image-fetch word: setters at the odd positions, getters after them.
    for (const auto& [n, field] : {std::pair{255u, VliwField::ImgSrcGpr}, std::pair{257u, VliwField::ImgSrcKind},
                                   std::pair{259u, VliwField::ImgSrcSelX}, std::pair{261u, VliwField::ImgSrcSelY},
                                   std::pair{263u, VliwField::ImgSrcSelZ}, std::pair{265u, VliwField::ImgDstGpr},
                                   std::pair{267u, VliwField::ImgDstKind}, std::pair{269u, VliwField::ImgOpcode},
                                   std::pair{275u, VliwField::ImgResourceId}, std::pair{277u, VliwField::ImgReturns},
                                   std::pair{279u, VliwField::ImgLaneSteps}, std::pair{281u, VliwField::ImgDstChan},
                                   std::pair{283u, VliwField::ImgDstChan1}, std::pair{285u, VliwField::ImgDstChan2},
                                   std::pair{287u, VliwField::ImgDstChan3}}) {
        set(n, Setter, field);
        set(n + 1, Getter, field);
    }
    // The parity is the reverse of the range before: even positions are the setters here, so 294
    // ignores a write and 295 reads as 0.
    for (uint32_t n = 294; n <= 304; ++n) {
        set(n, n % 2 == 0 ? NoOpSetter : ZeroGetter);
    }
    set(305, ZeroGetter);
    set(312, FixedSetter, VliwField::MrdOp, 0);
    set(313, FixedSetter, VliwField::MrdOp, 1);
    set(314, FixedSetter, VliwField::MrdOp, 2);
    set(325, NoOpSetter);
    set(326, ZeroGetter);
    set(327, FixedSetter, VliwField::MrdInst, 2);
    set(362, NoOpGetter);
    // Back to setters at the odd positions.
    for (uint32_t n = 363; n <= 370; ++n) {
        set(n, n % 2 == 1 ? NoOpSetter : ZeroGetter);
    }
    set(407, Setter, VliwField::VtxBufferId);
    set(408, NoOpSetter);
    set(409, Getter, VliwField::VtxBufferId);
    set(410, ZeroGetter);
    set(423, NoOpSetter);
    // Through SetAt these positions do nothing and through GetAt they give 0; their results come
    // from TargetValueAt, which needs no words.
    for (uint32_t n = 424; n <= 460; ++n) {
        set(n, TargetValue);
    }
    set(461, ZeroGetter);
    set(462, TargetValue);
    return ops;
}

// Evaluated by the compiler, so a position beyond the end of the array in BuildOperations is a
// build error, not a stray write at run time.
constexpr std::array<VliwAccessorOperation, kAccessorOperationCount> kOperations = BuildOperations();

// The control-flow opcode constants at positions 425-457, the same in both generations.
constexpr uint32_t kTargetConstants[] = {
    37,
    0,
    1,
    2,
    4,
    6,
    7,
    8,
    9,
    11,
    13,
    14,
    26,
    14,
    26,
    // 440-443: the ALU opcodes of the lane counts' channel pairs, the high slot's and the low slot's of each.
    static_cast<uint32_t>(VliwAluOp::CountLowerLanesHi),
    static_cast<uint32_t>(VliwAluOp::CountLowerLanesLo),
    static_cast<uint32_t>(VliwAluOp::CountBits64Hi),
    static_cast<uint32_t>(VliwAluOp::CountBits64Lo),
    0,
    0,
    0,
    0,
    0,
    // 449-451: the buffer-write words of both forms, which have an opcode of their own.
    static_cast<uint32_t>(VliwCfOp::BufferWrite),
    static_cast<uint32_t>(VliwCfOp::BufferWrite),
    static_cast<uint32_t>(VliwCfOp::BufferWrite),
    // 452 closes the fetch clause of an indexed image fetch; it has an opcode of its own.
    static_cast<uint32_t>(VliwCfOp::IndexedTexClause),
    0,
    0,
    40,
    0,
    0,
};
// The index is the position less 425, so a row left out or added would shift the answers of all
// positions after it. Position 440, for instance, has to be at index 15, the first of the ALU
// opcodes.
static_assert(std::size(kTargetConstants) == 457 - 425 + 1);

}  // namespace

// The reference is to the constant table and stays valid for the life of the program. The position
// must be below the count, as it is used as an index directly.
const VliwAccessorOperation& VliwAccessorOperationAt(uint32_t position) {
    YUB_ASSERT(position < kAccessorOperationCount);
    return kOperations[position];
}

// Carries out a position as a write. The selector matters only to the selector kinds and the value
// only where the operation does not fix it.
void VliwFieldAccessors::SetAt(uint32_t position, uint32_t* words, uint32_t value, uint32_t selector) const {
    const VliwAccessorOperation& op = VliwAccessorOperationAt(position);
    switch (op.kind) {
    case VliwAccessorKind::Setter: Set(op.field, words, value); break;
    // Zero picks the one field and any other selector the other, so selectors above 1 act like 1.
    case VliwAccessorKind::SelectorSetter: Set(selector == 0 ? op.field0 : op.field, words, value); break;
    case VliwAccessorKind::FixedSetter:
        // For the two memory opcodes the value is a flag and not a number. It lowers the fixed
        // opcode by 2, from 7 to 5 for a read and from 6 to 4 for a write, the same results as
        // SetMemReadOpFor and SetMemWriteOpFor give. Only the low byte counts, so 0x100 is false
        // and leaves 7.
        if (op.field == VliwField::MemReadOp || op.field == VliwField::MemWriteOp) {
            Set(op.field, words, (value & 0xFF) != 0 ? op.fixed - 2 : op.fixed);
        } else {
            Set(op.field, words, op.fixed);
        }
        break;
    // Getters, no-op kinds and target values leave the words untouched.
    default: break;
    }
}

// The counterpart of SetAt. Setter positions, stubs and target values all give 0, so a 0 does not
// tell whether a field was read.
uint32_t VliwFieldAccessors::GetAt(uint32_t position, const uint32_t* words, uint32_t selector) const {
    const VliwAccessorOperation& op = VliwAccessorOperationAt(position);
    switch (op.kind) {
    case VliwAccessorKind::Getter: return Get(op.field, words);
    case VliwAccessorKind::SelectorGetter: return Get(selector == 0 ? op.field0 : op.field, words);
    default: return 0;
    }
}

// Answers the positions that yield a number instead of touching words. The argument is used for
// 458, 459 and 462, the second one for 462 alone. Unlike SetAt and GetAt it accepts any position
// and gives 0 for those it does not know, among them 424 and 461.
uint32_t VliwFieldAccessors::TargetValueAt(uint32_t position, uint32_t argument, uint32_t second) const {
    // Both bounds are needed before the subtraction: a position below 425 would wrap around to a
    // huge index.
    if (position >= 425 && position <= 457) {
        return kTargetConstants[position - 425];
    }
    switch (position) {
    case 458: return KcacheModeFor(argument);
    case 459: return StreamOutOpcode(argument);
    case 460: return static_cast<uint32_t>(VliwCfOp::RingWrite);
    case 462: return RemapOpcode(argument, second);
    default: return 0;
    }
}

std::span<const VliwFieldRow> VliwFieldRows() {
    return kRows;
}

const VliwFieldRow& VliwFieldRowOf(VliwField field) {
    // Correct without a search because RowsAreSound has proved that row i describes the field with
    // value i.
    return kRows[static_cast<size_t>(field)];
}

// Writes a field in the accessor's generation. Values that are too wide are cut to the field's
// width without notice, so a range check is up to the caller.
void VliwFieldAccessors::Set(VliwField field, uint32_t* words, uint32_t value) const {
    const VliwFieldRow& row = VliwFieldRowOf(field);
    if (row.setter == VliwSetter::Boolean) {
        // Without this step a true value of 2 would lose its only set bit in the one-bit field and
        // be stored as 0. Bits above the low byte are ignored, so 0x100 counts as false.
        value = (value & 0xFF) != 0 ? 1 : 0;
    }
    const VliwFieldLayout& layout = row.Layout(generation_);
    Write(words, layout.low, value);
    // The upper range takes the value bits that the low one had no room for: with CfCount's second
    // layout, 10 leaves 2 in the low range and 10 >> 3 = 1 in the high one. The test also avoids
    // the shift for a field in one piece, which would be undefined if its width were 32.
    if (layout.high.width != 0) {
        Write(words, layout.high, value >> layout.low.width);
    }
}

// The inverse of Set for values that fit the field.
uint32_t VliwFieldAccessors::Get(VliwField field, const uint32_t* words) const {
    const VliwFieldLayout& layout = VliwFieldRowOf(field).Layout(generation_);
    const uint32_t low = Read(words, layout.low);
    // The shift binds tighter than the or, so the upper part is moved above the low one before
    // they are joined: 2 and 1 of the split CfCount give 2 | 1 << 3 = 10.
    return layout.high.width == 0 ? low : low | Read(words, layout.high) << layout.low.width;
}

// This and the five methods after it are the direct forms of positions 133 to 138. Selector 0
// means the first of the two fields and any other value the second, and setter and getter must be
// given the same selector to meet the same bits.
void VliwFieldAccessors::SetKcacheBank(uint32_t* words, uint32_t value, uint32_t selector) const {
    Set(selector == 0 ? VliwField::KcacheBank0 : VliwField::KcacheBank1, words, value);
}
uint32_t VliwFieldAccessors::KcacheBank(const uint32_t* words, uint32_t selector) const {
    return Get(selector == 0 ? VliwField::KcacheBank0 : VliwField::KcacheBank1, words);
}
void VliwFieldAccessors::SetKcacheMode(uint32_t* words, uint32_t value, uint32_t selector) const {
    Set(selector == 0 ? VliwField::KcacheMode0 : VliwField::KcacheMode1, words, value);
}
uint32_t VliwFieldAccessors::KcacheMode(const uint32_t* words, uint32_t selector) const {
    return Get(selector == 0 ? VliwField::KcacheMode0 : VliwField::KcacheMode1, words);
}
void VliwFieldAccessors::SetKcacheAddr(uint32_t* words, uint32_t value, uint32_t selector) const {
    Set(selector == 0 ? VliwField::KcacheAddr0 : VliwField::KcacheAddr1, words, value);
}
uint32_t VliwFieldAccessors::KcacheAddr(const uint32_t* words, uint32_t selector) const {
    return Get(selector == 0 ? VliwField::KcacheAddr0 : VliwField::KcacheAddr1, words);
}

void VliwFieldAccessors::SetCfOpcode40(uint32_t* words) const {
    // The number comes from the enum, and position 4 of SetAt writes the same one.
    SetCfOpcode(words, static_cast<uint32_t>(VliwCfOp::ExportDone));
}

void VliwFieldAccessors::SetMemReadOpFor(uint32_t* words, bool lds) const {
    // Writes the same opcodes as position 159, where SetAt derives the 5 as 7 - 2. A change to
    // either has to be made in both.
    SetMemReadOp(words, lds ? 5 : 7);
}

void VliwFieldAccessors::SetMemWriteOpFor(uint32_t* words, bool lds) const {
    // Paired with position 190 in the same way, with 4 as 6 - 2.
    SetMemWriteOp(words, lds ? 4 : 6);
}

// Builds a no-op for one of the five slots of a group. Slots 0 to 3 name the previous vector
// result in their own channel and slot 4 names the previous scalar result, so slot 2 reads and
// targets channel 2 and slot 4 uses channel 0. Last and the write mask are not set here; the
// caller sets them if they are to differ from a fresh VliwWord64.
VliwWord64 VliwFieldAccessors::GetNopGroupWord(uint32_t slot) const {
    YUB_ASSERT(slot < 5);
    const bool scalar = slot == 4;
    VliwWord64 word;
    const uint32_t select = scalar ? VliwSelect::kPreviousScalar : VliwSelect::kPreviousVector;
    const uint32_t channel = scalar ? 0 : slot;
    SetSrc0Sel(word.w, select);
    SetSrc0Chan(word.w, channel);
    SetSrc1Sel(word.w, select);
    SetSrc1Chan(word.w, channel);
    SetDstChan(word.w, channel);
    // Goes through the accessor because the opcode's position and width depend on the generation.
    SetAluOpcode(word.w, static_cast<uint32_t>(VliwAluOp::Nop));
    return word;
}

// Maps what a word is wanted for to its opcode number; the generation plays no part. Several roles
// can share an opcode, as the two buffer-write forms do.
uint32_t VliwFieldAccessors::CfOpcodeFor(VliwCfRole role) const {
    using enum VliwCfOp;
    const auto number = [](VliwCfOp op) { return static_cast<uint32_t>(op); };
    switch (role) {
    case VliwCfRole::MemoryExport: return number(MemoryExport);
    case VliwCfRole::TextureClause: return number(TexClause);
    case VliwCfRole::VertexClause: return number(VtxClause);
    // Its own opcode: closing it with the filler would leave the clause never run.
    case VliwCfRole::IndexedTexClause: return number(IndexedTexClause);
    case VliwCfRole::ImageClause: return number(ImageClause);
    case VliwCfRole::LoopStart: return number(LoopStart);
    case VliwCfRole::LoopStartDefault: return number(LoopStartDefault);
    case VliwCfRole::RepStart: return number(RepStart);
    case VliwCfRole::LoopContinue: return number(LoopContinue);
    case VliwCfRole::LoopBreak: return number(LoopBreak);
    case VliwCfRole::Push: return number(Push);
    case VliwCfRole::Else: return number(Else);
    case VliwCfRole::Pop: return number(Pop);
    case VliwCfRole::WaitAck: return number(WaitAck);
    case VliwCfRole::Filler: return number(Nop);
    case VliwCfRole::LastExport: return number(ExportDone);
    case VliwCfRole::RingWrite: return number(RingWrite);
    case VliwCfRole::BufferWrite:
    case VliwCfRole::BufferWriteSimple: return number(BufferWrite);
    }
    // Reached by a role value that has no case above, which then gets the filler's opcode.
    return number(Nop);
}

uint32_t VliwFieldAccessors::StreamOutOpcode(uint32_t index) const {
    using enum VliwCfOp;
    switch (index) {
    case 1: return static_cast<uint32_t>(StreamOut1);
    case 2: return static_cast<uint32_t>(StreamOut2);
    case 3: return static_cast<uint32_t>(StreamOut3);
    // Index 0 and everything above 3 end here, so an index of 4 selects stream 0 and is not
    // reported. Position 459 of TargetValueAt passes its argument straight to this method.
    default: return static_cast<uint32_t>(StreamOut0);
    }
}

}  // namespace yub::vliw

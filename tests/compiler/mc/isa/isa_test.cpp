/*
 * Pins the opcode table, the machine opcode numbers, the answers of each generation, the register
 * budget and the packed state words to literal values. The four constant McIsa objects, one per
 * generation, are the only state the tests share, and they can't change, so the tests may run in
 * any order. Table tests walk McOpcodeTable itself; the others put an opcode, a condition or a
 * size to an McIsa or a free function and compare the number that comes back. kNoHwOpcode is the
 * expected answer where a combination has no machine form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mc/isa/register_budget.h"
#include "compiler/mc/isa/state_words.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McGeneration;

constexpr McIsa k13(Gen13), k14(Gen14), k15(Gen15), k16(Gen16);

TEST(McOpcodeTable, IsConsistent) {
    EXPECT_EQ(kMcOpCount, 819u);
    for (const McOpInfo& info : McOpcodeTable) {
        SCOPED_TRACE(info.mnemonic);
        for (McGeneration generation : kMcGenerations) {
            // On two bools, less-or-equal reads as "implies": the pair fails only when an opcode
            // is native on a generation but not available there.
            EXPECT_LE(info.nativeOn.Contains(generation), info.availableOn.Contains(generation));
        }
        // ScOpUnknown means that there is no twin. It has a row of its own in the table, so
        // without this test such opcodes would be compared with that row.
        if (info.scalarTwin != ScOpUnknown) {
            const McOpInfo& twin = OpInfo(info.scalarTwin);
            EXPECT_EQ(twin.dstSize, info.dstSize);
            EXPECT_EQ(twin.srcWidths, info.srcWidths);
            EXPECT_EQ(twin.commutative, info.commutative);
        }
    }
}

// The number of rows of each kind, and of each property, that the back end's passes count on.
TEST(McOpcodeTable, HoldsItsKindsAndProperties) {
    // Indexed by the numeric value of McKind, so reordering that enum moves the counts. The
    // entries add up to 819, the table size checked above: a new opcode raises one entry here and
    // that size together.
    const uint32_t rowsOfKind[kMcKindCount] = {1,  37, 5,  10, 2, 8, 1, 1,  10, 14, 8, 8,  14, 8,  8, 3, 2,
                                               1,  6,  2,  21, 6, 1, 7, 4,  12, 1,  2, 2,  1,  3,  4, 2, 46,
                                               5,  63, 12, 3,  3, 6, 9, 14, 8,  8,  8, 10, 23, 17, 3, 7, 2,
                                               91, 64, 3,  1,  4, 1, 1, 65, 48, 2,  1, 48, 4,  24};
    uint32_t found[kMcKindCount] = {};
    uint32_t commutative = 0, threeWay = 0, denorm = 0;
    std::vector<std::string> minMax;
    for (const McOpInfo& info : McOpcodeTable) {
        ++found[ToUnderlying(info.kind)];
        // A bool adds 0 or 1, so each of these sums is the number of rows that have the property.
        commutative += info.commutative;
        threeWay += info.threeWayCommutative;
        denorm += info.denormSensitive;
        if (info.isFloatMinMax) {
            minMax.emplace_back(info.mnemonic);
        }
    }
    for (uint32_t kind = 0; kind < kMcKindCount; ++kind) {
        EXPECT_EQ(found[kind], rowsOfKind[kind]) << "kind " << kind;
    }
    EXPECT_EQ(commutative, 91u);
    EXPECT_EQ(threeWay, 20u);
    EXPECT_EQ(denorm, 94u);
    // Vector equality also compares positions, so this fixes the order in which these eight rows
    // stand in the table as well as their names.
    EXPECT_EQ(minMax, (std::vector<std::string>{"v_max_f16", "v_max_f32", "v_max_f64", "v_min_f16", "v_min_f32",
                                                "v_min_f64", "v_pk_max_f16", "v_pk_min_f16"}));
}

// Rows that differ from what their names suggest.
TEST(McOpcodeTable, KeepsItsOddRows) {
    EXPECT_EQ(OpInfo(ScOpUnknown).kind, McKind::None);
    // Numeric values are pinned here, so an enumerator inserted anywhere before these two fails
    // the test even if the rows themselves are right.
    EXPECT_EQ(static_cast<uint32_t>(ScOpndTable), 258u);
    EXPECT_EQ(static_cast<uint32_t>(ScOpUnknown), 259u);
    // Only the first element spells out std::pair. The list's element type is deduced from it, and
    // the bare braces after it are converted to that type. Signed and unsigned low multiplies can
    // share one twin because the low 32 bits of a product don't depend on the sign: 0xFFFFFFFF
    // times 2 ends in 0xFFFFFFFE either way.
    for (auto [vector, scalar] : {std::pair{VMulLoI32, SMulI32},
                                  {VMulLoU32, SMulI32},
                                  {VAddU32, SAddU32},
                                  {VAddCoU32, SAddU32},
                                  {VSubU32, SSubU32},
                                  {VSubCoU32, SSubU32},
                                  {VFfbhU64, SFlbitI32B64},
                                  {VDivI64, SDivI64}}) {
        EXPECT_EQ(OpInfo(vector).scalarTwin, scalar) << Mnemonic(vector);
    }
    EXPECT_EQ(OpInfo(ScratchStoreShortD16Hi).storeBytes, 4u);
    for (McOp op : {FlatStoreShortD16Hi, GlobalStoreShortD16Hi, BufferStoreShortD16Hi}) {
        EXPECT_EQ(OpInfo(op).storeBytes, 2u) << Mnemonic(op);
    }
    EXPECT_EQ(OpInfo(VAddF32).SrcWidth(8), 4u);
    EXPECT_EQ(OpInfo(VAddF32).SrcWidth(2), 0u);
    const McOpInfo& cmpswap = OpInfo(BufferAtomicCmpswap);
    EXPECT_EQ(cmpswap.srcWidths[0], 4u);
    EXPECT_EQ(cmpswap.srcWidths[1], 4u);
    EXPECT_EQ(cmpswap.srcWidths[2], 8u);
    EXPECT_EQ(OpInfo(VDivI64).cost, 104u);
    EXPECT_EQ(OpInfo(VReceivelaneB32).cost, 18u);
    EXPECT_EQ(OpInfo(VReceivelaneB32).expansionLength, 6u);
    for (McOp op : {AddrOf, Label, Undefined, SysInput, MemMerge}) {
        EXPECT_EQ(OpInfo(op).cost, 0u) << Mnemonic(op);
    }
}

// A string has one character per generation, 13 first. VMadU64U32 with ".HHH" is missing on 13 and
// native from 14 on; a dot means neither native nor available.
TEST(McIsa, TellsHardwareOpcodesFromAvailableOnes) {
    // By generation: H has a hardware opcode, a is only available.
    const std::pair<McOp, const char*> cases[] = {
        {VAddF16, "..HH"},   {VLshlB32, "HHaa"},  {VMadU64U32, ".HHH"},  {VCvtPknormI16F16, "...H"},
        {VDivU32, "aaaa"},   {VPkAddF16, "..aa"}, {VMovB16, "..aa"},     {BufferAtomicFcmpswap, "HH.."},
        {SMulHiU32, "...."}, {VAdd3U32, "...."},  {VMovrelsB32, "HHaa"}, {InitFlatScratch, ".aaa"},
    };
    for (auto [op, expected] : cases) {
        std::string found;
        for (McIsa isa : {k13, k14, k15, k16}) {
            // The native test has to come first. A native opcode is also available, as the table
            // test checks, so the other order would print an a where an H belongs.
            found += isa.HasHwOpcode(op) ? 'H' : isa.IsOpcodeAvailable(op) ? 'a' : '.';
        }
        EXPECT_EQ(found, expected) << Mnemonic(op);
    }
    EXPECT_TRUE(k16.HasLargeHwOpcode(VCvtPknormI16F16));
    EXPECT_FALSE(k16.HasLargeHwOpcode(VMaxI16));
    EXPECT_FALSE(k14.HasLargeHwOpcode(VAddF64));
}

// Walks one row per generation. Answers that are the same on the four generations are written as
// plain expectations in the loop and have no column.
TEST(McIsa, AnswersEachGenerationItsOwnWay) {
    const struct {
        McIsa isa;
        uint32_t ldsBytes, sgprFile, ldsShift, exportWords;
        // One character per mask, lowest first: "yy.." accepts 1 and 2 and refuses 4 and 8.
        const char* maskB;  // MaskTestB of the masks 1, 2, 4 and 8.
        // The rows are filled by position and these five neighbours share a type, so a swapped
        // pair still compiles. Keep the order of the rows in step with this line.
        bool subDword, laneShuffle, flatOffsetZero, smemLoadLiteral, smemStoreLiteral;
        // Nine characters in the order of the calls below. "y..yy.y.y" for generation 14 means
        // that A, E, F, K and the final ValueTestE hold and B, D, H and L don't.
        const char* genFlags;  // GenFlagA, B, D, E, F, H, K and L, then ValueTestE.
    } kCases[] = {
        {k13, 0x8000, 0x200, 8, 4, "yy..", false, false, false, false, false, "..y.y...y"},
        {k14, 0x10000, 0x200, 9, 4, "yy..", false, false, true, true, true, "y..yy.y.y"},
        {k15, 0x10000, 800, 9, 6, "yyyy", true, true, true, false, false, "yy.y..yy."},
        {k16, 0x10000, 800, 9, 6, "yyyy", true, true, true, false, false, "yy.y.yyy."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(ToUnderlying(c.isa.Generation()));
        EXPECT_EQ(c.isa.LdsSizeBytes(), c.ldsBytes);
        EXPECT_EQ(c.isa.SgprFileSize(), c.sgprFile);
        EXPECT_EQ(c.isa.LdsGranuleShift(), c.ldsShift);
        EXPECT_EQ(c.isa.ExportSequenceWords(), c.exportWords);
        // Collecting the answers in a string lets one failure show the whole pattern and not just
        // the first mask that differs.
        std::string maskB;
        for (uint32_t mask : {1u, 2u, 4u, 8u}) {
            maskB += c.isa.MaskTestB(mask) ? 'y' : '.';
        }
        EXPECT_EQ(maskB, c.maskB);
        std::string genFlags;
        for (bool flag : {c.isa.GenFlagA(), c.isa.GenFlagB(), c.isa.GenFlagD(), c.isa.GenFlagE(), c.isa.GenFlagF(),
                          c.isa.GenFlagH(), c.isa.GenFlagK(), c.isa.GenFlagL(), c.isa.ValueTestE(McOp::VAddU32)}) {
            genFlags += flag ? 'y' : '.';
        }
        EXPECT_EQ(genFlags, c.genFlags);
        EXPECT_FALSE(c.isa.MaskTestB(0x10));
        EXPECT_EQ(c.isa.HasFeature(McFeature::SubDword), c.subDword);
        EXPECT_EQ(c.isa.HasFeature(McFeature::LaneShuffle), c.laneShuffle);
        EXPECT_FALSE(c.isa.HasFeature(McFeature::SubDwordScalarSources));
        // Zero is a question of its own: generation 13 refuses even that offset, while 4 is
        // refused on the four generations.
        EXPECT_EQ(c.isa.IsFlatOffsetEncodable(0), c.flatOffsetZero);
        EXPECT_FALSE(c.isa.IsFlatOffsetEncodable(4));
        // Loads take a register offset on each generation here and stores on none. The literal
        // form is the one that varies, and only generation 14 takes it, for loads and stores
        // alike.
        EXPECT_TRUE(c.isa.SmemLoadTakes(SmemOffsetForm::Register));
        EXPECT_EQ(c.isa.SmemLoadTakes(SmemOffsetForm::Literal), c.smemLoadLiteral);
        EXPECT_EQ(c.isa.SmemStoreTakes(SmemOffsetForm::Literal), c.smemStoreLiteral);
        EXPECT_FALSE(c.isa.SmemStoreTakes(SmemOffsetForm::Register));
    }
    // 0xE0000000 covers bits 29 to 31, a field three bits wide at the top of the word.
    EXPECT_EQ(McIsa::ModeTopField().Mask(), 0xE0000000u);
    const uint32_t channelMasks[] = {0xF, 0xF, 0x7, 0, 0};
    for (uint32_t kind = 0; kind < std::size(channelMasks); ++kind) {
        EXPECT_EQ(McIsa::ChannelMaskForKind(kind), channelMasks[kind]) << kind;
    }
    // These queries are static and constant, so they can't depend on a generation, and a changed
    // value stops the build instead of failing a test run.
    static_assert(McIsa::ConstQueryA() == 0 && McIsa::ConstQueryI() == 2 && McIsa::ConstQueryJ() == 3 &&
                  McIsa::ConstQueryK() == 0 && McIsa::ConstQueryL() == 5 && McIsa::ConstQueryM() == 0 &&
                  McIsa::ConstQueryO() == 16 && McIsa::ConstQueryS() == 1 && McIsa::ConstQueryT() == 0);
    static_assert(McIsa::ConstQueryF() == 13 && McIsa::ConstQueryG() == 13 && McIsa::ConstQueryH() == 7 &&
                  McIsa::ConstQueryQ() == 0 && McIsa::ConstQueryR() == 0);
    static_assert(McIsa::ConstQueryB() == 0 && McIsa::ConstQueryC() == 0 && McIsa::ConstQueryD() == 0 &&
                  McIsa::ConstQueryE() == 0 && McIsa::ConstQueryN() == 0);
    static_assert(McIsa::GenFlagP() && McIsa::GenFlagR() && !McIsa::GenFlagI() && !McIsa::GenFlagJ());
    static_assert(!McIsa::GenFlagU() && !McIsa::GenFlagW() && !McIsa::Allows16BitIntOps());
}

TEST(HwOpcodes, PackingConversionsTakeOneWordOnLayoutA) {
    for (McOp op : {VCvtPkrtzF16F32, VCvtPknormI16F32, VCvtPknormU16F32, VCvtPkI16I32, VCvtPkU16U32}) {
        // Asks for the number in one given encoding. Only its existence is checked, so a wrong but
        // valid number would have to be caught elsewhere.
        EXPECT_NE(HwOpcodeIn(Gen13, op, McEncoding::Vop2), kNoHwOpcode) << Mnemonic(op);
    }
}

TEST(HwOpcodes, FamiliesHaveTheirNumbers) {
    using enum McAtomicOp;
    // Swapping the operands mirrors the condition, since a < b is b > a. Less has number 1 on this
    // generation, as checked below, and its swapped form has 4.
    EXPECT_EQ(k13.SwappedVopcHwOpcode(VCmpF32, McCond::Less), 4);
    EXPECT_EQ(k15.VopcHwOpcode(VCmpxU64, McCond::NotEqual), 253);
    // An integer compare is asked for as NotEqual, which has a number, and not as LessOrGreater,
    // which is a condition for floats.
    EXPECT_EQ(k13.VopcHwOpcode(VCmpI32, McCond::LessOrGreater), kNoHwOpcode);
    EXPECT_EQ(k13.VopcHwOpcode(VCmpF32, McCond::Less), 1);
    EXPECT_EQ(k15.VopcHwOpcode(VCmpF32, McCond::Less), 65);
    // One past the last condition. It has to be refused, because adding it to the base of the
    // family would name an instruction outside that compare.
    EXPECT_EQ(k15.VopcHwOpcode(VCmpF32, McCond(kMcCondCount)), kNoHwOpcode);
    // The scalar compares have no form that never holds, nor any of the unordered ones; not-equal is their lg form.
    EXPECT_EQ(k13.VopcHwOpcode(SCmpU32, McCond::Never), kNoHwOpcode);
    EXPECT_EQ(k13.VopcHwOpcode(SCmpU32, McCond::NotEqual), 7);
    EXPECT_EQ(k15.VopcHwOpcode(SCmpselI32B64, McCond::LessEqual), 5);
    EXPECT_EQ(k15.VopcHwOpcode(SCmpI32, McCond::NotLess), kNoHwOpcode);
    // Less has a mirror image, yet the 16-bit integer compare refuses the swap, in step with the
    // compare table, which has no entries for it. A class test can't be mirrored at all: its
    // second operand is a mask and not a value.
    EXPECT_FALSE(k15.CanSwapCompare(VCmpI16, McCond::Less));
    EXPECT_FALSE(k15.CanSwapCompare(VCmpClassF32, McCond::Never));
    // The last argument asks for the old value back. 115 is the float maximum's 19, plus 32 for
    // returning and 64 for 64-bit data. The 198 below is the signed maximum's 6, plus 64 for the
    // width and 128 for the Src2 form.
    EXPECT_EQ(AtomicHwOpcode(Gen13, DsAtomicF64, Max, true), 115);
    EXPECT_EQ(AtomicHwOpcode(Gen15, DsAtomicSrc2I64, Max), 198);
    EXPECT_EQ(AtomicHwOpcode(Gen13, DsAtomicU32, Swap, true), 45);
    EXPECT_EQ(AtomicHwOpcode(Gen13, BufferAtomicU32, ReverseSubtract), 52);
    EXPECT_EQ(AtomicHwOpcode(Gen14, BufferAtomicU32, ReverseSubtract), kNoHwOpcode);
    EXPECT_EQ(AtomicHwOpcode(Gen16, FlatAtomicU64, Add), 98);
    // The flags are offset, bias, compare and clamp. With the four of them the number goes from 32
    // to 48, 53, 61 and then 62. The Cd sample below has no bias and goes from 104 to 108, 110 and
    // 111.
    EXPECT_EQ(SampleHwOpcode(Gen13, ImageSample, {true, true, true, true}), 62);
    EXPECT_EQ(SampleHwOpcode(Gen13, ImageSampleCd, {true, false, true, true}), 111);
    EXPECT_EQ(SampleHwOpcode(Gen13, ImageGetLod, {.bias = true}), kNoHwOpcode);
    EXPECT_EQ(SmemHwOpcode(Gen15, SBufferStoreDwordx, 16), 26);
    EXPECT_EQ(SmemHwOpcode(Gen14, SBufferStoreDwordx, 16), kNoHwOpcode);
}

// The 16-bit-immediate forms are found by the machine opcode of the full form. Any other opcode has none: taking the
// move for it would encode another instruction.
TEST(HwOpcodes, ScalarFormsWithAShortImmediate) {
    const struct {
        McGeneration generation;
        // A function pointer as a column lets the two maps, from one-source and from two-source
        // opcodes, share a table and a loop. The last row feeds in kNoHwOpcode and expects it
        // back, so a failed lookup can be passed on without a check.
        HwOp (*map)(McGeneration, HwOp);
        HwOp from;
        HwOp sopk;
    } cases[] = {
        {Gen13, Sop1ToSopkOpcode, 3, 0},
        {Gen13, Sop1ToSopkOpcode, 5, 2},
        {Gen14, Sop1ToSopkOpcode, 3, 0},
        {Gen15, Sop1ToSopkOpcode, 0, 0},
        {Gen16, Sop1ToSopkOpcode, 2, 1},
        {Gen13, Sop2ToSopkOpcode, 2, 15},
        {Gen13, Sop2ToSopkOpcode, 38, 16},
        {Gen15, Sop2ToSopkOpcode, 2, 14},
        {Gen16, Sop2ToSopkOpcode, 36, 15},
        {Gen13, Sop1ToSopkOpcode, 4, kNoHwOpcode},
        {Gen15, Sop1ToSopkOpcode, 1, kNoHwOpcode},
        {Gen13, Sop2ToSopkOpcode, 3, kNoHwOpcode},
        {Gen13, Sop2ToSopkOpcode, kNoHwOpcode, kNoHwOpcode},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.map(c.generation, c.from), c.sopk) << ToUnderlying(c.generation) << ": " << c.from;
    }
    // The same relation asked through the opcode: SAddI32 gives the 15 that the two-source map
    // above gives for machine opcode 2. SAndB32 has no short-immediate form and must not borrow
    // one.
    EXPECT_EQ(HwOpcodeIn(Gen13, SAddI32, McEncoding::Sopk), 15);
    EXPECT_EQ(HwOpcodeIn(Gen15, SCmovB32, McEncoding::Sopk), 1);
    EXPECT_EQ(HwOpcodeIn(Gen15, SAndB32, McEncoding::Sopk), kNoHwOpcode);
}

TEST(HwOpcodes, AtomicsHaveTheNumbersOfTheirOperation) {
    using enum McAtomicOp;
    // By operation: image, buffer and data-share numbers of the signed, float and unsigned forms.
    const struct {
        // The three columns are signed, float and unsigned. Only the maximum and the minimum
        // differ between them; the other operations repeat one number, as their result doesn't
        // depend on the type here.
        McAtomicOp atomicOp;
        HwOp image[3];
        HwOp buffer[3];
        HwOp ds[3];
    } cases[] = {
        {Max, {22, 31, 23}, {55, 64, 56}, {6, 19, 8}},      {Min, {20, 30, 21}, {53, 63, 54}, {5, 18, 7}},
        {Add, {17, 17, 17}, {50, 50, 50}, {0, 0, 0}},       {Decrement, {28, 28, 28}, {61, 61, 61}, {4, 4, 4}},
        {Increment, {27, 27, 27}, {60, 60, 60}, {3, 3, 3}}, {ReverseSubtract, {19, 19, 19}, {52, 52, 52}, {2, 2, 2}},
        {Subtract, {18, 18, 18}, {51, 51, 51}, {1, 1, 1}},  {And, {24, 24, 24}, {57, 57, 57}, {9, 9, 9}},
        {Or, {25, 25, 25}, {58, 58, 58}, {10, 10, 10}},     {Xor, {26, 26, 26}, {59, 59, 59}, {11, 11, 11}},
    };
    // The opcodes in these arrays stand in the same signed, float, unsigned order as the columns
    // above, because one index selects from both. In the rows above, an image number is the buffer
    // number less 33, as 22 and 55 for the signed maximum.
    const McOp images[] = {ImageAtomicI32, ImageAtomicF32, ImageAtomicU32};
    const McOp buffers[] = {BufferAtomicI32, BufferAtomicF32, BufferAtomicU32};
    const McOp wideBuffers[] = {BufferAtomicI64, BufferAtomicF64, BufferAtomicU64};
    const McOp shares[] = {DsAtomicI32, DsAtomicF32, DsAtomicU32};
    const McOp wideShares[] = {DsAtomicI64, DsAtomicF64, DsAtomicU64};
    const McOp src2Shares[] = {DsAtomicSrc2I32, DsAtomicSrc2F32, DsAtomicSrc2U32};
    const McOp flats[] = {FlatAtomicI32, FlatAtomicF32, FlatAtomicU32};
    for (const auto& c : cases) {
        for (int type = 0; type < 3; ++type) {
            SCOPED_TRACE(testing::Message() << "operation " << ToUnderlying(c.atomicOp) << ", type " << type);
            EXPECT_EQ(AtomicHwOpcode(Gen13, images[type], c.atomicOp), c.image[type]);
            EXPECT_EQ(AtomicHwOpcode(Gen13, buffers[type], c.atomicOp), c.buffer[type]);
            // The same step means different things: 32 more is the 64-bit form of a buffer atomic
            // but the returning form of a data-share one, whose width adds 64. The float maximum
            // in the data share runs 19, 51, 115 and, in the Src2 form, 147.
            EXPECT_EQ(AtomicHwOpcode(Gen13, wideBuffers[type], c.atomicOp), c.buffer[type] + 32);
            EXPECT_EQ(AtomicHwOpcode(Gen13, shares[type], c.atomicOp), c.ds[type]);
            EXPECT_EQ(AtomicHwOpcode(Gen13, shares[type], c.atomicOp, true), c.ds[type] + 32);
            EXPECT_EQ(AtomicHwOpcode(Gen13, wideShares[type], c.atomicOp, true), c.ds[type] + 96);
            EXPECT_EQ(AtomicHwOpcode(Gen13, src2Shares[type], c.atomicOp), c.ds[type] + 128);
            // Generation 14 has all of them but the reverse subtraction of images and buffers, and a flat form of
            // each that it has for buffers.
            const bool onGen14 = c.atomicOp != ReverseSubtract;
            EXPECT_EQ(AtomicHwOpcode(Gen14, images[type], c.atomicOp), onGen14 ? c.image[type] : kNoHwOpcode);
            EXPECT_EQ(AtomicHwOpcode(Gen14, buffers[type], c.atomicOp), onGen14 ? c.buffer[type] : kNoHwOpcode);
            // The flat forms are compared with the buffer column on purpose, since both use the
            // same numbers on generation 14.
            EXPECT_EQ(AtomicHwOpcode(Gen14, flats[type], c.atomicOp), onGen14 ? c.buffer[type] : kNoHwOpcode);
        }
    }
    // A swap returns the old value or has no data-share form.
    EXPECT_EQ(AtomicHwOpcode(Gen13, DsAtomicU32, Swap), kNoHwOpcode);
    // 109 is 13 plus 96, the step for a returning 64-bit form; the 32-bit swap, 45, is the same 13
    // plus 32.
    EXPECT_EQ(AtomicHwOpcode(Gen13, DsAtomicU64, Swap, true), 109);
    EXPECT_EQ(AtomicHwOpcode(Gen13, BufferAtomicU32, Swap), 48);
    EXPECT_EQ(AtomicHwOpcode(Gen13, ImageAtomicU32, Swap), 15);
    EXPECT_EQ(AtomicHwOpcode(Gen13, FlatAtomicU32, Add), kNoHwOpcode);
}

// The flags are taken in the order offset, bias, compare, clamp; each leads from the number that the flags before it
// gave to the one with it, in these pairs only.
TEST(HwOpcodes, SampleVariantsStepBetweenTheirNumbers) {
    using Pairs = std::set<std::pair<HwOp, HwOp>>;
    // An offset adds 16, a bias 5, a compare 8 and a clamp 1. The Cd sample, from 104 on, packs
    // its variants closer, with 4 for the offset and 2 for the compare.
    const Pairs offset = {{32, 48}, {34, 50}, {36, 52}, {39, 55}, {64, 80}, {68, 84}, {71, 87}, {104, 108}};
    const Pairs bias = {{32, 37}, {48, 53}, {64, 69}, {80, 85}};
    const Pairs compare = {{32, 40}, {34, 42}, {36, 44}, {37, 45}, {39, 47}, {48, 56}, {50, 58},   {52, 60},
                           {53, 61}, {55, 63}, {64, 72}, {71, 79}, {80, 88}, {87, 95}, {104, 106}, {108, 110}};
    const Pairs clamp = {{32, 33}, {34, 35}, {37, 38},   {40, 41},   {42, 43},   {45, 46},  {48, 49}, {50, 51},
                         {53, 54}, {56, 57}, {58, 59},   {61, 62},   {64, 65},   {69, 70},  {72, 73}, {80, 81},
                         {85, 86}, {88, 89}, {104, 105}, {106, 107}, {108, 109}, {110, 111}};
    const McOp bases[] = {ImageSample,  ImageSampleD,  ImageSampleL,   ImageSampleLz,
                          ImageGather4, ImageGather4L, ImageGather4Lz, ImageSampleCd};
    // Bit 0 is the offset, bit 1 the bias, bit 2 the compare and bit 3 the clamp, the order in
    // which the flags are taken. So 5 is offset with compare.
    const auto variant = [](uint32_t bits) {
        return McSampleVariant{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8)};
    };
    // One set per flag. A pair met on several generations is kept once, and a pair that isn't in
    // the expected list fails the comparison just as a missing one does.
    Pairs found[4];
    for (McGeneration generation : kMcGenerations) {
        for (McOp op : bases) {
            for (uint32_t flag = 0; flag < 4; ++flag) {
                // Runs over the combinations of the earlier flags only. For the compare, flag 2,
                // that is 0 to 3: none, offset, bias and both.
                for (uint32_t before = 0; before < (1u << flag); ++before) {
                    const HwOp from = SampleHwOpcode(generation, op, variant(before));
                    // The shift binds tighter than the or. With before at 1 and flag at 2 this
                    // asks for variant 5, and for a plain sample the pair is 48 and 56.
                    const HwOp to = SampleHwOpcode(generation, op, variant(before | 1u << flag));
                    // Many combinations have no number on some side. Without this test the
                    // sentinel would enter the sets as if it were an opcode.
                    if (from != kNoHwOpcode && to != kNoHwOpcode) {
                        found[flag].insert({from, to});
                    }
                }
            }
        }
    }
    EXPECT_EQ(found[0], offset);
    EXPECT_EQ(found[1], bias);
    EXPECT_EQ(found[2], compare);
    EXPECT_EQ(found[3], clamp);
}

// The number is the base of the family plus the power of two in dwords: 32 bytes are 8 dwords, so
// a buffer load gives 8 + 3 = 11. Less than a dword, 12 bytes and 128 bytes are refused and not
// rounded.
TEST(HwOpcodes, ScalarLoadsHaveANumberForEachPowerOfTwoUpToSixteenDwords) {
    const struct {
        McOp op;
        uint32_t bytes;
        HwOp number;
    } cases[] = {
        {SLoadDwordx, 4, 0},
        {SLoadDwordx, 8, 1},
        {SLoadDwordx, 64, 4},
        {SLoadDwordx, 2, kNoHwOpcode},
        {SLoadDwordx, 12, kNoHwOpcode},
        {SLoadDwordx, 128, kNoHwOpcode},
        {SBufferLoadDwordx, 4, 8},
        {SBufferLoadDwordx, 32, 11},
        {SBufferLoadDwordx, 64, 12},
        {SBufferLoadDwordx, 128, kNoHwOpcode},
    };
    for (const auto& c : cases) {
        for (McGeneration generation : {Gen13, Gen14}) {
            EXPECT_EQ(SmemHwOpcode(generation, c.op, c.bytes), c.number) << Mnemonic(c.op) << " " << c.bytes;
        }
    }
}

TEST(HwOpcodes, CompareTableAgreesWithTheCompareOpcodes) {
    EXPECT_EQ(k13.VopcEntry(1).swapped, 4);
    EXPECT_EQ(k13.VopcEntry(1).mnemonic, "v_cmp_lt_f32");
    // Mirroring a negated condition keeps the negation: not a <= b becomes not b >= a, so 60 and
    // 57 name each other. Ordered, 71 below, is symmetric and is its own mirror image.
    EXPECT_EQ(k13.VopcEntry(60).mnemonic, "v_cmpx_nle_f64");
    EXPECT_EQ(k13.VopcEntry(60).swapped, 57);
    EXPECT_EQ(k15.VopcEntry(205).mnemonic, "v_cmp_ne_u32");
    EXPECT_EQ(k15.VopcEntry(71).mnemonic, "v_cmp_o_f32");
    EXPECT_EQ(k15.VopcEntry(71).swapped, 71);
    // Class tests and 16-bit integer compares have no entries; neither has a number between the families.
    for (HwOp number : {16, 136, 160, 176, 184}) {
        EXPECT_EQ(k15.VopcEntry(number).opcode, kNoHwOpcode) << number;
    }
    EXPECT_EQ(k13.VopcEntry(64).opcode, kNoHwOpcode);
    EXPECT_EQ(k13.VopcEntry(136).opcode, kNoHwOpcode);

    // Each compare and condition names an entry of its own, whose mirror image is the compare's swapped form.
    for (McIsa isa : {k13, k15}) {
        // Names by machine opcode, filled by the first loop and read by the second, so the walk
        // over the numbers has to come first.
        std::vector<std::string> names(256);
        uint32_t entries = 0;
        for (HwOp number = 0; number < 256; ++number) {
            CompareTableEntry entry = isa.VopcEntry(number);
            if (entry.opcode != kNoHwOpcode) {
                ++entries;
                names[number] = entry.mnemonic;
                // Swapping twice must lead back to the start, as 1 to 4 to 1.
                EXPECT_EQ(isa.VopcEntry(entry.swapped).swapped, number) << entry.mnemonic;
            }
        }
        // The checks on single entries pass over a number that has none, so only this count
        // notices an entry that went missing.
        EXPECT_EQ(entries, isa.Generation() == Gen13 ? 128u : 160u);
        for (const McOpInfo& info : McOpcodeTable) {
            // The kind is tested in the loop condition, so rows that aren't vector compares take
            // no turn at all.
            for (uint32_t c = 0; c < kMcCondCount && info.kind == McKind::Vopx; ++c) {
                HwOp number = isa.VopcHwOpcode(info.opcode, McCond(c));
                if (number != kNoHwOpcode && isa.CanSwapCompare(info.opcode, McCond(c))) {
                    EXPECT_EQ(isa.VopcEntry(number).swapped, isa.SwappedVopcHwOpcode(info.opcode, McCond(c)));
                    // Six characters are just enough to tell v_cmp_ from v_cmpx; five would accept
                    // either for the other.
                    EXPECT_TRUE(names[number].starts_with(std::string(info.mnemonic).substr(0, 6)))
                        << names[number] << " for " << info.mnemonic;
                }
            }
        }
    }
}

TEST(McIsa, FindsInlineConstantsAndLiterals) {
    // Integers 0 to 64 map to 128 plus the value, and -1 to -16 to 192 plus the magnitude, so -16
    // gives 208. The values just past both ends, 65 and -17, give 255, the code for a literal.
    const std::pair<uint32_t, uint32_t> codes[] = {{0, 128},   {64, 192},  {65, 255},         {-1, 193},
                                                   {-16, 208}, {-17, 255}, {0xC0800000, 247}, {0x3E22F983, 255}};
    for (auto [value, code] : codes) {
        EXPECT_EQ(k14.InlineConstantCode(value), code) << value;
    }
    EXPECT_EQ(k15.InlineConstantCode(0x3E22F983), 248u);
    // The value is read as 16 bits wide: 0xFFF0 is -16 there and gets the same 208 as in 32 bits.
    // Generation 14 has no 16-bit inline constants, not even 1.
    EXPECT_EQ(k15.InlineConstantCode16(0xFFF0), 208u);
    EXPECT_FALSE(k14.IsInlineConstant16(1));
    EXPECT_EQ(k13.InlineConstantCode64(-2), 194u);
    // In 64 bits this is 4294967295 and not -1, so it has no inline code.
    EXPECT_FALSE(k13.IsInlineConstant64(0xFFFFFFFF));
    // A signed literal is sign-extended from 32 bits, so it fits only if the upper half repeats
    // bit 31; plain 0x80000000 doesn't, and 0 reports that. A float literal supplies the upper
    // half, and the lower half has to be zero.
    EXPECT_EQ(McIsa::Literal32For64(McDataType::Signed, 0xFFFFFFFF80000000), 0x80000000);
    EXPECT_EQ(McIsa::Literal32For64(McDataType::Signed, 0x80000000), 0u);
    EXPECT_EQ(McIsa::Literal32For64(McDataType::Float, 0x4008000000000000), 0x40080000u);
}

// Half floats are classed with singles on generation 13 and with doubles on 15, for sources and
// results alike. An integer source has no float class.
TEST(McIsa, ClassesHalfFloatsByLayout) {
    EXPECT_EQ(k13.FloatClasses(VCvtF32F16).src, FloatClass::Single);
    EXPECT_EQ(k15.FloatClasses(VCvtF32F16).src, FloatClass::Double);
    EXPECT_EQ(k15.FloatClasses(VCvtPkrtzF16F32).dst, FloatClass::Double);
    EXPECT_EQ(k15.FloatClasses(VCvtF32I32).src, FloatClass::None);
}

// A descriptor of every record at an address: float words of one component; from generation 14 on also whether the
// address is translated and, by code, the memory type.
TEST(McIsa, BuildsBufferDescriptorsOverEveryRecord) {
    using Words = std::array<uint32_t, 4>;
    EXPECT_EQ(k13.BuildBufferDescriptor(0x1000, 0x12, true, 0), (Words{0x1000, 0x12, 0xFFFFFFFF, 0x27FAC}));
    const std::pair<uint32_t, uint32_t> memoryTypes[] = {{0, 3}, {1, 2}, {2, 0}, {3, 1}, {4, 0}, {9, 0}};
    for (auto [code, type] : memoryTypes) {
        // The shift is done before the or. Code 1 gives type 2, and 2 << 27 added to the common
        // bits is 0x10027FAC. Codes from 4 on fall back to type 0.
        EXPECT_EQ(k15.BuildBufferDescriptor(0x1000, 0x12, false, code)[3], 0x27FAC | type << 27) << code;
    }
    EXPECT_EQ(k14.BuildBufferDescriptor(0, 0, true, 2)[3], 0x27FAC | 1u << 24);
}

// The fields of the hardware-id register by index, and the operand that names a field of a hardware register.
TEST(McIsa, NamesTheFieldsOfTheHardwareIdRegister) {
    const uint32_t masks[] = {0xF, 0x30, 0xF00, 0x1000, 0x6000, 0xF0000, 0xF00000, 0x7000000, 0x38000000};
    for (uint32_t index = 0; index < std::size(masks); ++index) {
        EXPECT_EQ(k15.IdField(index).Mask(), masks[index]) << index;
        // Field 4 is a single bit on generation 13 and two bits on 15; the others agree.
        EXPECT_EQ(k13.IdField(index).Mask(), index == 4 ? 0x2000u : masks[index]) << index;
    }
    // Index 9 is one past the last field and gives an empty one, with neither mask nor width.
    EXPECT_EQ(k14.IdField(9).Mask(), 0u);
    EXPECT_EQ(k14.IdField(9).width, 0u);
    // The width is stored less one, in the bits from 11 up, so that a full 32 fits in five bits.
    // The offset starts at bit 6, and the register's number fills the bits below.
    EXPECT_EQ(McIsa::HwRegFieldCode(3, 24), (2u << 11) | (24u << 6) | 4u);
    EXPECT_EQ(McIsa::ModeRegFieldCode(32, 0), (31u << 11) | 1u);
}

TEST(RegisterBudget, TradesRegistersForWaves) {
    RegisterBudget budget{.isa = k15, .vgprLimit = 256, .clientVgprs = 3, .sgprLimit = 104};
    // Counts are rounded up before the division: 256 / 25 would still allow 10 waves, but 25
    // registers take up 28 and leave 9. Zero registers give the cap of 10, and a count past the
    // limit stays at one wave.
    for (auto [count, waves] : {std::pair(0u, 10u), {24, 10}, {25, 9}, {128, 2}, {256, 1}, {257, 1}}) {
        EXPECT_EQ(budget.WavesForVgprs(count), waves) << count;
    }
    for (uint32_t waves = 1; waves <= 10; ++waves) {
        // Asks for at least as many waves and not for equality: the allowance for a wave count
        // must never cost a wave, though it may leave room for more.
        EXPECT_GE(budget.WavesForVgprs(budget.VgprsForWaves(waves)), waves);
        EXPECT_GE(budget.WavesForSgprs(budget.SgprsForWaves(waves)), waves);
    }
    // The client's 3 registers leave 253 of 256, and the answer is cut down to a multiple of four.
    EXPECT_EQ(budget.MaxVgprs(1), 252u);
    EXPECT_EQ(budget.MaxVgprs(16), 60u);
    EXPECT_EQ(budget.WavesForSgprs(100), 7u);
    // Two of the 104 registers are kept back in any case. Flat scratch costs four more on this
    // generation, hence 98 below.
    EXPECT_EQ(budget.MaxSgprs(false), 102u);
    EXPECT_EQ(budget.MaxSgprs(true), 98u);
    EXPECT_EQ(budget.WavesForLds(16384, 4), 4u);

    // Changes the budget for the checks that follow, so those above have to run first. The count
    // asked for no longer decides: a single register gives 8 waves.
    budget.fixedSgprAllocation = true;
    EXPECT_EQ(budget.WavesForSgprs(1), 8u);
    EXPECT_EQ(budget.MaxSgprs(false), std::nullopt);
    // The client leaves 1 of 8 registers and 2 are kept back, so nothing can be offered. The
    // scalar side says so with an empty optional, where the vector side returns 0.
    EXPECT_EQ((RegisterBudget{.isa = k13, .sgprLimit = 8, .clientSgprs = 7}.MaxSgprs(false)), std::nullopt);

    // The registers kept back for the flat scratch address exist from generation 14 on; the replay pair is layout B's.
    EXPECT_EQ((RegisterBudget{.isa = k13}.SpecialSgprs(true)), 2u);
    EXPECT_EQ((RegisterBudget{.isa = k14, .replayableMemoryAccess = true}.SpecialSgprs(false)), 2u);
    EXPECT_EQ((RegisterBudget{.isa = k14}.SpecialSgprs(true)), 4u);
    EXPECT_EQ((RegisterBudget{.isa = k16, .replayableMemoryAccess = true}.SpecialSgprs(false)), 4u);
    // A vector budget smaller than the client's reservation leaves no register rather than wrapping round.
    EXPECT_EQ((RegisterBudget{.isa = k13, .vgprLimit = 8, .clientVgprs = 9}.MaxVgprs(1)), 0u);
}

TEST(StateWords, PackTheirFields) {
    EXPECT_EQ(PackClipControlWord({.clipMask = 0x0F, .pointSize = true}, true), 0x40000Fu);
    EXPECT_EQ(PackClipControlWord({.cullMask = 0x10, .pointSize = true, .miscVector = true}, false), 0x1A11000u);
    EXPECT_EQ(PackVertexProgramWord({{true, 3}, true, false, true, 5, true}), 0x1001587u);
    // The parts add up: 0x1FF at bit 15 is 0xFF8000, 2 at bit 11 is 0x1000, the middle flag of the
    // group is 0x100, and 4 at bit 1 with its flag below is 9.
    EXPECT_EQ(PackComputeProgramWord({{true, 4}, {false, true, false}, false, 2, 0x1FF}), 0xFF9109u);
    // One hex digit of 4 per position. There are four digits, so a count of 5 fills the same word
    // as 4 would.
    EXPECT_EQ(PackPositionFormatWord(2), 0x44u);
    EXPECT_EQ(PackPositionFormatWord(5), 0x4444u);
    // The count keeps seven bits: 200 becomes 72, which shifted by two is 0x120, and bit 0 is set
    // beside it.
    EXPECT_EQ(PackGeometryInstanceWord(200), 0x121u);
    // The sizes aren't evenly spaced: they start at bits 0, 8, 16 and 22, so the last two touch
    // and read as FFF. The flag is bit 31.
    EXPECT_EQ(PackStreamSizesWord({63, 63, 63, 63}, true), 0x8FFF3F3F);
    EXPECT_EQ(PackStreamOutConfigWord(3, 6, true), 0x80000603);
    EXPECT_EQ(PackInputControlWord({.inputCount = 3, .hasExtraInput = true}), 0x184u);
    EXPECT_EQ(PackDepthControlWord({.exportsCoverage = true}), 0x910u);
    // The options interact, so a word isn't a sum of one bit per option: writesMemory comes with
    // 0x200 here, but that bit is absent once early depth is forced below.
    EXPECT_EQ(PackDepthControlWord({.writesMemory = true, .allowReZ = true}), 0x200u);
    EXPECT_EQ(PackDepthControlWord({.forcesEarlyDepth = true, .writesMemory = true}), 0x1410u);
}

}  // namespace
}  // namespace yub::sc

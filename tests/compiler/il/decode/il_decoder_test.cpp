/*
 * Feeds hand-written and random IL words to the decoder and compares the outcome with expected
 * words, text or number sets. Bare tokens are checked first through IlToken, which reads and
 * rewrites the caller's words in place. Whole instructions go through DecodeInst, often by way of
 * DecodeAll, and are judged by their accessors or by their printed text. The last test decodes
 * nothing: it pins predicates to literal number ranges, so a change to those sets must be made
 * here too.
 */
#include "compiler/il/decode/il_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "compiler/il/decode/il_printer.h"

namespace yub::sc {
namespace {

using Words = std::vector<uint32_t>;

// DecodeInst takes the words it uses off the front of the span, so an empty span proves that none
// were left over. The expectations are not fatal: after a failure the caller still gets the
// instruction and goes on.
IlInst DecodeAll(const Words& words) {
    std::span<const uint32_t> input = words;
    IlInst inst;
    EXPECT_EQ(DecodeInst(input, inst), IlDecodeResult::Ok);
    EXPECT_TRUE(input.empty());
    return inst;
}

TEST(IlToken, ReadsAndRewritesNumberAndType) {
    uint32_t extended[] = {0x8804FFFF, 1};
    // The extension word supplies the bits above the low 16: 0xFFFF + (1 << 16) = 131071.
    EXPECT_EQ(IlToken(extended).GetRegNumber(), 131071);
    uint32_t negative = 0x0804FFFE, vertex = 0x0805FFFE, relativeOutput = 0x01220003, indexedOutput = 0x00A20003;
    // The same low half 0xFFFE is signed for register type 4 but unsigned for type 5.
    EXPECT_EQ(IlToken(&negative).GetRegNumber(), -2);
    EXPECT_EQ(IlToken(&vertex).GetRegNumber(), 65534);
    EXPECT_EQ(IlToken(&relativeOutput).GetRegNumberOrNone(), -1);
    EXPECT_EQ(IlToken(&indexedOutput).GetRegNumberOrNone(), 3);

    uint32_t descriptor[] = {0x90420007, 0, 0x55};
    const IlToken token(descriptor);
    EXPECT_EQ(token.GetRegType(), IlRegType::ImageUavDescriptor);
    // Changing the type touches only the type bits: bit 28 goes and the type field becomes 4,
    // while bits 31 and 22 and the number 7 stay. The words after the token therefore keep their
    // meaning.
    token.SetRegTypeTemp();
    EXPECT_EQ(descriptor[0], 0x80440007u);
    // -70000 does not fit in 16 bits, so it has to spill into the extension word without
    // disturbing the modifier behind it.
    token.SetRegNumber(-70000);
    EXPECT_EQ(token.GetRegNumber(), -70000);
    EXPECT_EQ(token.Modifier(), 0x55u);
}

// The modifier word follows the token, or its extension word when bit 31 announces one.
TEST(IlToken, ReadsSelectorsAndWriteModesOfEveryComponent) {
    using enum IlSelect;
    constexpr IlWriteMode Keep = IlWriteMode::Keep;
    constexpr IlWriteMode Write = IlWriteMode::Write;
    constexpr IlWriteMode OneWrite = IlWriteMode::One;
    uint32_t plain = 0x00040001;
    uint32_t extended[] = {0x80440001, 0, il::src_modifier::Selects(W, Zero, One, X)};
    // As a source modifier, 0x1 selects y, x, x, x; as a destination modifier, it writes x and
    // keeps the rest.
    uint32_t written[] = {0x00440001, 0x1};
    const struct {
        const uint32_t* token;
        std::array<IlSelect, 5> selects;
        std::array<IlWriteMode, 5> writes;
    } kCases[] = {
        {&plain, {X, Y, Z, W, NoComponent}, {Write, Write, Write, Write, Write}},
        {extended, {W, Zero, One, X, NoComponent}, {OneWrite, Keep, Keep, Write, Write}},
        {written, {Y, X, X, X, NoComponent}, {Write, Keep, Keep, Keep, Write}},
    };
    for (const auto& c : kCases) {
        // IlToken wants a mutable pointer. The cast is sound because the arrays are not const, and
        // nothing is written here.
        const IlToken token(const_cast<uint32_t*>(c.token));
        // Component 4 lies past w: it selects NoComponent and counts as written whatever the
        // modifier says.
        for (unsigned component = 0; component < 5; ++component) {
            EXPECT_EQ(token.Select(component), c.selects[component]) << std::hex << *c.token << " " << component;
            EXPECT_EQ(token.WriteMode(component), c.writes[component]) << std::hex << *c.token << " " << component;
        }
    }
}

TEST(IlDecoder, GivesOperandsTheirCanonicalWords) {
    // The word list is a temporary that dies with this statement, so the instruction must hold its
    // own copy for the checks below.
    IlInst add = DecodeAll({3, 0x1A0000, 0x0804FFFE, 0x2A0000});  // depth, r-2, threadIdInGroupFlat
    // Reading eight words from Dst() relies on the operands lying back to back. Types 26 and 42
    // gain an extension and a modifier word (1 writes x, 0 selects x throughout), three words
    // each; r-2 gains only its extension, 0xFFFF, making 3 + 2 + 3.
    EXPECT_EQ(Words(add.Dst().Words(), add.Dst().Words() + 8),
              (Words{0x805A0000, 0, 1, 0x8804FFFE, 0xFFFF, 0x806A0000, 0, 0}));
    EXPECT_EQ(add.Src(0).GetRegNumber(), -2);
    // Type 21 is in the HasImplicitModifier set too, yet under opcode 22 the operand stays without
    // a modifier.
    EXPECT_FALSE(DecodeAll({22, 0x150000}).Dst().HasModifier());
}

TEST(IlDecoder, ReadsTheWordsThatATokenAnnounces) {
    constexpr uint32_t r = 0x40001;
    const struct {
        Words words;
        const char* text;
    } cases[] = {
        {{0xB0010088, 0x40000, 2, 0xFE, 17, r, r, r, r}, "Sample(0xb001) {0x40000, 2, 254, 17} r1, r1, r1, r1"},
        {{0x90010087, 0x10, 2, r, r, r, r}, "ResourceInfo(0x9001) {16, 2} r1, r1, r1, r1"},
        {{0x1101013E, r, r, r}, "BufferInfo(0x1101) r1, r1, r1"},
        {{0x040100CF, 5, r, r, r, r}, "SamplePosition(0x401) {5} r1, r1, r1, r1"},
        {{0x800100E0, 0x84000, 2, 9, r, r}, "UavLoad(0x8001) {0x84000, 2, 9} r1, r1"},
        {{749, 0x3F0001, r, r}, "MakeDescriptor image1, r1, r1"},
        {{0x1013A, 2, 7, 8}, "DclFunctionTable(0x1) 2 [7, 8]"},
        {{0x2001013B, 4, 2, 1, 9}, "DclInterface(0x2001) 4, 2, 1 [9]"},
        {{71, r, 0x810005, 0x20001}, "Mov r1, c5[a1.y]"},
    };
    for (const auto& [words, text] : cases) {
        EXPECT_EQ(IlInstToText(DecodeAll(words)), text);
        // Every proper prefix, the empty one included, must report Truncated rather than decode to
        // something shorter.
        for (size_t size = 0; size < words.size(); ++size) {
            std::span<const uint32_t> input(words.data(), size);
            IlInst inst;
            EXPECT_EQ(DecodeInst(input, inst), IlDecodeResult::Truncated) << text << " cut to " << size;
        }
    }
}

TEST(IlDecoder, ExpandsTheRowsOfAMatrix) {
    // Opcode 0x45 with 1 in its upper half becomes Matrix4x3. Only the first matrix row is
    // encoded, as c65535 with modifier 0x1032.
    IlInst inst = DecodeAll({0x10045, 0x40001, 0x40002, 0x41FFFF, 0x1032});
    EXPECT_EQ(inst.Op(), IlOp::Matrix4x3);
    // This one is fatal, since the checks below need a third row.
    ASSERT_EQ(inst.MatrixRowCount(), 3u);
    // Row 2 is 0xFFFF + 2 = 0x10001, so the row number must carry past 16 bits; the modifier is
    // repeated unchanged.
    EXPECT_EQ(inst.MatrixRow(2).GetRegNumber(), 0x10001);
    EXPECT_EQ(inst.MatrixRow(2).SrcModifier(), 0x1032u);
}

TEST(IlDecoder, StopsAtWhatItCannotDelimit) {
    // The listing ends at the first failure: with 801 the length is unknown, so the final 75 is
    // not printed.
    EXPECT_EQ(IlInstructionsToText(Words{75, 801, 75}), "Nop\n<unknown instruction 0x321>\n");
    // Matrix opcode 0x45 has no variant 5; the message keeps the upper half but shows 0x31f as the
    // opcode.
    EXPECT_EQ(IlInstructionsToText(Words{0x50045}), "<unknown instruction 0x5031f>\n");
    // Reported as overlong, not truncated, although just one word follows.
    EXPECT_EQ(IlInstructionsToText(Words{0x3FFF00D4, 1}), "<overlong instruction 0x3fff00d4>\n");
    EXPECT_EQ(IlInstructionsToText(Words{0x80000076, 0xFFFFFFFF}), "<truncated instruction 0x80000076>\n");
}

// Words with most bits set make the longest operands; the assertions watch the instruction's buffer.
TEST(IlDecoder, AnyWordsFitTheInstruction) {
    // The fixed seed gives the same words on every run, so a failure can be repeated.
    std::mt19937 random(1);
    for (uint32_t op = 0; op < kIlOpCount; ++op) {
        for (int round = 0; round < 20; ++round) {
            Words words(160);
            for (uint32_t& word : words) {
                // Combining three draws sets a bit with probability 7/8. Bit 23 is cleared; in the
                // Mov case above it brings in an index register.
                word = (random() | random() | random()) & ~(1u << 23);
            }
            // Only the low half is replaced, so the control bits stay random.
            words[0] = (words[0] & 0xFFFF0000) | op;
            std::span<const uint32_t> input = words;
            IlInst inst;
            // Errors are acceptable here; the name is taken from inst.Op() because decoding may
            // change the opcode, as it does for matrices.
            if (DecodeInst(input, inst) == IlDecodeResult::Ok) {
                EXPECT_TRUE(IlInstToText(inst).starts_with(IlOpName(inst.Op())));
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

// Both ends of a range are included, so a single number is written twice, as in {39, 39}.
bool InSet(uint32_t op, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    return std::ranges::any_of(ranges, [&](const auto& range) { return range.first <= op && op <= range.second; });
}

// The opcode sets that the reader and the translation test, as numbers, over the opcodes that a program can hold. A
// switch opens a structure too: code skipped after a jump may hold a whole switch, whose labels close nothing there.
TEST(IlInst, OpcodeSetsHoldTheirOpcodes) {
    // The macro keeps just the number of each entry in the opcode list, so a new entry is tested
    // automatically and gaps in the numbering are skipped.
    constexpr uint32_t kDefined[] = {
#define IL_OP(name, number, ...) number,
#include "compiler/include/il/opcodes.inc"
#undef IL_OP
    };
    for (uint32_t n : kDefined) {
        SCOPED_TRACE(n);
        IlInst inst;
        inst.SetOp(static_cast<IlOp>(n));
        EXPECT_EQ(inst.IsIfOpener(), InSet(n, {{52, 53}, {111, 112}}));
        EXPECT_EQ(inst.IsStructureOpener(), InSet(n, {{39, 39}, {50, 50}, {52, 53}, {62, 62}, {111, 114}}));
        // Opcode 39 is in both the opener and the closer set, so the two are not exclusive.
        EXPECT_EQ(inst.IsStructureCloser(), InSet(n, {{39, 43}, {83, 83}, {105, 105}, {108, 109}}));
        EXPECT_EQ(inst.WritesDouble(), InSet(n, {{191, 193},
                                                 {195, 198},
                                                 {208, 208},
                                                 {322, 323},
                                                 {340, 344},
                                                 {441, 442},
                                                 {445, 446},
                                                 {553, 553},
                                                 {570, 571},
                                                 {670, 671}}));
        // The typed and raw sets do not overlap: 224 and 227 are typed, their neighbours 225 and
        // 228 raw.
        EXPECT_EQ(IlInst::IsTypedUavAccess(static_cast<IlOp>(n)),
                  InSet(n, {{224, 224}, {227, 227}, {675, 675}, {699, 700}}));
        EXPECT_EQ(IlInst::IsRawUavAccess(static_cast<IlOp>(n)), InSet(n, {{225, 225}, {228, 228}, {402, 407}}));
    }
    // Registers of one component, and the arrays in memory, by register type.
    for (uint32_t type = 0; type < kIlRegTypeCount; ++type) {
        SCOPED_TRACE(type);
        // Types outside these ranges must return false, so a new register type with an implicit
        // modifier has to be added here.
        EXPECT_EQ(HasImplicitModifier(static_cast<IlRegType>(type)), InSet(type, {{7, 7},
                                                                                  {13, 13},
                                                                                  {16, 16},
                                                                                  {21, 21},
                                                                                  {26, 27},
                                                                                  {36, 36},
                                                                                  {42, 42},
                                                                                  {44, 44},
                                                                                  {46, 46},
                                                                                  {52, 53},
                                                                                  {55, 58}}));
        EXPECT_EQ(IsIndexedArray(static_cast<IlRegType>(type)), InSet(type, {{30, 30}, {37, 38}}));
    }
}

}  // namespace
}  // namespace yub::sc

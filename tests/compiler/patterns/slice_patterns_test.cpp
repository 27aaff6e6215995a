// Patterns that turn on how their sources and results are sliced: reads of one dword of a 64-bit result, merges of
// neighbouring dwords, narrow reads of registers. The per-pattern test reads every value whole; here each case builds
// its slices, runs on the simulated GPU as it is and after the pass with a library of the one pattern, and must give
// the same dwords.

#include <functional>
#include <random>

#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/compiler/mcpasses/expand/expand_fixture.h"

namespace yub::test {
namespace {

using enum McOp;

// Every table entry becomes one parameterised test, which for each generation builds the entry's
// program twice from the same four input dwords, runs the peephole pass on the second copy only,
// and compares what the two leave in the registers from kResultReg on, lane by lane. The entry
// also says on which generations its pattern must fire, so a rewrite that gives equal dwords but
// fires in the wrong place still fails. A generation that lacks an opcode of the pattern is passed
// over. The lane inputs come from a fixed seed and are the same for both copies.
constexpr int32_t kResultReg = 12;
// Used both for the input registers, from register 0 up, and for the dwords filled in per lane;
// the two must agree. Inputs take registers 0 to 3, clear of the results at 12.
constexpr uint32_t kInputDwords = 4;
// Generations 13 to 16, a bit each.
constexpr uint8_t kAll = 0xF, kNone = 0, kFrom15 = 0xC, kBefore15 = 0x3;

// The body is called anew for each program, twice per generation, so it has to build the same
// instructions every time. Bit 0 of fires stands for generation 13 and bit 3 for generation 16:
// 0xC means 15 and 16.
struct SliceCase {
    const char* name;
    uint32_t pattern;
    std::function<McValue(ExpandedProgram&, const McValue& inputs)> body;
    uint8_t fires;  // The generations on which it fires.
};

McValue Extract(ExpandedProgram& p, McOp opcode, const McValue& x, uint32_t offset, uint32_t width) {
    return p.b.Emit(opcode, x, offset, width);
}

// Many entries come in groups: a shape that the pattern takes, followed by near misses that differ
// in one slice, modifier or reader. When a pattern is widened, its kNone entries are the ones to
// look at again.
const std::vector<SliceCase> kCases = {
    {"LowDwordOfAShift", 250,
     [](ExpandedProgram& p, const McValue& in) {
         // The low dword of a left shift depends only on the low dword of the source, so a 32-bit
         // shift can give it.
         return p.b.EmitTo(McDst::Vector(8), VLshlB64, in.Slice(0, 8), 31u).Lo();
     },
     kAll},
    {"LowDwordOfAShiftBy69", 250,
     [](ExpandedProgram& p, const McValue& in) {
         // A 64-bit shift takes its count modulo 64, so 69 shifts by 5 and the low dword is not
         // simply zero.
         return p.b.EmitTo(McDst::Vector(8), VLshlB64, in.Slice(0, 8), 69u).Lo();
     },
     kAll},
    {"ShiftReadWhole", 250,
     [](ExpandedProgram& p, const McValue& in) { return p.b.EmitTo(McDst::Vector(8), VLshlB64, in.Slice(0, 8), 31u); },
     kNone},
    {"HighDwordOfAShift", 250,
     [](ExpandedProgram& p, const McValue& in) {
         // The high dword also receives bits shifted up from the low one, so no shift of a single
         // dword yields it.
         return p.b.EmitTo(McDst::Vector(8), VLshlB64, in.Slice(0, 8), 31u).Hi();
     },
     kNone},
    {"MiddleBytesOfAShift", 250,
     [](ExpandedProgram& p, const McValue& in) {
         // Bytes 2 to 5 straddle both dwords of the result, so the read needs more than the low
         // half.
         return p.b.Emit(VMovB32, p.b.EmitTo(McDst::Vector(8), VLshlB64, in.Slice(0, 8), 4u).Slice(2, 4));
     },
     kNone},
    {"LowDwordOfAnAdd", 251,
     [](ExpandedProgram& p, const McValue& in) {
         McInst* add = p.b.EmitInst(VAddCoU64, {McDst::Vector(8), McDst::LaneMask()}, {in.Slice(0, 8), in.Slice(8, 8)});
         return McValue(add->GetDst(0)).Lo();
     },
     kAll},
    {"LowDwordOfAnAddWhoseCarryIsRead", 251,
     [](ExpandedProgram& p, const McValue& in) {
         McInst* add = p.b.EmitInst(VAddCoU64, {McDst::Vector(8), McDst::LaneMask()}, {in.Slice(0, 8), in.Slice(8, 8)});
         // The carry comes out of bit 63, and a 32-bit add would give the one out of bit 31. For
         // 0xFFFFFFFF + 1 in 64 bits the first is 0 and the second 1, so a reader of the carry
         // keeps the wide add.
         const McValue carry = p.b.Emit(VCndmaskB32, McValue(add->GetDst(1)), 0u, 1u);
         return p.b.Emit(VAddU32, McValue(add->GetDst(0)).Lo(), carry);
     },
     kNone},
    {"AddReadWhole", 251,
     [](ExpandedProgram& p, const McValue& in) {
         McInst* add = p.b.EmitInst(VAddCoU64, {McDst::Vector(8), McDst::LaneMask()}, {in.Slice(0, 8), in.Slice(8, 8)});
         return McValue(add->GetDst(0));
     },
     kNone},
    {"LowDwordOfAMultiply", 252,
     [](ExpandedProgram& p, const McValue& in) {
         // The upper source dwords only add multiples of 2^32 to the product, so its low dword is
         // that of a 32-bit multiply.
         return p.b.EmitTo(McDst::Vector(8), VMulU64, in.Slice(0, 8), in.Slice(8, 8)).Lo();
     },
     kAll},
    {"NarrowDwordShiftedWithinTheLowDword", 255,
     [](ExpandedProgram& p, const McValue& in) {
         // At most 16 bits are set, and shifting by 8 leaves them below bit 24: 0xFFFF becomes
         // 0xFFFF00. The high dword of the result stays zero.
         const McValue narrow = p.b.Emit(VAndB32, in.Dword(0), 0xFFFFu);
         return p.b.EmitTo(McDst::Vector(8), VLshlB64, p.b.Merge({narrow, 0u}), 8u);
     },
     kAll},
    {"NeighbouringDwords", 258,
     [](ExpandedProgram& p, const McValue& in) {
         return p.b.Merge({in.Dword(1), in.Dword(2)});
     },
     kAll},
    {"TwoHalves", 258,
     [](ExpandedProgram& p, const McValue& in) {
         // The halves are neighbours, but together they make up one dword, not the two that the
         // pattern wants.
         return p.b.Merge({in.Slice(0, 2), in.Slice(2, 2)});
     },
     kNone},
    {"DwordsReversed", 258,
     [](ExpandedProgram& p, const McValue& in) {
         return p.b.Merge({in.Dword(1), in.Dword(0)});
     },
     kNone},
    {"NegatedNextDword", 259,
     [](ExpandedProgram& p, const McValue& in) {
         // The sign of a 64-bit float is the top bit of its high dword, so negating that dword
         // alone equals negating the pair, and the low dword passes through untouched.
         return p.b.Merge({in.Dword(0), p.b.Emit(VMovB32, in.Dword(1).Neg())});
     },
     kAll},
    {"AbsoluteNegatedNextDword", 259,
     [](ExpandedProgram& p, const McValue& in) {
         return p.b.Merge({in.Dword(0), p.b.Emit(VMovB32, in.Dword(1).Abs().Neg())});
     },
     kAll},
    {"PlainNextDword", 259,
     [](ExpandedProgram& p, const McValue& in) {
         return p.b.Merge({in.Dword(0), p.b.Emit(VMovB32, in.Dword(1))});
     },
     kAll},
    {"NarrowNextDword", 259,
     [](ExpandedProgram& p, const McValue& in) {
         // Only two bytes of the next dword are read and the rest is sign extension, so the merge
         // does not hold the neighbouring dword.
         return p.b.Merge({in.Dword(0), p.b.Emit(VMovB32, in.Slice(4, 2, McExtension::Sign))});
     },
     kNone},
    {"HalvesOfA64BitMove", 260,
     [](ExpandedProgram& p, const McValue& in) {
         // The absolute value changes only bit 63, so the low dword of the move equals the
         // source's and the merge is the whole moved value.
         const McValue wide = p.b.EmitTo(McDst::Vector(8), VMovB64, in.Slice(0, 8).Abs());
         return p.b.Merge({in.Dword(0), wide.Hi()});
     },
     kAll},
    {"LowHalfOfA64BitMoveTwice", 260,
     [](ExpandedProgram& p, const McValue& in) {
         const McValue wide = p.b.EmitTo(McDst::Vector(8), VMovB64, in.Slice(0, 8).Neg());
         return p.b.Merge({in.Dword(0), wide.Lo()});
     },
     kNone},
    {"A64BitMoveOfOtherDwords", 260,
     [](ExpandedProgram& p, const McValue& in) {
         // The low half here is dword 1, while the move pairs its high half with dword 0, so the
         // merge is not the moved value.
         const McValue wide = p.b.EmitTo(McDst::Vector(8), VMovB64, in.Slice(0, 8).Neg());
         return p.b.Merge({in.Dword(1), wide.Hi()});
     },
     kNone},
    {"NegatedNeighbourIsNotForTheWideMerge", 261,
     [](ExpandedProgram& p, const McValue& in) {
         return p.b.Merge({in.Dword(0), p.b.Emit(VMovB32, in.Dword(1).Neg())});
     },
     kNone},
    {"ByteOfASecondRegister", 282,
     [](ExpandedProgram& p, const McValue& in) { return Extract(p, VBfeI32, in.Dword(1), 8, 8); }, kAll},
    {"HalfOfASecondRegister", 282,
     [](ExpandedProgram& p, const McValue& in) { return Extract(p, VBfeU32, in.Dword(1), 16, 16); }, kAll},
    {"ByteReadTwice", 282,
     [](ExpandedProgram& p, const McValue& in) {
         // Without sub-dword writes, a narrow read of a sole reader into a result read twice is kept as it is.
         const McValue field = Extract(p, VBfeU32, in.Dword(0), 8, 8);
         return p.b.Emit(VAddU32, field, field);
     },
     kFrom15},
    {"ByteOfARegisterReadTwice", 282,
     [](ExpandedProgram& p, const McValue& in) {
         // Unlike in the entry before, the source register has a second reader, the outer add, and
         // the pattern then fires on every generation.
         const McValue field = Extract(p, VBfeU32, in.Dword(0), 8, 8);
         return p.b.Emit(VAddU32, p.b.Emit(VAddU32, field, field), in.Dword(0));
     },
     kAll},
    {"MaskWrittenFirst", 283,
     [](ExpandedProgram& p, const McValue& in) { return p.b.Emit(VAndB32, 0xFFu, in.Dword(2)); }, kNone},
    {"PermOfAHighHalf", 293,
     [](ExpandedProgram& p, const McValue& in) { return p.b.Emit(VPermB32, in.Slice(2, 2), in.Dword(1), 0x05040100u); },
     kFrom15},
    {"PermOfATopByte", 293,
     [](ExpandedProgram& p, const McValue& in) { return p.b.Emit(VPermB32, in.Dword(0), in.Slice(7, 1), 0x03020100u); },
     kFrom15},
    {"PermOfTwoNarrowReads", 293,
     [](ExpandedProgram& p, const McValue& in) {
         return p.b.Emit(VPermB32, in.Slice(0, 1), in.Slice(6, 2), 0x0D040100u);
     },
     kFrom15},
    {"PermOfASignExtendedRead", 293,
     [](ExpandedProgram& p, const McValue& in) {
         // The same half, second source and selector as in PermOfAHighHalf; the sign extension
         // alone keeps the pattern away.
         return p.b.Emit(VPermB32, in.Slice(2, 2, McExtension::Sign), in.Dword(1), 0x05040100u);
     },
     kNone},
    {"PermWithASignSelector", 293,
     [](ExpandedProgram& p, const McValue& in) { return p.b.Emit(VPermB32, in.Slice(2, 2), in.Dword(1), 0x09040100u); },
     kNone},
    // Two reads of one register: the permute draws every byte through its second source.
    {"MaskOrShiftOfOneRegister", 301,
     [](ExpandedProgram& p, const McValue& in) {
         // Byte 0 stays and also lands in byte 1, with bytes 1 and 2 moving up: 0x12345678 gives
         // 0x78 | 0x34567800 = 0x34567878.
         return p.b.Emit(VOrB32, p.b.Emit(VAndB32, in.Dword(0), 0xFFu), p.b.Emit(VLshlB32, in.Dword(0), 8u));
     },
     kAll},
    {"MaskOrShiftOfTwoRegisters", 301,
     [](ExpandedProgram& p, const McValue& in) {
         return p.b.Emit(VOrB32, p.b.Emit(VAndB32, in.Dword(0), 0xFFu), p.b.Emit(VLshlB32, in.Dword(1), 8u));
     },
     kAll},
    {"InsertOfARegisterIntoItsOwnMask", 302,
     [](ExpandedProgram& p, const McValue& in) {
         // The insert takes the mask's set bits from its second operand and the clear ones from
         // its third, so each byte comes back to its own place: 0x12005600 | 0x00340078 is
         // 0x12345678 again.
         return p.b.Emit(VBfiB32, 0xFF00FF00u, in.Dword(0), p.b.Emit(VAndB32, in.Dword(0), 0x00FF00FFu));
     },
     kAll},
    {"InsertOfAShiftIntoItsOwnRegister", 306,
     [](ExpandedProgram& p, const McValue& in) {
         return p.b.Emit(VBfiB32, 0xFFFFFF00u, p.b.Emit(VLshlB32, in.Dword(0), 8u), in.Dword(0));
     },
     kAll},
    {"InsertOfAShiftIntoAHalfOfItsRegister", 306,
     [](ExpandedProgram& p, const McValue& in) {
         // Where narrow reads stay, the insert's plain source takes none; elsewhere the half is a register of its own.
         return p.b.Emit(VBfiB32, 0xFFFFFF00u, p.b.Emit(VLshlB32, in.Dword(0), 8u), in.Slice(0, 2));
     },
     kBefore15},
    {"MaskOfAShiftedHalf", 304,
     [](ExpandedProgram& p, const McValue& in) {
         return p.b.Emit(VAndB32, p.b.Emit(VLshlB32, in.Slice(2, 2), 8u), 0xFFFFFF00u);
     },
     kNone},
};

// Whether the generation has every opcode of the pattern's first alternative.
bool HasOpcodes(const ExpandedProgram& p, const PatternRow& row) {
    // Only ops[0] of each instruction is asked about, so a generation that has just another
    // alternative is skipped as well.
    for (uint32_t n = 0; n < row.numSrc; ++n) {
        if (!p.isa.IsOpcodeAvailable(row.src[n].ops[0])) {
            return false;
        }
    }
    for (uint32_t n = 0; n < row.numDst; ++n) {
        if (!p.isa.IsOpcodeAvailable(row.dst[n].ops[0])) {
            return false;
        }
    }
    return true;
}

// The generator has a fixed seed, so every call gives the same 256 lanes and a failing lane number
// can be reproduced. About half of the dwords are edge values that provoke carries, sign bits and
// the borders of bytes and halves, and the others are random bits.
std::vector<std::vector<uint32_t>> Lanes() {
    const std::vector<uint32_t> edges = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFF, 0x10000, 0xFF, 0x12345678};
    std::mt19937 random(7);
    std::vector<std::vector<uint32_t>> lanes;
    for (uint32_t lane = 0; lane < 256; ++lane) {
        std::vector<uint32_t> dwords(kInputDwords);
        for (uint32_t& dword : dwords) {
            dword = random() % 2 ? edges[random() % edges.size()] : static_cast<uint32_t>(random());
        }
        lanes.push_back(dwords);
    }
    return lanes;
}

// The parameter is an index into kCases, which lets both the test body and the name generator look
// up the entry.
class SlicePatterns : public testing::TestWithParam<size_t> {};

TEST_P(SlicePatterns, AgreeAndFireWhereTheSlicesFit) {
    const SliceCase& c = kCases[GetParam()];
    const auto rows = PeepholePatternRows();
    const auto row = std::ranges::find(rows, c.pattern, &PatternRow::number);
    ASSERT_NE(row, rows.end());
    const auto lanes = Lanes();
    for (const uint32_t generation : {13u, 14u, 15u, 16u}) {
        SCOPED_TRACE(testing::Message() << "generation " << generation);
        std::vector<std::vector<uint32_t>> results[2];
        uint32_t fired = 0;
        bool skipped = false;
        for (const bool rewrite : {false, true}) {
            ExpandedProgram p(generation, {.legalise = true, .floatModes = true});
            // Both rounds would answer alike, so the first one already leaves the loop, before
            // anything is built or run.
            if (!HasOpcodes(p, *row)) {
                skipped = true;
                break;
            }
            const McValue result = c.body(p, p.Input(Vgpr(0, kInputDwords)));
            // The store comes before the pass so that the pass sees how the result is read. For an
            // entry that returns Lo() or Hi(), this store is the reader of that one dword.
            p.StoreVector(result, kResultReg);
            if (rewrite) {
                PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
                library.Build(
                    [](uint32_t number, const void* only) { return number == *static_cast<const uint32_t*>(only); },
                    &c.pattern);
                std::vector<uint32_t> counts(kPeepholePatternCount);
                PeepholeCounts peephole{counts.data(), nullptr};
                RunPeephole(p.func, library, &peephole);
                EXPECT_EQ(VerifyMc(p.func), "");
                fired = counts[c.pattern];
            }
            ASSERT_TRUE(p.Build());
            // The size is in bytes and is rounded up to whole dwords: 8 bytes give 2 and 4 give 1.
            // The bool indexes the pair, with the untouched program at 0.
            results[rewrite] = p.RunLanes(lanes, kResultReg, (result.size + 3) / 4);
        }
        if (skipped) {
            continue;
        }
        // For generation 15, 0xC >> 2 is 3 and its low bit asks for a firing; for 14, 0xC >> 1 is
        // 6 and asks for none. Any nonzero count passes, since a program may match more than once.
        EXPECT_EQ(fired != 0, ((c.fires >> (generation - 13)) & 1) != 0);
        ASSERT_EQ(results[0].size(), results[1].size());
        for (size_t lane = 0; lane < lanes.size(); ++lane) {
            ASSERT_EQ(results[0][lane], results[1][lane]) << "lane " << lane;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SlicePatterns, testing::Range(size_t{0}, kCases.size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             // Test names must be unique, so two entries may share a name only if
                             // their pattern numbers differ.
                             return std::string(kCases[info.param].name) + "_" +
                                    std::to_string(kCases[info.param].pattern);
                         });

}  // namespace
}  // namespace yub::test

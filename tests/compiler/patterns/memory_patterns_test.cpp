// The patterns whose roots read the data share or store to an image, and the conversion round trip whose rewrite
// changes another instruction's mode, on the instructions alone.

#include <gtest/gtest.h>
#include <map>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// Builds a library that holds the one pattern `number`, by way of a filter that gets its address
// as context, and runs it over the function. The result is how often it fired. Zero also comes
// back for a number the library never built, so a refusal says something only beside a case where
// the same number fires. `number` indexes `fired`, so it must stay below `kPeepholePatternCount`.
// Each run also verifies the rewritten function, which lets the tests check shape alone.
uint32_t RunPattern(test::McProgram& p, uint32_t number) {
    PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
    std::vector<uint32_t> fired(kPeepholePatternCount);
    PeepholeCounts counts{fired.data(), nullptr};
    RunPeephole(p.func, library, &counts);
    EXPECT_EQ(VerifyMc(p.func), "");
    return fired[number];
}

// A value of at most 16 bits.
McValue Narrow(test::McProgram& p) {
    // The 16-bit read zero-extends, so the result lies in 0 to 0xFFFF and fits 24 bits both as a
    // signed and as an unsigned factor. A plain `p.Input()` carries no such bound.
    return p.b.EmitTo(McDst::Vector(4), DsReadU16, p.Input());
}

// Emits a data-share read at `address` with a destination as wide as the opcode's own, so one
// helper serves byte reads and 64-bit pairs. The offsets and the global flag are fields rather
// than operands and are set after the instruction exists. Both offsets are set even for opcodes
// that use one, which lets a test see whether a rewrite carries the second one over.
McDsInst& Read(test::McProgram& p, McOp opcode, const McValue& address, uint32_t offset0, uint32_t offset1, bool gds) {
    const uint32_t size = OpInfo(opcode).dstSize;
    McDsInst& read = *p.b.EmitTo(McDst::Vector(size), opcode, address).Def()->As<McDsInst>();
    read.offset0 = offset0;
    read.offset1 = offset1;
    read.gds = gds;
    p.func.MarkInst(&read);
    return read;
}

// The instruction of the body that reads the data share last: the one the pattern made, if it fired.
McDsInst* LastRead(test::McProgram& p) {
    McDsInst* last = nullptr;
    for (McInst* inst : p.body->Insts()) {
        // `DsReadU16` is skipped because `Narrow` emits it to make an operand. Every other
        // data-share instruction counts, writes included, so a caller that also emits a write has
        // to place it before the read.
        if (inst->IsDs() && !inst->Is(DsReadU16)) {
            last = inst->As<McDsInst>();
        }
    }
    return last;
}

TEST(MemoryPatterns, AnAddressMultiplyAddOfNarrowFactorsBecomesOneMultiplyAddAndTheReadKeepsItsOffsets) {
    struct Case {
        uint32_t pattern;
        McOp multiply;
        McOp read;
        McOp mad;
    };
    // Each multiply appears with a single read and with a pair read, as separate patterns cover
    // the two. The unsigned multiply must give the unsigned 24-bit multiply-add and the signed
    // multiply the signed one.
    for (const Case& c : {Case{525, VMulLoU32, DsReadU8, VMadU32U24}, Case{526, VMulLoU32, DsRead2B64, VMadU32U24},
                          Case{523, VMulLoI32, DsReadB32, VMadI32I24}, Case{524, VMulLoI32, DsRead2B32, VMadI32I24}}) {
        test::McProgram p;
        const McValue a = Narrow(p);
        // 0x7FFFFF is the largest signed 24-bit value, so the same factor is valid for both
        // multiplies. Only the factors are bounded, not the result: with a = 2 the product is
        // 0xFFFFFE and the sum 0x1000062, which already needs more than 24 bits.
        const McValue product = p.b.Emit(c.multiply, a, 0x7FFFFF);
        // The constant stands first and the product second, so the match has to find the product
        // in the add's second source. The constant then becomes the third source of the
        // multiply-add.
        const McValue sum = p.b.Emit(VAddU32, 100, product);
        Read(p, c.read, sum, 12, 5, true);
        EXPECT_EQ(RunPattern(p, c.pattern), 1u) << c.pattern << "\n" << PrintMc(p.func);
        // The first instruction is the 16-bit read made by `Narrow`, so the multiply-add is
        // expected directly behind it, where the multiply and the add stood.
        McInst* mad = p.body->FirstInst()->Next();
        ASSERT_TRUE(mad->Is(c.mad)) << PrintMc(p.func);
        EXPECT_EQ(mad->GetSrc(0), a.operand);
        EXPECT_EQ(mad->SrcImm(1), 0x7FFFFFu);
        EXPECT_EQ(mad->SrcImm(2), 100u);
        // The sum's operand is kept and only gets a new definer. Anything else that reads the sum
        // therefore needs no change.
        EXPECT_EQ(mad->GetDst(0), sum.operand) << "the multiply-add writes the sum";
        McDsInst* read = LastRead(p);
        ASSERT_TRUE(read && read->Is(c.read) && read->GetSrc(0) == sum.operand) << PrintMc(p.func);
        EXPECT_EQ(read->offset0, 12u);
        // The second offset is carried over for pair reads only. The helper stored 5 in both
        // kinds, so a single read coming out with 0 shows that the rewrite built a new read and
        // left the meaningless field behind.
        EXPECT_EQ(read->offset1, read->IsLdsPairOp() ? 5u : 0u);
        EXPECT_TRUE(read->gds);
        EXPECT_EQ(read->Next(), nullptr) << "the multiply, the add and the old read are gone";
    }
}

TEST(MemoryPatterns, AnAddressMultiplyAddStaysWhereAFactorIsWideOrTheSumIsReadOtherwise) {
    // Four ways to break the match, one at a time: a factor with no known bound, a constant one
    // past the 24-bit range, the sum used as the data of a write, and the sum read by an
    // instruction outside the data share. A further use as a data-share address is no obstacle, as
    // the test with a store between the add and the read shows.
    enum class Spoil { WideFactor, WideImmediate, DataUse, OtherUse };
    for (const uint32_t pattern : {523u, 525u}) {
        for (const Spoil spoil : {Spoil::WideFactor, Spoil::WideImmediate, Spoil::DataUse, Spoil::OtherUse}) {
            test::McProgram p;
            const McOp multiply = pattern == 523 ? VMulLoI32 : VMulLoU32;
            // The product of two unbounded inputs can take any 32-bit value, so nothing proves it
            // fits 24 bits. The other cases keep a narrow factor, so that only the chosen
            // condition can stop the match.
            const McValue a = spoil == Spoil::WideFactor ? p.b.Emit(VMulLoU32, p.Input(), p.Input()) : Narrow(p);
            // Just past what 24 bits hold, signed or not.
            const uint32_t factor = spoil == Spoil::WideImmediate ? (pattern == 523 ? 0x800000u : 0x1000000u) : 3u;
            // The limits differ by signedness: 0x7FFFFF is the last signed value and 0xFFFFFF the
            // last unsigned one, so 0x800000 and 0x1000000 are the first that fail. The 3 used
            // elsewhere fits either way.
            const McValue sum = p.b.Emit(VAddU32, 100, p.b.Emit(multiply, a, factor));
            Read(p, DsReadB32, sum, 0, 0, false);
            if (spoil == Spoil::DataUse) {
                // In a data-share write the first source is the address and the second the data.
                // Here the sum is the data, so it is no longer used as an address alone.
                p.func.MarkInst(p.b.EmitInst(DsWriteB32, {}, {p.Input(), sum}));
            } else if (spoil == Spoil::OtherUse) {
                p.func.MarkInst(p.b.Emit(VMovB32, sum).Def());
            }
            EXPECT_EQ(RunPattern(p, pattern), 0u) << pattern << " " << int(spoil) << "\n" << PrintMc(p.func);
        }
    }
}

// An add with no multiply can still become a multiply-add, since addend * 1 + b equals b + addend.
// Only the addend becomes a factor and needs to fit 24 bits; `b` moves to the 32-bit third source
// and may be anything. 0xFFFFFF is the last addend that fits and 0x1000000 the first that does
// not.
TEST(MemoryPatterns, AnAddressAddOfANarrowAddendBecomesAMultiplyAddByOne) {
    for (const auto& [addend, fires] : {std::pair{0xFFFFFFu, true}, {0x1000000u, false}}) {
        for (const McOp opcode : {DsReadI16, DsRead2B32}) {
            test::McProgram p;
            const McValue b = p.Input();
            const McValue sum = p.b.Emit(VAddU32, b, addend);
            Read(p, opcode, sum, 7, 9, false);
            // 527 handles reads with one offset and 528 the pair reads, so the pattern has to
            // follow the opcode; the offset check below likewise expects 9 only for the pair.
            const uint32_t pattern = opcode == DsReadI16 ? 527 : 528;
            ASSERT_EQ(RunPattern(p, pattern), fires ? 1u : 0u) << PrintMc(p.func);
            if (fires) {
                McInst* mad = p.body->FirstInst();
                ASSERT_TRUE(mad->Is(VMadU32U24)) << PrintMc(p.func);
                EXPECT_EQ(mad->SrcImm(0), addend) << "the addend that fits is the multiplicand";
                EXPECT_EQ(mad->SrcImm(1), 1u);
                EXPECT_EQ(mad->GetSrc(2), b.operand);
                EXPECT_EQ(LastRead(p)->offset0, 7u);
                EXPECT_EQ(LastRead(p)->offset1, opcode == DsRead2B32 ? 9u : 0u);
            }
        }
    }
}

TEST(MemoryPatterns, AnAddressMultiplyAddTakesTheAddsPlaceForTheAccessesBeforeTheRead) {
    // A store at the sum comes between the add and the read that the match starts from: the multiply-add that takes
    // over the sum must come before both.
    for (const uint32_t pattern : {525u, 527u}) {
        test::McProgram p;
        const McValue a = Narrow(p);
        // For 525 the sum is a + a * 3, a narrow factor times a constant. For 527 it is a + input,
        // where `a` serves as the narrow addend because the input has no bound.
        const McValue addend = pattern == 525 ? p.b.Emit(VMulLoU32, a, 3) : p.Input();
        const McValue sum = p.b.Emit(VAddU32, a, addend);
        McInst* store = p.b.EmitInst(DsWriteB32, {}, {sum, p.Input()});
        p.func.MarkInst(store);
        Read(p, DsReadB32, sum, 4, 0, false);
        ASSERT_EQ(RunPattern(p, pattern), 1u) << pattern << "\n" << PrintMc(p.func);
        // The definer is looked up through the sum's operand after the rewrite, so the check
        // follows the value and does not depend on where the new instruction was put.
        McInst* mad = sum.operand->def;
        ASSERT_TRUE(mad && mad->Is(VMadU32U24)) << PrintMc(p.func);
        EXPECT_EQ(store->GetSrc(0), sum.operand);
        // Had the multiply-add been placed at the read, where the match starts, the store would
        // use the sum before its definition. It has to sit where the add was, directly ahead of
        // the store.
        EXPECT_EQ(mad->Next(), store) << pattern << "\n" << PrintMc(p.func);
        EXPECT_EQ(LastRead(p)->GetSrc(0), sum.operand);
    }
}

// An image sample or load at the constant level 0, with an address of `components` dwords whose last is `level`.
struct LevelAccess {
    McInst* merge;
    McImageInst* image;
};

// Builds the access that the level patterns look for. `components` counts the level, so 4 gives
// three inputs followed by the constant level, all merged into one address. The sources are the
// address, a zero, the 32-byte resource and, for a sample only, the 16-byte sampler. The returned
// merge and image let a test compare the state before and after.
LevelAccess EmitLevelAccess(test::McProgram& p, McOp opcode, IlDimension dim, bool compare, uint32_t components,
                            uint32_t level) {
    std::vector<McValue> parts;
    // Written as `i + 1 < components` so that a count of zero cannot wrap around in the unsigned
    // subtraction `components - 1`.
    for (uint32_t i = 0; i + 1 < components; ++i) {
        parts.push_back(p.Input());
    }
    parts.push_back(level);
    const McValue address = p.b.Merge(parts);
    std::vector<McValue> srcs = {address, 0, p.Input(McDst::Scalar(32))};
    if (opcode == ImageSampleL) {
        srcs.push_back(p.Input(McDst::Scalar(16)));
    }
    McImageInst& image = *p.b.EmitInst(opcode, {McDst::Vector(16)}, srcs)->As<McImageInst>();
    image.dim = dim;
    // The fields from here on are set to values that a freshly made instruction is unlikely to
    // carry by chance. The test then finds them again on the replacement, which shows that they
    // were copied.
    image.variant.compare = compare;
    image.channelMask = 0xF;
    image.glc = true;
    image.unorm = true;
    image.flags.Set(McFlag::SkipsNullResource);
    p.func.MarkInst(&image);
    return {address.Def(), &image};
}

TEST(MemoryPatterns, AnImageAccessAtLevelZeroLosesItsLevel) {
    using D = IlDimension;
    struct Case {
        uint32_t pattern;
        McOp opcode;
        D dim;
        bool compare;
        uint32_t components;
        uint32_t level;
        bool fires;
    };
    // Each pattern is tied to one address length and a set of dimensions, and the rows that must
    // not fire change one of these conditions. The length counts every dword: a 2D sample has two
    // coordinates and the level, thus 3, and a comparison adds its reference value, thus 4. That
    // is why 541 and 543 both take 4 dwords but differ in dimension and comparison. The rows with
    // level 1 or 2 show that the level has to be exactly zero.
    const Case cases[] = {
        {541, ImageSampleL, D::Texture2D, true, 4, 0, true},
        {541, ImageSampleL, D::Texture2D, false, 4, 0, false},
        {543, ImageSampleL, D::Texture2D, false, 4, 0, false},
        {541, ImageSampleL, D::Texture2D, true, 4, 1, false},
        {542, ImageSampleL, D::Texture2D, false, 3, 0, true},
        {542, ImageSampleL, D::Texture2D, true, 3, 0, false},
        {542, ImageSampleL, D::Texture3D, false, 3, 0, false},
        {543, ImageSampleL, D::Texture3D, false, 4, 0, true},
        {543, ImageSampleL, D::Texture3D, true, 4, 0, false},
        {541, ImageSampleL, D::Texture3D, true, 4, 0, false},
        {544, ImageLoadMip, D::Texture1D, false, 2, 0, true},
        {544, ImageLoadMip, D::Texture1D, false, 2, 2, false},
        {544, ImageLoadMip, D::Texture1DArray, false, 2, 0, false},
        {545, ImageLoadMip, D::Texture2D, false, 3, 0, true},
        {545, ImageLoadMip, D::Texture1DArray, false, 3, 0, true},
        {545, ImageLoadMip, D::Cube, false, 3, 0, false},
        {545, ImageLoadMip, D::Texture1D, false, 3, 0, false},
        {546, ImageLoadMip, D::Texture3D, false, 4, 0, true},
        {546, ImageLoadMip, D::Texture2DArray, false, 4, 0, true},
        {546, ImageLoadMip, D::Cube, false, 4, 0, true},
        {546, ImageLoadMip, D::CubeArray, false, 4, 0, true},
        {546, ImageLoadMip, D::Texture2D, false, 4, 0, false},
        {546, ImageLoadMip, D::Texture2DMsArray, false, 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " dim " << static_cast<int>(c.dim) << " compare " << c.compare);
        test::McProgram p;
        const auto [merge, image] = EmitLevelAccess(p, c.opcode, c.dim, c.compare, c.components, c.level);
        // The coordinates and the remaining sources are noted before the pattern runs, because the
        // rewrite may take the old merge and the old image access out of the function.
        std::vector<McOperand*> coordinates;
        for (uint32_t i = 0; i + 1 < c.components; ++i) {
            coordinates.push_back(merge->GetSrc(i));
        }
        std::vector<McOperand*> rest;
        // Sources 0 and 1 are the address and the zero, which are checked on their own. From index
        // 2 on come the resource and, for a sample, the sampler, and these must reach the new
        // instruction unchanged and in order.
        for (uint32_t i = 2; i < image->NumSrcs(); ++i) {
            rest.push_back(image->GetSrc(i));
        }
        ASSERT_EQ(RunPattern(p, c.pattern), c.fires ? 1u : 0u) << PrintMc(p.func);
        McInst* last = p.body->LastInst();
        // A refused match must leave no trace: the same image access is still the last instruction
        // and still reads the same merge.
        if (!c.fires) {
            EXPECT_EQ(last, image);
            EXPECT_EQ(image->SrcDef(0), merge);
            continue;
        }
        const McOp levelFree = c.opcode == ImageSampleL ? ImageSampleLz : ImageLoad;
        ASSERT_TRUE(last->Is(levelFree)) << PrintMc(p.func);
        // The mark set on the old access has to pass to its replacement.
        EXPECT_TRUE(p.func.IsMarked(last));
        const McImageInst& made = *last->As<McImageInst>();
        EXPECT_EQ(made.dim, c.dim);
        EXPECT_EQ(made.variant.compare, c.compare);
        EXPECT_EQ(made.channelMask, 0xF);
        EXPECT_TRUE(made.glc);
        EXPECT_TRUE(made.unorm);
        EXPECT_TRUE(made.flags.Has(McFlag::SkipsNullResource));
        EXPECT_EQ(made.SrcImm(1), 0u);
        ASSERT_EQ(made.NumSrcs(), rest.size() + 2);
        for (uint32_t i = 0; i < rest.size(); ++i) {
            EXPECT_EQ(made.GetSrc(i + 2), rest[i]) << "the resource and sampler stay";
        }
        // With two dwords, one coordinate and the level, nothing is left to merge once the level
        // goes. The coordinate becomes the address directly, and there is no shorter merge to
        // examine.
        if (c.components == 2) {
            EXPECT_EQ(made.GetSrc(0), coordinates[0]) << "one coordinate is the address itself";
            continue;
        }
        // Longer addresses get a new merge without the last dword, while the old one is not edited
        // in place, since others may read it. For a 3-dword address the new merge has two sources
        // and 4 * 2 = 8 bytes.
        const McInst* shorter = made.SrcDef(0);
        ASSERT_TRUE(shorter && shorter->Is(Merge) && shorter != merge) << PrintMc(p.func);
        EXPECT_EQ(shorter->GetDst(0)->size, 4 * (c.components - 1));
        ASSERT_EQ(shorter->NumSrcs(), c.components - 1);
        for (uint32_t i = 0; i < shorter->NumSrcs(); ++i) {
            EXPECT_EQ(shorter->GetSrc(i), coordinates[i]);
        }
    }
}

// A merge that stays for another reader keeps its cost: 544 still gains nothing, the others would lose one.
TEST(MemoryPatterns, AnAddressWithAnotherReaderShortensOnlyTheOneCoordinateLoad) {
    for (const bool oneCoordinate : {true, false}) {
        test::McProgram p;
        const auto [merge, image] = oneCoordinate
                                        ? EmitLevelAccess(p, ImageLoadMip, IlDimension::Texture1D, false, 2, 0)
                                        : EmitLevelAccess(p, ImageLoadMip, IlDimension::Texture2D, false, 3, 0);
        // The second reader uses the same merge as its address, so the merge stays alive whatever
        // happens to the load. For the 2D load a shorter merge would then come on top of the old
        // one; for the 1D load no new merge is needed.
        McInst* other = p.b.EmitInst(ImageStore, {}, {McValue(merge), 0, p.Input(), p.Input(McDst::Scalar(32))});
        p.func.MarkInst(other);
        ASSERT_EQ(RunPattern(p, oneCoordinate ? 544 : 545), oneCoordinate ? 1u : 0u) << PrintMc(p.func);
        EXPECT_EQ(other->SrcDef(0), merge) << "the other reader keeps the merge";
    }
}

TEST(MemoryPatterns, AStoreOfFourWidenedHalvesStoresThemPacked) {
    // The expected outcome is taken from the instruction set's own answer about packed 16-bit
    // data, not from the generation number. Where halves are not packed, the store must keep its
    // full-width data and `d16` must stay off.
    for (const uint32_t generation : {15u, 16u}) {
        test::McProgram p(generation);
        std::vector<McValue> halves, widened;
        for (int i = 0; i < 4; ++i) {
            halves.push_back(p.Input());
            widened.push_back(p.b.Emit(VCvtF32F16, halves.back()));
        }
        const McValue data = p.b.Merge({widened[0], widened[1], widened[2], widened[3]});
        // An image store has its data at source 2, between the zero and the resource. The
        // replacement is examined at the same index further down.
        McInst* store = p.b.EmitInst(ImageStore, {}, {p.Input(), 0, data, p.Input(McDst::Scalar(32))});
        McImageInst& image = *store->As<McImageInst>();
        image.dim = IlDimension::Texture2D;
        image.channelMask = 0xF;
        image.glc = true;
        p.func.MarkInst(store);
        const bool packs = p.isa.PacksD16Data();
        ASSERT_EQ(RunPattern(p, 540), packs ? 1u : 0u) << PrintMc(p.func);
        McInst* last = p.body->LastInst();
        ASSERT_TRUE(last->Is(ImageStore));
        const McImageInst& made = *last->As<McImageInst>();
        EXPECT_EQ(made.d16, packs);
        if (!packs) {
            continue;
        }
        EXPECT_TRUE(p.func.IsMarked(last));
        EXPECT_NE(last, store);
        EXPECT_EQ(made.dim, IlDimension::Texture2D);
        EXPECT_EQ(made.channelMask, 0xF);
        EXPECT_TRUE(made.glc);
        const McInst* merge = made.SrcDef(2);
        // Four 32-bit values in 16 bytes shrink to two dwords in 8 bytes, each holding two halves:
        // dword 0 takes halves 0 and 1, dword 1 takes halves 2 and 3.
        ASSERT_TRUE(merge && merge->Is(Merge) && merge->NumSrcs() == 2) << PrintMc(p.func);
        EXPECT_EQ(merge->GetDst(0)->size, 8u);
        for (uint32_t i = 0; i < 2; ++i) {
            const McInst* perm = merge->SrcDef(i);
            ASSERT_TRUE(perm && perm->Is(VPermB32));
            EXPECT_EQ(perm->GetSrc(0), halves[2 * i].operand);
            EXPECT_EQ(perm->GetSrc(1), halves[2 * i + 1].operand);
            // Each byte of the selector picks one byte of the result, lowest first. Values 4 to 7
            // name the bytes of the first source and 0 to 3 those of the second. 04 and 05 thus
            // put the low half of the first source into the low 16 bits, and 00 and 01 put the low
            // half of the second into the high 16 bits.
            EXPECT_EQ(perm->SrcImm(2), 0x01000504u);
        }
        // The conversions had the old merge as their only reader, so they must disappear together
        // with it.
        for (const McInst* inst : p.body->Insts()) {
            EXPECT_FALSE(inst->Is(VCvtF32F16)) << "the conversions are gone";
        }
    }
}

// In a compile a store defines the next state of its memory, which the later accesses read. The store that replaces it
// takes that state over: an image store of widened halves (540), data-share writes at an added constant (156) and a
// constant address (157), and a buffer store at an added constant (166).
TEST(MemoryPatterns, AStoreThatDefinesTheStateOfItsMemoryIsReplacedAndTheStateGoesToTheNewStore) {
    // Every case follows one scheme: a store takes the incoming state as a source and defines the
    // next one as its destination, and a load reads that new state. If a rewrite dropped the
    // destination, the load would be left with an operand that nothing defines.
    for (const uint32_t pattern : {156u, 157u, 166u, 540u}) {
        SCOPED_TRACE(pattern);
        test::McProgram p(16);
        const McValue data = p.Input();
        McInst* store = nullptr;
        McInst* reader = nullptr;
        if (pattern == 540) {
            std::vector<McValue> widened;
            for (int i = 0; i < 4; ++i) {
                widened.push_back(p.b.Emit(VCvtF32F16, p.Input()));
            }
            const McValue texels = p.b.Merge({widened[0], widened[1], widened[2], widened[3]});
            store = p.b.EmitInst(
                ImageStore, {McDst::Fixed(McOperandKind::UavToken)},
                {p.Input(), 0, texels, p.Input(McDst::Scalar(32)), p.Input(McDst::Fixed(McOperandKind::UavToken))});
            McImageInst& image = *store->As<McImageInst>();
            image.dim = IlDimension::Texture2D;
            image.channelMask = 0xF;
            reader = p.b.EmitInst(ImageLoad, {McDst::Vector(16)},
                                  {p.Input(), 0, p.Input(McDst::Scalar(32)), McValue(store)});
            reader->As<McImageInst>()->dim = IlDimension::Texture2D;
            reader->As<McImageInst>()->channelMask = 0xF;
        } else if (pattern == 166) {
            const McValue descriptor = p.Input(McDst::Scalar(16));
            const McValue offset = p.b.AddU32(p.Input(), 16);
            store = p.b.EmitInst(BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                                 {offset, 0, data, descriptor, p.Input(McDst::Fixed(McOperandKind::UavToken))});
            // The load reads the same added offset as the store, so the add keeps a reader even
            // after 166 has folded it into the new store.
            reader = p.b.EmitInst(BufferLoadDword, {McDst::Vector()}, {offset, 0, descriptor, McValue(store)});
        } else {
            // Pattern 156 needs an add of a constant to fold, whereas 157 needs an address that is
            // a constant altogether, so the 16 appears in a different role in each.
            const McValue address = pattern == 156 ? p.b.AddU32(p.Input(), 16) : McValue(16u);
            const McValue m0 = p.Input(McDst::Fixed(McOperandKind::M0));
            store = p.b.EmitInst(DsWriteB32, {McDst::Fixed(McOperandKind::LdsToken)},
                                 {address, data, p.Input(McDst::Fixed(McOperandKind::LdsToken)), m0});
            reader = p.b.EmitInst(DsReadB32, {McDst::Vector()}, {p.Input(), McValue(store), m0});
        }
        p.func.MarkInst(store);
        // The loaded value gets a reader, and the state operand thereby stays in real use through
        // the rewrite.
        p.func.MarkInst(p.b.AddF32(McValue(reader), 1.0f).Def());
        // The operand is taken from the old store before the run. Afterwards it must be the very
        // same operand with the new store as its definer, which is why no reader has to be
        // updated.
        McOperand* state = store->GetDst(0);
        ASSERT_EQ(RunPattern(p, pattern), 1u) << PrintMc(p.func);
        // A store that has been taken out of the function belongs to no block, while the new
        // definer of the state has to be in one.
        EXPECT_FALSE(store->Block());
        ASSERT_TRUE(state->def && state->def->Block()) << PrintMc(p.func);
        EXPECT_TRUE(state->def->Is(store->Opcode()));
        EXPECT_TRUE(p.func.IsMarked(state->def));
        // The state is the last source of an image or buffer load, but a data-share read has m0
        // behind it. With the three sources address, state and m0, the index is 3 - 2 = 1.
        EXPECT_EQ(reader->SrcDef(reader->NumSrcs() - (pattern == 156 || pattern == 157 ? 2 : 1)), state->def);
    }
}

// Half to float and back is replaced by a mask of the first half. The widening flushes denormal
// inputs, and the mask does not, so the flush has to move to the instruction that makes the half.
// That works only while its mode is still open: `Any` can be narrowed to `FlushOutput`, but
// `AllowOutput` already demands the opposite, and the match is refused.
TEST(MemoryPatterns, AHalfRoundTripFlushesTheValueItsDefinerMakesOnlyWhenRewritten) {
    // Generation 15 keeps a denormal mode for halves: a round trip that may flush an input needs the value's
    // instruction to flush what it makes.
    for (const auto& [defMode, fires] : {std::pair{DenormMode::Any, true}, {DenormMode::AllowOutput, false}}) {
        test::McProgram p(15);
        const McValue half = p.b.Emit(VCvtF16F32, p.Input());
        McVopInst& def = *half.Def()->AsVectorAlu();
        def.denormMode = defMode;
        const McValue wide = p.b.Emit(VCvtF32F16, half);
        wide.Def()->AsVectorAlu()->denormMode = DenormMode::FlushInput;
        const McValue back = p.b.Emit(VCvtF16F32, wide);
        p.func.MarkInst(back.Def());
        ASSERT_EQ(RunPattern(p, 536), fires ? 1u : 0u) << PrintMc(p.func);
        // The mode of the definer may change only together with the rewrite. A refused match that
        // had already set `FlushOutput` would alter a result that other instructions may read.
        EXPECT_EQ(def.denormMode, fires ? DenormMode::FlushOutput : defMode);
        if (fires) {
            // The mask stands directly behind the definer, where the widening used to be, so both
            // conversions of the round trip are gone.
            McInst* mask = def.Next();
            ASSERT_TRUE(mask->Is(VAndB32)) << PrintMc(p.func);
            EXPECT_EQ(mask->GetSrc(0), half.operand);
            EXPECT_EQ(mask->SrcImm(1), 0xFFFFu);
        }
    }
}

// A half widened and packed back with a zero high half is a mask of the half only where no denormal is flushed on the
// way: where halves follow a denormal mode (generation 15), the widening must be free to keep input denormals and the
// packing output denormals, as for the round trip through a plain conversion; a mode that is set but flushes does not
// do. Generation 14 has no such mode and takes any.
TEST(MemoryPatterns, AHalfPackedBackBecomesAMaskOnlyWhereNoDenormalIsFlushed) {
    using enum DenormMode;
    // A denormal half such as 0x0001 shows what is at stake: a mask keeps it as 0x0001, while a
    // conversion that flushes turns it into zero. On generation 15 either step alone can therefore
    // forbid the rewrite, and an `Unset` mode is no permission, unlike `Any`.
    const struct {
        uint32_t generation;
        DenormMode widen, pack;
        bool fires;
    } cases[] = {
        {15, Any, Any, true},         {15, AllowBoth, AllowOutput, true},
        {15, FlushInput, Any, false}, {15, Any, FlushOutput, false},
        {15, Unset, Any, false},      {14, FlushBoth, Unset, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "generation " << c.generation << ", modes " << int(c.widen) << " and "
                                        << int(c.pack));
        test::McProgram p(c.generation);
        const McValue a = p.Input();
        const McValue wide = p.b.Emit(VCvtF32F16, a);
        wide.Def()->AsVectorAlu()->denormMode = c.widen;
        // The widening reads only the low 16 bits, and the pack writes its zero second source into
        // the high half. For a = 0xABCD3C00 the low half 0x3C00 is 1.0, it packs back to
        // 0x00003C00, and this equals a & 0xFFFF.
        const McValue packed = p.b.Emit(VCvtPkrtzF16F32, wide, 0);
        packed.Def()->AsVectorAlu()->denormMode = c.pack;
        p.func.MarkInst(packed.Def());
        ASSERT_EQ(RunPattern(p, 537), c.fires ? 1u : 0u) << PrintMc(p.func);
        if (c.fires) {
            const McInst* mask = p.body->FirstInst();
            ASSERT_TRUE(mask->Is(VAndB32)) << PrintMc(p.func);
            EXPECT_EQ(mask->GetSrc(0), a.operand);
            EXPECT_EQ(mask->SrcImm(1), 0xFFFFu);
        }
    }
}

// This trip starts from a float, so it loses precision: a half keeps ten fraction bits, and
// rounding toward zero turns 1 + 2^-12 into 1.0. Replacing it with a copy of the input changes the
// value, which is why it depends on an option, unlike the trip that starts from a half.
TEST(MemoryPatterns, AFloatTripThroughHalfPrecisionGoesOnlyWithItsOption) {
    for (const bool allowed : {false, true}) {
        test::McProgram p;
        // The option is set or cleared explicitly in both cases, so the outcome does not hang on
        // the default of the fixture.
        if (allowed) {
            p.compiler.SetEnabledFlag(Option::RemoveHalfRoundTrips);
        } else {
            p.compiler.ClearEnabledFlag(Option::RemoveHalfRoundTrips);
        }
        const McValue a = p.Input();
        const McValue back = p.b.Emit(VCvtF32F16, p.b.Emit(VCvtPkrtzF16F32, a, 0));
        p.func.MarkInst(back.Def());
        ASSERT_EQ(RunPattern(p, 538), allowed ? 1u : 0u) << PrintMc(p.func);
        if (allowed) {
            EXPECT_TRUE(p.body->FirstInst()->Is(VMovB32));
            EXPECT_EQ(p.body->FirstInst()->GetSrc(0), a.operand);
        }
    }
}

// An insert of a shifted value over a zero-extending read is an or, whether the vector or the scalar unit shifted; the
// read and the shift stay.
TEST(MemoryPatterns, AnInsertOverAZeroExtendingReadBecomesAnOrOfEitherShift) {
    // The result sits in a vector register either way, but the shift may come from either unit, so
    // its destination and its input have to be of the matching kind.
    for (const McOp shift : {VLshlB32, SLshlB32}) {
        SCOPED_TRACE(OpInfo(shift).mnemonic);
        test::McProgram p;
        const McValue read = p.b.EmitTo(McDst::Vector(4), DsReadU8, p.Input());
        const McDst dst = shift == SLshlB32 ? McDst::Scalar(4) : McDst::Vector(4);
        const McValue shifted = p.b.EmitTo(dst, shift, p.Input(dst), 8u);
        // The insert takes the bits under the mask from the read and the others from the shifted
        // value. The byte read has nothing above bit 7 and the shift by 8 leaves nothing below bit
        // 8, so the two never overlap: 0x12 and 0x3400 give 0x3412 by insert and by or alike.
        const McValue insert = p.b.Emit(VBfiB32, 0xFFu, read, shifted);
        McOperand* result = insert.Def()->GetDst(0);
        p.func.MarkInst(insert.Def());
        ASSERT_EQ(RunPattern(p, 602), 1u) << PrintMc(p.func);
        const McInst& made = *result->def;
        EXPECT_TRUE(made.Is(VOrB32));
        EXPECT_EQ(made.GetSrc(0), read.operand);
        EXPECT_EQ(made.GetSrc(1), shifted.operand);
        std::vector<McOp> body;
        for (const McInst* inst : p.body->Insts()) {
            body.push_back(inst->Opcode());
        }
        // The whole sequence is compared, which proves that the insert is gone and that nothing
        // was added besides the or.
        EXPECT_EQ(body, (std::vector<McOp>{DsReadU8, shift, VOrB32}));
    }
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

// The gain is the cost of the matched instructions less that of their replacement. 525 drops a
// multiply of four and trades an add for a multiply-add at equal cost, which leaves 4; 527 makes
// only that trade and gains 0. A gain of 0 is enough to fire, as the tests of 527 and 545 show.
// Whoever changes an opcode's cost has to work out these numbers again.
TEST(MemoryPatterns, GainsAreThoseOfTheOpcodeCosts) {
    test::McProgram p;
    PeepholeLibrary& library = p.compiler.EnsurePeepholeLibrary();
    // A data-share access costs five, a multiply four, an image access a hundred, a copy nothing; 476 to 478 are
    // preset.
    const std::map<uint32_t, int32_t> gains = {{476, 0}, {477, 1}, {478, 1}, {525, 4}, {526, 4}, {527, 0}, {528, 0},
                                               {529, 3}, {530, 2}, {531, 2}, {532, 1}, {533, 1}, {534, 2}, {535, 1},
                                               {536, 1}, {537, 1}, {538, 2}, {539, 3}, {540, 2}, {541, 0}, {542, 0},
                                               {543, 0}, {544, 1}, {545, 0}, {546, 0}};
    // The walk goes over the patterns of the library, not over the table, and passes by those that
    // the table does not list.
    for (const PeepholePattern* pattern : library.Patterns()) {
        if (const auto gain = gains.find(pattern->number); gain != gains.end()) {
            EXPECT_EQ(pattern->gain, gain->second) << pattern->number;
        }
    }
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

// A flat load of an address that is the same in every lane becomes a scalar load: of the whole address (218), or of
// its low dword where the compile's flat addresses have a zero upper half (219); the flag picks exactly one.
TEST(MemoryPatterns, AUniformFlatLoadBecomesAScalarLoadOfTheWholeAddressOrOfItsLowDword) {
    for (const bool zeroUpper : {false, true}) {
        for (const bool uniform : {true, false}) {
            for (const uint32_t pattern : {218u, 219u}) {
                test::McProgram p;
                p.compiler.GetLayout().flatAddressesZeroUpper = zeroUpper;
                // An 8-byte vector input may differ from lane to lane, so it stands for the
                // address that must not become scalar. The uniform variant below replaces it by
                // copies of two scalar dwords.
                McValue address = p.Input(McDst::Vector(8));
                if (uniform) {
                    const McValue scalar = p.Input(McDst::Scalar(8));
                    address = p.b.Merge({p.b.Move(scalar.Dword(0)), p.b.Move(scalar.Dword(1))});
                }
                const McValue loaded = p.b.EmitTo(McDst::Vector(12), FlatLoadDwordx3, address, 0u);
                p.b.Emit(VAddU32, loaded.Dword(2), 1u);
                // Both patterns run under both settings, so that each is also seen to hold back
                // where the other is responsible.
                const bool fires = uniform && pattern == (zeroUpper ? 219u : 218u);
                EXPECT_EQ(RunPattern(p, pattern), fires ? 1u : 0u)
                    << pattern << (zeroUpper ? ", zero upper half" : "") << "\n"
                    << PrintMc(p.func);
                if (!fires) {
                    continue;
                }
                std::vector<McInst*> reads;
                McInst* scalarLoad = nullptr;
                for (McInst* inst : p.body->Insts()) {
                    if (inst->Is(VReadfirstlaneB32)) {
                        reads.push_back(inst);
                    }
                    scalarLoad = inst->Is(SLoadDwordx) ? inst : scalarLoad;
                }
                ASSERT_TRUE(scalarLoad) << PrintMc(p.func);
                EXPECT_EQ(scalarLoad->GetDst()->size, 12u);
                // A scalar load needs its address in scalar registers, so each address dword used
                // is read from the first lane. The whole address takes two reads, at byte offsets
                // 0 and 4; with a zero upper half only the low dword is read.
                ASSERT_EQ(reads.size(), zeroUpper ? 1u : 2u) << PrintMc(p.func);
                for (uint32_t d = 0; d < reads.size(); ++d) {
                    EXPECT_EQ(reads[d]->GetSrcByteOffset(0), 4 * d);
                    EXPECT_EQ(reads[d]->GetSrcAccessSize(0), 4u);
                }
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

// A buffer load whose value each lane stores at a base plus four times its lane index becomes a load into the data
// share, whose base in m0 is the store's offset less, where loads into it add their own offset, the load's.
TEST(MemoryPatterns, ALoadStagedThroughTheDataShareBecomesALoadIntoIt) {
    // The three forms of the store's address, one per pattern: base plus shifted lane index,
    // shifted lane index alone, and a single multiply-add. With base 100, lane 3 stores at 100 + 3
    // * 4 = 112 in the first and the last form.
    enum class Base { Add, None, Mad };
    struct Case {
        uint32_t pattern;
        Base base;
        uint32_t generation;
        bool varyingBase;
        bool otherUse;
        bool storeBetween;
        bool fires;
    };
    // The refused rows each break one condition: a generation that does not take the rewrite, a
    // base that differs between lanes and so cannot sit in the single m0 register, a second reader
    // that still needs the loaded value in a vector register, and a buffer store in between.
    const Case cases[] = {
        {225, Base::Add, 15, false, false, false, true},  {226, Base::None, 16, false, false, false, true},
        {227, Base::Mad, 14, false, false, false, true},  {226, Base::None, 13, false, false, false, false},
        {225, Base::Add, 15, true, false, false, false},  {227, Base::Mad, 15, true, false, false, false},
        {226, Base::None, 15, false, true, false, false}, {226, Base::None, 15, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " generation " << c.generation << " varying " << c.varyingBase
                                        << " other use " << c.otherUse << " store between " << c.storeBetween);
        test::McProgram p(c.generation);
        const McValue resource = p.Input(McDst::Scalar(16));
        // A copy of a scalar is a vector value that is the same in all lanes. A plain input gives
        // no such promise.
        const McValue base = c.varyingBase ? p.Input() : p.b.Move(p.Input(McDst::Scalar()));
        auto* load = p.b.EmitAs<McBufferInst>(BufferLoadUbyte, {McDst::Vector()}, {p.Input(), 0u, resource});
        load->offset = 16;
        load->glc = true;
        const McValue loaded(load->GetDst());
        if (c.storeBetween) {
            // This writes to the same resource between the load and the data-share write. A load
            // moved down past it could pick up the new bytes, so the order has to hold the match
            // back.
            p.b.EmitInst(BufferStoreDword, {}, {p.Input(), 0u, p.Input(), resource});
        }
        const McValue lane = p.b.Emit(LaneId);
        const McValue address = c.base == Base::Mad   ? p.b.Emit(VMadU32U24, lane, 4u, base)
                                : c.base == Base::Add ? p.b.Emit(VAddU32, base, p.b.Emit(VLshlB32, lane, 2u))
                                                      : p.b.Emit(VLshlB32, lane, 2u);
        // The data share's limit, which every access of it reads in m0.
        const McValue limit = p.b.EmitTo(McDst::Fixed(McOperandKind::M0, 0, 4), SMovB32, ~0u);
        McInst* store = p.b.EmitInst(DsWriteB32, {}, {address, loaded, limit});
        store->As<McDsInst>()->offset0 = 0;
        if (c.otherUse) {
            p.b.Emit(VAddU32, loaded, 1u);
        }
        ASSERT_EQ(RunPattern(p, c.pattern), c.fires ? 1u : 0u) << PrintMc(p.func);
        if (!c.fires) {
            continue;
        }
        const McBufferLoadInst* direct = nullptr;
        const McInst* sum = nullptr;
        // The loop picks out the direct load and the add that forms its base, and requires that no
        // data-share write is left, since the load now does the storing itself.
        for (McInst* inst : p.body->Insts()) {
            direct = inst->Is(BufferLoadUbyte) ? inst->As<McBufferLoadInst>() : direct;
            sum = inst->Is(SAddI32) ? inst : sum;
            EXPECT_FALSE(inst->Is(DsWriteB32)) << PrintMc(p.func);
        }
        ASSERT_TRUE(direct && sum) << PrintMc(p.func);
        EXPECT_TRUE(direct->lds);
        EXPECT_EQ(direct->offset, 16u);
        EXPECT_TRUE(direct->glc);
        EXPECT_EQ(sum->GetDstKind(), McOperandKind::VirtualM0);
        // The store's offset is 0 and the load's is 16. From generation 15 on the load's offset
        // also shifts the data-share address, so the base makes up for it in advance: 0 - 16 =
        // 0xFFFFFFF0. On generation 14 it does not, and the base gets only the store's 0.
        EXPECT_EQ(sum->SrcImm(1), c.generation >= 15 ? 0xFFFFFFF0u : 0u) << "the store's offset less the load's";
        EXPECT_EQ(direct->GetSrc(4), sum->GetDst());
        if (c.base != Base::None) {
            // The base was a vector value, and the scalar add can take it only after a read from
            // the first lane. That is correct because the base is uniform.
            EXPECT_TRUE(sum->GetSrc(0)->def->Is(VReadfirstlaneB32));
        }
    }
}

// A load that already goes to the data share or reports failure, a store to the global data share, and a load in
// another block than the store stay as they are.
TEST(MemoryPatterns, OnlyAPlainLoadStoredInItsOwnBlockIsStagedDirectly) {
    enum class Change { None, LoadToLds, LoadTfe, StoreGds, OtherBlock };
    // `None` is the control: it proves that the setup matches when nothing is changed, so each
    // refusal comes from its one change.
    for (const Change change :
         {Change::None, Change::LoadToLds, Change::LoadTfe, Change::StoreGds, Change::OtherBlock}) {
        SCOPED_TRACE(static_cast<int>(change));
        test::McProgram p(15);
        const McValue resource = p.Input(McDst::Scalar(16));
        // Only the load moves to the entry block in the last case. Its value still reaches the
        // store in the body, so the function stays valid and the differing blocks are the only
        // obstacle.
        McBuilder loadAt = change == Change::OtherBlock ? McBuilder::AtEnd(p.entry) : p.b;
        auto* load = loadAt.EmitAs<McBufferLoadInst>(BufferLoadDword, {McDst::Vector()}, {p.Input(), 0u, resource});
        load->lds = change == Change::LoadToLds;
        load->tfe = change == Change::LoadTfe;
        const McValue address = p.b.Emit(VLshlB32, p.b.Emit(LaneId), 2u);
        const McValue limit = p.b.EmitTo(McDst::Fixed(McOperandKind::M0, 0, 4), SMovB32, ~0u);
        McInst* store = p.b.EmitInst(DsWriteB32, {}, {address, McValue(load->GetDst()), limit});
        store->As<McDsInst>()->gds = change == Change::StoreGds;
        EXPECT_EQ(RunPattern(p, 226), change == Change::None ? 1u : 0u) << PrintMc(p.func);
    }
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

// A uniform buffer load becomes a scalar load unless the compile asks that scalar loads check their range; the loads
// of a 64-bit address do not ask.
TEST(MemoryPatterns, TheRangeCheckOfScalarLoadsKeepsOnlyTheResourceLoadsVectorLoads) {
    for (const bool rangeChecked : {false, true}) {
        for (const uint32_t pattern : {203u, 211u, 217u}) {
            SCOPED_TRACE(testing::Message() << pattern << (rangeChecked ? ", range checked" : ""));
            test::McProgram p(13);
            if (rangeChecked) {
                p.compiler.SetEnabledFlag(Option::RangeCheckScalarLoads);
            }
            ASSERT_TRUE(p.compiler.TestFlag(Option::RangeCheckScalarLoads));
            const McValue resource = p.Input(McDst::Scalar(16));
            const McValue scalar = p.Input(McDst::Scalar(8));
            // Copies of scalar dwords make the address uniform, which a scalar load requires. All
            // three patterns draw on it: 217 takes the full 8 bytes, the others only the low
            // dword.
            const McValue address = p.b.Merge({p.b.Move(scalar.Dword(0)), p.b.Move(scalar.Dword(1))});
            auto* load = p.b.EmitAs<McBufferInst>(BufferLoadDwordx2, {McDst::Vector(8)},
                                                  {pattern == 217 ? address : address.Dword(0), 0u, resource});
            // The flags choose how the address operand is understood: as an offset for 211 and as
            // a 64-bit address for 217. For 203 neither is set.
            load->offsetEnable = pattern == 211;
            load->addr64 = pattern == 217;
            load->offset = 8;
            p.b.Emit(VAddU32, McValue(load->GetDst()).Dword(1), 1u);
            EXPECT_EQ(RunPattern(p, pattern), rangeChecked && pattern != 217 ? 0u : 1u) << PrintMc(p.func);
        }
    }
}

}  // namespace
}  // namespace yub::sc

// The extensions and masks after narrow buffer loads, on the instructions alone: which loads and readers they take,
// and what the unsigned load that replaces a signed one carries over.

#include <gtest/gtest.h>
#include <tuple>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// Runs one peephole pattern at a time over a small program with a narrow buffer load and checks
// both whether it fires and what it leaves behind. The table kLoads gives the load, the extension
// or mask, and the expected replacement for each pattern; LoadProgram turns a row into
// instructions, and RunPattern applies the pass and returns the count. Operands serve as the
// anchors: a test takes them before the run and follows their def afterwards, since the
// instruction that defines them may have been replaced.
uint32_t RunPattern(test::McProgram& p, uint32_t number) {
    PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    // The predicate captures nothing and gets the wanted number through the pointer passed beside
    // it, so number has to outlive this call.
    library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
    // Sized for the whole pattern range, not for the one pattern in the library, because the
    // counters are indexed by pattern number.
    std::vector<uint32_t> fired(kPeepholePatternCount);
    PeepholeCounts counts{fired.data(), nullptr};
    RunPeephole(p.func, library, &counts);
    EXPECT_EQ(VerifyMc(p.func), "");
    return fired[number];
}

struct NarrowLoad {
    uint32_t pattern;
    McOp load;
    McOp unsignedTwin;  // Of a signed load that the pattern replaces; ScOpUnknown where the load stays.
    uint32_t width;     // Of the sign extension, or 0 for the and.
    uint32_t mask;
};

// A signed load under a mask can become unsigned because the mask removes the copies of the sign:
// byte 0x80 loads as 0xFFFFFF80, and 0xFF leaves 0x80, just what BufferLoadUbyte yields. After an
// unsigned load the mask may be wider than the value, as 0x1FF is for a byte, since the extra bits
// are already zero.
constexpr NarrowLoad kLoads[] = {
    {196, BufferLoadSbyte, ScOpUnknown, 8, 0},
    {197, BufferLoadSshort, ScOpUnknown, 16, 0},
    {198, BufferLoadSbyte, BufferLoadUbyte, 0, 0xFF},
    {199, BufferLoadUbyte, ScOpUnknown, 0, 0x1FF},
    {200, BufferLoadSshort, BufferLoadUshort, 0, 0xFFFF},
    {201, BufferLoadUshort, ScOpUnknown, 0, 0xFFFFFFFF},
};

// A load with every field that the patterns leave free set, and its extension or mask.
struct LoadProgram {
    test::McProgram p{15};
    McBufferLoadInst* load = nullptr;
    McInst* root = nullptr;

    LoadProgram(const NarrowLoad& c, bool maskFirst, bool otherReader) {
        const McValue resource = p.Input(McDst::Scalar(16));
        load = p.b.EmitAs<McBufferLoadInst>(c.load, {McDst::Vector()}, {p.Input(), 0u, resource});
        load->offset = 12;
        load->glc = load->slc = load->tfe = true;
        load->indexEnable = true;
        load->stride = 4;
        load->order = MemoryOrder::Relaxed;
        const McValue loaded(load->GetDst());
        // A nonzero width selects the sign extension from bit 0, and c.mask is then unused.
        // Otherwise the mask goes to source 0 or 1, so that both operand orders of the and get
        // tested.
        const McValue result = c.width != 0 ? p.b.Emit(VBfeI32, loaded, 0u, c.width)
                               : maskFirst  ? p.b.Emit(VAndB32, c.mask, loaded)
                                            : p.b.Emit(VAndB32, loaded, c.mask);
        root = result.Def();
        if (otherReader) {
            p.b.Emit(VAddU32, loaded, 1u);
        }
        p.b.Emit(VAddU32, result, 2u);
    }
};

TEST(NarrowLoadPatterns, AnExtensionOrMaskThatRepeatsTheLoadBecomesAMoveAndASignedLoadItsUnsignedTwin) {
    for (const NarrowLoad& c : kLoads) {
        for (const bool maskFirst : {false, true}) {
            // The extension has no mask to move, so a second round would only repeat the same
            // program.
            if (maskFirst && c.width != 0) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << c.pattern << (maskFirst ? ", mask at source 0" : ""));
            LoadProgram lp(c, maskFirst, false);
            const McOperand* result = lp.root->GetDst();
            const McOperand* loaded = lp.load->GetDst();
            // Source 1 is the constant 0 and is checked by value through SrcImm further down; the
            // null only keeps the indices in line with the load's sources.
            const McOperand* sources[] = {lp.load->GetSrc(0), nullptr, lp.load->GetSrc(2)};
            ASSERT_EQ(RunPattern(lp.p, c.pattern), 1u) << PrintMc(lp.p.func);
            const McInst* move = result->def;
            ASSERT_TRUE(move->Is(VMovB32)) << PrintMc(lp.p.func);
            EXPECT_EQ(move->GetSrc(0), loaded);
            const McInst* def = loaded->def;
            ASSERT_TRUE(def->Is(c.unsignedTwin == ScOpUnknown ? c.load : c.unsignedTwin)) << PrintMc(lp.p.func);
            const auto& now = *def->As<McBufferLoadInst>();
            EXPECT_EQ(now.offset, 12u);
            EXPECT_TRUE(now.glc && now.slc && now.tfe && now.indexEnable && now.offsetEnable);
            EXPECT_EQ(now.stride, 4u);
            EXPECT_EQ(now.order, MemoryOrder::Relaxed);
            EXPECT_FALSE(now.lds);
            EXPECT_EQ(now.GetSrc(0), sources[0]);
            EXPECT_EQ(now.SrcImm(1), 0u);
            EXPECT_EQ(now.GetSrc(2), sources[2]);
        }
    }
}

TEST(NarrowLoadPatterns, OnlyTheExtensionsKeepALoadThatIsReadElsewhereAndNoneTakesALoadIntoTheDataShare) {
    for (const NarrowLoad& c : kLoads) {
        SCOPED_TRACE(c.pattern);
        {
            LoadProgram lp(c, false, true);
            // With a second reader, all the mask patterns must hold back, including 199 and 201,
            // whose load would stay as it is. For 198 and 200 a replaced load would change what
            // the other reader sees: 0xFFFFFF80 would turn into 0x80.
            EXPECT_EQ(RunPattern(lp.p, c.pattern), c.width != 0 ? 1u : 0u) << PrintMc(lp.p.func);
            EXPECT_TRUE(lp.load->GetDst()->def->Is(c.load)) << "the load stays for its other reader";
        }
        {
            LoadProgram lp(c, false, false);
            lp.load->lds = true;
            EXPECT_EQ(RunPattern(lp.p, c.pattern), 0u) << PrintMc(lp.p.func);
        }
        {
            LoadProgram lp(c, false, false);
            // An atomic operation on the load also rules out every pattern in the table, even
            // though the opcode and the extension or mask still match.
            lp.load->atomicOp = McAtomicOp::Add;
            EXPECT_EQ(RunPattern(lp.p, c.pattern), 0u) << PrintMc(lp.p.func);
        }
    }
}

// The extract must start at bit 0 and be as wide as the loaded value.
TEST(NarrowLoadPatterns, AnExtensionOfOtherBitsStays) {
    // The first row is refused although its result would equal the loaded value, because the
    // widths must agree exactly. The last one does change values: a loaded 0x0180 cut to 8 bits
    // and extended gives 0xFFFFFF80.
    for (const auto& [pattern, load, offset, width] :
         {std::tuple{196u, BufferLoadSbyte, 0u, 16u}, std::tuple{196u, BufferLoadSbyte, 1u, 8u},
          std::tuple{197u, BufferLoadSshort, 0u, 8u}}) {
        SCOPED_TRACE(testing::Message() << pattern << " offset " << offset << " width " << width);
        test::McProgram p(15);
        const McValue resource = p.Input(McDst::Scalar(16));
        auto* inst = p.b.EmitAs<McBufferLoadInst>(load, {McDst::Vector()}, {p.Input(), 0u, resource});
        p.b.Emit(VAddU32, p.b.Emit(VBfeI32, McValue(inst->GetDst()), offset, width), 2u);
        EXPECT_EQ(RunPattern(p, pattern), 0u) << PrintMc(p.func);
    }
}

}  // namespace
}  // namespace yub::sc

// One of the four dwords of a typed load (220, 221) or of four dword loads (222, 223) picked by a chain of selects on
// its index: the loads and their offsets, which the per-pattern test does not make, and the writes between the loads
// and the selects that keep them; and the byte of a register picked the same way (224).

#include <gtest/gtest.h>

#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// The load that the pattern made in place of the marked root, or null when it did not fire.
const McBufferInst* RunPattern(test::McProgram& p, uint32_t number, const McValue& root) {
    const McInst* matched = root.Def();
    p.func.MarkInst(root.Def());
    McOperand* result = root.Def()->GetDst(0);
    PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
    std::vector<uint32_t> fired(kPeepholePatternCount);
    PeepholeCounts counts{fired.data(), nullptr};
    RunPeephole(p.func, library, &counts);
    EXPECT_EQ(VerifyMc(p.func), "");
    if (fired[number] == 0) {
        EXPECT_EQ(result->def, matched);
        return nullptr;
    }
    return result->def->TryAs<McBufferInst>();
}

McValue Compare(test::McProgram& p, McOp opcode, const McValue& a, uint32_t b) {
    const McValue mask = p.b.EmitTo(McDst::LaneMask(), opcode, a, b);
    p.b.Last()->SetConditionCode(McCond::Equal);
    return mask;
}

// The index, and its three compares with 1, 2 and 3.
struct Index {
    McValue a;
    McValue index;
    McValue is[4];
};

Index MakeIndex(test::McProgram& p, bool fromByteOffset, bool mixedCompares = false) {
    Index x;
    x.a = p.Input();
    x.index = fromByteOffset ? p.b.Emit(VBfeU32, x.a, 2u, 2u) : p.b.Emit(VAndB32, x.a, 3u);
    for (uint32_t k = 1; k < 4; ++k) {
        x.is[k] = Compare(p, mixedCompares && k == 3 ? VCmpI32 : VCmpU32, x.index, k);
    }
    return x;
}

McValue SelectChain(test::McProgram& p, const Index& x, const McValue (&pieces)[4]) {
    const McValue first = p.b.Emit(VCndmaskB32, x.is[1], pieces[0], pieces[1]);
    const McValue second = p.b.Emit(VCndmaskB32, x.is[2], first, pieces[2]);
    return p.b.Emit(VCndmaskB32, x.is[3], second, pieces[3]);
}

TEST(LoadSelectPatterns, FourDwordLoadsOfOneAddressBecomeOneLoad) {
    struct Case {
        uint32_t pattern;
        uint32_t offsets[4];
        bool otherResource;
        bool writeBetween;
        bool fires;
    };
    const Case cases[] = {
        {222, {16, 20, 24, 28}, false, false, true},  {223, {16, 20, 24, 28}, false, false, true},
        {222, {16, 24, 20, 28}, false, false, false}, {222, {0, 4, 8, 16}, false, false, false},
        {222, {16, 20, 24, 28}, true, false, false},  {223, {16, 20, 24, 28}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << c.offsets[1] << " " << c.offsets[2] << " other "
                                        << c.otherResource << " write " << c.writeBetween);
        test::McProgram p(14);
        const McValue resource = p.Input(McDst::Scalar(16)), other = p.Input(McDst::Scalar(16));
        const McValue address = p.Input();
        const Index x = MakeIndex(p, c.pattern == 222);
        McValue pieces[4];
        for (uint32_t k = 0; k < 4; ++k) {
            auto* load = p.b.EmitAs<McBufferInst>(BufferLoadDword, {McDst::Vector()},
                                                  {address, 0u, c.otherResource && k == 2 ? other : resource, 0u});
            load->offset = c.offsets[k];
            load->slc = k == 1;  // Those of the first load go to the new one.
            pieces[k] = McValue(load->GetDst());
            if (c.writeBetween && k == 1) {
                p.b.EmitInst(DsWriteB32, {}, {p.Input(), p.Input()});
            }
        }
        const McBufferInst* made = RunPattern(p, c.pattern, SelectChain(p, x, pieces));
        ASSERT_EQ(made != nullptr, c.fires);
        if (made) {
            EXPECT_TRUE(made->Is(BufferLoadDword));
            EXPECT_EQ(made->offset, 16u);
            EXPECT_FALSE(made->slc);
            const McInst* sum = made->GetSrc(0)->def;
            ASSERT_TRUE(sum->Is(VAddU32));
            EXPECT_EQ(sum->GetSrc(0), address.operand);
            EXPECT_TRUE(sum->GetSrc(1)->def->Is(c.pattern == 222 ? VAndB32 : VLshlB32));
        }
    }
}

// The typed load keeps its element index and takes the dword's byte offset beside it; its own fields go with it.
TEST(LoadSelectPatterns, ADwordOfATypedLoadPickedByItsIndexBecomesOneTypedLoad) {
    struct Case {
        uint32_t pattern;
        bool offsetEnable;  // Already offset-addressed: not matched.
        bool wideIndex;     // An index of two dwords has no place beside it for the byte offset.
        bool writeBetween;  // The new load reads where the last select was, after the write.
        bool fires;
    };
    for (const Case& c : {Case{220, false, false, false, true}, Case{221, false, false, false, true},
                          Case{221, true, false, false, false}, Case{220, false, true, false, false},
                          Case{220, false, false, true, false}, Case{221, false, false, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.pattern << " offen " << c.offsetEnable << " wide " << c.wideIndex
                                        << " write " << c.writeBetween);
        test::McProgram p(14);
        const McValue resource = p.Input(McDst::Scalar(16));
        const McValue element = p.Input(McDst::Vector(c.offsetEnable || c.wideIndex ? 8 : 4));
        const Index x = MakeIndex(p, c.pattern == 220);
        auto* load = p.b.EmitAs<McTbufferInst>(TbufferLoadFormatXyzw, {McDst::Vector(16)}, {element, 0u, resource});
        load->indexEnable = true;
        load->offsetEnable = c.offsetEnable;
        load->offset = 16;
        load->glc = true;
        const McValue whole(load->GetDst());
        if (c.writeBetween) {
            p.b.EmitInst(BufferStoreDword, {}, {element, 0u, p.Input(), resource});
        }
        const McValue pieces[4] = {whole.Slice(0, 4), whole.Slice(4, 4), whole.Slice(8, 4), whole.Slice(12, 4)};
        const McBufferInst* made = RunPattern(p, c.pattern, SelectChain(p, x, pieces));
        ASSERT_EQ(made != nullptr, c.fires) << PrintMc(p.func);
        if (!made) {
            continue;
        }
        EXPECT_TRUE(made->Is(TbufferLoadFormatX));
        EXPECT_TRUE(made->indexEnable && made->offsetEnable);
        EXPECT_EQ(made->offset, 16u);
        EXPECT_TRUE(made->glc);
        const McInst* pair = made->GetSrc(0)->def;
        ASSERT_TRUE(pair && pair->Is(Merge)) << PrintMc(p.func);
        EXPECT_EQ(pair->GetSrc(0), element.operand);
        EXPECT_TRUE(pair->GetSrc(1)->def->Is(c.pattern == 220 ? VAndB32 : VLshlB32));
    }
}

// The three compares are one opcode, all equality tests: a chain that mixes signed and unsigned compares, or tests for
// inequality with the selects' operands swapped, is left alone.
TEST(LoadSelectPatterns, OnlyAChainOfEqualityComparesOfOneKindIsAnIndex) {
    enum class Compares { Unsigned, Signed, Mixed, NotEqual };
    for (const Compares kind : {Compares::Unsigned, Compares::Signed, Compares::Mixed, Compares::NotEqual}) {
        SCOPED_TRACE(static_cast<int>(kind));
        test::McProgram p(14);
        const McValue resource = p.Input(McDst::Scalar(16));
        const McValue address = p.Input();
        Index x = MakeIndex(p, false, kind == Compares::Mixed);
        McValue pieces[4];
        for (uint32_t k = 0; k < 4; ++k) {
            auto* load = p.b.EmitAs<McBufferInst>(BufferLoadDword, {McDst::Vector()}, {address, 0u, resource, 0u});
            load->offset = 4 * k;
            pieces[k] = McValue(load->GetDst());
        }
        if (kind == Compares::Signed || kind == Compares::NotEqual) {
            for (uint32_t k = 1; k < 4; ++k) {
                x.is[k] = Compare(p, VCmpI32, x.index, k);
                if (kind == Compares::NotEqual) {
                    p.b.Last()->SetConditionCode(McCond::NotEqual);
                }
            }
        }
        McValue root;
        if (kind == Compares::NotEqual) {
            const McValue first = p.b.Emit(VCndmaskB32, x.is[1], pieces[1], pieces[0]);
            const McValue second = p.b.Emit(VCndmaskB32, x.is[2], pieces[2], first);
            root = p.b.Emit(VCndmaskB32, x.is[3], pieces[3], second);
        } else {
            root = SelectChain(p, x, pieces);
        }
        const bool fires = kind == Compares::Unsigned || kind == Compares::Signed;
        EXPECT_EQ(RunPattern(p, 223, root) != nullptr, fires) << PrintMc(p.func);
    }
}

// Byte i of a register picked by a chain over its right shifts by 8, 16 and 24: the extract's kind goes with the
// shifts' kind, signed with arithmetic and unsigned with logical shifts.
TEST(LoadSelectPatterns, AByteOfARegisterPickedByItsIndexBecomesOneExtractAtEightTimesTheIndex) {
    struct Case {
        McOp extract;
        McOp shifts[3];
        bool fires;
    };
    for (const Case& c :
         {Case{VBfeI32, {VAshrI32, VAshrI32, VAshrI32}, true}, Case{VBfeU32, {VLshrB32, VLshrB32, VLshrB32}, true},
          Case{VBfeU32, {VAshrI32, VAshrI32, VAshrI32}, false}, Case{VBfeI32, {VAshrI32, VLshrB32, VAshrI32}, false}}) {
        SCOPED_TRACE(testing::Message() << OpInfo(c.extract).mnemonic << " " << OpInfo(c.shifts[1]).mnemonic);
        test::McProgram p(15);
        const McValue b = p.Input();
        Index x = MakeIndex(p, false);
        for (uint32_t k = 1; k < 4; ++k) {
            x.is[k] = Compare(p, VCmpI32, x.index, k);
        }
        const McValue pieces[4] = {b, p.b.Emit(c.shifts[0], b, 8u), p.b.Emit(c.shifts[1], b, 16u),
                                   p.b.Emit(c.shifts[2], b, 24u)};
        const McValue root = p.b.Emit(c.extract, SelectChain(p, x, pieces), 0u, 8u);
        const McInst* matched = root.Def();
        const McOperand* result = root.operand;
        RunPattern(p, 224, root);
        const McInst* now = result->def;
        ASSERT_EQ(now != matched, c.fires) << PrintMc(p.func);
        if (!c.fires) {
            continue;
        }
        EXPECT_TRUE(now->Is(c.extract));
        EXPECT_EQ(now->GetSrc(0), b.operand);
        EXPECT_EQ(now->SrcImm(2), 8u);
        const McInst* offset = now->GetSrc(1)->def;
        ASSERT_TRUE(offset->Is(VLshlB32)) << PrintMc(p.func);
        EXPECT_EQ(offset->GetSrc(0), x.index.operand);
        EXPECT_EQ(offset->SrcImm(1), 3u);
    }
}

}  // namespace
}  // namespace yub::sc

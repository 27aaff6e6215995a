// The remedies that the allocation tries before it spills: wide values cut into the slices that their readers take.

#include <gtest/gtest.h>

#include <vector>

#include "compiler/mc/debug/print_mc.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "tests/compiler/emit/emit_fixture.h"
#include "tests/compiler/mcpasses/regalloc/regalloc_fixture.h"

namespace yub::test {
namespace {

struct SliceRead {
    uint32_t dword;
    uint32_t dwords;
};

struct SplitCase {
    const char* name;
    bool vector;
    uint32_t dwords;
    std::vector<SliceRead> reads;
    // The opcodes of the pieces, nearest the definition first; empty when the value stays whole.
    std::vector<McOp> pieces;
};

class WideRegisterSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(WideRegisterSplitting, CutsAValueIntoTheSlicesThatItsReadersTake) {
    const SplitCase& c = GetParam();
    AllocatedProgram p;
    const McValue wide = p.b.Undefined(c.vector ? McDst::Vector(4 * c.dwords) : McDst::Scalar(4 * c.dwords));
    McBuilder atExit = McBuilder::Before(p.exit->LastInst());
    std::vector<McInst*> readers;
    for (const SliceRead& read : c.reads) {
        McInst* reader = atExit
                             .EmitTo(c.vector ? McDst::Vector(4 * read.dwords) : McDst::Scalar(4 * read.dwords),
                                     McOp::Merge, wide.Slice(4 * read.dword, 4 * read.dwords))
                             .Def();
        p.func.MarkInst(reader);
        readers.push_back(reader);
    }
    std::optional<McRegAllocator> allocator;
    McRegAllocator& ra = StartAllocation(allocator, p.func);
    ra.unit = ra.units[0];
    ResetUnitState(ra);
    ra.file = c.vector ? RegFile::Vector : RegFile::Scalar;
    McInst* def = wide.Def();
    McInst* const after = def->Next();

    SplitWideRegisters(ra);

    std::vector<McOp> made;
    for (McInst* inst = def->Next(); inst != after; inst = inst->Next()) {
        made.push_back(inst->Opcode());
        EXPECT_EQ(inst->SrcDef(0), def);
    }
    EXPECT_EQ(made, c.pieces) << PrintMc(p.func);
    for (size_t i = 0; i < readers.size(); ++i) {
        McInst& reader = *readers[i];
        if (c.pieces.empty()) {
            EXPECT_EQ(reader.SrcDef(0), def);
            continue;
        }
        // Each reader takes its piece whole, from its first dword.
        EXPECT_NE(reader.SrcDef(0), def);
        EXPECT_EQ(reader.GetSrcByteOffset(0), 0u);
        EXPECT_EQ(reader.SrcDef(0)->GetSrcByteOffset(0), 4 * c.reads[i].dword);
        EXPECT_EQ(reader.SrcDef(0)->GetDst()->Dwords(), c.reads[i].dwords);
        if (reader.SrcDef(0)->Is(McOp::Merge)) {
            EXPECT_TRUE(RaInfo(*reader.SrcDef(0)).Has(RaFlag::InMergeList));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WideRegisterSplitting,
                         ::testing::Values(
                             // The piece made last stands nearest the definition.
                             SplitCase{"ScalarDwordsApart", false, 2, {{0, 1}, {1, 1}}, {McOp::SMovB32, McOp::SMovB32}},
                             SplitCase{"VectorDwordsApart", true, 2, {{1, 1}, {0, 1}}, {McOp::VMovB32, McOp::VMovB32}},
                             SplitCase{"AWholeReadKeepsItWhole", true, 4, {{0, 1}, {0, 4}}, {}},
                             SplitCase{"OverlappingSlicesKeepItWhole", true, 4, {{0, 2}, {1, 2}}, {}},
                             SplitCase{"OneSliceSharedByTwoReaders", true, 4, {{2, 1}, {2, 1}}, {McOp::VMovB32}},
                             SplitCase{
                                 "AWideSliceBecomesAMerge", false, 8, {{4, 4}, {0, 1}}, {McOp::Merge, McOp::SMovB32}},
                             SplitCase{"TooWideToConsider", true, 33, {{0, 1}}, {}}),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace yub::test

// The remedies that the allocation tries before it spills: wide values cut into the slices that their readers take, and
// scalar loads loaded again next to their readers.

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

// An 8-dword scalar load at an immediate offset, read by one instruction at the exit, with the scalar file budgeted at
// `registers`. Runs the rematerialisation of scalar loads and returns the reader.
struct LoadedAgain {
    McInst* load;
    McInst* reader;
};

LoadedAgain LoadAgain(AllocatedProgram& p, uint32_t registers, bool byEstimate, SliceRead read) {
    if (byEstimate) {
        p.compiler.SetSupportedFlag(Option::LimitRematerialisationByEstimate);
        p.compiler.SetEnabledFlag(Option::LimitRematerialisationByEstimate);
    }
    const McValue address = p.b.Undefined(McDst::Scalar(8));
    McInst* load = p.b.EmitTo(McDst::Scalar(32), McOp::SLoadDwordx, address, 64).Def();
    McBuilder atExit = McBuilder::Before(p.exit->LastInst());
    McInst* reader = atExit
                         .EmitTo(McDst::Scalar(4 * read.dwords), McOp::Merge,
                                 McValue(load->GetDst()).Slice(4 * read.dword, 4 * read.dwords))
                         .Def();
    p.func.MarkInst(reader);
    std::optional<McRegAllocator> allocator;
    McRegAllocator& ra = StartAllocation(allocator, p.func);
    ra.unit = ra.units[0];
    ResetUnitState(ra);
    ra.file = RegFile::Scalar;
    ra.budget.physical.scalar = registers;
    ra.budget.requested.scalar = registers;
    ReduceScalarLoadPressure(ra, 0);
    return {load, reader};
}

// With twelve registers or more the pressure may pass the budget less twelve; with fewer, only the colouring's
// estimate sets a limit. A reader of a copy takes what it read; the copy loads the aligned dwords that cover it.
TEST(ScalarLoadRematerialisation, CopiesAreMadeOnlyWhereTheLimitAllowsAndLoadOnlyWhatIsRead) {
    const struct {
        const char* name;
        uint32_t registers;
        bool byEstimate;
        SliceRead read;
        bool copied;
        uint32_t copyOffset;  // Bytes.
        uint32_t copyDwords;
    } cases[] = {
        {"an ample budget passes no limit", 60, false, {5, 2}, false, 0, 0},
        {"the budget less twelve", 12, false, {5, 2}, true, 64 + 20, 2},
        {"fewer than twelve keeps the loads", 11, false, {5, 2}, false, 0, 0},
        {"the estimate then sets the limit", 11, true, {5, 2}, true, 64 + 20, 2},
        {"three dwords take four, from dword 4", 12, false, {5, 3}, true, 64 + 16, 4},
        {"the whole load stays whole", 12, false, {0, 8}, true, 64, 8},
    };
    for (const auto& c : cases) {
        AllocatedProgram p;
        const LoadedAgain result = LoadAgain(p, c.registers, c.byEstimate, c.read);
        const McInst* copy = result.reader->SrcDef(0);
        ASSERT_TRUE(copy) << c.name;
        EXPECT_EQ(copy != result.load, c.copied) << c.name;
        if (copy == result.load || !c.copied) {
            continue;
        }
        EXPECT_TRUE(copy->Is(McOp::SLoadDwordx)) << c.name;
        EXPECT_EQ(copy->SrcImm(1), c.copyOffset) << c.name;
        EXPECT_EQ(copy->GetDst()->Dwords(), c.copyDwords) << c.name;
        EXPECT_EQ(result.reader->GetSrcByteOffset(0), 4 * c.read.dword + 64 - c.copyOffset) << c.name;
        EXPECT_EQ(result.reader->GetSrcAccessSize(0), 4 * c.read.dwords) << c.name;
    }
}

}  // namespace
}  // namespace yub::test

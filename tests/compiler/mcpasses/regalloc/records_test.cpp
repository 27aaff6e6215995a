// The allocator's record of an instruction, as it is built from the operands.

#include <gtest/gtest.h>

#include "compiler/mcpasses/regalloc/records.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::test {
namespace {

using namespace sc;
using Kind = McOperandKind;

TEST(RegAllocRecords, DestinationsGiveTheClassesAlignmentsAndWhetherARegisterIsWritten) {
    struct Case {
        Kind kind;
        uint32_t bytes;
        uint32_t alignment;
        bool scalarFlag;
        bool vectorFlag;
        bool tracked;
        bool noRegister;
    };
    const Case cases[] = {
        {Kind::VirtualScalar, 8, 2, true, false, false, false},
        {Kind::VirtualScalar, 16, 4, true, false, false, false},
        {Kind::VirtualScalar, 32, 4, true, false, false, false},
        {Kind::VirtualScalar, 12, 0, true, false, false, false},
        {Kind::ScalarReg, 8, 0, true, false, true, false},
        {Kind::VectorReg, 8, 0, false, true, true, false},
        {Kind::VirtualVector, 16, 0, false, true, false, false},
        // A lane mask is written to registers of no file yet.
        {Kind::VirtualLaneMask, 8, 0, false, false, false, false},
        {Kind::BlockRef, 4, 0, false, false, false, true},
        {Kind::Immediate, 4, 0, false, false, false, true},
    };
    McProgram p;
    for (const Case& c : cases) {
        McInst* inst = p.Create(McOp::SMovB64);
        inst->SetDst(0, c.kind, 20, c.bytes);
        inst->SetSrcImm(0, 0);
        McRaInstInfo& info = NewInstInfo(p.compiler, *inst);
        const int kind = static_cast<int>(c.kind);
        EXPECT_EQ(info.Constraint(0).alignment, c.alignment) << kind << " " << c.bytes;
        EXPECT_EQ(info.Has(RaFlag::ScalarOperands), c.scalarFlag) << kind;
        EXPECT_EQ(info.Has(RaFlag::VectorOperands), c.vectorFlag) << kind;
        EXPECT_EQ(info.Constraint(0).tracked, c.tracked) << kind;
        EXPECT_EQ(info.Has(RaFlag::NoRegisterDst), c.noRegister) << kind;
        EXPECT_EQ(inst->Has(McFlag::KeepCopy), c.noRegister) << kind;
    }

    McInst* none = p.Create(McOp::SNop);
    none->SetSrcImm(0, 0);
    ASSERT_EQ(none->NumDsts(), 0u);
    const McRaInstInfo& info = NewInstInfo(p.compiler, *none);
    EXPECT_FALSE(info.Has(RaFlag::NoRegisterDst));
    EXPECT_FALSE(none->Has(McFlag::KeepCopy));
    EXPECT_EQ(info.Location(0), McRaInstInfo::kUnassigned);
}

}  // namespace
}  // namespace yub::test

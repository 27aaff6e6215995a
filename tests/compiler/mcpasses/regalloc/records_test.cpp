// The allocator's record of an instruction, as it is built from the operands.

#include <gtest/gtest.h>

#include "compiler/mcpasses/regalloc/records.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::test {
namespace {

using namespace sc;
using Kind = McOperandKind;

// Builds one SMovB64 per row, with the same opcode and immediate source each time, so what differs
// in the record comes from the destination's kind and size. Among these rows an alignment comes
// from virtual scalars alone: 8 bytes give 2, 16 and 32 bytes give 4, and 12 bytes give 0, which
// stands for no alignment. Registers that are already physical are tracked instead. A block
// reference or an immediate as destination marks the record as writing no register.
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
        // The flag sits on the instruction and not in its record, and it has to agree with
        // NoRegisterDst in each row.
        EXPECT_EQ(inst->Has(McFlag::KeepCopy), c.noRegister) << kind;
    }

    // An instruction without destinations is a case of its own: having none is not the same as
    // having one that is no register, so neither flag may appear. Location 0 can still be read and
    // gives the unassigned value.
    McInst* none = p.Create(McOp::SNop);
    none->SetSrcImm(0, 0);
    ASSERT_EQ(none->NumDsts(), 0u);
    const McRaInstInfo& info = NewInstInfo(p.compiler, *none);
    EXPECT_FALSE(info.Has(RaFlag::NoRegisterDst));
    EXPECT_FALSE(none->Has(McFlag::KeepCopy));
    EXPECT_EQ(info.Location(0), McRaInstInfo::kUnassigned);
}

// The first few operands keep their marks and constraints in the record itself; the rest move to the arena with what
// was already there.
TEST(RegAllocRecords, MarksAndConstraintsOfManyOperandsSurviveTheRecordGrowing) {
    McProgram p;
    McInst* merge = p.Create(McOp::Merge);
    constexpr uint32_t kOperands = 9;
    // Nine one-dword sources make a result of 36 bytes, so the merge is well formed while it has
    // more operands than the record holds in place.
    merge->SetDst(0, Kind::VirtualVector, 40, 4 * kOperands);
    for (uint32_t s = 0; s < kOperands; ++s) {
        merge->SetSrcImm(s, s);
    }
    McRaInstInfo& info = NewInstInfo(p.compiler, *merge);
    EXPECT_FALSE(info.MayKeepThroughDef());
    // Set before the larger operand numbers are touched, so this constraint has to come along when
    // the storage grows. The loop below writes alignment 0 to the same constraint, which must
    // leave its kind and register as they are.
    info.Constraint(0).FixTo(RegFile::Vector, 8);
    // The pattern shifts by one dword from operand to operand, so marks stored under a
    // neighbouring operand would show. Operand 7 is marked at dword 2 (7 + 2 = 9) and operand 8 at
    // dword 37 (8 + 37 = 45), the two marks that are cleared afterwards.
    const auto marked = [](uint32_t operand, uint32_t dword) { return (operand + dword) % 3 == 0; };
    for (uint32_t operand = 0; operand < kOperands; ++operand) {
        info.Constraint(operand).alignment = operand;
        // Forty dwords need more than 32 bits per operand, so marks on both sides of that boundary
        // are tested.
        for (uint32_t dword = 0; dword < 40; ++dword) {
            if (marked(operand, dword)) {
                info.MarkDyingSrcDword(operand, dword);
                info.MarkDeadDstDword(operand, dword);
            }
        }
        if (operand % 2 == 1) {
            info.MarkKeepThroughDef(operand);
        }
    }
    info.ClearDyingSrcDword(7, 2);
    info.ClearDyingSrcDword(8, 37);
    for (uint32_t operand = 0; operand < kOperands; ++operand) {
        EXPECT_EQ(info.Constraint(operand).alignment, operand) << operand;
        EXPECT_EQ(info.IsKeepThroughDef(operand), operand % 2 == 1) << operand;
        for (uint32_t dword = 0; dword < 40; ++dword) {
            const bool cleared = (operand == 7 && dword == 2) || (operand == 8 && dword == 37);
            EXPECT_EQ(info.IsSrcDwordDying(operand, dword), marked(operand, dword) && !cleared)
                << operand << " " << dword;
            EXPECT_EQ(info.IsDstDwordDead(operand, dword), marked(operand, dword)) << operand << " " << dword;
        }
    }
    EXPECT_TRUE(info.MayKeepThroughDef());
    EXPECT_EQ(info.Constraint(0).kind, McRaDstConstraint::Kind::FixedRegister);
    EXPECT_EQ(info.Constraint(0).reg, 8u);
    // Operand 12 was never marked, and asking about it answers false.
    EXPECT_FALSE(info.IsSrcDwordDying(kOperands + 3, 0));
    EXPECT_FALSE(info.IsKeepThroughDef(kOperands + 3));
    EXPECT_FALSE(info.AnySrcDwordDying(kOperands + 3));

    // Clearing the first dwords of a source leaves the later ones, also those past the first 32.
    info.ClearDyingSrcDwords(6, 34);
    // Operand 5 is marked at dwords 1, 4, 7 and so on, so clearing its first three dwords takes
    // away the mark at 1 alone. For operand 6, clearing 34 dwords leaves the marks at 36 and 39.
    info.ClearDyingSrcDwords(5, 3);
    info.ClearDyingSrcDwords(kOperands + 3, 40);
    for (uint32_t dword = 0; dword < 40; ++dword) {
        EXPECT_EQ(info.IsSrcDwordDying(6, dword), dword >= 34 && marked(6, dword)) << dword;
        EXPECT_EQ(info.IsSrcDwordDying(5, dword), dword >= 3 && marked(5, dword)) << dword;
    }
    EXPECT_TRUE(info.AnySrcDwordDying(6));
    info.ClearDyingSrcDwords(6, 40);
    EXPECT_FALSE(info.AnySrcDwordDying(6));
    // A mark past the first 32 dwords alone counts.
    info.ClearDyingSrcDwords(5, 32);
    // Operand 5 still has its marks at dwords 34 and 37, both beyond the 32 that were cleared.
    EXPECT_TRUE(info.AnySrcDwordDying(5));

    // Cleared marks read as unset, and the constraints start afresh.
    info.ClearDyingSrcs();
    info.ClearDeadDsts();
    // Building the constraints again drops the fixed register and the alignments written above,
    // and the constraint of operand 5 stays readable although the merge has a single destination.
    info.BuildDstConstraints(*merge);
    EXPECT_FALSE(info.IsSrcDwordDying(0, 0));
    EXPECT_FALSE(info.IsSrcDwordDying(8, 38));
    EXPECT_FALSE(info.IsDstDwordDead(6, 0));
    EXPECT_EQ(info.Constraint(0).kind, McRaDstConstraint::Kind::None);
    EXPECT_EQ(info.Constraint(5).alignment, 0u);
}

}  // namespace
}  // namespace yub::test

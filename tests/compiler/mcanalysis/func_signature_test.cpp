/*
 * Checks how a routine's signature gives registers to its arguments, results and return address,
 * and how it is cloned. The fixture writes the instructions that define the formals and return the
 * values, and links empty records into the signature. Assigning one register file then fills in
 * the records that belong to that file and leaves the others unassigned.
 */
#include "compiler/mcanalysis/func_signature.h"

#include <gtest/gtest.h>

#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mc/stack_object.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

using enum McValuePlace;

// A routine of (three scalars, one vector, three vectors) that returns a pair of scalars.
class FuncSignatureTest : public testing::Test {
protected:
    FuncSignatureTest() {
        host.compiler.backEnd.function = &func;
        McBuilder b = McBuilder::AtEnd(routine.head);
        b.EmitInst(McOp::InitRetAddr, {McDst::Scalar(8)});
        McInst* formals = b.EmitInst(McOp::InitArgs, {McDst::Scalar(12), McDst::Vector(4), McDst::Vector(12)});
        McBuilder::AtEnd(routine.end).EmitInst(McOp::RetValues, {McDst::Empty()}, {McValue(formals).Slice(0, 8)});
        signature.retAddr = &address;
        // The signature holds pointers to the fixture's records, so a test that overwrites a
        // record changes what the signature sees.
        for (McArgRecord& arg : args) {
            signature.args.PushBack(&arg);
        }
        signature.rets.PushBack(&result);
    }

    bool Assign(McValuePlace file, size_t registers) {
        // Both sets are new on each call, so no registers carry over from an earlier assignment,
        // and their size is the number of registers on offer.
        BitVector forArgs(func.GetArena(), registers);
        BitVector forResults(func.GetArena(), registers);
        return signature.AssignRegisters(routine, file, forArgs, forResults);
    }

    test::RunningCompile host;
    McFunc func{host.compiler};
    McRoutine routine{func.AppendBlock(), func.AppendBlock()};
    McFuncSignature& signature = *func.NewSignature();
    McArgRecord address, args[3], result;
};

TEST_F(FuncSignatureTest, ScalarRunsAreAlignedAndKeepClearOfTheReturnAddress) {
    EXPECT_TRUE(Assign(ScalarRegisters, 16));
    EXPECT_EQ(address.firstReg, 0u);
    // The argument takes 3 to 5 and the result 2 and 3, both clear of the address in 0 and 1. They
    // may share register 3, since arguments and results are tracked in separate sets.
    EXPECT_EQ(args[0].firstReg, 3u);
    EXPECT_EQ(result.firstReg, 2u);
    EXPECT_EQ(result.byteSize, 8u);
    EXPECT_EQ(args[1].place, Unassigned);
}

TEST_F(FuncSignatureTest, VectorRunsArePackedWhileThereIsRoom) {
    EXPECT_TRUE(Assign(VectorRegisters, 4));
    EXPECT_EQ(args[2].firstReg, 1u);
    EXPECT_EQ(args[0].place, Unassigned);

    args[1] = args[2] = {};
    // One register goes to the single vector, and the two left cannot hold a run of three. The
    // failure keeps the assignment already made.
    EXPECT_FALSE(Assign(VectorRegisters, 3));
    EXPECT_EQ(args[1].place, VectorRegisters);
    EXPECT_EQ(args[2].place, Unassigned);
}

// The copy that a call gets must place each value where the routine takes it.
TEST_F(FuncSignatureTest, ACloneHasItsOwnRecordsAndStackObjectsWithTheSameRegisters) {
    Assign(ScalarRegisters, 16);
    Assign(VectorRegisters, 4);
    // Replaces the register place from the call above, so the clone has both register and stack
    // arguments to copy.
    args[1] = {.place = Stack, .stackObject = func.NewStackObject()};
    signature.incomingArea->AddChild(args[1].stackObject);
    signature.givenRegs.vector.SetBit(9);

    const McFuncSignature* clone = signature.Clone();
    EXPECT_NE(clone->id, signature.id);
    EXPECT_EQ(clone->args[0]->byteSize, 12u);
    EXPECT_EQ(clone->args[0]->firstReg, 3u);
    EXPECT_EQ(clone->args[0]->stackObject, nullptr);
    EXPECT_EQ(clone->args[2]->place, VectorRegisters);
    EXPECT_EQ(clone->args[2]->firstReg, 1u);
    EXPECT_EQ(clone->retAddr->place, ScalarRegisters);
    EXPECT_NE(clone->incomingArea, signature.incomingArea);
    // The copied stack object must hang under the clone's own incoming area, not the original's.
    EXPECT_EQ(clone->args[1]->stackObject->parent, clone->incomingArea);
    EXPECT_TRUE(clone->givenRegs.vector.TestBit(9));
}

}  // namespace
}  // namespace yub::sc

/*
 * Tests the checker of the intermediate code and its printer. Each checker test starts from one
 * correct IF with a phi behind it, breaks a single property and looks for the matching words in
 * the report; the printer test compares one full line of text.
 */
#include "tests/compiler/ir/ssa_fixture.h"

namespace yub::sc {
namespace {

// if (a) { inThen = a } merged = phi(inThen, a)
class VerifyIrTest : public SsaTest {
protected:
    // The members below are built first, so the phi already names `inThen` when it enters the then
    // arm here. The empty report proves that later faults come from the test's own change.
    VerifyIrTest() {
        header->thenArm->AppendInst(inThen);
        EXPECT_EQ(Faults(), "");
    }

    void ExpectFault(const char* text) const { EXPECT_NE(Faults().find(text), std::string::npos) << Faults(); }

    ScInst* a = Input();
    ScIfHeader* header = AddDiamond(Make(IrOp::IfValue, {a}));
    ScInst* inThen = Make(IrOp::Mov, {a});
    ScInst* merged = Emit(IrOp::Phi, {inThen, a});
    ScInst* sink = Sink(merged);
};

TEST_F(VerifyIrTest, FindsOneSidedEdges) {
    header->footer->preds.Remove(header->elseArm);
    ExpectFault("does not name it as a predecessor");
}

TEST_F(VerifyIrTest, FindsBrokenInstructionLists) {
    header->elseArm->AppendInst(merged);
    ExpectFault("listed twice");
}

TEST_F(VerifyIrTest, FindsRemovedDefinitions) {
    // The phi still reads the removed value as its first source.
    inThen->UnlinkDeep(true);
    ExpectFault("source 1 has a definition that is not in the program");
}

TEST_F(VerifyIrTest, FindsReadsThatTheDefinitionDoesNotDominate) {
    // After the swap, the else way brings the value made in the then arm, which does not run on
    // that way.
    merged->SwapOperands(1, 2);
    ExpectFault("source 2 has a definition that does not dominate it");
    merged->SwapOperands(1, 2);
    sink->ReplaceOperandDef(1, inThen);
    ExpectFault("does not dominate");
    // The new input is made after the sink that reads it.
    sink->ReplaceOperandDef(1, Input());
    ExpectFault("does not dominate");
}

// Past an IF whose condition is known, a value of the arm that runs may be read without a phi: the other arm never
// runs. Inside that arm the usual rule holds, and past the IF a value of that arm is still a fault.
TEST_F(VerifyIrTest, AFoldedIfCountsOnlyTheArmThatRuns) {
    const auto dominanceFaults = [&] { return VerifyIr(cfg).find("does not dominate") != std::string::npos; };
    sink->ReplaceOperandDef(1, inThen);
    EXPECT_TRUE(dominanceFaults());
    header->takenArm = TakenArm::Then;
    EXPECT_EQ(VerifyIr(cfg), "");
    ScInst* inElse = Make(IrOp::Mov, {inThen});
    inElse->MakeRoot();
    header->elseArm->AppendInst(inElse);
    // The else arm never runs, yet a read inside it is still judged by the paths that lead there.
    EXPECT_TRUE(dominanceFaults());
    inElse->ReplaceOperandDef(1, a);
    EXPECT_EQ(VerifyIr(cfg), "");
    header->takenArm = TakenArm::Else;
    EXPECT_TRUE(dominanceFaults());
}

TEST_F(VerifyIrTest, FindsPhisOfTheWrongArity) {
    merged->RemoveOperand(2);
    ExpectFault("one source for each way");
}

TEST_F(VerifyIrTest, FindsWrongCountsAndUserLists) {
    a->AddUse();
    ExpectFault("wrong use count");
    // The use count is checked by Faults() but not by VerifyIr() alone, while a missing user list
    // entry is found by VerifyIr() itself.
    EXPECT_EQ(VerifyIr(cfg), "");
    a->users.Remove(inThen);
    EXPECT_NE(VerifyIr(cfg), "");
}

TEST_F(SsaTest, PrintsEveryPartOfAnInstruction) {
    ScInst *a = Input(), *half = Literal(LiteralComponent::Float(0.5f));
    ScInst* add = Emit(IrOp::AddF32, {a, half}, "xz");
    // Ids set by hand keep the expected text independent of how many instructions came before.
    a->id = 1, half->id = 2, add->id = 3;
    add->SetFreshTempDst();
    add->SetFlag(InstFlag::Saturate);
    // A shift of -1 halves the result and is printed as `.d2`.
    add->outShift = -1;
    add->Src(1) = {.def = a, .swizzle = "w_y_", .negate = true, .abs = true};
    add->SetTiedDef(a);
    EXPECT_EQ(PrintIr(*add), "%3 = AddF32.d2.sat R3.x_z_, -|%1|.w_y_, %2{0.5f, 0.5f, 0.5f, 0.5f}.xyzw, tied %1");
    EXPECT_NE(PrintIr(cfg).find(PrintIr(*add)), std::string::npos);
}

}  // namespace
}  // namespace yub::sc

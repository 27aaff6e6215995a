// Single assignments for chosen values of a machine function: phis where definitions meet, fresh numbers for virtual
// registers, and an undefined definition at the top of the routine for what no definition reaches.

#include <gtest/gtest.h>

#include <set>

#include "compiler/mcpasses/regalloc/ssa_builder.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::test {
namespace {

using namespace sc;
using Kind = McOperandKind;

class SsaBuilder : public testing::Test, public McProgram {
protected:
    // A value of its own for each register the definitions write; every use reads the first definition.
    McSsaValue& Value(McSsaValueTable& table, std::initializer_list<McInst*> definitions,
                      std::initializer_list<McInst*> uses) {
        const McOperand& shape = *(*definitions.begin())->GetDst();
        McSsaValue& value = table.Add(shape.number, shape.kind, 0);
        value.defining = (*definitions.begin())->GetDst();
        for (McInst* def : definitions) {
            def->GetDst()->SetInfo(&value);
            value.definitions[def->Id()] = def;
        }
        for (McInst* use : uses) {
            value.uses[use->Id()] = use;
        }
        return value;
    }

    static const McInst* PhiOf(const McBlock& block, const McSsaValue& value) {
        for (const McInst* inst = block.FirstInst(); inst && inst->IsPhi(); inst = inst->Next()) {
            if (inst->GetDst()->Info() == &value) {
                return inst;
            }
        }
        return nullptr;
    }
};

// entry -> body, other, third -> exit; the value is written in body and other, read in exit.
TEST_F(SsaBuilder, DefinitionsMeetInAPhiAndWhatNothingReachesIsUndefinedAtTheTop) {
    McBlock* other = func.AppendBlock();
    McBlock* third = func.AppendBlock();
    for (McBlock* side : {other, third}) {
        side->region = main;
        entry->AddEdge(side);
        side->AddEdge(exit);
    }
    auto write = [](McBlock* block, McDst to) { return McBuilder::AtEnd(block).EmitInst(McOp::VMovB32, {to}, {1}); };
    McInst* fromBody = write(body, McDst::Fixed(Kind::VirtualVector, 50, 4));
    McInst* fromOther = write(other, McDst::Fixed(Kind::VirtualVector, 50, 4));
    McInst* joined = McBuilder::AtEnd(exit).EmitInst(McOp::VMovB32, {McDst::Vector()}, {McValue(fromBody->GetDst())});
    // A token read before anything writes it, and a value that lives inside one block.
    McInst* token = write(body, McDst::Fixed(Kind::ScratchToken, 7, 4));
    McInst* early = McBuilder::AtEnd(entry).EmitInst(McOp::VMovB32, {McDst::Vector()}, {McValue(token->GetDst())});
    McInst* local = write(body, McDst::Fixed(Kind::VirtualVector, 60, 4));
    McInst* localUse = McBuilder::AtEnd(body).EmitInst(McOp::VMovB32, {McDst::Vector()}, {McValue(local->GetDst())});

    McSsaValueTable table(compiler);
    McSsaValue& value = Value(table, {fromBody, fromOther}, {joined});
    Value(table, {token}, {early});
    McSsaValue& inBlock = Value(table, {local}, {localUse});
    McSsaBuilder(func, table).Run();

    const McInst* phi = PhiOf(*exit, value);
    ASSERT_TRUE(phi);
    ASSERT_EQ(phi->NumSrcs(), 3u);
    EXPECT_EQ(phi->GetSrc(static_cast<uint32_t>(exit->IndexOfPred(body))), fromBody->GetDst());
    EXPECT_EQ(phi->GetSrc(static_cast<uint32_t>(exit->IndexOfPred(other))), fromOther->GetDst());
    const McInst* undefined = phi->SrcDef(static_cast<uint32_t>(exit->IndexOfPred(third)));
    ASSERT_TRUE(undefined && undefined->Is(McOp::Undefined));
    EXPECT_EQ(undefined->Block(), entry);
    EXPECT_EQ(joined->GetSrc(0), phi->GetDst());
    // Virtual registers are numbered afresh; the token keeps its number.
    std::set<int32_t> numbers{fromBody->GetDst()->number, fromOther->GetDst()->number, phi->GetDst()->number,
                              undefined->GetDst()->number};
    EXPECT_EQ(numbers.size(), 4u);
    EXPECT_FALSE(numbers.contains(50));
    const McInst* tokenStart = early->SrcDef(0);
    ASSERT_TRUE(tokenStart && tokenStart->Is(McOp::Undefined));
    EXPECT_EQ(tokenStart->Block(), entry);
    EXPECT_EQ(tokenStart->GetDst()->number, 7);
    EXPECT_EQ(localUse->GetSrc(0), local->GetDst());
    for (const McBlock* block : func.Blocks()) {
        EXPECT_FALSE(PhiOf(*block, inBlock));
    }
}

// A join that already starts with a phi for the value gets no second one; the phi it has is renamed and filled.
TEST_F(SsaBuilder, AJoinThatAlreadyHasAPhiForTheValueGetsNoSecond) {
    McBlock* other = func.AppendBlock();
    other->region = main;
    entry->AddEdge(other);
    other->AddEdge(exit);
    auto write = [](McBlock* block) {
        return McBuilder::AtEnd(block).EmitInst(McOp::VMovB32, {McDst::Fixed(Kind::VirtualVector, 50, 4)}, {1});
    };
    McInst* fromBody = write(body);
    McInst* fromOther = write(other);
    McInst* use = McBuilder::AtEnd(exit).EmitInst(McOp::VMovB32, {McDst::Vector()}, {McValue(fromBody->GetDst())});
    McSsaValueTable table(compiler);
    McSsaValue& value = Value(table, {fromBody, fromOther}, {use});
    McInst* given = CreateMcInst(compiler, McOp::Phi);
    given->SetDst(0, Kind::VirtualVector, 50, 4)->SetInfo(&value);
    for (uint32_t j = 0; j < exit->NumPreds(); ++j) {
        given->SetSrcSlice(j, value.defining, 0, 4);
    }
    exit->Prepend(given);
    value.definitions[given->Id()] = given;
    McSsaBuilder(func, table).Run();

    uint32_t phis = 0;
    for (const McInst* inst = exit->FirstInst(); inst && inst->IsPhi(); inst = inst->Next()) {
        phis += inst->GetDst()->Info() == &value;
    }
    EXPECT_EQ(phis, 1u);
    EXPECT_EQ(exit->FirstInst(), given);
    EXPECT_EQ(use->GetSrc(0), given->GetDst());
    EXPECT_EQ(given->GetSrc(static_cast<uint32_t>(exit->IndexOfPred(body))), fromBody->GetDst());
    EXPECT_EQ(given->GetSrc(static_cast<uint32_t>(exit->IndexOfPred(other))), fromOther->GetDst());
}

// The walk down the dominator tree cannot reach an exit that nothing leads to; it is renamed after the walk, when no
// definition is left to reach it.
TEST_F(SsaBuilder, AnExitThatNothingReachesIsStillRenamed) {
    body->RemoveEdge(exit);
    McInst* def = McBuilder::AtEnd(entry).EmitInst(McOp::VMovB32, {McDst::Fixed(Kind::VirtualVector, 50, 4)}, {1});
    McInst* use = McBuilder::AtEnd(exit).EmitInst(McOp::VMovB32, {McDst::Vector()}, {McValue(def->GetDst())});
    McSsaValueTable table(compiler);
    Value(table, {def}, {use});
    McSsaBuilder(func, table).Run();
    const McInst* reaching = use->SrcDef(0);
    ASSERT_TRUE(reaching && reaching->Is(McOp::Undefined));
    EXPECT_EQ(reaching->Block(), entry);
}

}  // namespace
}  // namespace yub::test

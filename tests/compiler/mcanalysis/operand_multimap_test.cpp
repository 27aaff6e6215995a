/*
 * Builds a function of two linked blocks with one add in each, lets the map index the finished
 * function, and compares the recorded readers as pairs of instruction and source index.
 */
#include "compiler/mcanalysis/operand_multimap.h"

#include <gtest/gtest.h>

#include <vector>

#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

// Copies the span into a vector, because std::span has no equality operator for EXPECT_EQ to use.
std::vector<McUse> UsesOf(const OperandMultimap& uses, const McOperand* operand) {
    const std::span<const McUse> found = uses.UsesOf(operand);
    return {found.begin(), found.end()};
}

// Each operand's readers in program order, block by block; constants have none.
TEST(OperandMultimap, KeepsReadersInProgramOrderAndNoConstants) {
    test::RunningCompile host;
    McFunc func{host.compiler};
    host.compiler.backEnd.function = &func;
    McBlock* first = func.AppendBlock();
    McBlock* second = func.AppendBlock();
    first->AddEdge(second);
    McBuilder b = McBuilder::AtEnd(first);
    const McValue x = b.Move(5);
    McInst* early = b.AddU32(x, 7).Def();
    McInst* late = McBuilder::AtEnd(second).AddU32(early, x).Def();

    OperandMultimap uses{host.compiler.GetPassArena()};
    uses.Build(func);
    // x is source 0 of the first add and source 1 of the second, hence the indices 0 and 1.
    EXPECT_EQ(UsesOf(uses, x.operand), (std::vector<McUse>{{early, 0}, {late, 1}}));
    const McOperand* seven = early->GetSrc(1);
    ASSERT_TRUE(seven->IsImmediateKind());
    EXPECT_FALSE(uses.HasMoreThan(seven, 0));
}

}  // namespace
}  // namespace yub::sc

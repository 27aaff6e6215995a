/*
 * Runs passes over a tiny machine-code function and checks what the pass runner does around them:
 * telling an observer, skipping a pass whose option is off, and verifying the code afterwards. The
 * fixture links the function, its main routine and the compiler by hand, and RunGuarded turns an
 * early end of the compile into a status.
 */
#include <gtest/gtest.h>

#include "compiler/core/driver/pass_runner.h"
#include "compiler/core/driver/special_input.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

// A main program of an entry and an exit block.
class DriverTest : public testing::Test {
protected:
    DriverTest() {
        // The compiler and the function hold plain pointers to members of this fixture, so those
        // members must stay in place for the whole test.
        host.compiler.backEnd.function = &func;
        main.isMain = true;
        main.head->region = main.end->region = &main;
        main.head->AddEdge(main.end);
        func.routines.PushBack(&main);
    }

    test::RunningCompile host;
    McFunc func{host.compiler};
    // Both blocks come from func, which therefore has to be declared before main.
    McRoutine main{func.AppendBlock(), func.AppendBlock()};
    const PassRunner passes{host.compiler, CodeForm::Machine};
};

TEST_F(DriverTest, AnObserverSeesThePassesThatRunAndCanStopAfterOne) {
    test::PassWatcher watcher(host.compiler);
    watcher.stopAfter = "last";
    const ScStatus status = host.compiler.RunGuarded([&] {
        passes.Run("first", [] {});
        passes.RunIf(Option::Peephole, "optional", [] { FAIL(); });
        passes.Run("last", [] {});
        // Reached only if the stop after "last" fails to leave the guarded function.
        FAIL();
    });
    EXPECT_EQ(status, ScStatus::StoppedByObserver);
    EXPECT_EQ(watcher.passes, (std::vector<std::string>{"first", "last"}));
}

TEST_F(DriverTest, APassThatBreaksTheCodeFailsTheCompile) {
    if (!YUB_ASSERTIONS) {
        GTEST_SKIP() << "the verifiers run only in builds with assertions";
    }
    // Removes the edge from the exit block's predecessors but not from the entry block, so the two
    // ends disagree.
    const auto dropHalfAnEdge = [&] { main.end->preds.PopBack(); };
    EXPECT_EQ(host.compiler.RunGuarded([&] { passes.Run("broken", dropHalfAnEdge); }), ScStatus::VerificationFailed);
}

TEST_F(DriverTest, TheThreadsSpillAddressIsKeptAliveToTheEnd) {
    func.flatThreadIndex = McBuilder::AtEnd(main.head).EmitInst(McOp::LaneId, {McDst::Vector()});
    // An assertion rather than an expectation, because the lines below follow pointers that exist
    // only if the pass succeeded.
    ASSERT_EQ(host.compiler.RunGuarded([&] { passes.Run("special-input", [&] { PrepareSpecialInput(func); }); }),
              ScStatus::Ok);

    const McInst* terminal = func.TerminalOperand();
    EXPECT_EQ(terminal->Block(), main.end);
    EXPECT_TRUE(func.IsMarked(terminal));
    // The operand chain runs backwards from the terminal through the shift by 2 to the lane id
    // emitted above.
    const McInst* shift = terminal->SrcDef(0);
    EXPECT_EQ(shift->SrcDef(0), func.flatThreadIndex);
    EXPECT_EQ(shift->SrcImm(1), 2u);
}

}  // namespace
}  // namespace yub::sc

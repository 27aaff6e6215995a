// Random programs must do the same before and after the reader has rewritten their control flow.

#include <gtest/gtest.h>

#include "compiler/il/decode/il_printer.h"
#include "tests/compiler/il/reader/random_programs.h"

namespace yub::test {
namespace {

using namespace sc;
using namespace random_programs;
using Code = std::vector<IlInst>;

// Every label but the first follows a break, as does the end of a switch without a default; nothing follows a default.
void ExpectCasesApart(const Code& code) {
    std::vector<bool> inDefault;
    for (size_t i = 1; i < code.size(); ++i) {
        const IlOp previous = code[i - 1].Op();
        if (previous == Switch) {
            inDefault.push_back(false);
        }
        if (code[i].IsSwitchLabel() || (code[i].Op() == EndSwitch && !inDefault.back())) {
            EXPECT_TRUE(!inDefault.back() && (previous == Switch || previous == Break));
            inDefault.back() = code[i].Op() == Default;
        }
        if (code[i].Op() == EndSwitch) {
            inDefault.pop_back();
        }
    }
}

TEST(IlReader, KeepsTheMeaningOfRandomControlFlow) {
    for (uint32_t seed = 0; seed < 300 && !HasFailure(); ++seed) {
        const std::vector<uint32_t> program = IlProgram(ControlFlowGenerator(seed).Program());
        SCOPED_TRACE(IlProgramToText(program));

        Code original;
        for (auto words = std::span(program).subspan(kIlHeaderWords); !words.empty();) {
            ASSERT_EQ(DecodeInst(words, original.emplace_back()), IlDecodeResult::Ok);
        }
        Code rewritten;
        ASSERT_EQ(ReadProgram(program, true, [&](IlReader& reader) { rewritten.push_back(reader.Inst()); }),
                  ScStatus::Ok);

        ExpectCasesApart(rewritten);
        for (uint32_t run = 0; run < 20; ++run) {
            ASSERT_EQ(ControlFlowInterpreter(rewritten, run).Run(), ControlFlowInterpreter(original, run).Run());
        }
    }
}

}  // namespace
}  // namespace yub::test

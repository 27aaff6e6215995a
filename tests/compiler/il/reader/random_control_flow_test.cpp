// Random programs must do the same before and after the reader has rewritten their control flow.

#include <gtest/gtest.h>

#include <random>

#include "compiler/il/decode/il_printer.h"
#include "tests/compiler/il/reader/il_program.h"

namespace yub::test {
namespace {

using namespace sc;
using enum IlOp;
using Code = std::vector<IlInst>;

class Generator {
public:
    explicit Generator(uint32_t seed) : random_(seed) {}

    IlLines Program() {
        for (function_ = 0; function_ < kFunctions; ++function_) {
            if (function_ > 0) {
                lines_.push_back(IlLabel(function_));
            }
            Block({});
            lines_.push_back(Return);
            if (function_ == 0) {
                lines_.push_back(EndMain);
            }
        }
        return lines_;
    }

private:
    static constexpr uint32_t kFunctions = 3;

    struct Scope {
        int depth = 0;
        bool canBreak = false;
        bool canContinue = false;
    };

    bool OneIn(uint32_t count) { return random_() % count == 0; }
    void Add(std::initializer_list<IlLine> lines) { lines_.insert(lines_.end(), lines); }

    void Block(Scope scope) {
        for (uint32_t count = random_() % 4; count > 0; --count) {
            Statement(scope);
        }
        Add({Mark(++site_)});
    }

    void Jump(bool allowed, Scope scope, IlOp always, IlOp conditional) {
        if (allowed) {
            Add({scope.depth > 0 && OneIn(2) ? IlInstruction(always) : On(conditional, ++site_)});
        }
    }

    void Statement(Scope scope) {
        Scope inner = scope;
        ++inner.depth;
        switch (random_() % (scope.depth < 3 ? 9 : 5)) {
        case 0: return Add({Mark(++site_)});
        case 1: return Jump(scope.canBreak, scope, Break, BreakIfZero);
        case 2: return Jump(scope.canContinue, scope, Continue, ContinueIfNonZero);
        case 3: return Jump(OneIn(2), scope, Return, ReturnIfZero);
        case 4:
            if (function_ + 1 < kFunctions) {
                Add({OneIn(2) ? IlCall(function_ + 1) : IlCallIf(true, IlSrcOperand::Temp(++site_), kFunctions - 1)});
            }
            return;
        case 5:
            Add({On(IfNonZero, ++site_)});
            Block(inner);
            Add({Else});
            Block(inner);
            return Add({EndIf});
        case 6:
            Add({Loop, Mark(++site_), On(BreakIfZero, ++site_)});
            Block({inner.depth, true, true});
            return Add({EndLoop});
        default: return SwitchStatement({inner.depth, true, scope.canContinue});
        }
    }

    void SwitchStatement(Scope scope) {
        Add({On(Switch, ++site_)});
        const uint32_t defaultPlace = random_() % 4;
        for (uint32_t value = 0; value < 3; ++value) {
            Add({value == defaultPlace ? IlInstruction(Default) : IlCase(value)});
            if (!OneIn(4)) {
                Block(scope);
            }
            if (!OneIn(3)) {
                Add({Break});
            }
        }
        Add({EndSwitch});
    }

    std::mt19937 random_;
    IlLines lines_;
    uint32_t function_ = 0;
    uint32_t site_ = 0;
};

// Runs code as C would, and records its marks. A register's value depends on how many marks have been passed.
class Interpreter {
public:
    Interpreter(Code& code, uint32_t seed) : code_(code), seed_(seed) {}

    std::vector<int32_t> Run() {
        while (pc_ < code_.size()) {
            Step(code_[pc_++]);
        }
        return marks_;
    }

private:
    uint32_t Value(IlInst& inst) const {
        const uint32_t mixed = (inst.Src(0).GetRegNumber() * 977 + marks_.size() * 131 + seed_) * 2654435761u;
        return (mixed ^ mixed >> 15) * 2246822519u >> 30;
    }

    // Moves past the next instruction that `wanted` accepts, outside any structure that opens on the way.
    template <typename Wanted>
    void Forward(Wanted wanted) {
        for (int depth = 0;;) {
            IlInst& inst = code_.at(pc_++);
            if (depth == 0 && wanted(inst)) {
                return;
            }
            depth += inst.IsIfOpener() || inst.Op() == Loop || inst.Op() == Switch;
            depth -= depth > 0 && (inst.Op() == EndIf || inst.Op() == EndLoop || inst.Op() == EndSwitch);
        }
    }
    void ForwardTo(IlOp first, IlOp second = None) {
        Forward([&](IlInst& inst) { return inst.Op() == first || inst.Op() == second; });
    }

    void Repeat() {
        for (int depth = 0; code_[--pc_].Op() != Loop || --depth > 0;) {
            depth += code_[pc_].Op() == EndLoop;
        }
    }

    void EnterSwitch(uint32_t value) {
        const size_t start = pc_;
        Forward([&](IlInst& inst) {
            return inst.Op() == EndSwitch || (inst.Op() == Case && inst.TrailingWord(0) == value);
        });
        if (code_[pc_ - 1].Op() == EndSwitch) {
            pc_ = start;
            ForwardTo(Default, EndSwitch);
        }
    }

    void EnterCall(uint32_t label) {
        returns_.push_back(std::exchange(pc_, 0));
        Forward([&](IlInst& inst) { return inst.Op() == Label && inst.TrailingWord(0) == label; });
    }

    void Leave(IlInst& ret) {
        if (!ret.TrailingWords().empty()) {
            Forward(
                [&](IlInst& inst) { return inst.Op() == EndFunction && inst.TrailingWord(0) == ret.TrailingWord(0); });
        } else if (returns_.empty()) {
            pc_ = code_.size();
        } else {
            pc_ = returns_.back();
            returns_.pop_back();
        }
    }

    void Step(IlInst& inst) {
        const IlOp op = inst.Op();
        const bool zero = inst.SrcCount() > 0 && Value(inst) == 0;
        if (op == ReadAccessStatus) {
            marks_.push_back(inst.Dst().GetRegNumber());
        } else if ((op == IfZero && !zero) || (op == IfNonZero && zero) || op == Else) {
            ForwardTo(Else, EndIf);
        } else if (op == Break || op == LeaveSwitch || (op == BreakIfZero && zero)) {
            ForwardTo(EndLoop, EndSwitch);
        } else if (op == Continue || (op == ContinueIfNonZero && !zero)) {
            ForwardTo(EndLoop);
            Repeat();
        } else if (op == EndLoop) {
            Repeat();
        } else if (op == Switch) {
            EnterSwitch(Value(inst));
        } else if (op == Call || (op == CallIfNonZero && !zero)) {
            EnterCall(inst.TrailingWord(0));
        } else if (op == Return || (op == ReturnIfZero && zero)) {
            Leave(inst);
        }
    }

    Code& code_;
    uint32_t seed_;
    size_t pc_ = 0;
    std::vector<size_t> returns_;
    std::vector<int32_t> marks_;
};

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
        const std::vector<uint32_t> program = IlProgram(Generator(seed).Program());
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
            ASSERT_EQ(Interpreter(rewritten, run).Run(), Interpreter(original, run).Run());
        }
    }
}

}  // namespace
}  // namespace yub::test

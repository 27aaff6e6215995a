/*
 * Builds random programs of nested control flow and runs decoded ones, so that two forms of a
 * program can be compared by the marks they pass. The generator writes a main program and two
 * subroutines, with Block and Statement calling each other, and gives each mark and condition a
 * fresh register number. The interpreter invents register values from the register number, the
 * count of marks so far and the seed. Two forms therefore take the same path under one seed as
 * long as their marks agree.
 */
#pragma once

#include <random>

#include "tests/compiler/il/reader/il_program.h"

namespace yub::test::random_programs {

using enum IlOp;

// Nests every kind of control flow at random. Each condition is a register of its own that nothing writes, and the
// other instructions are marks, known by the register that they write.
class ControlFlowGenerator {
public:
    explicit ControlFlowGenerator(uint32_t seed) : random_(seed) {}

    // Call it once for each generator, as lines are appended to those already there. Functions
    // call only higher-numbered ones, so there is no recursion.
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

    IlInstruction NewMark() { return IlInstruction(LaneId, IlDstOperand::Temp(++site_)); }

    void Block(Scope scope) {
        for (uint32_t count = random_() % 4; count > 0; --count) {
            Statement(scope);
        }
        // The closing mark shows that the block ran to its end, even if it drew no statements.
        Add({NewMark()});
    }

    void Jump(bool allowed, Scope scope, IlOp always, IlOp conditional) {
        if (allowed) {
            // At the top level of a function an unconditional jump would cut off the rest, so just
            // the conditional form is used there.
            Add({scope.depth > 0 && OneIn(2) ? IlInstruction(always) : On(conditional, ++site_)});
        }
    }

    void Statement(Scope scope) {
        Scope inner = scope;
        ++inner.depth;
        // At depth 3 only the first five cases can be drawn, which bounds the nesting. At lesser
        // depths 7 and 8 both give a switch.
        switch (random_() % (scope.depth < 3 ? 9 : 5)) {
        case 0: return Add({NewMark()});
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
            // The mark changes what the exit condition reads on the next pass. Without it, an
            // early Continue could repeat the loop with the same values for ever.
            Add({Loop, NewMark(), On(BreakIfZero, ++site_)});
            Block({inner.depth, true, true});
            return Add({EndLoop});
        default: return SwitchStatement({inner.depth, true, scope.canContinue});
        }
    }

    void SwitchStatement(Scope scope) {
        Add({On(Switch, ++site_)});
        // A place beyond the last label means no default. Three labels and place 1 give Case 0,
        // Default and Case 2, so the values 1 and 3 go to the default.
        const uint32_t defaultPlace = random_() % 4;
        const uint32_t labels = OneIn(6) ? 1 : 3;
        for (uint32_t value = 0; value < labels; ++value) {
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

// A value from 0 to 3 that changes with every mark passed.
inline uint32_t RandomRegister(int32_t number, size_t marksPassed, uint32_t seed) {
    const uint32_t mixed = (number * 977 + marksPassed * 131 + seed) * 2654435761u;
    // The product has 32 bits and its top two are the result, hence 0 to 3.
    return (mixed ^ mixed >> 15) * 2246822519u >> 30;
}

// Runs such code as C would, and records its marks.
class ControlFlowInterpreter {
public:
    ControlFlowInterpreter(std::vector<sc::IlInst>& code, uint32_t seed) : code_(code), seed_(seed) {}

    std::vector<int32_t> Run() {
        while (pc_ < code_.size()) {
            Step(code_[pc_++]);
        }
        return marks_;
    }

private:
    uint32_t Value(sc::IlInst& inst) const { return RandomRegister(inst.Src(0).GetRegNumber(), marks_.size(), seed_); }

    // Moves past the next instruction that `wanted` accepts, outside any structure that opens on the way.
    template <typename Wanted>
    void Forward(Wanted wanted) {
        // Ends met at depth 0 belong to enclosing structures and are passed, which lets a Break
        // inside an If find its loop. Running off the code throws from at().
        for (int depth = 0;;) {
            sc::IlInst& inst = code_.at(pc_++);
            if (depth == 0 && wanted(inst)) {
                return;
            }
            depth += inst.IsIfOpener() || inst.Op() == Loop || inst.Op() == Switch;
            depth -= depth > 0 && (inst.Op() == EndIf || inst.Op() == EndLoop || inst.Op() == EndSwitch);
        }
    }
    void ForwardTo(IlOp first, IlOp second = None) {
        Forward([&](sc::IlInst& inst) { return inst.Op() == first || inst.Op() == second; });
    }

    void Repeat() {
        // The counter starts just behind an EndLoop, which raises the depth to 1. Nested loops
        // cancel out, and the search stops on the matching Loop.
        for (int depth = 0; code_[--pc_].Op() != Loop || --depth > 0;) {
            depth += code_[pc_].Op() == EndLoop;
        }
    }

    void EnterSwitch(uint32_t value) {
        const size_t start = pc_;
        Forward([&](sc::IlInst& inst) {
            return inst.Op() == EndSwitch || (inst.Op() == Case && inst.TrailingWord(0) == value);
        });
        // The default may stand before the matching case, so it is looked for only after a full
        // pass has found no case.
        if (code_[pc_ - 1].Op() == EndSwitch) {
            pc_ = start;
            ForwardTo(Default, EndSwitch);
        }
    }

    void EnterCall(uint32_t label) {
        returns_.push_back(std::exchange(pc_, 0));
        Forward([&](sc::IlInst& inst) { return inst.Op() == Label && inst.TrailingWord(0) == label; });
    }

    void Leave(sc::IlInst& ret) {
        // A numbered return leads forward to the EndFunction of the same number. A plain one
        // resumes behind the call, or ends the run if there is none.
        if (!ret.TrailingWords().empty()) {
            Forward([&](sc::IlInst& inst) {
                return inst.Op() == EndFunction && inst.TrailingWord(0) == ret.TrailingWord(0);
            });
        } else if (returns_.empty()) {
            pc_ = code_.size();
        } else {
            pc_ = returns_.back();
            returns_.pop_back();
        }
    }

    void Step(sc::IlInst& inst) {
        // The counter already points past this instruction, so searches begin with the next.
        // Opcodes without a branch below do nothing, so a new kind of jump in the generator needs
        // one here.
        const IlOp op = inst.Op();
        const bool zero = inst.SrcCount() > 0 && Value(inst) == 0;
        if (op == LaneId) {
            marks_.push_back(inst.Dst().GetRegNumber());
        } else if ((op == IfZero && !zero) || (op == IfNonZero && zero) || op == Else) {
            ForwardTo(Else, EndIf);
        } else if (op == Break || op == LeaveSwitch || (op == BreakIfZero && zero)) {
            ForwardTo(EndLoop, EndSwitch);
        } else if (op == Continue || (op == ContinueIfNonZero && !zero)) {
            // Repeat expects the counter behind the EndLoop, so Continue goes there first.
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

    std::vector<sc::IlInst>& code_;
    uint32_t seed_;
    size_t pc_ = 0;
    std::vector<size_t> returns_;
    std::vector<int32_t> marks_;
};

}  // namespace yub::test::random_programs

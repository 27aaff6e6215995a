#include <algorithm>

#include "tests/support/checker/random/generator.h"

namespace yub::test::random {

// The statements of a program by their share: arithmetic first, as in applications, then memory, then control flow.
void Generator::Statement() {
    const bool mayNest = --budget_ > 0 && open_.size() < kMaxDepth;
    const uint32_t choice = Below(mayNest ? 100 : 83);
    if (choice < 18) {
        IntegerOperation(OneIn(6) ? Bank::Float : Bank::Integer);
    } else if (choice < 30) {
        FloatOperation();
    } else if (choice < 34) {
        Conversion();
    } else if (choice < 41) {
        AdjacentPair();
    } else if (choice < 44) {
        Identity();
    } else if (choice < 47) {
        RepeatedExpression();
    } else if (choice < 49) {
        FoldableChain();
    } else if (choice < 52) {
        hasDoubles_ ? DoubleOperation() : SpecialFloats();
    } else if (choice < 53) {
        SpecialFloats();
    } else if (choice < 63) {
        // Pixel programs sample more than the others.
        IsPixel() && OneIn(2) ? TextureAccess() : MemoryAccess();
    } else if (choice < 70) {
        TextureAccess();
    } else if (choice < 74) {
        IsCompute() && HasModel5() ? ViewAccess() : MemoryAccess();
    } else if (choice < 78) {
        StageSpecific();
    } else if (choice < 83) {
        Jump();
    } else if (choice < 89) {
        If();
    } else if (choice < 92) {
        IfElseAssigningOneRegister();
    } else if (choice < 98) {
        Loop();
    } else {
        Switch();
    }
}

void Generator::TopLevelStatement() {
    Statement();
}

// Blocks of several statements, as compilers leave them after inlining.
void Generator::Block() {
    for (uint32_t count = 3 + Below(7); count > 0; --count) {
        Statement();
    }
}

void Generator::Nested(char construct, const Text& first, const Text& last) {
    open_.push_back(construct);
    if (!first.empty()) {
        Line(first);
    }
    Block();
    if (!last.empty()) {
        Line(last);
    }
    open_.pop_back();
}

// Writes `opcode` with a condition that is uniform now and then.
void Generator::Conditional(const Text& opcode, const Text& label) {
    Line(Pick({"and", "ilt", "uge"}),
         {"r8.w", OneIn(4) ? "cb0[7]." + Component() : Scalar(), "l(" + Number(1 + Below(7)) + ")"});
    Line(opcode + Pick({"_z", "_nz"}), {label.empty() ? "r8.w" : "r8.w, " + label});
}

void Generator::If() {
    Conditional("if");
    Nested('i');
    if (OneIn(2)) {
        Line("else");
        Nested('i');
    }
    Line("endif");
}

// What a conditional expression leaves: one register written in both arms, as a select would.
void Generator::IfElseAssigningOneRegister() {
    const Bank bank = OneIn(2) ? Bank::Integer : Bank::Float;
    const Text destination = Destination(bank);
    const bool isInteger = bank == Bank::Integer;
    auto assign = [&] {
        open_.push_back('i');
        switch (Below(3)) {
        case 0: Line("mov", {destination, isInteger ? Plain(bank) : Source(bank)}); break;
        case 1: Line(isInteger ? "iadd" : "add", {destination, Plain(bank), Plain(bank)}); break;
        default:
            Line(isInteger ? Pick({"imax", "xor", "ishl"}) : Pick({"mul", "max"}),
                 {destination, Plain(bank), Plain(bank)});
        }
        open_.pop_back();
    };
    Conditional("if");
    assign();
    Line("else");
    assign();
    Line("endif");
}

// The loop that a continue may leave from: one that counts at its end would never end.
char Generator::InnermostLoop() const {
    for (auto construct = open_.rbegin(); construct != open_.rend(); ++construct) {
        if (*construct == 'l' || *construct == 'u') {
            return *construct;
        }
    }
    return 0;
}

// Loops that count down from a bound in the data, that count up to a constant or to a bound in a constant buffer with
// the counter as an address, and that leave from the middle of their body.
void Generator::Loop() {
    const uint32_t reg = kFirstCounter + open_.size() + (inSubroutine_ ? kMaxDepth : 0);
    const Text counter = Temp(reg, ".x");
    const Text bound = Temp(reg, ".y");
    const Text test = Temp(reg, ".z");
    switch (Below(5)) {
    case 0:
        Line("and", {counter, OneIn(3) ? "cb0[6].x" : Scalar(), "l(3)"});
        Line("loop");
        Nested('l', "breakc_z " + counter + "; iadd " + counter + ", " + counter + ", l(-1)");
        Line("endloop");
        return;
    case 1:
    case 2:
    case 3: {
        const uint32_t limit = 1 + Below(6);
        const bool toConstant = OneIn(2);
        Line("mov", {counter, "l(0)"});
        if (!toConstant) {
            Line("and", {bound, Join({"cb0[", Number(Below(8)), "].", Component()}), "l(" + Number(limit) + ")"});
        }
        Line("loop");
        open_.push_back('u');
        Line("uge", {test, counter, toConstant ? "l(" + Number(limit) + ")" : bound});
        Line("breakc_nz", {test});
        // The counter stays below 7, and below 4 where it indexes the immediate constants.
        switch (Below(4)) {
        case 0: Line("mov", {Destination(Bank::Integer), "cb0[" + counter + " + 1]" + Swizzle()}); break;
        case 1:
            if (limit <= 4) {
                Line("iadd",
                     {Destination(Bank::Integer), Plain(Bank::Integer), "icb[" + counter + " + 0]" + Swizzle()});
            }
            break;
        case 2:
            if (HasModel5()) {
                Line("ishl", {"r8.z", counter, "l(4)"});
                Line("ld_raw", {Destination(Bank::Integer), "r8.z", Uses("t0") + Swizzle()});
            }
            break;
        default: break;
        }
        Block();
        Line("iadd", {counter, counter, "l(1)"});
        open_.pop_back();
        Line("endloop");
        return;
    }
    default:
        Line("mov", {counter, "l(0)"});
        Line("loop");
        open_.push_back('u');
        Line("iadd", {counter, counter, "l(1)"});
        Block();
        Line("uge", {test, counter, "l(" + Number(1 + Below(4)) + ")"});
        Line("breakc_nz", {test});
        Block();
        open_.pop_back();
        Line("endloop");
        return;
    }
}

void Generator::Switch() {
    Index(7, 'x');
    Line("switch r8.x");
    for (uint32_t value = Below(2); value < 7; value += 1 + Below(4)) {
        Line("case l(" + Number(value) + ")");
        if (OneIn(3)) {
            Line("case l(" + Number(++value) + ")");
        }
        Nested('s', "", "break");
    }
    if (OneIn(2)) {
        Line("default");
        Nested('s', "", "break");
    }
    Line("endswitch");
}

void Generator::Jump() {
    const char loop = InnermostLoop();
    if ((loop || std::ranges::count(open_, 's') > 0) && !OneIn(5)) {
        Text jump = loop == 'l' && OneIn(2) ? "continue" : "break";
        // A break inside a switch leaves the switch; inside an if in a switch, too.
        if (OneIn(2)) {
            return Conditional(jump + "c");
        }
        Conditional("if");
        Nested('i', "", jump);
        Line("endif");
    } else if (hasSubroutine_ && !inSubroutine_ && !OneIn(3)) {
        OneIn(2) ? Line("call l0") : Conditional("callc", "l0");
    } else if (inSubroutine_ || (IsCompute() && OneIn(3))) {
        // A compute program that returns early leaves its results unwritten, which is what the view held.
        mayHaveReturned_ = true;
        Conditional("retc");
    } else if (OneIn(2)) {
        mayHaveReturned_ = true;
        Conditional("if");
        Finish();
        Line("endif");
    }
}

}  // namespace yub::test::random

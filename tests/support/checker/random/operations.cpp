#include "tests/support/checker/random/generator.h"

namespace yub::test::random {

Text Generator::Swizzle() {
    switch (Below(10)) {
    case 0:
    case 1:
    case 2:
    case 3: return ".xyzw";
    case 4: {
        Text component = Component();
        return "." + component + component + component + component;
    }
    default: return Join({".", Component(), Component(), Component(), Component()});
    }
}

// Every mask, the whole register most often.
Text Generator::Mask() {
    return Pick({".x", ".y", ".z", ".w", ".xy", ".xz", ".xw", ".yz", ".yw", ".zw", ".xyz", ".xyw", ".xzw", ".yzw",
                 ".xyzw", ".xyzw", ".xyzw"});
}

Text Generator::Constant(Bank bank) {
    if (bank == Bank::Float) {
        if (OneIn(16)) {
            // Infinities, a NaN, a negative zero, denormals and the largest float.
            return Pick({"0x7F800000", "0xFF800000", "0x7FC00000", "0x80000000", "0x00000001", "0x807FFFFF",
                         "0x7F7FFFFF", "0x00800000"});
        }
        return Pick({"0.0", "1.0", "-1.0", "0.5", "2.0", "-4.0", "0.3", "7.25", "100.0", "0.25", "3.0"});
    }
    return OneIn(5) ? Pick({"0x80000000", "0x7FFFFFFF", "0xFFFF", "1000", "0x12345678", "31", "32", "-1"})
                    : Number(int64_t{Below(24)} - 4);
}

// A third of the literals are the same in every lane, as most are in compiled shaders.
Text Generator::Literal(Bank bank) {
    if (OneIn(3)) {
        Text value = Constant(bank);
        return Join({"l(", value, ", ", value, ", ", value, ", ", value, ")"});
    }
    return Join({"l(", Constant(bank), ", ", Constant(bank), ", ", Constant(bank), ", ", Constant(bank), ")"});
}

Text Generator::Plain(Bank bank) {
    switch (Below(8)) {
    case 0: return Literal(bank);
    case 1: return Join({bank == Bank::Float ? "cb1[" : "cb0[", Number(Below(8)), "]", Swizzle()});
    default: return Register(bank) + Swizzle();
    }
}

Text Generator::Source(Bank bank) {
    Text source = Plain(bank);
    if (source[0] == 'l') {
        return source;
    }
    source = bank == Bank::Float && OneIn(6) ? "|" + source + "|" : source;
    return OneIn(6) ? "-" + source : source;
}

// Saturation and absolute values belong to float arithmetic; integer arithmetic on the float bank has neither.
void Generator::Operation(Choices opcodes, Bank bank, int sources, bool modifiers) {
    const Text opcode = Pick(opcodes);
    const bool isFloat = bank == Bank::Float && floatOperation_;
    Text line = Join({opcode, isFloat && OneIn(6) ? "_sat " : " ", Destination(bank)});
    while (sources-- > 0) {
        Text source = modifiers ? Source(bank) : Plain(bank);
        if (!isFloat && source[0] == '|') {
            source = source.substr(1, source.size() - 2);
        } else if (!isFloat && source.starts_with("-|")) {
            source = "-" + source.substr(2, source.size() - 3);
        }
        line += ", " + source;
    }
    Line(line);
}

// On the float bank these see arbitrary bits, NaNs among them.
void Generator::IntegerOperation(Bank bank) {
    const bool hasModel5 = HasModel5();
    switch (Below(10)) {
    case 0:
        if (hasModel5) {
            return Line(
                Pick({"mov", "not", "ineg", "countbits", "bfrev", "firstbit_hi", "firstbit_lo", "firstbit_shi"}),
                {Destination(bank), Plain(bank)});
        }
        return Line(Pick({"mov", "not", "ineg"}), {Destination(bank), Plain(bank)});
    case 1:
        if (hasModel5 && OneIn(7)) {
            // A masked sum of differences that overflows is left open, so it goes to the floats.
            return Line("msad", {Destination(Bank::Float), Plain(bank), Plain(bank), Plain(bank)});
        }
        return hasModel5 ? Operation({"imad", "umad", "movc", "movc", "ubfe", "ibfe"}, bank, 3, false)
                         : Operation({"imad", "umad", "movc"}, bank, 3, false);
    case 2: return hasModel5 ? Operation({"bfi"}, bank, 4, false) : Operation({"imax", "umin"}, bank, 2, false);
    case 3: {
        Text opcode = hasModel5 ? Pick({"imul", "umul", "udiv", "uaddc", "usubb"}) : Pick({"imul", "umul", "udiv"});
        uint32_t first = Below(kBankSize);
        std::vector<Text> destinations{Temp(static_cast<uint32_t>(bank) + first, Mask())};
        destinations.push_back(Temp(static_cast<uint32_t>(bank) + (first + 1) % kBankSize, Mask()));
        if (uint32_t unused = Below(3); unused < 2) {
            destinations[unused] = "null";
        }
        return Line(opcode, {destinations[0], destinations[1], Plain(bank), Plain(bank)});
    }
    case 4:
        if (hasModel5 && OneIn(3)) {
            // The two results go to different registers.
            uint32_t first = Below(kBankSize);
            return Line("swapc", {Temp(static_cast<uint32_t>(bank) + first, Mask()),
                                  Temp(static_cast<uint32_t>(bank) + (first + 2) % kBankSize, Mask()),
                                  Plain(Bank::Integer), Plain(bank), Plain(bank)});
        }
        [[fallthrough]];
    case 5:
    case 6: return Operation({"iadd", "iadd", "imin", "imax", "ieq", "ine", "ilt", "ige"}, bank, 2, true);
    default:
        return Operation({"and", "or", "xor", "ishl", "ishr", "ushr", "umin", "umax", "ult", "uge"}, bank, 2, false);
    }
}

void Generator::FloatOperation() {
    floatOperation_ = true;
    FloatOperationOfKind(Below(9));
    floatOperation_ = false;
}

void Generator::FloatOperationOfKind(uint32_t kind) {
    constexpr Bank kBank = Bank::Float;
    switch (kind) {
    case 0:
        if (HasModel5()) {
            return Operation(
                {"mov", "frc", "round_ne", "round_ni", "round_pi", "round_z", "sqrt", "rcp", "rsq", "exp", "log"},
                kBank, 1, true);
        }
        return Operation({"mov", "frc", "round_ne", "round_ni", "round_pi", "round_z", "sqrt", "rsq", "exp", "log"},
                         kBank, 1, true);
    case 1: return Operation({"mad"}, kBank, 3, true);
    case 2: return Line("movc", {Destination(kBank), Plain(Bank::Integer), Source(kBank), Source(kBank)});
    case 3:
        Line(Pick({"lt", "ge", "eq", "ne"}), {"r8.xyzw", Source(kBank), Source(kBank)});
        return Line("and", {Destination(kBank), "r8.xyzw", Plain(kBank)});
    case 4:
        Line("ishr", {"r8.xyzw", Plain(Bank::Integer), "l(0, 2, 20, 28)"});
        return Line("itof", {Destination(kBank), "r8" + Swizzle()});
    case 5: {
        // Sine and cosine into different registers, or one of them alone.
        uint32_t first = Below(kBankSize);
        std::vector<Text> destinations{Temp(kBankSize + first, Mask()),
                                       Temp(kBankSize + (first + 1) % kBankSize, Mask())};
        if (uint32_t unused = Below(3); unused < 2) {
            destinations[unused] = "null";
        }
        return Line(OneIn(5) ? "sincos_sat" : "sincos", {destinations[0], destinations[1], Source(kBank)});
    }
    default: return Operation({"add", "add", "mul", "min", "max", "div", "dp2", "dp3", "dp4"}, kBank, 2, true);
    }
}

// Conversions between the banks go to the floats, since a float's conversion may differ in its last place.
void Generator::Conversion() {
    constexpr Bank kFloat = Bank::Float;
    switch (Below(HasModel5() ? 6 : 4)) {
    case 0: return Line(Pick({"ftoi", "ftou"}), {Destination(kFloat), Source(kFloat)});
    case 1: return Line(Pick({"itof", "utof"}), {Destination(kFloat), Plain(Bank::Integer)});
    case 2:
        Line(Pick({"round_ni", "round_z", "round_ne", "round_pi"}), {"r8.xyzw", Source(kFloat)});
        return Line(Pick({"ftoi", "ftou"}), {Destination(kFloat), "r8.xyzw"});
    case 3: return Line(Pick({"itof", "utof"}), {Destination(kFloat), Plain(kFloat)});
    case 4: return Line("f32tof16", {Destination(kFloat), Source(kFloat)});
    default: return Line("f16tof32", {Destination(kFloat), Plain(OneIn(2) ? kFloat : Bank::Integer)});
    }
}

// Doubles in r18 and r19, two to a register; what leaves them goes to the floats.
void Generator::DoubleOperation() {
    auto pair = [&] { return Pick({".xy", ".zw"}); };
    auto doubles = [&] { return Join({Pick({"r18", "r19"}), Pick({".xyxy", ".zwzw", ".zwxy"})}); };
    auto doubleSource = [&] { return OneIn(8) ? "-" + doubles() : doubles(); };
    const Text destination = Join({Pick({"r18", "r19"}), pair()});
    switch (Below(9)) {
    case 0:
    case 1:
        return Line(Pick({"dadd", "dadd", "dmul", "dmin", "dmax", "ddiv"}),
                    {destination, doubleSource(), doubleSource()});
    case 2: return Line("dfma", {destination, doubleSource(), doubleSource(), doubleSource()});
    case 3: return Line(Pick({"drcp", "dmov"}), {destination, doubleSource()});
    case 4: return Line("dmovc", {destination, Plain(Bank::Integer), doubles(), doubles()});
    case 5: return Line(Pick({"deq", "dge", "dlt", "dne"}), {Register(Bank::Float) + ".x", doubles(), doubles()});
    case 6: return Line(Pick({"dtof", "dtoi", "dtou"}), {Register(Bank::Float) + Pick({".x", ".y", ".z"}), doubles()});
    case 7: return Line("ftod", {destination, Register(Bank::Float) + "." + Component()});
    default:
        if (OneIn(2)) {
            return Line("dtof", {Register(Bank::Float) + Pick({".xy", ".w"}), doubles()});
        }
        return Line(Pick({"itod", "utod"}), {destination, Scalar()});
    }
}

// Instructions whose result is one of their sources, or a constant, whatever the sources hold.
void Generator::Identity() {
    const Bank kInteger = Bank::Integer;
    const Bank kFloat = Bank::Float;
    const Text integer = Register(kInteger) + Swizzle();
    const Text real = Register(kFloat) + Swizzle();
    switch (Below(16)) {
    case 0: return Line("iadd", {Destination(kInteger), integer, "l(0, 0, 0, 0)"});
    case 1: return Line("mul", {Destination(kFloat), real, "l(1.0, 1.0, 1.0, 1.0)"});
    case 2:
        return Line("add", {Destination(kFloat), real, Pick({"l(0.0, 0.0, 0.0, 0.0)", "l(-0.0, -0.0, -0.0, -0.0)"})});
    case 3: return Line("mul", {Destination(kFloat), real, "l(0.0, 0.0, 0.0, 0.0)"});
    case 4: return Line("and", {Destination(kInteger), integer, "l(-1, -1, -1, -1)"});
    case 5: return Line(Pick({"or", "xor", "ushr", "ishr"}), {Destination(kInteger), integer, "l(0, 0, 0, 0)"});
    case 6: {
        // x ^ x and x + -x.
        const bool isXor = OneIn(2);
        return Line(isXor ? "xor" : "iadd", {Destination(kInteger), integer, (isXor ? "" : "-") + integer});
    }
    case 7:
        return Line(Pick({"ishl", "ushr", "ishr"}), {Destination(kInteger), integer, Pick({"l(32)", "l(0)", "l(64)"})});
    case 8: {
        const Bank bank = OneIn(2) ? kInteger : kFloat;
        const Text same = bank == kInteger ? integer : real;
        return Line("movc", {Destination(bank), Plain(kInteger), same, same});
    }
    case 9: Line("mov", {"r8.xyzw", "-" + real}); return Line("mov", {Destination(kFloat), "-r8.xyzw"});
    case 10: Line("mov_sat", {"r8.xyzw", real}); return Line("mov_sat", {Destination(kFloat), "r8.xyzw"});
    case 11:
        return Line(Pick({"imin", "imax", "umin", "umax", "and", "or"}), {Destination(kInteger), integer, integer});
    case 12: return Line("imul", {"null", Destination(kInteger), integer, "l(1, 1, 1, 1)"});
    case 13: return Line("udiv", {Destination(kInteger), "null", integer, "l(1, 1, 1, 1)"});
    case 14: Line("not", {"r8.xyzw", integer}); return Line("not", {Destination(kInteger), "r8.xyzw"});
    default: return Line("mad", {Destination(kFloat), real, "l(1.0, 1.0, 1.0, 1.0)", "l(0.0, 0.0, 0.0, 0.0)"});
    }
}

// Constants that fold into one, and then serve as an index or an operand.
void Generator::FoldableChain() {
    Line("mov", {"r8.xy", Join({"l(", Number(Below(9)), ", ", Number(Below(100)), ", 0, 0)"})});
    for (uint32_t link = 1 + Below(4); link > 0; --link) {
        switch (Below(5)) {
        case 0: Line("iadd", {"r8.x", "r8.x", "l(" + Number(Below(7)) + ")"}); break;
        case 1: Line("ishl", {"r8.y", "r8.y", "l(" + Number(Below(4)) + ")"}); break;
        case 2: Line("imul", {"null", "r8.y", "r8.y", "r8.x"}); break;
        case 3: Line("xor", {"r8.x", "r8.x", "l(" + Number(Below(8)) + ")"}); break;
        default: Line("umin", {"r8.x", "r8.x", "r8.y"}); break;
        }
    }
    switch (Below(4)) {
    case 0:
        Line("and", {"r8.x", "r8.x", "l(7)"});
        return Line("mov", {Destination(Bank::Integer), "cb0[r8.x + 0]" + Swizzle()});
    case 1: return Line("iadd", {Destination(Bank::Integer), Plain(Bank::Integer), "r8.xyxy"});
    case 2:
        Line("utof", {"r8.zw", "r8.xxxy"});
        Line("mul", {"r8.zw", "r8.zzzw", "l(0, 0, 0.5, 0.25)"});
        return Line("mad", {Destination(Bank::Float), Source(Bank::Float), "r8.zwzw", Source(Bank::Float)});
    default:
        Line("ult", {"r8.z", "r8.x", "r8.y"});
        return Line("movc", {Destination(Bank::Integer), "r8.zzzz", Plain(Bank::Integer), Plain(Bank::Integer)});
    }
}

// The same expression twice, or with its operands swapped: in one block, in both arms of an if, and in a block that
// the first dominates.
void Generator::RepeatedExpression() {
    const Bank bank = OneIn(2) ? Bank::Integer : Bank::Float;
    const bool isInteger = bank == Bank::Integer;
    const Text opcode = isInteger ? Pick({"iadd", "imul", "and", "or", "xor", "imin", "umax", "ieq", "ishl", "ushr"})
                                  : Pick({"add", "mul", "min", "max", "dp3", "eq", "lt"});
    // Sources in two registers and results in the other two, so that the second sees what the first saw.
    const uint32_t first = static_cast<uint32_t>(bank) + Below(kBankSize);
    const uint32_t second = static_cast<uint32_t>(bank) + (first + 1) % kBankSize;
    const Text a = Temp(first, Swizzle());
    const Text b = Temp(OneIn(4) ? first : second, Swizzle());
    const Text one = Temp(static_cast<uint32_t>(bank) + (first + 2) % kBankSize, Mask());
    const Text other = Temp(static_cast<uint32_t>(bank) + (first + 3) % kBankSize, Mask());
    const bool commutes = opcode != "ishl" && opcode != "ushr" && opcode != "lt";
    auto expression = [&](const Text& destination) {
        const bool swaps = OneIn(2) && commutes;
        const Text& left = swaps ? b : a;
        const Text& right = swaps ? a : b;
        if (opcode == "imul") {
            return Line("imul", {"null", destination, left, right});
        }
        Line(opcode, {destination, left, right});
    };
    switch (Below(3)) {
    case 0:
        expression(one);
        if (OneIn(2)) {
            // Something else between the two, which leaves their sources alone.
            Line(Pick({"iadd", "xor"}),
                 {Temp(static_cast<uint32_t>(bank) + (first + 3) % kBankSize, Mask()), Plain(bank), Plain(bank)});
        }
        return expression(other);
    case 1:
        Conditional("if");
        open_.push_back('i');
        expression(one);
        open_.pop_back();
        Line("else");
        open_.push_back('i');
        expression(other);
        open_.pop_back();
        return Line("endif");
    default:
        expression(one);
        Conditional("if");
        open_.push_back('i');
        expression(other);
        open_.pop_back();
        return Line("endif");
    }
}

// Dependent pairs that the peephole patterns rewrite into one instruction, or into a cheaper one.
void Generator::AdjacentPair() {
    const Bank kInteger = Bank::Integer;
    const Bank kFloat = Bank::Float;
    const Text mask = Mask();
    const Text scratch = "r8" + mask;
    switch (Below(16)) {
    case 0:
        Line("mul", {scratch, Source(kFloat), Source(kFloat)});
        return Line("add", {Register(kFloat) + mask, "r8.xyzw", Source(kFloat)});
    case 1:
        Line("imul", {"null", scratch, Plain(kInteger), Plain(kInteger)});
        return Line("iadd", {Register(kInteger) + mask, "r8.xyzw", Plain(kInteger)});
    case 2:
        Line(Pick({"ushr", "ishr"}), {scratch, Plain(kInteger), "l(" + Number(Below(32)) + ")"});
        return Line("and", {Register(kInteger) + mask, "r8.xyzw", Pick({"l(255)", "l(1)", "l(0xFFFF)", "l(15)"})});
    case 3:
        Line("ishl", {scratch, Plain(kInteger), "l(" + Number(Below(32)) + ")"});
        return Line(Pick({"ushr", "ishr"}), {Register(kInteger) + mask, "r8.xyzw", "l(" + Number(Below(32)) + ")"});
    case 4:
        Line("min", {scratch, Source(kFloat), Pick({"l(1.0)", "l(100.0)", "l(0.5)"})});
        return Line("max", {Register(kFloat) + mask, "r8.xyzw", Pick({"l(0.0)", "l(-1.0)", "l(-100.0)"})});
    case 5:
        Line(Pick({"imax", "umax"}), {scratch, Plain(kInteger), "l(" + Number(Below(4)) + ")"});
        return Line(Pick({"imin", "umin"}),
                    {Register(kInteger) + mask, "r8.xyzw", "l(" + Number(4 + Below(200)) + ")"});
    case 6:
        Line(Pick({"lt", "ge", "eq", "ne"}), {scratch, Source(kFloat), Source(kFloat)});
        return Line("and", {Register(kFloat) + mask, "r8.xyzw", "l(1.0, 1.0, 1.0, 1.0)"});
    case 7:
        Line(Pick({"ilt", "ige", "ult", "ieq"}), {scratch, Plain(kInteger), Plain(kInteger)});
        if (OneIn(2)) {
            return Line("and", {Register(kInteger) + mask, "r8.xyzw", "l(1, 1, 1, 1)"});
        }
        return Line("movc", {Register(kInteger) + mask, "r8.xyzw", Plain(kInteger), Plain(kInteger)});
    case 8:
        Line(Pick({"lt", "ge"}), {scratch, Source(kFloat), Source(kFloat)});
        return Line("movc", {Register(kFloat) + mask, "r8.xyzw", Source(kFloat), Source(kFloat)});
    case 9:
        Line(Pick({"round_ni", "round_ne", "round_z", "round_pi"}), {scratch, Source(kFloat)});
        return Line(Pick({"ftoi", "ftou"}), {Register(kFloat) + mask, "r8.xyzw"});
    case 10:
        return Line("imul", {"null", Destination(kInteger), Plain(kInteger),
                             Pick({"l(2)", "l(8)", "l(16)", "l(3)", "l(-4)", "l(7)"})});
    case 11: {
        // The quotient and the remainder go to different registers: which of two writes of one place wins is open.
        const uint32_t first = Below(kBankSize);
        return Line("udiv", {OneIn(2) ? Temp(first, Mask()) : "null", Temp((first + 1) % kBankSize, Mask()),
                             Plain(kInteger), Pick({"l(2)", "l(4)", "l(16)", "l(3)", "l(7)", "l(1000)"})});
    }
    case 12:
        return Line(Pick({"mul", "div"}), {Destination(kFloat), Source(kFloat),
                                           Pick({"l(0.5)", "l(2.0)", "l(4.0)", "l(0.25)", "l(3.0)", "l(-8.0)"})});
    case 13: {
        const Text folded = Pick({"-", "|", "-|"});
        const Text value = Register(kFloat) + Swizzle();
        Line("mov", {scratch, folded == "-" ? "-" + value : folded == "|" ? "|" + value + "|" : "-|" + value + "|"});
        return Line(Pick({"add", "mul", "max"}), {Register(kFloat) + mask, "r8.xyzw", Source(kFloat)});
    }
    case 14:
        Line("ineg", {scratch, Plain(kInteger)});
        return Line("iadd", {Register(kInteger) + mask, Plain(kInteger), "r8.xyzw"});
    default:
        Line(OneIn(2) ? "not" : "mov", {scratch, Plain(kInteger)});
        return Line(Pick({"and", "or", "iadd"}), {Register(kInteger) + mask, "r8.xyzw", Plain(kInteger)});
    }
}

// The values that float arithmetic treats apart: infinities, NaNs, zeros of both signs and denormals.
void Generator::SpecialFloats() {
    const Text values =
        Pick({"l(0x7F800000, 0xFF800000, 0x7FC00000, 0x80000000)", "l(0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x00800000)",
              "l(0x80000000, 0.0, 0x7F800000, 1.0)", "l(0xFFC00000, -0.0, 0x00400000, 0xFF7FFFFF)"});
    if (OneIn(2)) {
        Line("mov", {Destination(Bank::Float), values});
        return FloatOperation();
    }
    Line(Pick({"add", "mul", "min", "max", "lt", "eq", "dp2", "div"}),
         {Destination(Bank::Float), Source(Bank::Float), values});
}

// A long block of independent loads and arithmetic, as unrolled loops leave it.
void Generator::StraightLine(uint32_t length) {
    budget_ -= static_cast<int>(length / 4);
    const size_t start = text_.size();
    while (text_.size() - start < 28 * length) {
        switch (Below(6)) {
        case 0: MemoryAccess(); break;
        case 1: IntegerOperation(); break;
        case 2: FloatOperation(); break;
        case 3: AdjacentPair(); break;
        case 4: Conversion(); break;
        default: HasModel5() && !IsPixel() && OneIn(2) ? TextureAccess() : MemoryAccess(); break;
        }
    }
}

}  // namespace yub::test::random

#include "tests/support/checker/random_shader.h"

#include <algorithm>
#include <array>
#include <random>
#include <span>
#include <vector>

namespace yub::test {
namespace {

using Text = std::string;
using Choices = std::initializer_list<const char*>;

// r0 to r3 hold integers, which decide branches and addresses; r4 to r7 hold floats, which decide nothing. r8 is for
// addresses, r9.x numbers the thread, and r10 upwards count the loops.
constexpr uint32_t kBankSize = 4;
constexpr uint32_t kFirstCounter = 10;
constexpr uint32_t kMaxDepth = 4;
enum class Bank { Integer = 0, Float = kBankSize };

Text Number(int64_t value) {
    return std::to_string(value);
}

class Generator {
public:
    explicit Generator(uint32_t seed) : random_(seed), seed_(seed) {}

    Text Generate() {
        stage_ = Pick({"cs", "cs", "cs", "vs", "ps"});
        // A fifth of the vertex programs become domain programs, chosen by the seed so that every other program stays
        // as it was.
        if (stage_ == "vs" && seed_ % 5 == 4) {
            stage_ = "ds";
        }
        // Another fifth become hull programs, again by the seed alone.
        if (stage_ == "vs" && seed_ % 5 == 1) {
            stage_ = "hs";
            return GenerateHull();
        }
        hasSubroutine_ = OneIn(4);
        budget_ = 5 + Below(45);
        Prologue();
        while (budget_ > 0) {
            Statement();
        }
        Finish();
        if (hasSubroutine_) {
            Line("label l0");
            inSubroutine_ = true;
            budget_ = 6;
            Block();
            Line("ret");
        }
        return text_;
    }

private:
    // A phase of a hull program: what it reads, and where its registers go when it ends.
    struct Phase {
        Text declarations;
        Text threadSource;          // Numbers the control point or the instance.
        std::vector<Text> results;  // The lines that write the outputs.
    };

    // Patches of three control points on triangles. An optional control-point phase, fork phases with instances for
    // the edge factors and for patch constants and a fork phase for the inside factor and more patch constants, in
    // any order, and a join phase with instances that reads what the forks wrote.
    Text GenerateHull() {
        Line("hs_5_0");
        Line("hs_decls");
        Line("dcl_input_control_point_count 3; dcl_output_control_point_count 3");
        Line("dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer");
        Line("dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)");
        Line("dcl_globalFlags refactoringAllowed");
        SharedDeclarations();
        const bool hasControlPoints = !OneIn(4);
        if (hasControlPoints) {
            Phase points{.declarations = "dcl_input vOutputControlPointID; dcl_input vPrim",
                         .threadSource = "vOutputControlPointID"};
            for (uint32_t reg = 0; reg < 2 * kBankSize; ++reg) {
                points.results.push_back(
                    Join({"mov o", Number(reg), ".xyzw, r", Number((reg + kBankSize) % 8), ".xyzw"}));
                points.declarations += "; dcl_output o" + Number(reg) + ".xyzw";
            }
            HullPhase("hs_control_point_phase", points, 5 + Below(25));
        }
        // The three fork phases stand in any order; two with instances run as one where their counts agree.
        std::array<int, 3> forks = {0, 1, 2};
        for (uint32_t order = Below(6); order > 0; --order) {
            std::ranges::next_permutation(forks);
        }
        for (const int fork : forks) {
            if (fork == 0) {
                // The edge factors, one for each instance, kept between 1 and 64 whatever the floats hold. The phase
                // writes nothing else: its indexed writes may all be factors.
                const uint32_t forkInstances = 1 + Below(3);
                Phase edges{
                    .declarations = "dcl_hs_fork_phase_instance_count " + Number(forkInstances) +
                                    "; dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor"
                                    "; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor"
                                    "; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o0.x 3",
                    .threadSource = "vForkInstanceID",
                    .results = {"max r8.z, |r4.x|, l(1.0)", "min o[r9.x + 0].x, r8.z, l(64.0)"}};
                HullPhase("hs_fork_phase", edges, 3 + Below(10), hasControlPoints);
            } else if (fork == 1) {
                Phase inside{.declarations =
                                 "dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw"
                                 "; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim",
                             .threadSource = "vPrim",
                             .results = {"max r8.z, |r5.y|, l(1.0)", "min o3.x, r8.z, l(64.0)", "mov o4.xyzw, r4.xyzw",
                                         "mov o5.xyzw, r1.xyzw", "mov o6.xyzw, r6.xyzw", "mov o7.xyzw, r3.xyzw"}};
                HullPhase("hs_fork_phase", inside, 3 + Below(10), hasControlPoints);
            } else {
                // Patch constants of their own instances, by index.
                const uint32_t spreadInstances = 1 + Below(4);
                Phase spread{
                    .declarations =
                        "dcl_hs_fork_phase_instance_count " + Number(spreadInstances) + "; dcl_input vForkInstanceID",
                    .threadSource = "vForkInstanceID",
                    .results = {"mov o[r9.x + 8].xyzw, " + Pick({"r0.xyzw", "r1.xyzw", "r4.xyzw", "r6.xyzw"})}};
                for (uint32_t reg = 8; reg < 8 + spreadInstances; ++reg) {
                    spread.declarations += "; dcl_output o" + Number(reg) + ".xyzw";
                }
                spread.declarations += "; dcl_indexrange o8.xyzw " + Number(spreadInstances);
                HullPhase("hs_fork_phase", spread, 3 + Below(10), hasControlPoints);
            }
        }
        const uint32_t joinInstances = 1 + Below(3);
        Phase join{.declarations = "dcl_hs_join_phase_instance_count " + Number(joinInstances) +
                                   "; dcl_input vJoinInstanceID; dcl_input vpc0.x; dcl_input vpc4.xyzw"
                                   "; dcl_input vpc5.xyzw",
                   .threadSource = "vJoinInstanceID"};
        for (uint32_t reg = 12; reg < 12 + joinInstances; ++reg) {
            join.declarations += "; dcl_output o" + Number(reg) + ".xyzw";
        }
        join.declarations += "; dcl_indexrange o12.xyzw " + Number(joinInstances);
        join.results = {"mov o[r9.x + 12].xyzw, " + Pick({"r0.xyzw", "r2.xyzw", "r5.xyzw", "r7.xyzw"})};
        HullPhase("hs_join_phase", join, 3 + Below(10), false);
        return text_;
    }

    void HullPhase(const Text& opening, const Phase& phase, uint32_t budget, bool readsOutputPoints = false) {
        Line(opening);
        Line(phase.declarations);
        Line("dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw");
        if (readsOutputPoints) {
            Line("dcl_input vocp[3][0].xyzw; dcl_input vocp[3][1].xyzw");
        }
        Line("dcl_temps " + Number(kFirstCounter + kMaxDepth) + "; dcl_indexableTemp x0[4], 4");
        results_ = phase.results;
        mayHaveReturned_ = false;
        Line("mov", {"r9.x", phase.threadSource});
        InitialiseBanks();
        // The instance or point numbers stay below three, so they index the control points.
        Line("and", {"r8.x", "r9.x", "l(3)"});
        Line("umin", {"r8.x", "r8.x", "l(2)"});
        Line("iadd", {"r2.xyzw", "r2.xyzw", "vicp[r8.x + 0][0].xyzw"});
        Line("mad", {"r5.xyzw", "vicp[r8.x + 0][1].xyzw", "r6.xyzw", "r5.xyzw"});
        if (readsOutputPoints) {
            Line("xor", {"r1.xyzw", "r1.xyzw", "vocp[r8.x + 0][0].xyzw"});
            Line("add", {"r7.xyzw", "r7.xyzw", "vocp[2][1].xyzw"});
        }
        if (opening == "hs_join_phase") {
            Line("iadd", {"r3.xyzw", "r3.xyzw", "vpc4.xyzw"});
            Line("mad", {"r4.xyzw", "vpc5.xyzw", "vpc0.xxxx", "r4.xyzw"});
        }
        budget_ = static_cast<int>(budget);
        while (budget_ > 0) {
            Statement();
        }
        Finish();
    }

    // The order in which a call's arguments are evaluated is the compiler's choice, so each draw is a statement or an
    // element of a braced list.
    uint32_t Below(uint32_t limit) { return random_() % limit; }
    bool OneIn(uint32_t count) { return Below(count) == 0; }
    Text Pick(Choices choices) { return choices.begin()[Below(choices.size())]; }
    bool IsCompute() const { return stage_ == "cs"; }

    static Text Join(std::initializer_list<Text> pieces) {
        Text text;
        for (const Text& piece : pieces) {
            text += piece;
        }
        return text;
    }

    void Line(const Text& opcode, std::initializer_list<Text> operands = {}) {
        text_ += Text(2 * open_.size(), ' ') + opcode;
        for (const Text& operand : operands) {
            text_ += (&operand == operands.begin() ? " " : ", ") + operand;
        }
        text_ += '\n';
    }

    Text Register(Bank bank) { return "r" + Number(static_cast<int>(bank) + Below(kBankSize)); }
    Text Component() { return Pick({"x", "y", "z", "w"}); }
    Text Swizzle() { return Join({".", Component(), Component(), Component(), Component()}); }
    Text Mask() { return Pick({".x", ".y", ".z", ".w", ".xy", ".zw", ".xz", ".yw", ".xyz", ".yzw", ".xyzw", ".xyzw"}); }
    Text Destination(Bank bank) { return Join({Register(bank), Mask()}); }
    Text Scalar() { return Join({Register(Bank::Integer), ".", Component()}); }

    Text Constant(Bank bank) {
        if (bank == Bank::Float) {
            return Pick({"0.0", "1.0", "-1.0", "0.5", "2.0", "-4.0", "0.3", "7.25", "100.0"});
        }
        return OneIn(5) ? Pick({"0x80000000", "0x7FFFFFFF", "0xFFFF", "1000", "0x12345678"})
                        : Number(int64_t{Below(24)} - 4);
    }

    Text Literal(Bank bank) {
        return Join({"l(", Constant(bank), ", ", Constant(bank), ", ", Constant(bank), ", ", Constant(bank), ")"});
    }

    Text Plain(Bank bank) {
        switch (Below(8)) {
        case 0: return Literal(bank);
        case 1: return Join({bank == Bank::Float ? "cb1[" : "cb0[", Number(Below(8)), "]", Swizzle()});
        default: return Join({Register(bank), Swizzle()});
        }
    }

    Text Source(Bank bank) {
        Text source = Plain(bank);
        if (source[0] == 'l') {
            return source;
        }
        source = bank == Bank::Float && OneIn(6) ? "|" + source + "|" : source;
        return OneIn(6) ? "-" + source : source;
    }

    // Leaves an index that `mask` bounds in r8.x.
    void Index(uint32_t mask) { Line("and", {"r8.x", Scalar(), "l(" + Number(mask) + ")"}); }

    void SharedDeclarations() {
        Line("dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }");
        Line("dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed");
        Line("dcl_resource_raw t0; dcl_resource_structured t1, 32");
    }

    // Integers from the thread's number and the constants in r0 to r3, floats from them in r4 to r7.
    void InitialiseBanks() {
        for (uint32_t reg = 0; reg < kBankSize; ++reg) {
            Text name = "r" + Number(reg) + ".xyzw";
            Line("imad", {name, "r9.xxxx", Literal(Bank::Integer), "cb0[" + Number(reg) + "].xyzw"});
            Line("mov", {"x0[" + Number(reg) + "].xyzw", name});
            Line("and", {"r8.xyzw", name, "l(15, 15, 15, 15)"});
            Line("itof", {"r" + Number(kBankSize + reg) + ".xyzw", "r8.xyzw"});
        }
    }

    void Prologue() {
        Line(stage_ + "_5_0");
        Line("dcl_globalFlags refactoringAllowed");
        SharedDeclarations();
        if (IsCompute()) {
            Line(
                "dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input "
                "vThreadID.x");
        } else if (stage_ == "ds") {
            Line("dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz");
            Line("dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc0.xyzw");
            Line("dcl_output_siv o0.xyzw, position");
        } else {
            Line(stage_ == "vs" ? "dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position"
                                : "dcl_input_ps constant v0.xyzw; dcl_output o0.xyzw");
        }
        if (!IsCompute()) {
            for (uint32_t reg = 1; reg < 2 * kBankSize; ++reg) {
                Line("dcl_output o" + Number(reg) + ".xyzw");
            }
        }
        Line("dcl_temps " + Number(kFirstCounter + 2 * kMaxDepth) + "; dcl_indexableTemp x0[4], 4");
        if (IsCompute()) {
            threads_ = std::stoi(Pick({"1", "7", "32", "64", "80"}));
            Line("dcl_tgsm_structured g0, 16, " + Number(threads_) + "; dcl_thread_group " + Number(threads_) +
                 ", 1, 1");
        }
        Line("mov", {"r9.x", IsCompute() ? "vThreadID.x" : stage_ == "ds" ? "vicp[1][0].x" : "v0.x"});
        InitialiseBanks();
        if (stage_ == "ds") {
            Line("iadd", {"r2.xyzw", "r2.xyzw", "vicp[2][0].xyzw"});
            Line("mad", {"r5.xyzw", "vicp[0][1].xyzw", "vDomain.xxyz", "vpc0.xyzw"});
        }
    }

    void Finish() {
        if (stage_ == "hs") {
            for (const Text& line : results_) {
                Line(line);
            }
            return Line("ret");
        }
        for (uint32_t reg = 0; reg < 2 * kBankSize && !inSubroutine_; ++reg) {
            Text name = "r" + Number(reg) + ".xyzw";
            if (IsCompute()) {
                Line("store_structured", {"u0.xyzw", "r9.x", "l(" + Number(16 * reg) + ")", name});
            } else {
                Line("mov", {"o" + Number((reg + kBankSize) % (2 * kBankSize)) + ".xyzw", name});
            }
        }
        Line("ret");
    }

    void IntegerOperation() {
        constexpr Bank kBank = Bank::Integer;
        switch (Below(9)) {
        case 0:
            return Line(
                Pick({"mov", "not", "ineg", "countbits", "bfrev", "firstbit_hi", "firstbit_lo", "firstbit_shi"}),
                {Destination(kBank), Plain(kBank)});
        case 1: return Operation({"imad", "umad", "movc", "movc", "ubfe", "ibfe"}, kBank, 3, false);
        case 2: return Operation({"bfi"}, kBank, 4, false);
        case 3: {
            Text opcode = Pick({"imul", "umul", "udiv", "uaddc", "usubb"});
            uint32_t first = Below(kBankSize);
            std::vector<Text> destinations{"r" + Number(first) + Mask()};
            destinations.push_back("r" + Number((first + 1) % kBankSize) + Mask());
            if (uint32_t unused = Below(3); unused < 2) {
                destinations[unused] = "null";
            }
            return Line(opcode, {destinations[0], destinations[1], Plain(kBank), Plain(kBank)});
        }
        case 4:
        case 5: return Operation({"iadd", "iadd", "imin", "imax", "ieq", "ine", "ilt", "ige"}, kBank, 2, true);
        default:
            return Operation({"and", "or", "xor", "ishl", "ishr", "ushr", "umin", "umax", "ult", "uge"}, kBank, 2,
                             false);
        }
    }

    void Operation(Choices opcodes, Bank bank, int sources, bool modifiers) {
        Text line = Join({Pick(opcodes), bank == Bank::Float && OneIn(6) ? "_sat " : " ", Destination(bank)});
        while (sources-- > 0) {
            line += ", " + (modifiers ? Source(bank) : Plain(bank));
        }
        Line(line);
    }

    void FloatOperation() {
        constexpr Bank kBank = Bank::Float;
        switch (Below(8)) {
        case 0:
            return Operation({"mov", "frc", "round_ne", "round_ni", "round_pi", "round_z", "sqrt", "rcp"}, kBank, 1,
                             true);
        case 1: return Operation({"mad"}, kBank, 3, true);
        case 2: return Line("movc", {Destination(kBank), Plain(Bank::Integer), Source(kBank), Source(kBank)});
        case 3:
            Line(Pick({"lt", "ge", "eq", "ne"}), {"r8.xyzw", Source(kBank), Source(kBank)});
            return Line("and", {Destination(kBank), "r8.xyzw", Plain(kBank)});
        case 4:
            Line("ishr", {"r8.xyzw", Plain(Bank::Integer), "l(0, 2, 20, 28)"});
            return Line("itof", {Destination(kBank), "r8" + Swizzle()});
        default: return Operation({"add", "add", "mul", "min", "max", "div", "dp2", "dp3", "dp4"}, kBank, 2, true);
        }
    }

    void MemoryAccess() {
        constexpr Bank kBank = Bank::Integer;
        switch (Below(IsCompute() ? 9 : 6)) {
        case 0:
            Index(3);
            return Line("mov", {Destination(kBank), Join({"cb0[r8.x + ", Number(Below(5)), "]", Swizzle()})});
        case 1: Index(3); return Line("iadd", {Destination(kBank), "icb[r8.x + 0]" + Swizzle(), Plain(kBank)});
        case 2: Index(3); return Line("mov", {"x0[r8.x + 0]" + Mask(), Plain(kBank)});
        case 3:
            Index(1);
            return Line("mov", {Destination(kBank), Join({"x0[r8.x + ", Number(Below(3)), "]", Swizzle()})});
        case 4: Index(252); return Line("ld_raw", {Destination(kBank), "r8.x", "t0" + Swizzle()});
        case 5:
            Index(31);
            return Line("ld_structured",
                        {Destination(kBank), "r8.x", Pick({"l(0)", "l(4)", "l(16)"}), "t1" + Swizzle()});
        case 6: return Line("store_structured", {Pick({"u0.x", "u0.xy", "u0.xyzw"}), "r9.x", "l(128)", Plain(kBank)});
        case 7: return Line("ld_structured", {Destination(kBank), "r9.x", "l(128)", "u0" + Swizzle()});
        default:
            uint32_t kind = Below(4);
            return Line(std::array{"atomic_iadd", "atomic_xor", "atomic_umax", "atomic_imin"}[kind],
                        {"u1", "l(" + Number(4 * kind) + ")", Scalar()});
        }
    }

    void ExchangeThroughSharedMemory() {
        Line("mov r8.y, vThreadIDInGroupFlattened.x");
        Line("store_structured", {"g0.xyzw", "r8.y", "l(0)", Plain(Bank::Integer)});
        Line("sync_g_t");
        Line("udiv", {"null", "r8.x", Scalar(), "l(" + Number(threads_) + ")"});
        Line("ld_structured", {Destination(Bank::Integer), "r8.x", "l(0)", "g0" + Swizzle()});
        Line("sync_g_t");
    }

    // Writes `opcode` with a condition that is uniform now and then.
    void Conditional(const Text& opcode, const Text& label = "") {
        Line(Pick({"and", "ilt", "uge"}),
             {"r8.w", OneIn(4) ? "cb0[7]." + Component() : Scalar(), "l(" + Number(1 + Below(7)) + ")"});
        Line(opcode + Pick({"_z", "_nz"}), {label.empty() ? "r8.w" : "r8.w, " + label});
    }

    void Block() {
        for (uint32_t count = 1 + Below(4); count > 0; --count) {
            Statement();
        }
    }

    void Nested(char construct, const Text& first = "", const Text& last = "") {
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

    void If() {
        Conditional("if");
        Nested('i');
        if (OneIn(2)) {
            Line("else");
            Nested('i');
        }
        Line("endif");
    }

    void Loop() {
        Text counter = "r" + Number(kFirstCounter + open_.size() + (inSubroutine_ ? kMaxDepth : 0)) + ".x";
        Line("and", {counter, OneIn(3) ? "cb0[6].x" : Scalar(), "l(3)"});
        Line("loop");
        Nested('l', "breakc_z " + counter + "; iadd " + counter + ", " + counter + ", l(-1)");
        Line("endloop");
    }

    void Switch() {
        Index(7);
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

    void Jump() {
        bool inLoop = std::ranges::count(open_, 'l') > 0;
        if ((inLoop || std::ranges::count(open_, 's') > 0) && !OneIn(5)) {
            Text jump = inLoop && OneIn(2) ? "continue" : "break";
            if (OneIn(2)) {
                return Conditional(jump + "c");
            }
            Conditional("if");
            Nested('i', "", jump);
            Line("endif");
        } else if (hasSubroutine_ && !inSubroutine_ && !OneIn(3)) {
            OneIn(2) ? Line("call l0") : Conditional("callc", "l0");
        } else if (OneIn(2)) {
            mayHaveReturned_ = true;
            Conditional("if");
            Finish();
            Line("endif");
        }
    }

    void Statement() {
        uint32_t choice = Below(--budget_ > 0 && open_.size() < kMaxDepth ? 24 : 17);
        if (choice < 8) {
            IntegerOperation();
        } else if (choice < 12) {
            FloatOperation();
        } else if (choice < 15) {
            MemoryAccess();
        } else if (choice < 17) {
            Jump();
        } else if (choice < 20) {
            If();
        } else if (choice < 22) {
            Loop();
        } else if (choice < 23) {
            Switch();
        } else if (IsCompute() && open_.empty() && !inSubroutine_ && !mayHaveReturned_) {
            ExchangeThroughSharedMemory();
        }
    }

    std::mt19937 random_;
    uint32_t seed_;
    Text text_;
    Text stage_;
    std::vector<char> open_;  // The enclosing constructs, by initial.
    int budget_ = 0;
    uint32_t threads_ = 1;
    bool hasSubroutine_ = false;
    bool inSubroutine_ = false;
    bool mayHaveReturned_ = false;
    std::vector<Text> results_;  // Of the hull phase being written.
};

}  // namespace

std::string RandomShader(uint32_t seed) {
    return Generator(seed).Generate();
}

}  // namespace yub::test

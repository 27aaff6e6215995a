/*
 * Translates short IL programs and compares what comes out with values worked out by hand. An
 * Example goes through ResultOf, which translates its single line without declarations, while
 * tests that need regions, counters or a look at the shared memory build the Translation
 * themselves and hand their own IrMachine to RunForResult. On both paths the registers are loaded
 * first, the graph is run, and r0 is read back whole, so a test can also see the channels outside
 * the write mask. The remaining tests inspect the translated graph, finding instructions by opcode
 * or name, or check the status, the lookup table or the region sizes.
 */
#include "compiler/il/actions/action_programs.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;
using enum IlOp;
using Vector = IrMachine::Vector;

// The mask that the integer, float and double compares give for true. The integer cases also use
// it as an operand: it is -1 to a signed operation and the largest value to an unsigned one, which
// tells the I32 and U32 forms apart.
constexpr uint32_t kTrue = ~0u;

// Keeps the bit patterns of the floats, so a comparison of two Vectors is one of bits: 0 and -0
// differ, although they are equal as floats.
Vector Floats(float x, float y, float z, float w) {
    return std::bit_cast<Vector>(std::array{x, y, z, w});
}

// A double takes two channels: `low` fills x and y, `high` fills z and w.
Vector Doubles(double low, double high) {
    return std::bit_cast<Vector>(std::array{low, high});
}

IlSrcOperand R(uint32_t number) {
    return IlSrcOperand::Temp(number);
}

// Every result goes to r0, which is a source too.
IlDstOperand To(uint32_t mask = 0b1111) {
    // Bit 0 of the mask is x and bit 3 is w, so 0b1010 writes y and w.
    return IlDstOperand::Temp(0).Masked(mask);
}

// `registers[n]` is loaded into rn, and `expected` is all of r0 after the run. A channel that the
// line does not write must therefore be expected to hold its value from registers[0].
struct Example {
    IlLine line;
    std::vector<Vector> registers;
    Vector expected;
};

// Loads the registers before the run, since the program reads them as its inputs, and takes r0
// afterwards. The machine belongs to the caller, who can prepare its memory or counter beforehand
// and look at them afterwards.
Vector RunForResult(IrMachine& machine, const std::vector<Vector>& registers) {
    for (size_t number = 0; number < registers.size(); ++number) {
        machine.SetTemp(static_cast<int32_t>(number), registers[number]);
    }
    machine.Run();
    return {machine.Temp(0, 0), machine.Temp(0, 1), machine.Temp(0, 2), machine.Temp(0, 3)};
}

// Throws when the translation fails because the ASSERT macros can only be used in functions that
// return void; the test framework reports the exception as a failure of the running test. The line
// is translated alone, so an instruction that needs a declared region cannot be tested through
// here.
Vector ResultOf(const Example& test) {
    const Translation translation({test.line});
    if (translation.status != ScStatus::Ok) {
        throw std::runtime_error("the translation failed");
    }
    IrMachine machine(translation.Cfg());
    return RunForResult(machine, test.registers);
}

// An opcode needs a program as soon as one of the two tables, Machine or Vliw, puts it in the
// Program class. The reverse is not checked: a program for an opcode of another class passes.
TEST(ActionProgramTable, HasEveryOpcodeOfTheClass) {
    for (unsigned number = 0; number < kIlOpCount; ++number) {
        const auto op = static_cast<IlOp>(number);
        if (IlOpcodeTable::Machine()[op].translation == IlClass::Program ||
            IlOpcodeTable::Vliw()[op].translation == IlClass::Program) {
            EXPECT_NE(FindActionProgram(op), nullptr) << IlOpName(op);
        }
    }
}

// The cases pick inputs where a near miss shows. Select tests the bits of its condition, so
// 0x80000000 (a float's -0) picks source 1. BitInsert of width 8 at offset 4 puts the 0xAB of
// 0xFAB into 0x11111, giving 0x11AB1, and width 0 leaves the 6 as it was. FirstBit of 0x30 is 4
// counted from the low end and, with control 1, 26 counted from the high end. MaskedSadU8 adds |5
// - 2| to 100 but skips the byte where source 0 is zero, hence 103 and not 112.
TEST(ActionPrograms, ComputeExactResults) {
    using enum IlSelect;
    // MadI32 shows how swizzle and mask combine: r0 = {1, 2, 3, 4} read as w, x, x, y is {4, 1, 1,
    // 2}; times {10, 20, 30, -1} plus r0 gives {41, 22, 33, 2}, and since the mask 0b1011 leaves z
    // out, z stays 3. Among the doubles, the first SelectF64 writes z and w only, so x and y keep
    // the condition {1, 0}, which is the double with bit pattern 1. The second has the condition
    // {0, 1} and still takes source 2, so only x of the condition counts.
    const Example cases[] = {
        {IlInstruction(Select, To(), {R(0), R(1), R(2)}),
         {{0, 1, 0x80000000, 0}, {1, 2, 3, 4}, {5, 6, 7, 8}},
         {5, 2, 3, 8}},
        {IlInstruction(CmpLtI32, To(0b0111), {R(0), R(1)}), {{kTrue, 2, 3, 9}, {0, 2, 1, 0}}, {kTrue, 0, 0, 9}},
        {IlInstruction(CmpLtU32, To(0b0011), {R(0), R(1)}), {{kTrue, 1, 3, 9}, {0, 2, 1, 0}}, {0, kTrue, 3, 9}},
        {IlInstruction(CmpLtF32, To(), {R(0), R(1)}), {Floats(1, 2, NAN, -1), Floats(2, 2, 1, -2)}, {kTrue, 0, 0, 0}},
        {IlInstruction(NegI32, To(0b0011), {R(0)}), {{1, kTrue, 7, 7}}, {kTrue, 1, 7, 7}},
        {IlInstruction(MadI32, To(0b1011), {R(0).Swizzled(W, X, X, Y), R(1), R(0)}),
         {{1, 2, 3, 4}, {10, 20, 30, kTrue}},
         {41, 22, 3, 2}},
        {IlInstruction(MadU32, To(), {R(0), R(0), R(1)}), {{1, 2, 3, 0x10001}, {1, 1, 1, 0}}, {2, 5, 10, 0x20001}},
        {IlInstruction(BitExtractU32, To(0b0001), {R(0), R(1), R(2)}), {{8}, {4}, {0x12345}}, {0x34}},
        {IlInstruction(BitInsert, To(0b0011), {R(0), R(1), R(2), R(3)}),
         {{8, 0}, {4, 3}, {0xFAB, 1}, {0x11111, 6}},
         {0x11AB1, 6}},
        {IlInstruction(FirstBit, To(0b0001), {R(0)}), {{0x30}}, {4}},
        {IlInstruction(FirstBit, To(0b0001), {R(0)}).Control(1), {{0x30}}, {26}},
        {IlInstruction(MaskedSadU8, To(0b0001), {R(0), R(1), R(2)}), {{0x0005}, {0x0902}, {100}}, {103}},

        {IlInstruction(DivF32, To(), {R(0), R(1)}).Control(2),
         {Floats(1, 6, 1, 0), Floats(4, 3, 0, 1)},
         Floats(0.25, 2, INFINITY, 0)},
        {IlInstruction(Dot2F32, To(0b1010), {R(0), R(1)}).Control(1),
         {Floats(1, 2, 9, 9), Floats(3, 4, 9, 9)},
         Floats(1, 11, 9, 11)},
        {IlInstruction(FractF32, To(), {R(0).Negated()}), {Floats(0.25, -1.5, 2, 0)}, Floats(0.75, 0.5, 0, 0)},
        {IlInstruction(SubF32, To(0b0111), {R(0), R(1).Negated()}).Saturate(),
         {Floats(1, 0.25, -3, 7), Floats(1, 0.25, 1, 1)},
         Floats(1, 0.5, 0, 7)},

        {IlInstruction(CmpLtF64, To(0b0100), {R(1), R(2)}), {{}, Doubles(1, 9), Doubles(2, 0)}, {0, 0, kTrue, 0}},
        {IlInstruction(CvtF64ToF32, To(0b0010), {R(1).Negated()}), {{}, Doubles(1.5, 9)}, Floats(0, -1.5, 0, 0)},
        {IlInstruction(RcpF64, To(0b1100), {R(0)}), {Doubles(3, 9)}, Doubles(3, 1.0 / 3)},
        {IlInstruction(SelectF64, To(0b1100), {R(0), R(1).Negated(), R(2)}),
         {{1, 0, 0, 0}, Doubles(0.1, 9), Doubles(2, 9)},
         Doubles(std::bit_cast<double>(uint64_t{1}), -0.1)},
        {IlInstruction(SelectF64, To(0b0011), {R(0), R(1), R(2).Swizzled(Z, W, Z, W)}),
         {{0, 1, 0, 0}, Doubles(1, 9), Doubles(2, 0.3)},
         Doubles(0.3, 0)},

        {IlInstruction(SignF32, To(), {R(0)}), {Floats(-3, 0, 2, 5)}, Floats(-1, 0, 1, 1)},
        {IlInstruction(SetCompare, To(), {R(0), R(1)}).Set(il::alu::kRelation, IlRelation::LessEqual),
         {Floats(1, 2, 3, NAN), Floats(2, 2, 2, 2)},
         Floats(1, 1, 0, 0)},
        {IlInstruction(SelectCompare, To(), {R(0), R(1), R(2)})
             .Set(il::alu::kRelation, IlRelation::Less)
             .Set(il::alu::kCompareBias, 2),
         {Floats(0, 1, 2, 0.5), {1, 1, 1, 1}, {2, 2, 2, 2}},
         {1, 2, 2, 1}},
        {IlInstruction(Reflect, To(), {R(0), R(1)}), {Floats(1, -2, 3, 0), Floats(0, 1, 0, 0)}, Floats(1, 2, 3, 0)},
    };
    for (const Example& test : cases) {
        // Vectors are compared as bits, so these cases need results that are exact; functions that
        // are only approximated have a test of their own with a tolerance.
        EXPECT_EQ(ResultOf(test), test.expected) << IlOpName(test.line.Op());
    }
}

// The arguments include the ends of the domains, such as -1 and 1 for Acos and Asin, an Atan
// argument large enough to reach -pi/2 within the tolerance, and angles of more than one turn for
// the sine and cosine.
TEST(ActionPrograms, ApproximateTheElementaryFunctions) {
    const struct {
        IlOp op;
        // The pointer type selects the double overload of std::sin and the others, so the
        // reference is computed in higher precision than the float result.
        double (*reference)(double);
        std::vector<float> arguments;
    } functions[] = {
        {SinF32, std::sin, {-20, -1, 0, 2, 9}},
        {CosF32, std::cos, {-20, -1, 0, 2, 9}},
        {SinScalar, std::sin, {-1, 2}},
        {Acos, std::acos, {-1, -0.3f, 0, 0.9f, 1}},
        {Asin, std::asin, {-1, -0.3f, 0, 0.9f, 1}},
        {Atan, std::atan, {-1e30f, -3, -0.5f, 0, 1, 40}},
        {ExpScalar, std::exp, {-2, 1}},
        {LogScalar, std::log, {0.5f, 7}},
    };
    for (const auto& function : functions) {
        for (float x : function.arguments) {
            // The argument stands in y and w, the channels that are written, and 5 stands in x and
            // z. A program that works channel by channel and one that reads w alone must then
            // agree, while one that reads x or z computes the function of 5.
            const Vector result = ResultOf({IlInstruction(function.op, To(0b1010), {R(0)}), {Floats(5, x, 5, x)}, {}});
            for (int c : {kChannelY, kChannelW}) {
                EXPECT_NEAR(std::bit_cast<float>(result[c]), function.reference(x), 1e-5) << IlOpName(function.op) << x;
            }
        }
    }
}

// The older sine, cosine and sincos take their angle from w of the source, as the other scalar functions do; sincos
// gives its cosine in x and its sine in y. A target whose sine takes radians is given the angle as it is.
TEST(ActionPrograms, OlderTrigonometryReadsW) {
    constexpr float kPi = std::numbers::pi_v<float>;
    // Only w holds the angle pi/2. A program that read x or y instead would give cosine 1 and sine
    // 0, the opposite of what is expected, and z holds a third angle.
    const Vector angles = Floats(0, 0, 5, kPi / 2);
    const struct {
        IlOp op;
        uint32_t mask;
        Vector expected;
    } cases[] = {
        {CosScalar, 0b0001, Floats(0, 0, 0, 0)},
        {SinScalar, 0b0010, Floats(0, 1, 0, 0)},
        {SinCos, 0b0011, Floats(0, 1, 0, 0)},
    };
    for (const auto& test : cases) {
        const Vector result = ResultOf({IlInstruction(test.op, To(test.mask), {R(0)}), {angles}, {}});
        for (int c : {kChannelX, kChannelY}) {
            // Only the written channels are compared; the others still hold the input, not the
            // zeros that fill up `expected`.
            if (test.mask & (1u << c)) {
                EXPECT_NEAR(std::bit_cast<float>(result[c]), std::bit_cast<float>(test.expected[c]), 1e-5)
                    << IlOpName(test.op) << c;
            }
        }
    }
    for (IlOp op : {CosScalar, SinScalar, SinCos}) {
        const IlLines lines = {IlInstruction(op, To(0b0011), {R(0)})};
        // The conversion of the angle shows as a MulLegacyF32 on the default target. On generation
        // 1, the last argument below, no such product may appear, because scaling an angle that is
        // wanted in radians would change the result.
        EXPECT_FALSE(Translation(lines).Find(IrOp::MulLegacyF32).empty()) << IlOpName(op);
        EXPECT_TRUE(Translation(lines, ShaderStage::Pixel, {}, 1).Find(IrOp::MulLegacyF32).empty()) << IlOpName(op);
    }
}

// Region 5 has 16 bytes, and region 2 after it elements of 12.
TEST(ActionPrograms, AddressSharedMemory) {
    using Memory = std::map<uint32_t, uint32_t>;
    // Writes x and z but not y. The store at byte 44 thus changes 44 and 52 and must leave the 20
    // at byte 48 alone: a channel that is skipped still keeps its place in memory.
    const IlDstOperand stored = IlDstOperand(IlRegType::Memory).Masked(0b0101);
    const IlSrcOperand y = R(0).Replicated(IlSelect::Y);
    const Memory before = {{4, 7}, {44, 10}, {48, 20}};
    // `result` is all of r0, which starts as {2, 4, 0, 0}, and `changes` lists only the words that
    // end up different. LdsMinU32 of 7 and all bits set therefore has no changes, while LdsMinI32
    // sees -1 and stores it. LdsSubRev subtracts the memory from the operand: -1 - 7 = 0xFFFFFFF8.
    // A form that returns a value gives the old one, so LdsAddRtn puts 10 in z and leaves 9 in
    // memory.
    const struct {
        IlLine line;
        Vector result;
        Memory changes;
    } cases[] = {
        {IlInstruction(LdsLoadVector, To(0b0011), {R(0), y}).Control(2), {10, 20, 0, 0}, {}},
        {IlInstruction(LdsLoadVector, To(0b0001), {y, y}).Control(5), {7, 4, 0, 0}, {}},
        {IlInstruction(LdsStoreVector, stored, {R(0), y, R(1)}).Control(2), {2, 4, 0, 0}, {{44, kTrue}, {52, 3}}},
        {IlInstruction(LdsAddRtn, To(0b0100), {R(0), R(1)}).Control(2), {2, 4, 10, 0}, {{44, 9}}},
        {IlInstruction(LdsMinI32, {y, R(1)}).Control(5), {2, 4, 0, 0}, {{4, kTrue}}},
        {IlInstruction(LdsMinU32, {y, R(1)}).Control(5), {2, 4, 0, 0}, {}},
        {IlInstruction(LdsCompareExchange, To(0b0001), {y, R(2), R(1)}).Control(5), {7, 4, 0, 0}, {{4, kTrue}}},
        // The other operations, on 7 at byte 4 and on 10 at byte 44, with all bits set.
        {IlInstruction(LdsLoad, To(0b0010), {y}).Control(5), {2, 7, 0, 0}, {}},
        {IlInstruction(LdsStore, {y, R(1)}).Control(5), {2, 4, 0, 0}, {{4, kTrue}}},
        {IlInstruction(LdsAdd, {y, R(1)}).Control(5), {2, 4, 0, 0}, {{4, 6}}},
        {IlInstruction(LdsSub, {y, R(1)}).Control(5), {2, 4, 0, 0}, {{4, 8}}},
        {IlInstruction(LdsSubRev, {y, R(1)}).Control(5), {2, 4, 0, 0}, {{4, 0xFFFFFFF8}}},
        {IlInstruction(LdsAnd, {y, R(2)}).Control(5), {2, 4, 0, 0}, {}},
        {IlInstruction(LdsOr, {y, R(1)}).Control(5), {2, 4, 0, 0}, {{4, kTrue}}},
        {IlInstruction(LdsXor, {y, R(2)}).Control(5), {2, 4, 0, 0}, {{4, 0}}},
        {IlInstruction(LdsMaxI32, {y, R(1)}).Control(5), {2, 4, 0, 0}, {}},
        {IlInstruction(LdsInc, {y, R(1)}).Control(5), {2, 4, 0, 0}, {{4, 8}}},
        {IlInstruction(LdsDec, {y, R(1)}).Control(5), {2, 4, 0, 0}, {{4, 6}}},
        {IlInstruction(LdsCompareStore, {y, R(2), R(1)}).Control(5), {2, 4, 0, 0}, {{4, kTrue}}},
        {IlInstruction(LdsDecRtn, To(0b0100), {R(0), R(1)}).Control(2), {2, 4, 10, 0}, {{44, 9}}},
        {IlInstruction(LdsIncRtn, To(0b0100), {R(0), R(1)}).Control(2), {2, 4, 10, 0}, {{44, 11}}},
        {IlInstruction(LdsMaxU32, {y, R(1)}).Control(5), {2, 4, 0, 0}, {{4, kTrue}}},
        {IlInstruction(LdsSubRtn, To(0b0100), {R(0), R(1)}).Control(2), {2, 4, 10, 0}, {{44, 11}}},
        {IlInstruction(LdsSubRevRtn, To(0b0100), {R(0), R(1)}).Control(2), {2, 4, 10, 0}, {{44, 0xFFFFFFF5}}},
        {IlInstruction(LdsAndRtn, To(0b0100), {R(0), R(2)}).Control(2), {2, 4, 10, 0}, {{44, 2}}},
        {IlInstruction(LdsOrRtn, To(0b0100), {R(0), R(2)}).Control(2), {2, 4, 10, 0}, {{44, 15}}},
        {IlInstruction(LdsXorRtn, To(0b0100), {R(0), R(1)}).Control(2), {2, 4, 10, 0}, {{44, 0xFFFFFFF5}}},
        {IlInstruction(LdsMinI32Rtn, To(0b0100), {R(0), R(1)}).Control(2), {2, 4, 10, 0}, {{44, kTrue}}},
        {IlInstruction(LdsMaxI32Rtn, To(0b0100), {R(0), R(1)}).Control(2), {2, 4, 10, 0}, {}},
        {IlInstruction(LdsMinU32Rtn, To(0b0100), {R(0), R(1)}).Control(2), {2, 4, 10, 0}, {}},
        {IlInstruction(LdsMaxU32Rtn, To(0b0100), {R(0), R(1)}).Control(2), {2, 4, 10, 0}, {{44, kTrue}}},
        {IlInstruction(LdsExchange, To(0b0100), {R(0), R(1)}).Control(2), {2, 4, 10, 0}, {{44, kTrue}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(IlOpName(test.line.Op()));
        // The order of the declarations matters: each region starts where the one before it ends,
        // and the byte addresses in the cases rely on region 5 coming first.
        const Translation translation({IlDclLds(5, 16), IlDclStructuredLds(2, 12, 4), test.line});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        machine.lds = before;
        EXPECT_EQ(RunForResult(machine, {{2, 4, 0, 0}, {kTrue, 2, 3, 4}, {7}}), test.result);
        Memory after = test.changes;
        // insert does not replace a key that is already there, so the changed words win and the
        // untouched ones are filled in from `before`: {44, 9} becomes {4, 7}, {44, 9}, {48, 20}.
        // Comparing the whole map also catches a write to a wrong address.
        after.insert(before.begin(), before.end());
        EXPECT_EQ(machine.lds, after);
    }
    // The first case again without its declarations: a region that is not declared fails the
    // translation.
    EXPECT_EQ(Translation({cases[0].line}).status, ScStatus::UndeclaredRegion);
}

// An instruction of `count` sources, r`first` on.
IlInstruction WithSources(IlOp op, const std::optional<IlDstOperand>& dst, unsigned count, uint32_t first = 0) {
    switch (count) {
    case 1: return IlInstruction(op, dst, {R(first)});
    case 2: return IlInstruction(op, dst, {R(first), R(first + 1)});
    case 3: return IlInstruction(op, dst, {R(first), R(first + 1), R(first + 2)});
    default: throw std::invalid_argument("no share access has that many sources");
    }
}

// The one instruction of a translation that names the share in its opcode, or null when there is not exactly one.
const ScInst* ShareAccess(const Translation& translation, std::string_view share) {
    const ScInst* found = nullptr;
    int count = 0;
    for (const ScBlock* block : translation.Cfg().Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            if (std::string_view(inst->opInfo->Name()).starts_with(share)) {
                found = inst;
                ++count;
            }
        }
    }
    return count == 1 ? found : nullptr;
}

// Every load, store and atomic of either share becomes the opcode and operation that its name tells, read from the
// name apart from the translation's table: a load reads ("GdsLoadU16" is GdsReadU16), a store writes, an atomic of
// one operand is the share's atomic of the named type, 32 bits without sign unless named ("LdsMaxF64Rtn" is
// LdsAtomicF64Rtn doing Max, "GdsInc" GdsAtomicU32 doing Increment), and the others keep their names ("LdsMaskOr64",
// "GdsCompareExchangeF32").
TEST(ActionPrograms, EachLoadStoreAndAtomicOfTheSharesIsTheOperationItsNameTells) {
    // A word matches only if what follows it is nothing, "64" or one of `types`. In "SubRev64",
    // "Sub" would leave "Rev64" and is no match, while "SubRev" leaves "64".
    const std::pair<std::string_view, AtomicOp> operations[] = {{"SubRev", AtomicOp::ReverseSubtract},
                                                                {"Sub", AtomicOp::Subtract},
                                                                {"Add", AtomicOp::Add},
                                                                {"Inc", AtomicOp::Increment},
                                                                {"Dec", AtomicOp::Decrement},
                                                                {"And", AtomicOp::And},
                                                                {"Or", AtomicOp::Or},
                                                                {"Xor", AtomicOp::Xor},
                                                                {"Min", AtomicOp::Min},
                                                                {"Max", AtomicOp::Max}};
    const std::string_view types[] = {"I32", "U32", "F32", "I64", "U64", "F64"};
    // Names that the rule below does not describe: "LdsLoadVector", for instance, would wrongly be
    // expected to become "LdsReadVector". Other tests here cover these operations.
    const std::string_view others[] = {"LoadVector",     "StoreVector", "LoadPerThread",
                                       "StorePerThread", "Wrap",        "ConditionalExchange"};
    int checked = 0;
    for (unsigned number = 0; number < kIlOpCount; ++number) {
        const auto op = static_cast<IlOp>(number);
        const std::string_view name = IlOpName(op);
        const std::string_view share = name.substr(0, 3);
        // The order of these tests matters: name.substr(3) throws for a name shorter than three
        // characters, and such a name has already been turned away by the comparison of its share.
        if ((share != "Lds" && share != "Gds") || !FindActionProgram(op) ||
            std::ranges::find(others, name.substr(3)) != std::end(others)) {
            continue;
        }
        SCOPED_TRACE(name);
        std::string_view rest = name.substr(3);
        const bool returns = rest.ends_with("Rtn");
        // The name itself is the expectation until a rule replaces it. "LdsMaskOr64Rtn" matches no
        // word of the table, so it keeps its name, with the suffix, and has the operation None.
        std::string expected(name);
        AtomicOp operation = AtomicOp::None;
        if (rest.starts_with("Load")) {
            expected = std::string(share) + "Read" + std::string(rest.substr(4));
        } else if (rest.starts_with("Store")) {
            expected = std::string(share) + "Write" + std::string(rest.substr(5));
        } else {
            rest.remove_suffix(returns ? 3 : 0);
            for (const auto& [word, atomic] : operations) {
                // The start is clamped because substr throws when it lies past the end, and this
                // runs before the word is known to match: "SubRev" is longer than a remainder such
                // as "Or".
                const std::string_view type = rest.substr(std::min(word.size(), rest.size()));
                if (rest.starts_with(word) &&
                    (type.empty() || type == "64" || std::ranges::find(types, type) != std::end(types))) {
                    // For "LdsSub64Rtn" the remainder is "Sub64" and the type "64", which is read
                    // as U64, so the access must be LdsAtomicU64Rtn doing Subtract.
                    const std::string_view named = type.empty() ? "U32" : type == "64" ? "U64" : type;
                    expected = std::string(share) + "Atomic" + std::string(named) + (returns ? "Rtn" : "");
                    operation = atomic;
                    break;
                }
            }
        }
        const IlOpShape& shape = GetIlOpShape(op);
        // An operation without a result gets no destination. The others write x and y, which
        // leaves room for both halves of a 64-bit value.
        const std::optional<IlDstOperand> dst = shape.dstCount ? std::optional(To(0b0011)) : std::nullopt;
        // Region 2 is declared for the local share, whose accesses name it in their control field.
        // The same program is used for the global share, which needs no declaration here.
        const Translation translation({IlDclStructuredLds(2, 12, 4), WithSources(op, dst, shape.srcCount).Control(2)});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const ScInst* access = ShareAccess(translation, share);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->opInfo->Name(), expected);
        // Loads, stores and the operations that keep their names must carry None here, so an
        // operation set by mistake is caught too.
        EXPECT_EQ(access->Payload().memory.atomicOp, operation);
        ++checked;
    }
    // Eighty of each share.
    EXPECT_EQ(checked, 160);
}

// A no-op makes no instruction, and an opcode that the IL does not have is refused. A 64-bit result of the global
// share reaches the destination read x, y, x, y from the share's old value.
TEST(ActionPrograms, NoOpsAndWideResults) {
    const auto instructions = [](const Translation& translation) {
        size_t count = 0;
        for (const ScBlock* block : translation.Cfg().Blocks()) {
            count += static_cast<size_t>(std::ranges::distance(block->Insts()));
        }
        return count;
    };
    // The blocks of an empty program may hold instructions of their own, so the no-op is measured
    // against that program and not against zero.
    EXPECT_EQ(instructions(Translation({Nop})), instructions(Translation({})));
    constexpr uint32_t kNoSuchOpcode = 74;
    std::vector<uint32_t> program = IlProgram({});
    // The word goes in before the last one, so the program still ends as an empty program does and
    // the unknown opcode is met on the way there.
    program.insert(program.end() - 1, kNoSuchOpcode);
    EXPECT_EQ(Translation(std::span<const uint32_t>(program), ShaderStage::Compute, {}).status, ScStatus::Unsupported);

    const Translation wide({WithSources(GdsAdd64Rtn, To(), 2).Control(2)});
    ASSERT_EQ(wide.status, ScStatus::Ok);
    const ScInst* result = nullptr;
    // Looks for the move that writes r0, as operand 0 is the destination. Its source is then
    // followed back to the instruction that defines it, which must be a Project taking the old
    // value from the global share.
    for (const ScInst* move : wide.Find(IrOp::Mov)) {
        if (move->Operand(0).kind == OperandKind::Temp && move->Operand(0).number == 0) {
            result = move;
        }
    }
    ASSERT_NE(result, nullptr);
    // The mask covers four channels but the value has only two, so its halves are repeated: x and
    // z get the low word, y and w the high one.
    EXPECT_EQ(result->Src(1).swizzle, Swizzle("xyxy"));
    const ScInst* old = result->Src(1).value->FirstDef();
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(old->Is(IrOp::Project));
    EXPECT_EQ(old->Src(1).kind, OperandKind::Gds);
}

// A matrix product dots the vector with as many rows as the matrix has, its rows being consecutive registers from
// the second source's; the rows of three columns leave the vector's w out. Channels past the rows keep what the
// destination held.
TEST(ActionPrograms, MatrixProductsDotTheVectorWithEachRow) {
    // r0 holds the 9s that unwritten channels keep, r1 the vector, and r2 to r5 the rows. Row r2
    // gives 1 * 1 + 4 * 10 = 41 with four columns and 1 with three; r5 gives 10 or 6. The -1s in
    // r6 lie behind the last row and would show as a negative result if a row too many were read.
    const std::vector<Vector> registers = {Floats(9, 9, 9, 9),    Floats(1, 2, 3, 4),    Floats(1, 0, 0, 10),
                                           Floats(0, 1, 0, 100),  Floats(0, 0, 1, 1000), Floats(1, 1, 1, 1),
                                           Floats(-1, -1, -1, -1)};
    const struct {
        uint32_t size;  // The control field of the product.
        Vector expected;
    } cases[] = {
        {0, Floats(41, 402, 4003, 10)},  // 4x4
        {1, Floats(41, 402, 4003, 9)},   // 4x3
        {2, Floats(1, 2, 3, 6)},         // 3x4
        {3, Floats(1, 2, 3, 9)},         // 3x3
        {4, Floats(1, 2, 9, 9)},         // 3x2
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.size);
        const Translation translation({IlInstruction(MatrixProduct, To(), {R(1), R(2)}).Control(test.size)});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        EXPECT_EQ(RunForResult(machine, registers), test.expected);
    }
}

// The wrapping add and the conditional exchange take their sources in the IL's order.
TEST(ActionPrograms, WrapAndConditionalExchangeTakeTheSourcesInOrder) {
    const struct {
        IlOp op;
        IrOp opcode;
        unsigned sources;
    } cases[] = {{LdsWrap, IrOp::LdsWrap, 3}, {LdsConditionalExchange, IrOp::LdsConditionalExchange, 2}};
    for (const auto& test : cases) {
        SCOPED_TRACE(IlOpName(test.op));
        const Translation translation({WithSources(test.op, To(0b0011), test.sources, 1)});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const std::vector<const ScInst*> found = translation.Find(test.opcode);
        ASSERT_EQ(found.size(), 1u);
        IrMachine machine(translation.Cfg());
        for (unsigned source = 0; source < test.sources; ++source) {
            Vector value;
            // Source n gets 0x100 * (n + 1) in every channel, so the value tells which register
            // was read whatever the swizzle is.
            value.fill(0x100 * (source + 1));
            machine.SetTemp(static_cast<int32_t>(source + 1), value);
        }
        for (unsigned source = 0; source < test.sources; ++source) {
            // The operands of the IR instruction are numbered from 1, as operand 0 is the
            // destination; IL source 0 is therefore operand 1.
            EXPECT_EQ(machine.Source(*found[0], static_cast<int>(source) + 1, kChannelX), 0x100 * (source + 1))
                << source;
        }
    }
}

// A region of the group's memory that is not laid out by element is counted beside the size of each thread's part, and
// a region declared again counts once.
TEST(ActionPrograms, RegionsOfGroupMemoryAreNotedForTheRegisterBudget) {
    // The last case declares region 5 twice and region 6 once, which makes two other uses and not
    // three; the structured region adds to the size per thread alone.
    const struct {
        IlLines lines;
        int32_t otherUses;
        int32_t perThread;
    } cases[] = {
        {{}, 0, 0},
        {{IlDclStructuredLds(2, 12, 4)}, 0, 3},
        {{IlDclLds(5, 16)}, 1, 0},
        {{IlDclLds(5, 16), IlDclLds(5, 16), IlDclLds(6, 32), IlDclStructuredLds(2, 12, 4)}, 2, 3},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.lines.size());
        const Translation translation(test.lines);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        EXPECT_EQ(translation.Cfg().localUseCount, test.otherUses);
        EXPECT_EQ(translation.Cfg().threadGroup.localSizePerThread, test.perThread);
    }
}

// Each thread owns four words, whose region lies after the 16 bytes of region 5 when that is declared first.
TEST(ActionPrograms, StorageOfEachThreadLiesInItsRegion) {
    using Memory = std::map<uint32_t, uint32_t>;
    const IlLine region = IlDclLds(5, 16);
    const IlLine perThread = IlInstruction(DclLdsPerThread).Control(3);
    const IlLine group = IlDclThreadGroup(8, 1, 1);
    constexpr uint32_t kThread = 3;
    constexpr uint32_t kDword = 1;
    // The word within the thread's part is packed into the control field from bit 2 up, so word 1
    // is written as 4.
    const IlLine store =
        IlInstruction(LdsStorePerThread, IlDstOperand(IlRegType::Memory).Masked(0b0011), {R(1)}).Control(kDword << 2);
    const IlLine load = IlInstruction(LdsLoadPerThread, To(0b0011), {R(2), R(3)});
    // Both orders of the group's size and the per-thread declaration are tried after region 5, and
    // both must give the base 16. Only the place of region 5 moves the storage.
    const struct {
        IlLines lines;
        uint32_t base;
    } cases[] = {
        {{perThread, group, region, store, load}, 0},
        {{region, perThread, group, store, load}, 16},
        {{region, group, perThread, store, load}, 16},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.base);
        const Translation translation(test.lines);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        // The thread's place in its group, from which its flat number is computed.
        machine.Set(OperandKind::PhysicalReg, 0, {kThread, 0, 0, 0});
        // Each thread has four words of four bytes. Word 1 of thread 3 is at (3 * 4 + 1) * 4 = 52,
        // or at 68 when region 5 comes first.
        const uint32_t address = test.base + (kThread * 4 + kDword) * 4;
        EXPECT_EQ(RunForResult(machine, {{}, {10, 20, 30, 40}, {kThread}, {kDword}}), (Vector{10, 20, 0, 0}));
        EXPECT_EQ(machine.lds, (Memory{{address, 10}, {address + 4, 20}}));
    }

    // Three words are declared, but each thread is given a whole vector, so a region declared after them lies beyond
    // the last thread's vector.
    constexpr uint32_t kLastThread = 7;
    // Word 3 is the fourth, one past the three declared. For thread 7 it lies at (7 * 4 + 3) * 4 =
    // 124, the last word of the storage.
    const IlLine lastWord =
        IlInstruction(LdsStorePerThread, IlDstOperand(IlRegType::Memory).Masked(0b0001), {R(1)}).Control(3 << 2);
    // r0 is zero, so this writes the first word of region 5, which must be at 8 * 4 * 4 = 128.
    // With only three words for each thread the storage would end at byte 96, and the two stores
    // could collide.
    const IlLine regionStore =
        IlInstruction(LdsStoreVector, IlDstOperand(IlRegType::Memory).Masked(0b0001), {R(0), R(0), R(1)}).Control(5);
    const Translation translation({perThread, group, region, lastWord, regionStore});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    IrMachine machine(translation.Cfg());
    machine.Set(OperandKind::PhysicalReg, 0, {kLastThread, 0, 0, 0});
    RunForResult(machine, {{}, {10, 20, 30, 40}});
    // Two separate entries prove that neither store overwrote the other; r0 is of no interest
    // here, so the result of the run is dropped.
    EXPECT_EQ(machine.lds, (Memory{{(kLastThread * 4 + 3) * 4, 10}, {8 * 4 * 4, 10}}));
}

// Taking a slot gives the counter before it goes up, and freeing one gives it after it has gone
// down. From 10, the two allocations give 10 and 11 and leave 12, and the consume goes back to 11
// and returns that. The instructions must stay in this order for the numbers to hold, and w, which
// none of them writes, stays 0.
TEST(ActionPrograms, CountersGiveTheSlotThatWasTakenOrFreed) {
    const Translation translation({IlUavCounter(AppendAlloc, 3, To(0b0001)), IlUavCounter(AppendAlloc, 3, To(0b0010)),
                                   IlUavCounter(AppendConsume, 3, To(0b0100))});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    IrMachine machine(translation.Cfg());
    machine.counter = 10;
    EXPECT_EQ(RunForResult(machine, {{}}), (Vector{10, 11, 11, 0}));
}

}  // namespace
}  // namespace yub::test

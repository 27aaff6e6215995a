/*
 * Builds small machine-code programs and checks what McLoweringVisitor makes of them, plus one
 * check of McEarlyExpandVisitor. A test creates a Program for one hardware generation, emits
 * instructions into its body block, runs the visitor, and then inspects the instructions and
 * operands it kept pointers to. Results are judged in several ways: CheckEncodable and VerifyMc
 * for validity, printed text for exact shape, and the Evaluate functions, which work out the value
 * of one lane by walking back through definitions. Result operands are fetched before the visitor
 * runs, because a rewrite may replace the instruction that defines a value while the operand
 * itself stays.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <map>

#include "compiler/core/debug_info_tracker.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mcpasses/expand/expand_visitor.h"
#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "tests/support/compiler/encodable.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// A function whose entry defines values in each register file, for instructions in the body to read.
class Program : public test::McProgram {
public:
    // The generation decides which encodings the visitor has to satisfy, and the tests pass it
    // explicitly since a rewrite expected on one generation may be absent on the next. The stage
    // matters to the test of exported constants, where pixel and compute shaders place the move in
    // different blocks.
    explicit Program(uint32_t generation = 15, ShaderStage stage = ShaderStage::Compute)
        : McProgram(generation, stage) {
        // Must be set before the visitor runs. The two tests about values that cross blocks clear
        // it again, because scalar values and lane masks are rebuilt at their uses in the phase
        // before the back end.
        func.inBackEnd = true;
    }

    // Defines destination 0 alone. A destination of kind None is replaced by the one that
    // NaturalDst picks for the instruction, and without an argument the result is a vector
    // register. Callers add a second destination, such as a carry mask, with b.Define(inst, 1,
    // ...) afterwards.
    McInst* Emit(McOp opcode, std::initializer_list<McValue> srcs, McDst dst = McDst::Vector()) {
        McInst* inst = b.EmitInst(opcode, {}, srcs);
        b.Define(inst, 0, dst.kind == McOperandKind::None ? McBuilder::NaturalDst(*inst) : dst);
        return inst;
    }
    // Returns the vector form of the instruction by reference, so that a caller can set clamp,
    // omod or the narrow-destination fields in the same statement or keep the reference for later.
    // The opcode has to be a vector ALU one, since the result of As is dereferenced at once.
    McVopInst& Vop(McOp opcode, std::initializer_list<McValue> srcs, McDst dst = McDst::Vector()) {
        return *Emit(opcode, srcs, dst)->As<McVopInst>();
    }

    // Returns true when some instruction has a form that the visitor could not repair, so success
    // is false. Tests that expect a complete rewrite assert EXPECT_FALSE on it, and
    // FormsThatCannotBeFixedAreReported asserts the opposite.
    bool Legalise() { return McLoweringVisitor::Create(compiler)->Run(); }
    // Three blocks after the body, in the main region: where a value is made, one between, and where it is read.
    std::array<McBlock*, 3> SplitOffDefBetweenAndUse() {
        // Each split takes the block made just before it, which gives the order body, def,
        // between, use. Splitting body three times instead would put the later blocks in front of
        // the earlier ones.
        McBlock* def = func.SplitBlock(body, nullptr);
        McBlock* between = func.SplitBlock(def, nullptr);
        McBlock* use = func.SplitBlock(between, nullptr);
        for (McBlock* block : {def, between, use}) {
            block->region = main;
        }
        return {def, between, use};
    }
    // Prints the body block alone. Code that a rewrite places in the entry, the exit or a
    // split-off block does not show up here, which is why tests about other blocks print those
    // blocks or the whole function.
    std::string Body() const { return PrintMc(*body); }

    // The declaration order fixes the register numbers in the expected texts. Vector inputs are v
    // = %v0, w = %v1 and wide = %v2:8, and scalar ones are s = %s0, t = %s1 and pair = %s2:8, so
    // the first register that a test adds is %v3 or %s3. A new vector or scalar input here, or a
    // changed order, shifts the numbers in every exact text below that names a later register.
    const McValue v = Input();
    const McValue w = Input();
    const McValue s = Input(McDst::Scalar());
    const McValue t = Input(McDst::Scalar());
    const McValue pair = Input(McDst::Scalar(8));
    const McValue mask = Input(McDst::LaneMask());
    const McValue vcc = Input(McDst::Fixed(McOperandKind::Vcc));
    const McValue wide = Input(McDst::Vector(8));
};

// Its bits are 0x40600000, the form in which it appears in printed instructions.
constexpr float kLiteral = 3.5f;  // No inline constant.
// Printed as 0x3e8. Integer constants up to 64 have an inline code and 65 does not, so 1000 needs
// a literal dword as well.
constexpr uint32_t kOtherLiteral = 1000;

// The name appears in failure messages, and build adds the instructions to a fresh Program, so no
// case sees registers or instructions of another.
struct Case {
    const char* name;
    std::function<void(Program&)> build;
};

// Instructions whose operands their encodings do not take as they stand.
const Case kAwkward[] = {
    {"literal and scalar",
     [](Program& p) {
         // The two-source short form holds a literal in source 0 but wants a vector register in
         // source 1. The long form would take the scalar but has no room for a literal, so one of
         // the two operands has to move to a register.
         p.Emit(VAddF32, {kLiteral, p.s});
     }},
    {"scalar in source 1",
     [](Program& p) {
         p.Emit(VAddF32, {p.v, p.s});
     }},
    {"reversed subtraction",
     [](Program& p) {
         p.Emit(VSubF32, {p.v, p.s});
     }},
    {"shift by a scalar",
     [](Program& p) {
         p.Emit(VLshrB32, {p.v, p.s});
     }},
    {"negated subtrahend",
     [](Program& p) {
         p.Emit(VSubF32, {p.s, p.v.Neg()});
     }},
    {"two scalars",
     [](Program& p) {
         p.Emit(VMulF32, {p.s, p.t});
     }},
    {"one scalar twice",
     [](Program& p) {
         // One scalar register read twice counts as a single scalar read.
         // TheCheckRejectsWhatNoEncodingTakes accepts this shape for an addition and rejects the
         // one with two different scalars.
         p.Emit(VMulF32, {p.s, p.s});
     }},
    {"absolute value and literal",
     [](Program& p) {
         p.Emit(VAddF32, {p.v.Abs(), kLiteral});
     }},
    // The part is extracted where the generation cannot read it, and the negation then needs the full form.
    {"literal and a negated part",
     [](Program& p) {
         p.Emit(VAddF32, {kLiteral, p.v.Half(1).Neg()});
     }},
    {"clamp, literal and scalar",
     [](Program& p) {
         p.Vop(VAddF32, {kLiteral, p.s}).clamp = true;
     }},
    {"output modifier and two scalars",
     [](Program& p) {
         p.Vop(VMulF32, {p.s, p.t}).omod = 1;
     }},
    {"two literals",
     [](Program& p) {
         p.Emit(VAddF32, {kLiteral, kOtherLiteral});
     }},
    {"carry into a mask and a literal",
     [](Program& p) {
         // The carry goes to a general lane mask instead of vcc. The short form writes its carry
         // to vcc, so naming another mask asks for the long form, which in turn cannot hold the
         // literal in source 0.
         McInst* add = p.Emit(VAddCoU32, {kOtherLiteral, p.v});
         p.b.Define(add, 1, McDst::LaneMask());
     }},
    {"clamped integer add",
     [](Program& p) {
         p.Vop(VAddU32, {p.v, p.s}).clamp = true;
     }},
    {"clamped 24-bit product",
     [](Program& p) {
         p.Vop(VMulU32U24, {p.s, kOtherLiteral}).clamp = true;
     }},
    {"clamped signed 24-bit product",
     [](Program& p) {
         p.Vop(VMulI32I24, {p.v, p.w}).clamp = true;
     }},
    {"upper half of a register",
     [](Program& p) {
         p.Emit(VAndB32, {p.v.Byte(1), p.s});
     }},
    {"halves of two registers",
     [](Program& p) {
         p.Emit(VAddU16, {p.v.Half(1), p.s.Half(0)});
     }},
    {"negated literal move", [](Program& p) { p.Emit(VMovB32, {McValue(kLiteral).Neg()}); }},
    {"clamped scalar move", [](Program& p) { p.Vop(VMovB32, {p.s}).clamp = true; }},
    {"reciprocal of a literal's absolute value", [](Program& p) { p.Emit(VRcpF32, {McValue(kLiteral).Abs()}); }},
    {"first lane into a vector register", [](Program& p) { p.Emit(VReadfirstlaneB32, {p.s}); }},
    {"conversion of a byte", [](Program& p) { p.Emit(VCvtF32U32, {p.v.Byte(2)}); }},
    {"select of a scalar and a literal",
     [](Program& p) {
         p.Emit(VCndmaskB32, {p.mask, p.s, kLiteral});
     }},
    {"select by a constant mask",
     [](Program& p) {
         // A mask with all 64 bits set selects source 2 in each lane. The condition operand still
         // has to be a register in the encoding, so the constant cannot stay where it is.
         p.Emit(VCndmaskB32, {McValue::Imm64(~0ull), p.v, p.w});
     }},
    {"select by the condition of a scalar",
     [](Program& p) {
         p.Emit(VCndmaskB32, {p.vcc, p.s, p.v});
     }},
    {"carry of two scalars",
     [](Program& p) {
         McInst* add = p.Emit(VAddcCoU32, {p.s, p.t, p.mask});
         p.b.Define(add, 1, McDst::LaneMask());
     }},
    {"multiply by a literal",
     [](Program& p) {
         p.Emit(VMadF32, {kLiteral, p.v, p.w});
     }},
    {"add a literal",
     [](Program& p) {
         p.Emit(VMadF32, {p.v.Neg(), p.w.Neg(), kLiteral});
     }},
    {"fused with a literal and a scalar",
     [](Program& p) {
         p.Emit(VFmaF32, {kLiteral, p.s, p.v});
     }},
    {"fused with two literals",
     [](Program& p) {
         p.Emit(VFmaF32, {kLiteral, 7.5f, p.v});
     }},
    {"median of scalars",
     [](Program& p) {
         p.Emit(VMed3F32, {p.s, p.t, p.s});
     }},
    {"field of a scalar by literals",
     [](Program& p) {
         // Both the offset and the width lie above 64, so neither has an inline code, and the
         // three-source form has no place for even one literal.
         p.Emit(VBfeU32, {p.s, 100u, 200u});
     }},
    {"clamped 24-bit multiply-add",
     [](Program& p) {
         p.Vop(VMadU32U24, {p.v, p.w, kOtherLiteral}).clamp = true;
     }},
    {"clamped signed 24-bit multiply-add of literals",
     [](Program& p) {
         // The two constants differ, 1000 and 2000, so they cannot share a register, and the clamp
         // has to survive while both are moved.
         p.Vop(VMadI32I24, {kOtherLiteral, p.w, 2 * kOtherLiteral}).clamp = true;
     }},
    {"clamped signed add",
     [](Program& p) {
         p.Vop(VAddI32, {p.v, p.s}).clamp = true;
     }},
    {"signed add",
     [](Program& p) {
         p.Emit(VAddI32, {p.s, kOtherLiteral});
     }},
    {"clamped 16-bit product",
     [](Program& p) {
         p.Vop(VMulLoI16, {p.v.Half(0), p.w.Half(0)}).clamp = true;
     }},
    {"wide add with a scalar pair",
     [](Program& p) {
         p.Emit(VAddF64, {p.pair, McValue(2.5)});
     }},
    {"compare with a scalar second",
     [](Program& p) {
         p.Emit(VCmpF32, {p.v, p.s}, McDst::Fixed(McOperandKind::Vcc));
         // Last() is the compare that was just emitted. The condition has to be set before
         // anything else is emitted through the builder, or it would land on another instruction.
         p.b.Last()->SetConditionCode(McCond::Greater);
     }},
    {"compare into a mask",
     [](Program& p) {
         p.Emit(VCmpU32, {kOtherLiteral, p.s}, McDst::LaneMask());
         p.b.Last()->SetConditionCode(McCond::Less);
     }},
    {"compare with a literal second",
     [](Program& p) {
         p.Emit(VCmpI32, {p.v, kOtherLiteral}, McDst::Fixed(McOperandKind::Vcc));
         p.b.Last()->SetConditionCode(McCond::GreaterEqual);
     }},
    {"negated wide move", [](Program& p) { p.Emit(VMovB64, {p.pair.Neg()}, McDst::Vector(8)); }},
    {"scaled division step with an absolute value",
     [](Program& p) {
         McInst* scale = p.Emit(VDivScaleF32, {p.v, p.s.Abs(), kLiteral});
         p.b.Define(scale, 1, McDst::LaneMask());
     }},
    {"fused division step by a mask",
     [](Program& p) {
         p.Emit(VDivFmasF32, {p.v, p.s, kLiteral, p.mask});
     }},
    {"interpolation by a scalar",
     [](Program& p) {
         p.Emit(VInterpP1F32, {p.Input(McDst::Fixed(McOperandKind::Attribute)), p.s, p.Input(McDst::M0())});
     }},
    {"scalar literals",
     [](Program& p) {
         p.Emit(SAddU32, {kOtherLiteral, 2000u}, McDst::Scalar());
     }},
    {"scalar wide constant",
     [](Program& p) {
         p.Emit(SAndB64, {McValue::Imm64(0x123456789ull), p.pair}, McDst::Scalar(8));
     }},
    {"scalar load with a far offset and three dwords",
     [](Program& p) {
         // Combines two repairs on one instruction. The offset lies beyond the 0xfffff that fits
         // on generation 15, and the 12-byte result is three dwords, a size that
         // ScalarMemorySizesAndJoinMasks shows widened to 16 bytes.
         p.Emit(SLoadDwordx, {p.pair, 0x200000u, 0u}, McDst::Scalar(12));
     }},
    {"store of part of a scalar",
     [](Program& p) {
         // Stores and exports define a token instead of a register, so they go through EmitInst or
         // EmitAs directly and not through Emit, which would define a vector register by default.
         p.b.EmitInst(DsWriteB32, {McDst::Fixed(McOperandKind::LdsToken)}, {p.s, p.v.Half(1)});
     }},
    {"buffer store with a literal offset",
     [](Program& p) {
         p.b.EmitInst(BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                      {p.s, 65u, p.t, p.Input(McDst::Scalar(16))});
     }},
    {"image load at a scalar",
     [](Program& p) {
         p.Emit(ImageLoad, {p.s, 0u, p.Input(McDst::Scalar(32))}, McDst::Vector(16));
     }},
    {"scratch load at a constant",
     [](Program& p) {
         p.Emit(ScratchLoadDword, {p.v, 16u});
     }},
    {"export of a scalar and a constant",
     [](Program& p) {
         auto* exp = p.b.EmitAs<McExportInst>(Exp, {McDst::Fixed(McOperandKind::ParameterTarget)},
                                              {p.s, kLiteral, p.v.Half(1), p.w});
         exp->channelMask = 0xf;
     }},
    {"half-float export of constants",
     [](Program& p) {
         // The first two channels are the half-floats 1.0 and 2.0, which can be joined into one
         // constant dword, while the other two come from different registers and have to be packed
         // by instructions.
         auto* exp =
             p.b.EmitAs<McExportInst>(Exp, {McDst::Fixed(McOperandKind::ColorTarget)},
                                      {McValue::Imm16(0x3C00), McValue::Imm16(0x4000), p.v.Half(1), p.w.Half(0)});
         exp->channelMask = 0xf;
         exp->format = ColourExportFormat::Float16;
     }},
};

// The parameter is the hardware generation that the whole table is legalised for.
class Encodability : public testing::TestWithParam<uint32_t> {};

TEST_P(Encodability, EveryInstructionFitsItsEncodingAfterwards) {
    const uint32_t generation = GetParam();
    for (const Case& c : kAwkward) {
        Program p(generation);
        c.build(p);
        // Skips a case when the generation lacks one of its opcodes. Instructions of kind Vopx are
        // let through even when their opcode is reported as unavailable, so those cases still run.
        // A skipped case reports nothing, so a new entry is exercised just on the generations that
        // have its opcodes.
        if (!std::ranges::all_of(p.body->Insts(), [&](McInst* inst) {
                return p.isa.IsOpcodeAvailable(inst->Opcode()) || inst->Kind() == McKind::Vopx;
            })) {
            continue;
        }
        // Taken before the visitor changes the block in place, so that a failure message can show
        // the input and the result one after the other.
        const std::string before = p.Body();
        EXPECT_FALSE(p.Legalise()) << c.name;
        EXPECT_EQ(test::CheckEncodable(p.func), "") << c.name << " on " << generation << "\n" << before << p.Body();
        EXPECT_EQ(VerifyMc(p.func), "") << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, Encodability, testing::Values(13u, 14u, 15u, 16u));

// The check itself tells the forms apart.
TEST(Encodability, TheCheckRejectsWhatNoEncodingTakes) {
    // Nothing is legalised here: the instructions are checked one by one as emitted, through the
    // overload of CheckEncodable that takes a single instruction. Without this test a check that
    // accepted everything would let the table above pass. The parameterised tests run under the
    // name Generations/Encodability, so this plain suite of the same name does not clash with
    // them.
    Program p(13);
    // The pairs show where the limits lie. A literal fits in source 0 beside a vector register but
    // not beside a scalar or a modifier. A three-source form takes 4.0, which has an inline code,
    // but not 3.5. A scalar instruction takes 1000 twice because both sources share one literal
    // dword, but not 1000 and 2000.
    const std::pair<McInst*, bool> cases[] = {
        {p.Emit(VAddF32, {kLiteral, p.v}), true},
        {p.Emit(VAddF32, {kLiteral, p.s}), false},
        {p.Emit(VAddF32, {p.v.Neg(), kLiteral}), false},
        {p.Emit(VAddF32, {p.s, p.s}), true},
        {p.Emit(VAddF32, {p.s, p.t}), false},
        {p.Emit(VFmaF32, {p.v, p.w, 4.0f}), true},
        {p.Emit(VFmaF32, {p.v, p.w, kLiteral}), false},
        {p.Emit(VCndmaskB32, {p.vcc, p.v, p.s}), false},
        {p.Emit(VAndB32, {p.v.Byte(1), p.w}), false},
        {p.Emit(SAddU32, {kOtherLiteral, kOtherLiteral}, McDst::Scalar()), true},
        {p.Emit(SAddU32, {kOtherLiteral, 2000u}, McDst::Scalar()), false},
        {p.Emit(VAddU32, {p.v, p.w}), false},
    };
    for (const auto& [inst, encodable] : cases) {
        EXPECT_EQ(test::CheckEncodable(*inst).empty(), encodable) << PrintMc(*inst);
    }
}

// What one lane computes, for the integer instructions that the rewrites are made of.
uint64_t Evaluate(const McValue& value);

// Works out destination dst of one instruction for a single lane, before a narrow destination is
// merged. Sources are evaluated recursively, so the chain behind a value has to end in immediates
// and use just the opcodes listed here. A lane mask is represented by its lowest bit.
uint64_t EvaluateWhole(const McInst& inst, uint32_t dst) {
    const auto src = [&](uint32_t i) { return Evaluate(inst.Src(i)); };
    const auto low = [&](uint32_t i) { return static_cast<uint32_t>(src(i)); };
    const auto signedLow = [&](uint32_t i) { return static_cast<int64_t>(static_cast<int32_t>(low(i))); };
    // Moves bit 23 up to the sign position and back down, so the top byte of the source is
    // dropped. With 0xfffffffd the shifts give 0xfffffd00 and then -3, and 0x01000002 gives 2.
    const auto sext24 = [&](uint32_t i) { return static_cast<int64_t>(static_cast<int32_t>(low(i) << 8) >> 8); };
    // Operands are widened to 64 bits by the caller, zero-extended for unsigned compares and
    // sign-extended for signed ones, so one signed comparison serves both. A condition that is not
    // in the map makes at() throw.
    const auto compare = [&](int64_t a, int64_t b) {
        return std::map<McCond, bool>{{McCond::Equal, a == b},  {McCond::NotEqual, a != b},
                                      {McCond::Greater, a > b}, {McCond::GreaterEqual, a >= b},
                                      {McCond::Less, a < b},    {McCond::LessEqual, a <= b}}
            .at(inst.ConditionCode());
    };
    switch (inst.Opcode()) {
    case VMovB32:
    case SMovB32:
    case SMovB64:
    case VMovB64: return src(0);
    case Merge: return low(0) | src(1) << 32;
    // Destination 1 is the carry, computed in 64 bits so that it is not lost, and destination 0 is
    // the sum wrapped to 32 bits. For 0xffffffff + 1 the sum is 0 and the carry is 1.
    case VAddCoU32: return dst == 1 ? (src(0) & 0xffffffff) + (src(1) & 0xffffffff) > 0xffffffff : low(0) + low(1);
    // Destination 1 is the borrow: 3 - 5 gives 0xfffffffe with a borrow of 1. The reversed form
    // below exchanges the roles of the two sources for both destinations.
    case VSubCoU32: return dst == 1 ? low(0) < low(1) : uint32_t(low(0) - low(1));
    case VSubrevCoU32: return dst == 1 ? low(1) < low(0) : uint32_t(low(1) - low(0));
    // Source 0 is the mask: a set bit picks source 2 and a clear bit picks source 1. Just the
    // picked source is evaluated.
    case VCndmaskB32: return src(src(0) & 1 ? 2 : 1);
    case VCmpU32: return compare(low(0), low(1));
    case VCmpI32: return compare(signedLow(0), signedLow(1));
    case SAndB64: return src(0) & src(1);
    case SXorB64: return src(0) ^ src(1);
    // The complement would set the 63 bits of the other lanes too, so it is cut down to the one
    // lane that is modelled.
    case SXnorB64: return ~(src(0) ^ src(1)) & 1;
    case VBfeU32: return (low(0) >> low(1)) & ((1ull << low(2)) - 1);
    // Shifts the field up until its top bit is bit 31, then down with the sign. For offset 0 and
    // width 16, 0x8000 becomes 0x80000000 and then 0xffff8000. The width has to be at least 1 and
    // offset plus width at most 32, or a shift count would be out of range.
    case VBfeI32: return uint32_t(static_cast<int32_t>(low(0) << (32 - low(1) - low(2))) >> (32 - low(2)));
    // The reversed shifts take their count from source 0 and the value from source 1.
    case VAshrrevI32: return uint32_t(static_cast<int32_t>(low(1)) >> low(0));
    case VLshrrevB32: return low(1) >> low(0);
    // The product of two 32-bit factors and the addend are kept in 64 bits, which lets a rewrite
    // compare the upper half to detect overflow. Source 2 is therefore read whole and not through
    // low().
    case VMadU64U32: return uint64_t{low(0)} * low(1) + src(2);
    case VMadI64I32: return uint64_t(signedLow(0) * signedLow(1) + static_cast<int64_t>(src(2)));
    case VMulI32I24: return uint32_t(sext24(0) * sext24(1));
    case VAddU16: return (low(0) + low(1)) & 0xffff;
    case VSubU16: return (low(0) - low(1)) & 0xffff;
    case VMulLoU16: return (low(0) * low(1)) & 0xffff;
    case VMed3I32: {
        // Sorting three values leaves the median in the middle. With a lower and an upper bound as
        // two of the sources this is a clamp: of -20, -10 and 5 it returns -10.
        int64_t v[] = {signedLow(0), signedLow(1), signedLow(2)};
        std::sort(v, v + 3);
        return uint32_t(v[1]);
    }
    // A rewrite that starts to use another opcode fails here, and the 0 returned lets the test go
    // on to print the body. Such an opcode needs a case above before its results can be judged.
    default: ADD_FAILURE() << "cannot evaluate " << PrintMc(inst); return 0;
    }
}

// A narrow destination keeps the other bytes of the preserved source.
uint64_t EvaluateDst(const McInst& inst, uint32_t dst) {
    // Merges the result into the preserved dword when the destination is narrow. Just destination
    // 0 can be narrow, so a carry or a mask in destination 1 is returned as computed.
    const uint64_t whole = EvaluateWhole(inst, dst);
    const McVopInst* vop = inst.AsVectorAlu();
    if (dst != 0 || !vop || !vop->HasNarrowDst()) {
        return whole;
    }
    const uint32_t shift = 8 * vop->dstByteOffset;
    // For a byte offset of 2 and a width of 2 the shift is 16 and the mask is 0xffff0000. A result
    // of 0x9000 over an old value of 0x1234abcd then gives 0x9000abcd. The old value is the source
    // appended directly after the fixed ones.
    const uint64_t written = ((uint64_t{1} << 8 * vop->dstWidth) - 1) << shift;
    return (Evaluate(inst.Src(inst.FixedSrcCount())) & 0xffffffff & ~written) | (whole << shift & written);
}

// Reads a value as an operand sees it: an immediate supplies its own bits, a register those of its
// defining instruction. The byte offset, the size and the extension are applied afterwards, so
// half 1 of 0x12345678 reads as 0x1234.
uint64_t Evaluate(const McValue& value) {
    uint64_t bits = value.bits;
    if (value.operand) {
        const McInst& def = *value.Def();
        uint32_t dst = 0;
        // Finds which destination of the defining instruction the operand is, so that a carry is
        // not mistaken for the sum. The loop has no bound and relies on the operand being one of
        // them.
        while (def.GetDst(dst) != value.operand) {
            ++dst;
        }
        bits = EvaluateDst(def, dst) >> (8 * value.offset);
    }
    // Eight-byte values return early, since a shift by 64 for the mask below would be undefined.
    if (value.size >= 8) {
        return bits;
    }
    const uint32_t width = 8 * value.size;
    bits &= (uint64_t{1} << width) - 1;
    // Fills up to bit 63, so a sign-extended byte 0x80 becomes 0xffffffffffffff80. Readers of 32
    // bits cut off the rest.
    if (value.extension == McExtension::Sign && (bits >> (width - 1) & 1)) {
        bits |= ~uint64_t{0} << width;
    }
    return bits;
}

// The operands are signed 64-bit numbers so that the table can hold -3 and 0xffffffff side by
// side. They are cut to 32 bits when they are moved into registers, and c is passed on to
// three-source opcodes alone.
struct ClampCase {
    McOp opcode;
    uint32_t generation;
    int64_t a, b, c;
    uint32_t expected;
};

// The saturation that some generations leave out, built from what they have.
TEST(LoweringVisitor, ClampsThatTheHardwareLacksSaturate) {
    constexpr int64_t kMin32 = -0x80000000ll;
    // Rows come in pairs of a saturating input and an ordinary one. The reversed subtraction of 5
    // and 3 computes 3 - 5 and stops at 0. The unsigned product of 0x1000002 and 3 is 6, because a
    // factor counts with its low 24 bits. 300 * 300 is 90000, above the 16-bit maximum of 32767,
    // so it becomes 0x7fff.
    const ClampCase cases[] = {
        {VAddU32, 13, 0xffffffff, 1, 0, 0xffffffff},
        {VAddU32, 13, 5, 7, 0, 12},
        {VSubU32, 13, 3, 5, 0, 0},
        {VSubU32, 13, 5, 3, 0, 2},
        {VSubrevU32, 13, 5, 3, 0, 0},
        {VMulU32U24, 14, 0xffffff, 0xffffff, 0, 0xffffffff},
        {VMulU32U24, 14, 0x1000002, 3, 0, 6},
        {VMulI32I24, 14, -0x800000, 0x7fffff, 0, 0x80000000},
        {VMulI32I24, 14, 0x7fffff, 0x7fffff, 0, 0x7fffffff},
        {VMulI32I24, 14, -3, 5, 0, uint32_t(-15)},
        {VMadU32U24, 14, 0xffffff, 0xffffff, 0xffffffff, 0xffffffff},
        {VMadU32U24, 14, 2, 3, 4, 10},
        {VMadI32I24, 14, -0x800000, 0x7fffff, kMin32, 0x80000000},
        {VMadI32I24, 14, 0x7fffff, 0x7fffff, 0x7fffffff, 0x7fffffff},
        {VMadI32I24, 14, -2, 3, 100, 94},
        {VAddI32, 13, 0x7fffffff, 1, 0, 0x7fffffff},
        {VAddI32, 13, kMin32, -1, 0, 0x80000000},
        {VAddI32, 14, 5, -7, 0, uint32_t(-2)},
        {VSubI32, 13, kMin32, 1, 0, 0x80000000},
        {VSubI32, 13, 0x7fffffff, -1, 0, 0x7fffffff},
        {VSubI32, 14, -9, 0, 0, uint32_t(-9)},
        {VMulLoI16, 15, 300, 300, 0, 0x7fff},
        {VMulLoI16, 15, -300, 300, 0, 0x8000},
        {VAddI16, 15, 0x7000, 0x2000, 0, 0x7fff},
        {VSubI16, 15, -0x7000, 0x2000, 0, 0x8000},
    };
    for (const ClampCase& c : cases) {
        Program p(c.generation);
        const bool half = OpInfo(c.opcode).SrcWidth(0) == 2;
        // A 16-bit opcode reads the low half of a register that holds the whole 32-bit value: -300
        // is moved as 0xfffffed4 and read as 0xfed4.
        const auto in = [&](int64_t value) {
            const McValue reg = p.b.Move(uint32_t(value));
            return half ? reg.Half(0) : reg;
        };
        McValue a = in(c.a);
        McValue b = in(c.b);
        McVopInst& inst =
            OpInfo(c.opcode).kind == McKind::Vop3 ? p.Vop(c.opcode, {a, b, in(c.c)}) : p.Vop(c.opcode, {a, b});
        inst.clamp = true;
        // Fetched before the visitor runs, since the clamp is removed by defining this same
        // operand from other instructions.
        McOperand* result = inst.GetDst();
        p.Legalise();
        // The operand must have a new definition. If the clamped instruction were still in place
        // the arithmetic below would not show that it was replaced, as the evaluation does not
        // look at the clamp bit.
        EXPECT_NE(result->def, &inst) << Mnemonic(c.opcode) << " on " << c.generation;
        EXPECT_EQ(uint32_t(Evaluate(McValue(result))), c.expected)
            << Mnemonic(c.opcode) << " " << c.a << ", " << c.b << ", " << c.c << "\n"
            << p.Body();
        EXPECT_EQ(test::CheckEncodable(p.func), "") << p.Body();
        EXPECT_EQ(VerifyMc(p.func), "");
    }
}

// A signed half written into the high half of a register leaves its low half as it was, with clamp and without it:
// its unsigned twin keeps the preserved bytes too, also where they are given as an immediate.
TEST(LoweringVisitor, ASignedHalfKeepsTheBytesItDoesNotWrite) {
    // Both expected values are whole dwords whose low half is that of 0x1234abcd.
    struct HalfCase {
        McOp opcode;
        int64_t a, b;
        uint32_t clamped, wrapped;
    };
    // 0x7000 + 0x2000 is 0x9000, which is negative as a signed half: clamped it is 0x7fff and
    // wrapped it stays 0x9000. -300 * 300 is -90000, which clamps to 0x8000 and wraps to 0xa070.
    // The last row does not overflow, so its two results agree.
    const HalfCase cases[] = {
        {VAddI16, 0x7000, 0x2000, 0x7fffabcd, 0x9000abcd},
        {VSubI16, -0x7000, 0x2000, 0x8000abcd, 0x7000abcd},
        {VMulLoI16, -300, 300, 0x8000abcd, 0xa070abcd},
        {VAddI16, 5, -7, 0xfffeabcd, 0xfffeabcd},
    };
    for (const HalfCase& c : cases) {
        for (const auto& [clamp, oldIsImmediate] :
             {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
            Program p(15);
            const auto half = [&](int64_t value) { return p.b.Move(uint32_t(value)).Half(0); };
            const McValue a = half(c.a);
            const McValue b = half(c.b);
            const McValue old = oldIsImmediate ? McValue(0x1234abcdu) : p.b.Move(0x1234abcdu);
            McVopInst& inst = p.Vop(c.opcode, {a, b}, McDst::Vector(4));
            inst.clamp = clamp;
            inst.dstByteOffset = 2;
            inst.dstWidth = 2;
            // The preserved dword follows the fixed sources and is required as soon as the
            // destination is narrow. The destination operand itself is still four bytes, because
            // the merged dword is the result.
            inst.AppendSrc(old);
            McOperand* result = inst.GetDst();
            p.Legalise();
            EXPECT_EQ(uint32_t(Evaluate(McValue(result))), clamp ? c.clamped : c.wrapped)
                << Mnemonic(c.opcode) << (clamp ? " clamped" : "") << (oldIsImmediate ? " over an immediate" : "")
                << "\n"
                << p.Body();
            EXPECT_NE(result->def, &inst) << p.Body();
            EXPECT_EQ(test::CheckEncodable(p.func), "") << p.Body();
            EXPECT_EQ(VerifyMc(p.func), "");
        }
    }
}

// A compare whose second operand is no vector register exchanges its operands where its short form can then take
// them, and asks the mirrored question, so that every lane keeps its answer.
TEST(LoweringVisitor, ACompareExchangesItsOperandsWithTheMirroredCondition) {
    // The fields exchanged and after describe the compare when the visitor is done. The exchange
    // depends on the destination: the short form writes vcc, while a compare into another lane
    // mask is in the long form, which accepts the scalar as source 1.
    struct CompareCase {
        McOp opcode;
        McCond cond;
        uint32_t a, b;
        bool intoVcc;
        bool exchanged;
        McCond after;
    };
    // 5 > -3 turns into -3 < 5, and the answer stays true. Equal is its own mirror image. The
    // unsigned row with 7 and 7 would give the wrong answer if LessEqual became Greater, which is
    // the negated and not the mirrored condition.
    const CompareCase cases[] = {
        {VCmpI32, McCond::Greater, 5, uint32_t(-3), true, true, McCond::Less},
        {VCmpI32, McCond::Greater, uint32_t(-3), 5, true, true, McCond::Less},
        {VCmpI32, McCond::Greater, 5, uint32_t(-3), false, false, McCond::Greater},
        {VCmpI32, McCond::Equal, 4, 4, true, true, McCond::Equal},
        {VCmpU32, McCond::LessEqual, 7, 7, true, true, McCond::GreaterEqual},
        {VCmpU32, McCond::GreaterEqual, 1, 0xfffffff0, true, true, McCond::LessEqual},
    };
    for (const CompareCase& c : cases) {
        Program p(15);
        const McValue vector = p.b.Move(c.a);
        const McValue scalar = p.b.ScalarMove(c.b);
        McInst* compare =
            p.Emit(c.opcode, {vector, scalar}, c.intoVcc ? McDst::Fixed(McOperandKind::Vcc) : McDst::LaneMask());
        compare->SetConditionCode(c.cond);
        // Evaluated ahead of the visitor because it changes this very instruction in place. The
        // same expression afterwards reads the new operands and the new condition.
        const uint64_t before = Evaluate(McValue(compare->GetDst()));
        p.Legalise();
        EXPECT_EQ(compare->GetSrc(0) == scalar.operand, c.exchanged) << p.Body();
        EXPECT_EQ(compare->ConditionCode(), c.after) << p.Body();
        EXPECT_EQ(Evaluate(McValue(compare->GetDst())), before) << p.Body();
        EXPECT_EQ(test::CheckEncodable(p.func), "") << p.Body();
    }
}

// A compare that reads a half of a register: a generation whose compares read parts of registers only moves the
// scalar operand into a vector register; one that cannot extracts the half first, and the short form then takes the
// scalar in source 0.
TEST(LoweringVisitor, ACompareOfAHalfExtractsItOnlyWhereCompareCannotReadIt) {
    for (const uint32_t generation : {14u, 15u}) {
        Program p(generation);
        const McValue vector = p.b.Move(0x12345678u);
        const McValue scalar = p.b.ScalarMove(0x1234u);
        McInst* compare = p.Emit(VCmpU32, {vector.Half(1), scalar}, McDst::Fixed(McOperandKind::Vcc));
        compare->SetConditionCode(McCond::Equal);
        const uint64_t before = Evaluate(McValue(compare->GetDst()));
        p.Legalise();
        const bool readsParts = generation == 15;
        // Where parts can be read, the sizes are 2 bytes for the half and 4 for the scalar that
        // was moved, 6 in all. Where they cannot, the extracted half is a whole dword and the sum
        // is 8.
        const uint32_t sizes = compare->GetSrcAccessSize(0) + compare->GetSrcAccessSize(1);
        EXPECT_EQ(sizes, readsParts ? 6u : 8u) << p.Body();
        EXPECT_EQ(IsVectorKind(compare->SrcKind(0)) && IsVectorKind(compare->SrcKind(1)), readsParts) << p.Body();
        EXPECT_EQ(Evaluate(McValue(compare->GetDst())), before) << p.Body();
        // The upper half of 0x12345678 equals the scalar 0x1234, so the compare has to be true.
        // This guards against two evaluations that agree on a wrong answer.
        EXPECT_EQ(before, 1u);
        EXPECT_EQ(test::CheckEncodable(p.func), "") << p.Body();
    }
}

// A conversion to or from a double has no sub-dword form, even on a generation whose one-source instructions read
// parts of registers: the half that it reads is extracted first, and it reads a whole dword.
TEST(LoweringVisitor, AConversionOfAHalfToADoubleReadsItExtracted) {
    // Covers unsigned, signed and float sources, since all three produce a double from one dword.
    // The read size and the partial-read kind are both checked, as an extract that left the
    // operand marked as a partial read would still have no encoding.
    for (const McOp opcode : {VCvtF64U32, VCvtF64I32, VCvtF64F32}) {
        Program p(15);
        const McValue vector = p.b.Move(0x12345678u);
        McInst* convert = p.Emit(opcode, {vector.Half(1)}, McDst::Vector(8));
        p.Legalise();
        EXPECT_EQ(convert->GetSrcAccessSize(0), 4u) << p.Body();
        EXPECT_EQ(convert->SrcPartialReadKind(0), McExtension::None) << p.Body();
        EXPECT_EQ(test::CheckEncodable(p.func), "") << p.Body();
    }
}

// A multiply-add with one literal factor or a literal addend takes the form that holds it; a negated factor goes
// into the constant, and two negated factors cancel.
TEST(LoweringVisitor, AMultiplyAddKeepsItsLiteralInTheFormThatHoldsIt) {
    const uint32_t literal = std::bit_cast<uint32_t>(kLiteral);
    // Negating a float flips bit 31 alone, so 0x40600000 becomes 0xc0600000.
    const uint32_t negated = literal ^ 0x80000000u;
    // The constant is compared just for the two forms that embed one. Cases that keep their opcode
    // list 0, which is not looked at.
    struct MadCase {
        const char* name;
        std::function<McInst*(Program&)> build;
        McOp after;
        uint32_t constant;
    };
    const MadCase cases[] = {
        {"literal factor 0",
         [](Program& p) {
             return p.Emit(VMadF32, {kLiteral, p.v, p.w});
         },
         VMadmkF32, literal},
        {"literal factor 1",
         [](Program& p) {
             return p.Emit(VMadF32, {p.v, kLiteral, p.w});
         },
         VMadmkF32, literal},
        {"negated register factor",
         [](Program& p) {
             return p.Emit(VMadF32, {p.v.Neg(), kLiteral, p.w});
         },
         VMadmkF32, negated},
        {"negated literal factor",
         [](Program& p) {
             return p.Emit(VMadF32, {McValue(kLiteral).Neg(), p.v, p.w});
         },
         VMadmkF32, negated},
        {"both factors negated",
         [](Program& p) {
             return p.Emit(VMadF32, {p.v.Neg(), McValue(kLiteral).Neg(), p.w});
         },
         VMadmkF32, literal},
        {"literal addend",
         [](Program& p) {
             return p.Emit(VMadF32, {p.v, p.w, kLiteral});
         },
         VMadakF32, literal},
        {"literal addend, both factors negated",
         [](Program& p) {
             // Two negated factors cancel, (-v) * (-w) = v * w, so no modifier remains and the
             // form with an embedded addend can be used.
             return p.Emit(VMadF32, {p.v.Neg(), p.w.Neg(), kLiteral});
         },
         VMadakF32, literal},
        {"literal addend, one factor negated",
         [](Program& p) {
             // A single negation has nowhere to go: -v * w + 3.5 is not v * w - 3.5, so it cannot
             // be moved into the addend. The instruction keeps its opcode, which can express the
             // modifier, and the literal leaves it.
             return p.Emit(VMadF32, {p.v.Neg(), p.w, kLiteral});
         },
         VMadF32, 0},
        {"legacy multiply-add",
         [](Program& p) {
             return p.Emit(VMadLegacyF32, {kLiteral, p.v, p.w});
         },
         VMadLegacyF32, 0},
    };
    for (const MadCase& c : cases) {
        Program p(13);
        McOperand* result = c.build(p)->GetDst();
        p.Legalise();
        const McVopInst& made = *result->def->AsVectorAlu();
        EXPECT_EQ(made.Opcode(), c.after) << c.name << "\n" << p.Body();
        // The embedded constant is source 1 as a factor and source 2 as an addend. Neither form
        // encodes modifiers, so a negation left over in negMask would have been lost.
        if (c.after == VMadmkF32 || c.after == VMadakF32) {
            EXPECT_EQ(made.SrcImm(c.after == VMadmkF32 ? 1 : 2), c.constant) << c.name << "\n" << p.Body();
            EXPECT_EQ(made.negMask, 0u) << c.name << "\n" << p.Body();
        }
        EXPECT_EQ(test::CheckEncodable(p.func), "") << c.name << "\n" << p.Body();
    }
}

// The fused step of a division reads its condition from the condition register, which it then names as a second
// destination unless the condition already lies there; the scaling step moves an absolute value into a copy.
TEST(LoweringVisitor, DivisionStepsClaimTheConditionRegisterAndShedAbsoluteValues) {
    // With the mask already in vcc the instruction keeps its single destination. Otherwise the
    // second destination records that vcc is overwritten, so that no other value is kept there
    // across the instruction.
    for (const bool inVcc : {false, true}) {
        Program p(14);
        McInst* fmas = p.Emit(VDivFmasF32, {p.v, p.w, p.v, inVcc ? p.vcc : p.mask});
        p.Legalise();
        ASSERT_EQ(fmas->NumDsts(), inVcc ? 1u : 2u) << p.Body();
        if (!inVcc) {
            EXPECT_EQ(fmas->GetDst(1)->kind, McOperandKind::Vcc);
            EXPECT_EQ(fmas->GetDst(1)->size, 8u);
        }
    }
    Program p(14);
    McInst* scale = p.Emit(VDivScaleF32, {p.v, p.w.Abs(), p.v});
    p.b.Define(scale, 1, McDst::LaneMask());
    p.Legalise();
    EXPECT_FALSE(scale->SrcAbs(1)) << p.Body();
    // The absolute value has to move along with the operand: the copy reads w with the modifier,
    // and the division step reads the copy without it. Checking one side alone would miss a
    // modifier that was dropped or applied in both places.
    const McInst* copy = scale->SrcDef(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->SrcAbs(0)) << p.Body();
    EXPECT_EQ(copy->GetSrc(0), p.w.operand) << p.Body();
}

TEST(LoweringVisitor, ExtractsOfPartsAreSharedWithinABlock) {
    Program p(13);
    // The repeated Byte(1) of v is the point of the order. Its second use finds the first extract,
    // %v10. Byte(2) then displaces that extract, so the third use gets a fresh one, %v14. The
    // extract from w in between has a register of its own.
    const McValue parts[] = {p.v.Byte(1), p.v.Half(1), p.v.Byte(1), p.v.Byte(2), p.w.Byte(1), p.v.Byte(1)};
    for (const McValue& part : parts) {
        p.Emit(VCvtF32U32, {part});
    }
    // This conversion takes %v9, so the first extract in the body is %v10. It reads a part of w
    // that the body extracts too, yet it has to get its own extract in the exit block.
    McInst* elsewhere = McBuilder::AtEnd(p.exit).EmitInst(VCvtF32U32, {McDst::Vector()}, {p.w.Byte(1)});
    p.Legalise();
    // The third extract of a field pushes the first out of the two that are kept.
    EXPECT_EQ(p.Body(), R"(B1  preds: B0  succs: B2
  %v10 = v_bfe_u32 %v0, 8, 8
  %v3 = v_cvt_f32_u32 %v10
  %v11 = v_lshrrev_b32 16, %v0
  %v4 = v_cvt_f32_u32 %v11
  %v5 = v_cvt_f32_u32 %v10
  %v12 = v_bfe_u32 %v0, 16, 8
  %v6 = v_cvt_f32_u32 %v12
  %v13 = v_bfe_u32 %v1, 8, 8
  %v7 = v_cvt_f32_u32 %v13
  %v14 = v_bfe_u32 %v0, 8, 8
  %v8 = v_cvt_f32_u32 %v14
)");
    EXPECT_EQ(elsewhere->SrcDef(0)->Block(), p.exit);
}

TEST(LoweringVisitor, ALiteralThatFollowingInstructionsRepeatGoesIntoOneRegister) {
    Program p(15);
    // A fused multiply-add cannot hold the literal on generation 15, so a register is needed for
    // it anyway. The three additions after it could hold it themselves but then share that
    // register.
    McInst* first = p.Emit(VFmaF32, {p.v, p.w, kLiteral});
    for (int i = 0; i < 3; ++i) {
        p.Emit(VAddF32, {kLiteral, p.v});
    }
    McInst* unrelated = p.Emit(VAddF32, {7.5f, p.v});
    McInst* later = p.Emit(VAddF32, {kLiteral, p.w});
    p.Legalise();
    McOperand* shared = first->GetSrc(2);
    ASSERT_TRUE(shared->IsVectorKind());
    // The flag marks a copy that may be folded back into its reader. This one has several readers,
    // so it must not be marked.
    EXPECT_FALSE(shared->def->Has(McFlag::RemovableCopy));
    for (McInst* inst = first->Next(); inst != unrelated; inst = inst->Next()) {
        EXPECT_EQ(inst->GetSrc(0), shared) << PrintMc(*inst);
    }
    EXPECT_TRUE(unrelated->SrcIsImm(0));
    // Another literal ends the run, so this addition keeps 3.5 in its own encoding even though the
    // register with the value still exists.
    EXPECT_TRUE(later->SrcIsImm(0));
    EXPECT_EQ(test::CheckEncodable(p.func), "");
}

TEST(LoweringVisitor, AWideConstantIsMovedOnceForReadersNearby) {
    Program p(15);
    const McValue constant = McValue::Imm64(0x123456789abcdef0ull);
    McInst* first = p.Emit(VAddF64, {p.wide, constant}, McDst::Vector(8));
    // Fourteen moves put the second reader 15 instructions after the first. The 15 moves further
    // down put the third reader 16 after the second and 31 after the first, too far to share the
    // constant.
    for (int i = 0; i < 14; ++i) {
        p.Emit(VMovB32, {p.v});
    }
    McInst* near = p.Emit(VAddF64, {p.wide, constant}, McDst::Vector(8));
    for (int i = 0; i < 15; ++i) {
        p.Emit(VMovB32, {p.v});
    }
    McInst* far = p.Emit(VAddF64, {p.wide, constant}, McDst::Vector(8));
    p.Legalise();
    McInst* move = first->SrcDef(1);
    ASSERT_TRUE(move->Is(VMovB64));
    EXPECT_EQ(near->SrcDef(1), move);
    // The move with two readers is unmarked while the one with a single reader is marked as
    // removable, which keeps the shared register from being undone later.
    EXPECT_FALSE(move->Has(McFlag::RemovableCopy));
    EXPECT_NE(far->SrcDef(1), move);
    EXPECT_TRUE(far->SrcDef(1)->Has(McFlag::RemovableCopy));
}

TEST(LoweringVisitor, ASourceOfMoreThanFourDwordsIsMovedADwordAtATime) {
    Program p(15);
    const McValue descriptor = p.Input(McDst::Scalar(32));
    McInst* reader = p.Emit(VMovB32, {descriptor});
    // Calls the helper directly instead of running the visitor. The reader is just a place to hang
    // a 32-byte source on and is never checked for being encodable.
    McLoweringVisitor::Create(p.compiler)->MoveSrcToVgpr(*reader, 0);
    const McInst* merge = reader->SrcDef(0);
    ASSERT_TRUE(merge && merge->Is(Merge)) << p.Body();
    EXPECT_EQ(merge->GetDst()->size, 32u);
    ASSERT_EQ(merge->NumSrcs(), 8u) << p.Body();
    for (uint32_t j = 0; j < 8; ++j) {
        const McInst* move = merge->SrcDef(j);
        ASSERT_TRUE(move && move->Is(VMovB32)) << j;
        // Move j reads 4 bytes at byte offset 4 * j, so the eight sources of the merge cover bytes
        // 0 to 31 in order.
        EXPECT_EQ(std::tuple(move->GetSrc(0), move->GetSrcByteOffset(0), move->GetSrcAccessSize(0)),
                  std::tuple(descriptor.operand, 4 * j, 4u))
            << j;
    }
}

TEST(LoweringVisitor, AModifiedMoveBecomesAMaximumThatKeepsItsDebugRecords) {
    Program p(15);
    McVopInst& move = p.Vop(VMovB32, {p.v.Neg()});
    // A move has no output modifier, while the maximum of a value with itself is that value and
    // accepts both source and output modifiers. The negation therefore appears on both sources of
    // the result.
    move.omod = 1;
    McOperand* result = move.GetDst();
    // The debug flag is set before the layout with its tracker is created, and the test stops
    // unless the tracker reports itself enabled, as the record checks at the end would otherwise
    // say nothing.
    p.hwInfo.flags.Set(ShaderFlag::DebugInfo);
    p.compiler.backEnd.layout = ShaderRegLayout::Create(p.compiler);
    ScDebugInfoTracker& tracker = p.compiler.GetLayout().debugTracker;
    ASSERT_TRUE(tracker.IsEnabled());
    // Records are filed under the instruction number. The maximum is a new instruction with a new
    // number, so the visitor has to move them over or the source position is lost.
    tracker.Record(static_cast<int32_t>(move.Id()), 7, 0, 1);
    p.Legalise();
    const McInst& max = *result->def;
    EXPECT_EQ(PrintMc(max), "%v3 = v_max_f32 -%v0, -%v0 omod:1");
    EXPECT_TRUE(tracker.HasRecords(static_cast<int32_t>(max.Id())));
    EXPECT_FALSE(tracker.HasRecords(static_cast<int32_t>(move.Id())));
}

TEST(LoweringVisitor, AnAddressComputedFarBackIsComputedAgain) {
    // The loop emits distance - 1 moves, so the second read lies exactly distance instructions
    // after the first. 256 still reuses the address and 257 is the first distance that does not.
    for (uint32_t distance : {256u, 257u}) {
        Program p(13);
        McValue address = p.b.AddU32(p.v, 1000u);
        p.b.EmitInst(DsReadB32, {McDst::Vector()}, {address});
        for (uint32_t i = 1; i < distance; ++i) {
            p.Emit(VMovB32, {p.w});
        }
        McInst* read = p.b.EmitInst(DsReadB32, {McDst::Vector()}, {address});
        McInst* again = p.b.EmitInst(DsReadB32, {McDst::Vector()}, {address});
        p.Legalise();
        if (distance == 256) {
            EXPECT_EQ(read->GetSrc(0), address.operand);
            continue;
        }
        McInst* copy = read->SrcDef(0);
        ASSERT_NE(copy, address.Def());
        // The text is cut at the equals sign to leave out the number of the new register.
        EXPECT_EQ(PrintMc(*copy).substr(PrintMc(*copy).find('=')), "= v_add_co_u32 0x3e8, %v0");
        // The read directly behind still uses the first computation: the copy belongs to the one
        // access that was too far away and does not replace the old address for those that follow.
        EXPECT_EQ(again->GetSrc(0), address.operand);
        EXPECT_EQ(VerifyMc(p.func), "");
    }
}

TEST(LoweringVisitor, OnlyABasePlusAConstantIsComputedAgain) {
    struct Case {
        const char* name;
        std::function<McValue(Program&)> address;
        const char* copy;  // Of the address before the far access, or null when it reads the first computation.
        bool constantMoved;
    };
    // The constant moves in the first row because one addition cannot hold both the literal 1000
    // and a scalar register. 16 has an inline code and can stay beside the scalar. In the third
    // row the constant comes through a scalar move, and the copy contains its value instead of the
    // register.
    const Case cases[] = {
        {"scalar base, literal", [](Program& p) { return p.b.AddU32(p.s, 1000u); }, "= v_add_co_u32 %s0, %v", true},
        {"scalar base, inline constant", [](Program& p) { return p.b.AddU32(p.s, 16u); }, "= v_add_co_u32 16, %s0",
         false},
        {"constant from a move",
         [](Program& p) { return p.b.AddU32(p.v, p.b.EmitTo(McDst::Scalar(), SMovB32, 1000u)); },
         "= v_add_co_u32 0x3e8, %v0", false},
        {"two registers", [](Program& p) { return p.b.AddU32(p.v, p.w); }, nullptr, false},
        {"move of an immediate", [](Program& p) { return p.b.EmitTo(McDst::Vector(), VMovB32, 1000u); }, nullptr,
         false},
    };
    for (const Case& c : cases) {
        Program p(13);
        const McValue address = c.address(p);
        p.b.EmitInst(DsReadB32, {McDst::Vector()}, {address});
        // With 257 moves between them the accesses are 258 instructions apart, past the limit of
        // 256, so distance is never the reason that an address is reused here.
        for (uint32_t i = 0; i < 257; ++i) {
            p.Emit(VMovB32, {p.w});
        }
        McInst* far = p.b.EmitInst(DsReadB32, {McDst::Vector()}, {address});
        p.Legalise();
        if (!c.copy) {
            EXPECT_EQ(far->GetSrc(0), address.operand) << c.name;
            continue;
        }
        const McInst& copy = *far->SrcDef(0);
        // Compares as much of the printed text as the case gives. The first row stops after "%v"
        // because the number of the register that holds the moved constant is not part of what is
        // tested.
        EXPECT_EQ(PrintMc(copy).substr(PrintMc(copy).find('='), std::strlen(c.copy)), c.copy) << c.name;
        const McInst* before = copy.Prev();
        // A moved constant has to sit directly in front of the copy that reads it. Where no move
        // is expected, this also rules out a stray move of 1000.
        EXPECT_EQ(before->Is(VMovB32) && before->SrcIsImm(0) && before->SrcImm(0) == 1000, c.constantMoved) << c.name;
        EXPECT_EQ(VerifyMc(p.func), "") << c.name;
    }
}

// The address is computed again only where the hardware may not apply the access's offset (always on the first
// generation, for the global share alone on the second, never later), unless offsets are folded, and only in the block
// that computed it.
TEST(LoweringVisitor, AnAddressIsComputedAgainOnlyWhereTheHardwareAndTheBlockAllowIt) {
    const struct {
        const char* name;
        uint32_t generation;
        bool gds, foldsOffsets, inLaterBlock, computedAgain;
    } kCases[] = {
        {"first generation", 13, false, false, false, true},
        {"second generation", 14, false, false, false, false},
        {"global share on the second generation", 14, true, false, false, true},
        {"third generation", 15, false, false, false, false},
        {"offsets folded", 13, false, true, false, false},
        {"computed in an earlier block", 13, false, false, true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Program p(c.generation);
        if (c.foldsOffsets) {
            p.compiler.SetSupportedFlag(Option::FoldDsOffsets);
            // The option is marked as supported and as enabled, so that the visitor sees it as
            // active on this compiler instance.
            p.compiler.SetEnabledFlag(Option::FoldDsOffsets);
        }
        const McValue address = p.b.AddU32(p.v, 1000u);
        McBlock* block = p.body;
        if (c.inLaterBlock) {
            block = p.func.SplitBlock(p.body, nullptr);
            block->region = p.main;
        }
        // A builder of its own, since p.b appends to the body and the accesses may belong to the
        // block behind it. The address is still computed in the body, which is what the last row
        // depends on.
        McBuilder b = McBuilder::AtEnd(block);
        const auto access = [&] {
            McDsInst* ds = b.EmitAs<McDsInst>(DsReadB32, {McDst::Vector()}, {address});
            ds->gds = c.gds;
            return ds;
        };
        access();
        for (uint32_t i = 0; i < 257; ++i) {
            b.EmitInst(VMovB32, {McDst::Vector()}, {p.w});
        }
        McInst* far = access();
        p.Legalise();
        EXPECT_EQ(far->SrcDef(0) != address.Def(), c.computedAgain);
    }
}

TEST(LoweringVisitor, AnAddressThatAnotherIsComputedFromStaysWhereItIs) {
    Program p(13);
    const McValue inner = p.b.AddU32(p.v, 1000u);
    // The outer address reads the inner one, and both are a base plus a constant, so the inner one
    // would qualify for a second computation if nothing were computed from it.
    const McValue outer = p.b.AddU32(inner, 2000u);
    p.b.EmitInst(DsReadB32, {McDst::Vector()}, {inner});
    p.b.EmitInst(DsReadB32, {McDst::Vector()}, {outer});
    for (uint32_t i = 0; i < 257; ++i) {
        p.Emit(VMovB32, {p.w});
    }
    McInst* farInner = p.b.EmitInst(DsReadB32, {McDst::Vector()}, {inner});
    McInst* farOuter = p.b.EmitInst(DsReadB32, {McDst::Vector()}, {outer});
    p.Legalise();
    EXPECT_EQ(farInner->GetSrc(0), inner.operand);
    ASSERT_NE(farOuter->SrcDef(0), outer.Def());
    // The copy of the outer address has the constant in source 0 and still reads the first inner
    // address in source 1.
    EXPECT_EQ(farOuter->SrcDef(0)->GetSrc(1), inner.operand);
    EXPECT_EQ(VerifyMc(p.func), "");
}

TEST(LoweringVisitor, APhiOfLaneMasksBecomesAPhiOfLanes) {
    Program p(15);
    McIfRegion* region = p.func.BuildIfElseSkeleton(p.body, nullptr);
    const McValue computed = McBuilder::AtEnd(region->head->GetSucc(0)).CompareU32(McCond::Less, p.v, p.w);
    // The first mask has half its lanes set. It is neither all zeros nor all ones, so its lanes
    // cannot be written with one plain move and go through a scalar constant and a select.
    McInst* phi =
        McBuilder::AtEnd(region->end).Phi(McDst::LaneMask(), {McValue::Imm64(0x00000000ffffffffull), computed});
    McOperand* mask = phi->GetDst();
    McBuilder::AtEnd(region->end).EmitInst(VCndmaskB32, {McDst::Vector()}, {mask, p.v, p.w});
    p.Legalise();
    // The phi now yields a vector register, while the old mask operand lives on with the compare
    // as its definition. Its readers, such as the select above, need no change for that reason.
    EXPECT_TRUE(phi->GetDst()->IsVectorKind());
    const McInst* compare = mask->def;
    EXPECT_EQ(PrintMc(*compare).substr(PrintMc(*compare).find('=')),
              "= v_cmp_i32 " + PrintMc(*phi->GetDst()) + ", 0 ne");
    EXPECT_EQ(phi->SrcDef(0)->Opcode(), VCndmaskB32);
    EXPECT_EQ(phi->SrcDef(0)->SrcDef(0)->Opcode(), SMovB64);
    EXPECT_EQ(phi->SrcDef(1)->GetSrc(0), computed.operand);
    EXPECT_EQ(VerifyMc(p.func), "");
}

TEST(LoweringVisitor, ConstantLaneMasksBecomeLanesAtTheEndOfTheirPredecessors) {
    Program p(15);
    McIfRegion* region = p.func.BuildIfElseSkeleton(p.body, nullptr);
    McInst* phi = McBuilder::AtEnd(region->end).Phi(McDst::LaneMask(), {McValue::Imm64(0), McValue::Imm64(~0ull)});
    McOperand* mask = phi->GetDst();
    McBuilder::AtEnd(region->end).EmitInst(VCndmaskB32, {McDst::Vector()}, {mask, p.v, p.w});
    p.Legalise();
    for (uint32_t i = 0; i < 2; ++i) {
        const McInst* lanes = phi->SrcDef(i);
        EXPECT_EQ(PrintMc(*lanes).substr(PrintMc(*lanes).find('=')),
                  i == 0 ? "= v_mov_b32 0" : "= v_mov_b32 0xffffffff");
        EXPECT_EQ(lanes->Block(), region->end->GetPred(i));
        // A phi reads its source on the edge from the predecessor, so the value has to be ready
        // when that block ends. Placed after the branch it would not belong to the block's
        // straight code.
        EXPECT_EQ(lanes->Next(), lanes->Block()->GetTerminator()) << "placed before the branch";
    }
    EXPECT_EQ(mask->def->Opcode(), VCmpI32);
    EXPECT_EQ(VerifyMc(p.func), "");
}

// The compares that give back the masks come after every phi of the block, whichever phi they belong to; a phi of
// vector values stays as it is.
TEST(LoweringVisitor, MaskComparesFollowAllPhisOfTheirBlock) {
    Program p(15);
    McIfRegion* region = p.func.BuildIfElseSkeleton(p.body, nullptr);
    McBuilder atEnd = McBuilder::AtEnd(region->end);
    McInst* first = atEnd.Phi(McDst::LaneMask(), {McValue::Imm64(0), McValue::Imm64(~0ull)});
    McInst* second = atEnd.Phi(McDst::LaneMask(), {McValue::Imm64(~0ull), McValue::Imm64(0)});
    // Emitted last on purpose of position: a compare placed directly after the phi it belongs to
    // would come before this one and break the rule that phis open their block.
    McInst* vector = atEnd.Phi(McDst::Vector(), {p.v, p.w});
    McOperand* vectorResult = vector->GetDst();
    McOperand* masks[] = {first->GetDst(), second->GetDst()};
    for (McOperand* mask : masks) {
        atEnd.EmitInst(VCndmaskB32, {McDst::Vector()}, {mask, p.v, p.w});
    }
    p.Legalise();

    // Walks the block from its first instruction: the three phis in their old order, then exactly
    // two compares in the next places. A compare between phis fails at the first loop.
    const McInst* inst = region->end->FirstInst();
    for (const McInst* phi : {first, second, vector}) {
        ASSERT_EQ(inst, phi) << PrintMc(*region->end);
        inst = inst->Next();
    }
    for (int k = 0; k < 2; ++k, inst = inst->Next()) {
        ASSERT_TRUE(inst->Is(VCmpI32)) << PrintMc(*region->end);
    }
    for (McOperand* mask : masks) {
        EXPECT_TRUE(mask->def->Is(VCmpI32) && mask->def->Block() == region->end);
    }
    EXPECT_EQ(vector->GetDst(), vectorResult);
    EXPECT_EQ(vector->GetSrc(0), p.v.operand);
    EXPECT_EQ(VerifyMc(p.func), "");
}

// A mask that no instruction of the function writes, as exec is at the start, is a register and no constant: its lanes
// are selected where the predecessor ends.
TEST(LoweringVisitor, APhiOfAMaskThatNothingDefinesSelectsItsLanes) {
    Program p(15);
    McIfRegion* region = p.func.BuildIfElseSkeleton(p.body, nullptr);
    // Built by hand in the function's arena because no builder call creates it. It has no defining
    // instruction, so code that tells constants from registers by asking for a definition would
    // take it for a constant.
    McOperand* exec = p.func.GetArena().New<McOperand>();
    exec->kind = McOperandKind::Exec;
    exec->size = 8;
    exec->number = 0;
    McInst* phi = McBuilder::AtEnd(region->end).Phi(McDst::LaneMask(), {McValue::Imm64(0), McValue(exec)});
    p.Legalise();
    const McInst* lanes = phi->SrcDef(1);
    ASSERT_TRUE(lanes && lanes->Is(VCndmaskB32)) << PrintMc(*region->end->GetPred(1));
    EXPECT_EQ(lanes->GetSrc(0), exec);
    // Source 1 is chosen where the mask bit is clear and source 2 where it is set, so a lane that
    // was active becomes all ones and an inactive one 0.
    EXPECT_TRUE(lanes->SrcIsImm(1) && lanes->SrcImm(1) == 0);
    EXPECT_TRUE(lanes->SrcIsImm(2) && lanes->SrcImm(2) == ~0u);
    EXPECT_EQ(lanes->Block(), region->end->GetPred(1));
    EXPECT_EQ(lanes->Next(), lanes->Block()->GetTerminator());
}

// The operand shapes that the one-source, constant-multiply-add and control kinds cannot encode as they stand.
TEST(LoweringVisitor, SmallKindsGetTheOperandsTheirEncodingsTake) {
    {
        // A half constant without an inline code goes through a move of its two bytes.
        Program p(15);
        // The first factor is 0x3555, which has to leave the instruction, while the addend 0x4000
        // is the embedded constant of this form and stays. The second instruction differs just in
        // using 0x3c00 as its factor.
        McInst* madak = p.Emit(VMadakF16, {McValue::Imm16(0x3555), p.v, McValue::Imm16(0x4000)});
        McInst* inline16 = p.Emit(VMadakF16, {McValue::Imm16(0x3c00), p.v, McValue::Imm16(0x4000)});
        p.Legalise();
        const McInst* move = madak->SrcDef(0);
        ASSERT_TRUE(move && move->Is(VMovB32)) << p.Body();
        EXPECT_EQ(move->Next(), madak);
        EXPECT_TRUE(move->SrcIsImm(0) && move->GetSrc(0)->size == 2 && move->SrcImm(0) == 0x3555);
        EXPECT_TRUE(move->flags.Has(McFlag::RemovableCopy));
        EXPECT_TRUE(inline16->SrcIsImm(0)) << "1.0 has an inline code";
    }
    {
        // A relative move takes its index from m0 where the generation encodes it.
        Program p(13);
        McInst* read = p.Emit(VMovrelsB32, {p.v, p.s});
        p.Legalise();
        const McInst* index = read->SrcDef(1);
        ASSERT_TRUE(index && index->Is(SMovB32)) << p.Body();
        EXPECT_EQ(index->GetSrc(0), p.s.operand);
        EXPECT_EQ(read->SrcKind(1), McOperandKind::VirtualM0);
    }
    {
        // A compare of two 64-bit constants reads the second from a pair of scalar registers.
        Program p(15);
        // 0x700000009 splits into a low dword of 9 and a high dword of 7, each set by a scalar
        // move and joined by a merge in that order.
        McInst* compare = p.b.EmitInst(IfWvU64, {}, {McValue::Imm64(5), McValue::Imm64(0x700000009ull)});
        // In the 32-bit compare the second constant is moved as well, although 9 is small enough
        // for an inline code. The first constant stays in both.
        McInst* narrow = p.b.EmitInst(IfWvU32, {}, {5u, 9u});
        p.Legalise();
        EXPECT_TRUE(compare->SrcIsImm(0));
        const McInst* merge = compare->SrcDef(1);
        ASSERT_TRUE(merge && merge->Is(Merge)) << p.Body();
        for (uint32_t half = 0; half < 2; ++half) {
            const McInst* move = merge->SrcDef(half);
            ASSERT_TRUE(move && move->Is(SMovB32));
            EXPECT_EQ(move->SrcImm(0), half == 0 ? 9u : 7u);
        }
        EXPECT_TRUE(narrow->SrcIsImm(0));
        ASSERT_NE(narrow->SrcDef(1), nullptr);
        EXPECT_TRUE(narrow->SrcDef(1)->Is(SMovB32));
    }
}

TEST(LoweringVisitor, DivisionStepsAndLaneTestsReadOperandsTheyCanEncode) {
    // 64 and 65 lie on either side of the inline range, so source 0 stays as it is and source 1 is
    // moved as 0x41. The lane tests below read their operand from a vector register, and just the
    // scalar one needs a copy.
    Program p(15);
    McInst* step = p.Emit(DivStepU32, {64u, 65u, p.s}, McDst::Scalar());
    McInst* scalarLane = p.b.EmitInst(LaneActive, {McDst::LaneMask(), McDst::Vector(8)}, {p.s});
    McInst* vectorLane = p.b.EmitInst(LaneActive, {McDst::LaneMask(), McDst::Vector(8)}, {p.v});
    p.Legalise();
    EXPECT_TRUE(step->SrcIsImm(0)) << "64 has an inline code";
    ASSERT_NE(step->SrcDef(1), nullptr);
    EXPECT_EQ(PrintMc(*step->SrcDef(1)).substr(PrintMc(*step->SrcDef(1)).find('=')), "= s_mov_b32 0x41");
    EXPECT_EQ(step->GetSrc(2), p.s.operand);
    EXPECT_EQ(scalarLane->SrcDef(0)->Opcode(), VMovB32);
    EXPECT_EQ(vectorLane->GetSrc(0), p.v.operand);
}

TEST(LoweringVisitor, ATimerReadIntoVectorRegistersGoesThroughScalarOnes) {
    Program p(15);
    McInst* inVector = p.Emit(SMemtime, {}, McDst::Vector(8));
    McOperand* result = inVector->GetDst();
    McInst* inScalar = p.Emit(SMemtime, {}, McDst::Scalar(8));
    McOperand* kept = inScalar->GetDst();
    p.Legalise();
    EXPECT_EQ(inScalar->GetDst(), kept);
    // The timer instruction writes scalar registers, so it gets a new scalar pair as its
    // destination. The old vector operand is defined by a merge of two moves, which keeps its
    // readers valid.
    EXPECT_TRUE(inVector->GetDst()->Is(McOperandKind::VirtualScalar));
    EXPECT_EQ(inVector->GetDst()->size, 8);
    const McInst& merge = *result->def;
    ASSERT_EQ(merge.NumSrcs(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        const McInst& move = *merge.SrcDef(k);
        EXPECT_TRUE(move.Is(VMovB32));
        EXPECT_EQ(move.GetSrc(0), inVector->GetDst());
        EXPECT_EQ(move.GetSrcByteOffset(0), 4 * k);
    }
    EXPECT_EQ(inVector->Next(), merge.SrcDef(0));
    EXPECT_EQ(VerifyMc(p.func), "");
}

// A scalar memory offset beyond what the generation encodes goes into a register: a scalar one for a load, the
// special one for a store. Generation 14 takes any literal; the two low bits of a short offset do not count.
TEST(LoweringVisitor, ScalarMemoryOffsetsBeyondTheFieldGoIntoRegisters) {
    struct OffsetCase {
        uint32_t generation;
        uint32_t offset;
        bool moved;
    };
    // On generation 13 the field counts dwords in 8 bits: 1020 and 1023 both give 255 when divided
    // by 4, and 1024 gives 256, one too many. On generations 15 and 16 it has 20 bits, so 0x100000
    // is the first value that does not fit.
    const OffsetCase cases[] = {
        {13, 1020, false},    {13, 1023, false},    {13, 1024, true},     {14, 0x100000, false},
        {15, 0xfffff, false}, {15, 0x100000, true}, {16, 0x100000, true},
    };
    for (const OffsetCase& c : cases) {
        for (const bool store : {false, true}) {
            Program p(c.generation);
            McInst* inst = store ? p.b.EmitInst(SBufferStoreDwordx, {}, {p.pair, c.offset, 0u, p.s})
                                 : p.Emit(SLoadDwordx, {p.pair, c.offset, 0u}, McDst::Scalar(4));
            EXPECT_FALSE(p.Legalise()) << p.Body();
            SCOPED_TRACE(testing::Message() << c.generation << " " << c.offset << (store ? " store" : " load"));
            // Source 1 is the offset for the load and for the store. The store has its data as an
            // extra last source, which leaves that position unchanged.
            EXPECT_EQ(!inst->SrcIsImm(1), c.moved) << p.Body();
            if (c.moved) {
                EXPECT_EQ(inst->SrcKind(1), store ? McOperandKind::VirtualM0 : McOperandKind::VirtualScalar);
                EXPECT_TRUE(inst->SrcDef(1)->Is(SMovB32) && inst->SrcDef(1)->SrcImm(0) == c.offset) << p.Body();
            }
        }
    }
}

TEST(LoweringVisitor, FormsThatCannotBeFixedAreReported) {
    const std::function<void(Program&)> cases[] = {
        [](Program& p) {
            p.Emit(SScratchLoadDwordx, {p.pair, 0u, 0u}, McDst::Scalar(4));
        },
        [](Program& p) {
            // Scalar loads come in 1, 2, 4, 8 and 16 dwords. A result of 20 bytes is five, and it
            // is reported instead of being widened as three dwords are.
            p.Emit(SLoadDwordx, {p.pair, 0u, 0u}, McDst::Scalar(20));
        },
        [](Program& p) {
            // The base address of a scalar load has to be the same for all lanes, which a vector
            // register does not promise, so no copy can stand in for it.
            p.Emit(SLoadDwordx, {p.v, 0u, 0u}, McDst::Scalar(4));
        },
        [](Program& p) { p.b.EmitInst(SDcacheInv, {}); },
        [](Program& p) {
            p.Emit(VInterpMovF32, {p.Input(McDst::Fixed(McOperandKind::Attribute)), 3u, p.Input(McDst::M0())});
        },
        [](Program& p) {
            // The form with an embedded factor has no bits for a clamp and no long encoding that
            // would have them.
            p.Vop(VMadmkF32, {p.v, kLiteral, p.w}).clamp = true;
        },
    };
    for (const auto& build : cases) {
        Program p(15);
        build(p);
        EXPECT_TRUE(p.Legalise()) << p.Body();
    }
}

// A scalar load of three dwords reads four, where the generation has no three-dword form; a store of three dwords
// has no such way out. A join takes its saved mask from a general scalar register, which a lane mask is not.
TEST(LoweringVisitor, ScalarMemorySizesAndJoinMasks) {
    {
        Program p(15);
        McInst* three = p.Emit(SLoadDwordx, {p.pair, 0u, 0u}, McDst::Scalar(12));
        McInst* sixteen = p.Emit(SLoadDwordx, {p.pair, 0u, 0u}, McDst::Scalar(64));
        EXPECT_FALSE(p.Legalise()) << p.Body();
        // The destination operand itself grows from 12 to 16 bytes, so the register allocator sees
        // the fourth dword that the load overwrites. The load of 64 bytes is a real size and
        // stays.
        EXPECT_EQ(three->GetDst()->size, 16u);
        EXPECT_EQ(sixteen->GetDst()->size, 64u);
    }
    {
        Program p(15);
        // Widening is no way out for a store, since it would write a fourth dword of memory that
        // the program did not ask for.
        p.b.EmitInst(SBufferStoreDwordx, {}, {p.pair, 0u, 0u, p.Input(McDst::Scalar(12))});
        EXPECT_TRUE(p.Legalise()) << p.Body();
    }
    for (const bool laneMask : {true, false}) {
        Program p(15);
        const McValue saved = laneMask ? p.mask : p.pair;
        McInst* join = p.b.EmitInst(SCbranchJoin, {}, {saved});
        p.Legalise();
        SCOPED_TRACE(p.Body());
        EXPECT_EQ(join->GetSrc(0) != saved.operand, laneMask);
        EXPECT_EQ(join->SrcKind(0), McOperandKind::VirtualScalar);
    }
}

TEST(LoweringVisitor, SixteenBitExportsShareDwords) {
    struct ExportCase {
        uint32_t generation;
        std::function<std::array<McValue, 2>(Program&)> channels;
        const char* expected;
    };
    // The expected texts show the cheapest way for each pair. Two halves already in place need no
    // instruction, swapped halves of one register take a rotation by two bytes, and halves of two
    // registers take a byte permute.
    const ExportCase cases[] = {
        {15,
         [](Program& p) {
             return std::array{p.v.Half(1), p.v.Half(0)};
         },
         "  %v3 = v_alignbyte_b32 %v0, %v0, 2\n  color0 = exp %v3[0:2], %v3[2:2], 0, 0 channels:3 format:4\n"},
        {15,
         [](Program& p) {
             return std::array{p.v.Half(0), p.v.Half(1)};
         },
         "  color0 = exp %v0[0:2], %v0[2:2], 0, 0 channels:3 format:4\n"},
        {15,
         [](Program& p) {
             // The selector 0x07060100 reads from its lowest byte up: 0 and 1 are the low half of
             // source 1, %v0, and 6 and 7 are the high half of source 0, %v1.
             return std::array{p.v.Half(0), p.w.Half(1)};
         },
         "  %s3 = s_mov_b32 0x7060100\n  %v3 = v_perm_b32 %v1, %v0, %s3\n"
         "  color0 = exp %v3[0:2], %v3[2:2], 0, 0 channels:3 format:4\n"},
        {15,
         [](Program& p) {
             // The conversion leaves zeros above its 16-bit result, so the constant 0 in the
             // second channel is read from the upper half of the same register and no packing is
             // needed.
             return std::array{McValue(p.b.Emit(VCvtF16F32, p.v)), McValue(0u)};
         },
         "  %v3:2 = v_cvt_f16_f32 %v0\n  color0 = exp %v3:2, %v3:2[2:2], 0, 0 channels:3 format:4\n"},
        // Without a byte permute the halves are shifted into place and merged under a mask.
        {13,
         [](Program& p) {
             // v_bfi_b32 takes the bits under the mask 0xffff from its second source and the rest
             // from its third: the shifted-down half of %v0 below and the shifted-up half of %v1
             // above.
             return std::array{p.v.Half(1), p.w.Half(0)};
         },
         "  %v3 = v_lshrrev_b32 16, %v0\n  %v4 = v_lshlrev_b32 16, %v1\n  %s3 = s_mov_b32 0xffff\n"
         "  %v5 = v_bfi_b32 %s3, %v3, %v4\n  color0 = exp %v5[0:2], %v5[2:2], 0, 0 channels:3 format:4\n"},
    };
    for (const ExportCase& c : cases) {
        Program p(c.generation);
        // Built before the export, because a case may emit an instruction of its own whose result
        // the export reads.
        const std::array<McValue, 2> channels = c.channels(p);
        auto* exp = p.b.EmitAs<McExportInst>(Exp, {McDst::Fixed(McOperandKind::ColorTarget)},
                                             {channels[0], channels[1], 0u, 0u});
        exp->channelMask = 0b0011;
        exp->format = ColourExportFormat::Float16;
        p.Legalise();
        const std::string body = p.Body();
        EXPECT_EQ(body.substr(body.find('\n') + 1), c.expected);
    }
}

// A constant that a pixel shader exports in its exit block is moved into its register a block earlier, where that
// block leads only to the exit; other stages keep the move beside the export.
TEST(LoweringVisitor, AnExportedConstantOfAPixelShaderIsSetInTheBlockBeforeTheExit) {
    for (const ShaderStage stage : {ShaderStage::Pixel, ShaderStage::Compute}) {
        Program p(15, stage);
        p.Emit(VMovB32, {p.v});
        auto* exp = McBuilder::AtEnd(p.exit).EmitAs<McExportInst>(Exp, {McDst::Fixed(McOperandKind::ParameterTarget)},
                                                                  {p.v, p.w, 0x3f800000u, p.w});
        exp->channelMask = 0xf;
        p.Legalise();
        // The third source is the constant. The others are vector registers already, so this is
        // the one move that the export needs.
        const McInst* move = exp->SrcDef(2);
        ASSERT_TRUE(move && move->Is(VMovB32)) << PrintMc(p.func);
        EXPECT_EQ(move->Block(), stage == ShaderStage::Pixel ? p.body : p.exit) << PrintMc(p.func);
        EXPECT_EQ(VerifyMc(p.func), "");
    }
}

// A colour or depth export whose format is patched later gets one register for the patch, and two more when it sends
// channels of both halves; a parameter is never patched.
TEST(LoweringVisitor, ExportsWithoutAFormatGetRegistersForThePatch) {
    using enum McOperandKind;
    const struct {
        McOperandKind target;
        uint8_t channels;
        // The count includes the export's own token. Channels 0 and 2 (0b0101) lie in different
        // halves, which makes 1 + 1 + 2 = 4 destinations. Channels 0 and 1 lie in the same half
        // and give 1 + 1 = 2. Position and parameter targets keep just the token.
        uint32_t dsts;
    } kCases[] = {{ColorTarget, 0b0101, 4}, {ColorTarget, 0b0011, 2},     {DepthTarget, 0b1100, 2},
                  {DepthTarget, 0b1001, 4}, {ParameterTarget, 0b0101, 1}, {PositionTarget, 0b1111, 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.target) << " " << int{c.channels});
        Program p(15);
        auto* exp = p.b.EmitAs<McExportInst>(Exp, {McDst::Fixed(c.target)}, {p.v, p.w, p.v, p.w});
        exp->channelMask = c.channels;
        p.Legalise();
        ASSERT_EQ(exp->NumDsts(), c.dsts);
        for (uint32_t i = 1; i < c.dsts; ++i) {
            EXPECT_EQ(exp->GetDstKind(i), VirtualVector);
            EXPECT_EQ(exp->GetDst(i)->size, 4u);
        }
    }
}

// A pair of 16-bit channels is packed when either of them is sent; the other pair stays as it is.
TEST(LoweringVisitor, ASixteenBitExportPacksOnlyThePairsThatItSends) {
    Program p(15);
    auto* exp = p.b.EmitAs<McExportInst>(Exp, {McDst::Fixed(McOperandKind::ColorTarget)}, {p.v, p.w, 0x3c00u, 0x4000u});
    // Sends channel 3 alone. Its pair, channels 2 and 3, is still packed as a whole, while
    // channels 0 and 1 stay whole registers because neither is sent.
    exp->channelMask = 0b1000;
    exp->format = ColourExportFormat::Float16;
    p.Legalise();
    EXPECT_EQ(exp->Src(0), p.v);
    EXPECT_EQ(exp->Src(1), p.w);
    const McInst* both = exp->SrcDef(2);
    ASSERT_TRUE(both && both->Is(VMovB32)) << p.Body();
    // Channel 2 goes into the low half and channel 3 into the high half, so 0x3c00 and 0x4000
    // become one constant. Both sources then read this register, at byte offsets 0 and 2.
    EXPECT_TRUE(both->Src(0).IsImmediate(0x40003c00));
    for (uint32_t i : {2u, 3u}) {
        EXPECT_EQ(exp->GetSrc(i), both->GetDst());
        EXPECT_EQ(exp->GetSrcByteOffset(i), 2 * (i - 2));
        EXPECT_EQ(exp->GetSrcAccessSize(i), 2u);
    }
}

// Before the back end a scalar value stays in its registers only along a short straight way without fences.
TEST(LoweringVisitor, ScalarValuesFromOtherBlocksAreReadAgainAtTheirUse) {
    for (bool fenced : {false, true}) {
        Program p(15);
        p.func.inBackEnd = false;
        const auto [def, between, use] = p.SplitOffDefBetweenAndUse();
        // A pair of constants made in an earlier block. Without a fence on the way the reader
        // keeps this very operand, and with one it has to get the value through vector registers.
        McValue pair = McBuilder::AtEnd(def).ScalarMove(McValue::Imm64(0x500000005ull));
        if (fenced) {
            McBuilder::AtEnd(between).EmitInst(Fence, {});
        }
        // A value made of one vector register is made again at the use.
        McInst* first = McBuilder::AtEnd(def).EmitInst(VReadfirstlaneB32, {McDst::Scalar()}, {p.v});
        McInst* reader = McBuilder::AtEnd(use).EmitInst(SAndB64, {McDst::Scalar(8)}, {pair, p.pair});
        McInst* firstReader = McBuilder::AtEnd(use).EmitInst(SAddU32, {McDst::Scalar()}, {first, 1u});
        p.Legalise();
        EXPECT_EQ(VerifyMc(p.func), "");
        if (!fenced) {
            EXPECT_EQ(reader->GetSrc(0), pair.operand);
            EXPECT_EQ(firstReader->SrcDef(0), first);
            continue;
        }
        // The first-lane read is repeated in the using block straight from %v0. That is enough
        // because its source is a vector register, so no extra copy is needed in the defining
        // block.
        const McInst* again = firstReader->SrcDef(0);
        ASSERT_NE(again, first);
        EXPECT_TRUE(again->Is(VReadfirstlaneB32) && again->Block() == use && again->GetSrc(0) == p.v.operand)
            << PrintMc(*use);
        const McInst* merge = reader->SrcDef(0);
        ASSERT_TRUE(merge->Is(Merge)) << PrintMc(*use);
        EXPECT_EQ(merge->Block(), use);
        for (uint32_t k = 0; k < 2; ++k) {
            const McInst* read = merge->SrcDef(k);
            // A first-lane read yields one dword, so the pair takes two of them and a merge. Their
            // sources are vector copies in the defining block, made from bytes 0 to 3 and 4 to 7
            // of the pair, so just vector registers cross the fence.
            EXPECT_TRUE(read->Is(VReadfirstlaneB32));
            EXPECT_EQ(read->SrcDef(0)->Block(), def);
            EXPECT_EQ(read->SrcDef(0)->GetSrcByteOffset(0), 4 * k);
        }
    }
}

// A lane mask crosses a fence as lanes in a vector register, made once after its definition; a use in a phi gets its
// copy at the end of the matching predecessor.
TEST(LoweringVisitor, LaneMasksAndPhiSourcesFromOtherBlocksAreRebuiltAtTheirUse) {
    Program p(15);
    p.func.inBackEnd = false;
    const auto [def, between, use] = p.SplitOffDefBetweenAndUse();
    const McValue mask = McBuilder::AtEnd(def).CompareU32(McCond::Less, p.v, p.w);
    McInst* sum = McBuilder::AtEnd(def).EmitInst(SAddU32, {McDst::Scalar()}, {p.s, p.t});
    McBuilder::AtEnd(between).EmitInst(Fence, {});
    // This phi has one source because its block has one predecessor, the fenced one. The sum
    // therefore has to be read back at the end of that block, and not in the block that holds the
    // phi.
    McInst* phi = McBuilder::AtEnd(use).Phi(McDst::Scalar(), {McValue(sum->GetDst(0))});
    McInst* first = McBuilder::AtEnd(use).EmitInst(VCndmaskB32, {McDst::Vector()}, {mask, p.v, p.w});
    McInst* second = McBuilder::AtEnd(use).EmitInst(VCndmaskB32, {McDst::Vector()}, {mask, p.w, p.v});
    p.Legalise();
    EXPECT_EQ(VerifyMc(p.func), "");

    const McInst* lanes = nullptr;
    for (const McInst* reader : {first, second}) {
        const McInst* compare = reader->SrcDef(0);
        ASSERT_TRUE(compare && compare->Is(VCmpI32)) << PrintMc(*use);
        EXPECT_EQ(compare->Block(), use);
        EXPECT_EQ(compare->ConditionCode(), McCond::NotEqual);
        EXPECT_TRUE(compare->SrcIsImm(1) && compare->SrcImm(1) == 0);
        const McInst* select = compare->SrcDef(0);
        ASSERT_TRUE(select && select->Is(VCndmaskB32)) << PrintMc(*def);
        EXPECT_EQ(select->GetSrc(0), mask.operand);
        // The select follows the mask's definition directly, where the mask is certain to be in
        // its register, and its result is what both compares read in the later block.
        EXPECT_EQ(select->Prev(), mask.Def());
        EXPECT_EQ(lanes ? lanes : select, select) << "the lanes of one mask are made once";
        lanes = select;
    }

    const McInst* read = phi->SrcDef(0);
    ASSERT_TRUE(read && read->Is(VReadfirstlaneB32)) << PrintMc(*between);
    EXPECT_EQ(read->Block(), between);
    EXPECT_EQ(read->SrcDef(0)->Block(), def);
}

// The instructions after the first line of the body.
std::string Lowered(const Program& p) {
    // Drops the header line with the predecessors and successors, so that expected texts contain
    // instructions alone.
    const std::string body = p.Body();
    return body.substr(body.find('\n') + 1);
}

using LoweringCase = std::pair<std::function<void(Program&)>, const char*>;

// The body that each case's instructions leave on generation 15.
void ExpectLowered(std::span<const LoweringCase> cases) {
    for (const auto& [build, expected] : cases) {
        Program p(15);
        build(p);
        p.Legalise();
        // The whole text has to match, register numbers included, so an extra move or a different
        // order of new instructions shows up as a failure.
        EXPECT_EQ(Lowered(p), expected);
    }
}

// Data that is part of a dword is widened by a shift where its bytes end the dword and by an extract elsewhere; a
// buffer keeps an inline constant as its scalar offset and a scratch access none; a 32-bit flat address gets an
// upper half of 0; a wave-barrier value goes into a register of its own.
TEST(LoweringVisitor, MemoryDataAndOffsetsTakeTheFormsTheEncodingsRead) {
    // Registers are numbered as they are created. A case's own result is %v3 when it has one, and
    // what the visitor adds comes after it, so a helper printed above the result can have the
    // higher number %v4. The descriptor inputs of the buffer cases take %s3, which makes the moved
    // offset %s4.
    const LoweringCase cases[] = {
        {[](Program& p) {
             p.b.EmitInst(DsWriteB16, {McDst::Fixed(McOperandKind::LdsToken)}, {p.v, p.w.Half(1)});
         },
         "  %v3 = v_lshrrev_b32 16, %v1\n  @lds0 = ds_write_b16 %v0, %v3\n"},
        {[](Program& p) {
             p.b.EmitInst(DsWriteB16, {McDst::Fixed(McOperandKind::LdsToken)}, {p.v, p.w.Half(0)});
         },
         "  %v3 = v_bfe_u32 %v1, 0, 16\n  @lds0 = ds_write_b16 %v0, %v3\n"},
        {[](Program& p) {
             p.b.EmitInst(DsWriteB8, {McDst::Fixed(McOperandKind::LdsToken)}, {p.v, p.w.Byte(3)});
         },
         "  %v3 = v_lshrrev_b32 24, %v1\n  @lds0 = ds_write_b8 %v0, %v3\n"},
        {[](Program& p) {
             p.b.EmitInst(BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                          {p.s, 64u, p.v, p.Input(McDst::Scalar(16))});
         },
         "  %v3 = v_mov_b32 %s0\n  @uav0 = buffer_store_dword %v3, 64, %v0, %s3:16 offen\n"},
        {[](Program& p) {
             p.b.EmitInst(BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                          {p.s, 65u, p.v, p.Input(McDst::Scalar(16))});
         },
         "  %v3 = v_mov_b32 %s0\n  %s4 = s_mov_b32 0x41\n  @uav0 = buffer_store_dword %v3, %s4, %v0, %s3:16 offen\n"},
        {[](Program& p) {
             p.Emit(ScratchLoadDword, {p.v, 0u});
         },
         "  %s3 = s_mov_b32 0\n  %v3 = scratch_load_dword %v0, %s3\n"},
        {[](Program& p) { p.Emit(FlatLoadDword, {p.v}); }, "  %v4:8 = merge %v0, 0\n  %v3 = flat_load_dword %v4:8\n"},
        {[](Program& p) { p.b.EmitInst(DsGwsInit, {}, {p.v}); }, "  %v3 = v_mov_b32 %v0\n  ds_gws_init %v3\n"},
        // A 64-bit flat address in vector registers stays; a global access moves its offset into a vector register
        // only where its base is scalar.
        {[](Program& p) { p.Emit(FlatLoadDword, {p.wide}); }, "  %v3 = flat_load_dword %v2:8\n"},
        {[](Program& p) {
             // The base is a 64-bit vector address here, so the scalar offset can be used as it
             // is. With the scalar pair in the next case as the base, the offset moves to %v4
             // instead.
             p.Emit(GlobalLoadDword, {p.wide, p.s});
         },
         "  %v3 = global_load_dword %v2:8, %s0\n"},
        {[](Program& p) {
             p.Emit(GlobalLoadDword, {p.pair, p.s});
         },
         "  %v4 = v_mov_b32 %s0\n  %v3 = global_load_dword %s2:8, %v4\n"},
    };
    ExpectLowered(cases);

    // Without operand legalisation the data shares keep their forms; scratch offsets still go into registers.
    for (const bool scratch : {false, true}) {
        Program p(15);
        if (scratch) {
            p.Emit(ScratchLoadDword, {p.v, 0u});
        } else {
            p.b.EmitInst(DsWriteB16, {McDst::Fixed(McOperandKind::LdsToken)}, {p.v, p.w.Half(1)});
        }
        const std::string before = Lowered(p);
        McLoweringVisitor* visitor = McLoweringVisitor::Create(p.compiler);
        visitor->legalizeOperands = false;
        visitor->Run();
        // Turning off operand legalisation must leave the half-register store unchanged, although
        // the first case above shows that it is normally rewritten. The scratch access changes in
        // either setting.
        EXPECT_EQ(Lowered(p) != before, scratch) << Lowered(p);
    }
}

TEST(LoweringVisitor, ConstantSelectorsOfBytePermutesSimplify) {
    // Selector bytes 0 to 3 name the bytes of source 1 and 4 to 7 those of source 0. 0x03020100 is
    // therefore all of %v1 in order and 0x07060504 all of %v0, and both reduce to a move.
    const LoweringCase cases[] = {
        {[](Program& p) {
             p.Emit(VPermB32, {p.v, p.w, 0x03020100u});
         },
         "  %v3 = v_mov_b32 %v1\n"},
        {[](Program& p) {
             p.Emit(VPermB32, {p.v, p.w, 0x07060504u});
         },
         "  %v3 = v_mov_b32 %v0\n"},
        // The bytes above the one read are never picked: those that were come out as zero.
        {[](Program& p) {
             // Just byte 0 of %v1 is part of the operand, so selector 1 would pick a byte outside
             // it. It is replaced by 0x0c, which yields zero, and 0x05040100 becomes 0x05040c00.
             p.Emit(VPermB32, {p.v, p.w.Byte(0), 0x05040100u});
         },
         "  %s3 = s_mov_b32 0x5040c00\n  %v3 = v_perm_b32 %v0, %v1, %s3\n"},
        {[](Program& p) {
             // Byte 1 is first extracted to the bottom of a new register. The extract already has
             // zeros above it, so the selector can stay as it was.
             p.Emit(VPermB32, {p.v, p.w.Byte(1), 0x05040100u});
         },
         "  %v4 = v_bfe_u32 %v1, 8, 8\n  %s3 = s_mov_b32 0x5040100\n  %v3 = v_perm_b32 %v0, %v4, %s3\n"},
        {[](Program& p) {
             p.Emit(VPermB32, {p.v, p.w, p.s});
         },
         "  %v3 = v_perm_b32 %v0, %v1, %s0\n"},
    };
    ExpectLowered(cases);
}

// A negated source of a float addition or subtraction goes into the opcode, and an operation whose second source
// is no vector register exchanges its sources, with the opcode that computes the same from them.
TEST(LoweringVisitor, TwoSourceFormsFoldNegationsAndCommute) {
    const LoweringCase cases[] = {
        {[](Program& p) {
             p.Emit(VSubF32, {p.v, p.w.Neg()});
         },
         "  %v3 = v_add_f32 %v0, %v1\n"},
        {[](Program& p) {
             // -v + w equals w - v. The reversed subtraction computes source 1 minus source 0, so
             // the sources keep their places and the modifier disappears.
             p.Emit(VAddF32, {p.v.Neg(), p.w});
         },
         "  %v3 = v_subrev_f32 %v0, %v1\n"},
        {[](Program& p) {
             // No opcode computes -v - w from plain sources, so both modifiers stay and the
             // instruction uses the long form.
             p.Emit(VAddF32, {p.v.Neg(), p.w.Neg()});
         },
         "  %v3 = v_add_f32 -%v0, -%v1\n"},
        {[](Program& p) {
             p.Emit(VLshrB32, {p.v, p.s});
         },
         "  %v3 = v_lshrrev_b32 %s0, %v0\n"},
        {[](Program& p) {
             // The literal may stay because source 0 of the short form holds it. The scalar then
             // has to leave source 1, and no exchange would help, since either operand needs
             // source 0.
             p.Emit(VMulF32, {kLiteral, p.s});
         },
         "  %v4 = v_mov_b32 %s0\n  %v3 = v_mul_f32 0x40600000, %v4\n"},
    };
    ExpectLowered(cases);
}

TEST(LoweringVisitor, PackedPairsComeFromOneDword) {
    // Sources come in twos, the low lane and then the high lane of one operand. The encoding has
    // one register per operand with a choice of half for each lane, so lanes from different
    // registers have to be brought into one dword first, by the instruction that fits their type
    // and register file.
    const LoweringCase cases[] = {
        {[](Program& p) {
             p.Emit(VPkAddF16, {p.v.Half(0), p.v.Half(1), p.w.Half(0), p.w.Half(1)});
         },
         "  %v3 = v_pk_add_f16 %v0[0:2], %v0[2:2], %v1[0:2], %v1[2:2]\n"},
        {[](Program& p) {
             // Both operands are the same pair of halves, so one packed register, %v4, serves them
             // both.
             p.Emit(VPkAddF16, {p.v.Half(0), p.w.Half(1), p.v.Half(0), p.w.Half(1)});
         },
         "  %v4 = v_pack_b32_f16 %v0[0:2], %v1[2:2]\n"
         "  %v3 = v_pk_add_f16 %v4[0:2], %v4[2:2], %v4[0:2], %v4[2:2]\n"},
        {[](Program& p) {
             // The vector pair is joined by a byte permute and the scalar pair by a scalar pack,
             // so the addition reads one vector and one scalar register.
             p.Emit(VPkAddU16, {p.v.Half(0), p.w.Half(1), p.s.Half(0), p.t.Half(0)});
         },
         "  %s3 = s_mov_b32 0x7060100\n  %v4 = v_perm_b32 %v1, %v0, %s3\n  %s4 = s_pack_ll_b32_b16 %s0, %s1\n"
         "  %v3 = v_pk_add_u16 %v4[0:2], %v4[2:2], %s4[0:2], %s4[2:2]\n"},
        {[](Program& p) {
             // Equal lanes of 0x3c00 have an inline code and stay. Lanes of 0x3c00 and 0x4400
             // differ and become the dword 0x44003c00, with the low lane in the low half.
             p.Emit(VPkAddF16,
                    {McValue::Imm16(0x3C00), McValue::Imm16(0x3C00), McValue::Imm16(0x3C00), McValue::Imm16(0x4400)});
         },
         "  %v4 = v_mov_b32 0x44003c00\n  %v3 = v_pk_add_f16 0x3c00, 0x3c00, %v4[0:2], %v4[2:2]\n"},
        {[](Program& p) {
             p.Emit(VPkAddU16, {p.v.Half(0), McValue::Imm16(0)});
         },
         "  %v4 = v_and_b32 0xffff, %v0\n  %v3 = v_pk_add_u16 %v4[0:2], %v4[2:2]\n"},
        // One scalar register crosses the bus; a second goes through a vector register.
        {[](Program& p) {
             p.Emit(VPkAddU16, {p.s.Half(0), p.s.Half(1), p.t.Half(0), p.t.Half(1)});
         },
         "  %v4 = v_mov_b32 %s1\n  %v3 = v_pk_add_u16 %s0[0:2], %s0[2:2], %v4[0:2], %v4[2:2]\n"},
        // Each byte lane is spread into its half with zeros above it.
        {[](Program& p) {
             // The selector 0x0c060c01 gives the low lane byte 1 of %v0 and the high lane byte 2
             // of %v1. The 0x0c above each of them supplies the zeros that an unsigned byte needs.
             p.Emit(VPkAddU16, {p.v.Byte(1), p.w.Byte(2), p.v.Half(0), p.v.Half(1)});
         },
         "  %s3 = s_mov_b32 0xc060c01\n  %v4 = v_perm_b32 %v1, %v0, %s3\n"
         "  %v3 = v_pk_add_u16 %v4[0:2], %v4[2:2], %v0[0:2], %v0[2:2]\n"},
        // The pack applies the absolute value, and the lanes read plain halves.
        {[](Program& p) {
             p.Emit(VPkAddF16, {p.v.Half(0).Abs(), p.w.Half(1), p.v.Half(0), p.v.Half(1)});
         },
         "  %v4 = v_pack_b32_f16 |%v0[0:2]|, %v1[2:2]\n  %v3 = v_pk_add_f16 %v4[0:2], %v4[2:2], %v0[0:2], %v0[2:2]\n"},
        // A lane in the upper half of its dword is brought down before the constant lane is put beside it.
        {[](Program& p) {
             p.Emit(VPkAddU16, {p.v.Half(1), McValue::Imm16(0)});
         },
         "  %v4 = v_lshrrev_b32 16, %v0\n  %v5 = v_and_b32 0xffff, %v4\n  %v3 = v_pk_add_u16 %v5[0:2], %v5[2:2]\n"},
        // Each byte goes to the top of its lane, and a shift of both lanes brings it down with its sign.
        {[](Program& p) {
             // Here the zero bytes lie below: 0x060c010c puts each byte in bits 8 to 15 of its
             // lane. The arithmetic shift by 8 then fills the upper byte with copies of the sign
             // bit.
             p.Emit(VPkAddI16, {p.v.Byte(1, McExtension::Sign), p.w.Byte(2, McExtension::Sign)});
         },
         "  %s3 = s_mov_b32 0x60c010c\n  %v4 = v_perm_b32 %v1, %v0, %s3\n"
         "  %v5 = v_pk_ashrrev_i16 8, 8, %v4[0:2], %v4[2:2]\n  %v3 = v_pk_add_i16 %v5[0:2], %v5[2:2]\n"},
        // A scalar lane beside a constant takes the one scalar read: the constant goes above it.
        {[](Program& p) {
             // Shifting %s0 up by 16 and adding 7 below it puts the lanes in the opposite order,
             // so the addition reads the upper half for its low lane and the lower half for its
             // high lane.
             p.Emit(VPkAddU16, {p.s.Half(0), McValue::Imm16(7), p.t.Half(0), p.t.Half(1)});
         },
         "  %s3 = s_lshl_b32 %s0, 16\n  %s4 = s_or_b32 7, %s3\n  %v4 = v_mov_b32 %s1\n"
         "  %v3 = v_pk_add_u16 %s4[2:2], %s4[0:2], %v4[0:2], %v4[2:2]\n"},
        // A constant low lane: the register lane is put above it.
        {[](Program& p) {
             p.Emit(VPkAddU16, {McValue::Imm16(7), p.v.Half(0)});
         },
         "  %v4 = v_lshlrev_b32 16, %v0\n  %v5 = v_or_b32 7, %v4\n  %v3 = v_pk_add_u16 %v5[0:2], %v5[2:2]\n"},
        {[](Program& p) {
             p.Emit(VPkAddU16, {McValue::Imm16(0), p.s.Half(0)});
         },
         "  %s3 = s_and_b32 0xffff, %s0\n  %v3 = v_pk_add_u16 %s3[2:2], %s3[0:2]\n"},
        // Two scalar lanes, the low one from an upper half and the high one from a lower half: the pack reads them
        // the other way round, and the pair reads it swapped.
        {[](Program& p) {
             // s_pack_lh_b32_b16 puts the low half of its first source below the high half of its
             // second. That gives %s1's half below and %s0's above, the reverse of what was asked
             // for, and the swapped reads correct it.
             p.Emit(VPkAddU16, {p.s.Half(1), p.t.Half(0)});
         },
         "  %s3 = s_pack_lh_b32_b16 %s1, %s0\n  %v3 = v_pk_add_u16 %s3[2:2], %s3[0:2]\n"},
    };
    ExpectLowered(cases);
}

// A modified move of a literal: the literal goes into a register by a plain move, and the maximum alone applies the
// modifiers, so that a negation is applied once; the 16-bit move too, which has no form that holds a literal.
TEST(LoweringVisitor, AModifiedMoveOfALiteralAppliesItsModifiersOnce) {
    // If the move of the literal applied the negation as well, the maximum would negate it a
    // second time and yield 3.5 instead of -3.5. The register therefore holds the plain
    // 0x40600000.
    const LoweringCase cases[] = {
        {[](Program& p) { p.Emit(VMovB32, {McValue(kLiteral).Neg()}); },
         "  %s3 = s_mov_b32 0x40600000\n  %v3 = v_max_f32 -%s3, -%s3\n"},
        {[](Program& p) { p.Emit(VMovB16, {McValue::Imm16(0x4b00).Neg()}, McDst::Vector(2)); },
         "  %s3 = s_mov_b32 0x4b00\n  %v3:2 = v_max_f16 -%s3, -%s3\n"},
    };
    ExpectLowered(cases);
}

TEST(LoweringVisitor, APackedInterpolationBecomesOneForEachHalf) {
    Program p(15);
    const McValue attribute = p.Input(McDst::Fixed(McOperandKind::Attribute));
    auto& packed =
        *p.Vop(VPkInterpP2F16, {attribute, attribute, p.v, p.w, p.s, p.Input(McDst::M0())}).As<McInterpInst>();
    // This flag belongs to the upper of the two results. After the split it must turn up as
    // highHalf on the high instruction and leave the low one clear.
    packed.highHalfOfUpper = true;
    McOperand* result = packed.GetDst();
    // Marks the place after the packed instruction, so the test can tell that the replacement was
    // inserted there and not at the end of the block.
    const McInst* after = p.Emit(VMovB32, {p.w});
    p.hwInfo.flags.Set(ShaderFlag::DebugInfo);
    p.compiler.backEnd.layout = ShaderRegLayout::Create(p.compiler);
    ScDebugInfoTracker& tracker = p.compiler.GetLayout().debugTracker;
    tracker.Record(static_cast<int32_t>(packed.Id()), 7, 0, 1);
    // Read while the packed instruction is still in the function, because the checks below need
    // its number after it has been replaced.
    const int32_t packedId = static_cast<int32_t>(packed.Id());
    p.Legalise();
    const auto& high = *result->def->As<McInterpInst>();
    EXPECT_EQ(high.Next(), after);
    EXPECT_TRUE(tracker.HasRecords(static_cast<int32_t>(high.Id())));
    EXPECT_FALSE(tracker.HasRecords(packedId));
    // The high half writes bytes 2 and 3 and keeps the rest of its appended source, which is the
    // result of the low half. This link also puts the low instruction first, and the old result
    // operand belongs to the high one.
    const auto& low = *high.SrcDef(high.FixedSrcCount())->As<McInterpInst>();
    EXPECT_TRUE(high.Is(VInterpP2F16) && low.Is(VInterpP2F16));
    EXPECT_FALSE(low.highHalf);
    EXPECT_TRUE(high.highHalf);
    EXPECT_EQ(high.dstByteOffset, 2);
    EXPECT_EQ(high.dstWidth, 2);
    EXPECT_EQ(low.GetSrc(2), p.v.operand);
    EXPECT_EQ(high.GetSrc(2), p.w.operand);
    // The coordinate went into a vector register for both.
    EXPECT_TRUE(IsVectorKind(low.SrcKind(1)) && IsVectorKind(high.SrcKind(1)));
    EXPECT_EQ(VerifyMc(p.func), "");
}

TEST(EarlyExpansion, ExportsAreConvertedToTheirFormat) {
    Program p(15);
    auto* exp = p.b.EmitAs<McExportInst>(Exp, {McDst::Fixed(McOperandKind::ColorTarget)},
                                         {p.v.Half(0), p.v.Half(1), p.w.Half(0), p.w.Half(1)});
    // Channel 3 alone is requested. The conversion works on a pair, so the printed mask is 12,
    // channels 2 and 3, and the pair of channels 0 and 1 passes through unconverted.
    exp->channelMask = 0b1000;
    exp->halfSources = true;
    exp->format = ColourExportFormat::Unorm16;
    // Runs the early expansion on its own, without the lowering visitor, so the sources still
    // appear as the halves that the conversion produces.
    RunExpandVisitor(p.func, *McEarlyExpandVisitor::Create(p.compiler));
    const std::string body = p.Body();
    EXPECT_EQ(body.substr(body.find('\n') + 1),
              "  %v3 = v_cvt_pknorm_u16_f16 %v1[0:2], %v1[2:2]\n"
              "  color0 = exp %v0[0:2], %v0[2:2], %v3[0:2], %v3[2:2] channels:12 half format:5\n");
}

}  // namespace
}  // namespace yub::sc

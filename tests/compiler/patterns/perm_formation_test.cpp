// Whole-byte shuffles made one byte permute, on the instructions alone: the selector each chain gives, with its data
// operands in one register or two, and the chains of scalar registers that stay on the scalar unit.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "compiler/core/compiler.h"
#include "tests/compiler/patterns/one_pattern.h"

namespace yub::sc {
namespace {

using enum McOp;

// The selector of the permute that the pattern put in the root's place, or none when it did not fire.
std::optional<uint32_t> RunPattern(test::McProgram& p, uint32_t number, const McValue& root) {
    // Taken before the pass runs, because the permute takes over this operand while the
    // instruction that defined it is replaced. Afterwards def leads to the new instruction.
    const McOperand* result = root.operand;
    // Gives the root a reader, so its result is in use when the pass looks at the chain.
    p.b.Emit(VAddU32, root, 1u);
    if (test::RunOnePattern(p, number) == 0) {
        return std::nullopt;
    }
    EXPECT_TRUE(result->def->Is(VPermB32)) << PrintMc(p.func);
    return result->def->SrcImm(2);
}

// One row of the table: how to build the chain, whether both data operands are the same register,
// and the selector expected. An empty selector means that the pattern must not fire.
struct Chain {
    uint32_t pattern;
    std::function<McValue(McBuilder&, const McValue& a, const McValue& b)> build;
    bool sameRegister;
    std::optional<uint32_t> selector;
};

TEST(PermFormation, EachWholeByteChainGivesItsSelector) {
    // Selector bytes 00 to 03 name bytes of the permute's second source, 04 to 07 of its first,
    // and 0C a zero, with the lowest result byte on the right. In the first row, byte 0 comes from
    // y (00) and byte 1 from x (05), and the upper two are cleared, hence 0x0C0C0500.
    const Chain chains[] = {
        {294,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             return b.Emit(VOrB32, b.Emit(VAndB32, x, 0xFF00u), b.Emit(VAndB32, y, 0xFFu));
         },
         false, 0x0C0C0500},
        {294,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             // This mask keeps two bytes of x instead of one, and the pattern leaves the chain
             // alone.
             return b.Emit(VOrB32, b.Emit(VAndB32, x, 0xFFFF00u), b.Emit(VAndB32, y, 0xFFu));
         },
         false, std::nullopt},
        {295,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             return b.Emit(VOrB32, b.Emit(VLshrB32, x, 24u), b.Emit(VLshlB32, y, 8u));
         },
         false, 0x02010007},
        {295,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             // A 32-bit shift uses only the low five bits of its amount, so 48 acts as 16. The
             // selector must come from the reduced amount: y lands in the upper half as 0100,
             // above the upper half of x, 0706.
             return b.Emit(VOrB32, b.Emit(VLshrB32, x, 16u), b.Emit(VLshlB32, y, 48u));
         },
         false, 0x01000706},
        {295,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             // The shifts add up to 32 here too, yet 295 turns this pair down, while 296 below
             // accepts 24 and 8 with the left shift first.
             return b.Emit(VOrB32, b.Emit(VLshrB32, x, 8u), b.Emit(VLshlB32, y, 24u));
         },
         false, std::nullopt},
        {296,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             return b.Emit(VOrB32, b.Emit(VLshlB32, x, 16u), b.Emit(VLshrB32, y, 16u));
         },
         false, 0x05040302},
        {296,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             return b.Emit(VOrB32, b.Emit(VLshlB32, x, 24u), b.Emit(VLshrB32, y, 8u));
         },
         false, 0x04030201},
        {297,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             return b.Emit(VOrB32, b.Emit(VLshlB32, x, 24u), b.Emit(VAndB32, y, 0xFF00u));
         },
         false, 0x040C010C},
        {298,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             // The inner permute names the low bytes of y as 04 and 05. In the combined one y is
             // the second source, so they are renumbered to 00 and 01, while 04 and 05 now mean x.
             return b.Emit(VOrB32, b.Emit(VLshlB32, x, 16u), b.Emit(VPermB32, y, y, 0x0C0C0504u));
         },
         false, 0x05040100},
        {298,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             // Here the inner permute also fills byte 2, where the shifted x puts its byte 0. An
             // or of two live bytes is not a choice between them, so no selector can express it.
             return b.Emit(VOrB32, b.Emit(VLshlB32, x, 16u), b.Emit(VPermB32, y, y, 0x0C050504u));
         },
         false, std::nullopt},
        {299,
         [](McBuilder& b, const McValue& x, const McValue&) {
             const McValue masked = b.Emit(VAndB32, x, 0x00FF00FFu);
             // Aligning a register with itself rotates it, here right by one byte. The masked
             // bytes, from low to high x0, 0, x2, 0, become 0, x2, 0, x0, which reads as
             // 0x000C020C.
             return b.Emit(VAlignbitB32, masked, masked, 8u);
         },
         true, 0x000C020C},
        {300,
         [](McBuilder& b, const McValue& x, const McValue&) {
             const McValue masked = b.Emit(VAndB32, x, 0x00FF00FFu);
             return b.Emit(VAlignbyteB32, masked, masked, 4u);
         },
         true, std::nullopt},
        {301,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             // The shifted operand y becomes the permute's first source and the masked x its
             // second, so y appears as 04 to 06 and x as 00. The next row builds the same chain
             // from one register, and there the selector names its bytes by the low numbers only.
             return b.Emit(VOrB32, b.Emit(VAndB32, x, 0xFFu), b.Emit(VLshlB32, y, 8u));
         },
         false, 0x06050400},
        {301,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             return b.Emit(VOrB32, b.Emit(VAndB32, x, 0xFFu), b.Emit(VLshlB32, y, 8u));
         },
         true, 0x02010000},
        {302,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             // The insert takes bytes 1 and 3 from y, where its mask is set, and the others from
             // the masked x. That gives 07 and 05 for y, 02 and 00 for x.
             return b.Emit(VBfiB32, 0xFF00FF00u, y, b.Emit(VAndB32, x, 0x00FF00FFu));
         },
         false, 0x07020500},
        {303,
         [](McBuilder& b, const McValue& x, const McValue&) {
             // The low half of the result is the upper half of x, bytes 2 and 3. The high half is
             // the low half of x shifted right by 8, bytes 1 and 2, so byte 2 occurs twice in the
             // selector.
             return b.Emit(VAlignbitB32, b.Emit(VLshrB32, x, 8u), x, 16u);
         },
         true, 0x02010302},
        {304,
         [](McBuilder& b, const McValue& x, const McValue&) {
             return b.Emit(VAndB32, b.Emit(VLshlB32, x, 8u), 0xFFFFFF00u);
         },
         true, 0x0201000C},
        {305,
         [](McBuilder& b, const McValue& x, const McValue&) {
             return b.Emit(VAndB32, b.Emit(VLshrB32, x, 16u), 0xFFFFu);
         },
         true, 0x0C0C0302},
        {306,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             return b.Emit(VBfiB32, 0xFFFFFF00u, b.Emit(VLshlB32, x, 8u), y);
         },
         false, 0x06050400},
        {306,
         [](McBuilder& b, const McValue& x, const McValue& y) {
             return b.Emit(VBfiB32, 0xFFFFFF00u, b.Emit(VLshlB32, x, 8u), y);
         },
         true, 0x02010000},
    };
    for (const Chain& c : chains) {
        SCOPED_TRACE(testing::Message() << c.pattern << (c.sameRegister ? ", one register" : ", two registers"));
        test::McProgram p(15);
        const McValue x = p.Input();
        // For one register y is the very value x, so both ends of the chain read the same operand.
        const McValue y = c.sameRegister ? x : p.Input();
        EXPECT_EQ(RunPattern(p, c.pattern, c.build(p.b, x, y)), c.selector) << PrintMc(p.func);
    }
}

// Two scalar registers combined stay where they are; one vector register among them lets the permute form.
TEST(PermFormation, ChainsOfTwoScalarRegistersStay) {
    for (const bool bothScalar : {false, true}) {
        test::McProgram p(15);
        const McValue x = p.Input(McDst::Scalar());
        const McValue y = bothScalar ? p.Input(McDst::Scalar()) : p.Input();
        // The same chain as the first row of the table above, which fires on vector inputs, so
        // only the register class can decide the outcome.
        const McValue root = p.b.Emit(VOrB32, p.b.Emit(VAndB32, x, 0xFF00u), p.b.Emit(VAndB32, y, 0xFFu));
        EXPECT_EQ(RunPattern(p, 294, root).has_value(), !bothScalar) << PrintMc(p.func);
    }
}

}  // namespace
}  // namespace yub::sc

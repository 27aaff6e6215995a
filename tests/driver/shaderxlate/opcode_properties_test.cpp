#include <gtest/gtest.h>

#include <set>

#include "driver/shaderxlate/opcode_table.h"
#include "tests/support/shaderxlate/translation.h"

namespace yub::test {
namespace {

// The opcodes of the token format whose saturate bit means something, and the declarations and section markers whose
// token has no precise mask, as the token format lists them.
const std::set<uint32_t> kSaturating = {0,   11,  12,  14,  15,  16,  17,  25,  26,  47,  50,  51,  52,
                                        54,  55,  56,  64,  65,  66,  67,  68,  75,  77,  122, 123, 124,
                                        125, 129, 191, 192, 193, 194, 199, 200, 210, 211, 212};

bool WithoutPreciseMask(uint32_t opcode) {
    return opcode == 53 || (opcode >= 88 && opcode <= 106) || (opcode >= 113 && opcode <= 116) ||
           (opcode >= 143 && opcode <= 162) || opcode == 206;
}

TEST(OpcodeProperties, AnswerForEveryOpcodeValue) {
    ASSERT_EQ(kSaturating.size(), 37u);
    for (uint32_t opcode = 0; opcode < 300; ++opcode) {
        const auto op = static_cast<dxbc::Opcode>(opcode);
        EXPECT_EQ(DxbcOpcodeAllowsSaturate(op), kSaturating.count(opcode) == 1) << opcode;
        EXPECT_EQ(DxbcOpcodeHasPreciseMask(op), !WithoutPreciseMask(opcode)) << opcode;
    }
}

// The decoder reads the saturate bit only where the opcode accepts it.
TEST(OpcodeProperties, DecodeTheSaturateBitOnlyWhereAllowed) {
    EXPECT_EQ(Disassemble("ps_5_0; mov_sat r0.x, r1.x; iadd_sat r0.y, r1.y, r1.z; ret"),
              "mov_sat r0.x, r1.x\niadd r0.y, r1.y, r1.z\nret\n");
}

}  // namespace
}  // namespace yub::test

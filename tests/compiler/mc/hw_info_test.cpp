/*
 * Checks that the client's optional hardware word is handed on unchanged, negative or not, and
 * that an absent word reads as -1.
 */
#include <gtest/gtest.h>

#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

TEST(McHwInfo, HandsOnTheClientsWordForTheBackEndOrMinusOne) {
    test::McProgram p;
    for (int32_t word : {7, -5}) {
        p.hwInfo.hwSpecialWord = word;
        EXPECT_EQ(p.isa.ClientHwWord27(), word);
    }
    p.hwInfo.hwSpecialWord.reset();
    EXPECT_EQ(p.isa.ClientHwWord27(), -1);
}

}  // namespace
}  // namespace yub::sc

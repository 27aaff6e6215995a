#include "tests/support/reference/interpreter.h"

#include <gtest/gtest.h>

#include "tools/dxbc/assembler.h"

namespace yub::test::reference {
namespace {

struct Computed {
    Outcome outcome;
    std::vector<Value> words;
};

Computed Compute(const std::string& body, int threads = 1) {
    Bindings bindings;
    bindings.uavs[{0}].words.assign(4, 0u);
    Outcome outcome = RunCompute(dxbc::ParseAssembly("cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 16; dcl_thread_group " +
                                                     std::to_string(threads) + ", 1, 1; " + body),
                                 bindings);
    return {outcome, bindings.uavs[{0}].words};
}

Value ResultOf(const std::string& body) {
    return Compute(body + "; store_raw u0.x, l(0), r0.x").words[0];
}

TEST(Reference, GivesDirect3DsResults) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"udiv r0.x, null, l(7), l(0)", ~0u},
        {"imul r0.x, null, l(-2), l(3)", ~0u},
        {"ibfe r0.x, l(4), l(4), l(0xF0)", ~0u},
        {"bfi r0.x, l(8), l(28), l(0xFF), l(1)", 0xF0000001},
        {"firstbit_shi r0.x, l(-2)", 31},
        {"ftoi r0.x, l(nan)", 0},
        {"ftou r0.x, l(1e20)", ~0u},
        {"add r0.x, l(1), l(1)", 0},
        {"round_ne r0.x, l(2.5)", 0x40000000},
        {"min r0.x, l(nan), l(2.0)", 0x40000000},
        {"ne r0.x, l(nan), l(nan)", ~0u},
        {"f32tof16 r0.x, l(1e9)", 0x7BFF},
        {"mul r0.x, l(0.1), l(3.0)", 0x3E99999A},
        {"dmul r1.zw, d(1.5), -d(2.0); dtoi r0.x, r1.zwzw", 0xFFFFFFFD},
        {"mov r0.x, l(0); loop; iadd r0.x, r0.x, l(3); ult r0.y, r0.x, l(10); continuec_nz r0.y; break; endloop", 12},
        {"switch l(2); case l(1); mov r0.x, l(5); break; default; mov r0.x, l(6); break; endswitch", 6},
    };
    for (auto [body, bits] : cases) {
        Value result = ResultOf(body);
        EXPECT_TRUE(result.IsKnown() && result.bits == bits) << body << " gives " << result.ToString();
    }
}

TEST(Reference, AllowsJustTheFreedomThatAnImplementationHas) {
    Value third = ResultOf("rcp r0.x, l(3.0)");
    EXPECT_TRUE(third.Allows(third.bits + 2));
    EXPECT_FALSE(third.Allows(third.bits + 16));
    EXPECT_TRUE(ResultOf("rcp r0.x, l(3.0); lt r0.x, r0.x, l(0.5)").IsKnown());
    EXPECT_FALSE(ResultOf("rcp r0.x, l(2.0); lt r0.x, r0.x, l(0.5)").IsKnown());
    EXPECT_FALSE(ResultOf("sqrt r0.x, l(-1.0)").Allows(0));
    EXPECT_FALSE(Compute("if_z r0.x; endif").outcome.IsDefined());
    EXPECT_FALSE(Compute("loop; endloop").outcome.IsDefined());
}

TEST(Reference, OnlyRacesMakeMemoryUndefined) {
    const std::string exchange =
        "ishl r0.x, vThreadID.x, l(2); store_raw g0.x, r0.x, vThreadID.x; xor r0.y, r0.x, l(4); ";
    const std::string readBack = "ld_raw r0.y, r0.y, g0.x; store_raw u0.x, r0.x, r0.y";
    EXPECT_EQ(Compute(exchange + "sync_g_t; " + readBack, 4).words, (std::vector<Value>{1u, 0u, 3u, 2u}));
    EXPECT_EQ(Compute(exchange + readBack, 4).words, std::vector<Value>(4));
    EXPECT_EQ(Compute("atomic_iadd u0, l(0), vThreadID.x; store_raw u0.x, l(4), vThreadID.x", 4).words,
              (std::vector<Value>{6u, Value(), 0u, 0u}));
}

// Each element of an interface calls the body that the call site names in the table bound to the element's slot.
TEST(Reference, CallsThroughTheTableBoundToEachInterfaceSlot) {
    const dxbc::Program program = dxbc::ParseAssembly(R"(cs_5_0; dcl_uav_raw u0; dcl_temps 1
        dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2; dcl_function_body fb3
        dcl_function_table ft0 = {fb0, fb1}; dcl_function_table ft1 = {fb2, fb3}
        dcl_interface_dynamicindexed fp0[2][2] = {ft0, ft1}; dcl_thread_group 1, 1, 1; mov r0.x, l(1)
        fcall fp0[0][1]; fcall fp0[r0.x + 0][0]; ret; label fb0; store_raw u0.x, l(0), l(10); ret
        label fb1; store_raw u0.x, l(4), l(11); ret; label fb2; store_raw u0.x, l(8), l(12); ret
        label fb3; store_raw u0.x, l(12), l(13); ret)");
    const auto run = [&](std::vector<uint32_t> tables) {
        Bindings bindings;
        bindings.uavs[{0}].words.assign(4, 0u);
        bindings.interfaceTables = std::move(tables);
        return std::pair(RunCompute(program, bindings), bindings.uavs[{0}].words);
    };
    EXPECT_EQ(run({0, 1}).second, (std::vector<Value>{0u, 11u, 12u, 0u}));
    EXPECT_EQ(run({1, 0}).second, (std::vector<Value>{10u, 0u, 0u, 13u}));
    EXPECT_FALSE(run({0}).first.IsDefined());  // the second slot has no table
}

}  // namespace
}  // namespace yub::test::reference

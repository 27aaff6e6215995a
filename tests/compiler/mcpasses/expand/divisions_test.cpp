// Every division and remainder expansion, by a register and by each kind of constant, against host arithmetic.

#include <limits>
#include <random>

#include "tests/compiler/mcpasses/expand/expand_fixture.h"

namespace yub::test {
namespace {

using Reference = uint64_t (*)(uint64_t n, uint64_t d);

// Unsigned, so that a reference returning it widens to 0x0000000080000000 and not to a value with
// its upper half set.
constexpr uint32_t kIntMin32 = 0x80000000;
constexpr uint64_t kIntMin64 = uint64_t{1} << 63;

// What a division by zero gives: all ones unsigned, and the extreme of the dividend's sign signed.
uint64_t DivU32(uint64_t n, uint64_t d) {
    // Only the low halves count. CheckVectorByRegister passes negated divisors as 64-bit values,
    // so 0 - 3 arrives as 0xfffffffffffffffd and is used here as 0xfffffffd.
    return uint32_t(d) == 0 ? 0xffffffff : uint32_t(n) / uint32_t(d);
}
uint64_t ModU32(uint64_t n, uint64_t d) {
    // The remainder by zero is all ones too, not the dividend.
    return uint32_t(d) == 0 ? 0xffffffff : uint32_t(n) % uint32_t(d);
}
uint64_t DivI32(uint64_t n64, uint64_t d64) {
    const auto n = int32_t(n64), d = int32_t(d64);
    if (d == 0) {
        // A zero dividend counts as positive, so 0 / 0 gives 0x7fffffff.
        return n < 0 ? kIntMin32 : 0x7fffffff;
    }
    // INT32_MIN / -1 overflows in C++, so it is answered before the host divides, with the largest
    // positive value. The cast to uint32_t keeps the upper half zero: -7 / 3 is -2 and returns
    // 0x00000000fffffffe, which is the form in which the checks assemble a 32-bit result.
    return n == INT32_MIN && d == -1 ? 0x7fffffff : uint32_t(n / d);
}
uint64_t ModI32(uint64_t n64, uint64_t d64) {
    const auto n = int32_t(n64), d = int32_t(d64);
    if (d == 0) {
        return n < 0 ? kIntMin32 : 0x7fffffff;
    }
    // Any remainder by -1 is 0, but INT32_MIN % -1 is undefined on the host, so -1 never reaches
    // the operator.
    return d == -1 ? 0 : uint32_t(n % d);
}
uint64_t DivU64(uint64_t n, uint64_t d) {
    return d == 0 ? ~uint64_t{0} : n / d;
}
uint64_t ModU64(uint64_t n, uint64_t d) {
    return d == 0 ? ~uint64_t{0} : n % d;
}
// Unlike the 32-bit forms, INT64_MIN / -1 stays INT64_MIN.
uint64_t DivI64(uint64_t n64, uint64_t d64) {
    const auto n = int64_t(n64), d = int64_t(d64);
    if (d == 0) {
        return n < 0 ? kIntMin64 : kIntMin64 - 1;
    }
    // The negation is done unsigned, where it wraps: 0 - 0x8000000000000000 is the same value
    // again. The signed division would overflow there.
    return d == -1 ? 0 - n64 : uint64_t(n / d);
}
uint64_t ModI64(uint64_t n64, uint64_t d64) {
    const auto n = int64_t(n64), d = int64_t(d64);
    if (d == 0) {
        return n < 0 ? kIntMin64 : kIntMin64 - 1;
    }
    // As in the 32-bit form, -1 is kept away from the host's operator because INT64_MIN % -1 is
    // undefined.
    return d == -1 ? 0 : uint64_t(n % d);
}

// An opcode with the host function that predicts its result. `wide` selects 64-bit operands, the
// matching edge and constant tables, and a result of two registers.
struct Operation {
    McOp opcode;
    Reference reference;
    bool wide;
};

// The order matters: Vector32 picks the signed forms for CheckFolded by index, 2 for the quotient
// and 3 for the remainder. kScalar32 is indexed the same way.
constexpr Operation kVector32[] = {
    {VDivU32, DivU32, false}, {VModU32, ModU32, false}, {VDivI32, DivI32, false}, {VModI32, ModI32, false}};
constexpr Operation kVector64[] = {
    {VDivU64, DivU64, true}, {VModU64, ModU64, true}, {VDivI64, DivI64, true}, {VModI64, ModI64, true}};
constexpr Operation kScalar32[] = {
    {SDivU32, DivU32, false}, {SModU32, ModU32, false}, {SDivI32, DivI32, false}, {SModI32, ModI32, false}};
constexpr Operation kScalar64[] = {{SDivU64, DivU64, true}, {SDivI64, DivI64, true}};

// The upper values double as small negatives for the signed forms, such as 0xfffffff9 for -7. The
// table must stay shorter than a wave of 64 lanes for CheckVectorByConstant to reach every entry
// and still have lanes left for random dividends.
const std::vector<uint64_t> kEdges32 = {0,          1,          2,          3,          5,          7,
                                        8,          14,         641,        0xffff,     0x10000,    0x7ffffffe,
                                        0x7fffffff, 0x80000000, 0x80000001, 0xaaaaaaab, 0xfffffff9, 0xfffffffc,
                                        0xfffffffd, 0xfffffffe, 0xffffffff};
// Many of these sit around the border between the two dwords, such as 0xffffffff, 0x100000000 and
// 0x100000001, where a carry or a borrow between the halves shows.
const std::vector<uint64_t> kEdges64 = {0,
                                        1,
                                        2,
                                        3,
                                        7,
                                        641,
                                        0xffffffff,
                                        0x100000000,
                                        0x100000001,
                                        uint64_t{1} << 40,
                                        (uint64_t{1} << 40) + 1,
                                        uint64_t{1} << 62,
                                        0x7fffffffffffffff,
                                        kIntMin64,
                                        kIntMin64 + 1,
                                        0xffffffff00000000,
                                        0 - uint64_t{7},
                                        0 - uint64_t{4},
                                        0 - uint64_t{2},
                                        ~uint64_t{0}};
// Divisors whose refined reciprocal estimate is one below the floor of 2^32 / d, so that the first quotient of the
// largest dividends is two short (found by a sweep of every divisor).
const std::vector<uint64_t> kShortEstimates32 = {16976155, 19259943, 45210182, 286331153, 306783378, 330382097};

// Powers of two, the special divisors and those of each multiplier form.
const std::vector<uint64_t> kConstants32 = {0,   1,  2,          8,          0x80000000, 3,          7,          14,
                                            641, 10, 0x7fffffff, 0xffffffff, 0xfffffffd, 0xfffffffc, 0xfffffff9, 25};
const std::vector<uint64_t> kConstants64 = {
    0, 1, 2, uint64_t{1} << 40, kIntMin64, uint64_t{1} << 62, 3, 0 - uint64_t{1}, 0 - uint64_t{4}, 0xffffffff};

// Pairs of edge values, and random ones, whose wide halves are as random as their low ones.
std::vector<std::pair<uint64_t, uint64_t>> Cases(const std::vector<uint64_t>& edges, bool wide) {
    // The 21 narrow edges give 441 pairs and the 20 wide ones 400, followed by 512 random pairs.
    // The edge pairs come first, and CheckScalar relies on that when it cuts the list short.
    std::vector<std::pair<uint64_t, uint64_t>> cases;
    for (uint64_t n : edges) {
        for (uint64_t d : edges) {
            cases.emplace_back(n, d);
        }
    }
    // A fixed seed gives the same cases in every run and for every generation, so a failure can be
    // repeated.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 512; ++i) {
        uint64_t n = random(), d = random();
        // Small divisors and quotients matter most.
        d >>= random() % (wide ? 64 : 32);
        if (!wide) {
            n = uint32_t(n);
            d = uint32_t(d);
        }
        cases.emplace_back(n, d);
    }
    return cases;
}

// The immediate gets the width of the operation's operands; a narrow one keeps the low dword.
McValue Imm(uint64_t value, bool wide) {
    return wide ? McValue::Imm64(value) : McValue(uint32_t(value));
}

uint64_t Truncate(uint64_t value, bool wide) {
    return wide ? value : uint32_t(value);
}

// The parameter is the generation that each program is built for. Operands enter in registers 0
// and 2, a wide one taking the next register as well, and results leave in 4 and 5. All of these
// lie below kFixedRegisters, so the allocator never puts a virtual register on them.
class Divisions : public testing::TestWithParam<uint32_t> {
protected:
    // One program; the cases go 64 to a wave.
    void CheckVectorByRegister(const Operation& op) {
        ExpandedProgram p(GetParam());
        const uint32_t dwords = op.wide ? 2 : 1;
        const McValue n = p.Input(Vgpr(0, dwords)), d = p.Input(Vgpr(2, dwords));
        p.StoreVector(p.Op(op.opcode, {n, d}), 4);
        ASSERT_TRUE(p.Build());
        auto cases = Cases(op.wide ? kEdges64 : kEdges32, op.wide);
        // Each of these divisors meets three large dividends, as itself and negated for the signed
        // forms. That adds 6 * 3 * 2 = 36 cases to the 953 narrow ones. The negated value has its
        // upper half set, which is harmless because a narrow program takes only v0 and v2 as
        // inputs.
        for (uint64_t d : op.wide ? std::vector<uint64_t>{} : kShortEstimates32) {
            for (uint64_t n : {0xffffffffu, 0xfffffffeu, 0x80000000u}) {
                cases.emplace_back(n, d);
                cases.emplace_back(n, 0 - d);
            }
        }
        for (size_t first = 0; first < cases.size(); first += sim::kWaveLanes) {
            sim::WaveStart start;
            for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
                // The last wave is rarely full: 989 cases fill 15 waves and leave 29 for the
                // sixteenth. Its other lanes repeat the last case so that the index stays in
                // range, and the checking loop below stops before them.
                const auto [nValue, dValue] = cases[std::min(first + lane, cases.size() - 1)];
                start.vgprs[0][lane] = uint32_t(nValue);
                start.vgprs[1][lane] = uint32_t(nValue >> 32);
                start.vgprs[2][lane] = uint32_t(dValue);
                start.vgprs[3][lane] = uint32_t(dValue >> 32);
            }
            const sim::WaveResult result = p.RunWith(start);
            for (uint32_t lane = 0; lane < sim::kWaveLanes && first + lane < cases.size(); ++lane) {
                const auto [nValue, dValue] = cases[first + lane];
                // The upper half stays zero for a narrow operation, to match the zero-extended
                // reference.
                const uint64_t got = result.vgprs[4][lane] | (op.wide ? uint64_t{result.vgprs[5][lane]} << 32 : 0);
                ASSERT_EQ(got, op.reference(nValue, dValue))
                    << OpInfo(op.opcode).mnemonic << " " << std::hex << nValue << ", " << dValue;
            }
        }
    }

    // A program for each constant, and a wave of dividends; then both operands immediate.
    void CheckVectorByConstant(const Operation& op) {
        const auto& edges = op.wide ? kEdges64 : kEdges32;
        // The constant is part of the instruction, and its value decides how the division is
        // expanded, so each one needs a program of its own.
        for (uint64_t c : op.wide ? kConstants64 : kConstants32) {
            SCOPED_TRACE(testing::Message() << OpInfo(op.opcode).mnemonic << " by " << std::hex << c);
            ExpandedProgram p(GetParam());
            const McValue n = p.Input(Vgpr(0, op.wide ? 2 : 1));
            p.StoreVector(p.Op(op.opcode, {n, Imm(c, op.wide)}), 4);
            ASSERT_TRUE(p.Build());
            sim::WaveStart start;
            // Seeding with the constant varies the random dividends from one constant to the next
            // and still repeats them in each run.
            std::mt19937_64 random(c);
            std::vector<uint64_t> dividends(sim::kWaveLanes);
            for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
                // The first 21 or 20 lanes take the edges and the rest random values. Those have
                // 64 bits, so a narrow operation needs them cut to the dword it will see.
                dividends[lane] = Truncate(lane < edges.size() ? edges[lane] : random(), op.wide);
                start.vgprs[0][lane] = uint32_t(dividends[lane]);
                start.vgprs[1][lane] = uint32_t(dividends[lane] >> 32);
            }
            const sim::WaveResult result = p.RunWith(start);
            for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
                const uint64_t got = result.vgprs[4][lane] | (op.wide ? uint64_t{result.vgprs[5][lane]} << 32 : 0);
                ASSERT_EQ(got, op.reference(dividends[lane], c)) << std::hex << dividends[lane];
            }
        }
    }

    // The scalar forms are uniform: a wave for each case.
    void CheckScalar(const Operation& op, bool byConstant) {
        const auto& edges = op.wide ? kEdges64 : kEdges32;
        const uint32_t dwords = op.wide ? 2 : 1;
        // One wave for one pair. With a constant divisor, s2 and s3 are still filled but the
        // program takes no input from them, and `d` serves the reference. A failed assertion
        // leaves only this lambda, so the callers wrap it to stop at the first mismatch.
        const auto run = [&](ExpandedProgram& p, uint64_t n, uint64_t d) {
            sim::WaveStart start{.sgprs = {uint32_t(n), uint32_t(n >> 32), uint32_t(d), uint32_t(d >> 32)}};
            const sim::WaveResult result = p.RunWith(start);
            const uint64_t got = result.sgprs[4] | (op.wide ? uint64_t{result.sgprs[5]} << 32 : 0);
            ASSERT_EQ(got, op.reference(n, d)) << OpInfo(op.opcode).mnemonic << " " << std::hex << n << ", " << d;
        };
        if (!byConstant) {
            ExpandedProgram p(GetParam());
            const McValue n = p.Input(Sgpr(0, dwords)), d = p.Input(Sgpr(2, dwords));
            p.StoreScalar(p.Op(op.opcode, {n, d}), 4);
            ASSERT_TRUE(p.Build());
            auto cases = Cases(edges, op.wide);
            // A wave for each case is costly, so the list is cut to 600: all edge pairs, and the
            // first 159 narrow or 200 wide random ones. The minimum keeps resize from adding pairs
            // of zeros to a shorter list.
            cases.resize(std::min<size_t>(cases.size(), 600));
            for (const auto& [n, d] : cases) {
                ASSERT_NO_FATAL_FAILURE(run(p, n, d));
            }
            return;
        }
        for (uint64_t c : op.wide ? kConstants64 : kConstants32) {
            SCOPED_TRACE(testing::Message() << "by " << std::hex << c);
            ExpandedProgram p(GetParam());
            const McValue n = p.Input(Sgpr(0, dwords));
            p.StoreScalar(p.Op(op.opcode, {n, Imm(c, op.wide)}), 4);
            ASSERT_TRUE(p.Build());
            // Edges alone serve as dividends here, which makes 16 * 21 = 336 narrow waves or 10 *
            // 20 = 200 wide ones for an operation.
            for (uint64_t n : edges) {
                ASSERT_NO_FATAL_FAILURE(run(p, n, c));
            }
        }
    }

    // Both operands immediate: the signed 32-bit forms fold them.
    void CheckFolded(const Operation& op, bool scalar) {
        // The values cover both signs, a zero divisor and the overflowing pair. For example,
        // 0xfffffff9 by 0xfffffffd is -7 by -3, with quotient 2 and remainder -1, while 0x80000000
        // by 0xffffffff must give the quotient 0x7fffffff.
        for (uint64_t n : {0u, 7u, 0xfffffff9u, 0x80000000u, 0x7fffffffu}) {
            for (uint64_t c : {0u, 3u, 0xfffffffdu, 0xffffffffu}) {
                ExpandedProgram p(GetParam());
                const McValue result = p.Op(op.opcode, {uint32_t(n), uint32_t(c)});
                scalar ? p.StoreScalar(result, 4) : p.StoreVector(result, 4);
                ASSERT_TRUE(p.Build());
                // The program has no inputs, so a default start will do, and lane 0 stands for the
                // whole wave.
                const sim::WaveResult run = p.RunWith({});
                EXPECT_EQ(scalar ? run.sgprs[4] : run.vgprs[4][0], op.reference(n, c))
                    << OpInfo(op.opcode).mnemonic << " " << std::hex << n << ", " << c;
            }
        }
    }
};

// Every test below runs once for each of these generations.
INSTANTIATE_TEST_SUITE_P(Generations, Divisions, testing::Values(13, 14, 15, 16));

TEST_P(Divisions, Vector32) {
    for (const Operation& op : kVector32) {
        ASSERT_NO_FATAL_FAILURE(CheckVectorByRegister(op));
        ASSERT_NO_FATAL_FAILURE(CheckVectorByConstant(op));
    }
    // A fatal assertion returns only from the helper it is in, so each call is wrapped to end the
    // test as well. Entries 2 and 3 are VDivI32 and VModI32.
    ASSERT_NO_FATAL_FAILURE(CheckFolded(kVector32[2], false));
    ASSERT_NO_FATAL_FAILURE(CheckFolded(kVector32[3], false));
}

TEST_P(Divisions, Vector64) {
    for (const Operation& op : kVector64) {
        ASSERT_NO_FATAL_FAILURE(CheckVectorByRegister(op));
        ASSERT_NO_FATAL_FAILURE(CheckVectorByConstant(op));
    }
}

TEST_P(Divisions, Scalar32) {
    for (const Operation& op : kScalar32) {
        ASSERT_NO_FATAL_FAILURE(CheckScalar(op, false));
        ASSERT_NO_FATAL_FAILURE(CheckScalar(op, true));
    }
    ASSERT_NO_FATAL_FAILURE(CheckFolded(kScalar32[2], true));
    ASSERT_NO_FATAL_FAILURE(CheckFolded(kScalar32[3], true));
}

// kScalar64 lists quotients only, so no 64-bit scalar remainder is checked here.
TEST_P(Divisions, Scalar64) {
    for (const Operation& op : kScalar64) {
        ASSERT_NO_FATAL_FAILURE(CheckScalar(op, false));
        ASSERT_NO_FATAL_FAILURE(CheckScalar(op, true));
    }
}

}  // namespace
}  // namespace yub::test

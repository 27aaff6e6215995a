// The 64-bit bit scans against host arithmetic, on values whose halves are zero, all ones, and anything between.

#include <bit>
#include <random>

#include "tests/compiler/mcpasses/expand/expand_fixture.h"

namespace yub::test {
namespace {

// Builds a program for each 64-bit scan opcode, runs it on the simulated GPU with one value per
// lane, and compares every lane with a host function based on the standard bit counts. A table
// pairs each opcode with its host function, and one list of values serves them all.
constexpr uint32_t kNotFound = 0xffffffff;

// The standard count gives 64 for zero, where the scan is expected to give all ones, so zero is
// handled apart.
uint32_t LowestBit(uint64_t x) {
    return x == 0 ? kNotFound : uint32_t(std::countr_zero(x));
}
uint32_t LeadingZeros(uint64_t x) {
    return x == 0 ? kNotFound : uint32_t(std::countl_zero(x));
}
// Complementing a negative value turns its sign bits into leading zeros: 0xfffffffeffffffff
// becomes 0x100000000 and gives 31. Both 0 and all ones reach LeadingZeros as zero and give
// kNotFound.
uint32_t LeadingSignBits(uint64_t x) {
    return LeadingZeros(int64_t(x) < 0 ? ~x : x);
}

struct Scan {
    McOp opcode;
    uint32_t (*reference)(uint64_t);
};

constexpr Scan kScans[] = {{VFfblB64, LowestBit}, {VFfbhU64, LeadingZeros}, {VFfbhI64, LeadingSignBits}};

class BitScans : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Generations, BitScans, testing::Values(13, 14, 15, 16));

TEST_P(BitScans, EqualHostArithmetic) {
    std::vector<uint64_t> values = {0,
                                    1,
                                    2,
                                    0x80000000,
                                    0x100000000,
                                    0xffffffff,
                                    ~uint64_t{0},
                                    0 - uint64_t{2},
                                    0x7fffffffffffffff,
                                    uint64_t{1} << 63,
                                    0xffffffff00000000,
                                    0x00000000ffffffff,
                                    0x0000000100000000 - 1,
                                    0xfffffffeffffffff};
    std::mt19937_64 random(7);
    // The fixed seed repeats the same values in each run; the random shift varies the number of
    // leading zeros.
    while (values.size() < sim::kWaveLanes) {
        values.push_back(random() >> (random() % 64));
    }
    for (const Scan& scan : kScans) {
        SCOPED_TRACE(OpInfo(scan.opcode).mnemonic);
        ExpandedProgram p(GetParam());
        // A source in the upper half of a wider tuple is read at its own offset.
        const McValue tuple = p.Input(Vgpr(0, 4));
        p.StoreVector(p.Op(scan.opcode, {tuple.Slice(8, 8)}), 4);
        ASSERT_TRUE(p.Build());
        sim::WaveStart start;
        for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
            // Filler below the source, which sits in v2 and v3, exposes a scan that ignores the
            // slice's offset.
            start.vgprs[0][lane] = 0xdeadbeef;
            start.vgprs[1][lane] = 0xdeadbeef;
            start.vgprs[2][lane] = uint32_t(values[lane]);
            start.vgprs[3][lane] = uint32_t(values[lane] >> 32);
        }
        const sim::WaveResult result = p.RunWith(start);
        for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
            EXPECT_EQ(result.vgprs[4][lane], scan.reference(values[lane])) << std::hex << values[lane];
        }
    }
}

}  // namespace
}  // namespace yub::test

// Buffer accesses that the generation cannot execute as written, run against simulated memory: three-dword loads and
// stores split in two, at offsets that do and do not leave room for the second part in the instruction, and accesses
// with a 64-bit address made flat.

#include "tests/compiler/mcpasses/expand/expand_fixture.h"
#include "tests/support/gpu/descriptors.h"

namespace yub::test {
namespace {

// Builds small programs around buffer loads and stores, runs them on simulated memory, and
// compares registers and memory with values computed on the host. The split test takes its cases
// from a table of addressing modes; the same entry picks the address operand, sets the
// instruction's fields and predicts the byte that each lane touches, so these three steps have to
// agree. The flat test sets up its own registers and chains a store to a load, which checks both
// through one run.
constexpr uint32_t kBufferBytes = 8192;

// Each dword carries its own index in the upper half, so a wrong value tells which dword was read
// instead: 0x30055 is dword 3. No word is zero, and words stay distinct up to 65536 dwords.
std::vector<uint32_t> Pattern(uint32_t dwords) {
    std::vector<uint32_t> words(dwords);
    for (uint32_t i = 0; i < dwords; ++i) {
        words[i] = 0x10000 * i + 0x55;
    }
    return words;
}

struct Addressing {
    uint32_t offset;    // Immediate.
    bool offsetEnable;  // A byte offset in the address register.
    bool indexEnable;   // An index before it, which the raw buffer's zero stride ignores.
};

// Where the second part fits into the offset field, and where it moves into the address register.
constexpr Addressing kAddressings[] = {
    {0, true, false},   {4084, true, false}, {4088, true, false}, {4092, false, false},
    {4088, true, true}, {4092, false, true}, {16, false, false},
};

// Puts the descriptor at s0, where both halves of the split test read it. The lane registers are
// filled for every case, whether or not its addressing reads them.
sim::WaveStart StartWithBuffer(uint64_t address) {
    sim::WaveStart start;
    const auto words = RawBuffer(address, kBufferBytes).words;
    start.sgprs.assign(words.begin(), words.end());
    for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
        start.vgprs[0][lane] = 7;          // An index.
        // A step of 16 bytes keeps the 12-byte accesses of different lanes apart.
        start.vgprs[1][lane] = 16 * lane;  // A byte offset.
    }
    return start;
}

// With both enabled, the address is the pair v0 and v1, index first. With neither, an immediate
// zero fills the operand.
McValue AddressOf(ExpandedProgram& p, const Addressing& addressing) {
    if (addressing.offsetEnable && addressing.indexEnable) {
        return p.Input(Vgpr(0, 2));
    }
    return addressing.offsetEnable ? p.Input(Vgpr(1)) : addressing.indexEnable ? p.Input(Vgpr(0)) : McValue(0u);
}

// The index adds nothing because the stride is zero. For {4088, true, true}, lane 2 starts at 4088
// + 32 = 4120, which is dword 1030.
uint32_t StartByte(const Addressing& addressing, uint32_t lane) {
    return addressing.offset + (addressing.offsetEnable ? 16 * lane : 0);
}

// The emitted operands do not carry these fields, so they are set before Build, from the same
// entry that AddressOf was given.
void SetAddressing(McInst* inst, const Addressing& addressing) {
    auto* access = inst->As<McBufferInst>();
    access->offset = addressing.offset;
    access->offsetEnable = addressing.offsetEnable;
    access->indexEnable = addressing.indexEnable;
}

TEST(BufferSplit, ThreeDwordLoadsAndStores) {
    for (const Addressing& addressing : kAddressings) {
        SCOPED_TRACE(testing::Message() << "at " << addressing.offset << (addressing.offsetEnable ? " + v" : "")
                                        << (addressing.indexEnable ? " by index" : ""));
        {
            ExpandedProgram p(13, {.legalise = true});
            const uint64_t data = p.memory.Upload(Pattern(kBufferBytes / 4));
            const McValue descriptor = p.Input(Sgpr(0, 4));
            McInst* load =
                p.b.EmitInst(BufferLoadDwordx3, {McDst::Vector(12)}, {AddressOf(p, addressing), 0u, descriptor});
            SetAddressing(load, addressing);
            p.StoreVector(load, 4);
            ASSERT_TRUE(p.Build());
            const sim::WaveResult result = p.RunWith(StartWithBuffer(data));
            const std::vector<uint32_t> pattern = Pattern(kBufferBytes / 4);
            for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
                for (uint32_t d = 0; d < 3; ++d) {
                    // At offset 4092 without a register, every lane expects dwords 1023, 1024 and
                    // 1025, so the last two lie past byte 4095.
                    ASSERT_EQ(result.vgprs[4 + d][lane], pattern[StartByte(addressing, lane) / 4 + d])
                        << "lane " << lane << " dword " << d;
                }
            }
        }
        {
            ExpandedProgram p(13, {.legalise = true});
            // Memory starts as zeros and the stored values start at 1, so a dword that was not
            // written shows.
            const uint64_t data = p.memory.Upload(std::vector<uint32_t>(kBufferBytes / 4, 0));
            const McValue descriptor = p.Input(Sgpr(0, 4));
            const McValue value = p.Input(Vgpr(4, 3));
            McInst* store = p.b.EmitInst(BufferStoreDwordx3, {}, {AddressOf(p, addressing), 0u, value, descriptor});
            SetAddressing(store, addressing);
            ASSERT_TRUE(p.Build());
            sim::WaveStart start = StartWithBuffer(data);
            for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
                for (uint32_t d = 0; d < 3; ++d) {
                    // The value names both lane and dword: lane 5 stores 5001, 5002 and 5003.
                    start.vgprs[4 + d][lane] = 1000 * lane + d + 1;
                }
            }
            // Lanes that write the same place leave one of their values; the last lane's is what is read back.
            p.RunWith(start);
            // With a register offset each lane has its own place, and lane 5 stands for them all,
            // 80 bytes past the immediate offset.
            const uint32_t lane = addressing.offsetEnable ? 5 : sim::kWaveLanes - 1;
            const auto stored = p.memory.ReadArray<uint32_t>(data + StartByte(addressing, lane), 3);
            for (uint32_t d = 0; d < 3; ++d) {
                EXPECT_EQ(stored[d], 1000 * lane + d + 1) << "dword " << d;
            }
        }
    }
}

// Where buffers take no 64-bit address, the address, the base in the descriptor and both offsets are summed into a
// flat address.
TEST(BufferToFlat, SixtyFourBitAddresses) {
    for (const uint32_t generation : {15u, 16u}) {
        for (const bool scalarOffsetInRegister : {false, true}) {
            for (const uint32_t immediateOffset : {0u, 12u}) {
                SCOPED_TRACE(testing::Message() << "generation " << generation << ", offset " << immediateOffset
                                                << (scalarOffsetInRegister ? ", scalar offset in s4" : ""));
                ExpandedProgram p(generation, {.early = true});
                const std::vector<uint32_t> pattern = Pattern(1024);
                const uint64_t data = p.memory.Upload(pattern);
                const uint64_t stored = p.memory.Upload(std::vector<uint32_t>(1024, 0));
                const McValue descriptor = p.Input(Sgpr(0, 4));
                const McValue storeDescriptor = p.Input(Sgpr(8, 4));
                // Both forms add 8 bytes, since s4 is loaded with 8 below, so the expected dwords
                // do not depend on the form.
                const McValue scalarOffset = scalarOffsetInRegister ? p.Input(Sgpr(4)) : McValue(8u);
                const McValue address = p.Input(Vgpr(0, 2));
                McInst* load = p.b.EmitInst(BufferLoadDwordx2, {McDst::Vector(8)}, {address, scalarOffset, descriptor});
                // The store writes the second loaded dword at the address that the load started
                // from, so its result also depends on the load.
                McInst* store = p.b.EmitInst(BufferStoreDword, {},
                                             {address, scalarOffset, McValue(load).Dword(1), storeDescriptor});
                for (McInst* access : {load, store}) {
                    access->As<McBufferInst>()->addr64 = true;
                    // The register pair holds the 64-bit address itself, not an index and an
                    // offset.
                    access->As<McBufferInst>()->offsetEnable = false;
                    access->As<McBufferInst>()->offset = immediateOffset;
                }
                p.StoreVector(load, 4);
                ASSERT_TRUE(p.Build());
                sim::WaveStart start;
                const auto words = RawBuffer(data, 4096).words;
                const auto storeWords = RawBuffer(stored, 4096).words;
                // Sized for s0 to s11 before the copies, which write through iterators and do not
                // grow the vector: the load's descriptor is at s0, the store's at s8.
                start.sgprs.assign(12, 0);
                std::copy(words.begin(), words.end(), start.sgprs.begin());
                std::copy(storeWords.begin(), storeWords.end(), start.sgprs.begin() + 8);
                start.sgprs[4] = 8;
                for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
                    start.vgprs[0][lane] = 8 * lane;
                    start.vgprs[1][lane] = 0;
                }
                const sim::WaveResult result = p.RunWith(start);
                const auto written = p.memory.ReadArray<uint32_t>(stored, 1024);
                for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
                    // Lane 3 with immediate offset 12 gives (24 + 8 + 12) / 4 = 11, so it loads
                    // dwords 11 and 12 and stores 0xc0055 at dword 11. Lanes are 8 bytes apart, so
                    // no two store to the same dword.
                    const uint32_t first = (8 * lane + 8 + immediateOffset) / 4;
                    ASSERT_EQ(result.vgprs[4][lane], pattern[first]) << "lane " << lane;
                    ASSERT_EQ(result.vgprs[5][lane], pattern[first + 1]) << "lane " << lane;
                    ASSERT_EQ(written[first], pattern[first + 1]) << "lane " << lane;
                }
            }
        }
    }
}

}  // namespace
}  // namespace yub::test

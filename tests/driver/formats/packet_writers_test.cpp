/*
 * Drives the packet writers of an internal-op state and compares the dwords they leave in a host's
 * stream with expected ones worked out by hand. Each test opens a device for some chip, calls
 * writers on state_, and then reads the stream, the recorded reservations or the address fix-ups
 * back from host_. Chips of different families and options take different packet forms, so the
 * tables pair a chip with a call and its expected result. Longer sequences also run on a simulated
 * command processor, which checks their effect on memory and registers rather than their encoding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "driver/formats/create_info.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/requests.h"
#include "driver/hwl/packets/registers.h"
#include "sim/cp/command_processor.h"
#include "tests/driver/formats/op_host.h"

namespace yub::iop {
namespace {

using testing::OpHost;
using testing::ParsesExactly;
using testing::ReservationsHoldWholePackets;

// Field order matters, because tests also write chips as bare braces such as {110, 10, kPaired}.
// The options are added to the host's own flags, so 0 means no additions rather than no flags.
struct Chip {
    uint32_t family;
    uint32_t revision;
    uint32_t options;
};

// A device and a state on the host's stream; the stream starts empty.
class PacketTest : public testing::OpDeviceTest {
protected:
    // May be called repeatedly in one test to move to another chip; the case tables do so once per
    // row. The comparisons of Words() that follow rely on the stream being empty again.
    void Open(Chip chip) {
        InternalOpCreateInfo info = host_.Info(chip.family, chip.revision);
        info.optionFlags |= chip.options;
        OpenDevice(info);
    }

    // Copies the written dwords, so the result outlives a later reset and compares with a vector
    // literal. It holds everything since the last reset, so tests that check several packets in
    // turn call ResetStream between them.
    std::vector<uint32_t> Words() const { return {host_.Written().begin(), host_.Written().end()}; }
};

// The chips differ in the packet forms they take below. Family 110 has a six-dword DMA packet and
// a four-dword conditional execution, 120 widens the latter to five dwords, and 130 has a
// seven-dword DMA packet and fills a single dword with 0xFFFF1000. The release chip is the 130
// with one option more, so a difference between those two comes from the option alone.
constexpr Chip kFamily110{110, 10, 0};
constexpr Chip kFamily120{120, 30, 0};
constexpr Chip kFamily130{130, 25, 0};
constexpr Chip kFamily130Release{130, 25, option_flag::kReleaseAcquirePackets};

// A type-3 header holds the packet's length less two in bits 16 to 29 and the opcode in bits 8 to
// 15. A filler of 5 dwords is thus 0xC0031000, and one of 2 has the count 0. A single dword is too
// short for that count and needs a special value: 0x80000000 on family 110, 0xFFFF1000 on family
// 130.
TEST_F(PacketTest, EncodesSingleWriters) {
    Open(kFamily110);
    EXPECT_EQ(state_->MakeFiller(1), 0x80000000u);
    EXPECT_EQ(state_->MakeFiller(2), 0xC0001000u);
    EXPECT_EQ(state_->MakeFiller(5), 0xC0031000u);

    const std::array<uint32_t, 3> data = {7, 8, 9};
    state_->WriteData(0, data, 1, 0, 0x1234'5678'9ABCull);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0xC0053700, 1 << 8 | 1 << 20, 0x56789ABC, 0x1234, 7, 8, 9}));
    host_.ResetStream();
    // The register goes out relative to its block, 0x2C10 as 0x10. The true argument sets bit 1 of
    // the header; the next test makes the same call with false and gets a header ending in 00.
    state_->WriteShReg(0x2C10, 5, true);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0xC0017602, 0x10, 5}));
    host_.ResetStream();
    // Allocation 0 makes the sync cover everything: the size becomes 0xFFFFFFFF and the base 0.
    state_->WriteCacheSync(0, 0x100, 0, 0);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0xC0034300, 0x80000100, 0xFFFFFFFF, 0, 10}));
    host_.ResetStream();
    // The dispatch header ends in 3: predication gives bit 0, and bit 1 marks compute work. Only
    // two group counts are passed, and the third goes out as 1.
    state_->predicated = true;
    state_->WriteDispatch(3, 4);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0xC0031503, 3, 4, 1, 1}));

    Open(kFamily130);
    EXPECT_EQ(state_->MakeFiller(1), 0xFFFF1000u);
}

// Each writer's packet, dword for dword, on the narrow chips, the wide ones, the wide ones that fill by packets and
// those that also take the release and acquire packets. The address has bits above each mask a packet applies.
TEST_F(PacketTest, EachWriterEncodesItsPacket) {
    // The masks show in the expected words: a 16-bit high half turns 0x007A5A12 into 0x5A12, an
    // 8-bit one into 0x12, and the wait packet clears the two lowest bits, so 0x34567897 goes out
    // as 0x34567894. kOther has a different value in each half, so swapped addresses or halves
    // change the words.
    constexpr uint64_t kAddress = 0x007A5A12'34567897;
    constexpr uint32_t kLow = 0x34567897;
    constexpr uint32_t kHigh = 0x007A5A12;
    constexpr uint64_t kOther = 0x0000'0003'00001000;
    using Writer = std::function<void(InternalOpState&)>;
    // The words are the whole stream after the one call, header included, so a stray extra packet
    // fails the case too.
    struct Case {
        const char* what;
        Chip chip;
        Writer write;
        std::vector<uint32_t> words;
    };
    // The byte count exceeds its 21-bit field, so 0x3ABCDE goes out as 0x1ABCDE. Together, engine
    // and last raise bits 31 and 27 in the six-dword form but bits 31 and 0 in the seven-dword
    // one. The short form puts these bits into the dword of the source's high half, which leaves
    // that half 16 bits; the long form gives them a dword of their own and keeps the half whole.
    const DmaDataArgs fromMemory{.sourceSelect = DmaDataArgs::kFromMemory,
                                 .byteCount = 0x3ABCDE,
                                 .engine = true,
                                 .last = true,
                                 .dstAddress = kOther,
                                 .srcAddress = kAddress};
    // With kFromData the word stands where the source's low half would be, and no source address
    // is written. Since engine and last are left out, the control bits are just 2 << 29.
    const DmaDataArgs fromData{
        .sourceSelect = DmaDataArgs::kFromData, .data = 0xD00D, .byteCount = 8, .dstAddress = kOther};
    // Register numbers go out relative to their block: 0x2100 as 0x100, 0xA123 as 0x123. Arguments
    // wider than their field are cut: the offset 0x4ABCDE1 keeps 22 bits and becomes 0x2BCDE1, and
    // the dword count 0x5123 keeps 14 and becomes 0x1123. Event 0x47 goes out as 0x407, with its
    // index 4 from bit 8 up. A cache sync without an allocation ignores the range it is given, as
    // the row with 0x1000 and 0x200 shows; with allocation 6 the range is written.
    const Case cases[] = {
        {"config register", kFamily110, [](auto& s) { s.WriteConfigReg(0x2100, 7); }, {0xC0016800, 0x100, 7}},
        {"context register", kFamily110, [](auto& s) { s.WriteContextReg(0xA123, 9); }, {0xC0016900, 0x123, 9}},
        {"shader register", kFamily110, [](auto& s) { s.WriteShReg(0x2C10, 5, false); }, {0xC0017600, 0x10, 5}},
        {"shader register offset",
         kFamily110,
         [](auto& s) { s.WriteShRegOffset(0x2C40, 0x4ABCDE1, 3, true); },
         {0xC0027702, 0x40, 0x2BCDE1, 0x30000}},
        {"wide sync register", kFamily130, [](auto& s) { s.WriteWideSyncReg(); }, {0xC0017900, 0x1808, 2}},
        {"event of index 0", kFamily110, [](auto& s) { s.WriteEvent(26); }, {0xC0004600, 26}},
        {"event of index 4", kFamily110, [](auto& s) { s.WriteEvent(0x47); }, {0xC0004600, 0x407}},
        {"end of pipe",
         kFamily110,
         [](auto& s) { s.WriteEndOfPipe(0, kAddress); },
         {0xC0044700, 0x514, kLow, 0x5A12 | 1u << 29, 0x22222222, 0}},
        {"end of pipe, release form",
         kFamily130Release,
         [](auto& s) { s.WriteEndOfPipe(0, kAddress); },
         {0xC0054900, 0x514, 0x20000000, kLow, kHigh, 0x22222222, 0}},
        {"wait on memory",
         kFamily110,
         [](auto& s) { s.WriteWaitMemory(0, kAddress); },
         {0xC0053C00, 0x13, kLow & ~3u, kHigh, 0x22222222, 0xFFFFFFFF, 10}},
        {"cache sync of a range",
         kFamily130,
         [](auto& s) { s.WriteCacheSync(0, 0x100, 0x1000, 0x200); },
         {0xC0034300, 0x80000100, 0xFFFFFFFF, 0, 10}},
        {"cache sync, acquire form",
         kFamily130Release,
         [](auto& s) { s.WriteCacheSync(0, 0x100, 0, 0); },
         {0xC0055800, 0x80000100, 0xFFFFFFFF, 0xFF, 0, 0, 10}},
        {"cache sync of an allocation",
         kFamily110,
         [](auto& s) { s.WriteCacheSync(6, 0x100, kAddress, 0x200); },
         {0xC0034300, 0x80000100, 0x200, kLow, 10}},
        {"cache sync of an allocation, acquire form",
         kFamily130Release,
         [](auto& s) { s.WriteCacheSync(6, 0x100, kAddress, 0x1'0000'0200); },
         {0xC0055800, 0x80000100, 0x200, 1, kLow, 0x12, 10}},
        {"context control, load",
         kFamily110,
         [](auto& s) { s.WriteContextControl(1, 0x55); },
         {0xC0012800, 0x80000000, 0x80000055}},
        {"context control, shadow",
         kFamily110,
         [](auto& s) { s.WriteContextControl(0, 0x55); },
         {0xC0012800, 0, 0x80000055}},
        {"PFP_SYNC_ME", kFamily110, [](auto& s) { s.WritePfpSyncMe(); }, {0xC0004200, 0}},
        {"clear state", kFamily110, [](auto& s) { s.WriteClearState(); }, {0xC0001200, 0}},
        {"instance count", kFamily110, [](auto& s) { s.WriteInstanceCount(); }, {0xC0002F00, 1}},
        {"predicated execution",
         kFamily110,
         [](auto& s) { s.WritePredicatedExec(2, 0x5123); },
         {0xC0002300, 2u << 24 | 0x1123}},
        {"primitive set-up", kFamily110, [](auto& s) { s.WritePrimitiveSetup(5, 6); }, {0xC0023600, 5, 6, 0}},
        {"draw auto", kFamily110, [](auto& s) { s.WriteDrawAuto(9); }, {0xC0012D00, 9, 2}},
        {"conditional execution",
         kFamily110,
         [](auto& s) { s.WriteCondExec(0, 0x5123, kAddress); },
         {0xC0022200, kLow, 0x5A12, 0x1123}},
        {"conditional execution, wide",
         kFamily120,
         [](auto& s) { s.WriteCondExec(0, 0x5123, kAddress); },
         {0xC0032200, kLow, 0x5A12, 0, 0x1123}},
        {"conditional write",
         kFamily110,
         [](auto& s) { s.WriteCondWrite(0, 0x77, kAddress, kOther); },
         {0xC0074500, 0x114, kLow, kHigh, 0x77, 0xFFFFFFFF, 0x1000, 3, 1}},
        {"DMA data from memory",
         kFamily110,
         [&](auto& s) { s.WriteDmaData(fromMemory); },
         {0xC0044100, kLow, 1u << 31 | 1u << 27 | 0x5A12, 0x1000, 3, 0x1ABCDE | 0x40000000}},
        {"DMA data from memory, packet-filler chips",
         kFamily130,
         [&](auto& s) { s.WriteDmaData(fromMemory); },
         {0xC0055000, 1u << 31 | 1, kLow, kHigh, 0x1000, 3, 0x1ABCDE | 0x40000000}},
        {"DMA data of a word",
         kFamily110,
         [&](auto& s) { s.WriteDmaData(fromData); },
         {0xC0044100, 0xD00D, 2u << 29, 0x1000, 3, 8 | 0x40000000}},
        {"DMA data of a word, packet-filler chips",
         kFamily130,
         [&](auto& s) { s.WriteDmaData(fromData); },
         {0xC0055000, 2u << 29, 0xD00D, 0, 0x1000, 3, 8 | 0x40000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opening the chip anew for each case empties the stream, so Words() is this case's packet
        // alone.
        Open(c.chip);
        c.write(*state_);
        EXPECT_EQ(Words(), c.words);
    }
}

// The address fix-ups of each memory packet, both halves where the host takes them in pairs: the dword of each half
// and its type code.
TEST_F(PacketTest, EachMemoryPacketReportsWhereItsAddressesStand) {
    constexpr uint64_t kAddress = 0x007A5A12'34567897;
    constexpr uint64_t kOther = 0x0000'0003'00001000;
    // With this option the host gets both halves of an address as one record in fixupPairs;
    // without it only the low half arrives, in fixups.
    constexpr uint32_t kPaired = option_flag::kPairedFixups;
    // Describes one address: the dword index and type of its low half, then of its high half. Each
    // case writes a single packet into an empty stream, so index 0 is that packet's header. The
    // end-of-pipe packet has its low half at dword 2, while the release form has one more dword
    // ahead of it and reports 3.
    struct Half {
        uint32_t lowIndex, lowType, highIndex, highType;
    };
    using Writer = std::function<void(InternalOpState&)>;
    struct Case {
        const char* what;
        Chip chip;
        Writer write;
        std::vector<Half> halves;
    };
    const uint32_t data[] = {1};
    // Both ends name allocation 6, since the loop below expects that number in every pair.
    const DmaDataArgs dma{
        .dstAllocation = 6, .srcAllocation = 6, .byteCount = 8, .dstAddress = kOther, .srcAddress = kAddress};
    // The conditional write and the DMA data carry two addresses and so report two pairs, in the
    // order in which the addresses stand in the packet; for DMA that is the source first. The type
    // codes depend on the packet as well as on the half: the high half is 0x67 for the end of
    // pipe, but its release form reports 0x3F for both halves.
    const Case cases[] = {
        {"end of pipe", {110, 10, kPaired}, [](auto& s) { s.WriteEndOfPipe(6, kAddress); }, {{2, 0x3F, 3, 0x67}}},
        {"end of pipe, release form",
         {130, 25, kPaired | option_flag::kReleaseAcquirePackets},
         [](auto& s) { s.WriteEndOfPipe(6, kAddress); },
         {{3, 0x3F, 4, 0x3F}}},
        {"wait on memory", {110, 10, kPaired}, [](auto& s) { s.WriteWaitMemory(6, kAddress); }, {{2, 0x42, 3, 0x6A}}},
        {"write data",
         {110, 10, kPaired},
         [&](auto& s) { s.WriteData(6, data, 5, 0, kAddress); },
         {{2, 0xAC, 3, 0xAD}}},
        {"conditional execution",
         {120, 30, kPaired},
         [](auto& s) { s.WriteCondExec(6, 1, kAddress); },
         {{1, 0x45, 2, 0x6D}}},
        {"conditional write",
         {110, 10, kPaired},
         [](auto& s) { s.WriteCondWrite(6, 0, kAddress, kOther); },
         {{2, 0x45, 3, 0x6D}, {6, 0x45, 7, 0x6D}}},
        {"DMA data",
         {110, 10, kPaired},
         [&](auto& s) { s.WriteDmaData(dma); },
         {{1, 0x13, 2, 0x6E}, {3, 0x14, 4, 0x6F}}},
        {"DMA data, packet-filler chips",
         {130, 25, kPaired},
         [&](auto& s) { s.WriteDmaData(dma); },
         {{2, 0x13, 3, 0x6E}, {4, 0x14, 5, 0x6F}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.chip);
        c.write(*state_);
        // Asserted rather than expected, because the loop indexes fixupPairs by the number of
        // expected halves.
        ASSERT_EQ(host_.fixupPairs.size(), c.halves.size());
        for (size_t i = 0; i < c.halves.size(); ++i) {
            const AddressFixupPair& pair = host_.fixupPairs[i];
            EXPECT_EQ(pair.allocation, 6u);
            EXPECT_EQ(pair.lowIndex, c.halves[i].lowIndex) << i;
            EXPECT_EQ(pair.lowType, c.halves[i].lowType) << i;
            EXPECT_EQ(pair.highIndex, c.halves[i].highIndex) << i;
            EXPECT_EQ(pair.highType, c.halves[i].highType) << i;
            EXPECT_EQ(pair.flags, 0u) << i;
        }
    }

    // What the high half of the end of pipe and of the conditional execution reports is the dword they write.
    Open({110, 10, kPaired});
    // Both packets stand in one stream here, and their pairs come in call order. Bit 29 belongs to
    // the end-of-pipe packet and shares the dword with 16 address bits, so the reported value has
    // to include it to equal what the stream holds.
    state_->WriteEndOfPipe(6, kAddress);
    state_->WriteCondExec(6, 1, kAddress);
    ASSERT_EQ(host_.fixupPairs.size(), 2u);
    EXPECT_EQ(host_.fixupPairs[0].highValue, 0x5A12u | 1u << 29);
    EXPECT_EQ(host_.fixupPairs[1].highValue, 0x5A12u);

    // A cache sync of an allocation reports its base alone, at the base's dword of either form.
    for (const auto& [chip, index] :
         {std::pair{Chip{110, 10, 0}, 3u}, std::pair{Chip{130, 25, option_flag::kReleaseAcquirePackets}, 4u}}) {
        // Neither chip has the paired option, so the base arrives in fixups. The acquire form
        // gives the size two dwords instead of one, which moves the base from dword 3 to dword 4.
        Open(chip);
        state_->WriteCacheSync(6, 0, kAddress, 0x200);
        ASSERT_EQ(host_.fixups.size(), 1u);
        const AddressFixup& fixup = host_.fixups[0];
        EXPECT_EQ(std::tuple(fixup.allocation, fixup.value, fixup.type, fixup.dwordIndex, fixup.flags),
                  std::tuple(6u, 0x34567897u, 0x34u, index, 0u));
    }
}

// The default context, register by register, in its order; the family-110 registers only there, and the window
// offset by the kind of filler the chip takes.
TEST_F(PacketTest, TheDefaultContextWritesItsRegistersInOrder) {
    using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    constexpr uint32_t kOne = 0x3F800000;
    // No register read below can have this number, because the loop adds kContextRegBase to each
    // offset.
    constexpr uint32_t kInstances = 0;  // Marks the instance-count packet among the registers.
    // Builds the expected list in writing order. The vectors are compared element by element, so a
    // register out of place fails even when its value is right. The value of 0xA317 follows from
    // that of 0xA316: 0x0E gives 0x10 and 0x1E gives 0x20.
    auto expected = [](bool family110, uint32_t a316) {
        Pairs pairs;
        auto add = [&pairs](std::initializer_list<uint32_t> registers, uint32_t value) {
            for (uint32_t reg : registers) {
                pairs.emplace_back(reg, value);
            }
        };
        add({0xA101, 0xA102, 0xA103}, 0);
        add({0xA284, 0xA290, 0xA2A1, 0xA2A5, 0xA2AD, 0xA2AE, 0xA2D5, 0xA2E5, 0xA2E6}, 0);
        add({0xA100}, 0xFFFFFFFF);
        add({0xA316}, a316);
        add({0xA317}, a316 + 2);
        add({0xA081, 0xA090, 0xA094}, 0x80000000);
        add({0xA082, 0xA091, 0xA095}, 0x40004000);
        add({0xA08D}, 0);
        add({0xA0B4}, 0);
        add({0xA0B5}, kOne);
        add({0xA207, 0xA208, 0xA2DE, 0xA2DF, 0xA2E0, 0xA2E1, 0xA2E2, 0xA2E3}, 0);
        add({0xA08C}, 0xAA99AAAA);
        add({0xA2F9}, 5);
        add({0xA2FA, 0xA2FB, 0xA2FC, 0xA2FD}, kOne);
        if (family110) {
            add({0xA1C1, 0xA1C2}, 0);
        }
        add({0xA2DC, 0xA010, 0xA011}, 0);
        add({0xA31C, 0xA32B, 0xA33A, 0xA349, 0xA358, 0xA367, 0xA376, 0xA385}, 0);
        add({kInstances}, 1);
        add({0xA30E, 0xA30F}, 0xFFFFFFFF);
        add({0xA204}, 0x90000);
        add({0xA205}, 4);
        add({0xA206}, 0x300);
        add({0xA001}, 1);
        return pairs;
    };
    for (const auto& [chip, pairs] :
         {std::pair{kFamily110, expected(true, 0x0E)}, std::pair{kFamily120, expected(false, 0x0E)},
          std::pair{kFamily130, expected(false, 0x1E)}}) {
        SCOPED_TRACE(chip.family);
        Open(chip);
        state_->WriteDefaultContext();
        const std::vector<uint32_t> words = Words();
        Pairs written;
        // Walks the stream packet by packet. The length in each header leads to the next one, so
        // the index stands on a header at the start of every round.
        for (size_t at = 0; at < words.size();) {
            const uint32_t header = words[at];
            const packets::Opcode opcode = packets::kOpcode.Get(header);
            // The whole header is compared, not the opcode alone, so only a packet that sets one
            // register and has no flag bits is read as a pair. A run of registers in one packet
            // would land in the failure branch.
            if (header == packets::Type3Header(packets::Opcode::SetContextReg, 3)) {
                written.emplace_back(packets::kContextRegBase + words[at + 1], words[at + 2]);
            } else if (opcode == packets::Opcode::NumInstances) {
                written.emplace_back(kInstances, words[at + 1]);
            } else {
                ADD_FAILURE() << "packet " << std::hex << header;
            }
            at += packets::PacketDwords(header);
        }
        EXPECT_EQ(written, pairs);
    }
}

TEST_F(PacketTest, WriterWithoutRoomWritesNothing) {
    Open(kFamily130);
    // The current count names the next reservation, however many calls Open has made. With used
    // still 0 afterwards, the writer has not tried again for room either, since a later call would
    // have succeeded.
    host_.failReserveAt = host_.reserveCalls;
    state_->WriteEndOfPipe(device_->scratch.handle, device_->scratch.address);
    EXPECT_EQ(host_.used, 0u);
}

TEST_F(PacketTest, EmbedDataAlignsItsPayload) {
    Open(kFamily130);
    // Place the header so that the dword after it sits at 4k + 1.
    const auto base = reinterpret_cast<uintptr_t>(host_.stream.data()) / 4;
    // Alignment goes by the memory address, not by the offset in the stream, so the start depends
    // on where the host's buffer lies. If base % 4 is 3, used becomes 1; the outer % 4 keeps an
    // aligned buffer at 0 instead of 4.
    host_.used = static_cast<uint32_t>((4 - base % 4) % 4);
    const uint32_t first = host_.used;
    // Asks for 8 dwords of payload aligned to 4 dwords. After the one dword reserved for a header
    // the stream is at 4k + 1, so 3 more are needed to reach 4k + 4. The first filler spans 3
    // dwords, and a second one at first + 3 spans its own header and the 8 payload dwords, hence
    // MakeFiller(9). The returned offset is in bytes from the start of the stream.
    const uint32_t offset = state_->EmbedData(8, 4);
    EXPECT_EQ(host_.reservations, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(host_.stream[first], state_->MakeFiller(3));
    EXPECT_EQ(host_.stream[first + 3], state_->MakeFiller(9));
    EXPECT_EQ(offset, (first + 4) * 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(host_.stream.data() + first + 4) % 16, 0u);
    // The payload is left to the caller, as the reservations of EmbedData end at first + 4. Once
    // its 8 dwords are claimed, the two fillers cover exactly 3 + 9 = 12 dwords.
    host_.Reserve(8);
    EXPECT_TRUE(ParsesExactly(std::span(host_.stream).subspan(first, 12)));
}

TEST_F(PacketTest, SkipRegionCoversItsPackets) {
    Open(kFamily130);
    // The filler at dword 1 ends up with the count 2, so it is 4 dwords long and spans itself, the
    // two of PFP_SYNC_ME and the closing one-dword filler. That length depends on what is written
    // between the two calls, so EndSkipRegion must be given the mark that BeginSkipRegion
    // returned.
    uint32_t* mark = state_->BeginSkipRegion(5);
    state_->WritePfpSyncMe();
    state_->EndSkipRegion(mark);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0xFFFF1000, 0xC0021000, 0xC0004200, 0, 0xFFFF1000}));
    ASSERT_EQ(host_.fixups.size(), 1u);
    EXPECT_EQ(host_.fixups[0].type, 0x15u);
    EXPECT_EQ(host_.fixups[0].flags, 0x300u);
}

TEST_F(PacketTest, BeginOpProgramsOnlyTheSubstituteThatWasChosen) {
    Open(kFamily110);
    // The choice is good for one operation: BeginOp writes it to the register at offset 0x663 and
    // puts kNoSubstitute back, so the next operation does not inherit it.
    state_->substituteModeB = 0xABCD;
    InternalOpRecord record;
    InitInternalOpRecord(*device_, record);
    record.state = state_;
    state_->BeginOp(record);
    const std::vector<uint32_t> words = Words();
    const std::vector<uint32_t> write31 = {0xC0016800, 0x663, 0xABCD};
    EXPECT_NE(std::search(words.begin(), words.end(), write31.begin(), write31.end()), words.end());
    const uint32_t reg30 = 0x662;
    // Searches for the offset 0x662 anywhere in the stream, not only behind a register header,
    // which is stricter than looking for the packet.
    EXPECT_EQ(std::find(words.begin(), words.end(), reg30), words.end());
    EXPECT_EQ(state_->substituteModeB, InternalOpState::kNoSubstitute);
}

// Every sequence, on every form of the packets, parses within its reservations and runs on the command
// processor, whose waits end only when the fence was written first.
TEST_F(PacketTest, SequencesParseAndRunOnTheCommandProcessor) {
    for (const Chip& chip : {kFamily110, kFamily120, kFamily130, kFamily130Release}) {
        Open(chip);
        InternalOpRecord record;
        InitInternalOpRecord(*device_, record);
        record.state = state_;
        state_->substituteModeA = 0x11;
        state_->BeginOp(record);
        record.kind = OpKind::DecompressForCoverage;
        state_->SyncForKind(record);
        // The record is reused rather than initialised again, so the run state gathered so far
        // carries into the second sync, and |= adds the changed view without dropping it.
        record.kind = OpKind::Copy;
        record.runState |= op_run::kViewChanged;
        state_->SyncForKind(record);
        state_->DrainPipeline(record);
        state_->FlushAndSync();
        record.path = op_path::kCompute;
        state_->PrepareStream(record);
        state_->WriteComputeDefaults();
        state_->WriteWideChipComputeDefaults();
        state_->WriteDrawAuto(4);
        state_->WritePrimitiveSetup(1, 2);
        EXPECT_TRUE(ReservationsHoldWholePackets(host_)) << chip.family;
        sim::CommandProcessor processor(host_.gpu);
        EXPECT_TRUE(processor.Execute(host_.Written())) << chip.family << ": " << processor.Fault().value_or("");
        // The end-of-pipe packet stores 0x22222222 and the wait packet compares with it, so
        // finding it at the scratch address shows that a fence was executed, not only encoded. The
        // register checks do the same for the default context and for the substitute set before
        // BeginOp.
        EXPECT_EQ(host_.gpu.Read<uint32_t>(device_->scratch.address), 0x22222222u) << chip.family;
        EXPECT_EQ(processor.Register(packets::kContextRegA100), 0xFFFFFFFFu) << chip.family;
        EXPECT_EQ(processor.Register(packets::kSubstituteModes), 0x11u) << chip.family;
    }
}

TEST_F(PacketTest, PacketsWithoutASimulatedMeaningStillParse) {
    // With this option the default context opens with a CLEAR_STATE packet, the 0xC0001200 checked
    // at the end, where the chips of the order test start with register 0xA101. The stream here is
    // parsed but not executed.
    Open(Chip{130, 25, option_flag::kClearStateContext});
    state_->WriteDefaultContext();
    state_->WriteCondExec(3, 9, 0x1000);
    state_->WriteCondWrite(3, 1, 0x1000, 0x2000);
    state_->WritePredicatedExec(1, 5);
    state_->WriteShRegOffset(0x2C40, 0x100, 1, true);
    // The count of 1 in this header makes three dwords: the header, the second argument and the
    // one data word. The data has to match that count for the packet to fill its reservation.
    state_->WriteRawPacket(0xC0011000, 0, std::array<uint32_t, 1>{0});
    EXPECT_TRUE(ReservationsHoldWholePackets(host_));
    EXPECT_EQ(host_.stream[0], 0xC0001200u);
}

TEST_F(PacketTest, FixupsReportOnlyLowHalvesUnlessPaired) {
    Open(kFamily130);
    // The low halves stand at dwords 2 and 4 of the seven-dword form, and the source is reported
    // before the destination although the arguments name the destination first.
    state_->WriteDmaData(
        {.dstAllocation = 4, .srcAllocation = 5, .byteCount = 64, .dstAddress = 0x2000, .srcAddress = 0x1000});
    ASSERT_EQ(host_.fixups.size(), 2u);
    EXPECT_EQ(host_.fixups[0].dwordIndex, 2u);
    EXPECT_EQ(host_.fixups[0].type, 0x13u);
    EXPECT_EQ(host_.fixups[1].dwordIndex, 4u);
    EXPECT_EQ(host_.fixups[1].type, 0x14u);
    EXPECT_TRUE(host_.fixupPairs.empty());

    Open(Chip{130, 25, option_flag::kPairedFixups});
    // Family 130 without the release option still takes the older end-of-pipe packet, so the low
    // half is at dword 2 and the high half shares dword 3 with bit 29.
    state_->WriteEndOfPipe(device_->scratch.handle, device_->scratch.address);
    ASSERT_EQ(host_.fixupPairs.size(), 1u);
    EXPECT_EQ(host_.fixupPairs[0].lowIndex, 2u);
    EXPECT_EQ(host_.fixupPairs[0].highIndex, 3u);
    EXPECT_EQ(host_.fixupPairs[0].highValue, (High32(device_->scratch.address) & 0xFFFF) | 1u << 29);
}

// The callbacks below capture nothing, so the stream they were given leaves them through this
// variable, and they reach the host through OpHost::current.
StreamHandle lastReserveStream = nullptr;

TEST_F(PacketTest, DmaEngineCopiesTakeTheDmaStream) {
    Open(kFamily110);
    // Only the address of this variable matters, as a handle that can be told from any other. The
    // replaced reserve notes it and still hands out room in the host's one stream, so Words() sees
    // the DMA packets.
    int dma = 0;
    state_->dmaStream = &dma;
    device_->callbacks.reserve = [](StreamHandle stream, uint32_t dwords) {
        lastReserveStream = stream;
        return OpHost::current->Reserve(dwords);
    };
    device_->callbacks.addFixup = [](StreamHandle, const AddressFixup* fixup) {
        OpHost::current->fixups.push_back(*fixup);
    };
    // The header carries the byte count, 100 as 0x64. The two high halves follow the two low ones,
    // so the destination's 1 stands at dword 3. The destination is also reported first, with type
    // 0x88.
    state_->DmaCopyBytes(
        {.dstAllocation = 1, .srcAllocation = 2, .count = 100, .dstAddress = 0x1'0000'2000, .srcAddress = 0x3000});
    EXPECT_EQ(lastReserveStream, &dma);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x34000064, 0x2000, 0x3000, 1, 0}));
    ASSERT_EQ(host_.fixups.size(), 2u);
    EXPECT_EQ(host_.fixups[0].type, 0x88u);
    EXPECT_EQ(host_.fixups[1].type, 0x86u);
    host_.ResetStream();
    // The count is still in bytes: 100 goes out as 0x19, which is 25 dwords. Both addresses lose
    // their two lowest bits, 0x2002 becoming 0x2000. No allocation is named, so no fix-up is
    // reported.
    state_->DmaCopyDwords({.count = 100, .dstAddress = 0x2002, .srcAddress = 0x3001});
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x30000019, 0x2000, 0x3000, 0, 0}));
    EXPECT_TRUE(host_.fixups.empty());
    Open(kFamily120);
    // Family 120 lays the copy out differently: the count has a dword of its own, and the source
    // precedes the destination, each as a low and a high half.
    state_->DmaCopyBytes({.count = 100, .dstAddress = 0x2000, .srcAddress = 0x3000});
    EXPECT_EQ(Words(), (std::vector<uint32_t>{1, 100, 0, 0x3000, 0, 0x2000, 0}));
}

// The processor's DMA packets, both forms, against the CPU path.
TEST_F(PacketTest, DmaFillsAndCopiesEqualTheCpuPath) {
    constexpr uint32_t kBytes = 1000;
    for (const Chip& chip : {kFamily110, kFamily130}) {
        Open(chip);
        std::vector<uint8_t> pattern(kBytes);
        for (uint32_t i = 0; i < kBytes; ++i) {
            // Steps of 7 modulo 256 give 256 different bytes before the pattern repeats, so a copy
            // that ignored the source's offset of 4 would not match.
            pattern[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        const uint64_t source = host_.gpu.Upload(pattern);
        // Both buffers get the same layout: 1000 filled bytes, then 996 copied ones. Neither path
        // writes the last 4 bytes, so the comparison stops at 1996.
        const uint64_t viaGpu = host_.gpu.Allocate(2 * kBytes);
        const uint64_t viaCpu = host_.gpu.Allocate(2 * kBytes);

        state_->WriteDmaData({.dstAllocation = 1,
                              .sourceSelect = DmaDataArgs::kFromData,
                              .data = 0xA1B2C3D4,
                              .byteCount = kBytes,
                              .last = true,
                              .dstAddress = viaGpu});
        state_->WriteDmaData({.dstAllocation = 1,
                              .srcAllocation = 2,
                              .byteCount = kBytes - 4,
                              .dstAddress = viaGpu + kBytes,
                              .srcAddress = source + 4});
        sim::CommandProcessor processor(host_.gpu);
        ASSERT_TRUE(processor.Execute(host_.Written())) << processor.Fault().value_or("");

        MemoryFillRequest fill;
        fill.offset = viaCpu;
        // The CPU fill counts elements, four bytes each under kWords, so 250 of them match the
        // packet's byte count of 1000.
        fill.elementCount = kBytes / 4;
        fill.fillValue = 0xA1B2C3D4;
        fill.flags = memory_flag::kWords;
        ASSERT_EQ(device_->CpuFillMemory(fill), OpStatus::Done);
        MemoryCopyRequest copy;
        copy.dstOffset = viaCpu + kBytes;
        copy.srcOffset = source + 4;
        copy.byteCount = kBytes - 4;
        ASSERT_EQ(device_->CpuCopyMemory(copy), OpStatus::Done);
        EXPECT_EQ(host_.gpu.ReadArray<uint8_t>(viaGpu, 2 * kBytes - 4),
                  host_.gpu.ReadArray<uint8_t>(viaCpu, 2 * kBytes - 4))
            << chip.family;
    }
}

}  // namespace
}  // namespace yub::iop

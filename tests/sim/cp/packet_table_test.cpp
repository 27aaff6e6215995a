// Every kind of packet, written from its named fields through the driver's writer, is read back by the command
// processor's parser through the same row: the same opcode, length and fields, and a fault for a length the row does
// not allow.

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <vector>

#include "driver/hwl/packets/packet_table.h"
#include "sim/cp/packet_parser.h"
#include "sim/gpu/gpu_fault.h"

namespace yub::sim {
namespace {

using packets::Body;
using packets::BodyLength;
using packets::Opcode;

// One packet of the kind, its fields 1, 2, 3 and so on, and two further dwords when it is open.
struct Written {
    Opcode opcode;
    std::vector<uint32_t> words;
};

template <Opcode kOpcode>
Written Write() {
    using Fields = Body<kOpcode>;
    std::vector<uint32_t> values(Fields::kFields);
    std::iota(values.begin(), values.end(), 1u);
    Fields body{};
    if constexpr (Fields::kFields > 0) {
        std::memcpy(&body, values.data(), 4 * Fields::kFields);
    }
    const std::vector<uint32_t> more =
        Fields::kLength == BodyLength::Open ? std::vector<uint32_t>{0xA0, 0xA1} : std::vector<uint32_t>{};
    std::vector<uint32_t> words(1 + Fields::kFields + more.size());
    const uint32_t dwords = packets::WritePacket(words.data(), body, {.compute = true}, more);
    EXPECT_EQ(dwords, words.size()) << Fields::kName;
    return {kOpcode, words};
}

std::vector<Written> WriteEveryKind() {
#define YUB_WRITE_ROW(op, ...) Write<Opcode::op>(),
    return {YUB_PACKET_ROWS(YUB_WRITE_ROW)};
#undef YUB_WRITE_ROW
}

TEST(PacketTable, EveryKindWrittenFromItsFieldsParsesByItsRow) {
    const std::vector<Written> kinds = WriteEveryKind();
    ASSERT_EQ(kinds.size(), std::size(packets::kPacketRows));
    for (const Written& kind : kinds) {
        const packets::PacketRow* row = packets::FindPacketRow(kind.opcode);
        ASSERT_NE(row, nullptr);
        SCOPED_TRACE(row->name);
        // A packet followed by other words in its stream.
        std::vector<uint32_t> stream = kind.words;
        stream.push_back(packets::kType2Filler);
        const ParsedPacket parsed = ParsePacket(stream);
        EXPECT_EQ(parsed.row, row);
        EXPECT_EQ(packets::kOpcode.Get(parsed.header), kind.opcode);
        EXPECT_TRUE(packets::kShaderTypeCompute.Get(parsed.header));
        EXPECT_EQ(parsed.Dwords(), kind.words.size());
        for (uint32_t field = 0; field < row->fields; ++field) {
            EXPECT_EQ(parsed.body[field], field + 1) << row->FieldName(field);
        }
    }
}

// A fixed packet of one dword more, and an open one short of its named fields, are refused.
TEST(PacketTable, BodiesOfOtherLengthsAreRefused) {
    for (const packets::PacketRow& row : packets::kPacketRows) {
        if (row.length == BodyLength::Open && row.fields <= 1) {
            continue;  // Every packet has a body dword, so none is short of these.
        }
        SCOPED_TRACE(row.name);
        const uint32_t wrong = row.length == BodyLength::Fixed ? row.fields + 1 : row.fields - 1;
        std::vector<uint32_t> words(1 + wrong, 0);
        words[0] = packets::Type3Header(row.opcode, 1 + wrong);
        EXPECT_THROW(ParsePacket(words), GpuFault);
    }
}

TEST(PacketTable, RowsNameEachOpcodeAndFieldOnce) {
    std::set<Opcode> opcodes;
    std::set<std::string_view> names;
    for (const packets::PacketRow& row : packets::kPacketRows) {
        EXPECT_TRUE(opcodes.insert(row.opcode).second) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        std::set<std::string_view> fields;
        for (uint32_t field = 0; field < row.fields; ++field) {
            EXPECT_TRUE(fields.insert(row.FieldName(field)).second) << row.name << " " << row.FieldName(field);
        }
    }
}

TEST(PacketTable, OpcodesWithoutARowAndPacketsPastTheirStreamAreRefused) {
    // 0x14 lies between opcodes of the table.
    EXPECT_EQ(packets::FindPacketRow(Opcode{0x14}), nullptr);
    const std::vector<uint32_t> unknown = {packets::Type3Header(Opcode{0x14}, 2), 0};
    EXPECT_THROW(ParsePacket(unknown), GpuFault);
    const std::vector<uint32_t> cut = {packets::Type3Header(Opcode::Dispatch, 5), 1, 1, 1};
    EXPECT_THROW(ParsePacket(cut), GpuFault);
    const std::vector<uint32_t> type2 = {packets::kType2Filler};
    EXPECT_THROW(ParsePacket(type2), GpuFault);
}

// A NOP that pads a stretch of a stream spans it whole, and the words under it stay as they were.
TEST(PacketTable, ANopSpansItsStretchAndLeavesItsBody) {
    std::vector<uint32_t> stream = {0, 0xB1, 0xB2, 0xB3, packets::kType2Filler};
    packets::PacketWriter writer(stream.data());
    EXPECT_EQ(writer.PutNop(4).Dwords(), 4u);
    const ParsedPacket parsed = ParsePacket(stream);
    EXPECT_EQ(packets::kOpcode.Get(parsed.header), Opcode::Nop);
    EXPECT_EQ(parsed.Dwords(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(stream.begin() + 1, stream.end()),
              (std::vector<uint32_t>{0xB1, 0xB2, 0xB3, packets::kType2Filler}));
}

// Where the writers put the fields that the host patches with addresses.
TEST(PacketTable, FieldsLieAtTheDwordsThatTheRowNames) {
    static_assert(packets::DwordOf(&Body<Opcode::IndexBase>::addressHigh) == 2);
    static_assert(packets::DwordOf(&Body<Opcode::DumpConstRam>::addressLow) == 3);
    EXPECT_EQ(packets::kPacketDwords<Opcode::CondWrite>, 9u);
    EXPECT_EQ(packets::FindPacketRow(Opcode::CondWrite)->FieldName(7), "value");
}

}  // namespace
}  // namespace yub::sim

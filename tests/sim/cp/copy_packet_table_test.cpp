// Every kind of copy-engine packet, written from its named fields, is found by the simulated copy engine's parser in
// its own form by the same row, with the same dwords; a header of no row of the form, and a packet cut short by the
// end of its stream, are faults.

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <vector>

#include "driver/hwl/packets/copy_engine_table.h"
#include "sim/cp/copy_engine.h"
#include "sim/gpu/gpu_fault.h"

namespace yub::sim {
namespace {

using copy_engine::Body;
using copy_engine::CopyPacketRow;
using copy_engine::Form;
using copy_engine::Kind;

constexpr Form kForms[] = {Form::Family110, Form::Later, Form::LaterWide};

// One packet of the kind: the row's header code with the header's other bits set where the row's match leaves
// them free, and the fields after it 1, 2, 3 and so on.
struct Written {
    Kind kind;
    std::vector<uint32_t> words;
};

template <Kind kKind>
Written Write() {
    using Fields = Body<kKind>;
    std::array<uint32_t, Fields::kDwords> values{};
    std::iota(values.begin(), values.end(), 0u);
    Fields body = std::bit_cast<Fields>(values);
    body.header = Fields::kCode | (~Fields::kMatch & 0x3u);
    const auto words = copy_engine::WordsOf(body);
    return {kKind, {words.begin(), words.end()}};
}

std::vector<Written> WriteEveryKind() {
#define YUB_WRITE_ROW(kind, ...) Write<Kind::kind>(),
    return {YUB_COPY_PACKET_ROWS(YUB_WRITE_ROW)};
#undef YUB_WRITE_ROW
}

TEST(CopyPacketTable, EveryKindWrittenFromItsFieldsParsesByItsRowInItsForms) {
    const std::vector<Written> kinds = WriteEveryKind();
    ASSERT_EQ(kinds.size(), std::size(copy_engine::kCopyPacketRows));
    for (const Written& kind : kinds) {
        const CopyPacketRow& row = copy_engine::kCopyPacketRows[static_cast<size_t>(kind.kind)];
        ASSERT_EQ(row.kind, kind.kind);
        SCOPED_TRACE(row.name);
        for (const Form form : kForms) {
            std::vector<uint32_t> stream = kind.words;
            stream.push_back(0xDEADBEEF);
            if (!row.Has(form)) {
                const CopyPacketRow* other = copy_engine::FindCopyPacketRow(form, stream[0]);
                EXPECT_TRUE(other == nullptr || other->kind != row.kind);
                continue;
            }
            const ParsedCopyPacket parsed = ParseCopyPacket(form, stream);
            EXPECT_EQ(parsed.row, &row);
            ASSERT_EQ(parsed.words.size(), kind.words.size());
            for (uint32_t field = 1; field < row.dwords; ++field) {
                EXPECT_EQ(parsed.words[field], field) << row.FieldName(field);
            }
        }
    }
}

// Within a form no two rows take the same header.
TEST(CopyPacketTable, AFormsRowsTellTheirHeadersApart) {
    for (const Form form : kForms) {
        for (const CopyPacketRow& row : copy_engine::kCopyPacketRows) {
            if (row.Has(form)) {
                EXPECT_EQ(copy_engine::FindCopyPacketRow(form, row.code), &row) << row.name;
            }
        }
    }
    // Family 110's linear copy in dwords and in bytes are two packets.
    EXPECT_EQ(
        copy_engine::FindCopyPacketRow(Form::Family110, copy_engine::kOldLinearCopy | copy_engine::kOldCopyDwords(true))
            ->kind,
        Kind::OldLinearCopy);
    EXPECT_EQ(copy_engine::FindCopyPacketRow(Form::Family110, copy_engine::kOldLinearCopyBytes)->kind,
              Kind::OldLinearCopyBytes);
    // The condition of families 130 and 135 has one dword more.
    EXPECT_EQ(copy_engine::FindCopyPacketRow(Form::LaterWide, copy_engine::kCondition)->dwords,
              copy_engine::FindCopyPacketRow(Form::Later, copy_engine::kCondition)->dwords + 1);
}

TEST(CopyPacketTable, UnknownHeadersAndCutPacketsAreFaults) {
    const std::vector<uint32_t> unknown = {0x0000'0702, 0};
    EXPECT_EQ(copy_engine::FindCopyPacketRow(Form::Later, unknown[0]), nullptr);
    EXPECT_THROW(ParseCopyPacket(Form::Later, unknown), GpuFault);
    // Family 110 knows its no-op by the whole header.
    const std::vector<uint32_t> almostNop = {copy_engine::kOldNop | 1};
    EXPECT_THROW(ParseCopyPacket(Form::Family110, almostNop), GpuFault);
    const std::vector<uint32_t> cut = {copy_engine::kFence, 0, 0};
    EXPECT_THROW(ParseCopyPacket(Form::Later, cut), GpuFault);
}

// In every form the engine writes its clock, one step on at each packet, at the address that the packet's field
// counts in 8-byte units; a low word with bits below that field set is a fault.
TEST(CopyPacketTable, TimestampsWriteTheEnginesClockAtTheirAddressInEveryForm) {
    for (const auto form : {CopyEngineForm::Family110, CopyEngineForm::Later, CopyEngineForm::LaterWide}) {
        GpuMemory memory;
        const uint64_t address = memory.Allocate(64) + 8;
        const auto first = copy_engine::Timestamp(address);
        const auto second = copy_engine::Timestamp(address + 16);
        std::vector<uint32_t> stream(first.begin(), first.end());
        stream.insert(stream.end(), second.begin(), second.end());
        uint64_t clock = 41;
        RunCopyEngine(memory, form, stream, clock);
        EXPECT_EQ(memory.Read<uint64_t>(address), 42u);
        EXPECT_EQ(memory.Read<uint64_t>(address + 16), 43u);
        EXPECT_EQ(clock, 43u);
        stream[1] |= 4;
        EXPECT_THROW(RunCopyEngine(memory, form, stream, clock), GpuFault);
    }
}

// Where the writers put the fields that the host patches with addresses.
TEST(CopyPacketTable, FieldsLieAtTheDwordsThatTheRowNames) {
    static_assert(copy_engine::DwordOf(&Body<Kind::TiledRows>::linearLow) == 8);
    static_assert(copy_engine::DwordOf(&Body<Kind::OldTiledSubWindow>::linearPitch) == 8);
    EXPECT_EQ(copy_engine::kDwords<Kind::TiledToTiled>, 15u);
    EXPECT_EQ(copy_engine::kCopyPacketRows[static_cast<size_t>(Kind::OldFill)].FieldName(3), "addressHigh");
}

}  // namespace
}  // namespace yub::sim

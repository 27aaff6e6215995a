#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "driver/hwl/packets/registers.h"
#include "sim/cp/command_processor.h"
#include "sim/cp/stream_output.h"
#include "tests/sim/cp/stream_builder.h"

// The offsets of the stream-output buffers as the buffer-update packet keeps them, and the room that primitives take.
namespace yub::sim {
namespace {

using packets::Opcode;

constexpr uint32_t kFromPacket = 0;
constexpr uint32_t kClear = 2;
constexpr uint32_t kLoad = 4;
constexpr uint32_t kStore = 7;
constexpr uint32_t kInBytes = 1u << 7;

uint32_t Control(uint32_t buffer, uint32_t operation) {
    return buffer << 8 | operation;
}

// Set, cleared and loaded offsets are stored back, in dwords or in bytes as the control word says; each buffer keeps
// its own.
TEST(StreamOutputUpdates, SetClearedAndLoadedOffsetsAreStoredBackInTheUnitThatThePacketNames) {
    GpuMemory memory;
    const uint64_t buffer = memory.Allocate(4096);
    CommandProcessor processor(memory);
    auto store = [&](StreamBuilder& stream, uint32_t slot, uint32_t control, uint64_t at) {
        stream.Packet(Opcode::StreamOutBuffer, {Control(slot, kStore) | control, Low32(at), High32(at), 0, 0});
    };
    memory.Write(buffer + 256, uint32_t{0x40});
    StreamBuilder stream;
    stream.Packet(Opcode::StreamOutBuffer, {Control(1, kFromPacket), 0, 0, 0x2C, 0});
    stream.Packet(Opcode::StreamOutBuffer, {Control(2, kFromPacket), 0, 0, 9, 0});
    store(stream, 1, 0, buffer);
    store(stream, 1, kInBytes, buffer + 8);
    stream.Packet(Opcode::StreamOutBuffer, {Control(1, kClear), 0, 0, 0, 0});
    store(stream, 1, 0, buffer + 16);
    store(stream, 2, 0, buffer + 24);
    // 0x40 bytes are 0x10 dwords.
    stream.Packet(Opcode::StreamOutBuffer,
                  {Control(3, kLoad) | kInBytes, 0, 0, Low32(buffer + 256), High32(buffer + 256)});
    store(stream, 3, 0, buffer + 32);
    stream.Packet(Opcode::StreamOutBuffer, {Control(0, kLoad), 0, 0, Low32(buffer + 256), High32(buffer + 256)});
    store(stream, 0, 0, buffer + 40);
    ASSERT_TRUE(processor.Execute(stream.words)) << processor.Fault().value_or("");
    std::vector<uint32_t> stored;
    for (uint64_t at = buffer; at < buffer + 48; at += 8) {
        stored.push_back(memory.Read<uint32_t>(at));
    }
    EXPECT_EQ(stored, (std::vector<uint32_t>{0x2C, 0x2C * 4, 0, 9, 0x10, 0x40}));

    StreamBuilder unknown;
    unknown.Packet(Opcode::StreamOutBuffer, {Control(0, 5), 0, 0, 0, 0});
    EXPECT_FALSE(processor.Execute(unknown.words));
}

class StreamOutputRoom : public testing::Test {
protected:
    void SetBuffer(uint32_t buffer, uint32_t sizeDwords, uint32_t strideDwords) {
        registers_[packets::kStreamOutSizes[buffer]] = sizeDwords;
        registers_[packets::kStreamOutStrides[buffer]] = strideDwords;
    }

    std::map<uint32_t, uint32_t> registers_;
    StreamOutput::Counts counts_{};
    StreamOutput output_{registers_, counts_};
};

// A stream's primitives take room in every buffer that it writes; the one with the least room decides how many are
// written, and the others' offsets advance by the same primitives. Buffers of other streams are left alone.
TEST_F(StreamOutputRoom, TheBufferWithTheLeastRoomDecidesForTheStream) {
    // Stream 1 writes buffers 0 and 2, stream 0 buffer 1.
    registers_[packets::kStreamOutBufferEnables] = 0b0101 << 4 | 0b0010;
    SetBuffer(0, 100, 4);
    SetBuffer(1, 100, 4);
    SetBuffer(2, 40, 2);
    // Triangles: 12 dwords of buffer 0 and 6 of buffer 2 each; buffer 2 has room for six.
    const StreamOutput::Room first = output_.Reserve(1, 4, 3);
    EXPECT_EQ(first.primitives, 4u);
    EXPECT_EQ(first.offsets, (std::array<uint32_t, 4>{0, 0, 0, 0}));
    const StreamOutput::Room second = output_.Reserve(1, 4, 3);
    EXPECT_EQ(second.primitives, 2u);
    EXPECT_EQ(second.offsets, (std::array<uint32_t, 4>{48, 0, 24, 0}));
    // Full: nothing more is written, but every primitive is counted as needing room.
    EXPECT_EQ(output_.Reserve(1, 1, 3).primitives, 0u);
    EXPECT_EQ(output_.Offset(0), 72u);
    EXPECT_EQ(output_.Offset(1), 0u);
    EXPECT_EQ(output_.Offset(2), 36u);
    EXPECT_EQ(counts_[1], (std::array<uint64_t, 2>{9, 6}));
    EXPECT_EQ(counts_[0], (std::array<uint64_t, 2>{0, 0}));
}

// A buffer of no stride takes no room; one whose size was never set has none.
TEST_F(StreamOutputRoom, AStridelessBufferTakesNoRoomAndAnUnsizedOneHasNone) {
    registers_[packets::kStreamOutBufferEnables] = 0b0011;
    SetBuffer(0, 30, 0);
    SetBuffer(1, 30, 1);
    EXPECT_EQ(output_.Reserve(0, 50, 1).primitives, 30u);
    EXPECT_EQ(output_.Offset(0), 0u);

    registers_[packets::kStreamOutBufferEnables] = 0b0100;
    registers_[packets::kStreamOutStrides[2]] = 1;
    EXPECT_EQ(output_.Reserve(0, 5, 1).primitives, 0u);
    EXPECT_EQ(counts_[0], (std::array<uint64_t, 2>{55, 30}));
}

// A draw from stream output draws the whole vertices between the offset and the filled size, and none when the filled
// size does not pass the offset or the stride is 0.
TEST_F(StreamOutputRoom, ADrawFromStreamOutputCountsTheWholeVerticesPastItsOffset) {
    struct Case {
        uint32_t offset, filled, stride, vertices;
    };
    for (const Case& c : {Case{0, 24, 6, 4}, Case{4, 27, 6, 3}, Case{30, 24, 6, 0}, Case{0, 24, 0, 0}}) {
        registers_[packets::kDrawAutoOffset] = c.offset;
        registers_[packets::kDrawAutoFilledSize] = c.filled;
        registers_[packets::kDrawAutoStride] = c.stride;
        EXPECT_EQ(output_.DrawVertexCount(), c.vertices) << c.offset << " " << c.filled << " " << c.stride;
    }
}

}  // namespace
}  // namespace yub::sim

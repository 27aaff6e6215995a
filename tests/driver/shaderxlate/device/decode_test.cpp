// The device-side reader's decoding of instruction and operand tokens, against words that the assembler writes.

#include <gtest/gtest.h>

#include "driver/shaderxlate/device/device_translator.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

class Reader final : public DxbcStreamReader {
public:
    explicit Reader(std::span<const uint32_t> words, uint32_t start = 0) {
        SetProgram(words, start, static_cast<uint32_t>(words.size()));
    }
    uint32_t Cursor() const { return cursor_; }
    uint32_t End() const { return end_; }
    void Seek(uint32_t position) { cursor_ = position; }
};

// Reads the operand that begins `words` before the end of the program.
DxbcOperandRecord OperandFromEnd(Reader& reader, uint32_t words) {
    reader.Seek(reader.End() - words);
    DxbcOperandRecord operand;
    reader.ReadOperand(operand);
    return operand;
}

TEST(DeviceDecode, OperandsAsTheStandardWritesThem) {
    const std::vector<uint32_t> masked = dxbc::Assemble("cs_5_0; dcl_temps 3; mov r2.xz, r1.x");
    Reader reader(masked);
    // The destination r2.xz: its token and its number, then two words of the source.
    const DxbcOperandRecord destination = OperandFromEnd(reader, 4);
    EXPECT_EQ(destination.type, dxbc::OperandType::Temp);
    EXPECT_EQ(destination.indexDimension, 1u);
    EXPECT_EQ(destination.indices[0].immediate, 2u);
    EXPECT_EQ(destination.componentCount, dxbc::ComponentCount::Four);
    EXPECT_EQ(destination.selectionMode, dxbc::SelectionMode::Mask);
    EXPECT_EQ(destination.mask, 0b0101u);
    EXPECT_EQ(reader.Cursor(), masked.size() - 2);

    const std::vector<uint32_t> relative =
        dxbc::Assemble("cs_5_0; dcl_constantbuffer cb0[8], dynamicIndexed; dcl_temps 2; mov r0.x, cb0[r1.y + 4].x");
    // The source's words: its token, cb0, 4, then r1's token and its number.
    Reader relativeReader(relative);
    const DxbcOperandRecord source = OperandFromEnd(relativeReader, 5);
    EXPECT_EQ(source.type, dxbc::OperandType::ConstantBuffer);
    ASSERT_EQ(source.indexDimension, 2u);
    EXPECT_EQ(source.representations[1], dxbc::IndexRepresentation::Immediate32PlusRelative);
    EXPECT_EQ(source.indices[1].immediate, 4u);
    EXPECT_EQ(source.indices[1].relativeType, dxbc::OperandType::Temp);
    EXPECT_EQ(source.indices[1].relativeNumber, 1u);
    EXPECT_EQ(source.indices[1].relativeComponent, 1u);
    EXPECT_EQ(relativeReader.Cursor(), relative.size());
    EXPECT_FALSE(relativeReader.Malformed());

    // Cut short, the operand reads past the end of the program.
    const std::vector<uint32_t> cut(relative.begin(), relative.end() - 1);
    Reader cutReader(cut);
    OperandFromEnd(cutReader, 4);
    EXPECT_TRUE(cutReader.Malformed());
}

// At most three extended tokens are read, whatever the third says; the instruction's length still tells where the
// next begins.
TEST(DeviceDecode, InstructionsTakeAtMostThreeExtendedTokens) {
    const uint32_t opcode = dxbc::opcode_token::kLength(6) | dxbc::kExtended(true) | 0x45;
    // Sample offsets 1, 2 and -1, each four bits wide.
    const uint32_t chained = dxbc::kExtended(true) | 1 | 1u << 9 | 2u << 13 | 15u << 17;
    const std::vector<uint32_t> words = {opcode, chained, chained, chained, chained, 0};
    Reader reader(words);
    DxbcInstructionRecord record;
    EXPECT_EQ(reader.DecodeInstruction(record, 0), 4u);
    EXPECT_EQ(record.extendedCount, 3u);
    EXPECT_EQ(record.length, 6u);
    EXPECT_EQ(record.extended[2].values, (std::array<uint32_t, 4>{1, 2, ~0u, 0}));

    const std::vector<uint32_t> custom = {0x35 | 3u << 11, 7};
    Reader customReader(custom);
    EXPECT_EQ(customReader.DecodeInstruction(record, 0), 1u);
    EXPECT_EQ(record.customDataClass, 3u);
    EXPECT_EQ(record.length, 7u);
    EXPECT_EQ(record.extendedCount, 0u);
}

}  // namespace
}  // namespace yub::test

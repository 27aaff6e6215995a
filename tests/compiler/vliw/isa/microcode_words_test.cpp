#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/microcode_words.h"
#include "support/bits.h"

namespace yub::vliw {
namespace {

using enum VliwGeneration;

constexpr VliwGeneration kGenerations[] = {First, Second};

// The values a field round-trips: all of them up to 22 bits (the widest field short of a whole word), and for a
// whole word its edges and a sample.
std::vector<uint32_t> ValuesOf(uint32_t width) {
    std::vector<uint32_t> values;
    if (width <= 22) {
        for (uint32_t v = 0; v < (1u << width); ++v) {
            values.push_back(v);
        }
        return values;
    }
    const uint32_t max = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    std::mt19937 random(width);
    values = {0, 1, max, max - 1, max >> 1, (max >> 1) + 1};
    for (int i = 0; i < 4096; ++i) {
        values.push_back(random() & max);
    }
    return values;
}

// The bits a field occupies, found by writing through the accessor alone.
std::array<uint32_t, 4> FootprintOf(const VliwFieldAccessors& accessors, VliwField field) {
    std::array<uint32_t, 4> words{};
    accessors.Set(field, words.data(), 0xFFFFFFFFu);
    return words;
}

TEST(VliwMicrocodeWordsTest, EveryFieldRoundTripsEveryValueAndDisturbsNothingElse) {
    for (VliwGeneration generation : kGenerations) {
        const VliwFieldAccessors accessors(generation);
        for (const VliwFieldRow& row : VliwFieldRows()) {
            const uint32_t width = row.setter == VliwSetter::Boolean ? 1 : row.Width(generation);
            const std::array<uint32_t, 4> footprint = FootprintOf(accessors, row.field);
            uint32_t footprintBits = 0;
            for (uint32_t word : footprint) {
                footprintBits += std::popcount(word);
            }
            ASSERT_EQ(footprintBits, width) << row.name;
            // Each value on a background of zeros and of ones; past 16 bits they take turns, which keeps the run
            // short and still puts every bit of the field next to both.
            for (uint32_t value : ValuesOf(width)) {
                for (uint32_t background : {0u, 0xFFFFFFFFu}) {
                    if (width > 16 && (value & 1) != (background & 1)) {
                        continue;
                    }
                    std::array<uint32_t, 4> words;
                    words.fill(background);
                    accessors.Set(row.field, words.data(), value);
                    if (accessors.Get(row.field, words.data()) != value) {
                        FAIL() << row.name << " reads back " << accessors.Get(row.field, words.data()) << " for "
                               << value;
                    }
                    for (size_t i = 0; i < 4; ++i) {
                        if ((words[i] & ~footprint[i]) != (background & ~footprint[i])) {
                            FAIL() << row.name << " = " << value << " changes word " << i << " outside the field";
                        }
                    }
                }
            }
        }
    }
}

// Fields of one word kind and form never share a bit.
TEST(VliwMicrocodeWordsTest, FieldsOfOneFormDoNotOverlap) {
    const auto group = [](const std::string& name) -> std::string {
        // The form a field belongs to; fields of different forms of one word may share bits.
        if (name.starts_with("ExpSel"))
            return "ExportSwizzle";
        if (name == "ExpArraySize" || name == "ExpCompMask")
            return "ExportBuffer";
        // An export word names an array element, or (buffer writes) a view, an operation and a return register.
        if (name == "ExpArrayBase" || name == "ExpType" || name == "ExpRwGpr" || name == "ExpIndexGpr")
            return "ExportArray";
        if (name.starts_with("ExpBuffer"))
            return "ExportView";
        if (name == "Src0Abs" || name == "Src1Abs" || name == "UpdateExecMask" || name == "UpdatePred" ||
            name == "WriteMask" || name == "AluBit5Flag" || name == "OutputModifier" || name == "AluOpcode")
            return "AluTwoSource";
        if (name.starts_with("Src2") || name == "AluOpcode3")
            return "AluThreeSource";
        if (name.starts_with("MemRead"))
            return "MemoryRead";
        if (name.starts_with("MemWrite"))
            return "MemoryWrite";
        return "";
    };
    // Read alone: the top bits of the opcode (encoding class), of the two-source opcode, and the bit-5 flag that
    // is the output modifier's low bit on the second generation.
    const std::set<std::string> readAlone = {"CfEncodingClass", "AluEncodingClass", "AluBit5Flag"};
    for (VliwGeneration generation : kGenerations) {
        const VliwFieldAccessors accessors(generation);
        for (const VliwFieldRow& a : VliwFieldRows()) {
            for (const VliwFieldRow& b : VliwFieldRows()) {
                if (a.field >= b.field || a.kind != b.kind || readAlone.contains(a.name) ||
                    readAlone.contains(b.name)) {
                    continue;
                }
                if (group(a.name) != group(b.name) && !group(a.name).empty() && !group(b.name).empty()) {
                    continue;
                }
                // The LDS word, which writes no register, holds its operation where the destination lies.
                const auto lds = [](const std::string& name) { return name.starts_with("Lds"); };
                const auto destination = [](const std::string& name) {
                    return name.starts_with("Dst") || name == "Clamp";
                };
                if ((lds(a.name) && destination(b.name)) || (destination(a.name) && lds(b.name))) {
                    continue;
                }
                const auto fa = FootprintOf(accessors, a.field);
                const auto fb = FootprintOf(accessors, b.field);
                for (size_t i = 0; i < 4; ++i) {
                    EXPECT_EQ(fa[i] & fb[i], 0u) << a.name << " and " << b.name;
                }
            }
        }
    }
}

TEST(VliwMicrocodeWordsTest, TheEdgeCasesOfTheLayout) {
    const VliwFieldAccessors first(First);
    const VliwFieldAccessors second(Second);
    for (const VliwFieldAccessors* accessors : {&first, &second}) {
        // The destination register on an all-ones word leaves every other bit at one.
        uint32_t words[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        accessors->SetDstGpr(words, 0);
        EXPECT_EQ(words[0], 0xFFFFFFFFu);
        EXPECT_EQ(words[1], ~(0x7Fu << 21));
        accessors->SetDstGpr(words, 0x7F);
        EXPECT_EQ(words[1], 0xFFFFFFFFu);

        // A value wider than its field is cut.
        uint32_t alu[2] = {};
        accessors->SetSrc0Chan(alu, 5);
        EXPECT_EQ(accessors->Src0Chan(alu), 1u);
        // A boolean setter takes any nonzero low byte for one; a plain one-bit setter takes the low bit.
        accessors->SetSrc0Neg(alu, 2);
        EXPECT_EQ(accessors->Src0Neg(alu), 1u);
        accessors->SetSrc1Abs(alu, 0x100);
        EXPECT_EQ(accessors->Src1Abs(alu), 0u);
        accessors->SetLast(alu, 2);
        EXPECT_EQ(accessors->Last(alu), 0u);

        // A constant-cache selector other than 0 is set 1.
        uint32_t clause[2] = {};
        accessors->SetKcacheBank(clause, 9, 3);
        accessors->SetKcacheMode(clause, 2, 2);
        accessors->SetKcacheAddr(clause, 0xAB, 1);
        EXPECT_EQ(accessors->KcacheBank1(clause), 9u);
        EXPECT_EQ(accessors->KcacheMode1(clause), 2u);
        EXPECT_EQ(accessors->KcacheAddr1(clause), 0xABu);
        EXPECT_EQ(
            accessors->KcacheBank(clause, 0) | accessors->KcacheMode(clause, 0) | accessors->KcacheAddr(clause, 0), 0u);
        EXPECT_EQ(clause[0], 9u << 26);
        EXPECT_EQ(clause[1], 2u | 0xABu << 10);

        EXPECT_EQ(accessors->StreamOutOpcode(0), 32u);
        EXPECT_EQ(accessors->StreamOutOpcode(1), 33u);
        EXPECT_EQ(accessors->StreamOutOpcode(3), 35u);
        EXPECT_EQ(accessors->StreamOutOpcode(4), 32u);
        EXPECT_EQ(accessors->StreamOutOpcode(0xFFFFFFFFu), 32u);
        EXPECT_EQ(VliwFieldAccessors::KcacheModeFor(16), 1u);
        EXPECT_EQ(VliwFieldAccessors::KcacheModeFor(32), 2u);

        // Fixed setters.
        uint32_t fetch[4] = {};
        accessors->SetMemReadOpFor(fetch, false);
        EXPECT_EQ(fetch[0], 7u << 8);
        accessors->SetMemReadOpFor(fetch, true);
        EXPECT_EQ(fetch[0], 5u << 8);
        accessors->SetMemWriteOpFor(fetch, false);
        EXPECT_EQ(fetch[0], 6u << 8);
        accessors->SetMemWriteOpFor(fetch, true);
        EXPECT_EQ(fetch[0], 4u << 8);
        accessors->SetMrdOp2(fetch);
        accessors->SetMrdInst2(fetch);
        EXPECT_EQ(fetch[0], 2u << 8 | 2u);
        uint32_t cf[2] = {};
        accessors->SetCfOpcode40(cf);
        EXPECT_EQ(cf[1], 40u << 23);
        EXPECT_EQ(accessors->CfOpcodeFor(VliwCfRole::LastExport), 40u);
    }

    // The clause index flag exists on the first generation only.
    uint32_t clause[2] = {};
    second.SetClauseIndexFlag(clause, 1);
    EXPECT_EQ(clause[1], 0u);
    EXPECT_EQ(second.ClauseIndexFlag(clause), 0u);
    clause[1] = 1u << 25;
    EXPECT_EQ(second.ClauseIndexFlag(clause), 0u);
    EXPECT_EQ(first.ClauseIndexFlag(clause), 1u);

    // The count is split on the second generation.
    uint32_t cf[2] = {};
    second.SetCfCount(cf, 9);
    EXPECT_EQ(cf[1], 1u << 10 | 1u << 19);
    EXPECT_EQ(second.CfCount(cf), 9u);
    cf[1] = 0;
    first.SetCfCount(cf, 9);
    EXPECT_EQ(cf[1], 1u << 10);
    EXPECT_EQ(first.CfCount(cf), 1u);

    // The two-source opcode.
    uint32_t alu[2] = {};
    first.SetAluOpcode(alu, 0x1A);
    EXPECT_EQ(alu[1], 0x00001A00u);
    alu[1] = 0;
    second.SetAluOpcode(alu, 0x1A);
    EXPECT_EQ(alu[1], 0x00000D00u);

    // The output modifier, and the bit-5 flag that the second generation shares with it.
    alu[1] = 0;
    first.SetOutputModifier(alu, 3);
    EXPECT_EQ(alu[1], 3u << 6);
    alu[1] = 0;
    second.SetOutputModifier(alu, 3);
    EXPECT_EQ(alu[1], 3u << 5);
    EXPECT_EQ(second.AluBit5Flag(alu), 1u);
}

TEST(VliwMicrocodeWordsTest, NoOperationWordsAreThoseOfTheTable) {
    // Word 1, word 0 of each slot.
    const uint32_t expected[2][5][2] = {
        {{0x00001A00, 0x001FC0FE},
         {0x20001A00, 0x009FC4FE},
         {0x40001A00, 0x011FC8FE},
         {0x60001A00, 0x019FCCFE},
         {0x00001A00, 0x001FE0FF}},
        {{0x00000D00, 0x001FC0FE},
         {0x20000D00, 0x009FC4FE},
         {0x40000D00, 0x011FC8FE},
         {0x60000D00, 0x019FCCFE},
         {0x00000D00, 0x001FE0FF}},
    };
    for (int g = 0; g < 2; ++g) {
        const VliwFieldAccessors accessors(kGenerations[g]);
        for (uint32_t slot = 0; slot < 5; ++slot) {
            const VliwWord64 word = accessors.GetNopGroupWord(slot);
            EXPECT_EQ(word.w[1], expected[g][slot][0]) << g << " " << slot;
            EXPECT_EQ(word.w[0], expected[g][slot][1]) << g << " " << slot;
            // They are two-source words that write nothing.
            EXPECT_EQ(accessors.AluEncodingClass(word.w), 0u);
            EXPECT_EQ(accessors.WriteMask(word.w), 0u);
        }
    }
}

TEST(VliwMicrocodeWordsTest, RemapAndControlFlowConstants) {
    const VliwFieldAccessors accessors(Second);
    const std::map<std::pair<uint32_t, uint32_t>, uint32_t> remaps = {
        {{0x20, 102}, 100}, {{0x30, 102}, 100}, {{0x10, 102}, 101}, {{0x80, 105}, 103},
        {{0x40, 105}, 104}, {{0x01, 3}, 3},     {{0x01, 2}, 1},     {{0x02, 21}, 17},
        {{0x04, 81}, 80},   {{0x08, 99}, 98},   {{0x100, 2}, 2},    {{0, 102}, 102},
    };
    for (const auto& [in, out] : remaps) {
        EXPECT_EQ(accessors.RemapOpcode(in.first, in.second), out) << in.first << " " << in.second;
    }
    // Every role's opcode has a row; only the filler is the no-op, so every clause it closes runs.
    std::set<uint32_t> clauseOpcodes;
    for (VliwCfRole role : {VliwCfRole::TextureClause, VliwCfRole::VertexClause, VliwCfRole::IndexedTexClause}) {
        const uint32_t opcode = accessors.CfOpcodeFor(role);
        ASSERT_TRUE(FindVliwCfRow(opcode));
        EXPECT_TRUE(FindVliwCfRow(opcode)->fetchClause);
        EXPECT_NE(opcode, accessors.CfOpcodeFor(VliwCfRole::Filler));
        clauseOpcodes.insert(opcode);
    }
    EXPECT_EQ(clauseOpcodes.size(), 3u);
    EXPECT_EQ(accessors.CfOpcodeFor(VliwCfRole::MemoryExport), 37u);
    EXPECT_EQ(accessors.CfOpcodeFor(VliwCfRole::Pop), 14u);
    EXPECT_EQ(accessors.CfOpcodeFor(VliwCfRole::WaitAck), 26u);
    EXPECT_EQ(accessors.CfOpcodeFor(VliwCfRole::RingWrite), 38u);
    EXPECT_EQ(accessors.CfOpcodeFor(VliwCfRole::Filler), 0u);
}

// Where each operation of the interface, by its position, puts its field in each generation: word, first bit,
// width (0 where the generation has no such field).
struct PositionedField {
    uint32_t setter;
    int32_t getter;  // -1 for a setter without a getter.
    const char* name;
    VliwBits first;
    VliwBits second;
};

TEST(VliwMicrocodeWordsTest, EveryPositionSetsAndGetsItsOwnBits) {
    // clang-format off
    const PositionedField kPositioned[] = {
        {0, 1, "AluOpcode", {1, 8, 10}, {1, 7, 11}},
        {2, 3, "CfOpcode", {1, 23, 7}, {1, 23, 7}},
        {6, 7, "ExpOpcode", {1, 23, 7}, {1, 23, 7}},
        {8, 9, "CfCond", {1, 8, 2}, {1, 8, 2}},
        {10, 11, "OutputModifier", {1, 6, 2}, {1, 5, 2}},
        {12, 13, "ClauseIndexFlag", {1, 25, 1}, {0, 0, 0}},
        {14, 15, "FetchWord3", {3, 0, 32}, {3, 0, 32}},
        {16, 17, "VtxFetchOpcode", {0, 0, 5}, {0, 0, 5}},
        {18, 19, "VtxDstGpr", {1, 0, 7}, {1, 0, 7}},
        {20, 21, "VtxBufferId", {0, 8, 8}, {0, 8, 8}},
        {22, 23, "VtxFetchType", {0, 5, 2}, {0, 5, 2}},
        {24, 25, "VtxMegaFetchCount", {0, 26, 6}, {0, 26, 6}},
        {26, 27, "VtxSrcGpr", {0, 16, 7}, {0, 16, 7}},
        {28, 29, "VtxSrcRel", {0, 23, 1}, {0, 23, 1}},
        {30, 31, "VtxSrcSelX", {0, 24, 2}, {0, 24, 2}},
        {32, 33, "VtxDstSelX", {1, 9, 3}, {1, 9, 3}},
        {34, 35, "VtxDstSelY", {1, 12, 3}, {1, 12, 3}},
        {36, 37, "VtxDstSelZ", {1, 15, 3}, {1, 15, 3}},
        {38, 39, "VtxDstSelW", {1, 18, 3}, {1, 18, 3}},
        {40, 41, "VtxUseConstFields", {1, 21, 1}, {1, 21, 1}},
        {42, 43, "VtxDataFormat", {1, 22, 6}, {1, 22, 6}},
        {44, 45, "VtxMegaFetch", {2, 19, 1}, {2, 19, 1}},
        {46, 47, "VtxOffset", {2, 0, 16}, {2, 0, 16}},
        {48, 49, "CfBarrier", {1, 31, 1}, {1, 31, 1}},
        {50, 51, "DstGpr", {1, 21, 7}, {1, 21, 7}},
        {52, 53, "DstChan", {1, 29, 2}, {1, 29, 2}},
        {54, 55, "WriteMask", {1, 4, 1}, {1, 4, 1}},
        {56, 57, "DstRel", {1, 28, 1}, {1, 28, 1}},
        {58, 59, "Clamp", {1, 31, 1}, {1, 31, 1}},
        {60, 61, "PredSel", {0, 29, 2}, {0, 29, 2}},
        {62, 63, "AluOpcode3", {1, 13, 5}, {1, 13, 5}},
        {66, 67, "AluBit5Flag", {1, 5, 1}, {1, 5, 1}},
        {68, 69, "IndexMode", {0, 26, 3}, {0, 26, 3}},
        {70, 71, "Last", {0, 31, 1}, {0, 31, 1}},
        {72, 73, "Src0Abs", {1, 0, 1}, {1, 0, 1}},
        {74, 75, "Src0Neg", {0, 12, 1}, {0, 12, 1}},
        {76, 77, "Src1Neg", {0, 25, 1}, {0, 25, 1}},
        {78, 79, "Src2Neg", {1, 12, 1}, {1, 12, 1}},
        {80, 81, "Src1Abs", {1, 1, 1}, {1, 1, 1}},
        {82, 83, "Src0Chan", {0, 10, 2}, {0, 10, 2}},
        {84, 85, "Src1Chan", {0, 23, 2}, {0, 23, 2}},
        {86, 87, "Src2Chan", {1, 10, 2}, {1, 10, 2}},
        {88, 89, "Src0Rel", {0, 9, 1}, {0, 9, 1}},
        {90, 91, "Src1Rel", {0, 22, 1}, {0, 22, 1}},
        {92, 93, "Src2Rel", {1, 9, 1}, {1, 9, 1}},
        {94, 95, "Src0Sel", {0, 0, 9}, {0, 0, 9}},
        {96, 97, "Src1Sel", {0, 13, 9}, {0, 13, 9}},
        {98, 99, "Src2Sel", {1, 0, 9}, {1, 0, 9}},
        {102, 103, "UpdatePred", {1, 3, 1}, {1, 3, 1}},
        {104, 105, "UpdateExecMask", {1, 2, 1}, {1, 2, 1}},
        {108, 109, "AluEncodingClass", {1, 15, 3}, {1, 15, 3}},
        {110, 111, "CfEncodingClass", {1, 28, 2}, {1, 28, 2}},
        {112, 113, "BankSwizzle", {1, 18, 3}, {1, 18, 3}},
        {115, 116, "ExpBarrier", {1, 31, 1}, {1, 31, 1}},
        {117, 118, "ClauseBarrier", {1, 31, 1}, {1, 31, 1}},
        {119, 120, "ExpArraySize", {1, 0, 12}, {1, 0, 12}},
        {121, 122, "MrdArraySize", {2, 20, 12}, {2, 20, 12}},
        {123, 124, "ExpArrayBase", {0, 0, 13}, {0, 0, 13}},
        {125, 126, "MrdArrayBase", {2, 0, 13}, {2, 0, 13}},
        {127, 128, "ClauseOpcode", {1, 26, 4}, {1, 26, 4}},
        {129, 130, "ClauseAddr", {0, 0, 22}, {0, 0, 22}},
        {131, 132, "CfAddr", {0, 0, 32}, {0, 0, 32}},
        {141, 142, "ClauseCount", {1, 18, 7}, {1, 18, 7}},
        {143, 144, "ClauseWholeQuadMode", {1, 30, 1}, {1, 30, 1}},
        {145, -1, "ExpWholeQuadMode", {1, 30, 1}, {1, 30, 1}},
        {146, 147, "CfCallCount", {1, 13, 6}, {1, 13, 6}},
        {148, 149, "CfConst", {1, 3, 5}, {1, 3, 5}},
        {150, 151, "CfCond2", {1, 8, 2}, {1, 8, 2}},
        {153, 154, "CfPopCount", {1, 0, 3}, {1, 0, 3}},
        {155, 156, "CfValidPixelMode", {1, 22, 1}, {1, 22, 1}},
        {157, 158, "ExpValidPixelMode", {1, 22, 1}, {1, 22, 1}},
        {160, 161, "MemReadW0Bits26", {0, 26, 6}, {0, 26, 6}},
        {162, 163, "MemReadSrcGpr", {0, 11, 7}, {0, 11, 7}},
        {164, 165, "MemReadSrcRelMode", {0, 18, 2}, {0, 18, 2}},
        {166, 167, "MemReadSrcSelX", {0, 20, 3}, {0, 20, 3}},
        {168, 169, "MemReadSrcSelY", {0, 23, 3}, {0, 23, 3}},
        {170, 171, "MemReadInst", {0, 0, 5}, {0, 0, 5}},
        {172, 173, "MemReadW1Bit16", {1, 16, 1}, {1, 16, 1}},
        {174, 175, "MemReadDstGpr", {1, 0, 7}, {1, 0, 7}},
        {176, 177, "MemReadDstRelMode", {1, 7, 2}, {1, 7, 2}},
        {178, 179, "MemReadWriteW", {1, 12, 1}, {1, 12, 1}},
        {180, 181, "MemReadWriteX", {1, 9, 1}, {1, 9, 1}},
        {182, 183, "MemReadWriteY", {1, 10, 1}, {1, 10, 1}},
        {184, 185, "MemReadWriteZ", {1, 11, 1}, {1, 11, 1}},
        {186, 187, "MemReadW1Bits20", {1, 20, 3}, {1, 20, 3}},
        {188, 189, "MemReadW1Bit17", {1, 17, 1}, {1, 17, 1}},
        {191, 192, "MemWriteSrcGpr", {0, 11, 7}, {0, 11, 7}},
        {193, 194, "MemWriteSrcRelMode", {0, 18, 2}, {0, 18, 2}},
        {195, 196, "MemWriteSelW", {0, 29, 3}, {0, 29, 3}},
        {197, 198, "MemWriteSelX", {0, 20, 3}, {0, 20, 3}},
        {199, 200, "MemWriteSelY", {0, 23, 3}, {0, 23, 3}},
        {201, 202, "MemWriteSelZ", {0, 26, 3}, {0, 26, 3}},
        {203, 204, "MemWriteInst", {0, 0, 5}, {0, 0, 5}},
        {205, 206, "MemWriteW1Bits0", {1, 0, 6}, {1, 0, 6}},
        {207, 208, "MemWriteW1Bits16", {1, 16, 7}, {1, 16, 7}},
        {209, 210, "MemWriteW1Bit31", {1, 31, 1}, {1, 31, 1}},
        {211, 212, "ExpElemSize", {0, 30, 2}, {0, 30, 2}},
        {213, 214, "ExpIndexGpr", {0, 23, 7}, {0, 23, 7}},
        {215, 216, "ExpRwGpr", {0, 15, 7}, {0, 15, 7}},
        {217, 218, "ExpType", {0, 13, 2}, {0, 13, 2}},
        {219, 220, "ExpBurstCount", {1, 17, 4}, {1, 17, 4}},
        {221, 222, "ExpEndOfProgram", {1, 21, 1}, {1, 21, 1}},
        {223, 224, "ExpCompMask", {1, 12, 4}, {1, 12, 4}},
        {225, 226, "ExpSelW", {1, 9, 3}, {1, 9, 3}},
        {227, 228, "ExpSelX", {1, 0, 3}, {1, 0, 3}},
        {229, 230, "ExpSelY", {1, 3, 3}, {1, 3, 3}},
        {231, 232, "ExpSelZ", {1, 6, 3}, {1, 6, 3}},
        // The image-fetch word, which the first generation does not have.
        {255, 256, "ImgSrcGpr", {0, 0, 0}, {0, 16, 7}},
        {257, 258, "ImgSrcKind", {0, 0, 0}, {0, 23, 2}},
        {259, 260, "ImgSrcSelX", {0, 0, 0}, {2, 20, 3}},
        {261, 262, "ImgSrcSelY", {0, 0, 0}, {2, 23, 3}},
        {263, 264, "ImgSrcSelZ", {0, 0, 0}, {2, 26, 3}},
        {265, 266, "ImgDstGpr", {0, 0, 0}, {1, 0, 7}},
        {267, 268, "ImgDstKind", {0, 0, 0}, {1, 7, 2}},
        {269, 270, "ImgOpcode", {0, 0, 0}, {0, 0, 5}},
        {275, 276, "ImgResourceId", {0, 0, 0}, {0, 8, 8}},
        {277, 278, "ImgReturns", {0, 0, 0}, {0, 5, 1}},
        {279, 280, "ImgLaneSteps", {0, 0, 0}, {0, 6, 1}},
        {281, 282, "ImgDstChan", {0, 0, 0}, {1, 9, 3}},
        {283, 284, "ImgDstChan1", {0, 0, 0}, {1, 12, 3}},
        {285, 286, "ImgDstChan2", {0, 0, 0}, {1, 15, 3}},
        {287, 288, "ImgDstChan3", {0, 0, 0}, {1, 18, 3}},
        {306, 307, "MrdBurstCount", {0, 26, 4}, {0, 26, 4}},
        {308, 309, "MrdElemSize", {0, 5, 2}, {0, 5, 2}},
        {310, 311, "MrdIndexed", {0, 12, 1}, {0, 12, 1}},
        {315, 316, "MrdW0Bits13", {0, 13, 2}, {0, 13, 2}},
        {317, 318, "MrdSrcGpr", {0, 16, 7}, {0, 16, 7}},
        {319, 320, "MrdSrcRel", {0, 23, 1}, {0, 23, 1}},
        {321, 322, "MrdSrcSelX", {0, 24, 2}, {0, 24, 2}},
        {323, 324, "MrdUncached", {0, 11, 1}, {0, 11, 1}},
        {328, 329, "MrdDataFormat", {1, 22, 6}, {1, 22, 6}},
        {330, 331, "MrdDstGpr", {1, 0, 7}, {1, 0, 7}},
        {332, 333, "MrdDstRel", {1, 7, 1}, {1, 7, 1}},
        {334, 335, "MrdDstSelW", {1, 18, 3}, {1, 18, 3}},
        {336, 337, "MrdDstSelX", {1, 9, 3}, {1, 9, 3}},
        {338, 339, "MrdDstSelY", {1, 12, 3}, {1, 12, 3}},
        {340, 341, "MrdDstSelZ", {1, 15, 3}, {1, 15, 3}},
        {342, 343, "MrdFormatCompAll", {1, 30, 1}, {1, 30, 1}},
        {344, 345, "MrdNumFormatAll", {1, 28, 2}, {1, 28, 2}},
        {346, 347, "MrdSrfModeAll", {1, 31, 1}, {1, 31, 1}},
        {348, 349, "MrdEndianSwap", {2, 16, 2}, {2, 16, 2}},
        {350, 351, "MrdW2Bit19", {2, 19, 1}, {2, 19, 1}},
        {352, 353, "TexFetchWholeQuad", {0, 7, 1}, {0, 7, 1}},
        {354, 355, "TexResourceId", {0, 8, 8}, {0, 8, 8}},
        {356, 357, "TexSrcGpr", {0, 16, 7}, {0, 16, 7}},
        {358, 359, "TexSrcRel", {0, 23, 1}, {0, 23, 1}},
        {360, 361, "TexOpcode", {0, 0, 5}, {0, 0, 5}},
        {371, 372, "TexCoordTypeW", {1, 31, 1}, {1, 31, 1}},
        {373, 374, "TexCoordTypeX", {1, 28, 1}, {1, 28, 1}},
        {375, 376, "TexCoordTypeY", {1, 29, 1}, {1, 29, 1}},
        {377, 378, "TexCoordTypeZ", {1, 30, 1}, {1, 30, 1}},
        {379, 380, "TexDstGpr", {1, 0, 7}, {1, 0, 7}},
        {381, 382, "TexDstRel", {1, 7, 1}, {1, 7, 1}},
        {383, 384, "TexDstSelW", {1, 18, 3}, {1, 18, 3}},
        {385, 386, "TexDstSelX", {1, 9, 3}, {1, 9, 3}},
        {387, 388, "TexDstSelY", {1, 12, 3}, {1, 12, 3}},
        {389, 390, "TexDstSelZ", {1, 15, 3}, {1, 15, 3}},
        {391, 392, "TexOffsetX", {2, 0, 5}, {2, 0, 5}},
        {393, 394, "TexOffsetY", {2, 5, 5}, {2, 5, 5}},
        {395, 396, "TexOffsetZ", {2, 10, 5}, {2, 10, 5}},
        {397, 398, "TexSamplerId", {2, 15, 5}, {2, 15, 5}},
        {399, 400, "TexSrcSelW", {2, 29, 3}, {2, 29, 3}},
        {401, 402, "TexSrcSelX", {2, 20, 3}, {2, 20, 3}},
        {403, 404, "TexSrcSelY", {2, 23, 3}, {2, 23, 3}},
        {405, 406, "TexSrcSelZ", {2, 26, 3}, {2, 26, 3}},
        {407, 409, "Vtx2BufferId", {0, 8, 8}, {0, 8, 8}},
        {411, 412, "Vtx2FetchType", {0, 5, 2}, {0, 5, 2}},
        {413, 414, "Vtx2DstSelW", {1, 18, 3}, {1, 18, 3}},
        {415, 416, "Vtx2DstSelX", {1, 9, 3}, {1, 9, 3}},
        {417, 418, "Vtx2DstSelY", {1, 12, 3}, {1, 12, 3}},
        {419, 420, "Vtx2DstSelZ", {1, 15, 3}, {1, 15, 3}},
        {421, 422, "Vtx2Offset", {2, 0, 16}, {2, 0, 16}},
    };
    // clang-format on
    for (int g = 0; g < 2; ++g) {
        const VliwFieldAccessors accessors(kGenerations[g]);
        for (const PositionedField& field : kPositioned) {
            const VliwBits bits = g == 0 ? field.first : field.second;
            std::array<uint32_t, 4> expected{};
            if (bits.width != 0) {
                expected[bits.word] = yub::LowMask(bits.width) << bits.first;
            }
            std::array<uint32_t, 4> words{};
            accessors.SetAt(field.setter, words.data(), 0xFFFFFFFFu);
            EXPECT_EQ(words, expected) << field.name << ", generation " << g + 1;
            std::array<uint32_t, 4> cleared = {~0u, ~0u, ~0u, ~0u};
            accessors.SetAt(field.setter, cleared.data(), 0);
            for (size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(cleared[i], ~expected[i]) << field.name << ", generation " << g + 1;
            }
            if (field.getter < 0) {
                continue;
            }
            // Every value the field holds reads back through the getter's position.
            const uint32_t max = bits.width == 0 ? 0 : yub::LowMask(bits.width);
            for (uint32_t value : {0u, 1u & max, max >> 1, max, 0x5A5A5A5Au & max}) {
                std::array<uint32_t, 4> held = {~0u, 0, ~0u, 0};
                accessors.SetAt(field.setter, held.data(), value);
                EXPECT_EQ(accessors.GetAt(static_cast<uint32_t>(field.getter), held.data()), value)
                    << field.name << ", generation " << g + 1;
            }
        }
    }
}

TEST(VliwMicrocodeWordsTest, OperationsByPosition) {
    for (VliwGeneration generation : kGenerations) {
        const VliwFieldAccessors accessors(generation);
        uint32_t pairs = 0;
        for (uint32_t n = 0; n + 1 < kAccessorOperationCount; ++n) {
            const VliwAccessorOperation& op = VliwAccessorOperationAt(n);
            const VliwAccessorOperation& next = VliwAccessorOperationAt(n + 1);
            if (op.kind != VliwAccessorKind::Setter || next.kind != VliwAccessorKind::Getter) {
                continue;
            }
            ++pairs;
            ASSERT_EQ(op.field, next.field) << n;
            uint32_t words[4] = {};
            accessors.SetAt(n, words, 0xFFFFFFFFu);
            EXPECT_EQ(accessors.GetAt(n + 1, words), accessors.Get(op.field, words)) << n;
            EXPECT_EQ(accessors.GetAt(n + 1, words), yub::LowMask(VliwFieldRowOf(op.field).Width(generation))) << n;
        }
        EXPECT_GT(pairs, 150u);

        // The buffer form of export words, by position.
        uint32_t view[2] = {};
        for (const auto& [n, value] :
             {std::pair{233u, 1u}, std::pair{235u, 5u}, std::pair{237u, 39u}, std::pair{241u, 3u}, std::pair{243u, 9u},
              std::pair{245u, 2u}, std::pair{247u, 12u}}) {
            accessors.SetAt(n, view, value);
            EXPECT_EQ(accessors.GetAt(n + 1, view), value) << n;
        }
        EXPECT_EQ(view[0], 5u | 39u << 5 | 2u << 11 | 3u << 13 | 12u << 15 | 1u << 22 | 9u << 23);
        EXPECT_EQ(view[1], 0u);

        // The operations of fields that neither generation has leave every word as it was and read 0; so do those of
        // the image-fetch word (255-288) on the first generation.
        std::vector<uint32_t> noOps = {5, 64, 65, 100, 101, 106, 107, 114, 139, 140, 239, 240, 249, 250};
        for (uint32_t n = 251; n <= 305; ++n) {
            const bool imageField = (n >= 255 && n <= 270) || (n >= 275 && n <= 288);
            if (!imageField || generation == First) {
                noOps.push_back(n);
            }
        }
        for (uint32_t n : {325u, 326u, 362u, 363u, 364u, 365u, 366u, 367u, 368u, 369u, 370u, 408u, 410u, 423u, 461u}) {
            noOps.push_back(n);
        }
        for (uint32_t n : noOps) {
            for (uint32_t background : {0u, 0xFFFFFFFFu}) {
                uint32_t untouched[4] = {background, background, background, background};
                for (uint32_t value : {0u, 1u, 0xFFFFFFFFu}) {
                    accessors.SetAt(n, untouched, value, 1);
                }
                EXPECT_EQ(accessors.GetAt(n, untouched), 0u) << n;
                EXPECT_EQ(accessors.GetAt(n, untouched, 1), 0u) << n;
                for (uint32_t word : untouched) {
                    EXPECT_EQ(word, background) << n;
                }
            }
        }

        // Fixed setters.
        uint32_t words[4] = {};
        accessors.SetAt(159, words, 0);
        EXPECT_EQ(accessors.MemReadOp(words), 7u);
        accessors.SetAt(159, words, 0x100);  // Only the low byte counts.
        EXPECT_EQ(accessors.MemReadOp(words), 7u);
        accessors.SetAt(159, words, 1);
        EXPECT_EQ(accessors.MemReadOp(words), 5u);
        accessors.SetAt(190, words, 0);
        EXPECT_EQ(accessors.MemWriteOp(words), 6u);
        accessors.SetAt(190, words, 2);
        EXPECT_EQ(accessors.MemWriteOp(words), 4u);
        for (uint32_t n : {312u, 313u, 314u}) {
            accessors.SetAt(n, words, 0);
            EXPECT_EQ(accessors.MrdOp(words), n - 312);
        }
        accessors.SetAt(327, words, 0);
        EXPECT_EQ(accessors.MrdInst(words), 2u);
        uint32_t cf[2] = {};
        accessors.SetAt(4, cf, 0);
        EXPECT_EQ(accessors.CfOpcode(cf), 40u);
        // A selector other than 0 addresses set 1.
        uint32_t clause[2] = {};
        accessors.SetAt(133, clause, 5, 2);
        EXPECT_EQ(accessors.KcacheBank1(clause), 5u);
        EXPECT_EQ(accessors.GetAt(134, clause, 3), 5u);
        EXPECT_EQ(accessors.GetAt(134, clause, 0), 0u);
        // The split count of operation 152.
        accessors.SetAt(152, cf, 9);
        EXPECT_EQ(accessors.CfCount(cf), generation == First ? 1u : 9u);

        // Target values, the same as the roles' opcodes.
        EXPECT_EQ(accessors.TargetValueAt(425), accessors.CfOpcodeFor(VliwCfRole::MemoryExport));
        EXPECT_EQ(accessors.TargetValueAt(427), accessors.CfOpcodeFor(VliwCfRole::TextureClause));
        EXPECT_EQ(accessors.TargetValueAt(428), accessors.CfOpcodeFor(VliwCfRole::VertexClause));
        EXPECT_EQ(accessors.TargetValueAt(436), accessors.CfOpcodeFor(VliwCfRole::Pop));
        EXPECT_EQ(accessors.TargetValueAt(437), accessors.CfOpcodeFor(VliwCfRole::WaitAck));
        EXPECT_EQ(accessors.TargetValueAt(452), accessors.CfOpcodeFor(VliwCfRole::IndexedTexClause));
        // Buffer writes have an export opcode of their own: the no-op would drop the write.
        for (uint32_t n : {449u, 450u, 451u}) {
            EXPECT_EQ(accessors.TargetValueAt(n), static_cast<uint32_t>(VliwCfOp::BufferWrite)) << n;
        }
        EXPECT_EQ(FindVliwCfRow(accessors.CfOpcodeFor(VliwCfRole::BufferWrite))->cls, VliwCfClass::Export);
        EXPECT_EQ(accessors.TargetValueAt(455), 40u);
        EXPECT_EQ(accessors.TargetValueAt(460), accessors.CfOpcodeFor(VliwCfRole::RingWrite));
        EXPECT_EQ(accessors.TargetValueAt(458, 16), 1u);
        EXPECT_EQ(accessors.TargetValueAt(459, 2), 34u);
        EXPECT_EQ(accessors.TargetValueAt(462, 0x20, 102), 100u);
        // The lane counts' channel pairs (the high slot's and the low slot's opcode of each).
        EXPECT_EQ(accessors.TargetValueAt(440), static_cast<uint32_t>(VliwAluOp::CountLowerLanesHi));
        EXPECT_EQ(accessors.TargetValueAt(441), static_cast<uint32_t>(VliwAluOp::CountLowerLanesLo));
        EXPECT_EQ(accessors.TargetValueAt(442), static_cast<uint32_t>(VliwAluOp::CountBits64Hi));
        EXPECT_EQ(accessors.TargetValueAt(443), static_cast<uint32_t>(VliwAluOp::CountBits64Lo));
        for (uint32_t n : {426u, 444u, 447u, 456u, 457u}) {
            EXPECT_EQ(accessors.TargetValueAt(n), 0u) << n;
        }
    }
}

}  // namespace
}  // namespace yub::vliw

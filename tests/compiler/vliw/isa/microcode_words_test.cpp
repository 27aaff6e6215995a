#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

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

        // The image-fetch operations that neither generation encodes leave the word as it was and read 0.
        uint32_t fetch[4] = {};
        accessors.SetFetchWord3(fetch, kFetchWord3Filler);
        for (uint32_t n = 251; n <= 287; ++n) {
            accessors.SetAt(n, fetch, 0xFFFFFFFFu);
            EXPECT_EQ(accessors.GetAt(n, fetch), 0u) << n;
        }
        EXPECT_EQ(fetch[0] | fetch[1] | fetch[2], 0u);
        EXPECT_EQ(fetch[3], kFetchWord3Filler);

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
        for (uint32_t n : {426u, 440u, 444u, 447u, 456u, 457u}) {
            EXPECT_EQ(accessors.TargetValueAt(n), 0u) << n;
        }
    }
}

}  // namespace
}  // namespace yub::vliw

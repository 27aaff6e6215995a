// The buffers, the line table, the program record and the rewriters of the device-side translator.

#include <gtest/gtest.h>

#include <algorithm>

#include "compiler/il/decode/il_printer.h"
#include "driver/core/elf_writer.h"
#include "driver/shaderxlate/device/device_translator.h"
#include "driver/shaderxlate/device/rewriters.h"
#include "platform/heap_control.h"
#include "tests/support/run_tool.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Checks device-side shader translation from its storage up to its rewrites. The first tests drive
// the growable buffers and the DWARF line writer directly, with refused allocations to see what
// each keeps after a failure. The record tests cover copied IL and the patch points, which mark
// byte offsets in the IL where a rewriter may insert code. The rewrite tests assemble a small DXBC
// shader, translate it into a source record, pass that to CreateRewritten with a kind and an
// optional argument, and compare the printed IL. The source has to outlive these calls, since its
// text and patch points are the baseline for the result.
TEST(GrowableBuffers, GrowAsTheirCallersExpect) {
    DwordArray words;
    for (uint32_t i = 0; i < 33; ++i) {
        words.Append(i);
    }
    // The 33rd word no longer fits in the first 32, and the capacity doubles to 64; the 65th word
    // below doubles it again to 128.
    EXPECT_EQ(words.Capacity(), 64u);
    for (uint32_t i = 33; i < 65; ++i) {
        words.Append(i);
    }
    EXPECT_EQ(words.Capacity(), 128u);
    EXPECT_EQ(words[64], 64u);
    DwordArray copy;
    ASSERT_TRUE(copy.AppendBytes(words.Data(), 65 * sizeof(uint32_t)));
    // A bulk append grows by the byte count, not the word count: 32 + 65 * 4 = 292 words of
    // capacity for 65 words of data.
    EXPECT_EQ(copy.Capacity(), 32u + 65 * sizeof(uint32_t));
    EXPECT_EQ(copy[64], 64u);

    ByteBuffer small;
    ASSERT_TRUE(small.GrowBy(15));
    // A small request is rounded up to 64 bytes, while the request for 100 below gets 100 + 32 =
    // 132.
    EXPECT_EQ(small.Capacity(), 64u);
    ByteBuffer large;
    ASSERT_TRUE(large.GrowBy(100));
    EXPECT_EQ(large.Capacity(), 132u);
    const uint8_t byte = 1;
    // Appending zero bytes reports false even though there is room, so a caller can't read false
    // as lack of memory alone.
    EXPECT_FALSE(large.AppendBytes(&byte, 0));
    EXPECT_EQ(large.Count(), 0u);
}

// The two buffers fail differently. ByteBuffer drops its contents and refuses later appends even
// when memory is back; DwordArray keeps the words it had and reports the loss through Lost(). Code
// that uses a DwordArray must therefore ask Lost(), because its count still looks valid.
TEST(GrowableBuffers, SayWhenTheyCouldNotGrow) {
    ByteBuffer bytes;
    ASSERT_TRUE(bytes.Append(7));
    {
        platform::FailedAllocation failure(0);
        EXPECT_FALSE(bytes.GrowBy(1));
    }
    EXPECT_FALSE(bytes.Append(8));
    EXPECT_EQ(bytes.Count(), 0u);

    DwordArray words;
    // Filling the initial capacity exactly makes the next Append the first one that has to
    // allocate, so the refusal lands on it.
    for (uint32_t i = 0; i < DwordArray::kInitialCapacity; ++i) {
        words.Append(i);
    }
    {
        platform::FailedAllocation failure(0);
        EXPECT_FALSE(words.Append(99));
    }
    EXPECT_TRUE(words.Lost());
    EXPECT_EQ(words.Count(), DwordArray::kInitialCapacity);  // what it had is kept
}

TEST(DwarfLineWriter, WritesTheHeaderRowsAndEndOfOneSequence) {
    DwarfLineWriter empty;
    ASSERT_TRUE(empty.Finish());
    // The length field leaves out its own four bytes, hence 66 - 4 = 62. The header length counts
    // from after its own field, at byte 10, so the line program starts at 10 + 46 = 56 and takes
    // the last 10 bytes.
    ASSERT_EQ(empty.Bytes().size(), 66u);
    EXPECT_EQ(empty.Bytes()[0], 62);  // unit_length
    EXPECT_EQ(empty.GetHeader().headerLength, 46u);

    DwarfLineWriter rows;
    // The first argument is the line advance and may be negative; the second is the address
    // advance. The values sit at encoding limits: 128 is the first unsigned LEB128 value to need
    // two bytes, and 64 the first positive signed one, since a lone 0x40 would read back as -64.
    ASSERT_TRUE(rows.AddRow(1, 2));
    ASSERT_TRUE(rows.AddRow(-1, 128));
    ASSERT_TRUE(rows.AddRow(64, 0));
    // The rows start at byte 63, after the header and seven bytes of line program. Finish has not
    // been called here, so no end of sequence follows the last row.
    const std::span<const uint8_t> bytes = rows.Bytes().subspan(63);
    const std::vector<uint8_t> expected{2, 2, 3, 1, 1, 2, 0x80, 0x01, 3, 0x7F, 1, 2, 0, 3, 0xC0, 0x00, 1};
    EXPECT_EQ(std::vector(bytes.begin(), bytes.end()), expected);
}

// A table that could not grow is empty for good: no later row or end makes a section of what is left.
TEST(DwarfLineWriter, ATableThatCannotGrowStaysEmpty) {
    DwarfLineWriter rows;
    // This is only an upper bound for the loop. A row of (1, 1) takes five bytes, so the buffer
    // must ask for memory long before this many rows, and the loop stops at the first row refused.
    const uint32_t room = ByteBuffer::kInitialCapacity * 8;
    {
        platform::FailedAllocation failure(0);
        bool written = true;
        for (uint32_t i = 0; i < room && written; ++i) {
            written = rows.AddRow(1, 1);
        }
        EXPECT_FALSE(written);
        // Shows that AddRow failed because an allocation was refused and not for some other
        // reason.
        EXPECT_TRUE(failure.Happened());
    }
    EXPECT_TRUE(rows.Bytes().empty());
    // The failure object is gone by now and memory is available again, so these refusals come from
    // the state of the writer itself.
    EXPECT_FALSE(rows.AddRow(1, 1));
    EXPECT_FALSE(rows.Finish());
    EXPECT_TRUE(rows.Bytes().empty());
}

// A public tool decodes the table of a translated shader: IL word A begins DXBC instruction L.
TEST(DwarfLineWriter, ReadelfDecodesTheLineTableOfATranslatedShader) {
    if (std::system("readelf --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "readelf is not installed";
    }
    const UniquePtr<IlProgramRecord> record =
        TranslateDeviceShader(dxbc::Assemble("cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 1; mov r0.x, l(1)\n"
                                             "iadd r0.y, r0.x, l(2)"),
                              {.debugTemps = true, .debugInfo = true});
    // The record has a line writer here because debugInfo was requested.
    ASSERT_TRUE(record && record->LineWriter());
    const std::span<const uint8_t> table = record->LineWriter()->Bytes();
    // readelf takes object files, so the bare table is wrapped in an ELF image with the section
    // name it looks for. The section is added before the image size is asked for, because the size
    // has to include it.
    ElfWriter elf;
    ASSERT_TRUE(elf.AddSection(".debug_line", std::as_bytes(table)));
    std::vector<std::byte> image(elf.GetImageSize());
    ASSERT_TRUE(elf.Write(image));
    const ToolResult decoded = RunToolOn("readelf --debug-dump=line", image);
    ASSERT_TRUE(decoded.succeeded) << decoded.output;
    EXPECT_NE(decoded.output.find("<Shader>"), std::string::npos) << decoded.output;
    // readelf can warn about a malformed table and still exit with success, so the exit status
    // alone is not enough.
    EXPECT_EQ(decoded.output.find("Warning"), std::string::npos) << decoded.output;
    // dcl_thread_group, at DXBC word 2, begins at IL word 2 after the header; the IL of dcl_temps (word 6) and of
    // mov (word 8), whose debug preamble comes first, at 6; iadd (word 13) at 30.
    for (const char* row : {"Advance PC by 2 to 0x2\n", "Advance Line by 1 to 2\n", "Advance PC by 4 to 0x6\n",
                            "Advance Line by 4 to 6\n", "Advance Line by 2 to 8\n", "Advance PC by 24 to 0x1e\n",
                            "Advance Line by 5 to 13\n"}) {
        EXPECT_NE(decoded.output.find(row), std::string::npos) << row << " in " << decoded.output;
    }
    // The test does not call Finish, so the translator must already have ended the sequence.
    EXPECT_NE(decoded.output.find("End of Sequence"), std::string::npos) << decoded.output;
}

TEST(ProgramRecord, KeepsACopyOfIlAndItsLanguage) {
    const uint32_t words[] = {9, 0x10200, 40};
    const UniquePtr<IlProgramRecord> record = IlProgramRecord::CreateFromIl(words, sizeof(words));
    ASSERT_TRUE(record);
    // The language is the first word of the IL, 9 here. The size passed to CreateFromIl is in
    // bytes, 12 for these three words.
    EXPECT_EQ(record->IlLanguage(), 9u);
    // The record must hold its own storage, since the caller's array may go away before the record
    // does.
    EXPECT_NE(record->Il().data(), words);
    EXPECT_FALSE(IlProgramRecord::CreateFromIl(nullptr, 12));
}

TEST(ProgramRecord, ResetsAndCopiesTheProgramInformation) {
    DxbcProgramInfo info;
    info.nextTemp = 5000;
    info.flags = 0xFFFF;
    info.samplersUsed = 3;
    for (uint32_t i = 0; i < 3; ++i) {
        info.AddPatchPoint(PatchKind::OutputCopy, 4 * i, 0, i, 0, 0);
    }
    DxbcProgramInfo copy;
    // A point already in the destination shows that CopyFrom replaces the list: the count becomes
    // 3, not 4, and stays 3 when the copy is repeated.
    copy.AddPatchPoint(PatchKind::ProgramExit, 0, 0, 0, 0, 0);
    copy.CopyFrom(info);
    EXPECT_EQ(copy.PatchPointCount(), 3u);
    EXPECT_EQ(copy.GetPatchPoint(2).value, 2u);
    copy.CopyFrom(info);
    EXPECT_EQ(copy.PatchPointCount(), 3u);

    info.Reset();
    EXPECT_EQ(info.nextTemp, DxbcProgramInfo::kFirstTranslatorTemp);
    EXPECT_EQ(info.PatchPointCount(), 0u);
    // Reset clears only the flag bits in 0xDFF, so 0xFFFF becomes 0xF200: bit 0x200 and the bits
    // from 0x1000 up survive, as does samplersUsed.
    EXPECT_EQ(info.flags, 0xFFFFu & ~0xDFFu);
    EXPECT_EQ(info.samplersUsed, 3u);
}

// A patch point that finds no room is not counted, so that every counted point can be read, and the loss is known.
TEST(ProgramRecord, CountsOnlyThePatchPointsItKeeps) {
    DxbcProgramInfo info;
    // This many points fill the initial words, which info already has before allocations are
    // refused. The loop runs to fit inclusive, so just its last point needs more room and is
    // dropped.
    const uint32_t fit = DwordArray::kInitialCapacity / PatchPoint::kWords;
    {
        platform::FailedAllocation failure(0);
        for (uint32_t i = 0; i <= fit; ++i) {
            info.AddPatchPoint(PatchKind::OutputCopy, 4 * i, 0, i, 0, 0);
        }
    }
    EXPECT_EQ(info.PatchPointCount(), fit);
    EXPECT_EQ(info.GetPatchPoint(fit - 1).value, fit - 1);
    EXPECT_TRUE(info.Lost());
}

// The kinds given to CreateRewritten, as these tests show them: 1 scales alpha, 2 unpacks outputs,
// 3 tests the colour and discards, 4 reduces coverage to 0 or 1, 5 does 4 and then 1, and 6 splits
// sampling. Kinds 2, 3 and 6 read a mask through the last argument; kinds 1, 4 and 5 also work
// with null.
class Rewrites : public testing::Test {
protected:
    static UniquePtr<IlProgramRecord> Pixel(std::string_view body) {
        return TranslateDeviceShader(dxbc::Assemble(std::string("ps_5_0; ") + std::string(body)), {});
    }
    // Comparing printed IL lets a test name registers and modifiers, and a failure shows the whole
    // program.
    static std::string Text(const IlProgramRecord& record) { return sc::IlProgramToText(record.Il()); }
};

TEST_F(Rewrites, LeaveProgramsWithoutTheirPointsAsTheyWere) {
    const UniquePtr<IlProgramRecord> source = Pixel("dcl_output o0.xyzw; mov o0.xyzw, l(1, 2, 3, 4)");
    ASSERT_TRUE(source);
    const UniquePtr<IlProgramRecord> covered = IlProgramRecord::CreateRewritten(4, source.get(), nullptr);
    ASSERT_TRUE(covered);
    EXPECT_EQ(Text(*covered), Text(*source));
    // A zero mask selects no output, so unpacking has nothing to insert even though the program
    // has an output.
    const uint32_t none = 0;
    const UniquePtr<IlProgramRecord> unpacked = IlProgramRecord::CreateRewritten(2, source.get(), &none);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(Text(*unpacked), Text(*source));
    // An unknown kind gives a record without IL.
    const UniquePtr<IlProgramRecord> unknown = IlProgramRecord::CreateRewritten(9, source.get(), nullptr);
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->Il().empty());
}

TEST_F(Rewrites, InsertTheirCodeAtThePointsAndMoveThePointsWithIt) {
    const UniquePtr<IlProgramRecord> source =
        Pixel("dcl_input vCoverage; dcl_output o0.xyzw; dcl_temps 1; mov r0.x, vCoverage; mov o0.xyzw, r0.xxxx");
    ASSERT_TRUE(source);
    const UniquePtr<IlProgramRecord> covered = IlProgramRecord::CreateRewritten(4, source.get(), nullptr);
    ASSERT_TRUE(covered);
    // The expected code turns the coverage mask into a flag in place: any nonzero mask, such as
    // 0x5, selects the literal 1, and an empty one selects 0.
    const std::string text = Text(*covered);
    EXPECT_NE(text.find("Mov r4105.x___, inputCoverage0.xxxx\nDclLiteral l0, 1, 1, 1, 1\nSelect r4105.x___, "
                        "r4105.xxxx, l0.xxxx, l0.0000\n"),
              std::string::npos)
        << text;
    // Every point lies at or after the inserted code, the coverage copy's at its end.
    ASSERT_EQ(covered->Info().PatchPointCount(), 3u);
    for (uint32_t i = 0; i < covered->Info().PatchPointCount(); ++i) {
        const PatchPoint point = covered->Info().GetPatchPoint(i);
        const PatchPoint before = source->Info().GetPatchPoint(i);
        // IL sizes are in words and patch offsets in bytes, hence the factor of 4 below. The code
        // goes in at one place, so the three points move by the same distance; if they did not, a
        // second rewrite would insert at stale offsets.
        const size_t moved = covered->Il().size() - source->Il().size();
        EXPECT_EQ(point.byteOffset, before.byteOffset + 4 * moved);
    }

    // 0x04 asks for one test and 0x0C for two. The two-component dot product exists only to join
    // two results, so it must be missing for a single test.
    for (const uint32_t tests : {0x04u, 0x0Cu}) {
        const UniquePtr<IlProgramRecord> discarding = IlProgramRecord::CreateRewritten(3, source.get(), &tests);
        ASSERT_TRUE(discarding);
        const std::string il = Text(*discarding);
        EXPECT_NE(il.find("DiscardIfNonZero r4106.xxxx"), std::string::npos) << il;
        EXPECT_EQ(il.find("Dot2F32") != std::string::npos, tests == 0x0C) << il;
    }
    // Without a test to make nothing is discarded: there is no result to test.
    const uint32_t modifiersOnly = 0x30;
    const UniquePtr<IlProgramRecord> untested = IlProgramRecord::CreateRewritten(3, source.get(), &modifiersOnly);
    ASSERT_TRUE(untested);
    EXPECT_EQ(Text(*untested), Text(*source));
}

// The sampling instruction that goes through a temp is written once for each component, never merged again.
TEST_F(Rewrites, SplitSamplingOnTheSamplersOfTheMask) {
    const UniquePtr<IlProgramRecord> source = TranslateDeviceShader(
        dxbc::Assemble("ps_5_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_sampler s1, mode_default\n"
                       "dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 1\n"
                       "sample r0.xy, v0.xyxx, t0.xyzw, s1; mov o0.xyzw, r0.xyxy"),
        {.sampleThroughTemp = true});
    ASSERT_TRUE(source);
    // The mask has one bit per sampler index. The shader samples with s1, so 1 << 1 splits the
    // instruction into four copies and 1 << 2 leaves the single one.
    for (const auto& [mask, copies] : {std::pair(1u << 1, 4u), std::pair(1u << 2, 1u)}) {
        const UniquePtr<IlProgramRecord> split = IlProgramRecord::CreateRewritten(6, source.get(), &mask);
        ASSERT_TRUE(split);
        EXPECT_TRUE(DecodesCleanly(split->Il()));
        const std::string il = Text(*split);
        uint32_t found = 0;
        for (size_t at = il.find("Sample("); at != std::string::npos; at = il.find("Sample(", at + 1)) {
            ++found;
        }
        EXPECT_EQ(found, copies) << il;
        // When split, the first copy must be the one that writes x alone; when not split, that
        // single-component form must not appear at all.
        EXPECT_EQ(il.find("Sample(0x8100) {8192} r4105.x___"), copies == 4 ? il.find("Sample(") : std::string::npos)
            << il;
    }
}

// An operand indexed by a temp of the debug array loads that temp before the instruction; the sampling point moves
// with it, so that the split copies the sampling instruction whole and nothing else: with the loads of its own
// operands before it, the instruction ends where it did.
TEST_F(Rewrites, SplitSamplingWhoseOperandIsIndexedByADebugTemp) {
    // ld names no sampler, yet mask 1 splits it just as it splits the sample that uses s0.
    for (const auto& [sampling, name] : {std::pair("sample r1.xyzw, icb[r0.x + 0].xyxx, t0.xyzw, s0", "Sample"),
                                         std::pair("ld r1.xyzw, icb[r0.x + 0].xyzw, t0.xyzw", "Load")}) {
        SCOPED_TRACE(sampling);
        const UniquePtr<IlProgramRecord> source = TranslateDeviceShader(
            dxbc::Assemble(std::string("ps_5_0; dcl_immediateConstantBuffer { {1, 2, 3, 4}, {5, 6, 7, 8} }\n"
                                       "dcl_resource_texture2d (float,float,float,float) t0; dcl_sampler s0, "
                                       "mode_default\ndcl_output o0.xyzw; dcl_temps 2\nmov r0.x, l(1); ") +
                           sampling + "; mov o0.xyzw, r1.xyzw"),
            {.debugTemps = true, .sampleThroughTemp = true});
        ASSERT_TRUE(source);
        const std::string sourceText = Text(*source);
        ASSERT_TRUE(DecodesCleanly(source->Il())) << sourceText;
        const uint32_t mask = 1;
        const UniquePtr<IlProgramRecord> split = IlProgramRecord::CreateRewritten(6, source.get(), &mask);
        ASSERT_TRUE(split);
        const std::string il = Text(*split);
        EXPECT_TRUE(DecodesCleanly(split->Il())) << il;
        // Before the copies and after them the program is the source's; between them are the four copies alone.
        const size_t sample = sourceText.find(std::string("\n") + name);
        ASSERT_NE(sample, std::string::npos) << sourceText;
        const std::string head = sourceText.substr(0, sample + 1);
        const std::string tail = sourceText.substr(sourceText.find('\n', sample + 1) + 1);
        // Guards the subtractions below: with a shorter text the unsigned lengths would wrap
        // around.
        ASSERT_GE(il.size(), head.size() + tail.size()) << il;
        EXPECT_EQ(il.substr(0, head.size()), head) << il;
        EXPECT_EQ(il.substr(il.size() - tail.size()), tail) << il;
        // The leading newline lets the first copy match the same line-start pattern as the others.
        const std::string copies = "\n" + il.substr(head.size(), il.size() - head.size() - tail.size());
        const std::string line = std::string("\n") + name + "(";
        uint32_t found = 0;
        for (size_t at = copies.find(line); at != std::string::npos; at = copies.find(line, at + 1)) {
            ++found;
        }
        EXPECT_EQ(found, 4u) << il;
        // One newline was prepended and each of the four copies ends in one, so a count of 5
        // leaves no room for any other line between head and tail.
        EXPECT_EQ(std::count(copies.begin(), copies.end(), '\n'), 5) << il;
    }
}

// The same load in the instruction that copies the coverage goes after the copy, which stays at its point.
TEST_F(Rewrites, RewriteTheCoverageCopyOfAnInstructionIndexedByADebugTemp) {
    // No instruction here reads vCoverage, but the declaration is enough for the translator to
    // emit the copy. It goes into the first mov, whose operand also needs a load from the debug
    // array.
    const UniquePtr<IlProgramRecord> source =
        TranslateDeviceShader(dxbc::Assemble("ps_5_0; dcl_immediateConstantBuffer { {1, 2, 3, 4}, {5, 6, 7, 8} }\n"
                                             "dcl_input vCoverage; dcl_output o0.xyzw; dcl_temps 1\n"
                                             "mov r0.x, icb[r0.x + 0].x; mov o0.xyzw, r0.xxxx"),
                              {.debugTemps = true});
    ASSERT_TRUE(source);
    const std::string sourceText = Text(*source);
    ASSERT_TRUE(DecodesCleanly(source->Il())) << sourceText;
    const UniquePtr<IlProgramRecord> covered = IlProgramRecord::CreateRewritten(4, source.get(), nullptr);
    ASSERT_TRUE(covered);
    // The search below begins at the comma, so it does not depend on the destination register. It
    // does require the literal of the rewrite directly after the copy, with no load in between.
    const std::string il = Text(*covered);
    EXPECT_TRUE(DecodesCleanly(covered->Il())) << il;
    EXPECT_NE(il.find(", inputCoverage0.xxxx\nDclLiteral"), std::string::npos) << il;
}

// Unpacking turns the four bytes of x of each output of the mask into its channels, and its copy then writes all of
// them; the white test's sum is clamped, and two tests are joined by a dot product; coverage then alpha does both.
TEST_F(Rewrites, WriteTheCodeOfEachKindAtTheExit) {
    const UniquePtr<IlProgramRecord> source = Pixel(
        "dcl_input vCoverage; dcl_output o0.xy; dcl_output o1.xyzw; dcl_temps 1; mov r0.x, vCoverage\n"
        "mov o0.xy, r0.xxxx; mov o1.xyzw, r0.xxxx");
    ASSERT_TRUE(source);
    // The assertion inside returns from this lambda only, so a kind that fails does not stop the
    // checks of the kinds after it. Each block has to appear as one unbroken run of lines.
    const auto expectRewrite = [&](uint32_t kind, uint32_t argument, std::initializer_list<const char*> blocks) {
        const UniquePtr<IlProgramRecord> rewritten = IlProgramRecord::CreateRewritten(kind, source.get(), &argument);
        ASSERT_TRUE(rewritten) << kind;
        EXPECT_TRUE(DecodesCleanly(rewritten->Il())) << kind;
        const std::string il = Text(*rewritten);
        for (const char* block : blocks) {
            EXPECT_NE(il.find(block), std::string::npos) << kind << ": " << block << " in\n" << il;
        }
    };
    // Mask 1 selects o0 alone, so r4097 reaches o1 unchanged. Eight bits are taken at offsets 0,
    // 8, 16 and 24 and multiplied by 0x3b808081, which is 1/255 as a float: x = 0xFF804000 gives
    // 0, 64/255, 128/255 and 1.
    expectRewrite(2, 1,
                  {"DclLiteral l0, 0, 8, 16, 24\nDclLiteral l1, 0x3b808081, 0, 0, 0\n"
                   "BitExtractU32 r4096, l0.yyyy, l0, r4096.xxxx\nCvtU32ToF32 r4096, r4096\n"
                   "MulF32 r4096, r4096, l1.xxxx\nMov o0, r4096\nMov o1, r4097\n"});
    // Bits 0x1 and 0x2 ask for the two tests; the bits of 0x30 make none by themselves, as shown
    // above. The first compares the sum of |x|, |y| and |z| with 0 and w with 1, the second
    // compares the sum of all four channels with 0x40800000, which is 4.0. The final dot product
    // of r4106 with itself is nonzero as soon as either result is.
    expectRewrite(3, 0x23,
                  {"Dot3F32 r4106.x___, |r4096|, r4096.1111\nCmpEqF32 r4106.x___, r4106.xxxx, r4106.0000\n"
                   "CmpEqF32 r4106._y__, r4096.wwww, r4096.1111\nAnd r4106.x___, r4106.xxxx, r4106.yyyy\n"
                   "DclLiteral l0, 0x40800000, 0, 0, 0\nDot4F32 r4106._y__, r4096{0x1000000}, r4096.1111\n"
                   "CmpEqF32 r4106._y__, r4106.yyyy, l0.xxxx\nDot2F32 r4106.x___, r4106, r4106\n"
                   "DiscardIfNonZero r4106.xxxx\n"});
    // The coverage code takes l0 and the alpha code then takes l1, so the two parts do not declare
    // the same literal twice.
    expectRewrite(5, 0,
                  {"DclLiteral l0, 1, 1, 1, 1\nSelect r4105.x___, r4105.xxxx, l0.xxxx, l0.0000\n",
                   "DclLiteral l1, 0x3f000000, 0, 0, 0\n",
                   "MulF32(0x1) sat(r4096.___w), r4104.xxxx, r4096.xxxw\n"
                   "MulF32(0x1) sat(r4097.___w), r4104.xxxx, r4097.xxxw\n"});
}

// A rewrite that runs out of memory anywhere gives nothing, and leaves nothing behind, rather than a program that
// lacks words.
TEST_F(Rewrites, GiveNothingWhenMemoryRunsOut) {
    std::string body = "dcl_input vCoverage; dcl_output o0.xyzw; dcl_temps 1; mov r0.x, vCoverage\n";
    // The additions, each with its own literal, lengthen the program, so the rewrite has more
    // words to copy and more memory to ask for.
    for (int i = 0; i < 8; ++i) {
        body += "add r0.xyzw, r0.xyzw, l(1, 2, 3, 4)\n";
    }
    const UniquePtr<IlProgramRecord> source = Pixel(body + "mov o0.xyzw, r0.xyzw");
    ASSERT_TRUE(source);
    const UniquePtr<IlProgramRecord> whole = IlProgramRecord::CreateRewritten(5, source.get(), nullptr);
    ASSERT_TRUE(whole);
    // Taken while source and whole are alive, so both are part of the baseline and any extra block
    // later was left by a rewrite.
    const size_t blocks = platform::TakeHeapCensus().liveBlocks;
    bool refused = true;
    // Each round refuses a later allocation than the round before. The loop ends when nth lies
    // beyond the last allocation of the rewrite, so that nothing was refused.
    for (uint64_t nth = 0; refused; ++nth) {
        platform::FailedAllocation failure(nth);
        // A record may still come back if the refused allocation could be done without, but then
        // its IL must match the full result. Its scope ends with this if, so it is freed before
        // the census below.
        if (const UniquePtr<IlProgramRecord> record = IlProgramRecord::CreateRewritten(5, source.get(), nullptr)) {
            EXPECT_TRUE(std::ranges::equal(record->Il(), whole->Il())) << "with allocation " << nth << " refused";
        }
        refused = failure.Happened();
        ASSERT_EQ(platform::TakeHeapCensus().liveBlocks, blocks) << "with allocation " << nth << " refused";
    }
}

TEST_F(Rewrites, ScaleTheAlphaOfEveryShadowedOutputAtTheExit) {
    // Leaving out o1 shows that the temp follows the output's index: o0 is shadowed by r4096 and
    // o2 by r4098, and r4097 must not be scaled.
    const UniquePtr<IlProgramRecord> source =
        Pixel("dcl_output o0.xyzw; dcl_output o2.xyzw; mov o0.xyzw, l(1, 2, 3, 4); mov o2.xyzw, l(1, 2, 3, 4)");
    ASSERT_TRUE(source);
    const UniquePtr<IlProgramRecord> scaled = IlProgramRecord::CreateRewritten(1, source.get(), nullptr);
    ASSERT_TRUE(scaled);
    EXPECT_TRUE(DecodesCleanly(scaled->Il()));
    // The source's two literals already take l0 and l1, so the rewrite declares l2. At y = 0 and y
    // = 1 the terms of the second addition are -0.5 and 0.5 and cancel, so alpha falls to 0 at
    // both edges; at y = 0.5 the scale is at its largest. The code must come before the moves to
    // the outputs, or they would copy the unscaled alpha.
    const std::string il = Text(*scaled);
    // 0.5 - |y - 0.5| of the pixel's place across the line scales each alpha.
    EXPECT_NE(il.find("DclLiteral l2, 0x3f000000, 0, 0, 0\nAddF32 r4104.x___, primitiveCoord0.yxxx, l2.-xxxx\n"
                      "AddF32 r4104.x___{0x200}, |r4104.-xxxx|, l2.xxxx\n"
                      "MulF32(0x1) sat(r4096.___w), r4104.xxxx, r4096.xxxw\n"
                      "MulF32(0x1) sat(r4098.___w), r4104.xxxx, r4098.xxxw\nMov o0, r4096\n"),
              std::string::npos)
        << il;
}

}  // namespace
}  // namespace yub::test

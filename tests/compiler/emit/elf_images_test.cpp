#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "compiler/emit/debug/debug_info.h"
#include "compiler/emit/debug/dwarf_stream.h"
#include "driver/core/elf_writer.h"
#include "tests/compiler/emit/emit_fixture.h"

namespace yub::test {
namespace {

// What readelf lists of the image, with no warning; it must match the patterns, in their order.
void ExpectListing(const void* image, uint32_t size, std::initializer_list<const char*> patterns) {
    if (std::system("readelf --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "readelf is not installed";
    }
    const auto path = std::filesystem::temp_directory_path() / ("yub-" + std::to_string(getpid()) + ".elf");
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(image), size);
    FILE* tool = popen(("readelf -WS --debug-dump=abbrev,info,decodedline '" + path.string() + "' 2>&1").c_str(), "r");
    ASSERT_TRUE(tool);
    std::string listing(1 << 16, '\0');
    listing.resize(fread(listing.data(), 1, listing.size(), tool));
    pclose(tool);
    std::filesystem::remove(path);
    EXPECT_EQ(listing.find("arning"), std::string::npos) << listing;
    for (const char* pattern : patterns) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(listing, match, std::regex(pattern))) << pattern << " in " << listing;
        listing = match.suffix();
    }
}

TEST(DebugObject, HasARowForEachSourceInstruction) {
    AllocatedProgram p;
    p.hwInfo.flags.Set(ShaderFlag::DebugInfo);
    p.compiler.backEnd.debugInfo = p.func.GetArena().New<DebugInfo>(p.compiler);
    for (auto [index, words] : {std::pair(3, 2), {4, 5}, {5, 100}, {1, 1}, {500, 1}}) {
        p.b.WithSourcePos({1, index}).EmitInst(SSleep, {}, {words});
    }
    ASSERT_TRUE(p.Assemble());
    const ScNamedBlob& object = p.assembler.layout.debugObject;
    EXPECT_STREQ(object.name, ".sc_elf");
    ExpectListing(object.buffer.data, object.buffer.size,
                  {R"(\.debug_abbrev +PROGBITS +0+ 0+34 0+8 )", R"(\.debug_info +PROGBITS +0+ 0+3c 0+e )",
                   R"(\.debug_line +PROGBITS +0+ 0+4a )", R"(\.shstrtab +STRTAB)", "DW_TAG_compile_unit",
                   "DW_AT_stmt_list", "<shader> +12 +0\\s", "<shader> +16 +0x8\\s", "<shader> +20 +0x1c\\s",
                   "<shader> +4 +0x1ac\\s", "<shader> +2000 +0x1b0\\s", "<shader> +- +0x1b8\\s"});
}

// Debuggable code gives the debugger an s_nop to stop at where the source index changes, and before the end.
TEST(DebugObject, DebuggableCodeHasAStopWhereTheSourceIndexChanges) {
    AllocatedProgram p;
    p.hwInfo.flags.Set(ShaderFlag::DebugInfo);
    p.hwInfo.flags.Set(ShaderFlag::DebuggableCode);
    p.compiler.backEnd.debugInfo = p.func.GetArena().New<DebugInfo>(p.compiler);
    for (int32_t index : {3, 3, 4}) {
        p.b.WithSourcePos({1, index}).EmitInst(SSleep, {}, {1});
    }
    ASSERT_TRUE(p.Assemble());
    std::vector<std::pair<int32_t, uint32_t>> rows;
    for (const auto& row : McBlockCode::Of(p.body).lineRows) {
        rows.emplace_back(row.sourceIndex, row.word);
    }
    EXPECT_EQ(rows, (std::vector<std::pair<int32_t, uint32_t>>{{3, 0}, {3, 1}, {3, 2}, {4, 3}, {4, 4}}));
    const uint32_t nop = p.Code()[0];
    EXPECT_EQ(std::vector(p.Code().begin(), p.Code().end()),
              (std::vector{nop, p.Code()[1], p.Code()[1], nop, p.Code()[1], nop, p.Code().back()}));
}

// Two rows, (line 12, address 0) and (line 16, address 8), and code that ends at 16.
TEST(DebugObject, HoldsTheLineProgramByteForByte) {
    AllocatedProgram p;
    DebugInfo info(p.compiler);
    info.AddRow(12, 0);
    info.AddRow(16, 8);
    info.AddCodeRange(16);
    info.AddCodeRange(4);
    info.EmitScElf();
    const ScNamedBlob& object = p.compiler.GetLayout().debugObject;
    ASSERT_EQ(object.buffer.size, 388u);
    const auto* bytes = static_cast<const uint8_t*>(object.buffer.data);
    const auto word = [&](uint32_t at) {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24;
    };
    constexpr uint32_t kLine = 74, kHeaderEnd = 56;
    EXPECT_EQ(word(kLine), 61u);
    EXPECT_EQ(word(kLine + 6), 46u);
    const std::vector<uint8_t> program(bytes + kLine + kHeaderEnd, bytes + kLine + 65);
    EXPECT_EQ(program, (std::vector<uint8_t>{0x03, 0x0B, 0x01, 0x86, 0x02, 0x08, 0x00, 0x01, 0x01}));
    EXPECT_EQ(word(32), 188u);
}

// A patch overwrites the field's bytes, least significant first, and no byte beside them.
TEST(DebugObject, PatchesOverwriteOnlyTheirField) {
    using Bytes = std::vector<uint8_t>;
    const struct {
        uint32_t width, value, position;
        Bytes after;
    } cases[] = {
        {2, 0xBEEF, 0, {0xEF, 0xBE, 3, 4, 5, 6}},
        {2, 0x0102, 4, {1, 2, 3, 4, 0x02, 0x01}},
        {4, 0xA1B2C3D4, 1, {1, 0xD4, 0xC3, 0xB2, 0xA1, 6}},
        {4, 0x7, 2, {1, 2, 7, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        AllocatedProgram p;
        DwarfStream stream(p.compiler.GetFunctionArena());
        stream.Write(Bytes{1, 2, 3, 4, 5, 6});
        if (c.width == 2) {
            stream.PatchU16(static_cast<uint16_t>(c.value), c.position);
        } else {
            stream.PatchU32(c.value, c.position);
        }
        EXPECT_EQ(Bytes(stream.Data().begin(), stream.Data().end()), c.after) << c.width << " at " << c.position;
    }
}

// The header of the line program, after its two lengths and the version.
TEST(DebugObject, LineProgramHeaderDescribesItsOneFile) {
    AllocatedProgram p;
    DwarfLineProgram lines(p.compiler.GetFunctionArena());
    const std::span<const uint8_t> section = lines.Finish(0);
    const std::string_view fixed("\x01\x01\xFB\x0E\x0D\x00\x01\x01\x01\x01\x00\x00\x00\x01\x00\x00\x01", 17);
    const std::string_view lists("<no directory>\0\0<shader>\0\x01\x00\x00\x00", 29);
    ASSERT_EQ(section.size(), 61u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(section.data()) + 10, 46),
              std::string(fixed) + std::string(lists));
}

// Each row takes the shortest form that moves line and address by its deltas; the end moves the address alone.
TEST(DebugObject, LineRowsTakeTheirShortestForm) {
    constexpr uint32_t kHeaderEnd = 56;
    using Bytes = std::vector<uint8_t>;
    const Bytes endAt17{0x08, 0x00, 0x01, 0x01};
    const struct {
        int64_t line;
        uint64_t address;
        Bytes row;
    } cases[] = {
        {0, 0, {0x01}},
        {-5, 0, {0x0D}},
        {8, 0, {0x1A}},
        {-5, 17, {0xFB}},
        {8, 17, {0x08, 0x1A}},
        {-6, 0, {0x03, 0x7A, 0x01}},
        {9, 0, {0x03, 0x09, 0x01}},
        {-200, 2, {0x03, 0xB8, 0x7E, 0x2E}},
        {0, 18, {0x08, 0x20}},
        {0, 273, {0x02, 0x91, 0x02, 0x12}},
        {0, uint64_t(-4), {0x02, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x12}},
    };
    for (const auto& c : cases) {
        AllocatedProgram p;
        DwarfLineProgram lines(p.compiler.GetFunctionArena());
        lines.AdvanceLine(c.line, c.address);
        const std::span<const uint8_t> section = lines.Finish(17);
        Bytes expected = c.row;
        expected.insert(expected.end(), endAt17.begin(), endAt17.end());
        EXPECT_EQ(Bytes(section.begin() + kHeaderEnd, section.end()), expected)
            << "line " << c.line << ", address " << c.address;
    }
    AllocatedProgram p;
    DwarfLineProgram lines(p.compiler.GetFunctionArena());
    const std::span<const uint8_t> section = lines.Finish(0);
    EXPECT_EQ(Bytes(section.begin() + kHeaderEnd, section.end()), (Bytes{0x02, 0x00, 0x00, 0x01, 0x01}));
}

// Rows after the end of the code that was reported: the end of the sequence moves the address back.
TEST(DebugObject, SequenceEndsAtTheReportedEndOfTheCode) {
    AllocatedProgram p;
    DebugInfo info(p.compiler);
    info.AddRow(12, 8);
    info.EmitScElf();
    const ScNamedBlob& object = p.compiler.GetLayout().debugObject;
    const auto* bytes = static_cast<const uint8_t*>(object.buffer.data);
    constexpr uint32_t kProgram = 52 + 8 + 14 + 56;
    const std::vector<uint8_t> program(bytes + kProgram, bytes + kProgram + 17);
    EXPECT_EQ(program, (std::vector<uint8_t>{0x03, 0x0B, 0x82, 0x02, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0x01, 0x00, 0x01, 0x01}));
}

// Whichever allocation fails, the last of them the client's block for the object, the compile ends out of memory
// and the output record names no object.
TEST(DebugObject, AClientWithoutMemoryForTheObjectEndsTheCompile) {
    uint32_t count = 0;
    for (;; ++count) {
        AllocatedProgram p;
        DebugInfo info(p.compiler);
        info.AddRow(12, 0);
        info.AddCodeRange(16);
        p.client.FailAfter(count);
        const ScStatus status = p.compiler.RunGuarded([&] { info.EmitScElf(); });
        const ScNamedBlob& object = p.compiler.GetLayout().debugObject;
        if (!p.client.HasFailed()) {
            EXPECT_EQ(status, ScStatus::Ok);
            EXPECT_STREQ(object.name, ".sc_elf");
            break;
        }
        ASSERT_EQ(status, ScStatus::OutOfMemory) << "failing allocation " << count;
        EXPECT_EQ(object.buffer.data, nullptr) << "failing allocation " << count;
        EXPECT_EQ(object.buffer.size, 0u) << "failing allocation " << count;
    }
    EXPECT_GE(count, 1u);
}

// The section headers begin on a multiple of four, after bytes 0xAB; the null header gives the offset of the first
// section's data.
TEST(DebugObject, SectionHeadersAreAlignedAfterFillerBytes) {
    AllocatedProgram p;
    DebugInfo info(p.compiler);
    info.AddRow(12, 0);
    info.AddRow(16, 8);
    info.AddRow(16, 8);
    info.AddCodeRange(16);
    info.EmitScElf();
    const ScNamedBlob& object = p.compiler.GetLayout().debugObject;
    const auto* bytes = static_cast<const uint8_t*>(object.buffer.data);
    const auto word = [&](uint32_t at) {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24;
    };
    constexpr uint32_t kTableEnd = 52 + 8 + 14 + 66 + 49, kHeaders = 192;
    ASSERT_EQ(object.buffer.size, kHeaders + 5 * 40);
    EXPECT_EQ(word(32), kHeaders);
    EXPECT_EQ(std::vector(bytes + kTableEnd, bytes + kHeaders), (std::vector<uint8_t>{0xAB, 0xAB, 0xAB}));
    for (uint32_t field = 0; field < 10; ++field) {
        EXPECT_EQ(word(kHeaders + 4 * field), field == 4 ? 52u : 0u) << "field " << field << " of the null header";
    }
}

TEST(ElfWriter, LaysSectionsOutBackToBack) {
    std::vector<std::byte> image(512), blob(100);
    {
        // Without sections there is no table of section names to write until it is asked for: then the image is
        // the header, the table of the table's own name, and the null and name-table headers.
        ElfWriter empty;
        EXPECT_EQ(empty.GetImageSize(), 132u);
        EXPECT_FALSE(empty.Write(image));
        empty.BuildShStrTab();
        EXPECT_EQ(empty.GetImageSize(), 144u);
        EXPECT_TRUE(empty.Write(image));
    }
    ElfWriter writer;
    EXPECT_FALSE(writer.AddSection(".empty", {}));
    EXPECT_FALSE(writer.Write(image));
    ASSERT_TRUE(writer.AddSection(".text", blob));
    EXPECT_EQ(writer.GetImageSize(), 290u);
    // Only the name ".text" itself marks code: neither a longer name nor one in other letters does.
    ASSERT_TRUE(writer.AddSection(".text2", std::span(blob).first(3)));
    ASSERT_TRUE(writer.AddSection(".TEXT", std::span(blob).first(4)));
    EXPECT_FALSE(writer.Write(std::span(image).first(writer.GetImageSize() - 1)));
    ASSERT_TRUE(writer.Write(image));
    ExpectListing(image.data(), writer.GetImageSize(),
                  {R"(\.shstrtab +STRTAB +0+ 0+34 0+1f )", R"(\.text +PROGBITS +0+ 0+53 0+64 00 +AX )",
                   R"(\.text2 +PROGBITS +0+ 0+b7 0+3 00 +0 )", R"(\.TEXT +PROGBITS +0+ 0+ba 0+4 00 +0 )"});
}

}  // namespace
}  // namespace yub::test

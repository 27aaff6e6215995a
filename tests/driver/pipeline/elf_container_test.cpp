#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/pipeline/blob/elf_container.h"
#include "support/elf32.h"
#include "tests/support/run_tool.h"

namespace yub {
namespace {

std::span<const std::byte> Bytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

std::vector<std::byte> Image(const ElfContainer& writer) {
    std::vector<std::byte> image(writer.GetImageSize());
    EXPECT_TRUE(writer.WriteImage(image));
    return image;
}

TEST(ElfContainerTest, SectionsGoBackToBackAndEveryToolReadsThem) {
    ElfContainer writer(ElfContainer::Form::Writer);
    EXPECT_EQ(writer.AddSection(".empty", {}), HwlStatus::OutOfMemory);
    ASSERT_EQ(writer.AddSection(".text", Bytes("code")), HwlStatus::Ok);
    ASSERT_EQ(writer.AddSection(".Text", Bytes("data!")), HwlStatus::Ok);
    ASSERT_EQ(writer.AddSection(".text", Bytes("second")), HwlStatus::Ok);
    // The names: 12 bytes of the table's own, then each name with its end.
    const uint32_t names = 12 + 6 + 6 + 6;
    EXPECT_EQ(writer.GetImageSize(), 52 + names + 4 + 5 + 6 + 5 * 40);
    const std::vector<std::byte> image = Image(writer);
    elf::FileHeader header;
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(header.sectionHeadersOffset, 52 + names + 15);
    EXPECT_EQ(header.sectionCount, 5);

    const test::ToolResult listing = test::RunToolOn("readelf -W -S", image);
    ASSERT_TRUE(listing.succeeded) << listing.output;
    EXPECT_NE(listing.output.find(".text             PROGBITS        00000000 000052 000004 00  AX"), std::string::npos)
        << listing.output;
    EXPECT_NE(listing.output.find(".Text             PROGBITS        00000000 000056 000005 00      0"),
              std::string::npos)
        << listing.output;

    ElfContainer reader(ElfContainer::Form::Reader);
    ASSERT_TRUE(reader.AllocBuckets());
    uint32_t consumed = 0;
    ASSERT_EQ(reader.Parse(image, &consumed), HwlStatus::Ok);
    EXPECT_EQ(consumed, 52 + 5 * 40 + names + 15);
    // Of two sections of one name the first is found.
    const BlobSection* text = reader.FindSection(".text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(text->data.data()), text->data.size()), "code");
    EXPECT_EQ(reader.FindSection(".tex"), nullptr);
    // The null header has the empty name.
    ASSERT_NE(reader.FindSection(""), nullptr);
    EXPECT_EQ(reader.FindSection("")->header.type, elf::SectionType::Null);
}

// An image without sections still has its name table and the two fixed headers, and reads back.
TEST(ElfContainerTest, AWriterWithoutSectionsMakesTheSmallestImage) {
    ElfContainer writer(ElfContainer::Form::Writer);
    ASSERT_EQ(writer.GetImageSize(), 144u);
    const std::vector<std::byte> image = Image(writer);
    elf::FileHeader header;
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(header.sectionHeadersOffset, 64u);
    EXPECT_EQ(header.sectionCount, 2);
    EXPECT_EQ(header.sectionNamesIndex, 1);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(image.data()) + 52, 12),
              std::string_view("\0.shstrtab\0\0", 12));

    ElfContainer reader(ElfContainer::Form::Reader);
    ASSERT_TRUE(reader.AllocBuckets());
    uint32_t consumed = 0;
    ASSERT_EQ(reader.Parse(image, &consumed), HwlStatus::Ok);
    EXPECT_EQ(consumed, 52u + 40 + 40 + 12);
    ASSERT_NE(reader.FindSection(".shstrtab"), nullptr);
    EXPECT_EQ(reader.FindSection(".shstrtab")->header.size, 12u);
}

TEST(ElfContainerTest, ManyNamesInOneBucketAreAllFound) {
    ElfContainer writer(ElfContainer::Form::Writer);
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        names.push_back(".section" + std::to_string(i));
        ASSERT_EQ(writer.AddSection(names.back(), Bytes(names.back())), HwlStatus::Ok);
    }
    const std::vector<std::byte> image = Image(writer);
    ElfContainer reader(ElfContainer::Form::Reader);
    ASSERT_TRUE(reader.AllocBuckets());
    ASSERT_EQ(reader.Parse(image), HwlStatus::Ok);
    for (const std::string& name : names) {
        const BlobSection* section = reader.FindSection(name);
        ASSERT_NE(section, nullptr) << name;
        EXPECT_EQ(section->name, name);
    }
}

TEST(ElfContainerTest, RefusesWhatIsNotItsFormatOrDoesNotFitTheImage) {
    ElfContainer writer(ElfContainer::Form::Writer);
    ASSERT_EQ(writer.AddSection(".a", Bytes("abc")), HwlStatus::Ok);
    const std::vector<std::byte> image = Image(writer);
    auto put16 = [](std::vector<std::byte>& bytes, size_t at, uint16_t value) { std::memcpy(&bytes[at], &value, 2); };
    auto put32 = [](std::vector<std::byte>& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); };
    const size_t lastHeader = image.size() - 40;
    const std::vector<std::pair<const char*, std::function<void(std::vector<std::byte>&)>>> cases = {
        {"magic", [](auto& b) { b[1] = std::byte{'e'}; }},
        {"machine", [&](auto& b) { put16(b, 18, 62); }},
        {"header offset", [&](auto& b) { put32(b, 32, 0xFFFFFFF0); }},
        {"header count", [&](auto& b) { put16(b, 48, 40); }},
        {"header size", [&](auto& b) { put16(b, 46, 20); }},
        {"name table index", [&](auto& b) { put16(b, 50, 3); }},
        {"section offset", [&](auto& b) { put32(b, lastHeader + 16, static_cast<uint32_t>(b.size())); }},
        {"section size", [&](auto& b) { put32(b, lastHeader + 20, 0x80000000); }},
        {"section one byte past the end",
         [&](auto& b) {
             uint32_t offset = 0;
             std::memcpy(&offset, &b[lastHeader + 16], 4);
             put32(b, lastHeader + 20, static_cast<uint32_t>(b.size()) - offset + 1);
         }},
        {"name offset", [&](auto& b) { put32(b, lastHeader, 0x1000); }},
        {"unterminated name", [&](auto& b) { b[52 + 13] = b[52 + 14] = std::byte{'x'}; }},
        // A name table that fits the image only if it started at the image's first byte.
        {"name table size",
         [&](auto& b) {
             uint32_t headersAt = 0;
             uint16_t namesIndex = 0;
             std::memcpy(&headersAt, &b[32], 4);
             std::memcpy(&namesIndex, &b[50], 2);
             const size_t names = headersAt + size_t{namesIndex} * 40;
             put32(b, names + 16, 0);
             put32(b, names + 20, static_cast<uint32_t>(b.size() - 8));
         }},
    };
    for (const auto& [what, damage] : cases) {
        std::vector<std::byte> damaged = image;
        damage(damaged);
        ElfContainer reader(ElfContainer::Form::Reader);
        ASSERT_TRUE(reader.AllocBuckets());
        EXPECT_EQ(reader.Parse(damaged), HwlStatus::NotABlob) << what;
        EXPECT_EQ(reader.FindSection(".a"), nullptr) << what;
    }
    ElfContainer reader(ElfContainer::Form::Reader);
    ASSERT_TRUE(reader.AllocBuckets());
    EXPECT_EQ(reader.Parse(std::span(image).first(51)), HwlStatus::NotABlob);
}

}  // namespace
}  // namespace yub

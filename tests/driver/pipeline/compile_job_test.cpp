/*
 * Checks the two steps that fill a compile job from pipeline state: literal constants become
 * records of buffer, row, component and value, and a stream-output declaration becomes the
 * compiler's entry table, strides and flag. Both tests reuse one job for several calls, so they
 * also check that a call replaces what the one before it left there.
 */
#include <gtest/gtest.h>

#include <array>

#include "driver/pipeline/hwl/compile_job.h"

namespace yub {
namespace {

// A comparable copy of the record's fields, so that whole lists can be checked with one EXPECT_EQ.
struct Literal {
    uint8_t buffer;
    uint16_t row;
    uint8_t component;
    uint32_t value;
    bool operator==(const Literal&) const = default;
};

// Keeps the order of the records, which the expected lists rely on.
std::vector<Literal> Literals(const HwlCompileJob& job) {
    std::vector<Literal> out;
    for (const sc::LiteralConstRecord& r : job.input.literalConstants) {
        out.push_back({r.buffer, r.row, r.component, r.value});
    }
    return out;
}

TEST(CompileJob, LiteralConstantsAreOneRecordPerValueOfWholeGroups) {
    const std::array<uint32_t, 4> first{10, 11, 12, 13};
    const std::array<uint32_t, 5> second{20, 21, 22, 23, 24};
    // The first array fills one group of four; the second fills one and has a value left over.
    const LiteralConstArray arrays[] = {{0, first}, {1, second}};
    HwlCompileJob job;
    ASSERT_EQ(BuildLiteralConstRecords(arrays, job), HwlStatus::Ok);
    // The fifth value of the second array fills no group and gives no record: a zero record in its place would
    // set the first value of buffer 0 to 0.
    EXPECT_EQ(Literals(job), (std::vector<Literal>{{0, 0, 0, 10},
                                                   {0, 0, 1, 11},
                                                   {0, 0, 2, 12},
                                                   {0, 0, 3, 13},
                                                   {1, 0, 0, 20},
                                                   {1, 0, 1, 21},
                                                   {1, 0, 2, 22},
                                                   {1, 0, 3, 23}}));

    const std::array<uint32_t, 8> two{1, 2, 3, 4, 5, 6, 7, 8};
    const LiteralConstArray rows[] = {{3, two}};
    // The job still holds eight records from the first call; a size of 8 and not 16 shows that
    // they were replaced.
    ASSERT_EQ(BuildLiteralConstRecords(rows, job), HwlStatus::Ok);
    ASSERT_EQ(job.input.literalConstants.size(), 8u);
    // Index 6 is row 6 / 4 = 1 and component 6 % 4 = 2, which holds the seventh value.
    EXPECT_EQ(Literals(job)[6], (Literal{3, 1, 2, 7}));

    // Nothing to record: the input keeps no records.
    const std::array<uint32_t, 3> partial{1, 2, 3};
    const LiteralConstArray none[] = {{0, partial}};
    // Three values fill no group, and an empty result is reported as OutOfMemory even though no
    // allocation failed. The eight earlier records must be gone.
    EXPECT_EQ(BuildLiteralConstRecords(none, job), HwlStatus::OutOfMemory);
    EXPECT_TRUE(job.input.literalConstants.empty());
}

TEST(CompileJob, StreamOutputOffsetsRunPerSlot) {
    const SoDeclaration::Entry entries[] = {
        {.stream = 1, .outputSlot = 2, .dwordCount = 3, .registerIndex = 5, .mask = 0b0111},
        {.stream = 1, .outputSlot = 2, .dwordCount = 2, .registerIndex = 6, .mask = 0b0011},
        {.stream = 0, .outputSlot = 0, .dwordCount = 4, .registerIndex = 7, .mask = 0b1111},
    };
    SoDeclaration declaration{.entries = entries, .rasterizedStream = 1, .strides = {16, 0, 20, 0}};
    HwlCompileJob job;
    WriteSoDeclaration(&declaration, job.hwInfo);
    // A reference into the job, so the checks after the later calls see their results.
    const sc::ScStreamOut& out = job.hwInfo.streamOut;
    EXPECT_TRUE(job.hwInfo.flags.Has(sc::ShaderFlag::StreamOut));
    ASSERT_EQ(out.entryCount, 3u);
    EXPECT_EQ(out.rasterisedMode, sc::RasterisedStreamMode::Index);
    EXPECT_EQ(out.rasterised, 1u);
    EXPECT_EQ(out.strides, (std::array<uint32_t, 4>{16, 0, 20, 0}));
    // Offsets count dwords within a slot: in slot 2 the second entry follows the three dwords of
    // the first, while slot 0 starts again at 0.
    const uint32_t offsets[] = {0, 3, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out.entries[i].outputRegister, entries[i].registerIndex) << i;
        EXPECT_EQ(out.entries[i].dwordOffset, offsets[i]) << i;
        EXPECT_EQ(out.entries[i].buffer, entries[i].outputSlot) << i;
        EXPECT_EQ(out.entries[i].componentMask, entries[i].mask) << i;
        EXPECT_EQ(out.entries[i].stream, entries[i].stream) << i;
    }

    declaration.rasterizedStream = SoDeclaration::kNoRasterizedStream;
    WriteSoDeclaration(&declaration, job.hwInfo);
    EXPECT_EQ(out.rasterisedMode, sc::RasterisedStreamMode::None);
    // The index goes back to 0 and does not keep the 1 of the call before.
    EXPECT_EQ(out.rasterised, 0u);

    // Without entries there is no stream output, but the strides are still the declaration's.
    const SoDeclaration empty{.rasterizedStream = 0, .strides = {4, 8, 12, 16}};
    // The flag is still set from the earlier calls, so this call has to clear it.
    WriteSoDeclaration(&empty, job.hwInfo);
    EXPECT_FALSE(job.hwInfo.flags.Has(sc::ShaderFlag::StreamOut));
    EXPECT_EQ(out.strides, (std::array<uint32_t, 4>{4, 8, 12, 16}));

    // Without a declaration the strides are cleared too.
    WriteSoDeclaration(nullptr, job.hwInfo);
    EXPECT_FALSE(job.hwInfo.flags.Has(sc::ShaderFlag::StreamOut));
    EXPECT_EQ(out.strides, (std::array<uint32_t, 4>{}));
}

}  // namespace
}  // namespace yub

#include <gtest/gtest.h>

#include <vector>

#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/hwl/surface_meta.h"
#include "tests/driver/hwl/gpu_list_fixture.h"

// Fills of a two-dword pattern on the copy engine, whose fill packets repeat one dword, leave the pattern over
// exactly their range on both generations of the engine.
namespace yub {
namespace {

using test::kCopyList;

constexpr uint32_t kBefore = 0xEEEEEEEE;

class DmaPairFillTest : public test::CopyListTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    void SetUp() override { OpenCopyList(GetParam()); }

    // Fills `dwords` dwords after the first of a buffer with the pair and returns the buffer's dwords after the run.
    std::vector<uint32_t> FillAndRun(uint32_t dwords, uint32_t low, uint32_t high) {
        const uint32_t total = dwords + 2;
        const uint64_t address = Allocate(total * 4);
        const std::vector<uint32_t> before(total, kBefore);
        Memory().WriteBytes(address, before.data(), total * 4);
        const DmaSubresource record = {.address = address, .pitch = total, .height = 1, .slice = total};
        const DmaResource resource = {.formatIndex = 16, .bytesPerElement = 4, .subresources = std::span(&record, 1)};
        const DmaBox box = {1, 0, 1 + dwords, 1};
        engine_->Copy(*list_, {.kind = DmaCopyRequest::Fill,
                               .flags = DmaCopyRequest::PairFill,
                               .destination = &resource,
                               .regionCount = 1,
                               .secondRegions = &box,
                               .fillValue = low,
                               .fillValueHigh = high});
        EXPECT_EQ(list_->Close(), HwlStatus::Ok);
        EXPECT_EQ(queue_->Submit(*list_), HwlStatus::Ok);
        EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
        return Memory().ReadArray<uint32_t>(address, total);
    }
};

// F110 (the earlier engine) and a later one.
INSTANTIATE_TEST_SUITE_P(, DmaPairFillTest, testing::ValuesIn(sim::kAdapterModels, sim::kAdapterModels + 6),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DmaPairFillTest, RepeatsThePairOverExactlyItsRange) {
    // One dword, an odd count, and a range whose doubling copies go past the largest copy packet.
    for (const uint32_t dwords : {1u, 7u, 0x30001u}) {
        SCOPED_TRACE(dwords);
        list_ = HwlCmdList::Create(*gpu_, pool_.get(), kCopyList, 0);
        ASSERT_NE(list_, nullptr);
        const std::vector<uint32_t> words = FillAndRun(dwords, 0x76543210, 0xFEDCBA98);
        ASSERT_EQ(words.size(), dwords + 2);
        EXPECT_EQ(words.front(), kBefore);
        EXPECT_EQ(words.back(), kBefore);
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < dwords; ++i) {
            wrong += words[1 + i] != (i % 2 == 0 ? 0x76543210u : 0xFEDCBA98u);
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// The fragment masks of a 16-sample surface hold 64 bits a pixel, four naming each sample: the metadata fill on the
// copy engine leaves the identity map in every pixel of the plane and nothing beside it.
TEST_P(DmaPairFillTest, FillsTheSixteenSampleFragmentMasksWithTheIdentityMap) {
    constexpr uint32_t kPlaneOffset = 8;
    constexpr uint32_t kPlaneBytes = 2048 * 8;
    constexpr uint32_t kTotal = kPlaneOffset + kPlaneBytes + 8;
    const uint64_t address = blocks_.Allocate(*gpu_, kTotal);
    const std::vector<uint32_t> before(kTotal / 4, kBefore);
    Memory().WriteBytes(address, before.data(), kTotal);

    const HwlMetaSurfaceLayout::Subresource subresource{};
    const HwlMetaLevelLayout plane = {.offset = kPlaneOffset, .bytes = kPlaneBytes};
    HwlMetaSurfaceLayout layout;
    layout.surface = {.kindCode = 3,
                      .baseAddress = address,
                      .fragmentSamples = 16,
                      .sampleCount = 16,
                      .flags = HwlMetaSurfaceRecord::kColor | HwlMetaSurfaceRecord::kFragmentWanted};
    layout.subresources = std::span(&subresource, 1);
    layout.levels[HwlMetaSurfaceLayout::Fragment] = std::span(&plane, 1);
    const UniquePtr<HwlSurfaceMeta> meta = HwlSurfaceMeta::Create(*gpu_, layout);
    ASSERT_NE(meta, nullptr);
    ASSERT_NE(meta->FragmentPart(), nullptr);
    HwlSurface surface;
    surface.sampleCount = 16;
    surface.gpuAddress = address;
    surface.metadata[HwlSurface::MetadataFragments] = meta->FragmentPart();

    HwlGpuInternalOps ops(nullptr, engine_);
    HwlCmdListRecorder recorder(*list_, HwlListType::Copy);
    ops.FillMetadata(surface, kWholeSurfaceMetadata, 0, 0, recorder);
    EXPECT_EQ(list_->Close(), HwlStatus::Ok);
    EXPECT_EQ(queue_->Submit(*list_), HwlStatus::Ok);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");

    const std::vector<uint64_t> words = Memory().ReadArray<uint64_t>(address, kTotal / 8);
    EXPECT_EQ(words.front(), uint64_t{kBefore} << 32 | kBefore);
    EXPECT_EQ(words.back(), uint64_t{kBefore} << 32 | kBefore);
    EXPECT_EQ(std::count(words.begin() + 1, words.end() - 1, 0xFEDCBA9876543210ull), kPlaneBytes / 8);
}

}  // namespace
}  // namespace yub

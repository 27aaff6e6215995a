#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "driver/device/adapter/ddi_adapter.h"
#include "driver/pipeline/blob/bucket_hash_map.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/alloc_context.h"
#include "driver/pipeline/hwl/compile_job.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "platform/heap_control.h"
#include "tests/driver/device/adapter_fixture.h"
#include "tests/driver/pipeline/pipeline_fixture.h"

namespace yub {
namespace {

// One expected result of InitGpuConfig. The rows are plain brace lists, so the member order here
// must match them: six numbers after the chip, then three flags. Swapping two numbers still
// compiles and only shows up as failed expectations.
struct ConfigCase {
    ChipId chip;
    uint32_t engines, arrays, offChipLimit, offChipLimitOfUnits, primitiveTypeRegister, engineLog2;
    bool gen110, gen120OrLater, gen130OrLater;
};

TEST(GpuConfigTest, TheChipsRowAndTheDerivedLimits) {
    // engineLog2 follows from the engine count: 4 gives 2, 2 gives 1, and both 1 and 0 give 0, so
    // a chip without engines still has a defined value. In the 140 row the generation flags are
    // false although 140 is above 130, so a plain "family >= 120" comparison would fail there. The
    // register is 0xC242 in that row too; only family 110 departs from it.
    const ConfigCase cases[] = {
        {{120, 20}, 2, 1, 256, 56, 0xC242, 1, false, true, false},
        {{110, 0}, 2, 2, 126, 0, 8790, 1, true, false, false},
        {{130, 60}, 4, 1, 508, 256, 0xC242, 2, false, true, true},
        {{135, 1}, 1, 1, 64, 32, 0xC242, 0, false, true, true},
        // No row: everything stays 0.
        {{140, 0}, 0, 0, 0, 0, 0xC242, 0, false, false, false},
    };
    for (const ConfigCase& c : cases) {
        // With no chip configuration passed in, the results can depend on nothing but the family
        // and the revision.
        const HwlGpuConfig config = InitGpuConfig(c.chip, nullptr);
        EXPECT_EQ(config.engineCount, c.engines) << c.chip.family;
        EXPECT_EQ(config.arraysPerEngine, c.arrays) << c.chip.family;
        EXPECT_EQ(config.offChipRingLimit, c.offChipLimit) << c.chip.family;
        EXPECT_EQ(config.offChipRingLimitOfUnits, c.offChipLimitOfUnits) << c.chip.family;
        EXPECT_EQ(config.primitiveTypeRegister, c.primitiveTypeRegister) << c.chip.family;
        EXPECT_EQ(config.engineCountLog2, c.engineLog2) << c.chip.family;
        EXPECT_EQ(config.gen110, c.gen110);
        EXPECT_EQ(config.gen120OrLater, c.gen120OrLater);
        EXPECT_EQ(config.gen130OrLater, c.gen130OrLater);
        // Derived from the flag instead of being listed in the table, so family 140, whose flag is
        // false, expects 4 like the older families.
        EXPECT_EQ(config.constantBufferSizeShift, c.gen130OrLater ? 0u : 4u);
    }
    // Family 125 has no row in the table. Its two revisions give different shifts, 3 at revision
    // 10 and 0 at revision 129, so the family alone does not decide this value.
    EXPECT_EQ(InitGpuConfig({120, 20}, nullptr).statsControlShift, 3u);
    EXPECT_EQ(InitGpuConfig({125, 10}, nullptr).statsControlShift, 3u);
    EXPECT_EQ(InitGpuConfig({125, 129}, nullptr).statsControlShift, 0u);
}

TEST(GpuConfigTest, CountsTheUnitsOfTheFullestMask) {
    ddi::ChipConfiguration configuration{};
    // The first four masks have 2, 8, 1 and 7 bits set, and the fullest gives 8. Slot 7 holds 16
    // bits but lies beyond the masks these two chips use: a count over the whole array would
    // return 16 and fail.
    configuration.activeUnitMasks = {0x3, 0xFF, 0x1, 0x7F, 0, 0, 0, 0xFFFF};
    configuration.secondUnitMasks = {0x1, 0x3, 0, 0, 0, 0, 0, 0};
    // Family 110, revisions 0-19: two engines of two arrays, one mask each.
    const HwlGpuConfig gen110 = InitGpuConfig({110, 1}, &configuration);
    EXPECT_EQ(gen110.firstUnitBits, 8u);
    EXPECT_EQ(gen110.secondUnitBits, 2u);
    // Family 120, revisions 20-39: two engines, one mask for each engine.
    const HwlGpuConfig gen120 = InitGpuConfig({120, 20}, &configuration);
    EXPECT_EQ(gen120.firstUnitBits, 8u);
}

TEST(AllocDescTest, FlagsGoToTheMemoryLayersWords) {
    // The two flags land in the options word and leave usage empty, while memoryKinds is turned
    // into an ordered list of segments. The value 0x341 has four bits set but yields three
    // segments, so the translation is not one segment for each bit.
    const GpuCreateDesc request = TranslateAllocDesc(
        {.size = 64, .flags = HwlAllocDesc::CpuAccess | HwlAllocDesc::Commands, .memoryKinds = 0x341});
    EXPECT_EQ(request.options, (FlagSet<MemoryOption>{MemoryOption::CpuAccess, MemoryOption::Commands}));
    EXPECT_EQ(request.usage, FlagSet<MemoryUsage>{});
    EXPECT_EQ(request.segments, (SegmentList{Segment::LocalVisible, Segment::SystemCached, Segment::SystemUncached}));

    // Twelve flags set at once come out as eight option bits and three usage bits, so the two
    // words together account for eleven bits, not twelve. The purpose comes from classWord, where
    // 5 placed at bit 27 selects Scratch.
    const GpuCreateDesc all = TranslateAllocDesc({.flags = 0xFFF, .classWord = 5u << 27});
    EXPECT_EQ(all.options.Bits(), 0x1 | 0x2 | 0x8 | 0x100 | 0x400 | 0x1000 | 0x2000 | 0x200000u);
    EXPECT_EQ(all.usage.Bits(), 0x7u);
    EXPECT_EQ(all.purpose, MemoryPurpose::Scratch);
}

using test::HostGpuMemory;

// Gives each test an adapter to open and checks at the end that the heap holds as many live blocks
// as when the fixture was built. A test that leaks a block therefore fails in the destructor,
// after its own body has passed.
class GpuDeviceTest : public test::AdapterFixture {
protected:
    // runtimeAdapter belongs to the base class and would outlive this body, so it is released by
    // hand first; otherwise its blocks would be counted as live.
    ~GpuDeviceTest() override {
        runtimeAdapter.reset();
        EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore_);
    }

    // Opens the given model and returns the chip record of its GPU 0 by reference, so the caller
    // does not own it. Tests that reset runtimeAdapter themselves first drop the device or
    // settings built from that record.
    const HwlChipCaps& Gpu(const sim::AdapterModel& model = sim::kDefaultAdapter) {
        return Open(model).Ddi().ChipCaps(0);
    }

    // Initialised after the base class is constructed and before the test body runs, so whatever
    // the base constructor allocated is part of the baseline.
    size_t blocksBefore_ = platform::TakeHeapCensus().liveBlocks;
};

TEST_F(GpuDeviceTest, InitMakesTheSharedBlocksAndFillsThePredicationScratch) {
    // Declared before the device on purpose: locals are destroyed in reverse order, so the device
    // can still free its blocks through these callbacks.
    HostGpuMemory memory;
    UniquePtr<HwlGpuDevice> device = HwlGpuDevice::Create(&Gpu(), memory.Callbacks());
    ASSERT_NE(device, nullptr);
    // This has to stop the test on a mismatch, because the lines below index the list up to entry
    // 5.
    ASSERT_EQ(memory.requests.size(), 6u);
    // The border colours, the scratch, the command lists' block, the register image and constant RAM blocks and the
    // barriers' fence word, for GPU 0.
    EXPECT_EQ(memory.requests[0].size, 65536u);
    EXPECT_EQ(memory.requests[0].usage, 0x213u);
    EXPECT_EQ(memory.requests[1].size, 512u);
    EXPECT_EQ(memory.requests[3].size, 0x1030u);
    // Large enough for the vertex-buffer table, the stream-output table and six spill regions of 512 bytes.
    EXPECT_EQ(memory.requests[4].size, 32u * 16 + 64 + 6 * 512);
    EXPECT_EQ(memory.requests[4].alignment, 64u);
    EXPECT_EQ(memory.requests[4].usage, 0x341u);
    EXPECT_EQ(memory.requests[5].size, 4u);
    EXPECT_EQ(memory.requests[5].usage, 2u);
    for (const HwlAllocRequest& request : memory.requests) {
        EXPECT_EQ(request.gpuMask, 1u);
        EXPECT_EQ(request.memoryClass, 5u);
    }
    const auto* scratch = reinterpret_cast<const uint32_t*>(device->PredicationScratch()->gpuAddress);
    EXPECT_EQ(scratch[0], 0u);
    EXPECT_EQ(scratch[1], 0x80000000u);
    EXPECT_EQ(scratch[127], 0x80000000u);
    // The result size of type 0 grows with the chip, at 16 bytes for each backend, while type 2
    // has a fixed 8. An index without a handler returns null.
    EXPECT_EQ(device->QueryHandler(0)->ResultSize(), device->Identity().backendCount * 16);
    EXPECT_EQ(device->QueryHandler(2)->ResultSize(), 8u);
    EXPECT_EQ(device->QueryHandler(8), nullptr);
    EXPECT_EQ(device->Config().engineCount, 4u);
    EXPECT_GT(device->Config().firstUnitBits, 0u);
    // Destroyed here and not at the end of the scope, so that the live count can be read after the
    // blocks have been freed.
    device.reset();
    EXPECT_EQ(memory.live, 0);
}

TEST_F(GpuDeviceTest, ARefusedBlockFailsInitAndFreesTheOthers) {
    const HwlChipCaps& gpu = Gpu();
    // nth is the zero-based position of the refused request, in the order the previous test
    // checks; 3 is the block of 0x1030 bytes. In the other rounds Create returns null, the reset
    // does nothing, and a live count of 0 means that Create itself gave back the blocks it had
    // already obtained.
    for (uint64_t nth = 0; nth < 5; ++nth) {
        HostGpuMemory memory;
        memory.refuseAllocation = nth;
        UniquePtr<HwlGpuDevice> device = HwlGpuDevice::Create(&gpu, memory.Callbacks());
        // The register image block is optional.
        EXPECT_EQ(device != nullptr, nth == 3) << nth;
        device.reset();
        EXPECT_EQ(memory.live, 0) << nth;
    }
    HostGpuMemory memory;
    // A null chip record makes Create return null and leaves no block behind.
    EXPECT_EQ(HwlGpuDevice::Create(nullptr, memory.Callbacks()), nullptr);
    EXPECT_EQ(memory.live, 0);
}

TEST_F(GpuDeviceTest, BorderColoursAreFoundOrAppendedUntilTheTableIsFull) {
    HostGpuMemory memory;
    UniquePtr<HwlGpuDevice> device = HwlGpuDevice::Create(&Gpu(), memory.Callbacks());
    ASSERT_NE(device, nullptr);
    const auto* table = reinterpret_cast<const uint32_t*>(device->BorderColorTable()->gpuAddress);
    // The colours differ only in their first word, so each one is new and takes the next index. An
    // entry is four words or 16 bytes, so 4096 entries fill the 65536-byte block exactly, and the
    // last one starts at word 4 * 4095.
    for (uint32_t i = 0; i < HwlGpuDevice::kBorderColors; ++i) {
        ASSERT_EQ(device->FindOrAddBorderColor({i, 1, 2, 3}), i);
    }
    EXPECT_EQ(table[4 * 4095], 4095u);
    EXPECT_EQ(table[4 * 4095 + 3], 3u);
    EXPECT_EQ(device->FindOrAddBorderColor({4096, 1, 2, 3}), HwlGpuDevice::kNoBorderColor);
    // On a full table a new colour is refused, but one already present is still found. The
    // unchanged map count shows that finding it does not map the block.
    const uint32_t maps = memory.maps;
    EXPECT_EQ(device->FindOrAddBorderColor({17, 1, 2, 3}), 17u);
    EXPECT_EQ(memory.maps, maps);

    // The new device starts with an empty table, so its first colour has to be appended. Maps are
    // refused only after Create has succeeded, which confines the failure to the append. The count
    // must stay 0, or a later lookup could return an entry that was never written.
    UniquePtr<HwlGpuDevice> other = HwlGpuDevice::Create(&Gpu(), memory.Callbacks());
    memory.refuseMaps = true;
    EXPECT_EQ(other->FindOrAddBorderColor({1, 1, 1, 1}), HwlGpuDevice::kNoBorderColor);
    EXPECT_EQ(other->BorderColorCount(), 0u);
}

TEST_F(GpuDeviceTest, SmallAnswers) {
    HostGpuMemory memory;
    UniquePtr<HwlGpuDevice> device = HwlGpuDevice::Create(&Gpu(), memory.Callbacks());
    ASSERT_NE(device, nullptr);
    using enum HwlDescriptorKind;
    // The last row casts 11, a value without a named kind, and expects 0 as the answer for an
    // unknown kind.
    const std::pair<HwlDescriptorKind, uint32_t> sizes[] = {
        {Buffer, 16},          {View, 32},          {Sampler, 16},        {VertexBuffer, 16},
        {Kind4, 16},           {RenderTarget, 128}, {DepthStencil, 144},  {Kind7, 24},
        {UnorderedAccess, 32}, {Kind9, 32},         {RootDescriptor, 16}, {HwlDescriptorKind{11}, 0}};
    for (const auto& [kind, size] : sizes) {
        EXPECT_EQ(device->GetDescriptorSize(kind), size) << ToUnderlying(kind);
    }
    // Counts 4 and 8 share code 17. The counts 3 and 16 fall back to 1, the code of a single
    // sample, so a caller cannot tell an unsupported count from 1 by the result.
    const std::pair<uint32_t, uint32_t> codes[] = {{1, 1}, {2, 5}, {4, 17}, {8, 17}, {3, 1}, {16, 1}};
    for (const auto& [count, code] : codes) {
        EXPECT_EQ(HwlGpuDevice::SampleCountCode(count), code) << count;
    }
}

// The layout rules and the features of each chip: family 110 has the first tiling-word layout and tiled resources of
// the first tier, the later families the second of each; 130 and 135 compress colour and have no thickest-tile
// targets; only 130 computes at half precision, and its revisions 20-39 reserve 32.
TEST_F(GpuDeviceTest, EachChipGivesTheLimitsAndFeaturesOfItsFamily) {
    using enum LayoutFeature;
    for (const sim::AdapterModel& model : std::span(sim::kAdapterModels, 6)) {
        SCOPED_TRACE(model.name);
        const HwlChipCaps& gpu = Gpu(model);
        const LayoutLimits limits = gpu.GetLimits();
        const bool first = model.family == 110;
        const bool latest = model.family == 130 || model.family == 135;
        EXPECT_EQ(limits.microTiledMaxWidth, 256u);
        EXPECT_EQ(limits.microTiledMaxHeight, 256u);
        // Both ends of the range count: family 130 gives 32 at revisions 20 and 39, and 8 at
        // revision 40. Every other family gives 8.
        EXPECT_EQ(limits.reserved, model.family == 130 && model.revision >= 20 && model.revision <= 39 ? 32u : 8u);
        EXPECT_EQ(limits.features.Has(FirstTilingWordLayout), first);
        EXPECT_EQ(limits.features.Has(SecondTilingWordLayout), !first);
        EXPECT_EQ(limits.features.Has(ColorCompression), latest);
        EXPECT_EQ(limits.features.Has(NoThickTargets), latest);
        // No model prefers paged tiling, although the later families report pagedTiling below:
        // being able to use it and preferring it are separate answers.
        EXPECT_FALSE(limits.features.Has(PreferPagedTiling));
        const ChipFeatures& features = gpu.Features();
        EXPECT_EQ(features.halfPrecision, model.family == 130);
        EXPECT_EQ(features.tiledResourcesTier, first ? 1u : 2u);
        EXPECT_EQ(features.pipelineLevel, first ? 1u : 2u);
        EXPECT_EQ(features.pagedTiling, !first);
    }
}

TEST_F(GpuDeviceTest, TheShaderSettingsTakeTheChipsValuesAndThenTheRegistrys) {
    const HwlChipCaps& gpu = Gpu(sim::kAdapterModels[5]);  // 110/1.
    const HwlGpuConfig config = InitGpuConfig(gpu.Identity().chip, gpu.Identity().configuration);
    UniquePtr<HwlShaderSettings> settings = HwlShaderSettings::Create(&gpu, config);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->primitiveGroupSize, 128u);
    EXPECT_EQ(settings->tessellationScale, 4.0f);
    EXPECT_FALSE(settings->lateAllocation);  // Family 110 has none.
    EXPECT_FALSE(settings->drawPrologueIndexType);

    // Written before the next adapter is opened. The text 0x40 appears below as a group size of 64
    // in place of 128. The text 0 turns off drawPrologueIndexType, which family 120 switches on by
    // itself, so this result depends on the registry being applied after the chip's values.
    // compileSwitchA has no text and keeps the chip's value.
    SetSetting("ZUF", "42c78483df7ed0df129734e483b78cd49e975507", "0x40");
    SetSetting("ZUF", "28278a71eb763f7e0fb7d08fdbc56fdab04f72b0", "0");
    const HwlChipCaps& later = Gpu(sim::kAdapterModels[2]);  // 120/20.
    settings = HwlShaderSettings::Create(&later, InitGpuConfig(later.Identity().chip, later.Identity().configuration));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->primitiveGroupSize, 64u);
    EXPECT_FALSE(settings->drawPrologueIndexType);
    EXPECT_TRUE(settings->compileSwitchA);

    const HwlGpuConfig none;
    settings = HwlShaderSettings::Create(nullptr, none);
    // Without a chip record the call still succeeds, but the defaults are not applied: SetDefaults
    // would give a group size of 128, and here it is 0. A record that has no store is treated
    // differently and yields null.
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->primitiveGroupSize, 0u);

    // A chip record without a store has no registry to read.
    const HwlChipCaps storeless;
    EXPECT_EQ(HwlShaderSettings::Create(&storeless, none), nullptr);
}

// Each chip's own values, before the registry's: the words that become 1, the two bytes of the late-allocation
// word, and whether every submission waits.
TEST_F(GpuDeviceTest, EachChipSetsItsOwnShaderSettings) {
    // The initializer_list does not own its numbers. They live as long as the cases array that the
    // braces initialise, so rows should be used in place by reference, as the loop does, and not
    // copied out to outlive it.
    struct Case {
        sim::AdapterModel model;
        // Words 28 to 34 that become 1.
        std::initializer_list<uint32_t> words;
        bool lateAllocation, lateAllocationAltUnits;
        uint32_t serializationMode;
    };
    // Some rows are pairs that isolate one cause. The two models of family 125 differ only in
    // revision, and 129 loses late allocation. F120R20 and F120R20Small differ only in 7 against 2
    // units, which clears late allocation and leaves words 28 and 31 set.
    const Case cases[] = {
        {{"F120R0", 120, 0, 4, 4, 8, 4}, {28}, true, false, 0},
        {{"F120R20", 120, 20, 4, 2, 7, 4}, {28, 31}, true, false, 0},
        {{"F120R40", 120, 40, 16, 4, 11, 16}, {28, 29, 30}, true, false, 0},
        {{"F125R129", 125, 129, 2, 1, 8, 2}, {28, 31}, false, false, 0},
        {{"F125R10", 125, 10, 2, 1, 8, 2}, {28, 31}, true, false, 0},
        {{"F130R0", 130, 0, 2, 1, 6, 2}, {28, 32, 33}, true, false, 1},
        {{"F130R20", 130, 20, 8, 4, 8, 8}, {28, 32, 33, 34}, true, false, 1},
        {{"F130R60", 130, 60, 8, 4, 8, 8}, {28, 30, 32, 34}, true, false, 0},
        {{"F135R1", 135, 1, 2, 1, 8, 2}, {28, 32, 33}, true, true, 0},
        {{"F110R1", 110, 1, 2, 2, 8, 4}, {}, false, false, 0},
        // Arrays of two units or fewer allocate nothing late.
        {{"F120R20Small", 120, 20, 4, 2, 2, 4}, {28, 31}, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.name);
        const HwlChipCaps& gpu = Gpu(c.model);
        const HwlGpuConfig config = InitGpuConfig(gpu.Identity().chip, gpu.Identity().configuration);
        UniquePtr<HwlShaderSettings> settings = HwlShaderSettings::Create(&gpu, config);
        ASSERT_NE(settings, nullptr);
        // Tells whether the row lists a word. Each of the seven switches is compared with it, so a
        // word missing from the list is checked to be off and not merely skipped.
        auto set = [&](uint32_t word) { return std::find(c.words.begin(), c.words.end(), word) != c.words.end(); };
        EXPECT_EQ(settings->drawPrologueIndexType, set(28));
        EXPECT_EQ(settings->geometryEventBeforeDraws, set(29));
        EXPECT_EQ(settings->endOfInstanceRewrite, set(30));
        EXPECT_EQ(settings->compileSwitchA, set(31));
        EXPECT_EQ(settings->compileSwitchB, set(32));
        EXPECT_EQ(settings->reserveScalarRegisters, set(33));
        EXPECT_EQ(settings->streamOutEventBeforeDraws, set(34));
        EXPECT_EQ(settings->serializationMode, c.serializationMode);
        EXPECT_EQ(settings->lateAllocation, c.lateAllocation);
        EXPECT_EQ(settings->lateAllocationAltUnits, c.lateAllocationAltUnits);
        settings.reset();
        runtimeAdapter.reset();
    }
}

TEST_F(GpuDeviceTest, TheConfigurationOverrideFollowsTheChipAndTheTessellationMode) {
    constexpr sim::AdapterModel kWidest{"F130R60", 130, 60, 8, 4, 8, 8};
    // Model, shader-settings words 12 and 24, the override.
    struct Case {
        const sim::AdapterModel* model;
        const char* mode;
        const char* value;
        uint32_t override;
    };
    // At mode 1 the result depends on the model as well as the text: 3 becomes 2 on the default
    // adapter and stays 3 on the widest, and 0xFFFFFFFF becomes 0 and 3. A 5 passes unchanged on
    // the default adapter, so this is not a simple upper limit. The last three rows each break one
    // condition, the mode, the engine count or the family, and expect 0.
    const Case cases[] = {
        {&sim::kDefaultAdapter, "1", "3", 2},          {&kWidest, "1", "3", 3},
        {&sim::kDefaultAdapter, "1", "0xFFFFFFFF", 0}, {&kWidest, "1", "0xFFFFFFFF", 3},
        {&sim::kDefaultAdapter, "1", "5", 5},          {&sim::kDefaultAdapter, "0", "3", 0},
        {&sim::kAdapterModels[1], "1", "3", 0},  // One engine.
        {&sim::kAdapterModels[2], "1", "3", 0},  // Family 120.
    };
    for (const Case& c : cases) {
        // Clearing comes before the new texts, so a row sees only its own two settings.
        platform::ClearRegistry();
        SetSetting("ZUF", "5f330a6d4539b8af17db13ba94702d83e6c9fd4e", c.mode);
        SetSetting("ZUF", "7165b54d3a29e985142dc3d264a40a5cf299f07e", c.value);
        HostGpuMemory memory;
        UniquePtr<HwlGpuDevice> device = HwlGpuDevice::Create(&Gpu(*c.model), memory.Callbacks());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->Config().configurationOverride, c.override)
            << c.model->name << " " << c.mode << " " << c.value;
        device.reset();
        runtimeAdapter.reset();
    }
}

TEST(ShaderSettingsTest, TheDefaultsSetTheirWordsAndClearTheRest) {
    HwlShaderSettings settings;
    // These three fields get non-zero values first; otherwise the zero checks at the end could not
    // tell a field that was cleared from one that was never touched.
    settings.word5 = 7;
    settings.flag19Byte1 = true;
    settings.tessellationMode = 2;
    settings.SetDefaults();
    EXPECT_EQ(settings.constantEngineUse, 1u);
    EXPECT_EQ(settings.metadataAndDefaultStateBits, 159u);
    EXPECT_EQ(settings.metadataBits, 3u);
    EXPECT_EQ(settings.primitiveGroupSize, 128u);
    EXPECT_TRUE(settings.vertexCountCheck);
    EXPECT_EQ(settings.queryResolveThreshold, 1u);
    EXPECT_EQ(settings.indirectBatchSize, 128u);
    EXPECT_EQ(settings.tessellationBuffering, 4u);
    EXPECT_EQ(settings.tessellationScale, 4.0f);
    EXPECT_EQ(settings.shaderMemoryUsage, 49u);
    EXPECT_EQ(settings.commandImageUsage, 49u);
    EXPECT_EQ(settings.samplePositionRingUsage, 49u);
    // On by default, yet off for family 110 in the chip tests, so the chip's step has to clear
    // this value as well as set others.
    EXPECT_TRUE(settings.lateAllocation);
    EXPECT_FALSE(settings.lateAllocationAltUnits);
    EXPECT_EQ(settings.defaultStateA, 8u);
    EXPECT_EQ(settings.defaultStateB, 16u);
    EXPECT_EQ(settings.word5, 0u);
    EXPECT_FALSE(settings.flag19Byte1);
    EXPECT_EQ(settings.tessellationMode, 0u);
}

// Integers take their base from the prefix, flags are decimal and any non-zero value is 1, floats are decimal.
TEST_F(GpuDeviceTest, RegistryTextIsConvertedByTheSettingsKind) {
    // A leading 0 selects octal, so 010 must read as 8; 0x20 reads as 32.
    SetSetting("ZUF", "051bf1765ce36301e4793be5c6678ad06c05ba8f", "010");
    SetSetting("ZUF", "4c1a9e4bb33d8b90aa218dbdfd2cf7b272905c70", "0x20");
    SetSetting("ZUF", "aeb800bd0c723072d30d2fc6524621aa12728640", "2");
    SetSetting("ZUF", "19c09e693b1bf2e5db3433b183c2be822433b712", "0x10");
    SetSetting("ZUF", "d144d714bf7512e53e15669cca14238c2bbd28e3", "2.5");
    SetSetting("ZUF", "5eb638a66575d3c039536875a95c6ad5d6d6456b", "many");
    const HwlChipCaps& gpu = Gpu();
    UniquePtr<HwlShaderSettings> settings =
        HwlShaderSettings::Create(&gpu, InitGpuConfig(gpu.Identity().chip, gpu.Identity().configuration));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->tessellationLdsShift, 8u);
    EXPECT_EQ(settings->indirectBatchSize, 32u);
    EXPECT_TRUE(settings->indirectCommandImages);
    EXPECT_FALSE(settings->inlineBundles);  // Read as the decimal 0.
    EXPECT_EQ(settings->tessellationScale, 2.5f);
    // Text that is not a number replaces the default 49 with 0 instead of being ignored.
    // commandImageUsage has no text of its own and keeps its 49.
    EXPECT_EQ(settings->shaderMemoryUsage, 0u);
    EXPECT_EQ(settings->commandImageUsage, 49u);
}

TEST_F(GpuDeviceTest, PipelineCompilesAskForLevelTwoUnlessTheSettingChoosesAnother) {
    // The text of the setting, if any, and the level bits of the first option word.
    const std::pair<const char*, uint32_t> cases[] = {
        {nullptr, 0x1F}, {"0", 0x1}, {"1", 0x2}, {"2", 0x1F}, {"7", 0x1F}};
    // Levels 0 and 1 each set a single bit, 0x1 and 0x2. A missing text, 2 and the out-of-range 7
    // all set the full five bits 0x1F.
    for (const auto& [text, levelBits] : cases) {
        platform::ClearRegistry();
        if (text) {
            SetSetting("ZUF", "ShaderCompileLevel", text);
        }
        HostGpuMemory memory;
        UniquePtr<HwlGpuDevice> device = HwlGpuDevice::Create(&Gpu(), memory.Callbacks());
        ASSERT_NE(device, nullptr);
        HwlCompileJob job;
        ASSERT_EQ(device->CompilerPool().PrepareCompile({}, job), HwlStatus::Ok);
        // The mask keeps only the five level bits, since other options may share the word. The
        // option checked next must be present at each level.
        EXPECT_EQ(job.input.options.words[0] & 0x1F, levelBits) << (text ? text : "no setting");
        EXPECT_TRUE(job.input.options.Has(sc::SCOption_VORN_SAMPLEG_CUBEMAP_GRAD));
    }
    // Without a device to ask, the pool compiles at level 2.
    ShaderCompilerPool pool;
    EXPECT_EQ(pool.OptimisationLevel(), 2u);
}

TEST_F(GpuDeviceTest, ThePreparedRecordsFollowTheFamilyAndTheScalarReserve) {
    // Model, shader-settings word 33, the scalar-register limit, whether the family folds offsets.
    struct Case {
        const sim::AdapterModel* model;
        const char* reserve;
        uint32_t scalarRegisters;
        bool folds;
    };
    // Switching the reserve on takes eight registers from the limit, 102 - 8 = 94. The third row
    // changes only the model, to family 110, and expects the two folding options to be off.
    const Case cases[] = {{&sim::kDefaultAdapter, "0", 102, true},
                          {&sim::kDefaultAdapter, "1", 94, true},
                          {&sim::kAdapterModels[5], "0", 102, false}};
    for (const Case& c : cases) {
        platform::ClearRegistry();
        SetSetting("ZUF", "826cfe2c196cd4d65ea148a14e1fa28a16d60e99", c.reserve);
        HostGpuMemory memory;
        UniquePtr<HwlGpuDevice> device = HwlGpuDevice::Create(&Gpu(*c.model), memory.Callbacks());
        ASSERT_NE(device, nullptr);
        HwlCompileJob job;
        ASSERT_EQ(device->CompilerPool().PrepareCompile({}, job), HwlStatus::Ok);
        // The input points into the same job object, so a prepared job must stay where it is: a
        // copy would still point at the hwInfo of the original.
        EXPECT_EQ(job.input.hwInfo, &job.hwInfo);
        EXPECT_EQ(job.hwInfo.scalarRegisterLimit, c.scalarRegisters) << c.model->name << " " << c.reserve;
        EXPECT_EQ(job.hwInfo.engineCount, device->Config().engineCount);
        EXPECT_EQ(job.input.options.Has(sc::SCOption_PERIN_DS_OFFSET_FOLDING), c.folds) << c.model->name;
        EXPECT_EQ(job.input.options.Has(sc::SCOption_PERIN_DISABLE_INDEXED_RESOURCE_TYPE_CHECK), c.folds);
        EXPECT_FALSE(job.input.options.Has(sc::SCOption_MINIMIZE_MEMORY));

        // A compile that fails reports 5 and gives its compiler back.
        EXPECT_EQ(device->CompilerPool().CompileShader(job), HwlStatus::CompileFailed);
        // One live compiler that is also idle means the failed compile returned it to the pool for
        // reuse, neither destroying it nor leaving it checked out.
        EXPECT_EQ(device->CompilerPool().IdleCount(), 1u);
        EXPECT_EQ(device->CompilerPool().LiveCount(), 1u);
        device.reset();
        runtimeAdapter.reset();
    }
}

TEST_F(GpuDeviceTest, AProfileValueIsASwitchOfTheHardwareLayersOwnKey) {
    SetSetting("ZUF", "adadcfff10ec7576707540468bf1104de3cc8847", "7");
    SetSetting("", "0a03bd8166637fb9ab16f16fa576b08c5cd46e8d", "0");
    const SettingsStore& store = Open().Ddi().Store(0);
    // The start value is the opposite of what a successful read should give: 7 counts as true
    // because it is not zero.
    bool value = false;
    EXPECT_TRUE(HwlDeviceSettings::ReadProfileValue(&store, "adadcfff10ec7576707540468bf1104de3cc8847", value));
    EXPECT_TRUE(value);
    // Set to true so that a failed lookup can be seen to leave the output alone; picking up the
    // stored 0 would turn it false.
    value = true;
    // The key's own values are not searched.
    EXPECT_FALSE(HwlDeviceSettings::ReadProfileValue(&store, "0a03bd8166637fb9ab16f16fa576b08c5cd46e8d", value));
    EXPECT_TRUE(value);
    EXPECT_FALSE(HwlDeviceSettings::ReadProfileValue(nullptr, "adadcfff10ec7576707540468bf1104de3cc8847", value));
}

TEST(StateKeyTest, DependsOnEveryFieldOfTheRecord) {
    HwlStateKeyRecord record;
    record.words[0] = 1;
    const Md5Digest first = HwlGpuDevice::ComputeStateKey(record);
    EXPECT_EQ(HwlGpuDevice::ComputeStateKey(record), first);
    using Change = void (*)(HwlStateKeyRecord&);
    // Each change writes one field on a fresh copy of the record, so a key that stays equal points
    // at the field left out of the digest. The list samples the record, and a field added to it
    // needs its own entry here.
    const Change changes[] = {
        [](HwlStateKeyRecord& r) { r.words[5] = 9; }, [](HwlStateKeyRecord& r) { r.exportWord = 9; },
        [](HwlStateKeyRecord& r) { r.valueHigh = 9; }, [](HwlStateKeyRecord& r) { r.renderTargetNumberCodes = 9; },
        [](HwlStateKeyRecord& r) { r.tail[7] = 9; }};
    for (Change change : changes) {
        HwlStateKeyRecord changed = record;
        change(changed);
        EXPECT_NE(HwlGpuDevice::ComputeStateKey(changed), first);
    }
}

// Returning the key unchanged makes bucket positions predictable, which the overflow test below
// relies on.
struct IntHash {
    uint32_t operator()(uint32_t key) const { return key; }
};

TEST(BucketHashMapTest, EntriesOverflowTheirBucketAndComeBack) {
    // Three requested buckets become four, and none exist until AllocBuckets succeeds. Until then
    // Insert returns null.
    BucketHashMap<uint32_t, uint32_t, 2, IntHash> map(3);
    EXPECT_EQ(map.BucketCount(), 4u);
    bool inserted = false;
    EXPECT_EQ(map.Insert(1, inserted), nullptr);  // No buckets yet.
    ASSERT_TRUE(map.AllocBuckets());
    // 1, 5, 9 and 13 share a bucket of two entries.
    for (uint32_t key : {1u, 5u, 9u, 13u}) {
        auto* entry = map.Insert(key, inserted);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(inserted);
        entry->value = key * 10;
    }
    // Inserting a key that is present returns its entry with the old value and reports inserted as
    // false. The count therefore stays at 4, and callers must check the flag before they fill in a
    // value.
    EXPECT_EQ(map.Insert(9, inserted)->value, 90u);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(map.Count(), 4u);
    EXPECT_TRUE(map.Remove(5));
    EXPECT_FALSE(map.Remove(5));
    EXPECT_EQ(map.Find(5), nullptr);
    // Key 13 was added after 5 in the same bucket, so finding it shows that a removal does not cut
    // off the entries behind it.
    ASSERT_NE(map.Find(13), nullptr);
    EXPECT_EQ(*map.Find(13), 130u);
    EXPECT_EQ(map.Insert(0, inserted), nullptr);  // The empty key.
}

}  // namespace
}  // namespace yub

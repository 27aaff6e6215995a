/*
 * Checks how an adapter's settings are put together from the chip table, the records of a
 * simulated GPU, the registry and the environment. The cases built on the fixture prepare a record
 * or store a registry text, open an adapter and read the settings it ends up with, so the
 * preparation has to come before the opening. Registry texts go to the key itself (an empty subkey
 * name), to NUV or to ZUF, and where a setting is looked for depends on the group it belongs to.
 * The last cases call the adapter query, the version mapping and the render-target packing
 * directly, without the fixture.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "driver/device/adapter/adapter_info.h"
#include "driver/device/adapter/ddi_adapter.h"
#include "driver/hwl/chip/caps_record.h"
#include "driver/hwl/chip/hwl_chip.h"
#include "driver/pipeline/hwl/render_target_values.h"
#include "platform/ddi/caps.h"
#include "platform/process_control.h"
#include "tests/driver/device/adapter_fixture.h"

namespace yub {
namespace {

using AdapterSettings = test::AdapterFixture;
using sim::kAdapterModels;

// Both models are picked by position, so reordering kAdapterModels would silently hand other chips
// to the tests that use these names.
constexpr sim::AdapterModel kF120R40 = kAdapterModels[3];
constexpr sim::AdapterModel kF110R1 = kAdapterModels[5];

// The two tables run parallel to kAdapterModels by index: row 3, for example, belongs to the model
// at kAdapterModels[3]. The counts of engines, units, pipes and backends are compared with the
// model's own fields and so need no table here.
TEST_F(AdapterSettings, FitTheChip) {
    // Off-chip buffers and their size, compact descriptors, readable compression, metadata references.
    const std::array<uint32_t, 5> expected[] = {{508, 8192, 0, 7, 2}, {64, 8192, 0, 7, 2}, {256, 8192, 1, 0, 2},
                                                {508, 4096, 1, 0, 2}, {64, 8192, 1, 0, 2}, {126, 8192, 0, 0, 1}};
    // Only family 125 writes the high bits of program and palette addresses.
    constexpr bool kHighAddresses[] = {false, false, false, false, true, false};
    // The bound is the length of the expectations, not of kAdapterModels; a model added there is
    // tested once it has a row in both tables.
    for (size_t i = 0; i < std::size(expected); ++i) {
        const sim::AdapterModel& model = kAdapterModels[i];
        SCOPED_TRACE(model.name);
        const HwlChipSettings& s = ChipSettingsOf(Open(model));
        // The parentheses around the array keep the commas inside its braces from being taken as
        // separators of macro arguments.
        EXPECT_EQ((std::array<uint32_t, 5>{s.offchipBuffers, s.offchipBufferDwords, s.compactImageDescriptors,
                                           s.readableCompressionMask, s.metadataReferenceMode}),
                  expected[i]);
        EXPECT_EQ(s.engineCount, model.engines);
        EXPECT_EQ(s.unitsPerArray, model.unitsPerArray);
        EXPECT_EQ(s.pipeCount, model.memoryPipes);
        EXPECT_EQ(s.backendCount, model.backends);
        EXPECT_EQ(s.highAddressRegisters, kHighAddresses[i]);
    }
    // These lookups by family and revision need no adapter. A known family is not enough to be
    // found: 120 has a row for revision 20 but none for revision 60.
    EXPECT_EQ(FindChip({120, 20})->DefaultOffchipBuffers(), 56u);
    EXPECT_EQ(FindChip({110, 69})->maxUnitsPerArray, 6u);
    EXPECT_EQ(FindChip({125, 255})->maxUnitsPerArray, 8u);
    EXPECT_FALSE(FindChip({120, 60}));
    // Family 130's first revisions keep the default of the word that the others set.
    HwlSettingsBlock first;
    // The function gets nothing but the chip and a default block, so what is checked below is
    // either the block's default or the chip's doing.
    ConfigureForChip(*FindChip({130, 19}), first);
    EXPECT_EQ((std::array{first.reserved465, first.reserved466, first.maxUnitsPerArray}), (std::array{6u, 2u, 6u}));
    // Family 135's first revisions have the high address registers, but not the device class that writes them.
    HwlSettingsBlock last;
    ConfigureForChip(*FindChip({135, 1}), last);
    EXPECT_TRUE(FindChip({135, 1})->traits.Has(ChipTrait::HighAddressRegisters));
    EXPECT_FALSE(FindChip({135, 33})->traits.Has(ChipTrait::HighAddressRegisters));
    EXPECT_FALSE(last.highAddressRegisters);
}

// The pipe count comes from bits 6-10 of the first tile mode; a code that names none leaves the count at 0. Family 110
// keeps metadata references in the early mode except on its last revisions and on some devices.
TEST_F(AdapterSettings, FitTheEdgesOfTheChipTable) {
    // The hook given to Open captures nothing, so the code reaches it through a static that must
    // be assigned before Open is called.
    static uint32_t pipeCode;
    // The pairs include the values around the named codes: 15 lies in a gap between 14 and 16, and
    // 18 follows the last named one, 17. Both give 0, while 16 and 17 share a count of 16.
    const std::pair<uint32_t, uint32_t> kPipes[] = {{3, 2}, {7, 4}, {14, 8}, {15, 0}, {16, 16}, {17, 16}, {18, 0}};
    for (const auto& [code, pipes] : kPipes) {
        pipeCode = code;
        const HwlChipSettings& s = ChipSettingsOf(Open(kF110R1, [](sim::GpuRecords& gpu) {
            ddi::ChipConfiguration& config = gpu.caps.configuration;
            // Code 7, for example, lands in bits 6-10 as 0x1C0 and is read back as 4 pipes.
            config.kPipeConfiguration.Set(config.tileModes[0], pipeCode);
        }));
        EXPECT_EQ(s.pipeCount, pipes) << code;
    }

    static uint32_t deviceId;
    // The second and third rows sit on either side of the revision limit, 69 and 70. The last
    // three hold the revision at 1 and change the device ID alone, which is enough to switch
    // between the modes.
    const struct {
        sim::AdapterModel model;
        uint32_t deviceId;
        uint32_t mode;
    } kReferenceModes[] = {
        {kF110R1, 0x6E01, DriverSettings::kEarlyMetadataReferences},
        {{"F110R69", 110, 69, 8, 1, 6, 8}, 0x6E45, DriverSettings::kEarlyMetadataReferences},
        {{"F110R70", 110, 70, 8, 1, 5, 8}, 0x6E46, DriverSettings::kNoMetadataReferences},
        {kF110R1, 0x6607, DriverSettings::kNoMetadataReferences},
        {kF110R1, 0x6603, DriverSettings::kEarlyMetadataReferences},
        {kF110R1, 0x6631, DriverSettings::kNoMetadataReferences},
    };
    for (const auto& c : kReferenceModes) {
        deviceId = c.deviceId;
        const HwlChipSettings& s =
            ChipSettingsOf(Open(c.model, [](sim::GpuRecords& gpu) { gpu.caps.deviceId = deviceId; }));
        EXPECT_EQ(s.metadataReferenceMode, c.mode) << c.model.name << " " << c.deviceId;
    }
}

// A chip that no row of the table describes is refused: its devices would take the registers of a class that
// does not fit it, and its pipelines have no limits to work from.
TEST_F(AdapterSettings, RefuseAChipThatTheTableDoesNotKnow) {
    // The family number itself is unknown here, unlike a revision missing from a known family. The
    // exception comes out of Open, and a known chip can still be opened afterwards with the same
    // fixture.
    constexpr sim::AdapterModel kUnknown = {"F140R0", 140, 0, 8, 1, 8, 8};
    EXPECT_THROW(Open(kUnknown), std::runtime_error);
    EXPECT_NO_THROW(Open(kF110R1));
}

TEST_F(AdapterSettings, FollowTheAdapterInformation) {
    const HwlChipSettings& s = ChipSettingsOf(Open(kF120R40, [](sim::GpuRecords& gpu) {
        gpu.info.features.Set(ddi::GpuFeature::Restricted);
        // The shift still fits an int; a size of 2 GiB or more would need a 64-bit literal.
        gpu.info.memoryBytes = 1 << 30;
        gpu.caps.visibleMemoryBytes = gpu.caps.invisibleMemoryBytes = {};
        gpu.caps.configuration.backendFactors = {2, 3};
    }));
    EXPECT_EQ(s.shaderResourceDomains, 0x4312u);
    EXPECT_FALSE(s.presentFilterLargeMemory);
    // Backend factors of 2 and 3 make 6 backends, and the mask has one bit for each: the six
    // lowest bits, 0x3F.
    EXPECT_EQ(s.backendMask, 0x3Fu);
    EXPECT_TRUE(s.engineContextUploads);
    // One assertion covers five switches, so a single one left on makes it fail.
    EXPECT_FALSE(s.depthMetadata || s.hierarchicalDepth || s.fastColorClears || s.asyncCompile || s.extraEngineQueue);
}

TEST_F(AdapterSettings, TakeTheRegistryOverTheProfileAndThenAgree) {
    // The assumed process identity lasts as long as this object, so it needs a name and must
    // outlive the calls to Open below.
    const platform::AssumedIdentity windowManager(u"C:\\Windows\\dwm.exe", "dwm.exe");
    // These two openings run before anything is stored and give the baseline that the registry
    // values are then set against.
    EXPECT_FALSE(ChipSettingsOf(Open()).metadataStateWrite);
    EXPECT_FALSE(Open().Settings().asyncCompile);

    SetSetting("NUV", "0821c05429cbd53fcc56c814c5f169eda2802663", "1");
    SetSetting("NUV", "7f62971810078e2beced581786949eb30208c12c", "0");
    // This is the table ring wait, the name that the next test stores under NUV. Here it is in the
    // key itself, where it is not picked up, so the wait stays at its default of 7000 and does not
    // become 1.
    SetSetting("", "d2bf65e3779f79727c428913cd8839f192182b09", "1");
    SetSetting("", "AAF", "2");
    SetSetting("", "BrisquelAI", "0");
    const HwlChipSettings& s = ChipSettingsOf(Open());
    EXPECT_TRUE(s.metadataStateWrite);
    // No text is stored for the scale itself, yet it ends at minus infinity and not at the 4.0
    // that an empty registry gives.
    EXPECT_EQ(s.offchipTessFactorScale, -INFINITY);
    EXPECT_EQ(s.tableRingWaitMs, 7000u);
    EXPECT_EQ(s.resolveMethod, 2u);
    EXPECT_FALSE(s.detectApplications || s.textureFilterQuality);
}

// The hardware layer's words convert their text by type as the driver's do: a switch reads only leading decimal
// digits, a number takes its prefix's base, the tessellation-factor scale is a float.
TEST_F(AdapterSettings, OfTheHardwareLayerConvertByTheirType) {
    constexpr std::string_view kGuardBandAdjust = "bc8c46eb258e89b5d136555be5cdb2caf066cf13";
    constexpr std::string_view kPollInterval = "18d7d4d0c6305a4e1530ce3e0ddfeeee0361abaf";
    constexpr std::string_view kPrimitiveGroupSize = "6a93521c122275ba4f59ee14ff1c0d0237d274e6";
    constexpr std::string_view kTableRingWait = "d2bf65e3779f79727c428913cd8839f192182b09";
    constexpr std::string_view kFactorScale = "042d6a4b64e0d45e2862de6a674d0b05f5ecd50e";
    // In the first row "2" is a switch turned on, as a non-zero number is enough, "010" is octal 8
    // and "none" has no digits and gives 0. In the second, the switch stops reading "0x1" at the x
    // and sees 0, while "-1" wraps round to the largest 32-bit value.
    const struct {
        std::string_view guardBand, pollInterval, groupSize, wait, scale;
        bool guardBandAdjust;
        uint32_t pollIntervalValue, groupSizeValue, waitValue;
        float scaleValue;
    } kCases[] = {
        {"2", "0x10", "010", "none", "2.5", true, 16, 8, 0, 2.5f},
        {"0x1", "0X20", "12", "-1", "1e1", false, 32, 12, 0xFFFFFFFF, 10.0f},
    };
    for (const auto& c : kCases) {
        platform::ClearRegistry();
        SetSetting("NUV", kGuardBandAdjust, c.guardBand);
        SetSetting("NUV", kPollInterval, c.pollInterval);
        SetSetting("NUV", kPrimitiveGroupSize, c.groupSize);
        SetSetting("NUV", kTableRingWait, c.wait);
        SetSetting("NUV", kFactorScale, c.scale);
        const HwlChipSettings& s = ChipSettingsOf(Open());
        EXPECT_EQ(s.guardBandAdjust, c.guardBandAdjust) << c.guardBand;
        EXPECT_EQ(s.pollInterval, c.pollIntervalValue) << c.pollInterval;
        EXPECT_EQ(s.primitiveGroupSize, c.groupSizeValue) << c.groupSize;
        EXPECT_EQ(s.tableRingWaitMs, c.waitValue) << c.wait;
        EXPECT_EQ(s.offchipTessFactorScale, c.scaleValue) << c.scale;
    }
    // Without a value the defaults stand.
    platform::ClearRegistry();
    // A missing value differs from an unreadable one: with nothing stored the wait is 7000, while
    // the text "none" above made it 0.
    const HwlChipSettings& s = ChipSettingsOf(Open());
    EXPECT_TRUE(s.guardBandAdjust);
    EXPECT_EQ(s.pollInterval, 10u);
    EXPECT_EQ(s.tableRingWaitMs, 7000u);
    EXPECT_EQ(s.offchipTessFactorScale, 4.0f);
}

TEST_F(AdapterSettings, OfDevicesComeFromTheirOwnSubkey) {
    // The root parameter limit is stored under NUV here, but device settings are read from ZUF, so
    // the limit stays at 64. The parsing test below stores the same name under ZUF and does change
    // it.
    SetSetting("NUV", "8febc61e639d7e30380f5f5445ca267c277a60ca", "1");
    SetSetting("ZUF", "ff442b7c1238654d08986fa4c92458e8c6958146", "0x10");
    SetSetting("ZUF", "bfcdc9f5b7aee1c8bdbe67300763440ed66ae895", "3");
    SetSetting("ZUF", "072746e4f13a740c5e9caffc6a9edbea95fe33e4", "0");
    SetSetting("", "BrisquelAI", "0");
    const HwlDeviceSettings& s = Open(kF110R1).Ddi().Settings();
    EXPECT_EQ(s.maxRootParameters, 64u);
    EXPECT_EQ(s.fenceRingSlots, 16u);
    EXPECT_EQ(s.tiledResourcesTier, 1u);
    EXPECT_FALSE(s.explicitResidency || s.applicationOptimizations || s.preferPagedTiling);

    ddi::MemoryArchitectureCaps memory{};
    EXPECT_EQ(runtimeAdapter->GetCaps(memory), kFail);
}

// The optimisation level is looked for in the subkey first and then in the key; a level of 0 turns the switch off,
// and the switch's own value, from the subkey, wins over the level.
TEST_F(AdapterSettings, OfDevicesTakeTheOptimisationSwitchFromTheLevelUnlessItIsSetItself) {
    constexpr std::string_view kSwitch = "adadcfff10ec7576707540468bf1104de3cc8847";
    // In the third row the subkey's 2 hides the key's 0, so the switch stays on. In the fourth,
    // level 1 would leave it on, but its own 0 wins. In the last, the switch is stored in the key,
    // where it is not looked for, so level 0 decides.
    const struct {
        const char* name;
        std::vector<std::array<std::string_view, 3>> values;
        bool optimisations;
    } kCases[] = {
        {"level 0 in the key", {{"", "BrisquelAI", "0"}}, false},
        {"level 0 in the key, the switch set", {{"", "BrisquelAI", "0"}, {"ZUF", kSwitch, "1"}}, true},
        {"the subkey's level first", {{"", "BrisquelAI", "0"}, {"ZUF", "BrisquelAI", "2"}}, true},
        {"level 1, the switch cleared", {{"ZUF", "BrisquelAI", "1"}, {"ZUF", kSwitch, "0"}}, false},
        {"the switch in the key only", {{"", "BrisquelAI", "0"}, {"", kSwitch, "1"}}, false},
    };
    for (const auto& c : kCases) {
        // Without clearing, the switch stored by the second row would still be there in the third
        // and would decide it in place of the level.
        platform::ClearRegistry();
        for (const auto& [subkey, name, text] : c.values) {
            SetSetting(subkey, name, text);
        }
        EXPECT_EQ(Open().Ddi().Settings().applicationOptimizations, c.optimisations) << c.name;
    }
}

// Numbers take the base their prefix gives; switches read decimal, so a hexadecimal one is off.
TEST_F(AdapterSettings, OfDevicesParseNumbersAndSwitchesApart) {
    // Stored in the key on purpose, so that the read by name further down, which looks in the
    // subkey, fails to find it.
    SetSetting("", "7a673ecda9791d3737dd559357400f252a857366", "7");
    SetSetting("ZUF", "8febc61e639d7e30380f5f5445ca267c277a60ca", "0x80");
    SetSetting("ZUF", "ef2702c79e34aeb40f873e0998ceb34dbd9adbd9", "010");
    SetSetting("ZUF", "abb36118cea22dd554d78e23b36cb6913a9b2b78", "0x1");
    SetSetting("ZUF", "689a42850bc90b67e7e84e658b599dc506d6f5a8", "12");
    SetSetting("ZUF", "e7344c9c08f9efa1d5a98c13ebe1901705a0f87e", "two");
    const DdiAdapter& adapter = Open().Ddi();
    const HwlDeviceSettings& s = adapter.Settings();
    EXPECT_EQ(s.fetchShaderCacheBuckets, 2048u);
    EXPECT_EQ(s.maxRootParameters, 128u);
    // "010" starts with a zero and is therefore octal 8, not ten.
    EXPECT_EQ(s.copyChunkBytes, 8u);
    EXPECT_FALSE(s.fetchShaderCache);
    EXPECT_TRUE(s.alwaysDrawColorClears);
    // "two" has no leading digits and converts to 0.
    EXPECT_EQ(s.barrierMode, 0u);

    // The reads by name look in the subkey alone and leave the word alone when they find nothing.
    uint32_t number = 5;
    // The name is given in capitals although it was stored in small letters, so the lookup must
    // ignore case. The starting value of 5 shows that the word was really written.
    EXPECT_TRUE(ReadHwlUnsigned(&adapter.Store(0), "8FEBC61E639D7E30380F5F5445CA267C277A60CA", number));
    EXPECT_EQ(number, 128u);
    EXPECT_FALSE(ReadHwlUnsigned(&adapter.Store(0), "7a673ecda9791d3737dd559357400f252a857366", number));
    // A null store counts as nothing found: the result is false and the number keeps the 128 of
    // the first read.
    EXPECT_FALSE(ReadHwlUnsigned(nullptr, "8febc61e639d7e30380f5f5445ca267c277a60ca", number));
    EXPECT_EQ(number, 128u);
    bool on = true;
    // The result tells whether a value was found, not whether the switch is on. "0x1" is found and
    // reads as 0, so the call returns true and turns the flag off.
    EXPECT_TRUE(HwlDeviceSettings::ReadProfileValue(&adapter.Store(0), "abb36118cea22dd554d78e23b36cb6913a9b2b78", on));
    EXPECT_FALSE(on);
}

// The fix-ups run after the registry, so they hold whatever it says.
TEST_F(AdapterSettings, AreMadeToAgreeAfterTheRegistry) {
    constexpr std::string_view kFramesInFlight = "53349454bec3a626e551f5e8f5e36bcc89611a65";
    constexpr std::string_view kCommandBufferMode = "e289ba99ed4971a2db82511e319d24477ece3542";
    constexpr std::string_view kDetectApplications = "6c5b6ea3624a1da120b86c4fb718ecb708cbba6f";
    // Five frames in flight are cut to 3, two are kept, and command buffer mode 2 forces the count
    // to 0 whatever was asked for. The rows on tessellation store no frame count and so show its
    // default of 1.
    const struct {
        std::vector<std::pair<std::string_view, std::string_view>> values;
        uint32_t framesInFlight;
        float tessellationFactor;
    } kCases[] = {
        {{{kFramesInFlight, "5"}}, 3, 64.0f},
        {{{kFramesInFlight, "2"}}, 2, 64.0f},
        {{{kFramesInFlight, "5"}, {kCommandBufferMode, "2"}}, 0, 64.0f},
        // Only option 2 keeps the registry's factor, and never above the limit.
        {{{"Tessellation_OPTION", "2"}, {"Tessellation", "32.5"}}, 1, 32.5f},
        {{{"Tessellation_OPTION", "2"}, {"Tessellation", "100"}}, 1, 64.0f},
        {{{"Tessellation_OPTION", "1"}, {"Tessellation", "32.5"}}, 1, 64.0f},
    };
    for (const auto& c : kCases) {
        platform::ClearRegistry();
        for (const auto& [name, text] : c.values) {
            SetSetting("NUV", name, text);
        }
        const DriverSettings& s = Open().Settings();
        EXPECT_EQ(s.maxFramesInFlight, c.framesInFlight) << c.values[0].first;
        EXPECT_EQ(s.maxTessellationFactor, c.tessellationFactor) << c.values[0].first;
    }

    // The switch turns application detection off before the registry is read, and its own setting turns it on again.
    platform::ClearRegistry();
    SetSetting("", "BrisquelAI", "0");
    EXPECT_FALSE(Open().Settings().detectApplications);
    // The registry is not cleared first: the level of 0 is still stored, which is what proves that
    // the setting's own value wins over it. The filter quality is expected to be the unprofiled
    // one even with detection on again.
    SetSetting("NUV", kDetectApplications, "1");
    const DriverSettings& s = Open().Settings();
    EXPECT_TRUE(s.detectApplications);
    EXPECT_EQ(s.textureFilterQuality, DriverSettings::kUnprofiledFilterQuality);
}

// Defined, even empty, the variable turns shader debugging on.
TEST_F(AdapterSettings, FollowTheShaderDebuggingVariable) {
    EXPECT_FALSE(Open().Settings().shaderDebugging);
    setenv("KEZ_YUB_GPU_SHADER_DBG", "", 1);
    EXPECT_TRUE(Open().Settings().shaderDebugging);
    // The environment belongs to the whole process, so the variable is removed before other tests
    // open adapters. A failed EXPECT does not leave the function, so this line is still reached
    // after one.
    unsetenv("KEZ_YUB_GPU_SHADER_DBG");
}

// Without the setting there are five levels. A limit of n gives a list of n levels whose last has
// the value n, and 6 shows that the setting can also lengthen the list beyond the default. Storing
// the same name again replaces the earlier text, so no clearing is needed.
TEST_F(AdapterSettings, LimitTheInterfaceLevels) {
    EXPECT_EQ(Open().Levels().size(), 5u);
    for (size_t highest : {1, 2, 6}) {
        SetSetting("NUV", "e6eed7277d30d0c2ccd55b4600e7501bcccc09a5", std::to_string(highest));
        const auto levels = Open().Levels();
        EXPECT_EQ(levels.size(), highest);
        EXPECT_EQ(ToUnderlying(levels.back()), highest);
    }
}

// The record is filled first without a device, from the chip alone, and then again with one. The
// same record is used both times, so the second filling has to overwrite what the first left, such
// as the fixed pool size going from off to on.
TEST_F(AdapterSettings, ReachTheCompileOptions) {
    HwlCapsRecord record;
    FillHwlCapsRecord(record, nullptr, {135, 1});
    EXPECT_EQ(record.engineCount, 1u);
    EXPECT_FALSE(record.workers.enabled || record.usesFixedPoolSize);

    SetSetting("", "AnisoDegree", "8");
    // Of the two device options checked below, bit 22 of the creation flags sets the second and
    // leaves the first off. The anisotropy degree must already be stored when the adapter opens
    // here.
    const CompilingDevice device = {.adapter = Open(kF120R40), .locks = true, .createFlags = 1 << 22};
    FillHwlCapsRecord(record, &device, {120, 40});
    EXPECT_EQ(record.anisoDegree, 8u);
    EXPECT_TRUE(record.usesFixedPoolSize && record.compactImageDescriptors && record.secondDeviceOption);
    EXPECT_FALSE(record.firstDeviceOption);
}

// Each byte of a swizzle pattern names the coordinate bit of one term of the address library's equation.
TEST_F(AdapterSettings, SwizzlePatternsSpellOutTheAddressEquations) {
    using Pattern = ddi::SwizzlePattern;
    const DdiAdapter& ddi = Open().Ddi();
    const std::span<const addr::AddressEquation> equations = ddi.LayoutService(0).AddressEquations();
    // With no equations the loop would run zero times and the test would pass without checking
    // anything.
    ASSERT_FALSE(equations.empty());
    for (uint32_t index = 0; index < equations.size(); ++index) {
        Pattern pattern;
        // The query carries the equation's index in through one pointer and takes the pattern back
        // through the other, whose size goes with it.
        const ddi::CapsQuery query = {Pattern::kType, &index, &pattern, sizeof pattern};
        ASSERT_EQ(ddi.GetCaps(query), kOk);
        const addr::AddressEquation& equation = equations[index];
        for (size_t term = 0; term < pattern.terms.size(); ++term) {
            for (uint32_t bit = 0; bit < pattern.terms[term].size(); ++bit) {
                // Bits past the equation's length have no source, and the pattern must hold a zero
                // byte for each of them.
                const addr::AddressEquation::Source source =
                    bit < equation.bitCount ? equation.planes[term][bit] : addr::AddressEquation::Source{};
                const uint8_t byte = pattern.terms[term][bit];
                ASSERT_EQ(byte != 0, source.valid) << index << " " << term << " " << bit;
                if (source.valid) {
                    // The coordinate is the channel's value plus one, because a zero byte stands
                    // for no source. Otherwise bit 0 of channel 0 would be encoded as 0 and could
                    // not be told from an empty place.
                    EXPECT_EQ(Pattern::kCoordinate.Get(byte),
                              ddi::SwizzleCoordinate{ToUnderlying(source.channel) + 1u});
                    EXPECT_EQ(Pattern::kCoordinateBit.Get(byte), source.bit);
                }
            }
        }
    }
}

// The kernel-mode driver tells the three queries apart by their sizes alone.
TEST(AdapterInformation, TakesACountOfNoGpusAsOneAndPassesOnAFailingQuery) {
    // The callback captures nothing, so it shares these statics with the test: it records sizes in
    // the first and is steered by the other two.
    static std::vector<uint32_t> sizes;
    static uint32_t failingSize;
    static uint32_t gpuCount;
    constexpr ddi::AdapterCallbacks kCallbacks = {
        .queryAdapterInfo = [](ddi::RuntimeAdapterHandle, const ddi::QueryAdapterInfoArgs* args) {
            sizes.push_back(args->size);
            std::memset(args->data, 0, args->size);
            static_cast<ddi::AdapterInfoHeader*>(args->data)->gpuCount = gpuCount;
            // The answer is filled in even when the call fails, so the failure shows in the result
            // alone. A failing size of 0 matches none of the queries and means that all succeed.
            return args->size == failingSize ? kInvalidArg : kOk;
        }};
    // The first query asks for 2400 bytes, and the others add room for each GPU: 608 bytes in the
    // second and 14848 in the third. One GPU gives 2400 + 608 = 3008 and 2400 + 14848 = 17248; two
    // give 3616 and 32096. A count of 0 leads to the sizes for one. A failure ends the sequence,
    // and a count above the limit ends it before the larger queries are sent.
    const struct {
        uint32_t gpuCount;
        uint32_t failingSize;
        HResult result;
        std::vector<uint32_t> sizes;
    } kCases[] = {
        {0, 0, kOk, {2400, 3008, 17248}},
        {0, 3008, kInvalidArg, {2400, 3008}},
        {0, 17248, kInvalidArg, {2400, 3008, 17248}},
        {2, 0, kOk, {2400, 3616, 32096}},
        // Beyond the GPUs whose records the driver keeps.
        {ddi::kMaxGpus + 1, 0, kFail, {2400}},
    };
    for (const auto& c : kCases) {
        // The statics outlive a row, so the sizes must be emptied and the steering values set
        // before each query.
        sizes.clear();
        gpuCount = c.gpuCount;
        failingSize = c.failingSize;
        AdapterInfo info;
        EXPECT_EQ(info.Query({}, kCallbacks), c.result);
        EXPECT_EQ(sizes, c.sizes);
        if (c.result == kOk) {
            EXPECT_EQ(info.GpuCount(), std::max(c.gpuCount, 1u));
        }
    }
}

TEST(InterfaceLevels, FollowTheVersionAndTheFlags) {
    // The level carries over from call to call: each tier below is worked out from the last
    // version mapped, so the order of these lines matters.
    InterfaceLevel level;
    EXPECT_EQ(MapDdiVersion(0xB000C, level), kNotImpl);
    // The level is written even though the version was turned down.
    EXPECT_EQ(level, InterfaceLevel::Version10_0);
    EXPECT_EQ(MapDdiVersion(0xB000F, level), kOk);
    EXPECT_EQ(MapDeviceTier(0x4, level), FeatureTier::Level11_0);
    // The same level gives a lower tier once 0x40 is added to the flags.
    EXPECT_EQ(MapDeviceTier(0x44, level), FeatureTier::Level10_0);
    EXPECT_EQ(MapDdiVersion(0xC0002, level), kOk);
    EXPECT_EQ(MapDeviceTier(0, level), FeatureTier::Level11_1);
}

TEST(RenderTargetValues, PutTheFirstTargetLowest) {
    // The first target has format 1 and number type 2, the second 3 and 4. Formats take eight bits
    // each, so they pack to 0x0301; number types take four, so they pack to 0x42.
    const RenderTargetValue targets[] = {{1, 2}, {3, 4}};
    EXPECT_EQ(PackRenderTargetValues(targets).formats, 0x0301u);
    EXPECT_EQ(PackRenderTargetValues(targets).numberTypes, 0x42u);
}

}  // namespace
}  // namespace yub

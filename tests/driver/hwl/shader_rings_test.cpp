// A bound shader that needs scratch gets a scratch ring: memory of its size, the ring's descriptor in the global
// table, and the register that divides the ring among the waves.

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "compiler/include/hw/program_words.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/shader_rings.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/memory/memory_object.h"
#include "driver/shaderxlate/translate.h"
#include "support/align.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub {
namespace {

using namespace sc::buffer_field;

// An indexed temporary that is written at indexes that vary by thread lives in scratch memory: too large to be kept
// in registers, as the compile keeps a smaller one.
constexpr std::string_view kScratchShader = R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 2
    dcl_indexableTemp x0[128], 4; dcl_thread_group 8, 1, 1; and r0.x, vThreadIDInGroup.x, l(127)
    mov x0[r0.x + 0].x, l(10); xor r0.z, r0.x, l(1); mov x0[r0.z + 0].x, l(20); mov r1.x, x0[r0.x + 0].x
    ishl r0.y, vThreadIDInGroup.x, l(2); store_raw u0.x, r0.y, r1.x)";

constexpr uint32_t kComputeScratchEntry = 1;

class ShaderRingsTest : public test::HwlDeviceTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    void SetUp() override {
        OpenHwl(GetParam());
        device_ = &HardwareOf(CreateDevice(kOk));
        const std::vector<uint32_t> tokens = dxbc::Assemble(kScratchShader);
        ASSERT_EQ(TranslateDxbcToIl(tokens, test::SampleOptions(), il_), TranslateStatus::Ok);
    }
    void Run() {
        device_->FlushAndWaitIdle();
        EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    }
    sc::BufferDescriptor GlobalEntry(uint32_t slot) const {
        const HwlDescriptorTables& tables = *device_->DescriptorTables();
        const std::optional<uint32_t> offset = tables.EntryOffset(HwlDescriptorTables::kGlobalBit, slot, 1);
        EXPECT_TRUE(offset.has_value());
        sc::BufferDescriptor entry;
        std::memcpy(entry.words.data(), tables.Shadow().data() + offset.value_or(0), sizeof(entry.words));
        return entry;
    }

    HwlDevice* device_ = nullptr;
    IlProgram il_;
};

INSTANTIATE_TEST_SUITE_P(, ShaderRingsTest, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ShaderRingsTest, AComputeShaderThatNeedsScratchGetsItsRing) {
    HwlShaderRings& rings = *device_->ShaderState()->Rings();
    HwlScratchRing* ring = rings.ScratchCompute();
    ASSERT_NE(ring, nullptr);
    ShaderDebugImage mapped;
    EXPECT_EQ(device_->MapComputeScratch(nullptr, mapped), kOk);
    EXPECT_EQ(mapped.image, nullptr);

    HwlComputeStage stage(*device_);
    stage.SetCode({{il_.words.data(), il_.words.size()}});
    ASSERT_GT(stage.CreateHardwareObjects(), 0);
    const uint32_t scratchWords = stage.GetHardwareObject(false)->Output().scratchWords;
    ASSERT_GT(scratchWords, 0u);
    device_->BindShaderStage(DdiStage::Compute, &stage);
    device_->ValidateState(true);
    Run();

    const HwlChipSettings& s = device_->ChipSettings();
    ASSERT_NE(ring->Memory(), nullptr);
    const uint32_t units = s.engineCount * s.arraysPerEngine * s.unitsPerArray;
    // Every wave that the ring was sized for gets the shader's scratch, in whole units of a kilobyte.
    const uint32_t waveBytes = AlignUp(scratchWords * 4 * s.waveSize, sc::scratch_ring_word::kUnitBytes);
    EXPECT_GE(ring->Memory()->GetSize(), uint64_t{waveBytes} * s.scratchWavesPerUnit * units);
    const uint32_t word = Register(packets::kComputeScratchRing).value_or(0);
    using namespace sc::scratch_ring_word;
    EXPECT_EQ(kUnitsPerWave.Get(word), waveBytes / kUnitBytes);
    EXPECT_EQ(kWaves.Get(word), std::min<uint64_t>(ring->Memory()->GetSize() / waveBytes, 32 * units) & 0xFFF);

    const sc::BufferDescriptor descriptor = GlobalEntry(kComputeScratchEntry);
    EXPECT_EQ(descriptor.Address(), ring->Memory()->GetGpuAddress());
    EXPECT_EQ(descriptor.Get(kRecords), ring->Memory()->GetSize());
    EXPECT_TRUE(descriptor.Get(kSwizzle));
    EXPECT_TRUE(descriptor.Get(kAddThreadId));
    EXPECT_EQ(descriptor.Get(kDataFormat), s.IsGen130() ? sc::HwDataFormat::Invalid : sc::HwDataFormat::X32);

    // The debugger's view of it.
    EXPECT_EQ(device_->MapComputeScratch(nullptr, mapped), kOk);
    EXPECT_NE(mapped.image, nullptr);
    EXPECT_EQ(mapped.size, ring->Memory()->GetSize());
    EXPECT_EQ(device_->UnmapComputeScratch(nullptr), kOk);

    // A smaller need keeps the ring.
    GpuMemoryObject* memory = ring->Memory();
    ring->Require(1);
    EXPECT_FALSE(ring->ResizePending());
    EXPECT_EQ(ring->Memory(), memory);

    // Requests of a kind that no slot knows are refused.
    const uint32_t unknown[] = {1};
    EXPECT_EQ(device_->MapComputeScratch(unknown, mapped), kNotImpl);
    EXPECT_EQ(device_->UnmapComputeScratch(unknown), kNotImpl);
    EXPECT_EQ(device_->MapComputeCode(unknown, mapped), kNotImpl);
    EXPECT_EQ(device_->UnmapComputeCode(unknown), kNotImpl);

    // A registered ring buffer makes the scratch memory one that the CPU maps, from the next commit on.
    EXPECT_FALSE(ring->IsCpuVisible());
    const ddi::AllocationHandle before = ring->Memory()->GetAllocationHandle();
    ASSERT_EQ(device_->RegisterRingBuffer({0x1234, 7}), kOk);
    EXPECT_TRUE(ring->IsCpuVisible());
    EXPECT_TRUE(ring->ResizePending());
    ring->Commit();
    ASSERT_NE(ring->Memory(), nullptr);
    EXPECT_NE(ring->Memory()->GetAllocationHandle(), before);
    EXPECT_EQ(device_->RegisterRingBuffer({0x1234, 7}), kOk);
    EXPECT_FALSE(ring->ResizePending());
    ring->ReleaseMemory();
    EXPECT_EQ(device_->UnmapComputeScratch(nullptr), kFail);
}

// A device of an interface without compute has no compute scratch, and the debugger's slots say so.
TEST_P(ShaderRingsTest, WithoutComputeTheScratchSlotsFail) {
    constexpr uint32_t kVersion10_0 = 0xA0001;
    HwlDevice& device = HardwareOf(CreateDevice(kOk, kVersion10_0));
    ASSERT_EQ(device.ShaderState()->Rings()->ScratchCompute(), nullptr);
    ShaderDebugImage mapped;
    EXPECT_EQ(device.MapComputeScratch(nullptr, mapped), kFail);
    EXPECT_EQ(mapped.image, nullptr);
    EXPECT_EQ(device.UnmapComputeScratch(nullptr), kFail);
}

// Below the Direct3D 11 features a device computes only where the adapter offers compute there; its compute scratch
// and its compute stage's table rings come with that, and not with the interface version alone.
TEST_P(ShaderRingsTest, BelowTheComputeTierOnlyTheAdaptersOfferGivesComputeRings) {
    constexpr uint32_t kVersion11_0 = 0xB0009;
    // Create flags whose tier field asks for the 10.1 features.
    constexpr uint32_t kTier10_1Flags = 0x2;
    constexpr std::string_view kLowerTierComputeSetting = "048a7b9a1140780b738f9f489b0a6c8a3fdba2ef";
    for (const bool offered : {false, true}) {
        SetSetting("NUV", kLowerTierComputeSetting, offered ? "1" : "0");
        OpenHwl(GetParam());
        HwlDevice& device = HardwareOf(CreateDevice(kOk, kVersion11_0, kTier10_1Flags));
        ASSERT_EQ(device.Device().Tier(), FeatureTier::Level10_1);
        EXPECT_EQ(device.ShaderState()->Rings()->ScratchCompute() != nullptr, offered);
        EXPECT_EQ(device.ShaderState()->StageRings(DdiStage::Compute) != nullptr, offered);
        EXPECT_NE(device.ShaderState()->StageRings(DdiStage::Pixel), nullptr);
    }
}

// The payloads of the escapes, as the kernel-mode driver receives them.
TEST_P(ShaderRingsTest, EscapePayloadsHaveTheirFieldsAtTheirOffsets) {
    const auto word = [](const std::vector<std::byte>& bytes, size_t offset) {
        uint32_t value = 0;
        EXPECT_LE(offset + 4, bytes.size());
        if (offset + 4 <= bytes.size()) {
            std::memcpy(&value, bytes.data() + offset, 4);
        }
        return value;
    };
    sim::KernelDriver& kernel = runtimeAdapter->Kernel();
    ASSERT_EQ(device_->SendPackedRequest({5, 2, 0, 1, 0, 0xA, 3, 0x6}), kOk);
    std::vector<std::byte> payload = kernel.LastEscapeRequest();
    ASSERT_EQ(payload.size(), 384u);
    EXPECT_EQ(word(payload, 0), 128u);
    EXPECT_EQ(word(payload, 4), 0x10000u);
    EXPECT_EQ(word(payload, 8), 0x01002C03u);
    EXPECT_EQ(word(payload, 132), 124u);
    EXPECT_EQ(word(payload, 136), 5u);
    EXPECT_EQ(word(payload, 140), 3u);
    EXPECT_EQ(word(payload, 148), (1u << 11 | 0xAu << 6 | 3u << 4 | 6u) << 14);
    // A mode past the known ones is sent as 0.
    ASSERT_EQ(device_->SendPackedRequest({5, 7, 0, 0, 0, 0, 0, 0}), kOk);
    EXPECT_EQ(word(kernel.LastEscapeRequest(), 140), 0u);

    ASSERT_EQ(device_->FlushCaches(3), kOk);
    payload = kernel.LastEscapeRequest();
    ASSERT_EQ(payload.size(), 264u);
    EXPECT_EQ(word(payload, 8), 0x01003103u);
    EXPECT_EQ(std::tuple(word(payload, 132), word(payload, 136), word(payload, 200)), std::tuple(64u, 3u, 64u));

    ASSERT_EQ(device_->RegisterRingBuffer({0xFFFFFFF0u, 1}), kOk);
    payload = kernel.LastEscapeRequest();
    ASSERT_EQ(payload.size(), 264u);
    EXPECT_EQ(word(payload, 8), 0x01002B03u);
    EXPECT_EQ(std::tuple(word(payload, 128), word(payload, 140), word(payload, 144), word(payload, 148),
                         word(payload, 196), word(payload, 200)),
              std::tuple(64u, 0xFFFFFFF0u, 0xFFFFFFFFu, 64u, 64u, 64u));
    size_t nonZero = 0;
    for (size_t offset = 12; offset < payload.size(); offset += 4) {
        nonZero += word(payload, offset) != 0;
    }
    // The adapter handle's two words at most besides the fields above.
    EXPECT_LE(nonZero, 8u);
}

// Once a ring buffer is registered, the flushes of the GPU path and the end of the drained mode run on the compute
// command buffer and wait there for their own submission.
TEST_P(ShaderRingsTest, TheComputeCommandBufferFlushesAndWaitsForItsOwnWork) {
    sim::KernelDriver& kernel = runtimeAdapter->Kernel();
    ASSERT_EQ(device_->RegisterRingBuffer({8, 0}), kOk);
    HwlCmdBuf* compute = device_->CmdBufInSlot(ToUnderlying(CmdBufSlot::Last));
    ASSERT_NE(compute, nullptr);
    const uint64_t before = kernel.Submissions();
    EXPECT_EQ(device_->FlushCaches(8), kOk);
    EXPECT_EQ(kernel.Fault().value_or(""), "");
    EXPECT_EQ(kernel.Submissions(), before + 1);
    device_->PushCommandMode(0, 1);
    device_->PopCommandMode();
    EXPECT_EQ(kernel.Fault().value_or(""), "");
    Run();
}

TEST_P(ShaderRingsTest, RingsCapTheirSizeAndAnEmptyRingStillWritesItsRegisters) {
    HwlScratchRing& ring = *device_->ShaderState()->Rings()->ScratchGraphics();
    const HwlChipSettings& s = device_->ChipSettings();
    // Far beyond the cap: the ring gets the cap.
    ring.RequestResize(0x10000, 0x10000);
    EXPECT_TRUE(ring.Commit());
    ASSERT_NE(ring.Memory(), nullptr);
    EXPECT_EQ(ring.Memory()->GetSize(), s.maxShaderRingBytes);
    // Waves beyond 32 for each compute unit are clamped.
    const uint32_t units = s.engineCount * s.arraysPerEngine * s.unitsPerArray;
    EXPECT_LE(sc::scratch_ring_word::kWaves.Get(ring.RingWord()), 32 * units);

    // A size of 0 leaves no memory, and the descriptor no longer points at the old one.
    ring.RequestResize(0, 0);
    EXPECT_TRUE(ring.Commit());
    EXPECT_EQ(ring.Memory(), nullptr);
    const sc::BufferDescriptor empty = GlobalEntry(0);
    EXPECT_EQ(empty.Address(), 0u);
    EXPECT_EQ(empty.Get(kRecords), 0u);
    EXPECT_EQ(empty.Get(kDataFormat), sc::HwDataFormat::Invalid);
    Run();
    EXPECT_EQ(Register(packets::kGraphicsScratchRing), 0u);
}

}  // namespace
}  // namespace yub

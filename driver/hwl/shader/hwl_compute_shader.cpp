/*
 * Turns the result of a compute compile into register words and writes them to a command buffer.
 * FinishCompile works the words out once and keeps them in the object, and Emit, which is const,
 * writes them as often as needed, so a successful FinishCompile has to come first. Stages with the
 * trap flag ask for debuggable code before the compile and keep a CPU copy of the code after it.
 */
#include <algorithm>
#include <cstring>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"

namespace yub {
namespace {

constexpr uint32_t kComputeCodeKind = 126;

constexpr uint32_t kWaveThreads = 64;
// Of the distribution-mode word: 1 always spreads the groups, 2 never.
constexpr uint32_t kAlwaysSpread = 1;
constexpr uint32_t kNeverSpread = 2;
constexpr BitField<0, 10> kWaveLimit{};
constexpr BitField<12, 4> kLockThreshold{};
constexpr BitField<16, 6> kUnitField{};
// Keeps bits 2 to 5 of the chip's setting; the two lowest bits of the field are always written as
// 0.
constexpr uint32_t kUnitFieldBits = 0x3C;
constexpr BitFlag<22> kSpreadsGroups{};
// Of the program words, as the device's trap settings change them when they are written.
constexpr BitFlag<13> kTrapEnabled{};
constexpr BitFlag<6> kTrapPresent{};

// The compute registers are written with the compute bit of the packet.
void WriteComputeReg(HwlCmdBuf& buffer, uint32_t reg, uint32_t value) {
    const uint32_t values[] = {value};
    buffer.WriteRegs(packets::Opcode::SetShaderReg, packets::kShaderRegBase, reg, values, {.compute = true});
}

}  // namespace

bool HwlComputeShader::SpreadsGroups(uint32_t mode, uint32_t threads) {
    if (mode == kAlwaysSpread) {
        return true;
    }
    // Threads are rounded up to whole waves, and the groups are spread when the wave count is a
    // multiple of four. 200 threads make 4 waves and spread; 64 make 1 and do not.
    return mode != kNeverSpread && ((threads + kWaveThreads - 1) / kWaveThreads) % 4 == 0;
}

uint32_t HwlComputeShader::ResourceLimitsOf(const HwlSettingsBlock& chip, uint32_t threads) {
    // Values too large are clamped and not cut off: a wave limit of 100 is written as 63, a lock
    // threshold of 20 as 15.
    return kWaveLimit(std::min(chip.computeWaveLimit, 63u)) | kLockThreshold(std::min(chip.computeLockThreshold, 15u)) |
           kUnitField(std::min(chip.computeUnitField & kUnitFieldBits, kUnitFieldBits)) |
           kSpreadsGroups(SpreadsGroups(chip.computeDistributionMode, threads));
}

HwlComputeShader::HwlComputeShader(HwlDevice& device, HwlComputeStage& stage)
    : HwlShaderObject(device, stage, sc::HwStage::Compute, packets::kComputeUserData) {}

HwlComputeShader::~HwlComputeShader() = default;

bool HwlComputeShader::PrepareCompile(HwlCompileRequest& request) {
    if (!HwlShaderObject::PrepareCompile(request)) {
        return false;
    }
    const StageFlags flags = stage_.Flags();
    if (flags.Has(StageFlag::Trap)) {
        // InitCompileRequest resets hwInfo, so flags set before it runs would be lost.
        request.hwInfo.flags.Set(sc::ShaderFlag::DebuggableCode);
        request.hwInfo.flags.Set(sc::ShaderFlag::DebugInfo, flags.Has(StageFlag::TrapDebugInfo));
    }
    return true;
}

bool HwlComputeShader::FinishCompile(HwlCompileRequest& request) {
    if (!HwlShaderObject::FinishCompile(request)) {
        return false;
    }
    const sc::ScCompileOutput& out = Output();
    rsrc1_ = ComputeRsrc1({out.totalVectorRegisters, out.totalScalarRegisters, out.floatMode, out.ieeeMode});
    if (stage_.Flags().Has(StageFlag::Trap)) {
        // A trap stage gets one granule more than the compiler's register count needs: a field of
        // 3 becomes 4.
        rsrc1::kVectorGranules.Set(rsrc1_, rsrc1::kVectorGranules.Get(rsrc1_) + 1);
        // The trap handler reads the code from the CPU's copy.
        if (!codeCopy_.Resize(out.codeSize)) {
            return false;
        }
        std::memcpy(codeCopy_.data(), out.code, out.codeSize);
    }
    const std::array<uint32_t, 3>& group = out.compute.groupSize;
    rsrc2_ = out.programWord;
    // Changes the word in place, so it must follow the assignment from the compiler's program
    // word.
    device_.PatchWaveLimitField(rsrc2_, group[0], group[1], group[2]);
    for (uint32_t i = 0; i < 3; ++i) {
        threads_[i] = packets::kThreadsAlongAxis(group[i]);
    }
    // The product is the threads in one group: 8 by 8 by 4 gives 256, or four full waves.
    resourceLimits_ = ResourceLimitsOf(device_.ChipSettings(), group[0] * group[1] * group[2]);
    return true;
}

void HwlComputeShader::Emit(HwlCmdBuf& buffer) const {
    // Room for the code reference and the first write; each later write checks its own.
    buffer.Reserve(packets::kRegisterPacketDwords, 1);
    AddCodeRef(buffer, Code(), kComputeCodeKind);
    // Without code the address is written as 0.
    const uint64_t address = Code() ? Code()->GetGpuAddress() : 0;
    WriteComputeReg(buffer, packets::kComputeProgramAddress, packets::ProgramAddressLow(address));
    // The trap bits go into local copies, so the stored words stay as compiled and each Emit
    // follows the device's trap settings of that moment.
    uint32_t rsrc1 = rsrc1_;
    uint32_t rsrc2 = rsrc2_;
    if (const HwlDevice::TrapSettings& trap = device_.Trap(); trap.enabled) {
        kTrapEnabled.Set(rsrc2, true);
        // A bit that the compiled word already has stays set, even when the device's setting is
        // off.
        kTrapPresent.Set(rsrc2, kTrapPresent.Get(rsrc2) || trap.present);
        rsrc1::kDebugMode.Set(rsrc1, rsrc1::kDebugMode.Get(rsrc1) || trap.debug);
    }
    WriteComputeReg(buffer, packets::kComputeProgramWords, rsrc1);
    WriteComputeReg(buffer, packets::kComputeProgramWords + 1, rsrc2);
    for (uint32_t i = 0; i < 3; ++i) {
        WriteComputeReg(buffer, packets::kComputeThreadGroupSize + i, threads_[i]);
    }
    WriteComputeReg(buffer, packets::kComputeResourceLimits, resourceLimits_);
    EmitConstantTable();
}

}  // namespace yub

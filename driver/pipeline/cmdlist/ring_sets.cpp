#include "driver/pipeline/cmdlist/ring_sets.h"

#include <algorithm>
#include <cstring>

#include "driver/hwl/packets/command_packets.h"
#include "driver/pipeline/hwl/client_callbacks.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "support/bits.h"

namespace yub {
namespace {

using packets::Opcode;
using packets::Type3Header;

constexpr uint32_t kTableEntryBytes = 16;
constexpr HwlAllocRequest kTableRequest{.alignment = 16, .usage = 3, .cpuAccess = 1, .memoryClass = 7};

// User data 0 and 1 of the local, hull, export, geometry, vertex and pixel stages, then of the compute stage.
constexpr uint32_t kGraphicsTableRegisters[] = {0x14C, 0x10C, 0xCC, 0x8C, 0x4C, 0x0C};
constexpr uint32_t kComputeTableRegister = 0x240;
constexpr uint32_t kComputeScratchRegister = 0x218;
constexpr uint32_t kGraphicsScratchRegister = 0x1BA;
constexpr uint32_t kRingItemSizeRegisters = 0x2AB;
constexpr uint32_t kStreamOffsetRegisters = 0x298;

// The ring registers, as a register space and number, by whether the chip is of family 110.
struct RingRegisters {
    Opcode opcode;
    uint32_t ringSizes;
    uint32_t tessFactorBase;
    uint32_t tessFactorSize;
    uint32_t offchipParameter;
};
constexpr RingRegisters kUConfigRings = {Opcode::SetUConfigReg, 0x240, 0x250, 0x24E, 0x24F};
constexpr RingRegisters kConfigRings = {Opcode::SetConfigReg, 0x232, 0x26E, 0x262, 0x26C};

class PacketWriter {
public:
    explicit PacketWriter(std::span<uint32_t> out) : out_(out) {}

    PacketWriter& Registers(Opcode opcode, uint32_t reg, std::initializer_list<uint32_t> values, bool compute = false) {
        out_[at_++] = Type3Header(opcode, static_cast<uint32_t>(values.size()) + 2, compute);
        out_[at_++] = reg;
        for (uint32_t value : values) {
            out_[at_++] = value;
        }
        return *this;
    }
    uint32_t Dwords() const { return at_; }

private:
    std::span<uint32_t> out_;
    uint32_t at_ = 0;
};

}  // namespace

UniquePtr<HwlRingSet> HwlRingSet::Create(HwlGpuDevice& device, Kind kind) {
    UniquePtr<HwlRingSet> set = New<HwlRingSet>(device, kind);
    if (!set || set->CreateRings() != HwlStatus::Ok) {
        return nullptr;
    }
    return set;
}

HwlRingSet::~HwlRingSet() {
    if (mappedTable_) {
        device_.Unmap(table_);
    }
    device_.Free(table_);
}

HwlStatus HwlRingSet::CreateRings() {
    HwlAllocRequest request = kTableRequest;
    request.size = TableEntries() * kTableEntryBytes;
    request.gpuMask = 1u << device_.GpuIndex();
    table_ = device_.Allocate(request);
    if (!table_) {
        return HwlStatus::OutOfMemory;
    }
    mappedTable_ = device_.Map(table_);
    if (!mappedTable_) {
        return HwlStatus::OutOfMemory;
    }
    std::memset(mappedTable_, 0, request.size);
    if (kind_ == Kind::Graphics) {
        BuildGraphicsPackets();
    } else {
        BuildComputePackets();
    }
    return HwlStatus::Ok;
}

uint64_t HwlRingSet::TableAddress() const {
    return table_->gpuAddress;
}

void HwlRingSet::CopyPackets(std::span<uint32_t> out) const {
    const std::span<const uint32_t> packets = Packets();
    std::copy_n(packets.begin(), std::min(packets.size(), out.size()), out.begin());
}

// With no ring grown, every size, offset and scratch word is 0.
void HwlRingSet::BuildGraphicsPackets() {
    const uint64_t table = TableAddress();
    PacketWriter out(packets_);
    for (uint32_t reg : kGraphicsTableRegisters) {
        out.Registers(Opcode::SetShaderReg, reg, {Low32(table), High32(table)});
    }
    out.Registers(Opcode::SetShaderReg, kComputeTableRegister, {Low32(table), High32(table)}, true);
    const RingRegisters& rings = device_.Config().f0 ? kConfigRings : kUConfigRings;
    out.Registers(rings.opcode, rings.ringSizes, {0, 0});
    out.Registers(Opcode::SetContextReg, kRingItemSizeRegisters, {0, 0});
    out.Registers(Opcode::SetContextReg, kStreamOffsetRegisters, {0, 0, 0});
    out.Registers(rings.opcode, rings.tessFactorBase, {0});
    out.Registers(rings.opcode, rings.tessFactorSize, {0});
    out.Registers(rings.opcode, rings.offchipParameter, {0});
    out.Registers(Opcode::SetContextReg, kGraphicsScratchRegister, {0});
    out.Registers(Opcode::SetShaderReg, kComputeScratchRegister, {0}, true);
    packetDwords_ = out.Dwords();
}

void HwlRingSet::BuildComputePackets() {
    const uint64_t table = TableAddress();
    PacketWriter out(packets_);
    out.Registers(Opcode::SetShaderReg, kComputeTableRegister, {Low32(table), High32(table)}, true);
    out.Registers(Opcode::SetShaderReg, kComputeScratchRegister, {0});
    packetDwords_ = out.Dwords();
}

}  // namespace yub

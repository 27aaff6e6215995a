#pragma once

#include <cstdint>

#include "driver/hwl/packets/packet_table.h"
#include "support/bits.h"

namespace yub {

struct HwlPacketBuilder;

// Predication and conditional packets. Each builder returns the dwords it wrote.
namespace hwlpackets {

// The flags of a predication: the work runs where the value is not zero, the processor may wait for the value, and
// the packet continues an earlier predication.
constexpr BitFlag<0> kRunsIfNonZeroFlag{};
constexpr BitFlag<1> kWaitHintFlag{};
constexpr BitFlag<2> kContinuesFlag{};
uint32_t BuildSetPredication(uint32_t* out, uint32_t addressLow, uint32_t addressHighByte, uint32_t operation,
                             uint32_t flags);
uint32_t BuildCondWrite(uint32_t* out, uint32_t pollLow, uint32_t pollHigh, uint32_t writeLow, uint32_t writeHigh);
// For copy-engine streams: 4 dwords.
uint32_t BuildDmaFence(const HwlPacketBuilder& b, uint32_t* out, uint32_t addressLow, uint32_t addressHigh,
                       uint32_t data);
uint32_t BuildCondExec(const HwlPacketBuilder& b, uint32_t* out, uint32_t addressLow, uint32_t addressHigh,
                       uint32_t dwords);
// The dwords that BuildCondExec writes: family 110's form has the count alone after the address, the later
// families' a reserved dword before it.
constexpr uint32_t CondExecDwords(bool gen110) {
    return packets::kPacketDwords<packets::Opcode::CondExec> + (gen110 ? 1 : 2);
}

}  // namespace hwlpackets

}  // namespace yub

#pragma once

// Sizes of the packets that more than one part of a counter experiment writes, for the space that they reserve.

#include <cstdint>

#include "driver/hwl/packets/packet_table.h"

namespace yub {

// A register written through the helper (a copy of an immediate, the larger of its two forms), and a copy of a
// register into memory.
constexpr uint32_t kSelectDwords = packets::kPacketDwords<packets::Opcode::CopyData>;
constexpr uint32_t kCopyDwords = packets::kPacketDwords<packets::Opcode::CopyData>;
// A register written as data: the packet and its one value.
constexpr uint32_t kWriteDataDwords = packets::kPacketDwords<packets::Opcode::WriteData> + 1;
// A trace's finish copies three registers.
constexpr uint32_t kTraceFinishCopies = 3;

}  // namespace yub

#pragma once

#include <cstdint>
#include <span>

#include "driver/hwl/packets/packet_table.h"

namespace yub::sim {

// A type-3 packet as the packet table reads it.
struct ParsedPacket {
    uint32_t header = 0;
    const packets::PacketRow* row = nullptr;
    // The dwords after the header.
    std::span<const uint32_t> body;

    uint32_t Dwords() const { return static_cast<uint32_t>(body.size() + 1); }
};

// Reads the packet that `words` begin with. Raises a fault for a word that begins no type-3 packet, an opcode that has
// no row, a packet that runs past the words, and a body whose length is not one of its row's.
ParsedPacket ParsePacket(std::span<const uint32_t> words);

}  // namespace yub::sim

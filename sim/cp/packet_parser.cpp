/*
 * Checks the packet at the front of the command words against the packet table and returns a view
 * of its body.
 */
#include "sim/cp/packet_parser.h"

#include "sim/gpu/gpu_fault.h"

namespace yub::sim {

// `words` must hold at least one word, as the header is read before any length is checked. The
// body points into `words`, so it is valid only as long as they are.
ParsedPacket ParsePacket(std::span<const uint32_t> words) {
    const uint32_t header = words.front();
    if (packets::kPacketType.Get(header) != packets::kType3 || ExtractBits(header, 2, 6) != 0) {
        RaiseFault("unknown command word ", Hex{header});
    }
    const uint32_t dwords = packets::PacketDwords(header);
    // This must come before `subspan`, which does not check its range.
    if (dwords > words.size()) {
        RaiseFault("packet ", Hex{header}, " runs ", dwords - words.size(), " dwords past its stream");
    }
    const packets::Opcode opcode = packets::kOpcode.Get(header);
    const packets::PacketRow* row = packets::FindPacketRow(opcode);
    if (row == nullptr) {
        RaiseFault("packet ", Hex{header}, " has no opcode of the packet table");
    }
    if (!row->Fits(dwords - 1)) {
        RaiseFault(row->name, " packet ", Hex{header}, " has ", dwords, " dwords, not ",
                   row->length == packets::BodyLength::Fixed ? "" : "at least ", row->Dwords());
    }
    return {header, row, words.subspan(1, dwords - 1)};
}

}  // namespace yub::sim

/*
 * Turns absolute register numbers into offsets from the context or shader base and writes one
 * packet for each call, moving a cursor past it so that calls can be chained.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "driver/hwl/packets/packet_table.h"

namespace yub {

// Writes register packets one after the other into a caller's buffer that is large enough; registers are named by
// their absolute dword offset.
class RegisterWriter {
public:
    explicit RegisterWriter(uint32_t* out) : at_(out) {}

    // The register must not lie below the base: the subtraction is unsigned and would wrap to a
    // huge offset.
    RegisterWriter& Context(uint32_t reg, std::initializer_list<uint32_t> values) {
        return Write(packets::Opcode::SetContextReg, reg - packets::kContextRegBase, values);
    }
    RegisterWriter& Context(uint32_t reg, std::span<const uint32_t> values) {
        return Write(packets::Opcode::SetContextReg, reg - packets::kContextRegBase, values);
    }
    RegisterWriter& Shader(uint32_t reg, std::initializer_list<uint32_t> values) {
        return Write(packets::Opcode::SetShaderReg, reg - packets::kShaderRegBase, values);
    }
    RegisterWriter& Shader(uint32_t reg, std::span<const uint32_t> values) {
        return Write(packets::Opcode::SetShaderReg, reg - packets::kShaderRegBase, values);
    }

    // The first dword after the packets written so far, from which a caller can tell the dwords
    // used.
    uint32_t* Position() const { return at_; }

private:
    RegisterWriter& Write(packets::Opcode opcode, uint32_t offset, std::span<const uint32_t> values) {
        // The end of this packet becomes the start of the next one.
        at_ = packets::PacketWriter(at_).PutRegisters(opcode, offset, values).At();
        return *this;
    }
    RegisterWriter& Write(packets::Opcode opcode, uint32_t offset, std::initializer_list<uint32_t> values) {
        return Write(opcode, offset, std::span(values.begin(), values.size()));
    }

    uint32_t* at_;
};

}  // namespace yub

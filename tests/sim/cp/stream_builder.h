/*
 * Builds command streams for the tests by appending packets to one growing vector of dwords. The
 * calls for registers, programs, dispatches and memory writes all funnel into the span form of
 * Packet, which puts a header before the body, and they return the builder so that calls chain.
 * Packets stay in call order, so state such as a program or an indirect base has to be added
 * before the dispatch that uses it. The finished words are uploaded for the driver or handed
 * straight to a command processor.
 */
#pragma once

#include <array>
#include <span>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "support/bits.h"

namespace yub::sim {

// Writes command packets into a stream, one call a packet.
class StreamBuilder {
public:
    using Opcode = packets::Opcode;

    // The span over the braced list is valid because the list lives until the calling expression
    // ends, and the words are copied before then.
    StreamBuilder& Packet(Opcode opcode, std::initializer_list<uint32_t> body, bool compute = false,
                          bool predicate = false) {
        return Packet(opcode, std::span(body.begin(), body.size()), compute, predicate);
    }
    // `body` must not view this builder's own `words`, since adding the header can reallocate
    // them.
    StreamBuilder& Packet(Opcode opcode, std::span<const uint32_t> body, bool compute = false, bool predicate = false) {
        // The length passed on counts the header too: a dispatch with four body words gives 5.
        words.push_back(packets::Type3Header(opcode, static_cast<uint32_t>(body.size()) + 1, compute, predicate));
        words.insert(words.end(), body.begin(), body.end());
        return *this;
    }

    // `reg` is the absolute number of the first register.
    StreamBuilder& ComputeRegisters(uint32_t reg, std::span<const uint32_t> values) {
        // The body starts with the register's offset from the base of its space, then the values
        // for consecutive registers. A `reg` below the base would wrap around. The compute flag in
        // the header is what tells this packet from ShaderRegisters, which uses the same opcode
        // and base.
        std::vector<uint32_t> body{reg - packets::kShaderRegBase};
        body.insert(body.end(), values.begin(), values.end());
        return Packet(Opcode::SetShaderReg, body, true);
    }

    // The graphics registers of the shader, context and user configuration spaces.
    StreamBuilder& ShaderRegisters(uint32_t reg, std::span<const uint32_t> values) {
        return Registers(Opcode::SetShaderReg, packets::kShaderRegBase, reg, values);
    }
    StreamBuilder& ContextRegisters(uint32_t reg, std::span<const uint32_t> values) {
        return Registers(Opcode::SetContextReg, packets::kContextRegBase, reg, values);
    }
    // The span views the parameter itself, which is enough because the value is copied into the
    // stream before the call returns.
    StreamBuilder& ContextRegister(uint32_t reg, uint32_t value) { return ContextRegisters(reg, std::span(&value, 1)); }
    StreamBuilder& UConfigRegister(uint32_t reg, uint32_t value) {
        return Registers(Opcode::SetUConfigReg, packets::kUConfigRegBase, reg, std::span(&value, 1));
    }

    // Everything a draw reads of the program of one graphics stage.
    StreamBuilder& GraphicsProgram(const packets::StageRegisters& stage, uint64_t code, uint32_t resourceWord,
                                   uint32_t programWord, std::span<const uint32_t> userData) {
        // The registers hold the address without its low eight bits, so the code must start at a
        // multiple of 256. For 0x120034567800 the first word is 0x00345678 and the second, bits 40
        // to 47, is 0x12.
        const uint32_t address[] = {Low32(code >> 8), Low32(code >> 40) & 0xFF};
        // This local hides the member `words`; the stream itself grows inside ShaderRegisters.
        const uint32_t words[] = {resourceWord, programWord};
        ShaderRegisters(stage.programAddress, address).ShaderRegisters(stage.programWords, words);
        // A stage without user data gets no packet for it, rather than one that holds just an
        // offset.
        return userData.empty() ? *this : ShaderRegisters(stage.userData, userData);
    }

    // Everything a dispatch reads of a program whose code lies at `code`.
    StreamBuilder& ComputeProgram(uint64_t code, uint32_t resourceWord, uint32_t programWord, uint32_t scratchWord,
                                  std::array<uint32_t, 3> groupSize, std::span<const uint32_t> userData) {
        const uint32_t address[] = {Low32(code >> 8), Low32(code >> 40) & 0xFF};
        const uint32_t words[] = {resourceWord, programWord};
        const uint32_t scratch[] = {scratchWord};
        return ComputeRegisters(packets::kComputeThreadGroupSize, groupSize)
            .ComputeRegisters(packets::kComputeProgramAddress, address)
            .ComputeRegisters(packets::kComputeProgramWords, words)
            .ComputeRegisters(packets::kComputeScratchRing, scratch)
            .ComputeRegisters(packets::kComputeUserData, userData);
    }

    StreamBuilder& Dispatch(std::array<uint32_t, 3> groups, bool predicate = false) {
        // `predicate` only marks the packet as one that predication may skip; the condition comes
        // from an earlier SetPredication.
        return Packet(Opcode::Dispatch, {groups[0], groups[1], groups[2], packets::kDispatchStartsWaves(true)}, true,
                      predicate);
    }

    StreamBuilder& DispatchIndirect(uint64_t base, uint32_t offset) {
        // The base goes first because the dispatch names its arguments by an offset from it.
        return Packet(Opcode::SetBase, {packets::kIndirectArgumentsBase, Low32(base), High32(base)}, true)
            .Packet(Opcode::DispatchIndirect, {offset, packets::kDispatchStartsWaves(true)}, true);
    }

    // Writes the low word of `value` at `address` when the work before it is done.
    StreamBuilder& EndOfPipeFence(uint64_t address, uint32_t value) {
        // Selecting the low 32 bits makes this a four-byte write, so the word at `address` + 4
        // keeps its value.
        return Packet(
            Opcode::EventWriteEop,
            {packets::kEventType(ToUnderlying(packets::EventType::BottomOfPipeFence)), Low32(address),
             packets::kEopAddressHigh(High32(address)) | packets::kEopDataSelect(ToUnderlying(packets::EopData::Low32)),
             value, 0});
    }

    StreamBuilder& WriteMemory(uint64_t address, uint32_t value) {
        return Packet(Opcode::WriteData,
                      {packets::kWriteDataDestination(ToUnderlying(packets::DataDestination::Memory)), Low32(address),
                       High32(address), value});
    }

    // Copies the packets, so `other` may change afterwards. It must be a different builder, since
    // a vector cannot insert a range of itself.
    StreamBuilder& Append(const StreamBuilder& other) {
        words.insert(words.end(), other.words.begin(), other.words.end());
        return *this;
    }

    // Shared by the graphics register calls; `base` must belong to the space that `opcode` writes.
    StreamBuilder& Registers(Opcode opcode, uint32_t base, uint32_t reg, std::span<const uint32_t> values) {
        std::vector<uint32_t> body{reg - base};
        body.insert(body.end(), values.begin(), values.end());
        return Packet(opcode, body);
    }

    // Length so far in dwords, the unit in which indirect buffers and skip packets count; a
    // submission wants it times 4, in bytes.
    uint32_t Dwords() const { return static_cast<uint32_t>(words.size()); }

    std::vector<uint32_t> words;
};

}  // namespace yub::sim

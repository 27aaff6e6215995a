/*
 * Copies registers into a Tuple before a memory access and back after it, and converts texels to
 * and from packed registers. Because a Tuple is a copy, the destination may overlap the address or
 * data registers. Deliver ends an access: it stores the values at once, then issues the registers
 * as loading.
 */
#include <algorithm>
#include <bit>
#include <cstring>

#include "sim/gpu/wave/wave.h"

// The way between a memory instruction's registers and the values it moves.

namespace yub::sim {

void Wave::ReadTuple(uint32_t firstReg, uint32_t count, LaneMask lanes, Tuple& out, bool mayBeUnwritten) const {
    out.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        // Instead of raising a fault, this way notes the unwritten lanes. A pending load still
        // raises one.
        if (mayBeUnwritten) {
            const Registers::Vector& vector = registers_.PeekVector(firstReg + i, lanes);
            out.unwritten[i] = lanes & ~vector.written;
            std::memcpy(out.words[i], vector.lanes, sizeof(out.words[i]));
            continue;
        }
        out.unwritten[i] = 0;
        // All lanes are copied although the given ones alone are checked; SampleImage relies on
        // this for the other lanes of a quad.
        std::memcpy(out.words[i], registers_.ReadVector(firstReg + i, lanes), sizeof(out.words[i]));
    }
}

// The status follows the data. All mapped memory is resident, so it is 0.
void Wave::Deliver(AccessQueue queue, uint32_t firstReg, Tuple& data, bool withStatus) {
    if (withStatus) {
        std::ranges::fill(data.words[data.count++], 0);
    }
    const LaneMask lanes = registers_.Exec();
    for (uint32_t i = 0; i < data.count; ++i) {
        uint32_t* out = registers_.LoadVector(firstReg + i, lanes, queue, ~data.unwritten[i]);
        for (uint32_t lane : LanesOf{lanes}) {
            out[lane] = data.words[i][lane];
        }
    }
    // Must follow the writes: once a register is marked as loading, LoadVector for a data share
    // would raise a fault.
    registers_.Issue(queue, firstReg, data.count, lanes);
}

// Outside its resource an atomic does nothing and returns 0.
void Wave::UpdateMemory(const Atomic& atomic, std::optional<uint64_t> address, uint32_t lane, Tuple& data) {
    const uint32_t bytes = atomic.Bytes();
    uint64_t old = 0;
    if (address) {
        memory_.ReadBytes(*address, &old, bytes);
        // The second operand follows the first, so for 8 bytes it starts at word 2.
        uint64_t second = atomic.OperandCount() > 1 ? data.Get(bytes / 4, bytes, lane) : 0;
        uint64_t updated = atomic.Apply(old, data.Get(0, bytes, lane), second);
        memory_.WriteBytes(*address, &updated, bytes);
        if (decisions_ && atomic.StepsCounter()) {
            // Counting up from 10 records 10, counting down records 9.
            const auto index = static_cast<uint32_t>(atomic.StepsUp() ? old : updated);
            core_.RecordedDecisions()[*decisions_].lanes[lane].counted.push_back({*address, false, index});
        }
    }
    // This overwrites the operands, so they must have been read by now.
    data.Set(0, bytes, lane, old);
}

uint32_t Wave::ChannelPacking::RegisterCount() const {
    // Three channels of 16 bits take two registers.
    return twoPerRegister ? (std::popcount(mask) + 1) / 2 : std::popcount(mask);
}

void Wave::ChannelPacking::Put(const ElementCodec& codec, const Texel& texel, uint32_t lane, Tuple& data) const {
    uint32_t slot = 0;
    for (uint32_t channel : LanesOf{mask}) {
        uint32_t value = halves ? codec.Narrowed(texel[channel]) : texel[channel];
        if (twoPerRegister && slot % 2) {
            // The even slot has assigned the register before, which clears its upper half. Slots
            // count enabled channels: mask 0b1010 puts channel 1 in slot 0 and channel 3 in slot
            // 1.
            data.words[slot / 2][lane] |= value << 16;
        } else {
            data.words[twoPerRegister ? slot / 2 : slot][lane] = value;
        }
        ++slot;
    }
}

Texel Wave::ChannelPacking::Take(const ElementCodec& codec, const Tuple& data, uint32_t lane) const {
    Texel texel{};
    uint32_t slot = 0;
    for (uint32_t channel : LanesOf{mask}) {
        // Channels outside the mask take no slot and stay 0.
        uint32_t value = twoPerRegister ? data.words[slot / 2][lane] >> 16 * (slot % 2) : data.words[slot][lane];
        texel[channel] = halves ? codec.Widened(value) : value;
        ++slot;
    }
    return texel;
}

}  // namespace yub::sim

#pragma once

#include <array>
#include <cstdint>

#include "compiler/containers/arena_vector.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/operand.h"

namespace yub::sc {

// Where one channel of an IR result lies. A size below 4 names some bytes of the operand; otherwise the channel's
// position in it follows from the instructions.
struct LoweredChannel {
    McOperand* operand = nullptr;
    uint8_t size = 4;
    uint8_t offset = 0;
};

// Remembers which machine operands hold the result of each IR instruction: one for all of it, or one for each channel.
class LoweredValues {
public:
    static constexpr int kWholeDst = -1;

    explicit LoweredValues(Arena& arena) : records_(arena) {}

    // Without an operand when the instruction has not been lowered.
    LoweredChannel GetLoweredDst(const ScInst& inst, int channel) const {
        const Record record = records_.ValueAt(inst.id);
        return record.whole || channel == kWholeDst ? LoweredChannel{record.whole} : record.channels[channel];
    }

    // The first channel that is recorded drops an operand for the whole; such an operand recorded later hides them.
    void SetLoweredDst(const ScInst& inst, McOperand* operand, int channel = kWholeDst, uint8_t size = 4,
                       uint8_t offset = 0) {
        Record& record = records_.At(inst.id);
        if (channel == kWholeDst) {
            record.whole = operand;
            return;
        }
        if (!std::exchange(record.hasChannels, true)) {
            record.whole = nullptr;
        }
        record.channels[channel] = {operand, size, offset};
    }

    void Forget(const ScInst& inst) { records_.At(inst.id) = {}; }

private:
    struct Record {
        McOperand* whole = nullptr;
        bool hasChannels = false;
        std::array<LoweredChannel, kNumChannels> channels{};
    };

    ArenaVector<Record> records_;  // By instruction id.
};

}  // namespace yub::sc

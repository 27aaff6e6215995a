#pragma once

#include <map>
#include <vector>

#include "driver/shaderxlate/dxbc/tokens.h"
#include "tests/support/reference/resources.h"

namespace yub::test::reference {

// Finds the memory accesses whose outcome depends on the order of the threads. The interpreter runs one thread after
// another, so a read cannot know of a later thread's write; the whole dispatch is therefore repeated with what the
// earlier runs found, until nothing new turns up.
class RaceDetector {
public:
    // Shared memory has the group's number in place of a register space.
    using Memory = std::pair<dxbc::OperandType, Slot>;

    struct Word {
        Memory memory;
        uint32_t index;

        auto operator<=>(const Word&) const = default;
    };

    // A barrier orders the accesses of a group's threads to the memory whose fence it names: shared memory, or the
    // UAVs (a group's or the device's fence), and no other.
    struct Accessor {
        uint32_t group;
        uint32_t thread;
        uint32_t sharedBarriersPassed;
        uint32_t uavBarriersPassed;

        bool operator==(const Accessor&) const = default;
        bool IsConcurrentWith(const Accessor& other, const Memory& memory) const {
            const bool isShared = memory.first == dxbc::OperandType::SharedMemory;
            return group != other.group ||
                   (thread != other.thread && (isShared ? sharedBarriersPassed == other.sharedBarriersPassed
                                                        : uavBarriersPassed == other.uavBarriersPassed));
        }
    };

    // The index of a write that could have hit any word, and that of a UAV's counter.
    static constexpr uint32_t kAnyWord = ~0u;
    static constexpr uint32_t kCounter = ~0u - 1;

    bool IsReadRacy(Word word, const Accessor& reader) const;
    // Records a write, and tells whether the word's value now depends on the order. `operation` is Mov for a store.
    bool NoteWrite(Word word, const Accessor& writer, dxbc::Opcode operation, const Value& value);
    bool WasClobbered(const Memory& memory) const { return writes_.contains({memory, kAnyWord}); }

    // Whether a write has been recorded for the first time since the last call.
    bool TakeNews();

private:
    struct Write {
        Accessor writer;
        dxbc::Opcode operation;
        Value stored;

        bool operator==(const Write&) const = default;
    };

    std::map<Word, std::vector<Write>> writes_;
    bool hasNews_ = false;
};

}  // namespace yub::test::reference

#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"

namespace yub::test {

// Runs IR in its value form or in SSA form, as one thread. It knows the opcodes that the action programs use, and
// throws at any other and at the read of a channel that nothing has written.
class IrMachine {
public:
    using Vector = std::array<uint32_t, 4>;

    explicit IrMachine(const sc::ScCfg& cfg);

    void Run();

    void Set(sc::OperandKind kind, int32_t number, const Vector& value);
    void SetTemp(int32_t number, const Vector& value) { Set(sc::OperandKind::Temp, number, value); }
    uint32_t Temp(int32_t number, int channel) const { return Read({sc::OperandKind::Temp, number}, channel); }
    // What a StoreIndexed has left in global memory; none if nothing.
    std::optional<uint32_t> Global(uint32_t address, int channel) const;
    uint32_t Source(const sc::ScInst& inst, int index, int channel) const;

    // Stands in for the temporaries that nothing has written, and for the timer, by its immediate.
    std::function<uint32_t(int32_t number)> unwrittenTemp;
    // The memories that a shader only reads: a constant buffer, and the ring of a geometry shader's inputs.
    std::function<uint32_t(int32_t buffer, uint32_t element, int channel)> constants;
    // When set, gives the channels of the float constant file that no literal fills.
    std::function<uint32_t(int32_t number, int channel)> constRegister;
    std::function<uint32_t(uint32_t offset, int32_t reg, int channel)> ring;
    // When set, gives one channel of an arithmetic operation as the GPU computes it, from `src`, which answers the
    // bits of a source (from 1, with its modifiers); none leaves the operation to the machine's own arithmetic.
    std::function<std::optional<uint32_t>(sc::IrOp op, const std::function<uint32_t(int index)>& src)> arithmetic;
    // Gives the result of a read of a resource, and the old value of an atomic on one.
    std::function<Vector(const sc::ScInst& access)> resource;
    std::vector<int32_t> marks;  // The destinations of the LaneId instructions that have run.
    std::vector<Vector> traps;   // What each Trap that has run found in its last source.
    std::vector<bool> discards;  // Whether each compare-and-discard that has run discarded the pixel.
    std::map<uint32_t, uint32_t> lds;
    std::map<uint32_t, uint32_t> gds;  // What the updates of the global share left, by byte address.
    std::map<std::pair<int32_t, uint32_t>, uint32_t> views;  // What the stores wrote, by view and element.
    std::map<uint32_t, uint32_t> tessFactors;
    uint32_t counter = 0;
    // When set, what the exit block computes for its exports runs too; the exports themselves do not.
    bool runsExitBlock = false;

private:
    using Key = std::pair<sc::OperandKind, int32_t>;

    // Both answer where to go on; null for the next instruction, or at the end.
    const sc::ScBlock* RunBlock(const sc::ScBlock& block);
    const sc::ScBlock* Step(const sc::ScInst& inst);

    // Runs the phis of `block`, which is reached in the given way, all at once.
    void Merge(const sc::ScBlock& block, int way);

    Key KeyOf(const sc::ScInst& def) const;
    uint32_t Read(Key reg, int channel) const;
    uint32_t Word(const sc::OperandRecord& src, int channel) const;
    double Double(const sc::ScInst& inst, int index) const;
    uint32_t Evaluate(const sc::ScInst& inst, int channel) const;
    // Whether a compare-and-discard's test holds in one channel.
    bool DiscardTest(const sc::ScInst& inst, int channel) const;
    // What it returns is what a Project of the memory reads.
    std::optional<uint32_t> UpdateMemory(const sc::ScInst& inst);

    const sc::ScCfg& cfg_;
    std::map<Key, std::array<std::optional<uint32_t>, 4>> registers_;
    std::map<std::tuple<Key, uint32_t, int>, uint32_t> arrays_;  // By array, element and channel.
    std::map<const sc::ScInst*, const sc::ScBlock*> jumpTargets_;
    std::map<const sc::ScBlock*, uint32_t> iterations_;  // Of the counted loops that are running.
    std::vector<const sc::ScBlock*> calls_;
};

}  // namespace yub::test

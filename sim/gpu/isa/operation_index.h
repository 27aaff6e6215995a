#pragma once

#include <map>
#include <utility>

#include "compiler/mc/isa/hw_opcodes.h"
#include "sim/gpu/isa/decoded_inst.h"

namespace yub::sim {

// The hardware opcode tables of one generation, turned round.
class OperationIndex {
public:
    static const OperationIndex& Of(sc::McGeneration generation);

    // Null if the number means nothing in that encoding.
    const Operation* Find(sc::McEncoding encoding, sc::HwOp number) const;

private:
    explicit OperationIndex(sc::McGeneration generation);

    void AddOpcode(const sc::McOpInfo& info);
    void AddCompares(const sc::McOpInfo& info);
    void AddAtomics(const sc::McOpInfo& info);
    void AddSamples(sc::McOp op);
    void AddScalarAccesses(sc::McOp op);
    void Add(sc::McEncoding encoding, sc::HwOp number, const Operation& operation);

    sc::McGeneration generation_;
    std::map<std::pair<sc::McEncoding, sc::HwOp>, Operation> operations_;
};

}  // namespace yub::sim

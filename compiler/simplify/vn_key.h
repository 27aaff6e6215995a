#pragma once

#include <span>

namespace yub::sc {

class ScInst;

// Describes what an instruction computes, by the value numbers of its sources and of its channels.
class ScVnKey {
public:
    // In the pass arena.
    static ScVnKey* Create(ScInst* inst);
    // The numbered key of an instruction without sources.
    static ScVnKey* MakeForDeclaration(ScInst* inst);

    // Fills the key from its instruction's opcode and sources.
    void Build();
    // Numbers what the operation computes, then the channels of the destination as its readers see them.
    void AssignValueNumbers();
    void NumberDstChannels();

    // The definition that reached the source when it was last resolved, or null.
    ScInst* SrcDef(size_t index) const { return index < srcDefs.size() ? srcDefs[index] : nullptr; }

    ScInst* inst = nullptr;
    std::span<ScInst*> srcDefs;  // By operand record, with one more for the destination's previous definition.
};

}  // namespace yub::sc

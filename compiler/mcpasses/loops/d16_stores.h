#pragma once

#include <cstdint>

namespace yub::sc {

class McInst;
class ScCompiler;

// The memory-access class of an instruction: 1 gathers, 2 image loads, 3 image samples, 4 buffer loads, 5 buffer
// stores, 0 anything else.
uint32_t ClassifyVmemInst(const McInst& inst);

// Gives formatted buffer stores of widened halves their d16 form, with the halves packed two to a dword.
class PackD16BufferStores {
public:
    explicit PackD16BufferStores(ScCompiler& compiler) : compiler_(compiler) {}

    void Run();
    void RewriteStore(McInst* store);

    uint32_t packed = 0;  // Stores rewritten.

private:
    ScCompiler& compiler_;
};

}  // namespace yub::sc

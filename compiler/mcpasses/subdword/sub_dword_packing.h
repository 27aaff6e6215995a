#pragma once

#include <cstdint>

#include "compiler/containers/arena_lazy_table.h"
#include "compiler/containers/arena_std.h"
#include "compiler/containers/arena_vector.h"

namespace yub::sc {

class McBlock;
class McInst;
class McIsa;
class McOperand;
class ScCompiler;
enum class McOp : uint16_t;

// Of an instruction that the pass looks at.
struct PackInstRecord {
    uint32_t index = 0;       // Its place in its block, then in its straight-line segment.
    bool canRewrite = true;   // It can read part of a register in place.
    bool partialDst = false;  // It wrote part of its register already.
};

// Of a vector value.
struct PackValueInfo {
    explicit PackValueInfo(Arena& arena) : users(arena) {}

    McBlock* segment = nullptr;  // Where the straight-line segment of its definition begins.
    McOperand* next = nullptr;   // The value that took over its register.
    ArenaVector<McInst*> users;  // Its readers inside that segment.
    uint32_t defPos = 0;
    uint32_t lastUse = 0;
    uint8_t byteMask = 0;   // The bytes of the dword that its readers use.
    bool localOnly = true;  // Every reader is in its segment, and none of them merges values.
};

// Puts 8- and 16-bit results into the free bytes of other live vector registers, shares repeated literals of small
// instructions, merges half-width operations that come to write the two halves of one register into packed ones, and
// folds a read from another lane into its only reader.
class SubDwordPackingPass {
public:
    explicit SubDwordPackingPass(ScCompiler& compiler);

    // Whether it changed anything.
    bool Run();

private:
    void Analyze();
    void ShareLiterals(McBlock* segment);
    bool LiteralLess(const McInst* a, const McInst* b) const;
    void AnalyzeUses();
    void PackValues();
    void FormPackedOps();
    uint32_t ReaderCount(const McOperand* value) const;
    void FoldReadOther();

    McInst* RewriteSources(McInst* inst);
    McInst* ToAccumulate(McInst* mad);
    McInst* Supersede(McInst* inst, McInst* replacement);
    McOperand* FindHolder(const McOperand* value, uint32_t& byteOffset, uint32_t& byteCount);
    void ExtractBits(McInst* inst, uint32_t j, uint32_t bitOffset, uint32_t bitCount);
    bool RewriteSelector(McInst*& inst, uint32_t j, uint32_t offset);
    void ExpireHosts(uint32_t position);
    void AddHosts(const McInst& inst);
    void PlaceValue(McOperand* value);
    bool FitsInto(const McOperand& host, const McOperand& value, uint32_t& offset, uint32_t& kind);
    void PackInto(McOperand* host, McOperand* value, uint32_t offset, uint32_t kind);

    PackInstRecord* RecordOf(const McInst* inst) const;
    PackValueInfo* InfoOf(const McOperand* operand) const;
    PackValueInfo* NewInfo(const McOperand* operand, McBlock* segment);
    // Walks the blocks in order, telling where each straight-line segment begins.
    template <typename Visit>
    void ForEachBlock(Visit visit);

    ScCompiler& compiler_;
    const McIsa& isa_;
    McInst* lastExtract_ = nullptr;
    ArenaVector<McInst*> literalUsers_;
    ArenaVector<McOperand*> fixedHosts_;
    ArenaVector<McOperand*> movableHosts_;
    ArenaVector<McBlock*> blockOrder_;
    ArenaVector<PackInstRecord*> records_;  // By instruction id.
    ArenaLazyTable<const McOperand*, PackValueInfo*, ArenaAddressHash, std::equal_to<>> infos_;
    bool changed_ = false;
};

// The packed form of a half-width operation, or McOp::ScOpUnknown.
McOp PackedOpcodeFor(McOp opcode);

}  // namespace yub::sc

#pragma once

// The peephole pattern library: every pattern built from its row once per compiler, in number order, and filed under
// the opcodes that its root matches. Instructions and operands of the patterns are real machine instructions that
// never enter a function; the fit checks compare them with the candidates.

#include <algorithm>
#include <cstdint>
#include <span>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/arena_vector.h"
#include "compiler/mc/inst.h"
#include "compiler/mc/inst/pattern_leeway.h"
#include "compiler/patterns/pattern.h"

namespace yub::sc {

class ScCompiler;

// A pattern operand and what a machine operand must be to bind to it.
struct PatternOperand {
    enum Flag : uint32_t {
        FromNode = 1u << 0,      // The result of another source node, whose instruction must match that node.
        SkipUseCheck = 1u << 1,  // Its other uses do not keep the instruction alive.
        Tied = 1u << 2,          // The same operand as `tie` (or, with none, as its own first binding).
        ExactConst = 1u << 3,    // An immediate of exactly `value`.
        CarryModifiers = 1u << 4,
        Optional = 1u << 5,
        // The operand of `tie` again, read `tieOffset` bytes past where `tie` reads it, with `accessSize` bytes.
        TiedPart = 1u << 6,
    };

    uint32_t id = 0;
    uint32_t flags = 0;
    McOperandKind kind = McOperandKind::None;  // None: any kind.
    std::array<McOperandKind, 2> kindAlts{};
    uint8_t kindAltCount = 0;
    uint64_t value = 0;
    uint32_t useLimit = 0;
    int32_t tie = -1;      // Operand id.
    int32_t defNode = -1;  // The source node whose result it is.
    int32_t byteOffset = -1;
    int32_t accessSize = -1;
    int32_t tieOffset = 0;

    bool Has(Flag flag) const { return (flags & flag) != 0; }
};

struct PatternNode {
    McInst* inst = nullptr;        // The instruction whose fields the fit check compares; opcode = alternative 0.
    ArenaStdVector<McInst*> alts;  // One instruction per alternative opcode.
    uint32_t id = 0;
    bool vectorOnly = false;
    bool replacesRoot = false;  // A target without a result that stands in for the root.
    uint32_t cost = 0;          // Of the instruction with all its sources, optional ones too.
    McPatternLeeway leeway;
    ArenaStdVector<uint32_t> dsts;  // Operand ids.
    ArenaStdVector<uint32_t> srcs;
    // Target nodes: per source, the source node and its source index that the operand is taken from, or -1 (by
    // binding, or a literal).
    ArenaStdVector<int32_t> srcFromNode;
    ArenaStdVector<uint32_t> srcFromIndex;
    // Source nodes: the opcodes of the instructions that can fit, the alternatives and, unless `vectorOnly`, their
    // scalar twins. What else an instruction needs to fit is checked only where its opcode is one of these.
    ArenaStdVector<McOp> fittingOpcodes;

    explicit PatternNode(Arena& arena)
        : alts(arena), dsts(arena), srcs(arena), srcFromNode(arena), srcFromIndex(arena), fittingOpcodes(arena) {}
    uint32_t NumAlts() const { return static_cast<uint32_t>(alts.size()); }
    McOp Alt(uint32_t i) const { return alts[i]->Opcode(); }
    bool MayFit(McOp opcode) const { return std::ranges::find(fittingOpcodes, opcode) != fittingOpcodes.end(); }
};

class PeepholePattern {
public:
    explicit PeepholePattern(Arena& arena) : src(arena), dst(arena) {}

    const PatternRow* row = nullptr;
    uint32_t number = 0;
    uint32_t operandIdFirst = 0;
    uint32_t operandIdEnd = 0;
    uint32_t nodeIdFirst = 0;  // Its nodes have the ids from here on, the source nodes first.
    ArenaStdVector<PatternNode*> src;
    ArenaStdVector<PatternNode*> dst;
    uint32_t commutableCount = 0;
    int32_t gain = kComputedGain;
    uint32_t phase = 0;
    bool optionGated = false;
    bool requeueOperandDefs = false;
    bool hasPartTies = false;  // Some operand is a part of another; the matcher compares them once all are bound.

    PatternNode& Root() const { return *src.back(); }
    // The cost of the source nodes less that of the target nodes; zero and below are gains too.
    int32_t ComputeGain() const;
    bool Check(PatternMatch& match) const { return !row->check || row->check(match); }
    void Apply(PatternMatch& match) const {
        if (row->apply) {
            row->apply(match);
        }
    }
};

// What the matcher asks of a root source's pattern operand before it tries a pattern: the fields of the operand that
// `PatternOperandMatches` reads, and the source node that must define it.
struct PatternRootSource {
    uint64_t value = 0;
    const PatternNode* defNode = nullptr;  // With FromNode.
    McOperandKind kind = McOperandKind::None;
    std::array<McOperandKind, 2> kindAlts{};
    uint8_t kindAltCount = 0;
    uint8_t flags = 0;  // PatternOperand's flags, which all fit in a byte.

    bool Has(PatternOperand::Flag flag) const { return (flags & flag) != 0; }
};
static_assert(PatternOperand::TiedPart < 0x100);

// A pattern filed under an opcode, with what the matcher reads of it before it tries it there. The records of one
// opcode lie side by side, and so do their root sources, so that passing over the patterns that cannot fit reads
// neither the pattern nor its nodes and operands.
struct PatternRootKey {
    // The bit that stands for an opcode in `definers`, and the one for a source with no live defining instruction.
    static constexpr uint64_t DefinerBit(McOp opcode) { return uint64_t{1} << (static_cast<uint32_t>(opcode) % 63); }
    static constexpr uint64_t kNoDefiner = uint64_t{1} << 63;

    PeepholePattern* pattern = nullptr;
    int32_t gain = 0;
    uint32_t phase = 0;
    uint32_t firstSource = 0;  // In the library's root sources: the root's sources in order.
    uint16_t sourceCount = 0;
    bool optionGated = false;
    // For each of the root's first two sources that is the result of a source node, the definer bits of the opcodes
    // that can fit that node; every bit for the others, and for a root with fewer sources. A source whose definer's
    // bit is not among them cannot bind.
    std::array<uint64_t, 2> definers{~uint64_t{0}, ~uint64_t{0}};
};

class PeepholeLibrary {
public:
    // Which patterns to build; the others keep their numbers and ids but are not filed. For tests of one pattern.
    using Filter = bool (*)(uint32_t number, const void* context);

    explicit PeepholeLibrary(ScCompiler& compiler, Arena& arena);

    // Builds every pattern of the rows in number order.
    void Build(Filter filter = nullptr, const void* context = nullptr);

    // The patterns filed under the opcode, in number order.
    std::span<PeepholePattern* const> FindPatterns(McOp opcode) const;
    // The same patterns, as root records.
    std::span<const PatternRootKey> FindRootKeys(McOp opcode) const;
    std::span<const PatternRootSource> RootSources(const PatternRootKey& key) const {
        return std::span(rootSources_).subspan(key.firstSource, key.sourceCount);
    }
    std::span<PeepholePattern* const> Patterns() const { return patterns_; }
    const PatternOperand& Operand(uint32_t id) const { return *operands_[id]; }
    uint32_t NumOperandIds() const { return static_cast<uint32_t>(operands_.size()); }
    uint32_t NumInstIds() const { return instIdCounter_; }
    // The most nodes and operands that one pattern has: a match needs tables of no more, indexed from the pattern's
    // first ids.
    uint32_t MaxPatternNodes() const { return maxPatternNodes_; }
    uint32_t MaxPatternOperands() const { return maxPatternOperands_; }

private:
    void BuildPattern(const PatternRow& row, bool file);
    // Counts the commutable source nodes, computes the gain where the row leaves it open, and files the pattern under
    // each opcode of its root and, unless the root is vector only, their scalar twins.
    void RegisterPattern(PeepholePattern& pattern);
    // Fills the root records from the filed patterns, once they are all built.
    void FileRootKeys();

    ScCompiler& compiler_;
    Arena& arena_;
    ArenaStdVector<PatternOperand*> operands_;
    ArenaStdVector<PeepholePattern*> patterns_;
    ArenaStdVector<ArenaStdVector<PeepholePattern*>> byOpcode_;
    // By opcode, in the order of byOpcode_: the records of opcode k are rootKeys_[rootKeyStart_[k],
    // rootKeyStart_[k+1]).
    ArenaStdVector<PatternRootKey> rootKeys_;
    ArenaStdVector<uint32_t> rootKeyStart_;
    ArenaStdVector<PatternRootSource> rootSources_;
    McInst* pool_ = nullptr;  // The definer of the pattern operands.
    int32_t tempCounter_ = -1;
    uint32_t instIdCounter_ = 0;
    uint32_t maxPatternNodes_ = 0;
    uint32_t maxPatternOperands_ = 0;
};

// Sets the class fields that a node's row names.
void ApplyFieldRows(McInst& inst, const FieldRows& rows);

// The rows of every family, in number order; a row that is not written yet has number kUnwrittenRow.
std::span<const PatternRow> PeepholePatternRows();
inline constexpr uint32_t kPeepholePatternCount = 639;

}  // namespace yub::sc

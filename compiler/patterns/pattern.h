#pragma once

// The peephole patterns: each a small tree of machine instructions (its source nodes, the last of which is the root)
// and the instructions that replace it (its target nodes). Patterns are written as rows of one notation, a row per
// pattern, that states every field; the library builds the records below from the rows, in number order.
//
// Operands of a row are short texts:
//   a .. z       a free operand of any kind; the same letter again is the same operand (a tie)
//   a:K          a free operand of operand kind K only (a:1 a vector register, a:32 an immediate of any value)
//   a:K|L        ... of kind K or L
//   #k           an immediate of any value (on a target: a constant that Apply fills in)
//   0x3f800000   exactly this constant
//   sN           the result of source node N, which must be matched too
//   sN[o:s]      ... read at byte offset o with access size s; two such reads of one result may read different bytes
//   dN           on a target: the result of target node N, by binding
//   dN[o:s]      ... read at byte offset o with access size s
//   ^a           on a target: the operand bound to a, read whole and without its modifiers
//   x[o:s]       on a source node: read at byte offset o with access size s
//   a[+o:s]      on a source node: the operand of a again, o bytes past where a is first read, with s bytes
//   ^a[o:s]      on a target: the part at o, s bytes long, of what a is bound to
//   a? / a*      optional; its modifiers travel into the target sources taken from it. Trailing optional
//                sources are left off the pattern instruction, so that a candidate without them fits.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "compiler/include/il/enums.h"
#include "compiler/mc/inst/pattern_leeway.h"
#include "compiler/mc/isa/mc_attributes.h"
#include "compiler/mc/isa/mc_op.h"

namespace yub::sc {

class PatternMatch;

// Whether a source node also matches the scalar-unit twin of its opcode. Every node says which.
enum class Twin : uint8_t { Accepted, Exact };

// A result of a source node: how many of its uses lie inside the pattern. A value with more uses keeps its
// instruction alive, and the instruction's cost is taken off the gain. `Taken` is a result that the replacement
// takes over, whatever uses it has.
struct ResultRow {
    // TakenIfPresent: a second result that the instruction may lack; the target that takes it over then has none.
    enum Use : uint8_t { Counted, Taken, TakenIfPresent };
    Use use;
    uint8_t usesInside;
};

inline constexpr ResultRow kTakenOver{ResultRow::Taken, 0};
inline constexpr ResultRow kUsedOnce{ResultRow::Counted, 1};
inline constexpr ResultRow kUnused{ResultRow::Counted, 0};
// An inner result that the replacement reads too: its instruction stays, and its cost is taken off the gain.
inline constexpr ResultRow kStays{ResultRow::Counted, 0};
inline constexpr ResultRow kUsedTwice{ResultRow::Counted, 2};
// An inner result whose other uses are not counted: a target takes over its instruction's destination.
inline constexpr ResultRow kKept{ResultRow::Taken, 0};
inline constexpr ResultRow kTakenOverIfPresent{ResultRow::TakenIfPresent, 0};

inline constexpr uint32_t kMaxPatternOps = 40;
inline constexpr uint32_t kMaxPatternSrcNodes = 11;
inline constexpr uint32_t kMaxPatternDstNodes = 12;
inline constexpr uint32_t kMaxPatternSrcs = 10;
inline constexpr uint32_t kMaxPatternFields = 4;

// A field of the instruction's class that the node sets, by the name of the fit check's field: the buffer addressing
// flags, for example. Fields not named keep what a new instruction of the opcode holds.
struct FieldRow {
    McField field{};  // None: the entry is unused.
    uint32_t value = 0;
};
using FieldRows = std::array<FieldRow, kMaxPatternFields>;

// What an image instruction of a pattern has of its own, which a candidate must have too unless the node frees it:
// its dimension and whether it samples with a depth compare.
struct ImageNodeRow {
    IlDimension dim;
    bool compare;
};

struct SrcNodeRow {
    std::array<McOp, kMaxPatternOps> ops;  // Alternatives, index-linked across the nodes; ScOpUnknown ends the list.
    Twin twin;
    FlagSet<McField> relaxed;
    uint32_t relaxedSrcs;  // McPatternLeeway::srcFields.
    FlagSet<McFlag> relaxedFlags;
    uint8_t negMask;  // Source modifiers that the pattern instruction has, and that the fit check compares.
    uint8_t absMask;
    McCond cond;  // Of a compare; Never for any other instruction. McField::Condition leaves it open.
    std::array<ResultRow, 2> results;
    uint8_t numResults;
    std::array<std::string_view, kMaxPatternSrcs> srcs;
    FieldRows fields{};
    ImageNodeRow image{};  // Of an image instruction; the class defaults for any other.
};

// Target destinations: "r" takes over the root's result, "sN" that of source node N, "sN.1" the second result of source
// node N, and "new:K:N" is a fresh register of kind K and N bytes. "X+Y" gives the target two results, X and Y.
// "none" is an instruction without a result that stands in for the root, a store.
struct DstNodeRow {
    std::array<McOp, kMaxPatternOps> ops;
    std::string_view dst;
    uint8_t negMask;
    uint8_t absMask = 0;
    McCond cond;  // Of a compare, which Apply may change.
    std::array<std::string_view, kMaxPatternSrcs> srcs;
    FieldRows fields{};
};

using PatternCheck = bool (*)(PatternMatch& match);
using PatternApply = void (*)(PatternMatch& match);

inline constexpr int32_t kComputedGain = INT32_MIN;

struct PatternRow {
    uint32_t number;
    bool optionGated;         // Tried only with Option::AllowNonIeee, or where the layout restricts what may match.
    uint8_t phase;            // The first matching round that tries it.
    int32_t gain;             // kComputedGain: the cost of the source nodes less that of the target nodes.
    bool requeueOperandDefs;  // After a rewrite, the instructions that define the new sources are looked at again.
    std::array<SrcNodeRow, kMaxPatternSrcNodes> src;
    uint8_t numSrc;
    std::array<DstNodeRow, kMaxPatternDstNodes> dst;
    uint8_t numDst;
    PatternCheck check;  // Null: always true.
    PatternApply apply;  // Null: nothing.
};

// Leeway of the rows, by the field names of the fit check.
constexpr uint32_t SrcMods(std::initializer_list<uint32_t> srcs) {
    uint32_t bits = 0;
    for (uint32_t src : srcs) {
        bits |= McPatternLeeway::SrcBit(src, McSrcField::Negate) | McPatternLeeway::SrcBit(src, McSrcField::Abs) |
                McPatternLeeway::SrcBit(src, McSrcField::PartialRead);
    }
    return bits;
}

}  // namespace yub::sc

namespace yub::sc::pattern_rows {

using enum McOp;
using enum Twin;

// The alternatives of a node; the rest of the list is ScOpUnknown.
template <typename... Alternatives>
constexpr std::array<McOp, kMaxPatternOps> Ops(Alternatives... alternatives) {
    static_assert(sizeof...(alternatives) >= 1 && sizeof...(alternatives) <= kMaxPatternOps);
    std::array<McOp, kMaxPatternOps> list{};
    list.fill(ScOpUnknown);
    size_t i = 0;
    ((list[i++] = alternatives), ...);
    return list;
}

inline constexpr FlagSet<McField> kNoFields{};
inline constexpr FlagSet<McFlag> kNoFlags{};
// The instruction flag that marks float work an invariant output depends on, left open.
inline constexpr FlagSet<McFlag> kRequiredMayDiffer{McFlag::Required};
inline constexpr McCond kNoCond = McCond::Never;

// The fields a node sets, as field and value pairs.
template <typename... Values>
constexpr FieldRows Fields(Values... pairs) {
    static_assert(sizeof...(pairs) <= kMaxPatternFields);
    return FieldRows{pairs...};
}
inline constexpr ImageNodeRow kNoImage{IlDimension::Unknown, false};
using enum McCond;

}  // namespace yub::sc::pattern_rows

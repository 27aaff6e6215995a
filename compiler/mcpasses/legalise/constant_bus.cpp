// Literals and reads of the scalar constant bus. A vector instruction reads at most one scalar value or literal, and
// its three-operand form has no room for a literal; a scalar instruction takes one literal. What is beyond that
// goes into registers, preferring the copies that cost least: a literal that the next instructions repeat goes into
// one vector register that they all read.

#include <algorithm>

#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "compiler/mcpasses/legalise/operand_rules.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// A literal shared by this many instructions after the first is worth a register.
constexpr uint32_t kSharedLiteralRun = 3;

// Starting at -1 makes the first read free, so a positive bus is the number of reads that have to
// go. literals starts at 0 and counts every one: one scalar register and one literal end as bus 1,
// scalar 0, literals 1.
struct BusReads {
    int special = -1;  // Each counts the reads beyond the first.
    int scalar = -1;
    int bus = -1;
    int literals = 0;
};

// Rounds up, so a 2-byte read counts as one dword and an 8-byte read as two.
uint32_t DwordsOf(const McInst& inst, uint32_t i) {
    return (inst.GetSrcAccessSize(i) + 3u) / 4;
}

// A literal by its size in dwords and its value.
struct Literal {
    uint32_t dwords;
    uint64_t bits;

    Literal(const McInst& inst, uint32_t i) : dwords(DwordsOf(inst, i)), bits(inst.SrcImm64(i)) {}

    // For literals of one dword the upper 32 bits are ignored, so a sign-extended and a
    // zero-extended copy of the same dword compare equal.
    bool operator==(const Literal& other) const {
        const uint64_t mask = dwords >= 2 ? ~uint64_t{0} : LowMask(32);
        return dwords == other.dwords && (bits & mask) == (other.bits & mask);
    }
};

// An instruction refused here ends the run that is being counted, but is merely stepped over while
// the literal is being replaced.
bool TakesSharedLiteral(const McInst& inst) {
    return inst.IsVectorUnit() && inst.Kind() != McKind::VMadK;
}

// Two halves of one register are different reads here, since size and offset must agree as well as
// the operand.
bool ReadsSameSlice(const McInst& a, uint32_t i, const McInst& b, uint32_t j) {
    return a.GetSrc(i) == b.GetSrc(j) && a.GetSrcAccessSize(i) == b.GetSrcAccessSize(j) &&
           a.GetSrcByteOffset(i) == b.GetSrcByteOffset(j);
}

bool IsGeneralScalar(McOperandKind kind) {
    return kind == McOperandKind::ScalarReg || kind == McOperandKind::VirtualScalar;
}

}  // namespace

// Counts the bus reads first, then moves sources until the instruction fits: shared literals,
// other literals, and last scalar registers. noLiteral says that the chosen form cannot hold a
// literal; shareLiterals permits changing later instructions to read the same register.
void McLoweringVisitor::LegalizeConstantBus(McInst& inst, bool noLiteral, bool shareLiterals) {
    if (!legalizeOperands) {
        return;
    }
    const McIsa& isa = Isa();
    const uint32_t count = inst.FixedSrcCount();
    const McDataType type = inst.Row().srcType;
    // Asks the instruction afresh at each call, so a source that has already been moved to a
    // register no longer counts.
    const auto needsLiteral = [&](uint32_t i) { return inst.SrcNeedsLiteral(i, isa); };

    BusReads reads;
    for (uint32_t u = 0; u < count; ++u) {
        const McOperand* src = inst.GetSrc(u);
        if (!src) {
            continue;
        }
        if (src->IsImmediate()) {
            // A 64-bit value that is neither inline nor expressible as a 32-bit literal cannot be
            // encoded at all. It is moved before the kind is read below, so the counts see the
            // register that took its place.
            if (src->size == 8 && !isa.IsInlineConstant64(src->bits) && McIsa::Literal32For64(type, src->bits) == 0) {
                if (inst.IsScalarUnit()) {
                    SplitImm64ToScalarPair(inst, u);
                } else {
                    MoveSrcToVgpr(inst, u);
                }
            } else if (inst.GetSrcWidth(u) == 2 && type == McDataType::Float && src->size != 2) {
                inst.SetSrcImm16(u, static_cast<uint16_t>(src->bits));
            }
        }
        const McOperandKind kind = inst.SrcKind(u);
        reads.special += IsSpecialScalarKind(kind);
        reads.scalar += IsScalarDataKind(kind);
        reads.bus += IsConstantBusKind(kind);
        if (needsLiteral(u)) {
            ++reads.bus;
            ++reads.literals;
        }
    }

    if (inst.IsScalarUnit()) {
        // Counting down makes the later sources move first. Only Exec is moved here; other special
        // registers stay where they are.
        for (uint32_t u = count; u-- > 0 && reads.special > 0;) {
            if (inst.SrcKind(u) == McOperandKind::Exec) {
                MoveSrcToSgpr(inst, u);
                --reads.special;
            }
        }
        // Stops at one literal, which a scalar instruction can hold. With literals in sources 0
        // and 1, source 1 is moved and source 0 keeps its own.
        for (uint32_t u = count; u-- > 0 && reads.literals >= 2;) {
            if (needsLiteral(u)) {
                if (inst.GetSrcAccessSize(u) == 8) {
                    SplitImm64ToScalarPair(inst, u);
                } else {
                    MoveSrcToSgpr(inst, u);
                }
                --reads.literals;
            }
        }
        return;
    }
    if (!inst.IsVectorUnit()) {
        return;
    }

    const bool literalBanned = noLiteral || inst.IsVop3Only();
    int toMove = reads.bus;
    if (reads.literals > 0 && literalBanned) {
        // Where literals are banned even a single one must go, although it does not exceed the
        // bus: bus is 0 and literals is 1, so toMove becomes 1.
        toMove = std::max(reads.literals, reads.bus);
    }

    if (reads.bus >= 0 && shareLiterals) {
        for (uint32_t u = 0; u < count; ++u) {
            if (!needsLiteral(u)) {
                continue;
            }
            McInst* next = inst.Next();
            uint32_t matching = 0;
            // Looks only at source 0 of the instructions directly behind this one. All three must
            // carry the same literal; a shorter run leaves it in place.
            for (; matching < kSharedLiteralRun && next; ++matching, next = next->Next()) {
                if (!TakesSharedLiteral(*next) || !next->SrcNeedsLiteral(0, isa) ||
                    Literal(*next, 0) != Literal(inst, u)) {
                    break;
                }
            }
            if (matching < kSharedLiteralRun) {
                continue;
            }
            // Taken before the move, after which source u is a register and its value can no
            // longer be read from the instruction.
            const Literal literal(inst, u);
            MoveSrcToVgpr(inst, u);
            inst.SrcDef(u)->flags.Clear(McFlag::RemovableCopy);
            McOperand* shared = inst.GetSrc(u);
            for (McInst* later = inst.Next(); later; later = later->Next()) {
                if (!TakesSharedLiteral(*later)) {
                    continue;
                }
                bool replaced = false;
                bool mismatch = false;
                // Unlike the counting above, this checks every fixed source. The walk passes
                // instructions without literals and ends at the first one that has only different
                // literals.
                for (uint32_t w = 0; w < later->FixedSrcCount(); ++w) {
                    if (!later->SrcNeedsLiteral(w, isa)) {
                        continue;
                    }
                    if (Literal(*later, w) == literal) {
                        later->ReplaceSrcKeepSlice(w, shared);
                        replaced = true;
                    } else {
                        mismatch = true;
                    }
                }
                if (mismatch && !replaced) {
                    break;
                }
            }
        }
    }

    if (toMove <= 0 && reads.scalar <= 0) {
        return;
    }
    const bool isMad24 = inst.Is(McOp::VMadI32I24, McOp::VMadU32U24);
    for (uint32_t u = count; u-- > 0 && toMove > 0;) {
        if (!needsLiteral(u)) {
            continue;
        }
        // With room left on the bus, a banned literal may become a scalar register, which takes
        // over its one read and is therefore added to scalar. For two banned literals, bus is 1
        // and toMove 2: the later one goes to a vector register, which brings bus to 0, and the
        // earlier one to a scalar register.
        if (reads.bus <= 0 && literalBanned && !isMad24) {
            if (inst.GetSrcAccessSize(u) == 8) {
                MoveSrcToVgpr(inst, u);
            } else {
                MoveSrcToSgpr(inst, u);
                ++reads.scalar;
            }
        } else {
            MoveSrcToVgpr(inst, u);
            --reads.bus;
        }
        --toMove;
    }

    if (reads.scalar > 0 && inst.IsAlu()) {
        // A register that is read several times crosses the bus once.
        uint32_t first = count;
        for (uint32_t u = 0; u < count && first == count; ++u) {
            if (IsScalarKind(inst.SrcKind(u))) {
                first = u;
            }
        }
        // The discount is all or nothing: one scalar source with another register or slice keeps
        // the counts as they are. Reading one register twice gives bus 1 and scalar 1, and the
        // single repeat brings both back to 0.
        if (first < count && inst.GetSrcAccessSize(first) == 4) {
            int repeats = 0;
            bool allSame = true;
            for (uint32_t u = first + 1; u < count; ++u) {
                if (IsScalarKind(inst.SrcKind(u))) {
                    allSame &= ReadsSameSlice(inst, first, inst, u);
                    ++repeats;
                }
            }
            if (allSame) {
                reads.bus -= repeats;
                toMove -= repeats;
                reads.scalar -= repeats;
            }
        }
    }

    if (reads.scalar <= 0 && toMove <= 0) {
        return;
    }
    // Inputs of the program first: their copies cost nothing in a loop.
    for (uint32_t u = count; u-- > 0 && reads.bus > 0;) {
        const McInst* def = inst.SrcDef(u);
        if (IsGeneralScalar(inst.SrcKind(u)) && def && def->Is(McOp::InitOpnd)) {
            MoveSrcToVgpr(inst, u);
            --reads.bus;
            --toMove;
            --reads.scalar;
        }
    }
    // The copies of program inputs may already have been enough.
    if (reads.scalar <= 0 && toMove <= 0) {
        return;
    }
    for (uint32_t u = count; u-- > 0 && reads.bus > 0;) {
        if (!IsGeneralScalar(inst.SrcKind(u))) {
            continue;
        }
        // Operand, size and offset are saved because the move overwrites them, and the loop below
        // needs them to find other reads of the same slice.
        McOperand* old = inst.GetSrc(u);
        const uint32_t size = inst.GetSrcAccessSize(u);
        const uint32_t offset = inst.GetSrcByteOffset(u);
        MoveSrcToVgpr(inst, u);
        --reads.bus;
        // Earlier sources that read the same whole dwords share the new copy, so one move can take
        // several reads off the bus. Later sources need no look, since the outer loop has already
        // passed them.
        for (uint32_t w = u; w-- > 0;) {
            if (inst.GetSrc(w) == old && inst.GetSrcAccessSize(w) == size && size % 4 == 0 &&
                inst.GetSrcByteOffset(w) == offset) {
                PointSrcAt(inst, w, inst.GetSrc(u), inst.GetSrcByteOffset(u), inst.GetSrcAccessSize(u));
                --reads.bus;
            }
        }
    }
}

}  // namespace yub::sc

/*
 * Tests whether machine instructions fit the operand rules of their hardware encodings, and
 * returns the breaches as text, one line for each, empty when there are none. CheckEncodable for a
 * function goes through its blocks and joins the results of the single instructions. For each
 * instruction a fresh Checker picks the vector, scalar or memory rules by instruction class, and
 * its checks append to one shared stream, so one instruction can report several faults. The
 * helpers above the class sort operands into inline constants, literals, vector registers and
 * scalar registers, and the rules are built on that sorting.
 */
#include "tests/support/compiler/encodable.h"

#include <algorithm>
#include <bit>
#include <set>
#include <sstream>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/isa/hw_opcodes.h"
#include "compiler/mc/mc_hw_info.h"
#include "support/bits.h"

namespace yub::test {
namespace {

using namespace sc;
using enum McKind;
using K = McOperandKind;

// The inline constants of the instruction words: small integers and a few floats, with 1/(2 pi) on the later
// generations.
constexpr int64_t kLowestInlineInteger = -16;
constexpr int64_t kHighestInlineInteger = 64;
// In this table and the two below, the constant of the later generations must stay last:
// IsInlineFloat drops the last entry for the earlier ones.
constexpr uint16_t kInlineHalves[] = {0x3800, 0xB800, 0x3C00, 0xBC00, 0x4000, 0xC000, 0x4400, 0xC400, 0x3118};
constexpr uint32_t kInlineSingles[] = {0x3F000000, 0xBF000000, 0x3F800000, 0xBF800000, 0x40000000,
                                       0xC0000000, 0x40800000, 0xC0800000, 0x3E22F983};
constexpr uint64_t kInlineDoubles[] = {0x3FE0000000000000, 0xBFE0000000000000, 0x3FF0000000000000,
                                       0xBFF0000000000000, 0x4000000000000000, 0xC000000000000000,
                                       0x4010000000000000, 0xC010000000000000, 0x3FC45F306DC9C882};

template <typename T, size_t N>
bool IsInlineFloat(const T (&patterns)[N], T value, McGeneration generation) {
    // Before Gen15 the search stops one short of the end, so the last pattern is not found and
    // that value counts as a literal.
    const size_t count = generation >= McGeneration::Gen15 ? N : N - 1;
    return std::find(patterns, patterns + count, value) != patterns + count;
}

// Both ends belong to the range: -16 and 64 are inline, -17 and 65 are not. Floating-point zero is
// missing from the tables because its all-zero bits pass here as the integer 0.
bool IsInlineInteger(int64_t value) {
    return value >= kLowestInlineInteger && value <= kHighestInlineInteger;
}

// The constant's size picks the table. Bits are compared as patterns, so an integer operand that
// happens to hold the bits of a listed float is inline too.
bool IsInline(const McOperand& constant, bool halfFloat, McGeneration generation) {
    if (constant.size == 8) {
        return IsInlineInteger(static_cast<int64_t>(constant.bits)) ||
               IsInlineFloat(kInlineDoubles, constant.bits, generation);
    }
    // A half float has inline forms from Gen15 on; before that even a small integer is refused
    // here. A 2-byte constant of another type falls through to the 32-bit test.
    if (constant.size == 2 && halfFloat) {
        const auto value = static_cast<uint16_t>(constant.bits);
        return generation >= McGeneration::Gen15 &&
               (IsInlineInteger(static_cast<int16_t>(value)) || IsInlineFloat(kInlineHalves, value, generation));
    }
    const auto value = static_cast<uint32_t>(constant.bits);
    return IsInlineInteger(static_cast<int32_t>(value)) || IsInlineFloat(kInlineSingles, value, generation);
}

// Whether the 32 bits of a literal can stand for a 64-bit constant: floats keep the high word, integers extend.
bool LiteralHolds(uint64_t bits, McDataType type) {
    // As a float, 0x4059000000000000 (100.0) passes because its low word is zero, while
    // 0x3FB999999999999A (0.1) would lose bits. 0x80000000 passes as unsigned but not as signed,
    // where extension would give 0xFFFFFFFF80000000. Other types hold no 64-bit literal.
    switch (type) {
    case McDataType::Float: return static_cast<uint32_t>(bits) == 0;
    case McDataType::Unsigned: return bits >> 32 == 0;
    case McDataType::Signed: return static_cast<int64_t>(bits) == static_cast<int32_t>(bits);
    default: return false;
    }
}

bool IsVgpr(const McOperand* operand) {
    return operand && (operand->Is(K::VectorReg) || operand->Is(K::VirtualVector));
}

// The registers that a vector instruction reads over the scalar constant bus.
bool IsBusRegister(const McOperand* operand) {
    switch (operand->kind) {
    case K::ScalarReg:
    case K::VirtualScalar:
    case K::VirtualLaneMask:
    case K::Vcc:
    case K::Exec:
    case K::M0:
    case K::VirtualM0:
    case K::FlatScratch:
    case K::SpecialSource0:
    case K::SpecialSource1:
    case K::SpecialSource2:
    case K::SpecialSource3:
    case K::SpecialSource4: return true;
    default: return false;
    }
}

// Adds the null test that IsBusRegister leaves to its caller, so a source that may be absent can
// be passed here.
bool IsScalarRegister(const McOperand* operand) {
    return operand && IsBusRegister(operand);
}

// Reads whole dwords of a vector register.
bool IsWholeVgpr(const McInst& inst, uint32_t i) {
    // Both size and offset must be multiples of 4: 2 bytes at offset 0 fail, and so do 4 bytes at
    // offset 2.
    return IsVgpr(inst.GetSrc(i)) && inst.GetSrcAccessSize(i) % 4 == 0 && inst.GetSrcByteOffset(i) % 4 == 0;
}

// Serves one instruction and holds references to it and to the instruction set, so both must
// outlive it. Faults accumulate, so Check is meant to be called once.
class Checker {
public:
    Checker(const McInst& inst, const McIsa& isa) : inst_(inst), isa_(isa), generation_(isa.Generation()) {}

    // Whatever is neither vector nor scalar arithmetic goes to CheckMemory, which reports nothing
    // for kinds that it does not recognise.
    std::string Check() {
        if (const auto* vop = inst_.TryAs<McVopInst>()) {
            CheckVectorAlu(*vop);
        } else if (inst_.Kind() == Sop1 || inst_.Kind() == Sop2 || inst_.Kind() == Sopc) {
            CheckScalarAlu();
        } else {
            CheckMemory();
        }
        return faults_.str();
    }

private:
    void Fault(std::string_view what) { faults_ << PrintMc(inst_) << ": " << what << '\n'; }

    void Require(bool holds, std::string_view what) {
        if (!holds) {
            Fault(what);
        }
    }

    // A compare's hardware opcode depends on its condition code as well as its opcode, so it needs
    // a lookup of its own.
    bool HasHwOpcode() const {
        if (inst_.Kind() == Vopx) {
            return isa_.VopcHwOpcode(inst_.Opcode(), inst_.ConditionCode()) != kNoHwOpcode;
        }
        return isa_.HasHwOpcode(inst_.Opcode());
    }

    // A 64-bit move becomes two 32-bit ones when registers are allocated.
    bool IsSplitLater() const { return inst_.Is(McOp::VMovB64); }

    // The row's one source type decides for every source whether a 2-byte constant is read as a
    // half float.
    bool IsLiteral(uint32_t i) const {
        const McOperand* src = inst_.GetSrc(i);
        return src && src->IsImmediate() && !IsInline(*src, inst_.Row().srcType == McDataType::Float, generation_);
    }

    // The distinct literals of the sources, and the scalar registers read.
    void CountReads(uint32_t count, std::set<uint64_t>& literals, std::set<std::pair<const void*, uint32_t>>& scalars) {
        // Sets are used because a value read twice takes one place: the same literal in two
        // sources, or the same operand at the same byte offset, counts once. Two offsets of one
        // operand count as two reads. Inline constants and vector registers enter neither set.
        for (uint32_t i = 0; i < count; ++i) {
            const McOperand* src = inst_.GetSrc(i);
            if (!src) {
                continue;
            }
            if (IsLiteral(i)) {
                // Narrower constants are cut to 32 bits, so that two which differ only in the
                // upper half count as one literal.
                literals.insert(src->size == 8 ? src->bits : static_cast<uint32_t>(src->bits));
                if (src->size == 8) {
                    Require(LiteralHolds(src->bits, inst_.Row().srcType), "a 64-bit constant that no literal holds");
                }
            } else if (IsBusRegister(src)) {
                scalars.insert({src, inst_.GetSrcByteOffset(i)});
            } else if (!src->IsImmediate() && !IsVgpr(src)) {
                Fault("a source that no encoding reads");
            }
        }
    }

    // Tells whether a source needs sub-dword selection. The width that the opcode expects counts,
    // with 0 in the row standing for 4 and larger widths capped at 4: 2 bytes at offset 0 are
    // partial for a 4-byte source but not for a 2-byte one, and 2 bytes at offset 2 are partial
    // for both.
    bool ReadsPart(const McVopInst& vop, uint32_t i) const {
        const McOperand* src = vop.GetSrc(i);
        if (!src || src->IsImmediate()) {
            return false;
        }
        const uint32_t width = std::min<uint32_t>(vop.Row().SrcWidth(i) ? vop.Row().SrcWidth(i) : 4, 4);
        const uint32_t size = vop.GetSrcAccessSize(i);
        // The index test comes first because the mask describes the first kMaxModifiedSrcs sources
        // alone.
        const bool signExtended = i < McVopInst::kMaxModifiedSrcs && (vop.signExtendMask >> i & 1);
        return signExtended || (size < width && width <= 4) || (size < 4 && vop.GetSrcByteOffset(i) % 4 != 0);
    }

    // Works out which encoding the instruction needs (sub-dword, compact or three-operand), then
    // applies that form's limits on literals, modifiers and operand kinds. The constant bus limit
    // at the end holds for all three.
    void CheckVectorAlu(const McVopInst& vop) {
        if (!HasHwOpcode()) {
            Require(IsSplitLater(), "no hardware opcode on this generation");
            return;
        }
        // Lane and interpolation kinds leave here, so the form and constant bus rules below do not
        // apply to them.
        switch (vop.Kind()) {
        case LaneOther:
            Require(IsVgpr(vop.GetSrc(0)), "a lane shuffle of something other than a vector register");
            return;
        case Interp: return CheckInterp(vop);
        case ReadLane: Require(IsVgpr(vop.GetSrc(0)), "a lane read of something other than a vector register"); return;
        case WriteLane: return;
        default: break;
        }

        const uint32_t count = vop.FixedSrcCount();
        std::set<uint64_t> literals;
        std::set<std::pair<const void*, uint32_t>> scalars;
        CountReads(count, literals, scalars);

        const uint32_t mask = LowMask(std::min(count, McVopInst::kMaxModifiedSrcs));
        const bool inputModifiers = ((vop.negMask | vop.absMask) & mask) != 0;
        const bool outputModifiers = vop.clamp || vop.omod != 0;
        bool partial = vop.dstWidth < 4 || vop.dstByteOffset != 0;
        for (uint32_t i = 0; i < count; ++i) {
            partial |= ReadsPart(vop, i);
        }
        const auto isVcc = [](const McOperand* operand) { return operand && operand->Is(K::Vcc); };
        // The compact form has no field for a second destination, so a carry out must go to Vcc;
        // with a single destination there is nothing to ask.
        const bool carryInVcc = vop.NumDsts() < 2 || isVcc(vop.GetDst(1));

        // Compact means that the operands fit the short form, whose second data source must be a
        // vector register and whose condition or carry is fixed to Vcc. Input and output modifiers
        // are weighed separately below.
        bool compact = false;
        switch (vop.Kind()) {
        case Vop1: compact = true; break;
        case Vop2: compact = IsVgpr(vop.GetSrc(1)) && carryInVcc; break;
        case VCarry: compact = IsVgpr(vop.GetSrc(1)) && isVcc(vop.GetSrc(2)) && carryInVcc; break;
        // Source 0 of a select is its condition, so the second data operand, which must be a
        // vector register, is source 2.
        case VCndMask: compact = isVcc(vop.GetSrc(0)) && IsVgpr(vop.GetSrc(2)); break;
        case Vopx: compact = isVcc(vop.GetDst()) && IsVgpr(vop.GetSrc(1)); break;
        case VMadK:
            Require(!inputModifiers && !outputModifiers, "modifiers on a multiply-add with a constant");
            // The constant's place differs between the two shapes: the VMadak opcodes have their
            // register operand in source 1, the others in source 2.
            Require(IsVgpr(vop.GetSrc(vop.Is(McOp::VMadakF16, McOp::VMadakF32) ? 1 : 2)),
                    "a multiply-add with a constant whose register operand is no vector register");
            compact = true;
            break;
        default: break;
        }

        // Partial access is tested first, since neither of the other forms is accepted for it.
        // Negate, absolute value and clamp are let through here, but an output multiplier is not.
        if (partial) {
            // A two-source opcode of the three-operand class whose number lies among the two-word ones has the
            // sub-dword form of those.
            const bool twoWordOpcode = vop.Kind() == Vop3Binary && IsVop2OpcodeInVop3(isa_.HwOpcode(vop.Opcode()));
            const bool hasSubDwordForm = generation_ >= McGeneration::Gen15 &&
                                         (vop.Kind() == Vop1 || vop.Kind() == Vop2 || vop.Kind() == Vopx ||
                                          vop.Kind() == VCndMask || twoWordOpcode) &&
                                         !vop.Row().flags.Has(McOpFlag::NoLaneModifiers);
            Require(hasSubDwordForm, "reads or writes part of a register where no form can");
            Require(literals.empty(), "a literal beside the sub-dword form");
            Require(vop.omod == 0, "an output modifier in the sub-dword form");
            for (uint32_t i = 0; i < count; ++i) {
                const McOperand* src = vop.GetSrc(i);
                // The condition of a select is no vector register, so it is exempt here and must
                // be Vcc by the check after the loop. Inline constants get no such exemption.
                const bool mask = vop.Kind() == VCndMask && i == 0;
                Require(!src || mask || IsVgpr(src), "the sub-dword form reads vector registers only");
            }
            Require(vop.Kind() != VCndMask || isVcc(vop.GetSrc(0)), "the sub-dword select wants the condition");
            Require(vop.Kind() != Vopx || isVcc(vop.GetDst()), "the sub-dword compare writes the condition");
        } else if (compact && !inputModifiers && !outputModifiers) {
            // A literal follows the short form, which has room for one. A Vop2 with 100.0 in
            // source 0 and a vector register in source 1 passes; negate a source and it needs the
            // three-operand form, where the same literal is a fault.
            Require(literals.size() <= 1, "two literals");
        } else {
            Require(vop.Kind() != VMadK, "a multiply-add with a constant has no three-operand form");
            Require(literals.empty(), "a literal in the three-operand form");
        }
        // Registers and literals share one place. One scalar register read twice is 1 and passes;
        // two registers, or a register and a literal, are 2 and fail. Vcc counts as well, so a
        // select on Vcc can take no other scalar register and no literal.
        Require(scalars.size() + literals.size() <= 1, "more than one read of the constant bus");
    }

    // The move form passes without a look at its sources. The others need their coordinate, source
    // 1, in a vector register, and the two 16-bit opcodes named below need source 2 there too.
    void CheckInterp(const McVopInst& vop) {
        if (vop.Is(McOp::VInterpMovF32)) {
            return;
        }
        Require(IsVgpr(vop.GetSrc(1)), "an interpolation coordinate outside vector registers");
        if (vop.Is(McOp::VInterpP1lvF16, McOp::VInterpP2F16)) {
            Require(IsVgpr(vop.GetSrc(2)), "an interpolation operand outside vector registers");
        }
    }

    void CheckScalarAlu() {
        if (!HasHwOpcode()) {
            Fault("no hardware opcode on this generation");
            return;
        }
        std::set<uint64_t> literals;
        std::set<std::pair<const void*, uint32_t>> scalars;
        // This loop is needed because CountReads accepts vector registers, which are legal for the
        // vector unit. Scalar registers have no limit on their number here; only literals do.
        for (uint32_t i = 0; i < inst_.FixedSrcCount(); ++i) {
            Require(!IsVgpr(inst_.GetSrc(i)), "the scalar unit reads a vector register");
        }
        CountReads(inst_.FixedSrcCount(), literals, scalars);
        Require(literals.size() <= 1, "two literals");
    }

    // A missing source passes, so callers may name a data slot that the instruction leaves empty.
    // A constant or a 2-byte access fails.
    void CheckData(uint32_t i) {
        if (inst_.GetSrc(i)) {
            Require(IsWholeVgpr(inst_, i), "data outside whole vector registers");
        }
    }

    // Tries the instruction classes in turn. Stored or atomic data sits in source 1 for data-share
    // instructions, with a possible second operand in source 2, and in source 2 for buffer, image
    // and flat ones.
    void CheckMemory() {
        if (const auto* ds = inst_.TryAs<McDsInst>()) {
            // These opcodes are let through before the address test, since they take no address
            // from a vector register.
            if (inst_.Is(McOp::DsAppend, McOp::DsConsume, McOp::DsGwsSemaP, McOp::DsGwsSemaV)) {
                return;
            }
            Require(IsVgpr(ds->GetSrc(0)), "a data-share address outside vector registers");
            if (inst_.IsStore() || inst_.IsAtomic()) {
                CheckData(1);
                if (inst_.Kind() != DsGws && inst_.FixedSrcCount() > 2) {
                    CheckData(2);
                }
            }
            return;
        }
        if (const auto* buffer = inst_.TryAs<McBufferInst>()) {
            // A cache invalidation shares the buffer class but has no address or data to test.
            if (inst_.Kind() == CacheInv) {
                return;
            }
            Require(!buffer->HasVectorAddress() || IsVgpr(buffer->GetSrc(0)), "a buffer address outside registers");
            const McOperand* offset = buffer->GetSrc(1);
            // The offset field can name an inline constant but has no literal: 64 passes, while 65
            // must first be put in a scalar register.
            Require(
                !offset || IsScalarRegister(offset) || (offset->IsImmediate() && IsInline(*offset, false, generation_)),
                "a scalar offset that is neither a register nor an inline constant");
            if (inst_.IsStore() || inst_.IsAtomic()) {
                CheckData(2);
            }
            return;
        }
        if (inst_.TryAs<McImageInst>()) {
            Require(IsVgpr(inst_.GetSrc(0)), "an image address outside vector registers");
            if (inst_.IsStore() || inst_.IsAtomic()) {
                CheckData(2);
            }
            return;
        }
        if (inst_.TryAs<McFlatInst>()) {
            switch (inst_.Kind()) {
            case FlatLoad:
            case FlatStore:
            case FlatAtomic:
                Require(IsVgpr(inst_.GetSrc(0)) && inst_.GetSrcAccessSize(0) == 8,
                        "a flat address of other than 8 bytes");
                break;
            case GlobalLoad:
            case GlobalStore:
            case GlobalAtomic:
                Require(IsVgpr(inst_.GetSrc(0)) || IsVgpr(inst_.GetSrc(1)), "a global access without a vector offset");
                break;
            // The remaining flat kinds are scratch accesses, whose source 1 may not be an
            // immediate.
            default: Require(!inst_.SrcIsImm(1), "a constant scalar offset of scratch"); break;
            }
            if (inst_.IsStore() || inst_.IsAtomic()) {
                CheckData(2);
            }
            return;
        }
        if (inst_.Kind() == SmemLoad || inst_.Kind() == SmemStore) {
            return CheckScalarMemory();
        }
        if (const auto* exp = inst_.TryAs<McExportInst>()) {
            CheckExport(*exp);
        }
    }

    // Tests base, offset and size of a scalar load or store. The size comes from the destination
    // for a load and from source 3 for a store.
    void CheckScalarMemory() {
        Require(IsScalarRegister(inst_.GetSrc(0)), "a scalar memory base outside scalar registers");
        if (inst_.SrcIsImm(1)) {
            const uint32_t offset = inst_.SrcImm(1);
            // A Gen14 load takes any 32-bit offset. Otherwise the limit is exclusive: 0xFFFFF is
            // the largest from Gen15 on and 0x3FF before it, which also binds a Gen14 store.
            const bool fits = inst_.Kind() == SmemLoad && generation_ == McGeneration::Gen14
                                  ? true
                                  : offset < (generation_ >= McGeneration::Gen15 ? 0x100000u : 0x400u);
            Require(fits, "a scalar memory offset that its field cannot hold");
        } else {
            Require(IsScalarRegister(inst_.GetSrc(1)), "a scalar memory offset outside scalar registers");
        }
        Require(inst_.SrcIsImm(2) && inst_.SrcImm(2) == 0, "a second offset");
        // Bytes are rounded up to dwords, and the count must be a power of two. A 16-byte load
        // gives 4 and passes, a 12-byte one gives 3 and fails, and a 32-byte store gives 8, above
        // the store limit of 4. Zero has no bit set and fails too.
        const uint32_t dwords =
            inst_.Kind() == SmemLoad ? (inst_.GetDst()->size + 3u) / 4 : (inst_.GetSrcAccessSize(3) + 3u) / 4;
        const uint32_t largest = inst_.Kind() == SmemLoad ? 16 : 4;
        Require(std::has_single_bit(dwords) && dwords <= largest, "a scalar memory access of that many dwords");
    }

    void CheckExport(const McExportInst& exp) {
        // The range test relies on the 16-bit formats lying next to each other in the enumeration,
        // from Float16 to Sint16.
        const bool halves = exp.halfSources || (exp.format && *exp.format >= ColourExportFormat::Float16 &&
                                                *exp.format <= ColourExportFormat::Sint16);
        for (uint32_t c = 0; c < 4; ++c) {
            if (!exp.HasChannel(c)) {
                continue;
            }
            Require(IsVgpr(exp.GetSrc(c)), "an exported channel outside vector registers");
            if (!halves) {
                Require(IsWholeVgpr(exp, c), "an exported channel that is part of a register");
            }
        }
        if (!halves) {
            return;
        }
        // Channels 0 and 1 share one dword, and 2 and 3 another. Both must come from the same
        // operand, the first in the low half: offsets 4 and 6 pass, 6 and 8 do not. One present
        // channel is enough to ask for the pair, but without a format an unpaired one is accepted.
        for (uint32_t c : {0u, 2u}) {
            if (exp.HasChannel(c) || exp.HasChannel(c + 1)) {
                const bool paired = exp.GetSrc(c) == exp.GetSrc(c + 1) && exp.GetSrcAccessSize(c) == 2 &&
                                    exp.GetSrcAccessSize(c + 1) == 2 && exp.GetSrcByteOffset(c) % 4 == 0 &&
                                    exp.GetSrcByteOffset(c + 1) == exp.GetSrcByteOffset(c) + 2;
                Require(paired || !exp.format, "16-bit channels that do not share a dword in order");
            }
        }
    }

    const McInst& inst_;
    const McIsa& isa_;
    const McGeneration generation_;
    std::ostringstream faults_;
};

}  // namespace

// The instruction must already sit in a block of a function, because the target's instruction set
// is reached through them.
std::string CheckEncodable(const McInst& inst) {
    return Checker(inst, inst.Block()->Func().Compiler().GetHwInfo()).Check();
}

std::string CheckEncodable(const McFunc& func) {
    std::string faults;
    for (const McBlock* block : func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            faults += CheckEncodable(*inst);
        }
    }
    return faults;
}

}  // namespace yub::test

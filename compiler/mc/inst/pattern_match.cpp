// Compares an instruction with one of a peephole pattern, field by field.

#include "compiler/mc/inst/pattern_leeway.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/isa/mc_isa.h"

namespace yub::sc {
namespace {

// Decides whether a candidate instruction may stand where a pattern instruction is expected.
// FitsPatternNode compares flags and operand counts, then hands the pair to a temporary
// FieldMatcher, which goes through the fields group by group and stops at the first difference
// that the leeway does not free. FitsAsTwinOf puts the conditions for a scalar twin in front of
// the same path. SrcModifiersMatch is a separate question about one pair of sources, which the
// matcher does not ask. The matcher holds references only, so its four arguments must outlive it.
class FieldMatcher {
public:
    FieldMatcher(const McInst& pattern, const McInst& candidate, const McPatternLeeway& leeway, const McIsa& isa)
        : pattern_(pattern),
          candidate_(candidate),
          leeway_(leeway),
          isa_(isa),
          patternKind_(pattern.Kind()),
          candidateKind_(candidate.Kind()) {}

    // Each group answers true when the two kinds do not share its class, so a pair without common
    // fields matches here. The checks have no side effects, and their order affects only the
    // speed.
    bool Matches() const {
        return ConditionMatches() && VectorAluMatches() && MemoryMatches() && ImageMatches() && ExportMatches() &&
               OthersMatch();
    }

private:
    // A field counts only between instructions that both have it: a pattern may stand for its scalar twin.
    template <typename T>
    bool Both() const {
        return T::Covers(patternKind_) && T::Covers(candidateKind_);
    }
    template <typename T>
    static const T& As(const McInst& inst) {
        // The cast is unchecked. It is valid only once Both<T>() has held, which is why each
        // caller tests that first.
        return static_cast<const T&>(inst);
    }

    template <typename Value>
    bool Same(const Value& a, const Value& b, McField field) const {
        // Equal values pass without a look at the leeway; a set bit only excuses a difference.
        return a == b || leeway_.fields.Has(field);
    }

    template <typename T, typename Value>
    bool Same(Value T::*member, McField field) const {
        // T is deduced from the member pointer, so it is the class that declares the member, even
        // if the pointer is written with the name of a derived class. Both therefore tests the
        // declaring class.
        return !Both<T>() || Same(As<T>(pattern_).*member, As<T>(candidate_).*member, field);
    }

    template <typename T, typename Record, typename Value>
    bool Same(Record T::*record, Value Record::*member, McField field) const {
        // For a member of a record held by the instruction. Each member has its own leeway bit, so
        // one may be left open while its neighbours must still agree.
        return !Both<T>() || Same(As<T>(pattern_).*record.*member, As<T>(candidate_).*record.*member, field);
    }

    // Only compares, scalar compares and control instructions have a condition; any other has none.
    static bool HasCondition(McKind kind) {
        return kind == McKind::Vopx || kind == McKind::Sopc || kind == McKind::Control;
    }
    bool ConditionMatches() const {
        // Unlike the other fields, this one is compared as soon as either side has a condition.
        // The side without one reports McCond::Never, so a scalar compare with a real condition
        // does not match an instruction without any unless Condition is open.
        return (!HasCondition(patternKind_) && !HasCondition(candidateKind_)) ||
               Same(pattern_.ConditionCode(), candidate_.ConditionCode(), McField::Condition);
    }

    template <typename T>
    bool DenormModeMatches() const {
        if (!Both<T>() || leeway_.fields.Has(McField::DenormMode)) {
            return true;
        }
        const T& a = As<T>(pattern_);
        const T& b = As<T>(candidate_);
        // The rewrite keeps the pattern's treatment of denormals, so the candidate must admit every treatment that
        // the pattern instruction admits.
        bool sensitive = isa_.IsDenormSensitive(a.Opcode());
        // One sensitive and one insensitive opcode never match here, whatever their modes. If both
        // are insensitive, the modes are not looked at. The pattern's mode must stay the first
        // argument, because the test has a direction.
        return sensitive == isa_.IsDenormSensitive(b.Opcode()) &&
               (!sensitive || SatisfiesDenormMode(a.denormMode, b.denormMode));
    }

    // Every class of these fields is one of the vector ALU.
    bool VectorAluMatches() const {
        if (!Both<McVopInst>()) {
            return true;
        }
        // The members of narrower classes can stand in this one chain because each Same tests its
        // own class and passes when either instruction lies outside it.
        return Same(&McVopInst::omod, McField::Omod) && DenormModeMatches<McVopInst>() &&
               Same(&McVopInst::roundMode, McField::RoundMode) && Same(&McVopInst::clamp, McField::Clamp) &&
               Same(&McVopInst::precise, McField::Precise) && Same(&McVopInst::halfMode, McField::HalfMode) &&
               Same(&McInterpInst::highHalf, McField::HighHalf) &&
               Same(&McReceiveLaneInst::skipsActiveTest, McField::SkipsActiveTest) &&
               Same(&McLaneOtherInst::aluOpcode, McField::AluOpcode) &&
               Same(&McLaneOtherInst::pattern, McField::LanePattern) &&
               Same(&McLaneOtherInst::shift, McField::LaneShift) &&
               Same(&McLaneOtherInst::boundCtrl, McField::BoundCtrl);
    }

    bool DsMatches() const {
        if (!Both<McDsInst>()) {
            return true;
        }
        // The pattern's opcode alone decides how offsets are read. A pair operation compares both,
        // each with its own leeway bit; any other compares offset0 under DsOffset and ignores
        // offset1.
        bool offsetsMatch = pattern_.IsLdsPairOp() ? Same(&McDsInst::offset0, McField::DsPairOffset0) &&
                                                         Same(&McDsInst::offset1, McField::DsPairOffset1)
                                                   : Same(&McDsInst::offset0, McField::DsOffset);
        return offsetsMatch && Same(&McDsInst::gds, McField::Gds) && Same(&McDsInst::atomicOp, McField::AtomicOp) &&
               (!pattern_.IsGws() || Same(&McDsInst::quadSwizzle, McField::QuadSwizzle));
    }

    // Every class of these fields is one of the ordered accesses, or of the scalar memory.
    bool MemoryMatches() const {
        // Two ordered accesses or two scalar ones go on. A mixed pair, such as a buffer load and
        // its scalar counterpart, shares no fields here and passes at once.
        if (!Both<McOrderedInst>() && !Both<McSmemInst>()) {
            return true;
        }
        // Some leeway bits serve several classes: AtomicOp frees the operation of DS and of vector
        // memory instructions alike. The glc of scalar memory has a bit of its own, ScalarGlc, so
        // freeing Glc does not free it.
        return Same(&McOrderedInst::order, McField::MemoryOrder) && Same(&McOrderedInst::scope, McField::MemoryScope) &&
               Same(&McFenceInst::barrier, McField::Barrier) && DsMatches() &&
               Same(&McVmemInst::atomicOp, McField::AtomicOp) && Same(&McVmemInst::offset, McField::Offset) &&
               Same(&McVmemInst::glc, McField::Glc) && Same(&McVmemInst::slc, McField::Slc) &&
               Same(&McVmemInst::tfe, McField::Tfe) && Same(&McBufferInst::indexEnable, McField::IndexEnable) &&
               Same(&McBufferInst::offsetEnable, McField::OffsetEnable) &&
               Same(&McBufferInst::addr64, McField::Addr64) && Same(&McBufferLoadInst::lds, McField::Lds) &&
               Same(&McTbufferInst::format, McField::DataFormat) &&
               Same(&McTbufferInst::numFormat, McField::NumberFormat) && Same(&McSmemInst::glc, McField::ScalarGlc);
    }

    bool ImageMatches() const {
        using Image = McImageInst;
        if (!Both<Image>()) {
            return true;
        }
        return Same(&Image::dim, McField::Dimension) && Same(&Image::samplerOverride, McField::SamplerOverride) &&
               Same(&Image::atomicOp, McField::AtomicOp) && Same(&Image::unorm, McField::Unorm) &&
               Same(&Image::glc, McField::Glc) && Same(&Image::slc, McField::Slc) && Same(&Image::tfe, McField::Tfe) &&
               Same(&Image::lwe, McField::Lwe) && Same(&Image::d16, McField::HalfData) &&
               Same(&Image::a16, McField::HalfAddress) &&
               Same(&Image::variant, &McSampleVariant::clamp, McField::Clamp) &&
               Same(&Image::variant, &McSampleVariant::bias, McField::Bias) &&
               Same(&Image::variant, &McSampleVariant::texelOffset, McField::TexelOffset) &&
               Same(&Image::variant, &McSampleVariant::compare, McField::Compare) &&
               Same(&Image::sampleControl, McField::SampleControl);
    }

    bool ExportMatches() const {
        if (!Both<McExportInst>()) {
            return true;
        }
        const McExportInst* a = &As<McExportInst>(pattern_);
        const McExportInst* b = &As<McExportInst>(candidate_);
        // The channel number serves as the source number in the leeway. Channel 2, for example, is
        // freed by bit 4 * 2 + 0 = 8 of srcFields. A channel enabled on both sides or on neither
        // needs no leeway.
        for (uint32_t channel = 0; channel < 4; ++channel) {
            if (a->HasChannel(channel) != b->HasChannel(channel) &&
                !leeway_.Allows(channel, McSrcField::ChannelEnable)) {
                return false;
            }
        }
        return Same(&McExportInst::halfSources, McField::HalfData) &&
               Same(&McExportInst::format, McField::ExportFormat);
    }

    bool OthersMatch() const {
        constexpr auto field = &McDescriptorBfeInst::field;
        // Control instructions carry a denormMode of their own and are not vector ALU
        // instructions, so the check in VectorAluMatches does not reach them.
        return DenormModeMatches<McControlInst>() && Same(&McInitInst::inputKind, McField::InputKind) &&
               Same(&McInitInst::role, McField::InputRole) && Same(&McNoteInst::note, McField::Note) &&
               Same(&McSoppMiscInst::message, McField::Message) && Same(&McSoppMiscInst::stream, McField::Stream) &&
               Same(field, &DescriptorBitField::descriptorBytes, McField::DescriptorBytes) &&
               Same(field, &DescriptorBitField::dword, McField::DescriptorDword) &&
               Same(field, &DescriptorBitField::firstBit, McField::DescriptorFirstBit) &&
               Same(field, &DescriptorBitField::bitCount, McField::DescriptorBitCount);
    }

    const McInst& pattern_;
    const McInst& candidate_;
    const McPatternLeeway& leeway_;
    const McIsa& isa_;
    // The kinds are read once, at construction, so neither instruction may change its kind while
    // the matcher is in use.
    const McKind patternKind_;
    const McKind candidateKind_;
};

}  // namespace

// The receiver is the pattern. The opcodes are not compared here, so a caller has to settle that
// question itself, as FitsAsTwinOf does.
bool McInst::FitsPatternNode(const McInst& candidate, const McPatternLeeway& leeway, const McIsa& isa) const {
    FlagSet<McFlag> compared{McFlag::Volatile, McFlag::KeepCopy};
    // Required counts only if the pattern's opcode yields a float. The leeway is cleared last so
    // that it can free this flag too.
    compared.Set(McFlag::Required, Row().dstType == McDataType::Float);
    compared.Clear(leeway.flags);
    // The candidate may have more operands than the pattern: two pattern sources accept a
    // candidate with three, but not one with a single source.
    return Kind() != McKind::OperandTable && (flags & compared) == (candidate.flags & compared) &&
           NumSrcs() <= candidate.NumSrcs() && NumDsts() <= candidate.NumDsts() &&
           FieldMatcher(*this, candidate, leeway, isa).Matches();
}

// The vector conditions lean on evaluation order: IsPlainForm is false for a vector instruction
// without a destination, so GetDst() is dereferenced only when there is one.
bool McInst::FitsAsTwinOf(McOp opcode, const McInst& candidate, const McPatternLeeway& leeway, const McIsa& isa) const {
    // A vector instruction stands for its scalar twin only as a whole-dword operation: in its plain form, with a 4-byte
    // result. The scalar unit has no modifiers and no float modes, so only what both kinds have is compared.
    if (IsVectorAlu() && (!IsPlainForm() || GetDst()->size != 4)) {
        return false;
    }
    return OpInfo(opcode).scalarTwin == candidate.Opcode() && FitsPatternNode(candidate, leeway, isa);
}

bool McInst::SrcModifiersMatch(uint32_t i, const McInst& candidate, uint32_t j, const McPatternLeeway& leeway) const {
    if (!IsVectorAlu()) {
        // Swaps the roles so that the vector instruction becomes the receiver. The second call
        // cannot swap again, and two instructions outside the vector ALU match at once.
        return !candidate.IsVectorAlu() || candidate.SrcModifiersMatch(j, *this, i, leeway);
    }
    // The leeway frees the modifiers of the pattern's own source, which a commutative candidate may hold at the other
    // of its first two; a scalar twin, which has no modifiers, is judged at its own source.
    const uint32_t freed = candidate.IsVectorAlu() ? i : j;
    // Each modifier is excused by itself. For source 1, Negate is bit 5, Abs bit 6 and PartialRead
    // bit 7 of srcFields. From source 8 on, Allows is false, so the modifiers must be equal.
    return (SrcNegated(i) == candidate.SrcNegated(j) || leeway.Allows(freed, McSrcField::Negate)) &&
           (SrcAbs(i) == candidate.SrcAbs(j) || leeway.Allows(freed, McSrcField::Abs)) &&
           (SrcPartialReadKind(i) == candidate.SrcPartialReadKind(j) || leeway.Allows(freed, McSrcField::PartialRead));
}

}  // namespace yub::sc

// Compares an instruction with one of a peephole pattern, field by field.

#include "compiler/mc/inst/pattern_leeway.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/isa/mc_isa.h"

namespace yub::sc {
namespace {

class FieldMatcher {
public:
    FieldMatcher(const McInst& pattern, const McInst& candidate, const McPatternLeeway& leeway, const McIsa& isa)
        : pattern_(pattern), candidate_(candidate), leeway_(leeway), isa_(isa) {}

    bool Matches() const {
        return Same(pattern_.ConditionCode(), candidate_.ConditionCode(), McField::Condition) && VectorAluMatches() &&
               MemoryMatches() && ImageMatches() && ExportMatches() && OthersMatch();
    }

private:
    template <typename Value>
    bool Same(const Value& a, const Value& b, McField field) const {
        return a == b || leeway_.fields.Has(field);
    }

    // A field counts only between instructions that both have it: a pattern may stand for its scalar twin.
    template <typename T, typename Value>
    bool Same(Value T::*member, McField field) const {
        const T* a = pattern_.TryAs<T>();
        const T* b = candidate_.TryAs<T>();
        return !a || !b || Same(a->*member, b->*member, field);
    }

    template <typename T, typename Record, typename Value>
    bool Same(Record T::*record, Value Record::*member, McField field) const {
        const T* a = pattern_.TryAs<T>();
        const T* b = candidate_.TryAs<T>();
        return !a || !b || Same(a->*record.*member, b->*record.*member, field);
    }

    template <typename T>
    bool DenormModeMatches() const {
        const T* a = pattern_.TryAs<T>();
        const T* b = candidate_.TryAs<T>();
        if (!a || !b || leeway_.fields.Has(McField::DenormMode)) {
            return true;
        }
        bool sensitive = isa_.IsDenormSensitive(a->Opcode());
        return sensitive == isa_.IsDenormSensitive(b->Opcode()) &&
               (!sensitive || SatisfiesDenormMode(b->denormMode, a->denormMode));
    }

    bool VectorAluMatches() const {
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
        bool offsetsMatch = pattern_.IsLdsPairOp() ? Same(&McDsInst::offset0, McField::DsPairOffset0) &&
                                                         Same(&McDsInst::offset1, McField::DsPairOffset1)
                                                   : Same(&McDsInst::offset0, McField::DsOffset);
        return offsetsMatch && Same(&McDsInst::gds, McField::Gds) && Same(&McDsInst::atomicOp, McField::AtomicOp) &&
               (!pattern_.IsGws() || Same(&McDsInst::quadSwizzle, McField::QuadSwizzle));
    }

    bool MemoryMatches() const {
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
        const auto* a = pattern_.TryAs<McExportInst>();
        const auto* b = candidate_.TryAs<McExportInst>();
        for (uint32_t channel = 0; a && b && channel < 4; ++channel) {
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
};

}  // namespace

bool McInst::FitsPatternNode(const McInst& candidate, const McPatternLeeway& leeway, const McIsa& isa) const {
    FlagSet<McFlag> compared{McFlag::Volatile, McFlag::KeepCopy};
    compared.Set(McFlag::Required, Row().dstType == McDataType::Float);
    compared.Clear(leeway.flags);
    return Kind() != McKind::OperandTable && (flags & compared) == (candidate.flags & compared) &&
           NumSrcs() <= candidate.NumSrcs() && NumDsts() <= candidate.NumDsts() &&
           FieldMatcher(*this, candidate, leeway, isa).Matches();
}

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
        return !candidate.IsVectorAlu() || candidate.SrcModifiersMatch(j, *this, i, leeway);
    }
    return (SrcNegated(i) == candidate.SrcNegated(j) || leeway.Allows(j, McSrcField::Negate)) &&
           (SrcAbs(i) == candidate.SrcAbs(j) || leeway.Allows(j, McSrcField::Abs)) &&
           (SrcPartialReadKind(i) == candidate.SrcPartialReadKind(j) || leeway.Allows(j, McSrcField::PartialRead));
}

}  // namespace yub::sc

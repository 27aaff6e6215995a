// A double is a pair of components. DXBC computes up to two results at once and IL one, so each result gets an
// instruction of its own.

#include <boost/container/static_vector.hpp>

#include "driver/shaderxlate/instruction.h"

namespace yub {
namespace {

using enum dxbc::Opcode;

constexpr uint32_t kLowPair = kMaskX | kMaskY;
constexpr uint32_t kHighPair = kMaskZ | kMaskW;

// Whether writing `target` can change what `source` reads, through its indexes too.
bool Aliases(const DxbcOperand& source, const DxbcOperand& target) {
    return (source.type == target.type && source.ImmediateIndex(0) == target.ImmediateIndex(0)) ||
           std::ranges::any_of(source.indexes, [&](const DxbcOperand::Index& index) {
               return index.relative && Aliases(*index.relative, target);
           });
}

class DxbcDoubleInstruction final : public DxbcGenericInstruction {
public:
    using DxbcGenericInstruction::DxbcGenericInstruction;

    void Translate() override;

private:
    struct Result {
        uint32_t mask;
        bool fromSecondValue;
    };
    using Results = boost::container::static_vector<Result, 4>;

    bool WritesDoubles() const;
    Results SplitResults() const;
    IlSrcOperand SecondValue(unsigned position, const IlSrcOperand& source) const;
};

void DxbcDoubleInstruction::Translate() {
    const IlDstOperand target = TranslateDst(0);
    boost::container::static_vector<IlSrcOperand, 3> sources;
    bool aliased = false;
    for (unsigned position = 1; position < OperandCount(); ++position) {
        sources.push_back(TranslateSrc(position));
        aliased = aliased || Aliases(Operand(position), Operand(0));
    }

    // A pair of doubles goes through a temporary when the first result could overwrite the sources of the second.
    // 32-bit results always do when a source names the destination: the second and later results read the swizzled
    // second double, whose components an earlier result may have written.
    const Results results = SplitResults();
    const bool throughTemp = aliased && (WritesDoubles() ? results.size() > 1 : !results.empty());
    const IlDstOperand dst = throughTemp ? IlDstOperand::Temp(owner_.NewTemp()) : target;
    for (const Result& result : results) {
        IlInstruction instruction(Info().ilOp, dst.Masked(result.mask));
        if (opcode_ == DRcp) {
            instruction.Set(il::alu::kZeroOp, sc::IlZeroOp::Infinity);
        }
        for (unsigned i = 0; i < sources.size(); ++i) {
            instruction.AddSource(result.fromSecondValue ? SecondValue(i + 1, sources[i]) : sources[i]);
        }
        EmitResult(instruction);
    }
    if (throughTemp) {
        EmitPrecise({IlOp::Mov, target, {IlSrcOperand::Temp(dst.Number())}});
    }
}

bool DxbcDoubleInstruction::WritesDoubles() const {
    switch (opcode_) {
    case DEq:
    case DGe:
    case DLt:
    case DNe:
    case DtoF:
    case DtoI:
    case DtoU: return false;
    default: return true;
    }
}

// A double result takes the values in its own place; 32-bit results take them in turn.
DxbcDoubleInstruction::Results DxbcDoubleInstruction::SplitResults() const {
    const uint32_t mask = Operand(0).WriteMask();
    Results results;
    if (WritesDoubles()) {
        for (uint32_t pair : {kLowPair, kHighPair}) {
            if ((mask & pair) == pair) {
                results.push_back({pair, pair == kHighPair});
            }
        }
    } else {
        for (uint32_t component : {kMaskX, kMaskY, kMaskZ, kMaskW}) {
            if (mask & component) {
                results.push_back({component, !results.empty()});
            }
        }
    }
    return results;
}

IlSrcOperand DxbcDoubleInstruction::SecondValue(unsigned position, const IlSrcOperand& source) const {
    const bool is32Bit = opcode_ == FtoD || opcode_ == ItoD || opcode_ == UtoD || (opcode_ == DMovC && position == 1);
    return is32Bit ? source.Replicated(source.Select(1))
                   : source.Swizzled(source.Select(2), source.Select(3), source.Select(2), source.Select(3));
}

}  // namespace

UniquePtr<DxbcInstruction> CreateDoubleInstruction(DxbcTranslator& owner, dxbc::Opcode opcode) {
    return New<DxbcDoubleInstruction>(owner, opcode);
}

}  // namespace yub

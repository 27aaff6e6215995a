// What a pixel shader is given: attributes to interpolate, and the values that the hardware loads into its first
// vector registers.

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/inputs/declarations.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/layout/stage_layouts.h"

namespace yub::sc {
namespace {

static_assert(std::tuple_size_v<decltype(SystemInputs::pixelValues)> == kPixelValueCount);

class PixelInput {
public:
    PixelInput(HwStageLowering& lowering, const ScInst& inst)
        : lowering_(lowering), layout_(lowering.Layout().As<PixelRegLayout>()), inst_(inst), io_(inst.Payload().io) {}

    void Lower() {
        const ChannelFlags written = inst_.writeMask.Written();
        if (io_.declaredKind == OperandKind::PrimitiveCoord) {
            DeclareAttribute(layout_.maxInputIndex + 1);
        } else if (inst_.DstKind() == OperandKind::LdsParameter) {
            DeclareAttribute(inst_.DstNumber());
        } else if (io_.declaredKind == OperandKind::BarycentricCoord) {
            BindBarycentrics(BarycentricValue(io_.declaredNumber));
        } else if (!written.Empty() && IsPosition(io_.tags[written.First()].semantic)) {
            BindPosition(written);
        } else {
            BindScalars();
        }
    }

private:
    static bool IsPosition(Semantic semantic) {
        return semantic == Semantic::Position || semantic == Semantic::WindowPosition;
    }

    static PixelValue PositionOf(int channel) { return PixelValue{ToUnderlying(PixelValue::PositionX) + channel}; }

    // The layout loads the channels of the position that are read one after another, leaving out those that are not,
    // and each is read at its place among them; every input of the position reads the one declaration of them. A
    // channel that the input does not give the position has no register there: only a program that reads a channel
    // which it never declared has one, and it is refused.
    void BindPosition(ChannelFlags written) const {
        for (int c : written) {
            if (!IsPosition(io_.tags[c].semantic)) {
                lowering_.compiler.Abort(ScStatus::InvalidProgram);
            }
        }
        McInst*& declaration = lowering_.inputs.positionChannels;
        if (!declaration) {
            int first = -1;
            uint32_t loaded = 0;
            for (int c : kAllChannels) {
                if (layout_.Loads(PositionOf(c))) {
                    first = first < 0 ? c : first;
                    ++loaded;
                }
            }
            declaration = Declare(PositionOf(first), loaded);
        }
        lowering_.values.SetLoweredDst(inst_, declaration->GetDst());
    }

    McInst* Declare(const McDst& registers) const {
        McInst* input = lowering_.Prologue().EmitInst(McOp::SysInput, {registers});
        CopyInstAttributes(lowering_, inst_, *input);
        return input;
    }

    McInst* Declare(PixelValue value, uint32_t dwords) const {
        return Declare(
            McDst::Fixed(McOperandKind::VectorReg, static_cast<int32_t>(layout_.RegisterOf(value)), 4 * dwords));
    }

    McValue Loaded(PixelValue value) const {
        McInst*& input = lowering_.inputs.pixelValues[ToUnderlying(value)];
        return input ? input : input = Declare(value, DwordsOf(value));
    }

    void DeclareAttribute(int32_t number) const {
        for (int c : inst_.writeMask.Written()) {
            const McInst* attribute = Declare(McDst::Fixed(McOperandKind::Attribute, kNumChannels * number + c));
            BindChannel(lowering_, inst_, c, attribute->GetDst());
        }
    }

    void BindBarycentrics(PixelValue value) const {
        using enum PixelValue;
        const McValue coordinates = Loaded(value);
        const PixelValue centre = value == PerspectiveCentroid ? PerspectiveCentre : LinearCentre;
        if (!lowering_.inputs.laneSelectCondition || (value != PerspectiveCentroid && value != LinearCentroid) ||
            !layout_.Loads(centre)) {
            return lowering_.values.SetLoweredDst(inst_, coordinates.operand);
        }
        EmitLaneSelectPair(lowering_, Loaded(centre), coordinates, inst_);
    }

    // Several of these may share an input, each in a channel of its own.
    void BindScalars() const {
        for (int c : inst_.writeMask.Written()) {
            const McValue value = ScalarOf(io_.tags[c].semantic);
            if (!value) {
                return BindBarycentrics(FirstBarycentrics());
            }
            BindChannel(lowering_, inst_, c, value.operand);
        }
    }

    // Empty for what has to be interpolated.
    McValue ScalarOf(Semantic semantic) const {
        const auto ancillaryField = [&](uint32_t first, uint32_t count) {
            const McValue ancillary = Loaded(PixelValue::Ancillary);
            return lowering_.Prologue().BfeU32(ancillary, first, count);
        };
        switch (semantic) {
        case Semantic::SampleCoverage: return Loaded(PixelValue::SampleCoverage);
        case Semantic::Face:
        case Semantic::IsFrontFace: return Loaded(PixelValue::FrontFace);
        case Semantic::BarycentricCoord: return Loaded(PixelValue::LineStipple);
        case Semantic::PrimitiveType: return ancillaryField(0, 2);
        case Semantic::SampleIndex: return ancillaryField(8, 4);
        case Semantic::VertexAddress: return ancillaryField(16, 11);
        default: return {};
        }
    }

    // The set-up has seen to it that there are some.
    PixelValue FirstBarycentrics() const {
        uint32_t number = 0;
        while (!layout_.Loads(BarycentricValue(number))) {
            ++number;
        }
        return BarycentricValue(number);
    }

    HwStageLowering& lowering_;
    const PixelRegLayout& layout_;
    const ScInst& inst_;
    const InterfacePayload& io_;
};

}  // namespace

void EmitLaneSelectPair(HwStageLowering& lowering, const McValue& first, const McValue& second, const ScInst& inst) {
    McOperand* condition = lowering.inputs.laneSelectCondition;
    McBuilder b = lowering.Builder();
    const std::array pair{b.Select(condition, first.Dword(0), second.Dword(0)).operand,
                          b.Select(condition, first.Dword(1), second.Dword(1)).operand};
    lowering.values.Forget(inst);
    // A pair in x and y, or in z and w.
    for (int c : inst.writeMask.Written()) {
        BindChannel(lowering, inst, c, pair[c % 2]);
    }
}

void LowerInputDecl(HwStageLowering& lowering, const ScInst& inst) {
    if (lowering.Stage() != ShaderStage::Pixel) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    PixelInput(lowering, inst).Lower();
}

}  // namespace yub::sc

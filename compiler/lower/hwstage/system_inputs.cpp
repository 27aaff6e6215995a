/*
 * Creates the scalar registers that the hardware fills before the program starts, and numbers them
 * in a second step. EmitEntryInputs puts the ones that the hardware stage needs into
 * HwStageLowering::inputs, still without numbers, and other lowerings may add to them through
 * NewSystemInput. PlaceSystemInputs then walks that structure in the hardware's order, from the
 * end of the user data. It has to run after the last input is made and once userDataEnd is final,
 * since one more input in the middle moves all that follow.
 */
#include "compiler/lower/hwstage/system_inputs.h"

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// Its readers must not be pointed at the input itself, which is no m0.
McInst* MoveNewInputToM0(HwStageLowering& lowering) {
    // The caller keeps the move, not the input. InputOf finds the input again through the move's
    // source when the registers are numbered.
    McInst* input = NewSystemInput(lowering);
    return lowering.Builder().WithFlags(McFlag::KeepCopy).EmitInst(McOp::SMovB32, {McDst::M0()}, {input});
}

void EmitStreamOutInputs(HwStageLowering& lowering) {
    // As the operand of s_bfe: the seven bits from bit 16.
    constexpr uint32_t kVertexCountField = 7 << 16 | 16;

    SystemInputs& inputs = lowering.inputs;
    inputs.waveConfig = NewSystemInput(lowering);
    inputs.streamOutIndex = NewSystemInput(lowering);

    McBuilder b = lowering.Builder();
    // A lane passes when its index is below the count: a configuration of 0x00050000 gives 5, so
    // lanes 0 to 4 are true.
    const McValue vertexCount = b.Emit(McOp::SBfeU32, inputs.waveConfig, kVertexCountField);
    const McValue lane = b.LaneIndex();
    inputs.streamOutLanes = b.CompareU32(McCond::Less, lane, vertexCount).Def();

    for (const ScStreamOutEntry& entry : lowering.client.streamOut.Entries()) {
        if (entry.buffer >= kStreamOutBufferCount) {
            lowering.compiler.Abort(ScStatus::InvalidProgram);
        }
        // Several entries may name one buffer, and only the first of stream 0 makes its input. The
        // check above must come first, because the buffer indexes the array here.
        if (McInst*& offset = inputs.streamOutOffsets[entry.buffer]; entry.stream == 0 && !offset) {
            // From dwords to bytes: 16 becomes 64. The shift is what is kept, and InputOf gets
            // back to the input below it.
            offset = b.ScalarShl(NewSystemInput(lowering), 2).Def();
            lowering.Layout().As<VertexRegLayout>().streamOutBuffers[0] |= 1u << entry.buffer;
        }
    }
}

void EmitPixelInputs(HwStageLowering& lowering) {
    using enum PixelValue;
    McInst* primitiveMask = MoveNewInputToM0(lowering);
    primitiveMask->sourcePos = McSourcePos::Generated();
    lowering.inputs.primitiveMaskM0 = primitiveMask;

    // Given both, the hardware leaves the centroid out where it is the centre, and says so in the mask's top bit.
    const PixelRegLayout& layout = lowering.Layout().As<PixelRegLayout>();
    // If neither pair is loaded in full, laneSelectCondition stays null.
    if ((layout.Loads(PerspectiveCentre) && layout.Loads(PerspectiveCentroid)) ||
        (layout.Loads(LinearCentre) && layout.Loads(LinearCentroid))) {
        McBuilder b = lowering.Builder();
        // The mask becomes the high half of a 64-bit value, and the shift by 63 copies its top bit
        // into every lane's bit: 0x80000000 gives all ones, 0x7fffffff gives zero.
        const McValue wide = b.MergeTo(McDst::Scalar(8), {0, primitiveMask->Src(0)});
        lowering.inputs.laneSelectCondition = b.EmitTo(McDst::Scalar(8), McOp::SAshrI64, wide, 63).operand;
    }
}

// The input that a move or a shift reads.
McInst* InputOf(const McInst* inst) {
    // Null for an input that was never made, which the cursor's methods accept.
    return inst ? inst->SrcDef(0) : nullptr;
}

// Hands out the scalar registers that follow the user data.
class InputCursor {
public:
    explicit InputCursor(uint32_t first) : next_(first) {}

    // An input that the hardware loads only when it is asked to.
    void PlaceOptional(McInst* input) {
        // A missing input was not asked for, so the hardware loads nothing and the next input
        // takes this number. A present one advances by its width: three dwords at 8 leave the
        // cursor at 11.
        if (input) {
            const McOperand* dst = input->GetDst();
            input->SetDst(0, McOperandKind::ScalarReg, static_cast<int32_t>(next_), dst->size);
            next_ += dst->Dwords();
        }
    }
    // One that takes its register even if nothing reads it.
    void Place(McInst* input) {
        PlaceOptional(input);
        // A missing input still uses up one register. If a hull shader never made its offchip
        // offset and the cursor is at 8, the next input gets 9.
        next_ += input ? 0 : 1;
    }

    uint32_t Next() const { return next_; }

private:
    uint32_t next_;
};

// The order of the calls is the order of the registers, so they cannot be swapped freely. The
// switch goes by hardware stage, while `readsOffchip` asks for the shader stage, since a domain
// shader can run as either Export or Vertex.
void PlaceStageInputs(const HwStageLowering& lowering, InputCursor& cursor) {
    const SystemInputs& inputs = lowering.inputs;
    const bool offchip = lowering.target.OffchipMode() != TessOffchipMode::OnChip;
    const bool readsOffchip = offchip && lowering.Stage() == ShaderStage::Domain;
    switch (lowering.client.stage) {
    case HwStage::Local: break;
    case HwStage::Hull:
        if (offchip) {
            cursor.Place(inputs.offchipOffset);
        }
        cursor.PlaceOptional(inputs.groupInfo);
        cursor.Place(inputs.tessFactorOffset);
        break;
    case HwStage::Export:
        if (readsOffchip) {
            cursor.Place(inputs.offchipOffset);
            cursor.Place(inputs.waveConfig);
        }
        cursor.Place(inputs.inputRingOffset);
        break;
    case HwStage::Geometry:
        cursor.Place(inputs.outputRingOffset);
        cursor.Place(InputOf(inputs.geometryWaveM0));
        break;
    case HwStage::Vertex:
        if (readsOffchip || lowering.target.IsStreamOutEnabled()) {
            cursor.Place(inputs.waveConfig);
        }
        cursor.PlaceOptional(inputs.streamOutIndex);
        // By buffer number, whatever the order in which the stream-out entries made them.
        for (const McInst* offset : inputs.streamOutOffsets) {
            cursor.PlaceOptional(InputOf(offset));
        }
        if (readsOffchip) {
            cursor.Place(inputs.offchipOffset);
        }
        cursor.PlaceOptional(inputs.waveId);
        break;
    case HwStage::Pixel:
        cursor.Place(InputOf(inputs.primitiveMaskM0));
        cursor.PlaceOptional(inputs.waveId);
        break;
    case HwStage::Compute:
        cursor.PlaceOptional(inputs.groupId);
        cursor.PlaceOptional(inputs.groupInfo);
        break;
    }
}

// The vector registers that the hardware may write whether or not the shader reads them.
uint32_t PreloadedVectorRegisters(ShaderStage stage) {
    // Pixel shaders get 0 here because SettlePixelRegisters has already raised their count from
    // the values they load.
    return VertexRegLayout::Covers(stage) ? 4 : stage == ShaderStage::Compute ? 3 : 0;
}

}  // namespace

McInst* NewSystemInput(HwStageLowering& lowering) {
    return lowering.Prologue().EmitInst(McOp::SysInput, {McDst::Fixed(McOperandKind::ScalarReg)});
}

void EmitEntryInputs(HwStageLowering& lowering) {
    SystemInputs& inputs = lowering.inputs;
    switch (lowering.client.stage) {
    case HwStage::Hull: inputs.tessFactorOffset = NewSystemInput(lowering); break;
    case HwStage::Export: inputs.inputRingOffset = NewSystemInput(lowering); break;
    case HwStage::Geometry:
        inputs.outputRingOffset = NewSystemInput(lowering);
        inputs.geometryWaveM0 = MoveNewInputToM0(lowering);
        break;
    case HwStage::Vertex:
        // EmitStreamOutInputs casts the layout to VertexRegLayout, so a shader with another kind
        // of layout must not get there.
        if (lowering.Layout().IsVertexLike() && lowering.target.IsStreamOutEnabled()) {
            EmitStreamOutInputs(lowering);
        }
        break;
    case HwStage::Pixel:
        // The hardware stage alone does not settle it: EmitPixelInputs needs a PixelRegLayout.
        if (lowering.Stage() == ShaderStage::Pixel) {
            EmitPixelInputs(lowering);
        }
        break;
    case HwStage::Local:
    case HwStage::Compute: break;
    }
}

void PlaceSystemInputs(HwStageLowering& lowering) {
    const SystemInputs& inputs = lowering.inputs;
    InputCursor cursor(lowering.userDataEnd);
    PlaceStageInputs(lowering, cursor);
    // Comes after the stage's own inputs in every stage.
    cursor.PlaceOptional(inputs.scratchOffset);
    if (inputs.activeMask) {
        // Takes no number from the cursor: it is the 8 bytes of EXEC.
        inputs.activeMask->SetDst(0, McOperandKind::Exec, 0, 8);
    }

    ShaderRegLayout& layout = lowering.Layout();
    layout.loadsWaveInfo = inputs.waveId || inputs.groupInfo;
    // The cursor stands one past the last register, which makes it the count: user data up to 8
    // and three inputs of one dword give 11.
    layout.RaiseScalarRegisters(cursor.Next());
    layout.RaiseVectorRegisters(PreloadedVectorRegisters(lowering.Stage()));
}

}  // namespace yub::sc

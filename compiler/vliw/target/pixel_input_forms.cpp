// The pixel inputs that the VLIW hardware delivers in forms of its own: each is declared as it arrives, and the
// entry block turns it back into what the shader reads. Runs right after translation, before any pass has looked at
// the readers of the inputs.
//
// What arrives, in each register of the usage named:
// - the point-sprite register (PrimitiveCoordinate): the sprite coordinates in z and w, whose signs do not belong to
//   them, and in the sign bits of y and z whether the primitive is a point and whether it is a line;
// - the primitive-type register (PrimitiveType), when no sprite coordinates are read: the same two sign bits;
// - the fog (Fog): its value in x;
// - the face (Face): its value in w;
// - the pixel address (PixelAddress): all four channels as they are.

#include "compiler/core/compiler.h"
#include "compiler/include/client_hw_info.h"
#include "compiler/mc/target/stage/editing.h"
#include "compiler/mc/target/stage/pixel_inputs.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

// Where the hardware puts the point and line flags: the sign bit.
constexpr uint32_t kSignBit = 0x80000000u;

ScInputValue* FindInput(const ScCfg& cfg, OperandKind kind) {
    return static_cast<ScInputValue*>(cfg.valueTable->Find(kind, 0));
}

void TagChannel(ScInst& declaration, int channel, Semantic semantic) {
    declaration.SetChannelTag(channel, semantic, 0, ChannelMode::NoDefault);
}

void TagAllChannels(ScInst& declaration, Semantic semantic) {
    for (int c : kAllChannels) {
        TagChannel(declaration, c, semantic);
    }
}

// A new temporary that all readers of the input read in its place.
IrReg Interpose(ScOperand& input) {
    ScOperand* temp = input.cfg.NewTemp();
    input.ReplaceAllUsesWith(temp);
    return temp;
}

// Every component that reads the input reads its one channel instead.
void ReadOnlyChannel(ScOperand& input, int channel) {
    ForEachRead(input, [&](ScInst& user, int index) {
        IrSrc src = user.Src(index);
        src.swizzle = SwizzleCompose(Swizzle::Broadcast(channel), src.swizzle);
        RebindSrc(user, index, src);
    });
}

// Before each colour export of target 0 the value exported passes through a copy of its own.
void CopyColourExports(ScCfg& cfg) {
    const ArenaVector<ScInst*> exports = CollectInsts(cfg, [](const ScInst& inst) {
        return inst.IsLinked() && inst.DstKind() == OperandKind::ColorExport && inst.DstNumber() == 0 &&
               inst.srcCount >= 1 && inst.SrcValue(1);
    });
    for (ScInst* colour : exports) {
        InstCursor at = InstCursor::Before(*colour);
        const IrReg copy = at.NewTemp();
        at.Emit(IrOp::ExportCopy, copy.Write(kWriteAll), {IrSrc(colour->SrcValue(1))});
        IrSrc src = colour->Src(1);
        src.reg = copy;
        RebindSrc(*colour, 1, src);
    }
}

}  // namespace

void VliwTarget::FixPixelInputs(ScCfg& cfg) {
    const IrBuilder entry(cfg, cfg.entryBlock);
    ScInputValue* coord = FindInput(cfg, OperandKind::PrimitiveCoord);
    if (coord) {
        TagAllChannels(*coord->declInst, Semantic::PrimitiveCoord);
        const IrReg result = Interpose(*coord);
        entry.Mov(result.Write("xy"), IrSrc(coord, "zwww").Abs());
    }
    if (ScInputValue* type = FindInput(cfg, OperandKind::PrimitiveType)) {
        TagAllChannels(*type->declInst, Semantic::PrimitiveType);
        const IrReg result = Interpose(*type);
        // With sprite coordinates the flags come in their register, and the primitive-type register is not read.
        entry.And(result.Write("xy"), IrSrc(coord ? static_cast<ScOperand*>(coord) : type, "yzzz"), kSignBit);
    }
    const ScVliwShaderInterface& options = cfg.compiler.ClientHwInfo().vliw;
    if (options.infoInputStepEnable != 0) {
        if (options.exportStepEnable != 0) {
            CopyColourExports(cfg);
        }
        if (ScInputValue* fog = FindInput(cfg, OperandKind::Fog)) {
            TagChannel(*fog->declInst, kChannelX, Semantic::Fog);
            ReadOnlyChannel(*fog, kChannelX);
        }
    }
    if (ScInputValue* face = FindInput(cfg, OperandKind::Face)) {
        TagChannel(*face->declInst, kChannelW, Semantic::Face);
        ReadOnlyChannel(*face, kChannelW);
    }
    if (ScInputValue* address = FindInput(cfg, OperandKind::PixelAddress)) {
        TagAllChannels(*address->declInst, Semantic::VertexAddress);
    }
    AdjustWindowPositionInput(cfg);
}

}  // namespace yub::sc

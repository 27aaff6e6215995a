/*
 * Gives register and memory values their index and the instruction that defines them when no write
 * reaches a read. MakeDefinition places a declaration in the block it is given, except that
 * temporaries other than vertex inputs share the CFG's one default definition. In a geometry
 * shader, memory visible outside also gets a final read in the exit block as soon as its value is
 * made.
 */
#include "compiler/ir/values/register_values.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"
#include "support/bits.h"

namespace yub::sc {

ScTempValue::ScTempValue(ScCfg& cfg, OperandKind kind, int32_t number) : ScOperand(cfg, kind, number) {
    index = tempIndex = cfg.compiler.ir.nextTempIndex++;
}

ScVnKey* ScTempValue::MakeDefinition(ScBlock& block) {
    if (kind == OperandKind::VertexInput) {
        return Declare(block, cfg.Target().MakeVertexInput(number));
    }
    return cfg.GetDefaultValueKey(block);
}

ScVnKey* ScVxValue::MakeDefinition(ScBlock& block) {
    return Declare(block, NewInst(IrOp::VertexInput));
}

ScVnKey* ScSpecialRegValue::MakeDefinition(ScBlock& block) {
    return Declare(block, NewInst(IrOp::DeclareResource));
}

ScSlotValue::ScSlotValue(ScCfg& cfg, OperandKind kind, int32_t number) : ScOperand(cfg, kind, number) {
    // The kind sits above the low 16 bits, so kind code 3 with number 5 gives 196613. Two kinds
    // cannot collide while numbers stay within 0 to 65535.
    index = static_cast<int32_t>((ToUnderlying(kind) << 16) + static_cast<uint32_t>(number));
}

ScVnKey* ScSlotValue::MakeDefinition(ScBlock& block) {
    return Declare(block, NewInst(IrOp::SystemValue));
}

ScMemValue::ScMemValue(ScCfg& cfg, OperandKind kind, int32_t number) : ScOperand(cfg, kind, number) {
    FixRegister(number);
    // Scratch memory and constant buffers get no read at the exit, even in a geometry shader.
    const bool visibleOutside =
        kind != OperandKind::Scratch && kind != OperandKind::ConstBuffer && kind != OperandKind::ConstBufferRange;
    if (cfg.compiler.Stage() != ShaderStage::Geometry || !visibleOutside) {
        return;
    }
    // A geometry shader's writes are no roots; reading the last of them at the exit keeps the chain alive.
    ScInst* finalRead = ScInst::CreateWith1Src(cfg.Target().InterfaceOpcode(), this, "x", this, "xxxx", &cfg.compiler);
    AddRef(finalRead);
    AddUser(1, finalRead);
    cfg.WorkSetInsert(finalRead);
    cfg.exitBlock->AppendInst(finalRead);
}

ScVnKey* ScMemValue::MakeDefinition(ScBlock& block) {
    return Declare(block, NewInst(IrOp::DeclareResource));
}

}  // namespace yub::sc

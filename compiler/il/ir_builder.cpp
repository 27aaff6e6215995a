#include "compiler/il/ir_builder.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/core/debug_info_tracker.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

void StoreReg(ScInst& inst, int index, const IrReg& reg) {
    if (reg.value) {
        inst.SetOperand(index, reg.value);
    } else {
        inst.SetOperandNumKind(index, reg.number, reg.kind);
        inst.Operand(index).value = nullptr;
    }
}

void RecordDebugChannels(ScCfg& cfg, const ScInst& inst) {
    if (inst.DstKind() != OperandKind::Temp || inst.DstNumber() < 0) {
        return;
    }
    const auto bytePosition = static_cast<int32_t>(sizeof(uint32_t) * inst.srcPos.offset);
    for (int c : inst.writeMask.Written()) {
        cfg.debugInfoTracker->Record(static_cast<int32_t>(inst.id), inst.DstNumber(), c, bytePosition);
    }
}

}  // namespace

IrReg::IrReg(ScOperand* value) : value(value) {
    if (value) {
        kind = value->kind;
        number = value->GetNumber();
    }
}

IrReg IrReg::Of(const OperandRecord& record) {
    return record.value ? IrReg(record.value) : IrReg(record.kind, record.number);
}

void IrDst::StoreIn(ScInst& inst) const {
    if (reg) {
        StoreReg(inst, 0, reg);
        inst.writeMask = mask;
    }
}

IrSrc IrSrc::Ints(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    constexpr auto kInt = LiteralComponent::Int;
    return LiteralComponents{kInt(x), kInt(y), kInt(z), kInt(w)};
}

IrSrc IrSrc::Floats(float x, float y, float z, float w) {
    return LiteralVec4::InitFloats(x, y, z, w).ToFloatComponents();
}

IrSrc IrSrc::Read(Swizzle through) const {
    IrSrc result = *this;
    result.swizzle = SwizzleCompose(swizzle, through);
    return result;
}

IrSrc IrSrc::Negated() const {
    IrSrc result = *this;
    result.negate = !negate;
    return result;
}

IrSrc IrSrc::Abs() const {
    IrSrc result = *this;
    result.abs = true;
    result.negate = false;
    return result;
}

void IrSrc::StoreIn(ScInst& inst, int index) const {
    if (literal) {
        inst.SetSrcSwizzle(index, kIdentitySwizzle);
        inst.SetSrcLiteral(index, *literal);
        inst.SetSrcSwizzle(index, SwizzleCompose(inst.GetSrcSwizzle(index), swizzle));
    } else if (reg) {
        StoreReg(inst, index, reg);
        inst.SetSrcSwizzle(index, swizzle);
    } else {
        return;
    }
    inst.SetSrcNegate(index, negate);
    inst.SetSrcAbs(index, abs);
}

bool EmitInst(ScCfg& cfg, ScInst* inst, ScBlock* block) {
    if (block->IsBreak() || block->IsContinue()) {
        return true;
    }
    block->AppendInst(inst);
    if (cfg.compiler.WantsDebugInfo()) {
        RecordDebugChannels(cfg, *inst);
    }
    inst->BindOperands();
    return false;
}

IrBuilder IrBuilder::Following(ScCfg& cfg, ScBlock* const& cursor) {
    IrBuilder builder(cfg, nullptr);
    builder.cursor_ = &cursor;
    return builder;
}

IrReg IrBuilder::NewTemp() const {
    return cfg_->NewTemp();
}

ScInst* IrBuilder::Make(IrOp opcode, const IrDst& dst, Srcs srcs) const {
    ScInst* inst = ScInst::Create(opcode, &cfg_->compiler);
    dst.StoreIn(*inst);
    int index = 0;
    for (const IrSrc& src : srcs) {
        src.StoreIn(*inst, ++index);
    }
    inst->srcCount = std::max(inst->srcCount, index);
    return inst;
}

ScInst* IrBuilder::Place(ScInst* inst) const {
    if (list_) {
        list_->PushBack(inst);
    } else {
        EmitInst(*cfg_, inst, cursor_ ? *cursor_ : block_);
    }
    return inst;
}

IrChannel IrBuilder::Compute(IrOp opcode, Srcs srcs) const {
    const IrChannel result = NewTemp().X();
    Emit(opcode, result, srcs);
    return result;
}

IrSrc IrBuilder::StructureIndexBelowWrap(const IrSrc& index, uint32_t strideUnits) const {
    if (strideUnits <= 1) {
        // An offset inside a structure of one unit is 0: the units are the index, which cannot wrap.
        return index;
    }
    const uint32_t highest = UINT32_MAX / strideUnits - 1;
    return Compute(IrOp::MinU32, {index, static_cast<int32_t>(highest)});
}

ScInst* IrBuilder::LoadConstant(const IrDst& dst, int32_t buffer, const IrSrc& element) const {
    ScInst* load =
        Make(IrOp::LoadConstant, dst, {cfg_->valueTable->GetOrCreate(OperandKind::ConstBuffer, buffer), element});
    load->payload.resource.number = buffer;
    return Place(load);
}

ScInst* IrBuilder::MulSmall(const IrDst& dst, const IrSrc& a, const IrSrc& b) const {
    return Emit(cfg_->Target().PrefersMul24() ? IrOp::MulI24 : IrOp::MulLoI32, dst, {a, b});
}

}  // namespace yub::sc

/*
 * Fills each new temporary in its constructor, by appending instructions to the entry block that
 * read the hardware register holding the value. Scalars ask the target for a register and channel
 * and are spread to every channel, while ScBaryValue takes its own number as the register.
 * ScDomainValue also computes its third coordinate.
 */
#include "compiler/ir/values/system_values.h"

#include "compiler/ir/cfg.h"
#include "compiler/ir/values/entry_builder.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

// PhysicalReg declares the register on first use, ahead of the move that reads it.
void CopyScalar(ScOperand& value, SystemValue which) {
    EntryBuilder b(value.cfg);
    const RegChannel location = value.cfg.Target().LocateSystemValue(which);
    b.Mov(&value, kWriteAll, EntrySrc::Channel(b.PhysicalReg(location.reg), location.channel));
}

}  // namespace

ScBaryValue::ScBaryValue(ScCfg& cfg, OperandKind kind, int32_t number) : ScTempValue(cfg, kind, number) {
    EntryBuilder b(cfg);
    b.Mov(this, kWriteAll, {b.PhysicalReg(number), "xyzw"});
}

ScPrimValue::ScPrimValue(ScCfg& cfg, OperandKind kind, int32_t number) : ScTempValue(cfg, kind, number) {
    CopyScalar(*this, SystemValue::PrimitiveId);
}

ScGsInstanceIdValue::ScGsInstanceIdValue(ScCfg& cfg, OperandKind kind, int32_t number)
    : ScTempValue(cfg, kind, number) {
    CopyScalar(*this, SystemValue::InstanceId);
}

ScOcpIdValue::ScOcpIdValue(ScCfg& cfg, OperandKind kind, int32_t number) : ScTempValue(cfg, kind, number) {
    CopyScalar(*this, SystemValue::OutputControlPointId);
}

// The hardware delivers u and v in x and y.
ScDomainValue::ScDomainValue(ScCfg& cfg, OperandKind kind, int32_t number) : ScTempValue(cfg, kind, number) {
    EntryBuilder b(cfg);
    const RegChannel location = cfg.Target().LocateSystemValue(SystemValue::DomainLocation);
    b.Mov(this, kWriteAll, {b.PhysicalReg(location.reg), "xyzw"});
    // Overwrites z in two steps, and so must come after the move. With u = 0.25 and v = 0.5, z
    // becomes 0.75, then -0.75 + 1 = 0.25.
    b.Emit(IrOp::AddF32, this, "z", {{this, "xxxx"}, {this, "yyyy"}});
    b.Emit(IrOp::AddF32, this, "z", {{this, "zzzz"}, LiteralComponent::Float(1.0f)})->SetSrcNegate(1);
}

}  // namespace yub::sc

// Writes and atomic operations on unordered-access views: one export word each in the control-flow stream, of the
// buffer form (the view, the operation, the data and address registers), run against the view's dwords.

#include <algorithm>
#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/core/option.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/select_codes.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {

namespace {

using vliw::VliwBufferOp;

// The declaration kinds of a view: a view of a format, and a raw or structured one.
constexpr uint32_t kTypedDeclKind = 3;
constexpr uint32_t kUntypedDeclKind = 1;
// An operation that a workaround turns into a typed write.
constexpr uint32_t kOperationCountMask = 20;
// The acknowledgement modes of a buffer word.
constexpr uint32_t kAckNone = 0;
constexpr uint32_t kAckPlain = 1;
constexpr uint32_t kAckSimple = 2;
constexpr uint32_t kAckAfter = 3;
constexpr uint32_t kAddressChannelW = 3;

// Whether an instruction neither reads nor writes a register, so that it may lie between an atomic and the reader
// of the value before it, whose register the atomic's word writes at once.
bool TouchesNoRegister(const ScInst& inst) {
    if (inst.HasDst() && IsRegisterKind(inst.DstKind())) {
        return false;
    }
    for (int i = 1; i <= inst.NumSrcs(); ++i) {
        const ScInst* def = inst.GetOperandDef(i);
        if (def && def->HasDst() && IsRegisterKind(def->DstKind())) {
            return false;
        }
    }
    return true;
}

const ResourceDecl* DeclOf(const ScCfg& cfg, int32_t resource) {
    if (resource < 0 || static_cast<uint32_t>(resource) >= cfg.uavDecls.Size()) {
        return nullptr;
    }
    return &cfg.uavDecls[static_cast<uint32_t>(resource)];
}

uint32_t DeclKindOf(const ScCfg& cfg, int32_t resource) {
    const ResourceDecl* decl = DeclOf(cfg, resource);
    return decl && decl->layout == ResourceLayout::Typed ? kTypedDeclKind : kUntypedDeclKind;
}

// The operations of the atomics, without and with the returned value.
struct BufferOpRow {
    IrOp op;
    uint32_t plain;
    uint32_t returning;
};

constexpr uint32_t Code(VliwBufferOp op) {
    return static_cast<uint32_t>(op);
}
constexpr uint32_t Returning(VliwBufferOp op) {
    return static_cast<uint32_t>(op) | vliw::kBufferOpReturns;
}

constexpr BufferOpRow kBufferOps[] = {
    {IrOp::UavAdd, Code(VliwBufferOp::Add), Returning(VliwBufferOp::Add)},
    {IrOp::UavSub, Code(VliwBufferOp::Sub), Returning(VliwBufferOp::Sub)},
    {IrOp::UavSubRev, Code(VliwBufferOp::SubRev), Returning(VliwBufferOp::SubRev)},
    {IrOp::UavMinI32, Code(VliwBufferOp::MinI32), Returning(VliwBufferOp::MinI32)},
    {IrOp::UavMaxI32, Code(VliwBufferOp::MaxI32), Returning(VliwBufferOp::MaxI32)},
    {IrOp::UavMinU32, Code(VliwBufferOp::MinU32), Returning(VliwBufferOp::MinU32)},
    {IrOp::UavMaxU32, Code(VliwBufferOp::MaxU32), Returning(VliwBufferOp::MaxU32)},
    {IrOp::UavAnd, Code(VliwBufferOp::And), Returning(VliwBufferOp::And)},
    {IrOp::UavOr, Code(VliwBufferOp::Or), Returning(VliwBufferOp::Or)},
    {IrOp::UavXor, Code(VliwBufferOp::Xor), Returning(VliwBufferOp::Xor)},
    {IrOp::UavCompareExchange, Code(VliwBufferOp::CompareExchange), Returning(VliwBufferOp::CompareExchange)},
    {IrOp::UavExchange, Code(VliwBufferOp::Write), Returning(VliwBufferOp::Exchange)},
    {IrOp::UavReturnOnly, Code(VliwBufferOp::Write), Returning(VliwBufferOp::Write)},
    {IrOp::UavInc, Code(VliwBufferOp::Inc), Returning(VliwBufferOp::Inc)},
    {IrOp::UavDec, Code(VliwBufferOp::Dec), Returning(VliwBufferOp::Dec)},
};

// Bit c: component c of the stored data is read.
uint32_t ComponentMask(const ScInst& inst, int record) {
    uint32_t mask = 0;
    for (int c = 0; c < 4; ++c) {
        if (inst.GetSrcSwizzleComp(record, c) < 4) {
            mask |= 1u << c;
        }
    }
    return mask;
}

}  // namespace

uint32_t VliwAssembler::BufferOpCode(const ScInst& inst) const {
    const bool returns = inst.HasResourceFlag(ResourceFlag::ReturnsValue);
    if (inst.Is(IrOp::UavStore)) {
        if (returns) {
            return 0;
        }
        return DeclKindOf(Cfg(), inst.ResourceIndex()) == kTypedDeclKind ? Code(VliwBufferOp::TypedWrite)
                                                                         : Code(VliwBufferOp::Write);
    }
    if (inst.Is(IrOp::UavStoreScalar)) {
        return Code(VliwBufferOp::Write);
    }
    for (const BufferOpRow& row : kBufferOps) {
        if (inst.Is(row.op)) {
            return returns ? row.returning : row.plain;
        }
    }
    return 0;
}

bool VliwAssembler::HasBufferOperation(const ScInst& inst) {
    return inst.Is(IrOp::UavStore, IrOp::UavStoreScalar) ||
           std::ranges::any_of(kBufferOps, [&](const BufferOpRow& row) { return inst.Is(row.op); });
}

int32_t VliwAssembler::BufferRegister(const ScInst& inst, int record) {
    const ScInst* def = inst.GetOperandDef(record);
    if (!def) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    return static_cast<int32_t>(NamedRegister(*def));
}

void VliwAssembler::EmitBufferWrite(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    // Operation 0 is a plain write: an atomic that the word has no operation for would store its operand.
    if (!HasBufferOperation(inst)) {
        RefuseInstruction(inst);
    }
    // Data source 1, address source 2; the resource is the destination view.
    if (inst.NumSrcs() < 2 || !inst.GetOperandDef(1) || !inst.GetOperandDef(2)) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    const int32_t r = inst.ResourceIndex();
    if (r < 0 || r >= 32) {
        // The word names views 0-31.
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    // Every view of this system is a buffer of dwords: buffer type 0.
    const uint32_t t = 0;
    const int32_t address = BufferRegister(inst, 2);
    // Data that the program never wrote may be any value: the word names register 0 for it.
    const auto data = static_cast<int32_t>(NamedRegister(*inst.GetOperandDef(1)));
    const uint32_t mask = ComponentMask(inst, 1);
    // The word names the data register but no channel of it: component c is channel c; an operation reads x and
    // returns into it. The address is the address register's channel that the address source reads.
    for (int c = 0; c < 4; ++c) {
        if ((mask >> c & 1) && inst.GetSrcSwizzleComp(1, c) != c) {
            compiler.Abort(ScStatus::OperandNotEncodable);
        }
    }
    const int addressChannel = inst.GetSrcSwizzleComp(2, 0);
    if (addressChannel < 0 || addressChannel > 3) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    // The old value goes to the register and channel of its reader, which follows the atomic: the word writes it
    // there at once. With no reader left the atomic returns nothing, and a read that only returns is no word at all.
    // The memory that the atomic stands for afterwards is no reader of its value, and no word either.
    const auto standsForMemory = [](const ScInst& reader) {
        return reader.HasOpFlag(OpFlag::Project) && !IsRegisterKind(reader.DstKind());
    };
    const ScInst* result = nullptr;
    if (inst.HasResourceFlag(ResourceFlag::ReturnsValue)) {
        const ScInst* next = inst.next;
        while (next && next->block == inst.block && (!next->IsLinked() || standsForMemory(*next))) {
            next = next->next;
        }
        for (const ScInst* reader = next; reader && reader->block == inst.block; reader = reader->next) {
            if (reader->IsLinked() && reader->HasOpFlag(OpFlag::Project) && !standsForMemory(*reader) &&
                reader->GetOperandDef(1) == &inst) {
                result = reader;
                break;
            }
        }
        if (!result && inst.Is(IrOp::UavReturnOnly)) {
            return;
        }
        if (!result) {
            inst.SetResourceFlag(ResourceFlag::ReturnsValue, false);
        } else {
            // Something between them could hold what the early write destroys; a wait for memory, say, holds
            // nothing.
            for (const ScInst* between = next; between != result; between = between->next) {
                if (between->IsLinked() && !TouchesNoRegister(*between)) {
                    compiler.Abort(ScStatus::OperandNotEncodable);
                }
            }
            if (result->writeMask.Written().Count() != 1 || RaPhysReg(Cfg(), *result) < 0 ||
                RaPhysReg(Cfg(), *result) >= static_cast<int32_t>(vliw::VliwSelect::kRegisterCount)) {
                compiler.Abort(ScStatus::OperandNotEncodable);
            }
        }
    }
    // The wait marks ask for a wait before and an acknowledgement after; the client may ask the latter of every
    // write.
    const bool ack = inst.HasFlag(InstFlag::WaitAfter) ||
                     (target.ForcesExportAck() && compiler.IsFlagOn(Option::WriteAckWorkaround));

    if (clauseKind != VliwClauseKind::kNone) {
        FlushClause();
        ForgetResults();
    }
    if (inst.HasFlag(InstFlag::WaitBefore)) {
        EmitWaitAck();
    }
    vliw::VliwWord64 word;
    uint32_t* w = word.w;
    f.SetExpBufferId(w, static_cast<uint32_t>(r));
    uint32_t code = BufferOpCode(inst);
    if (compiler.IsFlagOn(Option::RatNoRatWorkaround) && t == 1 && code == kOperationCountMask) {
        code = 1;
    }
    f.SetExpBufferOp(w, code);
    uint32_t ackMode = kAckPlain;
    if (ack || (compiler.IsFlagOn(Option::AckExperiment) && t == 1)) {
        ackMode = kAckAfter;
    }
    f.SetExpBufferAckMode(w, ackMode);
    f.SetExpBufferAddrGpr(w, static_cast<uint32_t>(address));
    f.SetExpBufferAddrChan(w, static_cast<uint32_t>(addressChannel));
    f.SetExpBufferDataGpr(w, static_cast<uint32_t>(data));
    f.SetExpBurstCount(w, 0);
    f.SetExpElemSize(w, 0);
    f.SetExpValidPixelMode(w, 1);
    f.SetExpOpcode(w, f.CfOpcodeFor(vliw::VliwCfRole::BufferWrite));
    if (ack && (t == 0 || !compiler.IsFlagOn(Option::ExportRatMarkWorkaround))) {
        f.SetExpBufferAck(w, 1);
    }
    f.SetExpBarrier(w, 1);
    // One element a write: no instruction of this IR carries a burst, nor an array size, whose bits name the
    // register of the old value.
    if (result) {
        f.SetExpBufferRetGpr(w, static_cast<uint32_t>(RaPhysReg(Cfg(), *result)));
        f.SetExpBufferRetChan(w, static_cast<uint32_t>(result->writeMask.Written().First()));
    }
    f.SetExpCompMask(w, mask);
    cfTargetPending.Clear();
    main_.cf->Append(word);
    if (ack && t == 0) {
        EmitAckSequence();
    }
    if (compiler.IsFlagOn(Option::GlobalReturnBuffer) && inst.Is(IrOp::UavReturnOnly)) {
        ++ViewReadCount(r);
    }
    VliwExportFacts& facts = target.ExportFacts();
    facts.bufferUseMask |= 1u << r;
    if (!inst.Is(IrOp::UavStore)) {
        facts.bufferAtomicMask |= 1u << r;
    }
}

void VliwAssembler::EmitBufferWriteSimple(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const int32_t r = inst.ResourceIndex();
    if (r < 0 || r >= 32 || inst.NumSrcs() < 1 || !inst.GetOperandDef(1)) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    const int32_t reg = BufferRegister(inst, 1);
    // The data is read from x (and y), the address from w, of the one register.
    const uint32_t mask = ComponentMask(inst, 1) & 0x3;
    for (int c = 0; c < 2; ++c) {
        if ((mask >> c & 1) && inst.GetSrcSwizzleComp(1, c) != c) {
            compiler.Abort(ScStatus::OperandNotEncodable);
        }
    }
    const bool ack = target.ForcesExportAck() && compiler.IsFlagOn(Option::WriteAckWorkaround);
    if (clauseKind != VliwClauseKind::kNone) {
        FlushClause();
        ForgetResults();
    }
    vliw::VliwWord64 word;
    uint32_t* w = word.w;
    f.SetExpBufferId(w, static_cast<uint32_t>(r));
    f.SetExpBufferOp(w, BufferOpCode(inst));
    f.SetExpBufferAckMode(w, ack ? kAckSimple : kAckNone);
    f.SetExpBufferAddrGpr(w, static_cast<uint32_t>(reg));
    f.SetExpBufferAddrChan(w, kAddressChannelW);
    f.SetExpBufferDataGpr(w, static_cast<uint32_t>(reg));
    f.SetExpBurstCount(w, 0);
    f.SetExpElemSize(w, 0);
    f.SetExpValidPixelMode(w, 1);
    f.SetExpOpcode(w, f.CfOpcodeFor(vliw::VliwCfRole::BufferWriteSimple));
    if (ack) {
        f.SetExpBufferAck(w, 1);
    }
    f.SetExpBarrier(w, 1);
    f.SetExpCompMask(w, mask);
    cfTargetPending.Clear();
    main_.cf->Append(word);
    if (ack) {
        EmitAckSequence();
    }
    target.ExportFacts().bufferUseMask |= 1u << r;
}

}  // namespace yub::sc

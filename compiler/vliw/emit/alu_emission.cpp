// ALU words: the hardware opcodes, the operand encoding and the emitters that fill the slots of a group.

#include <array>
#include <bit>
#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/select_codes.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/opcode_rows.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {

using vliw::VliwSelect;
using vliw::VliwWord64;

namespace {

// The bank swizzles of the interpolation groups: one read order for all slots of a pair group, none for the constant.
constexpr uint32_t kInterpolationBankSwizzle = 5;
constexpr uint32_t kConstantInterpolationBankSwizzle = 0;

// What an LDS word runs: its operation, its pair offset, and the source records its three sources read (0: none).
struct VliwLdsWord {
    uint32_t operation = 0;
    uint32_t pairOffset = 0;
    std::array<int, 3> records{};
};

// The widest pair offset the LDS word holds, in dwords.
constexpr uint32_t kMaxLdsPairOffset = 31;

// The operation that an atomic's payload names, for its signedness; nothing for one the LDS word has not.
std::optional<vliw::VliwBufferOp> AtomicLdsOp(AtomicOp op, bool isSigned) {
    using B = vliw::VliwBufferOp;
    switch (op) {
    case AtomicOp::Max: return isSigned ? B::MaxI32 : B::MaxU32;
    case AtomicOp::Min: return isSigned ? B::MinI32 : B::MinU32;
    case AtomicOp::Add: return B::Add;
    case AtomicOp::Decrement: return B::Dec;
    case AtomicOp::Increment: return B::Inc;
    case AtomicOp::ReverseSubtract: return B::SubRev;
    case AtomicOp::Subtract: return B::Sub;
    case AtomicOp::And: return B::And;
    case AtomicOp::Or: return B::Or;
    case AtomicOp::Xor: return B::Xor;
    case AtomicOp::None: break;
    }
    return std::nullopt;
}

// The LDS word of a 32-bit LDS access: the address is source 1 and the data follow it; the compares take the value
// in the word's second source and the compared dword in its third. Nothing for the accesses the word cannot run.
std::optional<VliwLdsWord> LdsWordOf(const ScInst& inst) {
    using B = vliw::VliwBufferOp;
    const auto word = [](B op, bool returns, std::array<int, 3> records) {
        return VliwLdsWord{static_cast<uint32_t>(op) | (returns ? vliw::kBufferOpReturns : 0u), 0, records};
    };
    switch (inst.Opcode()) {
    case IrOp::LdsRead: return word(B::Write, true, {1, 0, 0});
    case IrOp::LdsReadPair: return word(B::ReadPair, true, {1, 2, 0});
    case IrOp::LdsWrite: return word(B::Write, false, {1, 2, 0});
    case IrOp::LdsWrite2: {
        VliwLdsWord pair = word(B::WritePair, false, {1, 2, 3});
        const int32_t offset = inst.Payload().memory.secondOffset;
        // A pair whose second word the field cannot reach is refused by the emitter.
        pair.pairOffset = offset < 0 ? kMaxLdsPairOffset + 1 : static_cast<uint32_t>(offset);
        return pair;
    }
    case IrOp::LdsExchange: return word(B::Exchange, true, {1, 2, 0});
    case IrOp::LdsCompareStore: return word(B::CompareExchange, false, {1, 3, 2});
    case IrOp::LdsCompareExchange: return word(B::CompareExchange, true, {1, 3, 2});
    case IrOp::LdsAtomicU32:
    case IrOp::LdsAtomicI32:
    case IrOp::LdsAtomicU32Rtn:
    case IrOp::LdsAtomicI32Rtn: {
        const bool isSigned = inst.Is(IrOp::LdsAtomicI32, IrOp::LdsAtomicI32Rtn);
        const std::optional<B> op = AtomicLdsOp(inst.Payload().memory.atomicOp, isSigned);
        if (!op) {
            return std::nullopt;
        }
        return word(*op, inst.Is(IrOp::LdsAtomicU32Rtn, IrOp::LdsAtomicI32Rtn), {1, 2, 0});
    }
    default: return std::nullopt;
    }
}

// The output-modifier code of an output shift -1 to 2.
uint32_t OutputModifierOf(const ScInst& inst) {
    switch (inst.outShift) {
    case -1: return 3;
    case 1: return 1;
    case 2: return 2;
    default: return 0;
    }
}

bool IsThreeSource(IrOp op) {
    const VliwHwOperation hw = VliwHwOperationOf(op);
    return hw.alu && hw.form == vliw::VliwAluForm::ThreeSource;
}

// The register a destination kind is written through in place of a general register.
bool IsSpecialRegDest(const ScInst& inst) {
    return inst.DstKind() == OperandKind::SharedReg || inst.DstKind() == OperandKind::SharedRegIndexed;
}

bool WritesRegister(const ScInst& inst) {
    return inst.HasDst() && IsRegisterKind(inst.DstKind());
}

bool UpdatesExecMask(IrOp op) {
    return IsInRange(op, IrOp::PredSetEqF32, IrOp::PredSetGeF32) ||
           IsInRange(op, IrOp::PredSetEqI32, IrOp::PredSetNeI32);
}

bool UpdatesPredicate(IrOp op) {
    return IsInRange(op, IrOp::PredPushEqF32, IrOp::PredPushGeF32) ||
           IsInRange(op, IrOp::PredSetEqF32, IrOp::PredRestore) ||
           IsInRange(op, IrOp::PredSetEqI32, IrOp::PredSetNeI32) ||
           IsInRange(op, IrOp::PredPushEqI32, IrOp::PredPushGeI32);
}

bool IsNaN(uint32_t bits) {
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

}  // namespace

void VliwAssembler::RefuseInstruction(const ScInst& inst) {
    compiler.Abort(ScStatus::UnsupportedInstruction, static_cast<int32_t>(ToUnderlying(inst.Opcode())));
}

int32_t VliwAssembler::HwOpcode(IrOp opcode) const {
    const VliwOpcodeRow& row = RowOf(opcode);
    if (!row.hwOpcode) {
        return -1;
    }
    const uint32_t workarounds = target.Record().opcodeWorkarounds;
    if (workarounds != 0) {
        // The opcodes that a workaround trades are two-source ALU opcodes; control-flow, fetch and three-source
        // words number other operations with the same values.
        const VliwHwOperation hw = VliwHwOperationOf(opcode);
        const bool twoSourceAlu = hw.alu && hw.form == vliw::VliwAluForm::TwoSource;
        return twoSourceAlu ? static_cast<int32_t>(fields_->RemapOpcode(workarounds, *row.hwOpcode))
                            : int32_t{*row.hwOpcode};
    }
    if ((opcode == IrOp::MadLegacyF32 || opcode == IrOp::MadF32) && compiler.IsFlagOn(Option::UseFmaForMad) &&
        RowOf(IrOp::FmaF32).hwOpcode) {
        return *RowOf(IrOp::FmaF32).hwOpcode;
    }
    return int32_t{*row.hwOpcode};
}

bool VliwAssembler::SourceRelMode(const ScInst& inst, int operand, uint32_t& mode, uint8_t& clauseFlag) {
    const OperandKind kind = operand == 0 ? inst.DstKind() : inst.SrcKind(operand);
    const int32_t code = VliwSpecialClassOf(static_cast<uint32_t>(kind));
    MarkSourceIndexUsed(inst, operand, code);
    if ((code & 0xF) == 2) {
        const ScInst* def = inst.GetOperandDef(operand);
        mode = def && def->NumSrcs() >= 1 ? static_cast<uint32_t>(def->GetSrcSwizzleComp(1, 0)) : 0;
        if (code == 0x502) {
            mode = 6;
        }
        return true;
    }
    if ((code & 0xF) == 1) {
        mode = 4;
        if (IsFirstGenChip()) {
            clauseFlag = 1;
        }
        return true;
    }
    if (operand == 0 ? IsSpecialRegDest(inst)
                     : (inst.GetOperandDef(operand) && IsSpecialRegDest(*inst.GetOperandDef(operand)))) {
        mode = 5;
        return true;
    }
    return false;
}

void VliwAssembler::MarkSourceIndexUsed(const ScInst& inst, int operand, int32_t code) {
    if (!VliwIsConstIndexClass(code) || (operand == 0 && !inst.HasDst())) {
        return;
    }
    // The constant that the index counts from: of a destination its own base, of a source that of its definition.
    compiler.MarkStageIndexedUsed(operand == 0 ? inst.dstIndex : inst.OperandRegIndex(operand));
}

uint32_t VliwAssembler::PredicateSelect(const ScInst& inst) const {
    // The control-flow emitters give it to the instructions of the regions of the counter form.
    return inst.predicateSelect & 3u;
}

int VliwAssembler::SrcSwizzleComp(const ScInst& inst, int src, int channel) const {
    const VliwOpcodeRow& row = RowOf(inst.Opcode());
    if (row.unitClass != VliwUnitClass::Replicated && row.flags.Has(VliwRowFlag::ScalarSlotOnly)) {
        return inst.GetSrcSwizzleComp(src, kChannelW);
    }
    return SwizzleFillUnused(inst.GetSrcSwizzle(src))[channel];
}

void VliwAssembler::RecordSlotResult(int slot, int32_t reg, int32_t channel) {
    if (reg >= 0) {
        for (int j = 0; j < kSlotCount; ++j) {
            if (curResultReg[j] == reg && curResultChan[j] == channel) {
                curResultReg[j] = curResultChan[j] = -1;
            }
        }
    }
    curResultReg[slot] = reg;
    curResultChan[slot] = channel;
}

// Operands.

int32_t VliwAssembler::DestRegister(const ScInst& inst) {
    if (WritesRegister(inst)) {
        int32_t r = RaPhysReg(Cfg(), inst);
        const int32_t budget = target.RegisterBudget();
        if (r >= budget) {
            r = kDiscardRegister - (r - budget);
        }
        return r;
    }
    switch (inst.DstKind()) {
    case OperandKind::OutputLoopIndexed:
    case OperandKind::OutputIndexed: return inst.dstIndex;
    default: break;
    }
    if (inst.Is(IrOp::Undefined)) {
        return static_cast<int32_t>(VliwSelect::kZero);
    }
    if (IsSpecialRegDest(inst)) {
        return inst.DstNumber();
    }
    switch (inst.DstKind()) {
    case OperandKind::Gradient:
    case OperandKind::Memory:
    case OperandKind::Predicate:
    case OperandKind::ScratchSlot:
    case OperandKind::ControlFlowIndex:
    case OperandKind::AddressReg: return 0;
    case OperandKind::Address:
        if (IsFirstGenChip()) {
            clauseIndexFlag = 1;
        }
        return 0;
    case OperandKind::Kill: knFlag = true; return 0;
    default: return -1;
    }
}

void VliwAssembler::RecordConstRead(int32_t key, uint32_t channel, bool hasValue, uint32_t value) {
    for (int32_t i = 0; i < constReadCount; ++i) {
        if (constReads[i].key == key && constReads[i].channel == channel) {
            return;
        }
    }
    if (constReadCount == static_cast<int32_t>(constReads.size())) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    constReads[constReadCount++] = {key, channel, hasValue, value};
}

void VliwAssembler::EncodeConstantSource(const ScInst& user, const ScInst& def, int channel, VliwEncodedSource& out) {
    const LiteralComponent& component = def.Payload().literal.components[channel];
    const OperandKind kind = def.DstKind();
    const bool literalHolder =
        def.HasOpFlag(OpFlag::Literal) || kind == OperandKind::InlineConst || kind == OperandKind::ImmediateConstBuffer;
    const bool known = def.IsLiteralDef() && def.Payload().literal.present.Has(channel);
    if (&def == Cfg().sharedZeroInst) {
        for (uint32_t i = 0; i < literalCount; ++i) {
            if (literal[i].special) {
                out = {VliwSelect::kLiteral, i, false};
                return;
            }
        }
        if (literalCount == 4) {
            compiler.Abort(ScStatus::OperandNotEncodable);
        }
        literal[literalCount] = {0, 1};
        out = {VliwSelect::kLiteral, literalCount++, false};
        return;
    }
    // A value that the client supplies has no bits here: it is read from the constant register that it was given.
    const bool supplied = kind == OperandKind::Literal && component.type == LiteralType::Untyped;
    if (known || (literalHolder && kind != OperandKind::FloatConst && !supplied)) {
        const uint32_t v = component.bits;
        const bool integer = (user.HasOpFlag(OpFlag::Move) && component.type == LiteralType::Int) ||
                             RowOf(user.Opcode()).Has(VliwRowFlag::Integer);
        const bool lds = user.HasOpFlag(OpFlag::Lds);
        if (integer) {
            if (v == 0 || v == 1 || (v == 0xFFFFFFFFu && !lds)) {
                out = {v == 0 ? VliwSelect::kZero : v == 1 ? VliwSelect::kIntOne : VliwSelect::kIntMinusOne, 0, false};
                return;
            }
        } else if (!IsNaN(v)) {
            switch (v) {
            case vliw::kFloatZeroBits: out = {VliwSelect::kZero, 0, false}; return;
            case vliw::kFloatOneBits: out = {VliwSelect::kOne, 0, false}; return;
            case vliw::kFloatHalfBits: out = {VliwSelect::kHalf, 0, false}; return;
            case vliw::kFloatMinusOneBits:
                if (!lds) {
                    out = {VliwSelect::kOne, 0, true};
                    return;
                }
                break;
            case vliw::kFloatMinusHalfBits:
                if (!lds) {
                    out = {VliwSelect::kHalf, 0, true};
                    return;
                }
                break;
            default: break;
            }
        }
        if (kind != OperandKind::FloatConst) {
            for (uint32_t i = 0; i < literalCount; ++i) {
                if (!literal[i].special && literal[i].value == v) {
                    out = {VliwSelect::kLiteral, i, false};
                    return;
                }
            }
            // The group checker admits no group of five literals: such a word cannot be encoded.
            if (literalCount == 4) {
                compiler.Abort(ScStatus::OperandNotEncodable);
            }
            literal[literalCount] = {v, 0};
            out = {VliwSelect::kLiteral, literalCount++, false};
            return;
        }
    }
    // A constant-file register.
    const int32_t r = def.DstNumber();
    out = {VliwSelect::kConstantFile + static_cast<uint32_t>(r), static_cast<uint32_t>(channel), false};
    RecordConstRead(static_cast<int32_t>(out.select), out.channel, known, known ? component.bits : 0);
}

void VliwAssembler::EncodeKcacheSource(const ScInst& def, int channel, VliwEncodedSource& out) {
    // The read's first source is the lock of its window: its number is the bank, its index the first constant.
    const ScInst* lock = def.srcCount >= 1 ? def.GetOperandDef(1) : nullptr;
    if (!lock || !lock->Is(IrOp::DeclareResource) || lock->DstKind() != OperandKind::ConstCacheBank) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    const int32_t bank = lock->DstNumber();
    const int32_t first = lock->dstIndex;
    const int32_t mode = lock->Payload().immediate == 16 ? 1 : 2;
    const ScInst* source = lock->srcCount >= 1 ? lock->GetOperandDef(1) : nullptr;
    const int32_t n = def.dstIndex;
    if (bank < 0 || bank > 3 || !source || n < first || n >= first + static_cast<int32_t>(KcacheLockSize(mode))) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    const auto b = static_cast<size_t>(bank);
    int32_t index = 0;
    int32_t buffer = 0;
    if (source->Is(IrOp::SetBufferIndex)) {
        index = source->DstNumber() + 1;
        constBufferMask = 0xFFFFFFFF;
    } else {
        buffer = source->DstNumber();
        constBufferMask |= 1u << (static_cast<uint32_t>(buffer) & 31);
    }
    if (kcacheMode[b] == 0) {
        kcacheBuffer[b] = buffer;
        kcacheFirst[b] = first;
        kcacheMode[b] = mode;
        kcacheIndex[b] = index;
    } else if (kcacheBuffer[b] != buffer || kcacheFirst[b] != first || kcacheMode[b] != mode ||
               kcacheIndex[b] != index) {
        // The clause word locks one window per bank: a read against another would read other constants.
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    if (kcacheMode[0] != 0 && kcacheMode[1] != 0 && kcacheBuffer[0] != kcacheBuffer[1] &&
        kcacheFirst[0] < kcacheFirst[1] + static_cast<int32_t>(KcacheLockSize(kcacheMode[1])) &&
        kcacheFirst[1] < kcacheFirst[0] + static_cast<int32_t>(KcacheLockSize(kcacheMode[0]))) {
        const auto b0 = static_cast<uint32_t>(kcacheBuffer[0]) & 31;
        const auto b1 = static_cast<uint32_t>(kcacheBuffer[1]) & 31;
        bufferOverlapRows[b0] |= 1u << b1;
        bufferOverlapRows[b1] |= 1u << b0;
    }
    constexpr std::array<uint32_t, 4> kBankBase = {VliwSelect::kKcacheBank0, VliwSelect::kKcacheBank1,
                                                   VliwSelect::kKcacheBank2, VliwSelect::kKcacheBank3};
    out.select = kBankBase[b] + static_cast<uint32_t>(n - first);
    out.channel = static_cast<uint32_t>(channel);
    RecordConstRead(static_cast<int32_t>(out.select), out.channel, false, 0);
}

VliwEncodedSource VliwAssembler::EncodeSource(const ScInst& inst, int record, int channel) {
    VliwEncodedSource out;
    const ScInst* def = inst.GetOperandDef(record);
    int c = inst.GetSrcSwizzleComp(record, channel);
    const VliwOpcodeRow& row = RowOf(inst.Opcode());
    if (row.Has(VliwRowFlag::ScalarSlotOnly) && row.unitClass != VliwUnitClass::Replicated) {
        // Scalar-only operations read their sources 1-4 through fixed places of the swizzle, whatever channel the
        // word is for: w, x, z and y. (A replicated word reads its sources as every other word does.)
        constexpr int kFixed[] = {3, 0, 2, 1};
        if (record >= 1 && record <= 4) {
            c = inst.GetSrcSwizzleComp(record, kFixed[record - 1]);
        }
    }
    if (c > 3) {
        // The component is not read: take the first one that is.
        const Swizzle swizzle = inst.GetSrcSwizzle(record);
        c = 0;
        for (int p = 0; p < 4; ++p) {
            if (swizzle[p] <= 3) {
                c = swizzle[p];
                break;
            }
        }
    }
    if (!def) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    if (!def->IsLinked()) {
        int found = c;
        if (ScInst* live = ScInst::FindDefThroughCopies(const_cast<ScInst*>(def), found)) {
            def = live;
            c = found;
        }
    }
    out.channel = static_cast<uint32_t>(c);
    // Through partial writes to the instruction that wrote the channel.
    while ((WritesRegister(*def) || IsSpecialRegDest(*def)) && !def->writeMask.Writes(c) && def->HasTiedSrc()) {
        const ScInst* earlier = def->GetTiedDef();
        if (!earlier) {
            break;
        }
        def = earlier;
    }
    if (IsSpecialRegDest(*def)) {
        out.select = static_cast<uint32_t>(def->DstNumber());
        return out;
    }
    if (def->Is(IrOp::Undefined)) {
        return {VliwSelect::kZero, 0, false};
    }
    if (def->Is(IrOp::Input) && RaPhysReg(Cfg(), *def) < 0) {
        // The stage's input lowering gives every input the register that the hardware loads it into; one without
        // a register has no value that a word could read.
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    if (WritesRegister(*def)) {
        int32_t r = RaPhysReg(Cfg(), *def);
        const int32_t budget = target.RegisterBudget();
        if (r >= budget) {
            r = kDiscardRegister - (r - budget);
        }
        for (int s = 0; s < kSlotCount; ++s) {
            if (prevResultReg[s] == r && prevResultChan[s] == c) {
                out.select = s < kScalarSlot ? VliwSelect::kPreviousVector : VliwSelect::kPreviousScalar;
                out.channel = s < kScalarSlot ? static_cast<uint32_t>(s) : 0;
                return out;
            }
        }
        if (r < 0 || r >= static_cast<int32_t>(VliwSelect::kRegisterCount)) {
            compiler.Abort(ScStatus::OperandNotEncodable);
        }
        out.select = static_cast<uint32_t>(r);
        return out;
    }
    switch (def->DstKind()) {
    case OperandKind::FloatConst:
    case OperandKind::Literal:
    case OperandKind::InlineConst:
    case OperandKind::ImmediateConstBuffer: EncodeConstantSource(inst, *def, c, out); return out;
    case OperandKind::TempIndexed:
        // Relative to the first register of the array; the index mode names the address register.
        out.select = static_cast<uint32_t>(def->dstIndex);
        return out;
    case OperandKind::ConstIndexed:
    case OperandKind::ConstLoopIndexed: {
        const auto n = static_cast<uint32_t>(def->dstIndex);
        out.select = VliwSelect::kConstantFile + n;
        RecordConstRead(static_cast<int32_t>(n + 512), out.channel, false, 0);
        return out;
    }
    case OperandKind::ConstCache:
    case OperandKind::ConstCacheLoopIndexed: EncodeKcacheSource(*def, c, out); return out;
    case OperandKind::WaveId: return {VliwSelect::kWaveId, 0, false};
    case OperandKind::SimdId: return {VliwSelect::kSimdId, 0, false};
    case OperandKind::ShaderEngineId: return {VliwSelect::kShaderEngineId, 0, false};
    case OperandKind::ActiveMask:
        // Channels z and w of the active mask name nothing that a word can read.
        if (c >= 2) {
            compiler.Abort(ScStatus::OperandNotEncodable);
        }
        return {c == 0 ? VliwSelect::kActiveMaskLow : VliwSelect::kActiveMaskHigh, 0, false};
    case OperandKind::LdsParameterBase: return {VliwSelect::kLdsParameterBase, 0, false};
    case OperandKind::NewPrimMaskQuad: return {VliwSelect::kNewPrimMaskQuad, 0, false};
    case OperandKind::NewPrimMaskPixel:
        out.select = c == 0 ? VliwSelect::kNewPrimMaskPixelLow : VliwSelect::kNewPrimMaskPixelHigh;
        return out;
    case OperandKind::Timer: out.select = c == 0 ? VliwSelect::kTimerLow : VliwSelect::kTimerHigh; return out;
    case OperandKind::LdsQueue:
        // Every read of a queue entry lies in one group, which takes the entry off when it has run.
        out.select = c == 0 ? VliwSelect::kLdsQueuePopX : VliwSelect::kLdsQueuePopOther;
        return out;
    case OperandKind::Address:
    case OperandKind::Kill:
        // Neither names a value a word reads.
        compiler.Abort(ScStatus::OperandNotEncodable);
    default: break;
    }
    out.select = static_cast<uint32_t>(RaPhysReg(Cfg(), *def));
    if (out.select >= VliwSelect::kSelectLimit) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    return out;
}

// Source field 0, 1 or 2 of a word.
void VliwAssembler::SetSource(uint32_t* w, int field, const VliwEncodedSource& encoded, bool rel, bool negate) {
    const vliw::VliwFieldAccessors& f = *fields_;
    switch (field) {
    case 0:
        f.SetSrc0Sel(w, encoded.select);
        f.SetSrc0Chan(w, encoded.channel);
        f.SetSrc0Rel(w, rel);
        f.SetSrc0Neg(w, negate);
        break;
    case 1:
        f.SetSrc1Sel(w, encoded.select);
        f.SetSrc1Chan(w, encoded.channel);
        f.SetSrc1Rel(w, rel);
        f.SetSrc1Neg(w, negate);
        break;
    default:
        f.SetSrc2Sel(w, encoded.select);
        f.SetSrc2Chan(w, encoded.channel);
        f.SetSrc2Rel(w, rel);
        f.SetSrc2Neg(w, negate);
        break;
    }
}

// Emitters.

void VliwAssembler::EmitAluInst(ScInst& inst) {
    const VliwOpcodeRow& row = RowOf(inst.Opcode());
    switch (row.unitClass) {
    case VliwUnitClass::Ordinary:
    case VliwUnitClass::Transcendental:
        if (inst.HasOpFlag(OpFlag::Lds)) {
            EmitLdsAluInst(inst);
        } else {
            EmitAluPerChannel(inst);
        }
        return;
    case VliwUnitClass::FourSlots: EmitFourSlotAluInst(inst); return;
    case VliwUnitClass::Message: EmitCfInst(inst); return;
    case VliwUnitClass::Special:
        if (inst.Is(IrOp::ExportCopy)) {
            EmitAluPerChannel(inst);
            AppendScratchCopy();
        } else if (inst.Is(IrOp::CountLowerLanes, IrOp::CountBits64)) {
            EmitOpcode390Group(inst);
        } else {
            EmitFixedSwizzleGroup(inst);
        }
        return;
    case VliwUnitClass::ChannelPair: EmitChannelPairAluInst(inst); return;
    case VliwUnitClass::Replicated: EmitReplicatedAluInst(inst); return;
    }
    // A class without an emitter would leave the instruction out: refuse it.
    RefuseInstruction(inst);
}

void VliwAssembler::EmitAluPerChannel(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const IrOp op = inst.Opcode();
    const VliwOpcodeRow& row = RowOf(op);
    const int n = inst.NumSrcs();
    if (op == IrOp::SetBufferIndex || op == IrOp::SelectConstBuffer) {
        // An index register picks the resource, sampler or constant buffer of the words that read it, but no word
        // of either generation reads one: the texture fetch has no index field for its resource or sampler, the
        // vertex fetch none for its buffer, the ALU-clause word none for its constant-cache locks and the dispatch
        // word none for its selector. Each would read the first slot of the range, whatever the index.
        RefuseInstruction(inst);
    }
    if (inst.HasFlag(InstFlag::SameGroupSrc1) || inst.HasFlag(InstFlag::SameGroupSrc2)) {
        // A source forwarded within the group needs the word's alternative form, which neither generation has: the
        // accessors answer the plain add for it, which would read an inline zero in place of the forwarded source and
        // drop it. Such an instruction cannot be encoded.
        RefuseInstruction(inst);
    }
    // A write of the address register is the integer address load, whichever move the IR names it with.
    const bool loadsAddress = inst.DstKind() == OperandKind::Address;
    if (!row.hwOpcode && !loadsAddress) {
        // No word computes the opcode: it must have been expanded before emission.
        RefuseInstruction(inst);
    }
    const int32_t hwOpcode =
        loadsAddress
            ? static_cast<int32_t>(vliw::VliwAluRowOf(vliw::VliwAluForm::TwoSource, vliw::VliwAluOp::MovaInt).Number())
            : HwOpcode(op);
    const bool vectorCapable = (row.Has(VliwRowFlag::TakesAluSlot) && !row.Has(VliwRowFlag::CrossChannel)) ||
                               row.Has(VliwRowFlag::WordsInScalarSlot);
    const bool toScalar = inst.HasFlag(InstFlag::ScalarSlot) || row.Has(VliwRowFlag::WordsInScalarSlot) ||
                          row.Has(VliwRowFlag::ScalarSlotOnly);
    const bool threeSource = IsThreeSource(op);
    const bool hasRegisterDst = WritesRegister(inst);
    // A write relative to the address register or the loop index reaches a register too.
    const bool writesIndexedRegister =
        inst.DstKind() == OperandKind::OutputIndexed || inst.DstKind() == OperandKind::OutputLoopIndexed;
    const uint32_t modifier = OutputModifierOf(inst);
    if (inst.outShift < -1 || inst.outShift > 2) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    std::optional<uint32_t> indexMode;
    const bool ignoreMods = inst.Is(IrOp::Phi);
    // A move that writes no channel borrows its mask from what its source reads: its words read those channels, with
    // their writes off, and forward nothing. The mask is given back once the words are written.
    const WriteMask ownMask = inst.writeMask;
    const bool borrowed = ownMask.Written().Empty() && !VliwWordChannels(inst).Empty();
    if (borrowed) {
        inst.writeMask = WriteMask(VliwWordChannels(inst));
    }
    for (int ch = 0; ch < 4; ++ch) {
        if (!inst.writeMask.Writes(ch)) {
            continue;
        }
        int s = vectorCapable && !toScalar ? ch : kScalarSlot;
        if (slotMask & (1u << s)) {
            s = kScalarSlot;
        }
        // A group with no slot left for the word cannot hold it: writing it over another word would drop that one.
        if (slotMask & (1u << s)) {
            compiler.Abort(ScStatus::OperandNotEncodable);
        }
        slotMask |= 1u << s;
        if (vectorCapable && s == kScalarSlot && !row.Has(VliwRowFlag::WordsInScalarSlot) &&
            !row.Has(VliwRowFlag::ScalarSlotOnly)) {
            scalarHoldsVectorOp = 1;
        }
        uint32_t* w = slotWord[s].w;
        bool writeOn = true;
        const int32_t d = DestRegister(inst);
        const bool discard =
            (d == kDiscardRegister || d == kSecondDiscardRegister) && !threeSource && !IsSpecialRegDest(inst);
        if (borrowed || discard || (!hasRegisterDst && !IsSpecialRegDest(inst) && d < 0)) {
            f.SetWriteMask(w, 0);
            f.SetDstGpr(w, 0);
            writeOn = false;
        } else {
            f.SetDstGpr(w, static_cast<uint32_t>(std::max(d, 0)));
        }
        uint32_t mode = 0;
        uint8_t flag = clauseIndexFlag;
        const bool dstRel = SourceRelMode(inst, 0, mode, flag);
        clauseIndexFlag = flag;
        f.SetDstRel(w, dstRel);
        if (dstRel) {
            indexMode = mode;
        }
        f.SetDstChan(w, static_cast<uint32_t>(ch));
        if (toScalar && d == kSecondDiscardRegister && !IsSpecialRegDest(inst)) {
            // A scalar word whose result goes to the second discard register names a vector slot the group already
            // fills, so that the group needs no filler word for the channel it would otherwise name.
            const auto taken = static_cast<uint32_t>(std::countr_zero(slotMask & 0xFu));
            f.SetDstChan(w, taken < 4 ? taken : 0);
        }
        f.SetClamp(w, inst.Saturates());
        f.SetPredSel(w, PredicateSelect(inst));
        if (!dstRel && hasRegisterDst && !borrowed) {
            RecordSlotResult(s, d, ch);
        } else {
            RecordSlotResult(s, -1, -1);
        }
        int a = 1;
        int b = 2;
        if (threeSource) {
            f.SetAluOpcode3(w, static_cast<uint32_t>(HwOpcode(op)) + modifier);
            if (n >= 3) {
                const VliwEncodedSource src = EncodeSource(inst, 3, ch);
                uint8_t flag3 = clauseIndexFlag;
                uint32_t mode3 = 0;
                const bool rel = SourceRelMode(inst, 3, mode3, flag3);
                clauseIndexFlag = flag3;
                if (rel) {
                    indexMode = mode3;
                }
                // A three-source word has no absolute-value bits.
                if (!ignoreMods && inst.SrcAbs(3)) {
                    compiler.Abort(ScStatus::OperandNotEncodable);
                }
                SetSource(w, 2, src, rel, src.negate != (!ignoreMods && inst.SrcNegate(3)));
            } else {
                f.SetSrc2Sel(w, VliwSelect::kZero);
            }
        } else {
            if (writeOn && (hasRegisterDst || IsSpecialRegDest(inst) || writesIndexedRegister)) {
                f.SetWriteMask(w, 1);
            }
            f.SetOutputModifier(w, modifier);
            f.SetAluOpcode(w, static_cast<uint32_t>(hwOpcode));
            f.SetUpdatePred(w, UpdatesPredicate(op));
            f.SetUpdateExecMask(w, UpdatesExecMask(op));
        }
        const auto encode = [&](int field, int record) {
            const VliwEncodedSource src = EncodeSource(inst, record, ch);
            uint8_t flagR = clauseIndexFlag;
            uint32_t modeR = 0;
            const bool rel = SourceRelMode(inst, record, modeR, flagR);
            clauseIndexFlag = flagR;
            if (rel) {
                indexMode = modeR;
            }
            const bool abs = !ignoreMods && inst.SrcAbs(record);
            const bool inlineNegate = src.negate && !abs;
            SetSource(w, field, src, rel, inlineNegate != (!ignoreMods && inst.SrcNegate(record)));
            if (!threeSource) {
                if (field == 0) {
                    f.SetSrc0Abs(w, abs);
                } else {
                    f.SetSrc1Abs(w, abs);
                }
            } else if (abs) {
                // A three-source word has no absolute-value bits.
                compiler.Abort(ScStatus::OperandNotEncodable);
            }
        };
        if (n > 0) {
            encode(0, a);
        } else {
            f.SetSrc0Sel(w, VliwSelect::kZero);
        }
        if (n > 1) {
            encode(1, b);
        } else {
            f.SetSrc1Sel(w, VliwSelect::kZero);
        }
        if (indexMode) {
            f.SetIndexMode(w, *indexMode);
        }
    }
    inst.writeMask = ownMask;
    if (inst.DstKind() == OperandKind::Kill) {
        sawKnDest = 1;
    }
}

void VliwAssembler::EmitLdsAluInst(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const IrOp op = inst.Opcode();
    const std::optional<VliwLdsWord> lds = LdsWordOf(inst);
    if (!RowOf(op).hwOpcode || !lds || !target.IsVliwGen5()) {
        RefuseInstruction(inst);
    }
    if (lds->pairOffset > kMaxLdsPairOffset || (inst.Payload().memory.hasOffset && inst.Payload().memory.offset != 0)) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    // One word in slot x, reading component x of each source; it has no destination, modifier or clamp. Its
    // destination fields hold the operation.
    slotMask |= 1;
    uint32_t* w = slotWord[0].w;
    f.SetDstChan(w, 0);
    f.SetPredSel(w, PredicateSelect(inst));
    RecordSlotResult(0, -1, -1);
    f.SetAluOpcode3(w, static_cast<uint32_t>(HwOpcode(op)));
    f.SetLdsOp(w, lds->operation);
    f.SetLdsPairOffset(w, lds->pairOffset);
    std::optional<uint32_t> indexMode;
    for (int k = 0; k < 3; ++k) {
        const int record = lds->records[k];
        if (record == 0) {
            SetSource(w, k, {VliwSelect::kZero, 0, false}, false, false);
            continue;
        }
        VliwEncodedSource src = EncodeSource(inst, record, 0);
        uint8_t flag = clauseIndexFlag;
        uint32_t mode = 0;
        const bool rel = SourceRelMode(inst, record, mode, flag);
        clauseIndexFlag = flag;
        if (rel) {
            indexMode = mode;
        }
        if (src.negate != inst.SrcNegate(record) || inst.SrcAbs(record)) {
            // An LDS word has no negate or absolute bits: the constant must have become a literal.
            compiler.Abort(ScStatus::OperandNotEncodable);
        }
        SetSource(w, k, src, rel, false);
    }
    if (indexMode) {
        f.SetIndexMode(w, *indexMode);
    }
}

void VliwAssembler::AppendScratchCopy() {
    if (target.IsVliwGen5()) {
        return;
    }
    // The copy goes to the register above the highest one the allocation gave out, and reads its own x.
    int32_t highest = -1;
    for (const int32_t reg : Cfg().numberReg) {
        highest = std::max(highest, reg);
    }
    const auto r = static_cast<uint32_t>(highest + 1);
    scratchRegister = static_cast<int32_t>(r);
    const vliw::VliwFieldAccessors& f = *fields_;
    uint32_t* w = slotWord[kScalarSlot].w;
    slotMask |= 0x10;
    f.SetDstGpr(w, r);
    f.SetDstChan(w, 0);
    curResultReg[kScalarSlot] = -1;
    f.SetWriteMask(w, 1);
    f.SetAluOpcode(w, static_cast<uint32_t>(HwOpcode(IrOp::Mov)));
    f.SetSrc0Sel(w, r);
    f.SetSrc0Chan(w, 0);
    f.SetSrc1Sel(w, VliwSelect::kZero);
    f.SetAluBit5Flag(w, 1);
}

void VliwAssembler::EmitFourSlotAluInst(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const IrOp op = inst.Opcode();
    slotMask |= 0xF;
    const int32_t d = DestRegister(inst);
    const bool discard = d == kDiscardRegister && !IsSpecialRegDest(inst);
    uint32_t hw = static_cast<uint32_t>(HwOpcode(op));
    if (inst.Is(IrOp::Dot3LegacyF32, IrOp::Dot2AddLegacyF32, IrOp::Dot3AddLegacyF32)) {
        hw = static_cast<uint32_t>(HwOpcode(IrOp::Dot4LegacyF32));
    } else if (inst.Is(IrOp::Dot3F32, IrOp::Dot2AddF32)) {
        hw = static_cast<uint32_t>(HwOpcode(IrOp::Dot4F32));
    }
    std::optional<uint32_t> indexMode;
    int32_t lastReg = -1;
    int32_t lastChan = -1;
    const auto encode = [&](uint32_t* w, int field, int record, int channel) {
        const VliwEncodedSource src = EncodeSource(inst, record, channel);
        uint8_t flag = clauseIndexFlag;
        uint32_t mode = 0;
        const bool rel = SourceRelMode(inst, record, mode, flag);
        clauseIndexFlag = flag;
        if (rel) {
            indexMode = mode;
        }
        const bool abs = inst.SrcAbs(record);
        SetSource(w, field, src, rel, (src.negate && !abs) != inst.SrcNegate(record));
        if (field == 0) {
            f.SetSrc0Abs(w, abs);
        } else if (field == 1) {
            f.SetSrc1Abs(w, abs);
        }
    };
    const auto zero = [&](uint32_t* w, int field) { SetSource(w, field, {VliwSelect::kZero, 0, false}, false, false); };
    const auto one = [&](uint32_t* w, int field) { SetSource(w, field, {VliwSelect::kOne, 0, false}, false, false); };
    for (int ch = 0; ch < 4; ++ch) {
        uint32_t* w = slotWord[ch].w;
        const bool written = inst.writeMask.Writes(ch);
        bool dstRel = false;
        if (written) {
            uint32_t mode = 0;
            uint8_t flag = clauseIndexFlag;
            dstRel = SourceRelMode(inst, 0, mode, flag);
            clauseIndexFlag = flag;
            f.SetDstRel(w, dstRel);
            if (dstRel) {
                indexMode = mode;
            } else {
                lastReg = d;
                lastChan = ch;
            }
            if (!discard && d >= 0) {
                f.SetDstGpr(w, static_cast<uint32_t>(d));
                f.SetWriteMask(w, 1);
            }
        }
        if (op == IrOp::CubeCoords) {
            RecordSlotResult(ch, written && !dstRel ? d : -1, written && !dstRel ? ch : -1);
        }
        f.SetDstChan(w, static_cast<uint32_t>(ch));
        f.SetClamp(w, inst.Saturates());
        f.SetOutputModifier(w, OutputModifierOf(inst));
        f.SetPredSel(w, PredicateSelect(inst));
        f.SetAluOpcode(w, hw);
        if (inst.Is(IrOp::Dot3LegacyF32, IrOp::Dot3F32) && ch == 3) {
            zero(w, 0);
            zero(w, 1);
        } else if (inst.Is(IrOp::Dot2AddLegacyF32, IrOp::Dot2AddF32) && ch == 2) {
            encode(w, 0, 3, 2);
            one(w, 1);
        } else if (inst.Is(IrOp::Dot2AddLegacyF32, IrOp::Dot2AddF32) && ch == 3) {
            zero(w, 0);
            zero(w, 1);
        } else if (inst.Is(IrOp::Dot3AddLegacyF32) && ch == 3) {
            encode(w, 0, 3, 3);
            one(w, 1);
        } else if (inst.Is(IrOp::Dot4SplitLegacyF32, IrOp::Dot4SplitF32)) {
            encode(w, 0, 2 * ch + 1, ch);
            encode(w, 1, 2 * ch + 2, ch);
        } else {
            encode(w, 0, 1, ch);
            encode(w, 1, 2, ch);
        }
        if (indexMode) {
            f.SetIndexMode(w, *indexMode);
        }
    }
    if (op != IrOp::CubeCoords) {
        RecordSlotResult(0, lastReg, lastChan);
        for (int s = 1; s < 4; ++s) {
            RecordSlotResult(s, -1, -1);
        }
    }
}

void VliwAssembler::EmitChannelPairAluInst(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const IrOp op = inst.Opcode();
    if (!RowOf(op).hwOpcode) {
        RefuseInstruction(inst);
    }
    const bool lo = inst.writeMask.Writes(0) || inst.writeMask.Writes(1);
    const bool hi = inst.writeMask.Writes(2) || inst.writeMask.Writes(3);
    const bool bothPairs = inst.Is(IrOp::FrexpF64, IrOp::MulF64, IrOp::FmaF64);
    const bool threeSource = IsThreeSource(op);
    std::optional<uint32_t> indexMode;
    // Source field `field` of word `s` from source `record` at component `channel`, with its modifiers or without;
    // returns the relative bit.
    const auto put = [&](int s, int field, int record, int channel, bool modifiers, bool abs = true) {
        uint32_t* w = slotWord[s].w;
        const VliwEncodedSource src = EncodeSource(inst, record, channel);
        uint8_t flag = clauseIndexFlag;
        uint32_t mode = 0;
        const bool rel = SourceRelMode(inst, record, mode, flag);
        clauseIndexFlag = flag;
        if (rel) {
            indexMode = mode;
        }
        const bool hasAbs = inst.SrcAbs(record);
        const bool negate = modifiers ? (src.negate && !hasAbs) != inst.SrcNegate(record) : false;
        SetSource(w, field, src, rel, negate);
        if (modifiers && abs && field < 2) {
            field == 0 ? f.SetSrc0Abs(w, hasAbs) : f.SetSrc1Abs(w, hasAbs);
        }
        return rel;
    };
    const auto zero = [&](int s, int field) {
        SetSource(slotWord[s].w, field, {VliwSelect::kZero, 0, false}, false, false);
    };
    std::array<bool, 4> taken{};
    for (int p = 0; p < 4; p += 2) {
        if (!(bothPairs || (p == 0 ? lo : hi))) {
            continue;
        }
        taken[p] = taken[p + 1] = true;
        slotMask |= p == 0 ? 0x3u : 0xCu;
        const int b = p;
        // A double lies in its pair as in the registers: the first slot takes the low words, the second the high
        // words, with the sign and so the modifiers.
        if (inst.Is(IrOp::FrexpF64)) {
            put(b, 0, 1, 0, false);
            put(b + 1, 0, 1, 1, b == 0);
            zero(b, 1);
            zero(b + 1, 1);
        } else if (inst.Is(IrOp::AddF64, IrOp::VliwCmpLeF64, IrOp::VliwCmpNeF64, IrOp::VliwCmpLtF64, IrOp::MaxF64,
                           IrOp::MinF64, IrOp::CmpEqF64, IrOp::CmpNeF64, IrOp::CmpGtF64, IrOp::CmpGeF64)) {
            put(b, 0, 1, 0, false);
            put(b, 1, 2, 0, false);
            put(b + 1, 0, 1, 1, true);
            put(b + 1, 1, 2, 1, true);
        } else if (inst.Is(IrOp::MulF64, IrOp::FmaF64)) {
            for (int s = p; s < p + 2; ++s) {
                const bool high = s % 2 == 1;
                put(s, 0, 1, s % 2, high, inst.Is(IrOp::MulF64));
                put(s, 1, 2, s % 2, high, inst.Is(IrOp::MulF64));
                if (inst.Is(IrOp::FmaF64)) {
                    put(s, 2, 3, s % 2, high, false);
                }
            }
        } else if (inst.Is(IrOp::CvtF64ToF32, IrOp::FractF64, IrOp::LdexpF64, IrOp::SqrtF64, IrOp::RcpF64,
                           IrOp::RcpClampF64, IrOp::RsqF64, IrOp::RsqClampF64)) {
            // The square root and the reciprocals read their operand as the conversions do: a word without sources
            // would compute on register 0.
            put(b, 0, 1, 0, false);
            put(b + 1, 0, 1, 1, true);
            if (inst.Is(IrOp::LdexpF64)) {
                put(b + 1, 1, 2, 0, false);
                put(b, 1, 2, 0, false);
            } else {
                zero(b, 1);
                zero(b + 1, 1);
            }
        } else if (inst.Is(IrOp::CvtF32ToF64)) {
            put(b, 0, 1, 0, true);
            zero(b, 1);
            zero(b + 1, 0);
            zero(b + 1, 1);
        } else if (inst.Is(IrOp::MovF64)) {
            put(b, 0, 1, 0, false);
            zero(b, 1);
            put(b + 1, 0, 1, 1, true);
            zero(b + 1, 1);
        } else {
            RefuseInstruction(inst);
        }
    }
    const uint32_t hw = static_cast<uint32_t>(HwOpcode(op));
    const uint32_t modifier = OutputModifierOf(inst);
    for (int s = 0; s < 4; ++s) {
        if (!taken[s]) {
            continue;
        }
        uint32_t* w = slotWord[s].w;
        const bool written = inst.writeMask.Writes(s);
        bool writeOn = written;
        if (written) {
            const int32_t d = DestRegister(inst);
            if ((d == kDiscardRegister || d == kSecondDiscardRegister) && !IsSpecialRegDest(inst) && !threeSource) {
                f.SetDstGpr(w, 0);
                f.SetWriteMask(w, 0);
                writeOn = false;
            } else {
                f.SetDstGpr(w, static_cast<uint32_t>(std::max(d, 0)));
            }
            uint32_t mode = 0;
            uint8_t flag = clauseIndexFlag;
            const bool rel = SourceRelMode(inst, 0, mode, flag);
            clauseIndexFlag = flag;
            f.SetDstRel(w, rel);
            if (rel) {
                indexMode = mode;
            }
            RecordSlotResult(s, d, s);
        } else {
            RecordSlotResult(s, -1, -1);
        }
        f.SetPredSel(w, PredicateSelect(inst));
        f.SetDstChan(w, static_cast<uint32_t>(s));
        if (s == 0 || s == 2) {
            f.SetClamp(w, inst.Saturates());
        }
        if (threeSource) {
            if (!written) {
                f.SetDstGpr(w, kDiscardRegister);
            }
            f.SetAluOpcode3(w, hw + modifier);
        } else {
            if (s == 0 || s == 2) {
                f.SetOutputModifier(w, modifier);
            }
            f.SetAluOpcode(w, hw);
            f.SetWriteMask(w, writeOn);
            f.SetUpdatePred(w, UpdatesPredicate(op));
            f.SetUpdateExecMask(w, UpdatesExecMask(op));
        }
    }
    for (int s = 0; s < 4; ++s) {
        if (taken[s] && indexMode) {
            f.SetIndexMode(slotWord[s].w, *indexMode);
        }
    }
}

void VliwAssembler::EmitFixedSwizzleGroup(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const IrOp op = inst.Opcode();
    if (!RowOf(op).hwOpcode) {
        RefuseInstruction(inst);
    }
    const uint32_t hw = static_cast<uint32_t>(HwOpcode(op));
    const bool constant = op == IrOp::InterpolateConstant;
    uint32_t bankSwizzle = kInterpolationBankSwizzle;
    if (constant) {
        slotMask = 0;
        for (int c = 0; c < 4; ++c) {
            slotMask |= inst.writeMask.Writes(c) ? 1u << c : 0u;
        }
        bankSwizzle = kConstantInterpolationBankSwizzle;
    } else {
        slotMask = 0xF;
    }
    for (int s = 0; s < 4; ++s) {
        if (!(slotMask & (1u << s))) {
            continue;
        }
        uint32_t* w = slotWord[s].w;
        RecordSlotResult(s, -1, -1);
        f.SetAluOpcode(w, hw);
        f.SetBankSwizzle(w, bankSwizzle);
        f.SetDstChan(w, static_cast<uint32_t>(s));
        f.SetPredSel(w, PredicateSelect(inst));
        if (inst.writeMask.Writes(s)) {
            const int32_t d = DestRegister(inst);
            if (d != kDiscardRegister) {
                f.SetDstGpr(w, static_cast<uint32_t>(std::max(d, 0)));
                f.SetWriteMask(w, 1);
            }
            if (f.DstRel(w) == 0 && WritesRegister(inst)) {
                RecordSlotResult(s, d, s);
            }
        }
        if (constant || s == 0 || s == 2) {
            f.SetOutputModifier(w, OutputModifierOf(inst));
            f.SetClamp(w, inst.Saturates());
        }
        if (!constant) {
            // Words y and w read component x of the parameter's source, words x and z its component y.
            const VliwEncodedSource src = EncodeSource(inst, 2, s % 2 == 1 ? 0 : 1);
            f.SetSrc0Sel(w, src.select);
            f.SetSrc0Chan(w, src.channel);
        }
    }
}

void VliwAssembler::EmitCfInst(ScInst& inst) {
    // The tests of loops and IFs are the words of their structures.
    if (inst.Is(IrOp::CountedLoop, IrOp::EndlessLoop, IrOp::IfCompare, IrOp::IfValue, IrOp::IfBool) && inst.block &&
        (inst.block->IsLoopHeader() || inst.block->IsIfHeader())) {
        return;
    }
    FlushClause();
    const int32_t opcode = HwOpcode(inst.Opcode());
    if (opcode < 0) {
        // No control-flow word stands for the instruction.
        RefuseInstruction(inst);
    }
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwWord64 word;
    f.SetCfOpcode(word.w, static_cast<uint32_t>(opcode));
    if (inst.Is(IrOp::EmitVertex, IrOp::CutStrip, IrOp::EmitThenCut)) {
        f.SetCfCount(word.w, static_cast<uint32_t>(inst.Payload().io.stream));
    }
    f.SetCfCond(word.w, 0);
    SetCfBit31(word.w);
    AppendCfWord(word);
}

void VliwAssembler::EmitOpcode390Group(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    // Slots x and z take the low half of the lane mask and the low operation, y and w the high half and the high one.
    const bool lowerLanes = inst.Is(IrOp::CountLowerLanes);
    const uint32_t lowOp = f.TargetValueAt(lowerLanes ? 441 : 443);
    const uint32_t highOp = f.TargetValueAt(lowerLanes ? 440 : 442);
    for (const uint32_t opcode : {lowOp, highOp}) {
        const auto row = vliw::FindVliwAluRow(vliw::VliwAluForm::TwoSource, opcode);
        if (!row || !row->IsEncodable(f.Generation())) {
            // The first generation has no opcode left for the halves of the count.
            RefuseInstruction(inst);
        }
    }
    const bool lo = inst.writeMask.Writes(kChannelX) || inst.writeMask.Writes(kChannelY);
    const int first = lo ? 0 : 2;
    const int32_t r = DestRegister(inst);
    if (r < 0) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    const bool special = IsSpecialRegDest(inst);
    const bool write = special || (r != kDiscardRegister && r != kSecondDiscardRegister);
    const bool hasAbs = inst.SrcAbs(1);
    std::optional<uint32_t> indexMode;
    for (int s = first; s < first + 2; ++s) {
        uint32_t* w = slotWord[s].w;
        const VliwEncodedSource src = EncodeSource(inst, 1, s);
        uint32_t mode = 0;
        uint8_t flag = clauseIndexFlag;
        const bool srcRel = SourceRelMode(inst, 1, mode, flag);
        clauseIndexFlag = flag;
        if (srcRel) {
            indexMode = mode;
        }
        SetSource(w, 0, src, srcRel, (src.negate && !hasAbs) != inst.SrcNegate(1));
        SetSource(w, 1, {VliwSelect::kZero, 0, false}, false, false);
        f.SetSrc0Abs(w, hasAbs);
        f.SetDstGpr(w, write ? static_cast<uint32_t>(r) : 0);
        bool dstRel = false;
        if (inst.HasDst()) {
            mode = 0;
            flag = clauseIndexFlag;
            dstRel = SourceRelMode(inst, 0, mode, flag);
            clauseIndexFlag = flag;
            if (dstRel) {
                indexMode = mode;
            }
        }
        f.SetDstRel(w, dstRel);
        f.SetDstChan(w, static_cast<uint32_t>(s));
        f.SetClamp(w, inst.Saturates());
        f.SetPredSel(w, PredicateSelect(inst));
        const bool written = inst.writeMask.Writes(s);
        f.SetWriteMask(w, write && written);
        f.SetAluOpcode(w, s % 2 == 0 ? lowOp : highOp);
        if (!dstRel && WritesRegister(inst) && written) {
            RecordSlotResult(s, r, s);
        } else {
            RecordSlotResult(s, -1, -1);
        }
    }
    if (indexMode) {
        for (int s = first; s < first + 2; ++s) {
            f.SetIndexMode(slotWord[s].w, *indexMode);
        }
    }
    if (lo) {
        slotMask |= 0x3u;
    }
    if (inst.writeMask.Writes(kChannelZ) || inst.writeMask.Writes(kChannelW)) {
        slotMask |= 0xCu;
    }
}

void VliwAssembler::EmitSpecialPair(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const int32_t r = DestRegister(inst);
    if (r < 0) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    FlushClause();
    ForgetResults();
    // A region of its own: the active mask is pushed, the clause reads both halves of it and pops after.
    constexpr int32_t kLoopPushCost = 1;
    AddCfStackDepth(kLoopPushCost, false);
    VliwWord64 push;
    f.SetCfOpcode(push.w, f.CfOpcodeFor(vliw::VliwCfRole::Push));
    SetCfPixelFlag(push.w);
    f.SetCfAddr(push.w, main_.cf->Count() + 2);
    SetCfBit31(push.w);
    AppendCfWord(push);
    for (uint32_t c = 0; c < 2; ++c) {
        VliwWord64 word;
        f.SetAluOpcode(word.w, static_cast<uint32_t>(HwOpcode(IrOp::Mov)));
        f.SetWriteMask(word.w, 1);
        f.SetDstGpr(word.w, static_cast<uint32_t>(r));
        f.SetDstChan(word.w, c);
        f.SetSrc0Sel(word.w, c == 0 ? VliwSelect::kActiveMaskLow : VliwSelect::kActiveMaskHigh);
        f.SetSrc1Sel(word.w, VliwSelect::kZero);
        f.SetLast(word.w, c == 1);
        main_.alu->Append(word);
    }
    cfStackDepthLocal -= kLoopPushCost;
    cfStackDepth -= kLoopPushCost;
    VliwWord64 clause;
    f.SetClauseOpcode(clause.w, static_cast<uint32_t>(vliw::VliwClauseOp::AluPopAfter));
    f.SetClauseAddr(clause.w, aluClauseStart);
    SetCfAluCount(clause.w, 1);
    SetCfAluBit31(clause.w);
    // A value that a fetch uses is needed for every pixel of the quad.
    f.SetClauseWholeQuadMode(clause.w, wholeQuadMode != 0 || inst.HasFlag(InstFlag::FeedsFetch));
    aluClauseStart += 2;
    AppendCfWord(clause);
    ++statAluClauses;
    ++statAluGroups;
}

void VliwAssembler::EmitReplicatedAluInst(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const IrOp op = inst.Opcode();
    if (!RowOf(op).hwOpcode) {
        RefuseInstruction(inst);
    }
    if (inst.outShift < -1 || inst.outShift > 2) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    const bool scalar = inst.HasFlag(InstFlag::ScalarSlot);
    // The slots the word takes must be free: writing it over an earlier word of the group would drop that one.
    const uint32_t slots = scalar ? 1u << kScalarSlot : 0x7u;
    if (slotMask & slots) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    const uint32_t hw = static_cast<uint32_t>(HwOpcode(op));
    const int32_t d = DestRegister(inst);
    // The scalar word takes its destination as the per-channel words do, both discard registers included.
    const bool discard = (d == kDiscardRegister || (scalar && d == kSecondDiscardRegister)) && !IsSpecialRegDest(inst);
    const bool ignoreMods = inst.Is(IrOp::Phi);
    // A word writes a register only for a destination that is one; any other kind would land in register 0.
    const bool writesSomething =
        !discard && (WritesRegister(inst) || IsSpecialRegDest(inst) || inst.DstKind() == OperandKind::OutputIndexed ||
                     inst.DstKind() == OperandKind::OutputLoopIndexed);
    std::optional<uint32_t> indexMode;
    bool dstRel = false;
    // Both sources read source 1: channel 1, then channel 0, each with its own inline negation and the record's bits.
    const auto build = [&](uint32_t* w) {
        for (int field = 0; field < 2; ++field) {
            const VliwEncodedSource src = EncodeSource(inst, 1, field == 0 ? 1 : 0);
            uint8_t flag = clauseIndexFlag;
            uint32_t mode = 0;
            const bool rel = SourceRelMode(inst, 1, mode, flag);
            clauseIndexFlag = flag;
            if (rel) {
                indexMode = mode;
            }
            const bool abs = !ignoreMods && inst.SrcAbs(1);
            SetSource(w, field, src, rel, (src.negate && !abs) != (!ignoreMods && inst.SrcNegate(1)));
            field == 0 ? f.SetSrc0Abs(w, abs) : f.SetSrc1Abs(w, abs);
        }
        f.SetUpdatePred(w, UpdatesPredicate(op));
        f.SetUpdateExecMask(w, UpdatesExecMask(op));
        f.SetPredSel(w, PredicateSelect(inst));
        f.SetAluOpcode(w, hw);
        f.SetDstGpr(w, discard ? 0 : static_cast<uint32_t>(std::max(d, 0)));
        uint32_t mode = 0;
        uint8_t flag = clauseIndexFlag;
        dstRel = SourceRelMode(inst, 0, mode, flag);
        clauseIndexFlag = flag;
        f.SetDstRel(w, dstRel);
        if (dstRel) {
            indexMode = mode;
        }
        if (indexMode) {
            f.SetIndexMode(w, *indexMode);
        }
    };
    // A result reached through an index is not in register d, and a destination that is not a register holds none.
    const auto forward = [&](int slot, bool written, int channel) {
        const bool holds = written && !dstRel && WritesRegister(inst);
        RecordSlotResult(slot, holds ? d : -1, holds ? channel : -1);
    };
    if (!scalar) {
        slotMask |= slots;
        build(slotWord[0].w);
        slotWord[1] = slotWord[2] = slotWord[0];
        for (int s = 0; s < 3; ++s) {
            uint32_t* w = slotWord[s].w;
            const bool written = inst.writeMask.Writes(s);
            forward(s, written, s);
            f.SetDstChan(w, static_cast<uint32_t>(s));
            if (s == 0) {
                f.SetClamp(w, inst.Saturates());
                f.SetOutputModifier(w, OutputModifierOf(inst));
            }
            f.SetWriteMask(w, written && writesSomething);
        }
        return;
    }
    int e = 0;
    while (e < 4 && !inst.writeMask.Writes(e)) {
        ++e;
    }
    slotMask |= slots;
    uint32_t* w = slotWord[kScalarSlot].w;
    build(w);
    const bool written = e < 4;
    forward(kScalarSlot, written, e);
    f.SetDstChan(w, static_cast<uint32_t>(written ? e : 0));
    f.SetClamp(w, inst.Saturates());
    f.SetOutputModifier(w, OutputModifierOf(inst));
    f.SetWriteMask(w, written && writesSomething);
}

}  // namespace yub::sc

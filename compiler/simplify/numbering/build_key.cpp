// Fills a key from its instruction and from the keys of the sources.

#include <cstring>
#include <type_traits>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/numbering/vn_tables.h"

namespace yub::sc {
namespace {

constexpr InstFlags kFlagsOfOperation{InstFlag::Saturate,           InstFlag::Precise,
                                      InstFlag::DescriptorIsValue,  InstFlag::DescriptorIsAddress,
                                      InstFlag::NonUniformResource, InstFlag::NonUniformSampler};
constexpr int kOutputIndexSrc = 2;  // Of a move to an indexed output.

const TargetOpcodeTable& OpcodesOf(const ScInst& inst) {
    return inst.compiler->Target().GetOpcodeTable();
}

std::optional<uint32_t> UniqueTag(const ScInst& inst) {
    if (inst.Src1IsCounterKind() || inst.IsAppendConsume() || IsLdsCounterOp(inst.Opcode()) ||
        inst.Is(IrOp::EmitVertex, IrOp::Reserved172, IrOp::ExportCopy) || inst.HasOpFlag(OpFlag::Timer)) {
        return inst.id;
    }
    // What looks at other lanes depends on which of them are running.
    if (inst.HasOpFlag(OpFlag::SpecialPair) || inst.Is(IrOp::Ballot, IrOp::ReadFirstLane, IrOp::ReceiveLane)) {
        return inst.block->id;
    }
    return std::nullopt;
}

// Payloads are made in cleared memory and copied whole, so equal ones are most often equal byte for byte; every
// member compares by its bits, so bytes that agree mean members that agree. Only where the bytes differ (padding
// may) do the members decide.
bool SamePayload(const InstPayload& one, const InstPayload& other) {
    static_assert(std::is_trivially_copyable_v<InstPayload>);
    return std::memcmp(&one, &other, sizeof(InstPayload)) == 0 || one == other;
}

// The parameters of the instruction's operation, without its address number: `kept`, the previous operation's, when
// they are the same.
const InstPayload* SharedPayload(const ScInst& inst, const InstPayload* kept) {
    const InstPayload* none = &VnOperation::kNoPayload;
    if (inst.IsPhi()) {
        return none;
    }
    const auto same = [&inst](const InstPayload& other) {
        if (inst.Payload().memory.addressValue == kNoNumber) {
            return SamePayload(inst.Payload(), other);
        }
        InstPayload payload = inst.Payload();
        payload.memory.addressValue = kNoNumber;
        return SamePayload(payload, other);
    };
    if (kept != none && same(*kept)) {
        return kept;
    }
    if (same(*none)) {
        return none;
    }
    InstPayload* made = inst.compiler->GetPassArena().New<InstPayload>(inst.Payload());
    made->memory.addressValue = kNoNumber;
    return made;
}

VnOperation OperationOf(const ScInst& inst, const InstPayload* kept) {
    return {inst.Opcode(),
            UniqueTag(inst),
            inst.flags & kFlagsOfOperation,
            inst.outShift,
            {inst.outRounding, inst.outDenormals, inst.outHalfOverflow},
            SharedPayload(inst, kept)};
}

std::optional<ValueKey> FixedDstOf(const ScInst& inst) {
    if (!inst.HasDst() || inst.Is(IrOp::UavStore) || (inst.HasRenamableDst() && !inst.HasOpFlag(OpFlag::Timer))) {
        return std::nullopt;
    }
    return ValueKey{inst.DstKind(), inst.DstKind() == OperandKind::TempIndexed ? inst.dstIndex : inst.DstNumber()};
}

// The tied source is no part of the computation, except where it is the previous state of a memory.
int CountKeyedSrcs(const ScInst& inst) {
    const int stored = inst.WritesMemoryKind() ? inst.srcCount : inst.NumUntiedSrcs();
    return std::max(stored, inst.IsMoveToOri() ? kOutputIndexSrc : 0);
}

void FillPhiRow(ScVnKey& key, int index) {
    ScInst& phi = *key.inst;
    ScInst* def = phi.GetOperandDef(index);
    if (!def) {
        return;
    }
    if (ScVnKey* defKey = def->GetVnKey()) {
        phi.SetVnKey(index, defKey);
    }
    const ScVnKey* incoming = phi.GetVnKey(index);
    const bool overBackEdge = index == 2 && phi.block->IsLoopHeader();
    for (int c : key.readChannels.ValueAt(index)) {
        key.rows[index].numbers[c] = incoming       ? incoming->dst[c].number
                                     : overBackEdge ? kAnyNumber
                                                    : key.Tables().FreshNumber();
    }
}

// Inside a branch more may be known about a value than its definition says. The value then gets a key for the block.
ScVnKey* RefineByFacts(ScVnKey* valueKey, ScInst& reader, int index) {
    ScVnTables& tables = valueKey->Tables();
    valueKey->selector = SwizzleChannelsRead(reader.GetSrcSwizzle(index));
    const ScVnKey* fact = tables.FindEquivalent(*valueKey);
    if (!fact) {
        return valueKey;
    }
    ScVnKey* refined = valueKey->Clone();
    for (int c : kAllChannels) {
        if (fact->dst[c].number != kNoNumber) {
            refined->dst[c].number = fact->dst[c].number;
        }
        if (fact->dst[c].classes.sign != SignClass::Unknown) {
            refined->dst[c].classes.sign = fact->dst[c].classes.sign;
        }
    }
    reader.SrcValue(index)->AddRef(refined->inst);
    reader.block->PushVnKey(reader.SrcValue(index), refined);
    tables.InsertExpression(refined);
    tables.InsertByValue(refined);
    return refined;
}

// What the first numbering gave the channel of the source's definition.
ValueNumber FirstNumberOf(const ScInst& inst, int index, int select) {
    const ScInst* def = inst.GetOperandDef(index);
    const ScVnKey* key = def && def->vnKeys[0] && select < kNumChannels ? def->vnKeys[0]->ValueAt(0) : nullptr;
    return key ? key->dst[select].number : kNoNumber;
}

// The second numbering follows the constant part of an address through sums, products and shifts. A constant that
// does not contribute to that part counts as any other value.
ValueNumber NumberAltConstant(ScVnKey& key, int c, int index, ValueNumber constant) {
    const ScInst& inst = *key.inst;
    const int select = inst.GetSrcSwizzleComp(index, c);
    const bool isPart = constant != FirstNumberOf(inst, index, select);
    const int other = index == 1 ? 2 : 1;
    const int otherSelect = inst.GetSrcSwizzleComp(other, c);
    const ScVnKey* otherKey = otherSelect < kNumChannels ? key.SrcKey(other) : nullptr;
    const bool otherIsConstant = otherKey && IsConstantNumber(otherKey->dst[otherSelect].number);
    const auto keptIf = [&](bool kept) {
        return kept ? constant : key.Tables().GetOrCreateChannelEntry(c, key).number;
    };

    switch (inst.Opcode()) {
    case IrOp::AddF32:
    case IrOp::VliwAddF32:
    case IrOp::AddI32:
    case IrOp::AddF64:
        if (isPart || IsConstantNumber(FirstNumberOf(inst, other, select))) {
            return keptIf(isPart);
        }
        return otherIsConstant ? key.Tables().NumberOf(0) : constant;
    case IrOp::MulLegacyF32:
    case IrOp::VliwMulF32:
    case IrOp::MulF32:
    case IrOp::MulLoI32:
    case IrOp::MulHiI32:
    case IrOp::MulLoU32:
    case IrOp::MulHiU32:
    case IrOp::MulF64: {
        const ValueNumber otherFirst = FirstNumberOf(inst, other, otherSelect);
        return keptIf(isPart ? !otherIsConstant || otherFirst <= kNoNumber : !IsConstantNumber(otherFirst));
    }
    case IrOp::ShrU32:
    case IrOp::Shl: return keptIf(index > 2 || isPart == (index == 1));
    default: return keptIf(isPart && (inst.HasOpFlag(OpFlag::Move) || (inst.HasOpFlag(OpFlag::LdsRead) && index == 1)));
    }
}

ValueNumber NumberRead(ScVnKey& key, const ScVnKey& source, int index, int c) {
    const ScInst& inst = *key.inst;
    const int select = inst.GetSrcSwizzleComp(index, c);
    if (select > kSelectNone) {
        return key.Tables().NumberOf(LiteralComponent::Float(select == kSelectOne ? 1.0f : 0.0f).bits);
    }
    ValueNumber number = source.dst[select].number;
    if (!inst.Cfg()->secondNumbering) {
        return number;
    }
    if (const ValueNumber first = FirstNumberOf(inst, index, select); number > 0 && IsConstantNumber(first)) {
        number = first;
    }
    return IsConstantNumber(number) ? NumberAltConstant(key, c, index, number) : number;
}

void FillOwnRow(ScVnKey& key, int index) {
    ScInst& inst = *key.inst;
    VnSrcRow& row = key.rows[index];
    ScVnKey* source = key.SrcKey(index);
    if (!source) {
        row.numbers.fill(kUnwrittenNumber);
        return;
    }
    if (!inst.GetOperandDef(index)) {
        source = RefineByFacts(source, inst, index);
    }
    const bool readsAll = OpcodesOf(inst).IsOneChannel(inst.Opcode()) && !OpcodesOf(inst).IsFloat64(inst.Opcode());
    for (int c : readsAll ? kAllChannels : key.readChannels.ValueAt(index)) {
        if (inst.GetSrcSwizzleComp(index, c) == kSelectNone) {
            key.constants[c] = nullptr;
            key.entries[c] = nullptr;
        } else if (const ValueNumber number = NumberRead(key, *source, index, c); IsConstantNumber(number)) {
            row.numbers[c] = key.WithSrcModifiers(number, index, c);
        } else {
            row.numbers[c] = number;
            row.negate.Set(c, inst.SrcNegate(index));
            row.abs.Set(c, inst.SrcAbs(index));
        }
    }
}

// A source that only orders the instruction counts as a whole.
void FillOrderingRow(ScVnKey& key, int index) {
    const ScVnKey* source = key.SrcKey(index);
    key.rows[index].numbers.fill(source ? source->dst[kChannelX].number : key.Tables().FreshNumber());
}

void NumberAddress(ScVnKey& key) {
    ScInst& inst = *key.inst;
    // Only an instruction that has an address takes a payload for it.
    const auto setAddress = [&inst](ValueNumber number) { inst.EditPayload().memory.addressValue = number; };
    if (inst.HasOpFlag(OpFlag::IndexedLoad, OpFlag::IndexedStore)) {
        setAddress(key.SrcNumber(2, kChannelX));
    } else if (inst.HasOpFlag(OpFlag::LdsRead) || inst.Is(IrOp::LdsWrite, IrOp::LdsWrite2)) {
        setAddress(key.SrcNumber(1, kChannelX));
    }
    if (inst.HasOpFlag(OpFlag::LdsRead) && inst.Cfg()->secondNumbering && inst.Cfg()->IsDefLinked() &&
        key.Tables().BitsOf(inst.Payload().memory.addressValue).value_or(0) % 8 != 0) {
        inst.SetFlag(InstFlag::UnalignedAddress);
    }
    if (inst.DstKind() == OperandKind::TempIndexed) {
        setAddress(inst.dstIndex);
    } else if (inst.IsMoveToOri()) {
        setAddress(key.SrcNumber(kOutputIndexSrc, kChannelX));
        key.fixedDst = ValueKey{inst.DstKind(), inst.Payload().memory.addressValue};
    }
}

// A phi of memory states notes the address and the data that the last stores on all its ways have in common.
void SummariseStores(ScInst& phi, ScVnTables& tables) {
    const int dataSrc = phi.DstKind() == OperandKind::Lds ? 2 : 1;
    const ValueNumber address = phi.GetOperandDef(1)->Payload().memory.addressValue;
    ScInst* data = nullptr;
    for (int i : phi.SrcIndices()) {
        const ScInst& def = *phi.GetOperandDef(i);
        const bool isStore = def.HasOpFlag(OpFlag::IndexedStore);
        if ((!isStore && !def.IsPhi()) || def.Payload().memory.addressValue != address) {
            phi.EditPayload().memory.addressValue = tables.FreshNumber();
            phi.EditPayload().phi.storedData = nullptr;
            return;
        }
        ScInst* stored = isStore ? def.GetOperandDef(dataSrc) : def.Payload().phi.storedData;
        data = i == 1 || stored == data ? stored : nullptr;
    }
    phi.EditPayload().memory.addressValue = address;
    phi.EditPayload().phi.storedData = data;
}

}  // namespace

void ScVnKey::ComputeSrcChannelMasks() {
    readChannels.Clear();
    if (inst->IsPhi() && !inst->AllSrcsHaveDefs()) {
        return;
    }
    // Sized once, not a source at a time.
    if (const int own = inst->NumSrcs(); own > 0) {
        readChannels.ReserveExactly(static_cast<uint32_t>(own) + 1);
        readChannels.Resize(static_cast<uint32_t>(own) + 1);
    }
    for (int i : inst->OwnSrcIndices()) {
        readChannels[i] = inst->SrcChannelsReadByOpcode(i, inst->writeMask);
    }
}

void ScVnKey::Build() {
    operation = OperationOf(*inst, operation.payload);
    fixedDst = FixedDstOf(*inst);
    const int keyed = CountKeyedSrcs(*inst);
    const int own = inst->NumSrcs();
    rows.Clear();
    // A key is made for every instruction, and most keep the rows that they are first given.
    rows.ReserveExactly(keyed + 1);
    rows.Resize(keyed + 1);
    for (int i = 1; i <= keyed; ++i) {
        rows[i].regIndex = inst->OperandRegIndex(i);
        if (inst->IsPhi()) {
            FillPhiRow(*this, i);
        } else if (i <= own) {
            FillOwnRow(*this, i);
        } else {
            FillOrderingRow(*this, i);
        }
    }
    NumberAddress(*this);
    if (inst->IsPhi() && inst->HasMemoryDst() && inst->DstKind() != OperandKind::Uav && keyed > 0 &&
        inst->AllSrcsHaveDefs()) {
        SummariseStores(*inst, Tables());
    }
}

void ScVnKey::Recompute() {
    ComputeSrcChannelMasks();
    Build();
}

bool ScVnKey::IsLowWordChannel(int c) const {
    const LowerClass lowerClass = OpcodesOf(*inst).LowerClassOf(inst->Opcode());
    return (lowerClass == LowerClass::Wide || lowerClass == LowerClass::WideTranscendental) && c % 2 == 0 &&
           !inst->Is(IrOp::CvtF32ToF64, IrOp::CvtI32ToF64, IrOp::CvtU32ToF64);
}

ValueNumber ScVnKey::WithSrcModifiers(ValueNumber constant, int index, int c) const {
    if (!inst->SrcHasModifier(index) || IsLowWordChannel(c)) {
        return constant;
    }
    const uint32_t sign = inst->SrcFloatBytes() == 2 ? 0x8000 : 0x80000000;
    const uint32_t bits = Tables().FindVnValueById(constant)->bits & ~(inst->SrcAbs(index) ? sign : 0);
    return Tables().NumberOf(inst->SrcNegate(index) ? bits ^ sign : bits);
}

}  // namespace yub::sc

// Gives the channels of a built key their numbers.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/numbering/value_classes.h"
#include "compiler/simplify/numbering/vn_tables.h"

namespace yub::sc {
namespace {

const TargetOpcodeTable& OpcodesOf(const ScInst& inst) {
    return inst.compiler->Target().GetOpcodeTable();
}

// The key does not say what the result is.
bool HasOpaqueResult(const ScInst& inst) {
    // A phi is opaque only while one of its sources lacks a definition. An index write is opaque
    // unless it is the move to AR, which can be numbered as a copy.
    return (inst.IsPhi() && !inst.AllSrcsHaveDefs()) || inst.Is(IrOp::CallReturn, IrOp::Reserved172) ||
           inst.Src1IsCounterKind() || (inst.WritesIndexKind() && !inst.IsIndexMoveToAr()) ||
           inst.HasOpFlag(OpFlag::GeometryOutput, OpFlag::Merge);
}

bool DeclaresConstants(const ScInst& inst) {
    const OperandKind kind = inst.DstKind();
    if (inst.IsLiteralDef()) {
        return kind == OperandKind::FloatConst || kind == OperandKind::Literal || kind == OperandKind::InlineConst;
    }
    return inst.Cfg()->secondNumbering && inst.HasOpFlag(OpFlag::SystemValue) && inst.Payload().hasImmediate;
}

bool CopiesSrc1(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Move) || inst.IsIndexMoveToAr() || inst.Is(IrOp::SetBufferIndex);
}

bool ComputesOneValue(const ScVnKey& key) {
    const ScInst& inst = *key.inst;
    const TargetOpcodeTable& opcodes = OpcodesOf(inst);
    const IrOp op = inst.Opcode();
    return (opcodes.IsOneChannel(op) && !opcodes.IsFloat64(op)) || opcodes.HasScalarResult(op) ||
           inst.AllSrcsReplicate() || key.AllSrcsUniform();
}

// The number that all of the phi's sources have, as far as they are known.
std::optional<ValueNumber> PhiChannelNumber(const ScVnKey& key, int c) {
    // kAnyNumber is a wildcard for a source that is not known yet. Sources numbered 7, any, 7 give
    // 7; 7 and 8 give nothing, and neither does a single kNoNumber. If all are wildcards, the
    // answer is the wildcard itself.
    ValueNumber common = kAnyNumber;
    for (int i : key.inst->SrcIndices()) {
        const ValueNumber number = key.SrcNumber(i, c);
        if (number == kNoNumber || (number != kAnyNumber && common != kAnyNumber && number != common)) {
            return std::nullopt;
        }
        common = number == kAnyNumber ? common : number;
    }
    return common;
}

// Fills result and entries of one key. On the way it collects in inRange_ the channels that a
// saturation would leave alone, from which the clamp is judged at the end.
class ResultNumbering {
public:
    explicit ResultNumbering(ScVnKey& key) : key_(key), inst_(*key.inst), tables_(key.Tables()) {}

    void Run() {
        key_.result = {};
        key_.entries = {};
        // Needs the cleared entries and must precede the numbering: the entries it makes for
        // comparisons and dot products already carry their classes, and NumberComputed leaves an
        // existing entry as it is.
        MarkResultClassesByOpcode(key_);
        if (HasOpaqueResult(inst_)) {
            NumberEach([&](int c) { return tables_.NewEntry(&key_, c).number; });
            return;
        }
        if (inst_.HasOpFlag(OpFlag::Undefined)) {
            NumberEach([](int) { return kUndefinedNumber; });
        } else if (DeclaresConstants(inst_)) {
            NumberEach([&](int c) { return NumberDeclared(c); });
        } else if (ComputesOneValue(key_)) {
            NumberAsOne();
        } else {
            NumberEach([&](int c) { return NumberChannel(c); });
        }
        DropRedundantClamp();
        ComputeResultClasses(key_);
    }

private:
    template <typename Numbering>
    void NumberEach(Numbering numberOf) {
        for (int c : kAllChannels) {
            key_.result[c].number = numberOf(c);
        }
    }

    void NumberAsOne() {
        const int first = std::max(inst_.writeMask.Written().First(), 0);
        const ValueNumber number = NumberChannel(first);
        NumberEach([number](int) { return number; });
        // The channels hold one value, so they share its entry, and what is known about the range
        // of the first holds for the others too.
        key_.entries.fill(key_.entries[first]);
        inRange_ = inRange_.Has(first) ? kAllChannels : ChannelFlags();
    }

    ValueNumber NumberDeclared(int c) {
        if (inst_.IsLiteralChannel(c)) {
            return tables_.LiteralChannelRecord(inst_, c).number;
        }
        return inst_.IsLiteralDef() ? key_.ChannelResultEntry(c).number : tables_.NumberOf(inst_.Payload().immediate);
    }

    ValueNumber NumberChannel(int c) {
        if (inst_.IsPhi()) {
            const std::optional<ValueNumber> common = PhiChannelNumber(key_, c);
            return common ? *common : tables_.GetOrCreateChannelEntry(c, key_).number;
        }
        if (CopiesSrc1(inst_)) {
            return NumberMoveChannel(1, c);
        }
        // With a constant condition the select is just a copy, of source 2 if the test against 0
        // holds and of source 3 otherwise. Numbering it as computed would hide that it equals the
        // chosen source.
        if (const auto test = tables_.BitsOf(key_.SrcNumber(1, c)); test && IsSelect(inst_.Opcode())) {
            return NumberMoveChannel(EvalCompareCondition(&inst_, *test, 0) ? 2 : 3, c);
        }
        return key_.constants[c] ? key_.constants[c]->number : NumberComputed(c);
    }

    ValueNumber NumberMoveChannel(int index, int c) {
        const ValueNumber number = key_.SrcNumber(index, c);
        const bool converts = inst_.outRounding != 0 || inst_.outDenormals != 0 || inst_.outHalfOverflow != 0;
        // The shift comes before the clamp. With a shift that doubles, 0.25 becomes 0.5 and passes
        // the clamp unchanged, so the channel is in range; 0.75 becomes 1.5, is cut to 1.0 and is
        // not. Output conversions could still change the bits, so they rule out this folding.
        if (const std::optional<uint32_t> bits = tables_.BitsOf(number); bits && !converts) {
            const uint32_t scaled = inst_.ApplyOutputShift(*bits);
            const uint32_t clamped = inst_.ApplySaturate(scaled);
            inRange_.Set(c, clamped == scaled);
            return tables_.NumberOf(clamped);
        }
        if (!inst_.SrcHasNoModifiers(index)) {
            return NumberComputed(c);
        }
        key_.entries[c] = tables_.FindVnEntry(number);
        return number;
    }

    ValueNumber NumberComputed(int c) {
        // PropagateClasses creates the entry when it stores the classes, so the dereference below
        // holds either way. An entry made earlier by opcode keeps its classes and leaves the
        // channel out of inRange_.
        if (!key_.entries[c]) {
            inRange_.Set(c, PropagateClasses(key_, c));
        }
        return key_.entries[c]->number;
    }

    void DropRedundantClamp() {
        // The flag covers the whole instruction, so a single written channel that is not known to
        // lie in [0, 1] keeps the saturation for all.
        if (!inst_.Cfg()->IsDefLinked() && inRange_.Contains(inst_.writeMask.Written())) {
            inst_.ClearFlag(InstFlag::Saturate);
        }
    }

    ScVnKey& key_;
    ScInst& inst_;
    ScVnTables& tables_;
    ChannelFlags inRange_;  // These lie in [0, 1] even without a saturation.
};

// Writing one more channel costs nothing.
bool MayWidenTo(const ScInst& inst, int c) {
    const TargetOpcodeTable& opcodes = OpcodesOf(inst);
    return !inst.Cfg()->IsDefLinked() && opcodes.HasScalarResult(inst.Opcode()) &&
           !opcodes.IsOneChannel(inst.Opcode()) &&
           !(c == kChannelW && inst.compiler->IsFlagOn(Option::SplitOffLastChannel));
}

// The destination is a state or an index, which changes as a whole.
bool DefinesWholeDst(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::IndexedStore) || inst.WritesMemoryKind() || inst.IsIndexMoveToAr() ||
           inst.Is(IrOp::SetBufferIndex) || inst.IsMoveToOri();
}

VnChannel DstChannel(const ScVnKey& key, int c) {
    const ScInst& inst = *key.inst;
    switch (inst.writeMask[c]) {
    case ChannelWrite::Result:
        // Each reading of a timer gets a fresh number, so that two of them do not pass as equal.
        return inst.HasOpFlag(OpFlag::Timer) ? VnChannel{key.Tables().FreshNumber(), {}} : key.result[c];
    case ChannelWrite::Zero: return {key.Tables().NumberOf(0), {}};
    case ChannelWrite::One: return {key.Tables().NumberOf(LiteralComponent::Float(1.0f).bits), {}};
    case ChannelWrite::Skip: break;
    }
    if (inst.HasTiedSrc()) {
        return key.carried[c];
    }
    // A literal takes up the channels that it skips as soon as something reads them.
    return inst.IsLiteralDef() ? key.result[c] : VnChannel{kUnwrittenNumber, {}};
}

}  // namespace

ScVnEntry& ScVnKey::ChannelResultEntry(int c) {
    if (!entries[c]) {
        entries[c] = &Tables().GetOrCreateChannelEntry(c, *this);
    }
    return *entries[c];
}

void ScVnKey::NumberResultChannels() {
    ResultNumbering(*this).Run();
}

// Takes over the channels of the previous destination value, which the tied source at index
// srcCount brings in. It compares the numbers from NumberResultChannels, so it runs after that,
// and before NumberDstChannels, which reads the write mask and the tied source that may change
// here.
void ScVnKey::NumberCarriedChannels() {
    if (!inst->HasTiedSrc()) {
        carried.fill({kUndefinedNumber, {}});
        return;
    }
    const ScVnKey* previous = SrcKey(inst->srcCount);
    for (int c : kAllChannels) {
        carried[c] = previous ? previous->dst[c] : VnChannel{Tables().FreshNumber(), {}};
        // If the result is 12 and the skipped y also carries 12, writing y changes no value and
        // removes one reason to read the old one. Two channels with kNoNumber do not count as
        // equal.
        const bool unchanged = result[c].number != kNoNumber && result[c].number == carried[c].number;
        if (!inst->writeMask.Writes(c) && unchanged && MayWidenTo(*inst, c)) {
            inst->writeMask.Write(c);
            ++Tables().carriedChanges;
        }
    }
    // A store reads the previous state of its memory whatever it writes.
    if (!inst->AnyDstChannelSkipped() && !inst->Src1IsCounterKind() && !inst->WritesMemoryKind() &&
        !inst->Cfg()->IsDefLinked()) {
        // Decided after the loop, because widening may have filled the last gap.
        inst->RemoveTiedSrc(false);
        ++Tables().carriedChanges;
    }
}

void ScVnKey::NumberDstChannels() {
    const bool whole = DefinesWholeDst(*inst);
    for (int c : kAllChannels) {
        dst[c] = whole ? result[c] : DstChannel(*this, c);
    }
    inst->SetVnKey(0, this);
}

}  // namespace yub::sc

#include "compiler/simplify/keyed_sources.h"

#include <optional>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/numbering/vn_key.h"

namespace yub::sc {
namespace {

// An operation on one value reads each source at a fixed component of its swizzle (source 1 at w, source 2 at x,
// source 3 at z), whichever channel it writes, where a move reads each written channel at that channel. The swizzle
// under which a move of source `index` delivers what the operation read; none for an operation that works channel by
// channel, whose swizzle the move keeps as it is.
std::optional<Swizzle> MoveSwizzleOfOneValueSource(const ScInst& inst, int index) {
    const TargetOpcodeTable& opcodes = inst.compiler->Target().GetOpcodeTable();
    if (!opcodes.IsOneChannel(inst.Opcode()) || opcodes.IsFloat64(inst.Opcode())) {
        return std::nullopt;
    }
    const int readAt = inst.SrcChannelsReadByOpcode(index, inst.writeMask).First();
    if (readAt < 0) {
        return std::nullopt;
    }
    const uint8_t component = inst.GetSrcSwizzle(index)[readAt];
    Swizzle swizzle = kUnusedSwizzle;
    for (int c : inst.writeMask.Written()) {
        swizzle[c] = component;
    }
    return swizzle;
}

}  // namespace

void LinkSrcToDef(ScInst& inst, int index, ScInst* def) {
    // The destination's value may have been written again since.
    const bool readsByValue = !inst.Cfg()->IsDefLinked() && !inst.GetOperandDef(index);
    const ScVnKey* current = readsByValue ? def->GetDst()->TopVnKey() : nullptr;
    if (readsByValue) {
        inst.SetOperand(index, def->GetDst());
    }
    if (!current || current->inst != def) {
        inst.ReplaceOperandDef(index, def);
    }
}

ScInst* KeySrcDef(ScInst& inst, int index) {
    ScInst* def = inst.Cfg()->IsDefLinked() ? inst.GetOperandDef(index) : inst.SrcValue(index)->FirstDef();
    ScVnKey::MakeForInst(def);
    LinkSrcToDef(inst, index, def);
    return def;
}

ScInst* SetSrcFloatLiteralKeyed(ScInst& inst, int index, const LiteralVec4& values) {
    inst.SetSrcSwizzle(index, kIdentitySwizzle);
    inst.SetSrcLiteral(index, values.ToFloatComponents());
    return KeySrcDef(inst, index);
}

ScInst* SetSrcIntLiteralKeyed(ScInst& inst, int index, const LiteralVec4& values) {
    inst.SetSrcSwizzle(index, kIdentitySwizzle);
    inst.SetSrcIntLiteral(index, values.bits[0], values.bits[1], values.bits[2], values.bits[3]);
    return KeySrcDef(inst, index);
}

ScInst* SetSrcToDef(ScVnKey& key, int index, ScInst* def, Swizzle swizzle, bool negate) {
    if (!def->GetVnKey()) {
        ScVnKey::MakeForInst(def);
    }
    LinkSrcToDef(*key.inst, index, def);
    key.inst->Src(index).CopyModsAndSwizzle({.swizzle = swizzle, .negate = negate});
    return key.srcDefs.At(index) = def;
}

SavedTiedSource SaveTiedSource(const ScVnKey& key) {
    const ScInst& inst = *key.inst;
    if (inst.Cfg()->IsDefLinked() || !inst.HasTiedSrc()) {
        return {};
    }
    return {.present = true, .def = key.SrcDef(inst.srcCount), .record = inst.Src(inst.srcCount)};
}

void RestoreTiedSource(ScVnKey& key, const SavedTiedSource& saved) {
    ScInst& inst = *key.inst;
    constexpr int kTiedAfterMove = 2;
    if (inst.Cfg()->IsDefLinked()) {
        return;
    }
    if (!saved.present) {
        key.srcDefs.At(kTiedAfterMove) = nullptr;
        inst.srcCount = 1;
        return;
    }
    OperandRecord& tied = inst.Src(kTiedAfterMove);
    tied.value = saved.record.value;
    tied.number = saved.record.number;
    tied.kind = saved.record.kind;
    key.srcDefs.At(kTiedAfterMove) = saved.def;
}

void ReplaceBySource(ScVnKey& key, int index) {
    ScInst& inst = *key.inst;
    ScInst* moved = key.SrcDef(index);
    // In global-table mode the tied record moves along with its definition, which the key takes over as it stands.
    ScInst* tiedDef = inst.HasTiedSrc() ? key.SrcDef(inst.srcCount) : nullptr;
    const SavedTiedSource saved = SaveTiedSource(key);
    const std::optional<Swizzle> oneValueRead = MoveSwizzleOfOneValueSource(inst, index);
    inst.TrimVarSrcs();
    inst.ReplaceByMoveOfSrc(index, true);
    if (oneValueRead) {
        inst.SetSrcSwizzle(1, *oneValueRead);
    }
    inst.ClearPayload();
    key.srcDefs.Clear();
    key.srcDefs.Append(std::array<ScInst*, 3>{nullptr, moved, tiedDef});
    RestoreTiedSource(key, saved);
}

void MoveFromDef(ScVnKey& key, ScInst* def, Swizzle swizzle, bool negate) {
    ScInst& inst = *key.inst;
    ReplaceBySource(key, 1);
    SetSrcToDef(key, 1, def, swizzle, negate);
    inst.ClearFlag(InstFlag::Saturate);
    inst.outShift = 0;
    inst.outRounding = inst.outDenormals = inst.outHalfOverflow = 0;
}

}  // namespace yub::sc

/*
 * Edits instruction sources in place and answers questions about them for rewrite code. Writes go
 * through Repoint, which changes the defining instruction first; the literal or the copied operand
 * record is then laid over the result. Queries return an empty optional or false when a source
 * does not qualify. Removal is a separate step, so a caller that redirects a source decides itself
 * when to drop the old definition.
 */
#include "compiler/simplify/expand/rewrite_support.h"

#include <bit>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc::expand {

// Modifiers and swizzle stay as they were. When the definition is unchanged, nothing is touched,
// so a source already without one keeps its literal.
void Repoint(ScInst& inst, int index, ScInst* def) {
    if (inst.GetOperandDef(index) == def) {
        return;
    }
    inst.RedirectSrc(index, def);
    OperandRecord& src = inst.Src(index);
    if (def) {
        src.value = def->GetDst();
        src.kind = def->DstKind();
        src.number = def->DstNumber();
    } else {
        src.value = nullptr;
        src.kind = OperandKind::None;
        src.number = -1;
    }
}

void SetSrc(ScInst& inst, int index, const OperandRecord& record) {
    Repoint(inst, index, record.def);
    OperandRecord& src = inst.Src(index);
    // Repoint filled in the definition's own destination or cleared the operand; the record's
    // values must replace that, or a source without a definition would be lost.
    src.value = record.value;
    src.kind = record.kind;
    src.number = record.number;
    src.CopyModsAndSwizzle(record);
    src.forwarded = false;
}

void SetSrcThrough(ScInst& inst, int index, const OperandRecord& record, Swizzle outer) {
    SetSrc(inst, index, record);
    inst.SetSrcSwizzle(index, SwizzleCompose(record.swizzle, outer));
}

namespace {

// A leftover negate or abs would alter the new literal. A swizzle that reads something is kept, so
// the literal is read through it.
void PrepareLiteralRead(ScInst& inst, int index) {
    Repoint(inst, index, nullptr);
    inst.SetSrcNegate(index, false);
    inst.SetSrcAbs(index, false);
    if (SwizzleUsedComponents(inst.GetSrcSwizzle(index)).Empty()) {
        inst.SetSrcSwizzle(index, kIdentitySwizzle);
    }
}

}  // namespace

void SetFloatLiteral(ScInst& inst, int index, float x, float y, float z, float w) {
    PrepareLiteralRead(inst, index);
    inst.SetSrcFloatLiteral(index, x, y, z, w);
}

void SetIntLiteral(ScInst& inst, int index, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    PrepareLiteralRead(inst, index);
    inst.SetSrcIntLiteral(index, x, y, z, w);
}

// Surplus sources are dropped from the last down, before the opcode changes: with 3 untied sources
// and a new count of 1, sources 3 and 2 go. A negative count drops none.
void ChangeOpcode(ScInst& inst, IrOp opcode) {
    const int fixed = inst.compiler->GetOpInfo(opcode)->NumSrcs(inst);
    const int own = std::min(inst.NumSrcs(), inst.NumUntiedSrcs());
    for (int i = own; fixed >= 0 && i > fixed; --i) {
        Repoint(inst, i, nullptr);
    }
    inst.ChangeOpcode(opcode);
}

void RemoveIfDead(ScInst* def) {
    if (def && def->IsLinked()) {
        def->RemoveIfUnused();
    }
}

void SetPerChannelInts(ScInst& inst, int index, const std::array<uint32_t, 4>& values) {
    std::array<uint32_t, 4> v{};
    for (int c : inst.writeMask.Written()) {
        v[c] = values[c];
    }
    // Set first, because SetIntLiteral keeps a swizzle that is not empty. Writing x and z of {5,
    // 6, 7, 8} stores {5, 0, 7, 0}.
    inst.SetSrcSwizzle(index, SwizzleApplyMask(kIdentitySwizzle, inst.writeMask.Written()));
    SetIntLiteral(inst, index, v[0], v[1], v[2], v[3]);
}

void RemoveDeadChain(ScInst* def) {
    if (!def || !def->IsLinked() || def->UseCount() > 0) {
        return;
    }
    // Sources are noted before removal and visited only if it succeeds. One listed twice is
    // harmless: once removed, it fails the linked test.
    std::vector<ScInst*> read;
    for (const OperandRecord& src : def->Srcs()) {
        read.push_back(src.def);
    }
    if (def->RemoveIfUnused()) {
        for (ScInst* source : read) {
            RemoveDeadChain(source);
        }
    }
}

std::optional<float> FloatLiteralIn(const ScInst& inst, int index, WriteMask mask) {
    LiteralComponent constant;
    // An integer literal is refused even if its bits would form a float; ScalarBits accepts either
    // type.
    if (!inst.GetSrcScalarConstant(index, mask, constant) || constant.type != LiteralType::Float) {
        return std::nullopt;
    }
    return std::bit_cast<float>(constant.bits);
}

std::optional<float> FloatLiteral(const ScInst& inst, int index) {
    return FloatLiteralIn(inst, index, inst.writeMask);
}

std::optional<uint32_t> ScalarBits(const ScInst& inst, int index, WriteMask mask) {
    LiteralComponent constant;
    if (!inst.GetSrcScalarConstant(index, mask, constant)) {
        return std::nullopt;
    }
    return constant.bits;
}

std::optional<LiteralVec4> ConstantVector(const ScInst& inst, int index, WriteMask mask) {
    LiteralVec4 vec;
    if (!inst.GetSrcConstantVector(index, mask, vec)) {
        return std::nullopt;
    }
    return vec;
}

// False without a definition, or if even one channel read is not written by it: a read of x and z
// from a definition writing x and y fails.
bool DefWritesRead(const ScInst& inst, int index) {
    const ScInst* def = inst.GetOperandDef(index);
    return def && def->writeMask.Written().Contains(inst.GetSrcChannelsUsed(index));
}

bool IsFree(const ScInst& inst) {
    return !inst.HasFlag(InstFlag::FeedsOutput) && !inst.HasTiedSrc();
}

bool IsStrictFloat(const ScInst& inst) {
    return rules::IsStrict(inst);
}

bool IsScalarForm(const ScInst& inst) {
    return inst.compiler->Target().GetOpcodeTable().IsOneChannel(inst.Opcode());
}

}  // namespace yub::sc::expand

// The address of a data-share access is mostly a base plus a constant. When the access lies far behind the last one
// that used it, the address is computed again right before it, so that the first result need not stay live so long.
// What an address is made of is noted on the instruction that computes it, for the rest of its block.

#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/mc/annotation.h"
#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "compiler/mcpasses/legalise/operand_rules.h"

namespace yub::sc {
namespace {

using enum McOp;

// Visits after which an address is computed again.
constexpr uint32_t kRematerializeDistance = 256;

struct DsAddressRecord : McAnnotation {
    McOperand* base = nullptr;
    uint32_t baseOffset = 0;
    uint32_t constant = 0;
    uint32_t lastUse = 0;  // 0 while no access has used it.
    bool inner = false;    // Another address is computed from this one; it is never computed again.
};

bool IsVirtualValue(const McOperand* operand) {
    return operand && (operand->Is(McOperandKind::VirtualVector) || operand->Is(McOperandKind::VirtualScalar));
}

// The constant that a source stands for: an immediate, or a register that a move of one set.
std::optional<uint32_t> ConstantOf(const McInst& inst, uint32_t i) {
    if (inst.SrcIsImm(i)) {
        return inst.SrcImm(i);
    }
    const McInst* def = inst.SrcDef(i);
    if (IsVirtualValue(inst.GetSrc(i)) && def && def->Is(VMovB32, SMovB32) && def->SrcIsImm(0)) {
        return def->SrcImm(0);
    }
    return std::nullopt;
}

}  // namespace

void McLoweringVisitor::RematerializeDsAddress(McDsInst& inst) {
    // Where the offset always applies, the address stays where it was computed.
    if (Isa().DsOffsetAlwaysSafe(inst.Opcode(), inst.gds) || compiler_.IsFlagOn(Option::FoldDsOffsets)) {
        return;
    }
    McOperand* address = inst.GetSrc(0);
    if (!IsVirtualValue(address) || !address->def || address->def->Block() != inst.Block()) {
        return;
    }
    McInst* def = address->def;
    auto* record = def->Info<DsAddressRecord>();
    if (!record) {
        if (!def->Is(VAddU32, VAddCoU32, VMovB32)) {
            return;
        }
        McOperand* base = nullptr;
        uint32_t baseOffset = 0;
        std::optional<uint32_t> constant;
        if (def->Is(VMovB32)) {
            constant = 0;
        }
        for (uint32_t k = 0; k < def->NumSrcs(); ++k) {
            if (const std::optional<uint32_t> value = ConstantOf(*def, k)) {
                constant = value;
            } else {
                base = def->GetSrc(k);
                baseOffset = def->GetSrcByteOffset(k);
            }
        }
        if (!base || !constant) {
            return;
        }
        record = compiler_.GetPassArena().New<DsAddressRecord>();
        record->base = base;
        record->baseOffset = baseOffset;
        record->constant = *constant;
        def->SetInfo(record);
        // Only instructions of this block carry records.
        if (base->def && base->def->Block() == inst.Block()) {
            if (auto* inner = base->def->Info<DsAddressRecord>()) {
                inner->inner = true;
            }
        }
    }

    if (!record->inner && record->lastUse != 0 && record->lastUse + kRematerializeDistance < visitedCount) {
        McInst* copy = def->Clone(compiler_);
        const bool scalarBase = IsScalarKind(record->base->kind);
        if (scalarBase && !Isa().IsInlineConstant(record->constant)) {
            // A scalar base and a literal would both cross the constant bus.
            McInst* constant = Make(VMovB32);
            FreshDst(*constant, 0, McOperandKind::VirtualVector);
            constant->SetSrcImm(0, record->constant);
            InsertInstBefore(&inst, constant);
            copy->SetSrcSlice(0, record->base, record->baseOffset, 4);
            copy->SetSrc(1, constant->GetDst());
        } else if (copy->Is(VMovB32)) {
            copy->SetSrcSlice(0, record->base, record->baseOffset, 4);
        } else {
            copy->SetSrcImm(0, record->constant);
            copy->SetSrcSlice(1, record->base, record->baseOffset, 4);
        }
        FreshDst(*copy, 0, McOperandKind::VirtualVector);
        copy->SetInfo(record);
        SetWholeSrc(inst, 0, copy->GetDst());
        InsertInstBefore(&inst, copy);
    }
    record->lastUse = visitedCount;
}

}  // namespace yub::sc

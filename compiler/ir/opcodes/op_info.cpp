/*
 * Gives opcode descriptors their shared behaviour: shaping a new instruction from its row,
 * choosing the code generator's operation for it, and answering questions about categories and
 * compares. Emission goes by the opcode first and by its flags second. The one thing the methods
 * here store in the descriptor after construction is the target-dependent category, which is
 * worked out on first request.
 */
#include "compiler/ir/opcodes/op_info.h"

#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_row.h"
#include "compiler/ir/opcodes/op_visitor.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

using EmitOperation = void (ScOpVisitor::*)(ScInst&);

// The first flag that an opcode has decides.
constexpr struct {
    // Row order is a rule. LoadIndexed on a target with the extended form has both ExtendedLoad
    // and IndexedLoad; its row comes first, so it gets EmitIndexedLoad, while LoadConstant falls
    // to EmitConstantLoad.
    OpFlag flag;
    EmitOperation emit;
} kEmitByFlag[] = {
    {OpFlag::Move, &ScOpVisitor::EmitMove},
    {OpFlag::Exclusive, &ScOpVisitor::EmitExclusiveAlu},
    {OpFlag::CompareKill, &ScOpVisitor::EmitKill},
    {OpFlag::UnaryKill, &ScOpVisitor::EmitUnaryKill},
    {OpFlag::Export, &ScOpVisitor::EmitExport},
    {OpFlag::Alu, &ScOpVisitor::EmitAlu},
    {OpFlag::TextureUnit, &ScOpVisitor::EmitFetch},
    {OpFlag::BufferLoad, &ScOpVisitor::EmitFormatLoad},
    {OpFlag::ExtendedLoad, &ScOpVisitor::EmitIndexedLoad},
    {OpFlag::IndexedLoad, &ScOpVisitor::EmitConstantLoad},
    {OpFlag::IndexedStore, &ScOpVisitor::EmitIndexedWrite},
    {OpFlag::UavLoad, &ScOpVisitor::EmitUavLoad},
    {OpFlag::UavLoadRaw, &ScOpVisitor::EmitUavLoad},
    {OpFlag::UavWrite, &ScOpVisitor::EmitUavWrite},
    {OpFlag::Gds, &ScOpVisitor::EmitGds},
    {OpFlag::VliwLocalRead, &ScOpVisitor::EmitLocalRead},
    {OpFlag::VliwLocalWrite, &ScOpVisitor::EmitLocalWrite},
    {OpFlag::GeometryOutput, &ScOpVisitor::EmitGeometryOutput},
    {OpFlag::FenceOrTimer, &ScOpVisitor::EmitFenceOrTimer},
    {OpFlag::GlobalWaveSync, &ScOpVisitor::EmitGlobalWaveSync},
    {OpFlag::SpecialPair, &ScOpVisitor::EmitSpecialPair},
};

// Null for the pseudo-operations, and for the branches that their block emits. The control and special operations
// without a class of their own take the ALU emitter, which gives a message its control-flow word.
EmitOperation EmitOperationOf(const ScOpInfo& info) {
    // These opcodes are settled before the flags are looked at, so a flag they carry cannot send
    // them elsewhere.
    switch (info.Opcode()) {
    case IrOp::IfValue:
    case IrOp::IfCompare: return nullptr;
    case IrOp::TableJump: return &ScOpVisitor::EmitTableJump;
    case IrOp::CallReturn: return &ScOpVisitor::EmitSubrReturn;
    case IrOp::UavStoreScalar: return &ScOpVisitor::EmitScalarUavStore;
    case IrOp::Sleep:
    case IrOp::Trap:
    case IrOp::Wakeup:
    case IrOp::LoadDescriptor:
    case IrOp::MoveDescriptor: return &ScOpVisitor::EmitAlu;
    default: break;
    }
    for (const auto& [flag, emit] : kEmitByFlag) {
        if (info.Has(flag)) {
            return emit;
        }
    }
    return nullptr;
}

}  // namespace

ScOpInfo::ScOpInfo(const OpRow& row, ScCompiler& owner)
    : opcode_(row.op), category_(row.category), rowSrcs_(row.numSrcs), flags_(row.flags), row_(row), owner_(owner) {}

OpCategory ScOpInfo::RefinedCategory() const {
    // Tested ahead of the cache and not stored in it. A derivative without the flag goes on to the
    // target's table, so it comes out as OneChannel or PerChannel, never as Derivative.
    if (category_ == OpCategory::Derivative && Has(OpFlag::TextureUnit)) {
        return OpCategory::Image;
    }
    if (!resolvedCategory_) {
        resolvedCategory_ =
            owner_.Target().GetOpcodeTable().IsOneChannel(opcode_) ? OpCategory::OneChannel : OpCategory::PerChannel;
    }
    return *resolvedCategory_;
}

void ScOpInfo::InitShape(ScInst& inst) const {
    // Takes initialSrcs because numSrcs may be no real count: a row made with Stored(2) has
    // numSrcs -1 and initialSrcs 2.
    inst.srcCount = row_.initialSrcs;
    inst.SetFlag(row_.initialFlags);
}

void ScOpInfo::InitInst(ScInst& inst, ScCompiler& compiler) {
    // The shape comes first, so that IsRoot sees an instruction with its row's flags and source
    // count.
    InitShape(inst);
    if (inst.IsRoot()) {
        compiler.GetCfg().WorkSetInsert(&inst);
    }
}

void ScOpInfo::Accept(ScInst& inst, ScOpVisitor& visitor) const {
    if (const EmitOperation emit = EmitOperationOf(*this)) {
        (visitor.*emit)(inst);
    }
    // Does not depend on the emitter: an image access is recorded even when no operation was found
    // for it.
    if (Has(OpFlag::TextureUnit)) {
        owner_.GetCfg().RecordResourceUse(&inst);
    }
}

int ScOpInfo::NumSrcs(const ScInst&) const {
    return row_.numSrcs;
}

bool ScOpInfo::IsMaskCompare() const {
    // Relies on the compares being numbered together in IrOp. The two class tests make this wider
    // than IsMaskCompareOp.
    return IsInRange(opcode_, IrOp::CmpEqF32, IrOp::CmpNeF32) || IsInRange(opcode_, IrOp::CmpEqI32, IrOp::CmpNeI32) ||
           IsOneOf(opcode_, IrOp::CmpClassF32, IrOp::CmpClassF64);
}

bool ScOpInfo::IsSetCompare() const {
    return IsInRange(opcode_, IrOp::SetEqF32, IrOp::SetNeF32) ||
           IsInRange(opcode_, IrOp::VliwCmpEqF32, IrOp::VliwCmpNeF32);
}

bool ScOpInfo::ClassFlag19() const {
    return IsOneOf(opcode_, IrOp::ExclusiveMovF32, IrOp::Reserved103);
}

void ScOpInfo::MakeBoolConst(uint32_t& out, bool value) const {
    // Must precede the test below, since IsSetCompare accepts this range too. True is 0x3F800000
    // for SetEqF32 but 0xFFFFFFFF for VliwCmpEqF32; false is 0 for both.
    if (IsInRange(opcode_, IrOp::SetEqF32, IrOp::SetNeF32)) {
        out = std::bit_cast<uint32_t>(value ? 1.0f : 0.0f);
    } else if (IsMaskCompare() || IsSetCompare()) {
        out = value ? ~0u : 0u;
    }
}

}  // namespace yub::sc

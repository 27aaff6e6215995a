/*
 * Emits the code that takes a hull shader's outputs and tessellation factors to the LDS or to
 * memory, and makes the registers this needs. State is shared through t.hull, where a register
 * that is already set marks its set-up as done, so the Ensure functions emit only on their first
 * call. Stores are queued behind the current instruction, which lets that instruction write the
 * staging register first. The two guarded functions read registers of t.hull without making them,
 * so those have to be set beforehand.
 */
#include "compiler/il/hull/hull_outputs.h"

#include "compiler/il/hull/patch_bases.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

constexpr uint32_t kWordBytes = 4;

void QueueMemoryStore(IlTranslator& t, int32_t address, IrReg data, WriteMask mask) {
    const IrBuilder b = t.After();
    const IrReg inMemory = b.NewTemp();
    b.Place(t.target.MakeOffchipAddress(t.cfg.valueTable->GetOrCreate(OperandKind::Temp, address), inMemory.value));
    b.Emit(IrOp::StoreIndexed, IrReg(OperandKind::GlobalMemory).Write(mask), {data, inMemory.X()});
}

// Stores the channels two at a time.
void QueueLdsStore(IlTranslator& t, int32_t address, IrReg data, ChannelFlags channels) {
    // The channels x, y and w become one LdsWrite2 at address + 0 for x and y, then one LdsWrite
    // at address + 12 for w. An empty set emits nothing.
    const IrBuilder b = t.After();
    const IrReg lds(OperandKind::Lds);
    while (!channels.Empty()) {
        const int first = channels.First();
        channels.Remove(first);
        const IrChannel at = b.Compute(IrOp::AddI32, {IrReg::Temp(address).X(), kWordBytes * first});
        if (channels.Empty()) {
            b.Emit(IrOp::LdsWrite, lds, {at, data.At(first)});
            return;
        }
        const int second = channels.First();
        channels.Remove(second);
        // The second offset counts channels, not bytes: x paired with w gives 3.
        b.Emit(IrOp::LdsWrite2, lds, {at, data.At(first), data.At(second)})->EditPayload().memory.secondOffset =
            second - first;
    }
}

void OpenFirstThreadIf(IlTranslator& t) {
    // The OR is zero only where both ids are zero, so one comparison picks control point 0 of
    // patch 0. The caller has to close the If.
    const IrChannel ids = t.Here().Compute(IrOp::Or, {PatchIndex(t), IrReg(OperandKind::OutputControlPointId).X()});
    t.OpenIf(t.BuildIfLiteralCompare(IlRelation::Equal, ids, 0));
}

}  // namespace

TessFactorCounts CountTessFactors(const IlTranslator& t) {
    switch (t.cfg.tessellation.tessDomain) {
    case IlTessDomain::Isoline: return {2, 0};
    case IlTessDomain::Triangle: return {3, 1};
    case IlTessDomain::Quad: return {4, 2};
    default: t.compiler.Abort(ScStatus::InvalidProgram);
    }
}

void ComputeTfOffset(IlTranslator& t) {
    const IrBuilder b = t.Here();
    const IrChannel patch = PatchIndex(t);
    t.hull.tfOffset = b.NewTemp();
    const IrChannel offset = t.hull.tfOffset.X();

    // With few threads for each patch, the VLIW targets interleave the factors of the patches.
    if (!t.IsMachine() && t.cfg.tessellation.cpOutCount < 4) {
        // Here a patch advances the offset by one word only: patch 3 starts at 12.
        b.Shl(offset, patch, 2);
    } else {
        const TessFactorCounts counts = CountTessFactors(t);
        // A triangle has 3 + 1 factors, so 16 bytes for each patch: patch 2 starts at 32, or at 36
        // when the leading word is added below.
        b.MulSmall(offset, patch, (counts.edge + counts.inside) * kWordBytes);
        if (t.target.OffchipMode() != TessOffchipMode::OnChip && t.target.WantsHsTfStore()) {
            b.Add(offset, offset, kWordBytes);  // The word of EmitGuardedTfStore comes first.
        }
    }
    if (!t.IsMachine()) {
        b.Add(offset, patch.reg.W(), offset);
    }
}

void EnsureOutputSizes(IlTranslator& t) {
    HullState& hull = t.hull;
    // One register stands for both, since they are made together. The moves of 0 are placeholders
    // in the first block, kept in strideInst and patchSizeInst so that their source can be
    // replaced once the sizes are known.
    if (hull.outCpStride) {
        return;
    }
    const IrBuilder b = t.InFirstBlock();
    hull.outCpStride = b.NewTemp();
    hull.strideInst = b.Mov(hull.outCpStride.X(), 0);
    hull.outPatchSize = b.NewTemp();
    hull.patchSizeInst = b.Mov(hull.outPatchSize.X(), 0);
}

void EnsureTfOffset(IlTranslator& t) {
    if (t.hull.tfOffset) {
        return;
    }
    const bool offchip = t.target.OffchipMode() != TessOffchipMode::OnChip;
    // The set-up may not run twice, and ldsBase tells whether it has. It also makes the gate
    // address that the clear below writes to.
    if (offchip && !t.hull.ldsBase) {
        SetupHullCpBase(t);
    }
    ComputeTfOffset(t);
    // Only the dynamic mode makes gateValue, so only there is the gate cleared, and only on the
    // first call.
    if (offchip && t.hull.gateValue) {
        EmitGuardedLdsClear(t);
    }
}

OperandKind StagingRegKindOf(const IlTranslator& t) {
    const std::optional<OperandKind> kind = t.target.StagingRegKind();
    if (!kind) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    return *kind;
}

IrReg NewStagingReg(IlTranslator& t) {
    const OperandKind kind = StagingRegKindOf(t);
    // Registers of other kinds are told apart by fresh negative numbers instead of coming from the
    // allocator of temporaries.
    return kind == OperandKind::Temp ? t.NewTemp() : IrReg(kind, t.compiler.NextNegativeId());
}

int32_t QueueOutputStore(IlTranslator& t, int32_t address, WriteMask mask) {
    const IrReg data(StagingRegKindOf(t), t.compiler.NextNegativeId());
    // Only this case writes straight to memory. With the copy at the end, the outputs have to be
    // in the LDS first, as they are in the other modes.
    if (t.target.OffchipMode() == TessOffchipMode::Always && !t.compiler.IsFlagOn(Option::HullCopyAllAtEnd)) {
        QueueMemoryStore(t, address, data, mask);
    } else {
        QueueLdsStore(t, address, data, mask.Written());
    }
    return data.number;
}

void EmitGuardedLdsClear(IlTranslator& t) {
    OpenFirstThreadIf(t);
    t.Here().Emit(IrOp::LdsWrite, IrReg(OperandKind::Lds), {t.hull.gateLdsAddr.X(), 0.0f});
    t.CloseIf();
    // The barrier stands outside the If because the whole group has to wait, not just the thread
    // that clears.
    t.InsertBarrierBlock();
}

void EmitGuardedTfStore(IlTranslator& t) {
    OpenFirstThreadIf(t);
    const IrBuilder b = t.Here();
    // x holds the address and y the value, and the store takes both as one vector.
    const IrReg addressAndValue = b.NewTemp();
    if (t.IsMachine()) {
        b.Mov(addressAndValue.X(), 0);
        b.Mov(addressAndValue.Y(), t.hull.guard.X());
    } else {
        b.Mov(addressAndValue.X(), IrReg(OperandKind::SystemInput, 0).W());
        b.Or(addressAndValue.Y(), IrReg(OperandKind::SystemInput, 1).X(), t.hull.guard.X());
    }
    b.Emit(IrOp::StoreTessFactor, IrReg(OperandKind::TessFactorBuffer), {addressAndValue});
    t.CloseIf();
}

}  // namespace yub::sc

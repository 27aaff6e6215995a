/*
 * Fuses the work of neighbouring channels: two tied single-channel operations become one paired
 * opcode, and two phi parts with the same inputs become one phi. PairChannelInsts does this in a
 * single walk over the blocks, so phi parts merge only if their sources share definitions when the
 * walk reaches them. Operations must pass CanPair before NewPair builds their replacement. On both
 * paths the old readers are then pointed at the merged instruction, which writes the same channels
 * in the same places.
 */
#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/channels/channel_passes.h"

namespace yub::sc {
namespace {

using enum IrOp;

// A paired opcode takes the sources of the lower channel, then those of the higher.
constexpr std::pair<IrOp, IrOp> kPairedOpcodes[] = {
    {AddF16, AddF16Paired},   {MulF16, MulF16Paired},   {MaxF16, MaxF16Paired}, {MinF16, MinF16Paired},
    {MadF16, MadF16Paired},   {SinF16, SinF16Paired},   {CosF16, CosF16Paired}, {Shl16, Shl16Paired},
    {ShrI16, ShrI16Paired},   {ShrU16, ShrU16Paired},   {MaxI16, MaxI16Paired}, {MinI16, MinI16Paired},
    {MaxU16, MaxU16Paired},   {MinU16, MinU16Paired},   {AddI16, AddI16Paired}, {SubI16, SubI16Paired},
    {MulU16, MulU16Paired},   {MulI16, MulI16Paired},   {MadU16, MadU16Paired}, {MadI16, MadI16Paired},
    {Dot4F16, Dot4F16Paired}, {Dot3F16, Dot3F16Paired}, {DivF16, DivF16Paired}, {DivIeeeF16, DivIeeeF16Paired},
    {AddU16, AddU16Paired},   {SubU16, SubU16Paired},
};

// One writes x and the other y, or z and w.
bool WriteOnePair(const ScInst& a, const ScInst& b) {
    // Channels count from x = 0: x and y give 0 ^ 1 = 1, z and w give 2 ^ 3 = 1, but y and z give
    // 1 ^ 2 = 3 and do not match.
    return (WriteMaskSingleChannel(a.writeMask) ^ WriteMaskSingleChannel(b.writeMask)) == 1;
}

// Readers keep their swizzles.
void RedirectUsers(ScInst& old, ScInst& replacement) {
    // The walk uses a copy, so it does not depend on what replacing a definition does to
    // `old.users`. A user may read `old` through several operands, hence the loop over all its
    // sources.
    for (ScInst* user : ArenaVector<ScInst*>(old.users)) {
        for (int i : user->SrcIndices()) {
            if (user->GetOperandDef(i) == &old) {
                user->ReplaceOperandDef(i, &replacement);
            }
        }
    }
}

// The y part takes in the x part, or the w part the z part.
void MergePhiParts(ScInst& phi) {
    ScInst* lower = phi.Payload().phi.splitLink;
    if (!lower || !lower->IsLinked() || WriteMaskSingleChannel(phi.writeMask) % 2 != 1 || !WriteOnePair(phi, *lower) ||
        !std::ranges::equal(phi.Srcs(), lower->Srcs(), {}, &OperandRecord::def, &OperandRecord::def)) {
        return;
    }
    // The mask must be widened first, because the new source swizzles are derived from it.
    phi.writeMask = WriteMaskUnion(phi.writeMask, std::exchange(lower->writeMask, kWriteNone));
    for (OperandRecord& src : phi.Srcs()) {
        src.swizzle = IdentitySwizzleForMask(phi.writeMask);
    }
    RedirectUsers(*lower, phi);
    phi.EditPayload().phi.splitLink = nullptr;
}

bool HaveSameOutputModifiers(const ScInst& a, const ScInst& b) {
    return a.Saturates() == b.Saturates() && a.outShift == b.outShift && a.outRounding == b.outRounding &&
           a.outDenormals == b.outDenormals && a.outHalfOverflow == b.outHalfOverflow;
}

// Whether the readers of `earlier` see the same when it is done together with `later`, in that one's place.
bool CanDelay(const ScInst& earlier, const ScInst& later) {
    // The pair stands where `later` stood, so a reader of `earlier` that runs before that point
    // would come too soon. A reader after it must avoid the channel `later` writes: if `earlier`
    // writes x and `later` y, reading x of `earlier` is fine, but reading y expects the value from
    // before `later`.
    const ChannelFlags overwritten = later.writeMask.Written();
    for (const ScInst* user : earlier.users) {
        const bool runsAfter = user->block != later.block || user->IsPhi() || later.Dominates(user);
        // The tied source of `later` does not count, as the pair replaces that link. An ordinary
        // source does, since a pair cannot read its own result.
        const int count = user == &later ? later.NumUntiedSrcs() : user->srcCount;
        for (int i = 1; i <= count; ++i) {
            const OperandRecord& src = user->Src(i);
            if (src.def == &earlier &&
                (user == &later || !runsAfter || SwizzleChannelsRead(src.swizzle).Meets(overwritten))) {
                return false;
            }
        }
    }
    return true;
}

bool CanPair(const ScInst& earlier, const ScInst& later) {
    // Neither half may be a root, as NewPair writes to a fresh temporary and not to a half's own
    // destination.
    return earlier.Opcode() == later.Opcode() && earlier.block == later.block && WriteOnePair(earlier, later) &&
           !earlier.IsRoot() && !later.IsRoot() && HaveSameOutputModifiers(earlier, later) && CanDelay(earlier, later);
}

ScInst* NewPair(IrOp opcode, const ScInst& low, const ScInst& high) {
    ScInst* pair = ScInst::Create(opcode, low.compiler);
    pair->SetFreshTempDst();
    pair->writeMask = WriteMaskUnion(low.writeMask, high.writeMask);
    // CanPair does not compare Precise, so either half can impose it. The modifiers below are
    // equal in both halves and come from `low`.
    pair->SetFlag(InstFlag::Precise, low.HasFlag(InstFlag::Precise) || high.HasFlag(InstFlag::Precise));
    pair->SetFlag(InstFlag::Saturate, low.Saturates());
    pair->outShift = low.outShift;
    pair->outRounding = low.outRounding;
    pair->outDenormals = low.outDenormals;
    pair->outHalfOverflow = low.outHalfOverflow;
    for (int i : low.OwnSrcIndices()) {
        pair->CopyOperandFrom(i, &low, i);
        // With three sources each, `low` fills operands 1 to 3 and `high` 4 to 6.
        pair->CopyOperandFrom(low.NumSrcs() + i, &high, i);
    }
    pair->RegisterAsUser();
    return pair;
}

void PairWithTiedDef(ScInst& later) {
    const auto* row = std::ranges::find(kPairedOpcodes, later.Opcode(), &std::pair<IrOp, IrOp>::first);
    ScInst* earlier = later.GetTiedDef();
    if (row == std::end(kPairedOpcodes) || !earlier || !CanPair(*earlier, later)) {
        return;
    }
    // Either half may come first in the block: if `earlier` writes y and `later` x, `later`
    // supplies the low sources.
    const bool inOrder = CompareWriteMaskSpans(earlier->writeMask, later.writeMask) < 0;
    ScInst* pair = inOrder ? NewPair(row->second, *earlier, later) : NewPair(row->second, later, *earlier);
    if (earlier->HasTiedSrc()) {
        // Channels that neither half writes still come from what `earlier` was tied to, so a pair
        // of z and w keeps its link to x and y.
        pair->SetTiedFromRecord(earlier->Src(earlier->srcCount), true);
    }
    later.block->InsertInstAfter(&later, pair);
    for (ScInst* half : {&later, earlier}) {
        half->UnlinkDeep(true);
        RedirectUsers(*half, *pair);
    }
}

}  // namespace

void PairChannelInsts(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->IsPhi()) {
                MergePhiParts(*inst);
            } else if (inst->HasTiedSrc()) {
                PairWithTiedDef(*inst);
            }
        }
    }
}

}  // namespace yub::sc

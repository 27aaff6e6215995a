// Folding of a whole instruction whose sources are constants. The descriptors compute the operation on constant words
// as the GPU does; here the channels that can be folded are chosen, the output modifiers applied, the results recorded
// in the key, and an instruction whose written channels are all known becomes a move of something that holds them.

#include <algorithm>
#include <cmath>
#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/folding/gpu_float.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/channel_splitting.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/simplifier.h"

namespace yub::sc {
namespace {

// Computes the constant result of one instruction from the constants known to its key. Fold
// chooses a way of evaluating by the opcode's class, and each way hands its values to Settle. The
// instruction itself is not changed here, and a channel that cannot be computed stays pending.
class ConstantFolder {
public:
    ConstantFolder(ScVnKey& key, SimplifyState& result)
        : key_(key),
          inst_(*key.inst),
          tables_(key.Tables()),
          result_(result),
          opcodes_(inst_.compiler->Target().GetOpcodeTable()) {}

    // True when some written channel is still unknown, or nothing is written.
    bool Fold() {
        const IrOp op = inst_.Opcode();
        // False means complete, which would send the caller on to replace the instruction;
        // FoldConstantChannels therefore returns before calling Fold for this opcode.
        if (inst_.Is(IrOp::StoreGeometryOutput)) {
            return false;
        }
        // ReductionChannels is empty for all but four opcodes, so other cross-channel ones go on
        // to the later tests. One that no test takes settles nothing, and IsIncomplete gives the
        // answer.
        if (inst_.Is(IrOp::Lighting, IrOp::LightingBinary)) {
            FoldLighting();
        } else if (opcodes_.IsCrossChannel(op) && opcodes_.HasScalarResult(op) && !ReductionChannels(1).Empty()) {
            const std::optional<uint32_t> value = FoldReduction();
            if (!value) {
                return true;
            }
            SettleAll(*value);
            return false;
        } else if (opcodes_.IsOneChannel(op) && !opcodes_.IsFloat64(op)) {
            const std::optional<uint32_t> value = FoldScalar();
            if (!value) {
                return true;
            }
            SettleAll(*value);
            return false;
        } else if (opcodes_.IsFloat64(op)) {
            FoldPairs();
        } else if (!opcodes_.IsCrossChannel(op)) {
            FoldChannels();
        }
        return IsIncomplete();
    }

    bool Clamped() const { return clamped_; }

private:
    std::optional<uint32_t> Constant(int index, int c) const {
        return c < kNumChannels ? tables_.BitsOf(key_.SrcNumber(index, c)) : std::nullopt;
    }

    // The channels of each source that a dot product reads; empty for other opcodes.
    ChannelFlags ReductionChannels(int index) const {
        // Only the two-term form treats its sources differently: its third holds the addend, in z.
        // Fold also uses an empty answer as the sign that FoldReduction does not apply.
        switch (inst_.Opcode()) {
        case IrOp::ReduceChannelsF32:
        case IrOp::Dot4LegacyF32: return kAllChannels;
        case IrOp::Dot3LegacyF32: return "xyz";
        case IrOp::Dot2AddLegacyF32: return index == 3 ? ChannelFlags("z") : "xy";
        default: return {};
        }
    }

    // What the GPU stores after the output scale and the clamp; nothing where that is not certain.
    std::optional<uint32_t> ApplyOutputModifiers(uint32_t bits, bool& clamped) const {
        // The scale comes before the clamp: 0.75 with a shift of 1 becomes 1.5, then 1.0 with
        // `clamped` set if the instruction saturates. A scaled NaN, or a scaled denormal where
        // denormals are not kept, is left unknown.
        if (inst_.outShift != 0) {
            if (f32::IsNan(bits)) {
                return std::nullopt;
            }
            bits = inst_.ApplyOutputShift(bits);
            if (f32::IsDenormal(bits) && !KeepsF32Denormals(*inst_.compiler)) {
                return std::nullopt;
            }
        }
        // The clamp takes a NaN to +0, as the GPU does.
        const uint32_t saturated = inst_.ApplySaturate(bits);
        clamped = saturated != bits;
        return saturated;
    }

    // `values` is indexed by source number, which starts at 1, so slot 0 belongs to no source.
    std::optional<uint32_t> Evaluate(const std::array<uint32_t, 4>& values, bool& clamped) const {
        uint32_t out = 0;
        if (!inst_.opInfo->FoldChannel(out, values.data(), *inst_.compiler)) {
            return std::nullopt;
        }
        return ApplyOutputModifiers(out, clamped);
    }

    std::optional<uint32_t> FoldScalar() {
        std::array<uint32_t, 4> values{};
        // A one-channel opcode reads a single channel of each source, not necessarily the one it
        // writes, so the opcode is asked which.
        for (int i : inst_.OwnSrcIndices()) {
            const std::optional<uint32_t> bits = Constant(i, inst_.SrcChannelsReadByOpcode(i, inst_.writeMask).First());
            if (!bits || i >= static_cast<int>(values.size())) {
                return std::nullopt;
            }
            values[i] = *bits;
        }
        return Evaluate(values, clamped_);
    }

    std::optional<uint32_t> FoldReduction() {
        std::array<ConstVector, 3> operands{};
        for (int i : inst_.OwnSrcIndices()) {
            if (i > 3) {
                return std::nullopt;
            }
            // Only channels that enter the sum have to be known: Dot3LegacyF32 folds even when w
            // of a source is unknown.
            for (int c : ReductionChannels(i)) {
                const std::optional<uint32_t> bits = Constant(i, c);
                if (!bits) {
                    return std::nullopt;
                }
                operands[i - 1].Set(c, *bits);
            }
        }
        float out = 0;
        if (!inst_.opInfo->FoldVector(out, operands[0], operands[1], operands[2], *inst_.compiler)) {
            return std::nullopt;
        }
        return ApplyOutputModifiers(std::bit_cast<uint32_t>(out), clamped_);
    }

    void FoldChannels() {
        // Unwritten channels are tried as well and recorded when known, but a clamp there leaves
        // `clamped_` alone, as it does not affect what the instruction writes.
        for (int c = 0; c < kNumChannels; ++c) {
            std::array<uint32_t, 4> values{};
            bool all = inst_.NumSrcs() < static_cast<int>(values.size());
            for (int i : inst_.OwnSrcIndices()) {
                const std::optional<uint32_t> bits = all ? Constant(i, c) : std::nullopt;
                all = all && bits;
                // A source number past the array falls into the unused slot 0. The zero put in for
                // an unknown is never evaluated, because `all` is false by then.
                values[i < 4 ? i : 0] = bits.value_or(0);
            }
            bool clamped = false;
            const std::optional<uint32_t> value = all ? Evaluate(values, clamped) : std::nullopt;
            if (value) {
                Settle(c, *value);
                clamped_ |= clamped && inst_.writeMask.Writes(c);
            }
        }
    }

    // A double lies in two channels, low word first.
    void FoldPairs() {
        std::array<uint32_t, 16> values{};
        for (int i : inst_.OwnSrcIndices()) {
            if (i > 3) {
                return;
            }
            for (int k = 0; k < kNumChannels; ++k) {
                // Each source has four slots, source 1 starting at 4. Its z and w may be unknown
                // and are then marked undefined; x and y must both be constants.
                values[4 * i + k] = Constant(i, k).value_or(LiteralVec4::kUndefinedBits);
            }
            if (!Constant(i, 0) || !Constant(i, 1)) {
                return;
            }
        }
        // The machine targets write both words of a double; the VLIW ones one channel.
        const bool wideResult = inst_.compiler->UsesMachineBackEnd();
        for (int c = 0; c < kNumChannels; ++c) {
            std::array<uint32_t, 2> pair{};
            if (!inst_.writeMask.Writes(c) ||
                !inst_.opInfo->FoldChannel64(pair.data(), values.data(), *inst_.compiler, c)) {
                continue;
            }
            if (!wideResult && opcodes_[inst_.Opcode()].lowerClass == LowerClass::WideTranscendental) {
                Settle(c, pair[1]);
            } else {
                // The pair fills two channels, so the loop skips the second: a write of xy settles
                // both at c = 0 and goes on with z. A pair that starts at w records only its low
                // word.
                Settle(c, pair[0]);
                if (c + 1 < kNumChannels) {
                    Settle(c + 1, pair[1]);
                }
                ++c;
            }
        }
    }

    // The lighting coefficients: 1, the diffuse factor, the specular factor, 1.
    void FoldLighting() {
        if (!inst_.Is(IrOp::Lighting)) {
            return;
        }
        // The opcode names three sources, which one vector may stand for.
        const bool separate = inst_.srcCount >= 3;
        // Three separate sources are each read in x; a single vector holds the same operands in x,
        // y and w.
        const auto operand = [&](int which) {
            constexpr std::array<int, 3> kChannels{kChannelX, kChannelY, kChannelW};
            return separate ? Constant(which + 1, kChannelX) : Constant(1, kChannels[which]);
        };
        const std::optional<uint32_t> a = operand(0);
        const std::optional<uint32_t> b = operand(1);
        const std::optional<uint32_t> e = operand(2);
        // These two depend on no source, so an instruction that writes only x and w folds whatever
        // it reads.
        Settle(kChannelX, f32::kOne);
        Settle(kChannelW, f32::kOne);
        if (a) {
            Settle(kChannelY, f32::Value(*a) > 0.0f ? *a : f32::kPositiveZero);
        }
        if (a && b && e) {
            if (f32::Value(*a) > 0.0f && f32::Value(*b) > 0.0f) {
                // The exponent is clamped as the legacy instruction defines.
                const float exponent = std::clamp(f32::Value(*e), -128.0f, 128.0f);
                // Computes b to the power e as 2^(log2(b) * e); for b = 0.5 and e = 2 that is
                // 2^(-1 * 2) = 0.25. Both logarithms and their quotient are rounded to float on
                // the way, so regrouping the steps can change the last bits.
                const auto logB = static_cast<float>(std::log(static_cast<double>(f32::Value(*b))));
                const auto log2 = static_cast<float>(std::log(2.0));
                const auto power = static_cast<float>(std::pow(2.0, static_cast<float>(logB / log2) * exponent));
                if (!f32::IsDenormal(f32::Bits(power)) || KeepsF32Denormals(*inst_.compiler)) {
                    Settle(kChannelZ, f32::Bits(power));
                }
            } else {
                Settle(kChannelZ, f32::kPositiveZero);
            }
        }
    }

    // Writes both records, which have to agree: `result_` decides what is still pending, and the
    // key points at the table's entry for the same bits.
    void Settle(int c, uint32_t bits) {
        result_.Settle(c, bits);
        key_.constants[c] = &tables_.GetOrCreateVnValue(bits);
    }

    void SettleAll(uint32_t bits) {
        for (int c = 0; c < kNumChannels; ++c) {
            Settle(c, bits);
        }
    }

    bool IsIncomplete() const {
        const ChannelFlags written = inst_.writeMask.Written();
        // With nothing written there is nothing to replace, so the caller must not take this for a
        // complete fold.
        if (written.Empty()) {
            return true;
        }
        for (int c : written) {
            if (result_.pending[c]) {
                return true;
            }
        }
        return false;
    }

    ScVnKey& key_;
    ScInst& inst_;
    ScVnTables& tables_;
    SimplifyState& result_;
    const TargetOpcodeTable& opcodes_;
    bool clamped_ = false;
};

Swizzle WrittenIdentity(const ScInst& inst) {
    return SwizzleApplyMask(kIdentitySwizzle, inst.writeMask.Written());
}

}  // namespace

// `values` must be set in every written channel. Answers null when the constant cannot be supplied
// by one move.
ScInst* ReplaceByConstant(ScVnKey& key, const LiteralVec4& values) {
    ScInst& inst = *key.inst;
    ScCfg& cfg = *inst.Cfg();
    const Swizzle swizzle = WrittenIdentity(inst);
    const ChannelFlags written = inst.writeMask.Written();
    if (written.Empty()) {
        return nullptr;
    }
    // A literal of the opposite sign serves too, read through a negation: -1 and -2 can come from
    // a literal that holds 1 and 2. The plain form is tried first.
    for (const bool negated : {false, true}) {
        LiteralVec4 held;
        for (int c : written) {
            held.Set(c, negated ? values.bits[c] ^ f32::kSignBit : values.bits[c]);
        }
        if (ScInst* literal = cfg.FindLiteralInst(held, swizzle)) {
            MoveFromDef(key, literal, swizzle, negated);
            return &inst;
        }
    }
    // No literal holds the whole vector. MoveFromValue gives every channel the same value, so it
    // can help only if the written channels agree.
    const uint32_t bits = values.bits[written.First()];
    for (int c : written) {
        if (values.bits[c] != bits) {
            return nullptr;
        }
    }
    return ScSimplifier::MoveFromValue(key, key.Tables().GetOrCreateVnValue(bits));
}

namespace {

LiteralVec4 SettledValues(const SimplifyState& result) {
    LiteralVec4 values;
    for (int c = 0; c < kNumChannels; ++c) {
        if (!result.pending[c]) {
            values.Set(c, result.bits[c]);
        }
    }
    return values;
}

}  // namespace

ScInst* ScSimplifier::MoveLiteral(ScVnKey& key, const LiteralVec4& literal) {
    ScInst& inst = *key.inst;
    const Swizzle swizzle = WrittenIdentity(inst);
    if (ScInst* held = inst.Cfg()->FindLiteralInst(literal, swizzle)) {
        MoveFromDef(key, held, swizzle, false);
        return &inst;
    }
    ReplaceBySource(key, 1);
    // The literal is the finished value; modifiers left from the old operation would be applied to
    // it again.
    inst.ClearFlag(InstFlag::Saturate);
    inst.outShift = 0;
    inst.outRounding = inst.outDenormals = inst.outHalfOverflow = 0;
    inst.SetSrcNegate(1, false);
    inst.SetSrcAbs(1, false);
    key.srcDefs.At(1) = SetSrcIntLiteralKeyed(inst, 1, literal);
    inst.SetSrcSwizzle(1, SwizzleApplyMask(inst.GetSrcSwizzle(1), inst.writeMask.Written()));
    return &inst;
}

ScInst* ScSimplifier::MoveFromValue(ScVnKey& key, const ScVnConstant& record) {
    const ConstantOrigin* origin = &record.origin;
    // A derived origin names another value with a negation and a shift. The bits are then read
    // from where that value's own origin says, and the modifiers go on the move at the end: 1.0,
    // negated, with a shift of 1 gives -2.0.
    if (!origin->IsDirect() && origin->kind != ConstantOrigin::Kind::None) {
        origin = &key.Tables().GetOrCreateVnValue(origin->bits).origin;
    }
    ScInst& inst = *key.inst;
    switch (origin->kind) {
    case ConstantOrigin::Kind::None: return nullptr;
    case ConstantOrigin::Kind::Encodable: MoveLiteral(key, LiteralVec4::Splat(origin->bits)); break;
    case ConstantOrigin::Kind::LiteralChannel:
        MoveFromDef(key, origin->literal,
                    SwizzleApplyMask(Swizzle::Broadcast(origin->channel), inst.writeMask.Written()), false);
        break;
    }
    if (!record.origin.IsDirect()) {
        // Combined with a negation the move may already have, since two cancel.
        inst.SetSrcNegate(1, record.origin.negated != inst.SrcNegate(1));
        inst.outShift = record.origin.shift;
    }
    return &inst;
}

// True only when the instruction has become a move of a constant. On false, channels that were
// settled remain recorded in `result` and in the key.
bool ScSimplifier::FoldConstantChannels(ScVnKey& key, SimplifyState& result) {
    ScInst& inst = *key.inst;
    ScCfg& cfg = *inst.Cfg();
    if (inst.Is(IrOp::StoreGeometryOutput)) {
        return false;
    }
    ConstantFolder folder(key, result);
    const bool incomplete = folder.Fold();
    // The flag goes only when the fold is complete and reported no clamping; the key is then
    // recomputed to match the changed instruction.
    if (!incomplete && inst.Saturates() && !folder.Clamped()) {
        inst.ClearFlag(InstFlag::Saturate);
        key.Recompute();
    }
    if (inst.HasOpFlag(OpFlag::Move)) {
        return false;
    }
    const bool splits =
        inst.compiler->IsFlagOn(Option::SplitIntoScalars) || inst.compiler->IsFlagOn(Option::PresplitForScheduler);
    if (!incomplete) {
        // The instruction after reads what this one computes besides its result.
        if (inst.next && inst.next->HasOpFlag(OpFlag::Project)) {
            return false;
        }
        if (ReplaceByConstant(key, SettledValues(result))) {
            key.Recompute();
            return true;
        }
        // With splitting allowed the work goes on though every channel is known: 1, 2, 3, 4 may
        // have no literal as a vector while each channel can be supplied alone.
        if (!splits) {
            ++cfg.foldsWithoutLiteral;
            return false;
        }
    }
    if (cfg.IsDefLinked() || !splits) {
        return false;
    }
    // The instruction keeps the first settled channel, and the rest of it follows in the block, where the walk comes
    // to it next and splits off its own settled channels.
    const ChannelFlags written = inst.writeMask.Written();
    const ChannelFlags settled = ChannelFlags::Where([&](int c) { return !result.pending[c]; }) & written;
    if (settled.Empty()) {
        return false;
    }
    SplitChannel(key, settled.First());
    // SplitChannel may decline and leave several channels, and the replacement below needs the one
    // that remains to be settled.
    if (inst.WrittenChannelCount() > 1 || result.pending[inst.writeMask.Written().First()]) {
        return false;
    }
    // The mask now holds one channel, so other settled values in `result` are not looked at. With
    // x known and y and z unknown, x of the temporary becomes the constant and the rest goes on
    // writing yz.
    if (ReplaceByConstant(key, SettledValues(result))) {
        ++cfg.constantSplits;
        key.Recompute();
        return true;
    }
    ++cfg.foldsWithoutLiteral;
    return false;
}

}  // namespace yub::sc

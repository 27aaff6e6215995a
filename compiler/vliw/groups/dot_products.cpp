// A dot product takes all four vector slots of a group: each slot multiplies one pair of components, and the products
// are summed across the slots. The form of eight sources gives each slot its pair of factors.

#include <bit>
#include <cmath>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/groups/group_checker.h"

namespace yub::sc {
namespace {

constexpr int kPairCount = 4;
constexpr uint32_t kNegativeZeroBits = 0x80000000u;

struct DotForm {
    IrOp op;
    int pairs;
    bool addend;  // Two pairs and component z of source 3.
    bool ieee;    // The second flavour, with the rounding of the newer opcodes.
};

constexpr DotForm kWidened[] = {
    {IrOp::Dot4LegacyF32, 4, false, false},   {IrOp::Dot3LegacyF32, 3, false, false},
    {IrOp::Dot2AddLegacyF32, 2, true, false}, {IrOp::Dot4F32, 4, false, true},
    {IrOp::Dot3F32, 3, false, true},          {IrOp::Dot2AddF32, 2, true, true},
};

Swizzle OnlyAt(int position, int component) {
    Swizzle swizzle = kUnusedSwizzle;
    swizzle[position] = static_cast<uint8_t>(component);
    return swizzle;
}

void ReadAt(ScInst& inst, int record, const OperandRecord& from, Swizzle swizzle) {
    inst.SetOperandDef(record, from.def);
    inst.SetOperandNumKind(record, from.number, from.kind);
    inst.Src(record).value = from.value;
    inst.SetSrcSwizzle(record, swizzle);
    inst.SetSrcNegate(record, from.negate);
    inst.SetSrcAbs(record, from.abs);
}

}  // namespace

// Gives the constant that source `src` supplies at `position` with its modifiers applied, the
// absolute value before the sign, so -2.0 with both stays -2.0. Nothing comes back when the source
// is not an inline constant or the swizzle there selects none of x to w.
std::optional<float> VliwAluGroupChecker::InlineFactorAt(const ScInst& inst, int src, int position) {
    const ScInst* def = inst.GetOperandDef(src);
    const uint8_t component = inst.GetSrcSwizzle(src)[position];
    if (!def || def->DstKind() != OperandKind::InlineConst || component > kChannelW) {
        return std::nullopt;
    }
    float value = std::bit_cast<float>(def->Payload().literal.components[component].bits);
    if (inst.SrcAbs(src)) {
        value = std::fabs(value);
    }
    return inst.SrcNegate(src) ? -value : value;
}

// Rewrites a dot product of the table in place into the form of eight sources and leaves other
// opcodes alone. What must survive is copied first, because Reconstruct remakes the instruction
// and the second pair already writes over source 3, where the addend was.
void VliwAluGroupChecker::WidenDotProduct(ScInst& inst) {
    const DotForm* form = nullptr;
    for (const DotForm& candidate : kWidened) {
        form = candidate.op == inst.Opcode() ? &candidate : form;
    }
    if (!form) {
        return;
    }
    const std::array<OperandRecord, 3> srcs{inst.Src(1), inst.Src(2), inst.Src(3)};
    const OperandRecord dst = inst.Dst();
    const WriteMask mask = inst.writeMask;
    const int16_t outShift = inst.outShift;
    const bool saturates = inst.Saturates();
    const bool external = inst.HasFlag(InstFlag::ExternalDst);
    const bool feedsOutput = inst.HasFlag(InstFlag::FeedsOutput);
    const bool wasRoot = inst.IsRoot();
    std::optional<OperandRecord> tied;
    if (inst.HasTiedSrc()) {
        tied = inst.Src(inst.srcCount);
    }
    const SourcePos position = inst.srcPos;

    // The successor marks the place to put the instruction back, so it is read while the
    // instruction is still linked.
    ScBlock* block = inst.block;
    ScInst* following = inst.next;
    inst.UnregisterAsUser();
    inst.RemoveFromList();
    inst.Reconstruct(form->ieee ? IrOp::Dot4SplitF32 : IrOp::Dot4SplitLegacyF32);
    inst.srcCount = 2 * kPairCount;
    // Pair k goes to sources 2k + 1 and 2k + 2, read at position k: with three pairs, k = 2 puts
    // the z factors of sources 1 and 2 into sources 5 and 6.
    for (int k = 0; k < form->pairs; ++k) {
        for (int j = 0; j < 2; ++j) {
            ReadAt(inst, 2 * k + 1 + j, srcs[j], OnlyAt(k, srcs[j].swizzle[k]));
        }
    }
    if (form->addend) {
        // The addend is one more product, by 1.0.
        ReadAt(inst, 5, srcs[2], OnlyAt(kChannelZ, srcs[2].swizzle[kChannelZ]));
        inst.SetSrcSwizzle(6, OnlyAt(kChannelZ, kChannelZ));
        inst.SetSrcFloatLiteral(6, 1.0f);
    }
    // Three pairs, or two and the addend, leave just the w pair, sources 7 and 8, to fill. A form
    // of two pairs without an addend would also leave sources 5 and 6 unset.
    if (form->pairs < kPairCount) {
        // (-0.0) * 0.0 adds -0.0, which leaves every sum as it is, a zero of either sign included.
        inst.SetSrcSwizzle(7, OnlyAt(kChannelW, kChannelW));
        inst.SetSrcLiteral(7, {LiteralComponent{LiteralType::Float, kNegativeZeroBits},
                               {LiteralType::Float, kNegativeZeroBits},
                               {LiteralType::Float, kNegativeZeroBits},
                               {LiteralType::Float, kNegativeZeroBits}});
        inst.SetSrcSwizzle(8, OnlyAt(kChannelW, kChannelW));
        inst.SetSrcFloatLiteral(8, 0.0f);
    }
    inst.Dst() = dst;
    inst.writeMask = mask;
    inst.outShift = outShift;
    inst.SetFlag(InstFlag::Saturate, saturates);
    if (external) {
        inst.SetFlag({InstFlag::ExternalDst, InstFlag::FixedRegister});
        inst.ClearFlag(InstFlag::HasDst);
    } else {
        inst.SetFlag(InstFlag::HasDst);
    }
    inst.SetFlag(InstFlag::FeedsOutput, feedsOutput);
    if (tied) {
        inst.SetTiedFromRecord(*tied, false);
    }
    inst.RegisterAsUser();
    inst.srcPos = position.IsSet() ? position : following->srcPos;
    block->InsertInstBefore(following, &inst);
    if (external || wasRoot) {
        inst.MakeRoot();
    }
}

// Builds a multiply or multiply-add for one pair of the dot product and looks for a channel where
// CanAdd accepts it in the open group. The dot product itself is not changed, and the new term is
// not yet in a block or in the group. `pair` and `channel` are set only when a term is returned.
ScInst* VliwAluGroupChecker::ExtractDotProductTerm(ScInst& inst, int& pair, int& channel) {
    const bool split = inst.Is(IrOp::Dot4SplitLegacyF32, IrOp::Dot4SplitF32);
    const bool legacy = !inst.Is(IrOp::Dot4SplitF32);
    int pairs = 0;
    int addend = -1;  // The pair whose first source is added, in the form of eight sources.
    bool adds = false;
    if (inst.Is(IrOp::Dot4LegacyF32, IrOp::Dot3LegacyF32)) {
        pairs = inst.Is(IrOp::Dot4LegacyF32) ? 4 : 3;
    } else if (inst.Is(IrOp::Dot2AddLegacyF32, IrOp::Dot3AddLegacyF32)) {
        pairs = inst.Is(IrOp::Dot2AddLegacyF32) ? 2 : 3;
        adds = true;
    } else if (split) {
        pairs = kPairCount;
        // Works down from the w pair. For a widened two-pair form, source 8 is 0.0, which drops w;
        // source 6 is 1.0, which makes z the addend, read from source 5; two pairs are left to
        // multiply. A zero of either sign compares equal to 0.0f.
        while (pairs > 0) {
            const std::optional<float> factor = InlineFactorAt(inst, 2 * pairs, pairs - 1);
            if (factor && *factor == 0.0f) {
                --pairs;  // Adds nothing.
                continue;
            }
            if (factor && *factor == 1.0f) {
                addend = --pairs;
                adds = true;
            }
            break;
        }
        // Also reached when the only live pair became the addend, since no product is left to take
        // out.
        if (pairs == 0) {
            return nullptr;
        }
    } else {
        return nullptr;
    }

    const IrOp multiply = legacy ? IrOp::MulLegacyF32 : IrOp::MulF32;
    const IrOp multiplyAdd = legacy ? IrOp::MadLegacyF32 : IrOp::MadF32;
    ScInst* term = ScInst::Create(adds ? multiplyAdd : multiply, &compiler_);
    term->SetFreshTempDst();
    term->SetFlag(InstFlag::HasDst);
    term->srcCount = adds ? 3 : 2;
    // The legacy flavours may give up any of their pairs, tried from the last down; the second
    // flavour offers its last pair only.
    const int lowestPair = split && !legacy ? pairs - 1 : 0;
    // Lower channels win over later pairs. CanAdd may pass the term for the scalar slot, so `c` is
    // the channel written and not necessarily the slot taken.
    for (int c = 0; c < 4; ++c) {
        term->writeMask = WriteMask::Only(c);
        term->placedChannels = ChannelFlags::Only(c);
        for (int p = pairs - 1; p >= lowestPair; --p) {
            for (int j = 0; j < 2; ++j) {
                const int record = split ? 2 * p + 1 + j : j + 1;
                const OperandRecord& from = inst.Src(record);
                ReadAt(*term, j + 1, from, OnlyAt(c, from.swizzle[p]));
            }
            if (adds) {
                const int record = split ? 2 * addend + 1 : 3;
                const int position = split ? addend : inst.Is(IrOp::Dot2AddLegacyF32) ? kChannelZ : kChannelW;
                const OperandRecord& from = inst.Src(record);
                ReadAt(*term, 3, from, OnlyAt(c, from.swizzle[position]));
            }
            if (CanAdd(*term)) {
                pair = p;
                channel = c;
                return term;
            }
        }
    }
    return nullptr;
}

}  // namespace yub::sc

// Makes a source read a literal of the pool.

#include <algorithm>

#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"

namespace yub::sc {
namespace {

// Never true when a float is a NaN.
bool Outranks(const LiteralComponent& a, const LiteralComponent& b) {
    // The type decides first, so values are compared only within one type; ties give false both
    // ways and keep the order in which they came.
    if (a.type != b.type) {
        return a.type > b.type;
    }
    return a.type == LiteralType::Float ? a.AsFloat() > b.AsFloat() : a.bits > b.bits;
}

// The different components of a literal, greatest first, so that equal sets are pooled in one order.
class DistinctComponents {
public:
    explicit DistinctComponents(const LiteralComponents& components) {
        for (const LiteralComponent& component : components) {
            // PositionOf gives count_ for a component not yet held, so a smaller position means a
            // duplicate.
            if (PositionOf(component) < count_) {
                continue;
            }
            int position = count_++;
            // Insertion sort: lower-ranked items move up one place until the slot is found. Floats
            // 2, 0, 2, 1 end as 2, 1, 0 with count_ 3.
            for (; position > 0 && Outranks(component, items_[position - 1]); --position) {
                items_[position] = items_[position - 1];
            }
            items_[position] = component;
        }
    }

    std::span<const LiteralComponent> Items() const { return std::span(items_).first(count_); }
    int PositionOf(const LiteralComponent& component) const {
        return static_cast<int>(std::find(items_.begin(), items_.begin() + count_, component) - items_.begin());
    }

private:
    // Only the first count_ entries mean anything.
    LiteralComponents items_;
    int count_ = 0;
};

void ReadLiteralInst(ScInst& inst, int index, ScInst* literal) {
    const ScCfg& cfg = *inst.Cfg();
    if (!cfg.IsDefLinked()) {
        inst.SetOperand(index, literal->GetDst());
        return;
    }
    inst.ReplaceOperandDef(index, literal, cfg.KeepsUseLists());
    // Without use lists the use has to be counted here by hand.
    if (!cfg.KeepsUseLists()) {
        literal->AddUse();
    }
}

// Only looks for an existing literal instruction and creates none. On false the source is
// untouched, so SetSrcLiteral can go on to the value table.
bool TryInlineLiteral(ScInst& inst, int index, const LiteralComponents& components) {
    LiteralVec4 vec;
    for (int c : kAllChannels) {
        // One component of another type rejects the literal, even in a channel that the source
        // does not read.
        if (components[c].type != LiteralType::Float) {
            return false;
        }
        vec.Set(c, components[c].bits);
    }
    ScInst* literal = inst.Cfg()->FindLiteralInst(vec, kIdentitySwizzle);
    if (!literal) {
        return false;
    }
    // Taken before SetSrcSwizzle below overwrites the swizzle it comes from.
    const ChannelFlags read = SwizzleUsedComponents(inst.GetSrcSwizzle(index));
    ReadLiteralInst(inst, index, literal);
    inst.SetSrcSwizzle(index, SwizzleApplyMask(kIdentitySwizzle, read));
    // The literal may leave channels unwritten, so those read here must be switched on. Under the
    // identity swizzle channel c reads component c, hence bit c: 1 for x, 8 for w.
    if (literal->AnyDstChannelSkipped()) {
        for (int c : read) {
            literal->writeMask.Write(c);
            literal->EditPayload().literal.readMarks[c] |= 1 << c;
        }
    }
    return true;
}

}  // namespace

// The source's swizzle must be set beforehand, as it tells which channels are read. Components of
// unread channels still take part in the lookup.
void ScInst::SetSrcLiteral(int index, const LiteralComponents& components) {
    if (TryInlineLiteral(*this, index, components)) {
        return;
    }
    const DistinctComponents distinct(components);
    Swizzle positions = kUnusedSwizzle;
    for (int c : kAllChannels) {
        if (GetSrcSwizzleComp(index, c) != kSelectNone) {
            positions[c] = static_cast<uint8_t>(distinct.PositionOf(components[c]));
        }
    }

    ScValueTable& table = *Cfg()->valueTable;
    if (Cfg()->IsDefLinked()) {
        const LiteralInstRef literal = table.GetOrCreateLiteralInst(distinct.Items());
        // Two steps in one: channel to position in the distinct list, then position to the
        // literal's component. For 2, 0, 2, 1 the positions are 0, 2, 0, 1; if the literal holds
        // 2, 1, 0 in w, x, y, the source reads w, y, w, x.
        SetSrcSwizzle(index, SwizzleCompose(literal.swizzle, positions));
        ReadLiteralInst(*this, index, literal.inst);
    } else {
        const LiteralValueRef literal = table.GetOrCreateLiteralValue(distinct.Items());
        SetSrcSwizzle(index, SwizzleCompose(literal.swizzle, positions));
        SetOperand(index, literal.value);
    }
}

void ScInst::SetSrcFloatLiteral(int index, float x, float y, float z, float w) {
    SetSrcLiteral(index, LiteralVec4::InitFloats(x, y, z, w).ToFloatComponents());
}

void ScInst::SetSrcIntLiteral(int index, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    constexpr auto kInt = LiteralComponent::Int;
    SetSrcLiteral(index, {kInt(x), kInt(y), kInt(z), kInt(w)});
}

void ScInst::SetSrcUntypedLiteral(int index, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    constexpr auto kUntyped = LiteralComponent::Untyped;
    SetSrcLiteral(index, {kUntyped(x), kUntyped(y), kUntyped(z), kUntyped(w)});
}

}  // namespace yub::sc

/*
 * Finds a literal that already holds a wanted group of constants, in any order of channels. A
 * literal is entered once for each non-empty subset of its filled components, under the subset's
 * size and the sum of its bits, neither of which depends on order. Find computes the same key from
 * the request, and Equal then confirms the values. Remove derives the keys again from the payload,
 * so the components must not change between entering a literal and removing it.
 */
#include "compiler/ir/literals/literal_sets.h"

#include <optional>

#include "compiler/ir/inst.h"

namespace yub::sc {
namespace {

// Integers and floats of the same bits share a component. Untyped codes only match each other.
bool Holds(const ScInst& literal, int c, const LiteralComponent& wanted) {
    const LiteralComponent& stored = literal.Payload().literal.components[c];
    if (stored.type == LiteralType::Untyped || wanted.type == LiteralType::Untyped) {
        return stored == wanted;
    }
    return literal.IsLiteralChannel(c) && stored.bits == wanted.bits;
}

// Maps each wanted component to the first channel that holds it. Asking a literal with 1.0 in x
// and 2.0 in y for {2.0, 1.0} gives y, x and leaves the other positions unused.
std::optional<Swizzle> Locate(const ScInst& literal, std::span<const LiteralComponent> components) {
    Swizzle swizzle = kUnusedSwizzle;
    for (int k = 0; k < std::ssize(components); ++k) {
        const ChannelFlags holders = ChannelFlags::Where([&](int c) { return Holds(literal, c, components[k]); });
        if (holders.Empty()) {
            return std::nullopt;
        }
        swizzle[k] = static_cast<uint8_t>(holders.First());
    }
    return swizzle;
}

}  // namespace

bool LiteralSets::Traits::Equal(const Entry& stored, const Probe& key) {
    // Different groups can share a key: {1, 4} and {2, 3} both have size 2 and sum 5. Locate
    // therefore has to check the values, and it runs last because it costs the most.
    return stored.subset == key.subset && stored.literal->IsLinked() && Locate(*stored.literal, key.components);
}

template <typename Visit>
void LiteralSets::ForEachSubset(ScInst& literal, Visit visit) {
    const LiteralComponents& components = literal.Payload().literal.components;
    const ChannelFlags filled = ChannelFlags::Where([&](int c) { return components[c].type != LiteralType::None; });
    // Steps down through the non-empty submasks of `filled`: 1011 is followed by 1010, 1001, 1000,
    // 0011, 0010 and 0001.
    for (unsigned bits = filled.Bits(); bits != 0; bits = (bits - 1) & filled.Bits()) {
        Subset subset;
        for (int c : ChannelFlags::FromBits(bits)) {
            ++subset.size;
            subset.sum += components[c].bits;
        }
        visit(Entry{subset, &literal});
    }
}

LiteralInstRef LiteralSets::Find(std::span<const LiteralComponent> components) const {
    Subset subset{.size = static_cast<uint32_t>(components.size())};
    for (const LiteralComponent& component : components) {
        subset.sum += component.bits;
    }
    ScInst* literal = entries_.Find(Probe{subset, components}).literal;
    // Equal accepted the entry only because Locate succeeded on the same components, so the
    // optional holds a value.
    return literal ? LiteralInstRef{literal, *Locate(*literal, components)} : LiteralInstRef{};
}

void LiteralSets::InsertLiteralSubsets(ScInst& literal) {
    // Entering the literal that was entered last again, with the same components, would move each of its entries to
    // where it already is: the end of its bucket, after every other literal's.
    if (&literal == newest_ && literal.Payload().literal.components == newestComponents_) {
        return;
    }
    ForEachSubset(literal, [this](const Entry& entry) { entries_.Renew(entry); });
    newest_ = &literal;
    newestComponents_ = literal.Payload().literal.components;
}

void LiteralSets::Remove(ScInst& literal) {
    ForEachSubset(literal, [this](const Entry& entry) { entries_.Remove(entry); });
    // Otherwise entering this literal again would look already done, and it would stay out of the
    // sets.
    if (&literal == newest_) {
        newest_ = nullptr;
    }
}

}  // namespace yub::sc

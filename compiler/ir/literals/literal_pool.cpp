// The pool holds each set of constants once. Float vectors that the target can encode in an instruction are kept
// apart, as InlineConst literals whose components stay in their channels.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// An untyped component is a code, so its value does not count as known.
void Fill(ScInst& literal, std::span<const LiteralComponent> components) {
    LiteralPayload& payload = literal.EditPayload().literal;
    // A span shorter than four leaves the remaining components and their present flags as they
    // were.
    for (int c = 0; c < std::ssize(components); ++c) {
        payload.components[c] = components[c];
        payload.present.Set(c, components[c].type != LiteralType::Untyped);
    }
}

// Component c has to match in channel c itself, type included. Channels that the swizzle does not
// use may differ.
bool HoldsInPlace(const ScInst& literal, const LiteralComponents& components, Swizzle swizzle) {
    return ChannelFlags::Where([&](int c) { return literal.Payload().literal.components[c] == components[c]; })
        .Contains(SwizzleUsedComponents(swizzle));
}

// The loads that are addressed by a driver's constant read at its register.
void AddressLoadsByRegister(ScCfg& cfg, ScInst& literal) {
    const ArenaVector<ScInst*> users = literal.users;
    for (ScInst* user : users | std::views::reverse) {
        if (user->Is(IrOp::LoadConstant)) {
            user->SetSrcIntLiteral(2, literal.DstNumber());
        }
    }
    // With its loads addressed by number, the literal may have lost readers, so it is queued for
    // another look.
    cfg.WorkSetInsert(&literal);
}

}  // namespace

// Only creates and declares the instruction. The caller still has to fill in the components and
// enter the literal wherever later searches should find it.
ScInst* ScValueTable::NewLiteralInst(OperandKind kind, int32_t number) {
    ScInst* literal = ScInst::Create(IrOp::Literal, &cfg_.compiler);
    literal->SetOperandNumKind(0, number, kind);
    cfg_.entryBlock->InsertDeclaration(literal);
    return literal;
}

// A miss takes its definition from Insert, where GetOrCreateLiteralInst creates a bare instruction
// in the entry block.
LiteralValueRef ScValueTable::GetOrCreateLiteralValue(std::span<const LiteralComponent> components) {
    LiteralInstRef literal = literalSets_.Find(components);
    if (!literal.inst) {
        literal.inst = Insert(OperandKind::Literal, NewLiteralNumber())->FirstDef();
        Fill(*literal.inst, components);
    }
    // Runs after a hit as well. Renewing moves the entries to the end of their buckets, which can
    // change which of several matching literals a later Find meets first.
    literalSets_.InsertLiteralSubsets(*literal.inst);
    return {literal.inst->GetDst(), literal.swizzle};
}

LiteralInstRef ScValueTable::GetOrCreateLiteralInst(std::span<const LiteralComponent> components) {
    if (LiteralInstRef found = literalSets_.Find(components); found.inst) {
        // The new reader may use channels that no reader used before, so the literal's write mask
        // has to take the found swizzle into account.
        ClearMaskBytesOfReadChannels(found.inst->writeMask, found.swizzle);
        return found;
    }
    // Fill puts component k in channel k, so a new literal needs no reordering.
    return {NewPooledLiteralInst(components), kIdentitySwizzle};
}

ScInst* ScValueTable::NewPooledLiteralInst(std::span<const LiteralComponent> components) {
    // Once literals are numbered, the target hands out the register at once, by the type of the
    // first component, so `components` must not be empty. The -1 stands where the renumbering
    // functions pass the number that a literal already has.
    const int32_t number =
        cfg_.HasFlag(CfgFlag::LiteralsNumbered)
            ? cfg_.Target().AllocConstantRegister(OperandKind::Literal, ToUnderlying(components[0].type), -1, false)
            : NewLiteralNumber();
    ScInst* literal = NewLiteralInst(OperandKind::Literal, number);
    Fill(*literal, components);
    // Has to follow Fill, because the entries are keyed by the components in the payload.
    literalSets_.InsertLiteralSubsets(*literal);
    return literal;
}

bool ScValueTable::NoteFloatLiteral(ScInst& literal, std::span<const uint32_t> values) {
    if (!declaredLiterals.Contains(&literal)) {
        declaredLiterals.PushBack(&literal);
        return false;
    }
    for (int c = 0; c < std::ssize(values); ++c) {
        if (literal.IsLiteralChannel(c) && literal.LiteralBits(c) != values[c]) {
            return true;
        }
    }
    return false;
}

namespace {

bool SameFloatBits(uint32_t a, uint32_t b) {
    constexpr uint32_t kSign = 0x80000000;
    // With the sign cleared, the combined bits are zero only if both values are zeros. So 0
    // matches 0x80000000, while 1.0 and -1.0 stay different.
    return a == b || ((a | b) & ~kSign) == 0;
}

// The first present float component of `literal` that holds `bits`, or -1.
int FloatComponentHolding(const ScInst& literal, uint32_t bits) {
    for (int i = 0; i < kNumChannels; ++i) {
        if (literal.IsLiteralChannel(i) && literal.Payload().literal.components[i].type == LiteralType::Float &&
            SameFloatBits(literal.LiteralBits(i), bits)) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// Takes the first linked literal that holds every wanted value, in whichever channel. The caller's
// swizzle is rewritten only for that literal, and a search that fails leaves it alone.
ScInst* ScValueTable::FindFloatLiteral(LiteralVec4 vec, Swizzle& swizzle) {
    for (ScInst* literal : declaredLiterals) {
        if (!literal->IsLinked()) {
            continue;
        }
        bool holds = true;
        // The whole vector is tested before the swizzle is touched, as a partial rewrite would
        // spoil it for the next candidate.
        for (int k : kAllChannels) {
            holds = holds && (swizzle[k] == kSelectNone || FloatComponentHolding(*literal, vec.bits[k]) >= 0);
        }
        if (!holds) {
            continue;
        }
        for (int k : kAllChannels) {
            const uint8_t s = swizzle[k];
            // A selection that already yields the wanted value stays. If the literal has 1.0 in x
            // and 2.0 in y, a channel that selects x but wants 2.0 is switched to y.
            if (s != kSelectNone && literal->IsLiteralChannel(s) &&
                !SameFloatBits(literal->LiteralBits(s), vec.bits[k])) {
                swizzle[k] = static_cast<uint8_t>(FloatComponentHolding(*literal, vec.bits[k]));
            }
        }
        literal->writeMask = kWriteAll;
        return literal;
    }
    return nullptr;
}

// Null means that the target has no inline encoding for the vector. Otherwise a literal is reused
// only if its class code agrees and the channels in use match in place.
ScInst* ScCfg::FindLiteralInst(LiteralVec4 vec, Swizzle swizzle) {
    int32_t classCode = 0;
    if (!Target().MatchLiteralChannels(vec, classCode, swizzle)) {
        return nullptr;
    }
    // Unknown channels all become kUndefinedBits, so two of them compare equal in the search
    // below.
    const LiteralComponents components = vec.ToFloatComponents();
    for (ScInst* literal : valueTable->inlineLiterals) {
        if (literal->IsLinked() && literal->Payload().literal.classCode == classCode &&
            HoldsInPlace(*literal, components, swizzle)) {
            ClearMaskBytesOfReadChannels(literal->writeMask, swizzle);
            return literal;
        }
    }

    const int32_t number = valueTable->NewLiteralNumber();
    // Once definitions are linked, the literal is created directly as an instruction; before that,
    // its definition goes through the value table.
    ScInst* literal = IsDefLinked() ? valueTable->NewLiteralInst(OperandKind::InlineConst, number)
                                    : valueTable->Insert(OperandKind::InlineConst, number)->FirstDef();
    literal->EditPayload().literal.classCode = classCode;
    Fill(*literal, components);
    // Entered in this list and not in `literalSets_`, since inline literals are matched by class
    // code and in place, without reordering.
    valueTable->inlineLiterals.PushBack(literal);
    return literal;
}

void ScCfg::RenumberUntypedLiterals() {
    // The list grows as loads get their addresses.
    for (uint32_t i = 0; i < literalInsts.Size(); ++i) {
        // Refers to the instruction and not to its slot in the list, so it stays valid when the
        // list grows.
        ScInst& literal = *literalInsts[i];
        if (!literal.IsLinked() || literal.DstKind() != OperandKind::Literal ||
            literal.Payload().literal.components[0].type != LiteralType::Untyped) {
            continue;
        }
        literal.Dst().number = Target().AllocConstantRegister(OperandKind::Literal, ToUnderlying(LiteralType::Untyped),
                                                              literal.DstNumber(), false);
        // Has to come after the new number is set, because the loads take their address from it.
        if (Target().RewritesUntypedLiterals()) {
            AddressLoadsByRegister(*this, literal);
        }
    }
}

}  // namespace yub::sc

namespace yub::sc {

// Once registers are assigned, every constant literal takes the register that the target finally gives it, whatever
// the type of its components. Its readers name it, not its number, so none of them changes.
void ScCfg::RenumberConstantLiterals() {
    for (uint32_t i = 0; i < literalInsts.Size(); ++i) {
        ScInst& literal = *literalInsts[i];
        if (!literal.IsLinked() || literal.DstKind() != OperandKind::Literal || !literal.IsLiteralChannel(0)) {
            continue;
        }
        // The type of component 0 stands for the whole literal when the target is asked for a
        // register.
        literal.Dst().number = Target().AllocConstantRegister(
            OperandKind::Literal, ToUnderlying(literal.Payload().literal.components[0].type), literal.DstNumber(),
            false);
    }
}

}  // namespace yub::sc

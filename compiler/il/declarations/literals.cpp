/*
 * Gives constant and literal registers their values. Constants go through DefineLiteral into the
 * payload of the register's defining instruction, whereas DeclareLiteral maps a register number to
 * a four-channel literal in the value table. Both declarations first compare against what is
 * known, so that equal values pass and differing ones abort.
 */
#include "compiler/il/declarations/literals.h"

#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

// Whether a channel of the literal, read through `swizzle`, holds something other than its value.
bool Contradicts(const ScInst* literal, Swizzle swizzle, std::span<const uint32_t> values) {
    // A null literal contradicts nothing, and neither does a channel that holds no literal. Bits
    // are compared, not numbers: 0.0 and -0.0 differ (0 against 0x80000000), while equal NaN
    // patterns agree.
    for (int c = 0; literal && c < std::ssize(values); ++c) {
        if (literal->IsLiteralChannel(swizzle[c]) && literal->LiteralBits(swizzle[c]) != values[c]) {
            return true;
        }
    }
    return false;
}

void Fill(LiteralPayload& literal, IlRegType type, std::span<const uint32_t> values) {
    for (int c : ChannelFlags::FirstN(static_cast<int>(values.size()))) {
        if (type == IlRegType::ConstFloat) {
            literal.Set(c, {LiteralType::Float, values[c]});
        } else if (type == IlRegType::ConstInt || type == IlRegType::Literal) {
            literal.Set(c, LiteralComponent::Int(values[c]));
        }
    }
    // A boolean has one value, which is spread over all four channels, so `values` must not be
    // empty here.
    if (type == IlRegType::ConstBool) {
        for (int c : kAllChannels) {
            literal.Set(c, {LiteralType::Bool, values.front()});
        }
    }
}

// The varyings that hold the position and the point size are read through the values of their exports.
ValueKey ReadValueOf(const ScValueTable& table, OperandKind kind, int32_t number) {
    if (kind == OperandKind::Varying && number == table.positionOutputNumber) {
        return {OperandKind::PositionExport, 0};
    }
    if (kind == OperandKind::Varying && number == table.pointSizeOutputNumber) {
        return {OperandKind::PointSizeExport, 0};
    }
    return {kind, number};
}

}  // namespace

void DefineLiteral(IlTranslator& t, IlRegType type, int32_t number, std::span<const uint32_t> values, bool create) {
    ScValueTable& table = *t.cfg.valueTable;
    ValueKey key{t.KindOf(type), number};
    // Without `create` no value may come into being: the key is first redirected to the export
    // that is really read, and an unknown key ends the call.
    if (!create) {
        key = ReadValueOf(table, key.kind, key.number);
        if (!table.Find(key.kind, key.number)) {
            return;
        }
    }
    ScInst* literal = table.GetOrCreateValueDef(key.kind, key.number);
    if (create) {
        table.declaredLiterals.PushBack(literal);
    } else if (table.NoteFloatLiteral(*literal, values)) {
        return;
    }
    Fill(literal->EditPayload().literal, type, values);
}

void DeclareConstant(IlTranslator& t) {
    const IlToken dst = t.Inst().Dst();
    const std::span<const uint32_t> values = t.Inst().TrailingWords();
    // Looked up before DefineLiteral, which creates the value and overwrites the payload that the
    // check needs.
    const ScOperand* known = t.cfg.valueTable->Find(t.KindOf(dst.GetRegType()), dst.GetRegNumber());
    if (known && Contradicts(known->FirstDef(), kIdentitySwizzle, values)) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    DefineLiteral(t, dst.GetRegType(), dst.GetRegNumber(), values, true);
}

void DeclareLiteral(IlTranslator& t) {
    const int32_t number = t.Inst().Dst().GetRegNumber();
    const std::span<const uint32_t> values = t.Inst().TrailingWords();
    if (const LiteralValueRef known = t.cfg.literalValues.Find(number); known.value) {
        // The known literal may hold these values in another channel order, so the comparison goes
        // through its swizzle.
        if (Contradicts(known.value->FirstDef(), known.swizzle, values)) {
            t.compiler.Abort(ScStatus::ConflictingLiteral, number);
        }
        return;
    }
    LiteralComponents components;
    for (int c : kAllChannels) {
        // The words are stored as integers, which keeps their bits. Four of them must be there.
        components[c] = LiteralComponent::Int(values[c]);
    }
    t.cfg.literalValues.Set(number, t.cfg.valueTable->GetOrCreateLiteral4(components));
}

}  // namespace yub::sc

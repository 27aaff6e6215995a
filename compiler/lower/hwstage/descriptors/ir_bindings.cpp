/*
 * Follows an operand of an IR instruction back to the literal that defines it, and gives nothing
 * where the trail ends elsewhere. Descriptor lowering takes its binding keys from here.
 */
#include "compiler/lower/hwstage/descriptors/ir_bindings.h"

#include "compiler/ir/inst.h"
#include "compiler/lower/hwstage/operands/sources.h"

namespace yub::sc {

std::optional<uint32_t> SrcLiteral(const ScInst& inst, int src, std::optional<int> channel) {
    const int position = channel ? *channel : SwizzleUsedComponents(inst.GetSrcSwizzle(src)).First();
    // A swizzle that uses no component has no first one, which shows as a negative position.
    if (position < 0) {
        return std::nullopt;
    }
    const auto [def, c] = FindChannelDef(inst, src, position);
    if (!def || !def->IsLiteralChannel(c)) {
        return std::nullopt;
    }
    return def->LiteralBits(c);
}

std::optional<uint32_t> SrcConstantThroughMoves(const ScInst& inst, int src, int position) {
    // A modifier would change the value on its way, so the literal's bits would not be what the
    // source reads.
    if (inst.SrcHasModifier(src)) {
        return std::nullopt;
    }
    ChannelDef reached = FindChannelDef(inst, src, position);
    while (reached.def && reached.def->Is(IrOp::Mov) && reached.def->SrcHasNoModifiers(1)) {
        // Goes on with the channel that the move read, since its swizzle may change it.
        reached = FindChannelDef(*reached.def, 1, reached.channel);
    }
    const ScInst* def = reached.def;
    return def && def->IsLiteralChannel(reached.channel) ? std::optional(def->LiteralBits(reached.channel))
                                                         : std::nullopt;
}

std::optional<uint32_t> BindingRangeOf(const ScInst& inst, int src) {
    return SrcConstantThroughMoves(inst, src, kChannelX);
}

}  // namespace yub::sc

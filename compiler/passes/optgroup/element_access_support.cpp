/*
 * Turns address parts into 32-bit instructions placed around a given access. MergeBase and
 * RunAddress both create a one-channel instruction with MakeChannelWrite, then fill its sources
 * through ReadDef, with ReadAt picking the channel.
 */
#include "compiler/passes/optgroup/element_access_support.h"

#include "compiler/ir/block.h"

namespace yub::sc {

std::optional<MergeStart> StartMerge(const ScInst& start, bool eligible) {
    MergeStart first;
    if (!eligible || !ElementAddressIn(start, first.form, true, first.address)) {
        return std::nullopt;
    }
    first.view = start.ResourceIndex();
    return first;
}

ScInst* MergeBase(ScCompiler& compiler, AddressParts& parts, ScInst& at) {
    if (!parts.base) {
        // The index stays set, so a second call with the same parts would add the value to itself.
        // With neither part the result is null.
        parts.base = parts.index;
        parts.baseChannel = parts.indexChannel;
        return parts.base;
    }
    if (!parts.index) {
        return parts.base;
    }
    const int c = parts.baseChannel;
    // The sum lands in the base's own channel, so baseChannel describes it too: base in channel 2
    // and index in 0 give a sum in 2.
    ScInst* sum = MakeChannelWrite(compiler, IrOp::AddI32, at, c, 2);
    ReadDef(*sum, 1, parts.base, ReadAt(c, c));
    ReadDef(*sum, 2, parts.index, ReadAt(c, parts.indexChannel));
    return sum;
}

// The sources are still unset on return, and the caller must fill all `srcCount` of them.
ScInst* MakeChannelWrite(ScCompiler& compiler, IrOp opcode, ScInst& at, int channel, int srcCount, bool after) {
    ScInst* inst = ScInst::Create(opcode, &compiler);
    inst->srcCount = srcCount;
    inst->SetFreshTempDst();
    inst->writeMask = WriteMask::Only(channel);
    inst->srcPos = at.srcPos;
    if (after) {
        at.block->InsertInstAfter(&at, inst);
    } else {
        at.block->InsertInstBefore(&at, inst);
    }
    return inst;
}

void ReadDef(ScInst& inst, int index, ScInst* def, Swizzle swizzle) {
    inst.SetSrcSwizzle(index, swizzle);
    inst.RedirectSrc(index, def);
}

Swizzle ReadAt(int component, int channel) {
    Swizzle swizzle = kUnusedSwizzle;
    swizzle[component] = static_cast<uint8_t>(channel);
    return swizzle;
}

ScInst* RunAddress(ScCompiler& compiler, int64_t first, bool constant, ScInst* base, int baseChannel, int channel,
                   bool scalar, ScInst& at) {
    // A negative offset survives the cast, since the 32-bit add wraps: -4 becomes 0xFFFFFFFC,
    // which subtracts 4.
    const auto literal = static_cast<uint32_t>(first);
    if (constant) {
        ScInst* move = MakeChannelWrite(compiler, IrOp::Mov, at, channel, 1);
        move->SetSrcIntLiteral(1, literal);
        move->SetSrcSwizzle(1, ReadAt(channel, kChannelX));
        return move;
    }
    if (first != 0) {
        ScInst* add = MakeChannelWrite(compiler, IrOp::AddI32, at, channel, 2);
        ReadDef(*add, 1, base, ReadAt(channel, baseChannel));
        add->SetSrcIntLiteral(2, literal);
        add->SetSrcSwizzle(2, ReadAt(channel, kChannelX));
        return add;
    }
    // Here the address stays in x, whatever `channel` asks for.
    if (!scalar && baseChannel == kChannelX) {
        return base;
    }
    ScInst* move = MakeChannelWrite(compiler, IrOp::Mov, at, channel, 1);
    ReadDef(*move, 1, base, ReadAt(channel, baseChannel));
    return move;
}

}  // namespace yub::sc

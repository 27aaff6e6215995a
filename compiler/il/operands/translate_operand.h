#pragma once

#include "compiler/il/ir_builder.h"
#include "compiler/include/il/il_token.h"

namespace yub::sc {

class IlTranslator;

// These fill an operand of `inst` from an operand of the current IL instruction that has been prepared or resolved.

// A channel of `overrides` that is not ChannelWrite::Result replaces that of the token. Returns the copy that must
// follow an instruction that can write only one channel, or null.
ScInst* TranslateDst(IlTranslator& translator, ScInst& inst, WriteMask overrides = kWriteAll);
// The same for an instruction that cannot leave channels of its destination alone: unless it writes all four, it gets
// a temporary, and the copy from that is returned.
ScInst* TranslateWholeDst(IlTranslator& translator, ScInst& inst, WriteMask overrides = kWriteAll);

// The token is read through `swizzle`. A negation that the source already has is composed with that of the token.
void TranslateSrc(IlTranslator& translator, ScInst& inst, int index, IlToken token, Swizzle swizzle = kIdentitySwizzle);
// The same for an instruction that cannot read a float constant: that is first copied, in the current block.
void TranslateRegisterSrc(IlTranslator& translator, ScInst& inst, int index, IlToken token,
                          Swizzle swizzle = kIdentitySwizzle);
// The register that the current instruction writes, to be read.
IrReg DstRegister(IlTranslator& translator);

// These write the destination of the current instruction, in the current block.
void EmitToDst(IlTranslator& translator, ScInst* inst);
void EmitDstCopy(IlTranslator& translator, const IrSrc& value);
void EmitDstZero(IlTranslator& translator);

}  // namespace yub::sc

#pragma once

#include "compiler/include/il/enums.h"
#include "compiler/include/il/il_token.h"

namespace yub::sc {

class IlTranslator;
class ScBlock;

// Each of these translates the current instruction.

void DeclareInput(IlTranslator& translator);
// False for the registers of a patch, which lie in memory and so can always be indexed.
bool DeclareIndexRange(IlTranslator& translator);
void DeclareChannelDefaults(IlTranslator& translator);
void DeclareVertexInput(IlTranslator& translator);

// The pixel inputs that are known by their register type, and by a usage and an index.
void DeclarePixelRegister(IlTranslator& translator);
void DeclarePixelInput(IlTranslator& translator);
// A pixel input that is not interpolated, and the instructions that interpolate one in a mode of their own.
void DeclareInputAttribute(IlTranslator& translator);
void TranslateInterpolate(IlTranslator& translator);
// Once the declarations are read: whether the pixel shader runs once a sample, by what it declares.
void NoteSampleFrequency(IlTranslator& translator);

// Defines the input register that the token names, in `block`. Does nothing in a geometry shader.
void DefineInputValue(IlTranslator& translator, IlToken token, ScBlock* block, IlUsage usage = IlUsage::Generic);

}  // namespace yub::sc

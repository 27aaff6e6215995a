#pragma once

// The instructions that ask about a resource. Each translates the current instruction.

namespace yub::sc {

class IlTranslator;

// The size of a mip level, and in w the number of levels. A resource that is not declared gives zero.
void TranslateResInfo(IlTranslator& translator);
// In x, the sample count of a resource or of the rasterizer. A resource that is not multisampled gives zero.
void TranslateSampleInfo(IlTranslator& translator);
// In every channel, the number of elements of a buffer; those of a raw one are bytes.
void TranslateBufInfo(IlTranslator& translator);

}  // namespace yub::sc

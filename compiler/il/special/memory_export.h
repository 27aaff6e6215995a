#pragma once

namespace yub::sc {

class IlTranslator;

// Stores a register into a memory slot, at an element of a stream that the driver describes.
void TranslateMemoryExport(IlTranslator& translator);

}  // namespace yub::sc

#pragma once

namespace yub::sc {

class IlTranslator;

// A load from a raw or structured shader resource. One that is not declared reads as zero, and the answer is false.
bool TranslateBufferLoad(IlTranslator& translator);

}  // namespace yub::sc

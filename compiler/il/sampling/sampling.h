#pragma once

namespace yub::sc {

class IlTranslator;

// A sample, gather or texel load whose destination has been prepared, and whose sources have been resolved, but for
// the index sources. Also tells the client which resources and samplers it uses.
void TranslateSample(IlTranslator& translator);

}  // namespace yub::sc

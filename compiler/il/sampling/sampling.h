#pragma once

namespace yub::sc {

class IlTranslator;

void TranslateSample(IlTranslator& translator);

}  // namespace yub::sc

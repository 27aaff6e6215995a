#pragma once

namespace yub::sc {

class IlTranslator;

// A load, store or atomic on an unordered-access view.
void TranslateMemoryAccess(IlTranslator& translator);

}  // namespace yub::sc

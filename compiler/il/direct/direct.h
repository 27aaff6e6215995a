#pragma once

namespace yub::sc {

class IlTranslator;

// An IL instruction that is one IR instruction or, with `perChannel`, one for each channel that it writes.
void TranslateDirect(IlTranslator& translator, bool perChannel);

}  // namespace yub::sc

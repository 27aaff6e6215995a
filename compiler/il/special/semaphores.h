#pragma once

namespace yub::sc {

class IlTranslator;

// Initialises, signals or waits for a declared semaphore of the global data share.
void TranslateSemaphore(IlTranslator& translator);

}  // namespace yub::sc

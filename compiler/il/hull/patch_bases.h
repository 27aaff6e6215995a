#pragma once

namespace yub::sc {

class IlTranslator;

// Each makes, once and in the block after the entry, the addresses that the accesses to a patch start from.

void SetupHullCpBase(IlTranslator& translator);

}  // namespace yub::sc

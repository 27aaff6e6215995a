#pragma once

namespace yub::sc {

class IlTranslator;

// Ends a hull shader: settles the sizes of its outputs, and copies them to memory where that is needed.
void EmitHullEpilogue(IlTranslator& translator);

}  // namespace yub::sc

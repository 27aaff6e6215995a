#pragma once

namespace yub::sc {

class IlTranslator;

// The offset of a sample of a resource, or of the rasteriser, from the centre of its pixel. That of a sample that does
// not exist is 0.
void TranslateSamplePosition(IlTranslator& translator);
// Evaluates a pixel input at an offset, at a sample or at the centroid.
void TranslateEvaluation(IlTranslator& translator);

}  // namespace yub::sc

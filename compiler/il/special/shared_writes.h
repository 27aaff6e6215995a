#pragma once

// The ways in which the VLIW targets write what their threads and waves share.

namespace yub::sc {

class IlTranslator;

// Both write the thread's own part of the LDS: at a fixed offset, and at a literal offset within a region.
void TranslatePerThreadWrite(IlTranslator& translator);
void TranslateStructuredPerThreadWrite(IlTranslator& translator);

// Initialises the shared register that r0.x numbers, with r0.z in y and all ones elsewhere, and counts r0.x up.
void TranslateSharedTempStep(IlTranslator& translator);

}  // namespace yub::sc

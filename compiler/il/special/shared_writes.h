#pragma once

// The ways in which the VLIW targets write what their threads and waves share.

namespace yub::sc {

class IlTranslator;

// Writes the thread's own part of the LDS, at a fixed offset.
void TranslatePerThreadWrite(IlTranslator& translator);

// Initialises the shared register that r0.x numbers, with r0.z in y and all ones elsewhere, and counts r0.x up.
void TranslateSharedTempStep(IlTranslator& translator);

}  // namespace yub::sc

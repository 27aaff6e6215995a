#pragma once

#include "compiler/il/ir_builder.h"

namespace yub::sc {

class IlTranslator;

// The declarations of a compute shader's groups and of what they share. Each translates the current instruction.

void DeclareThreadGroup(IlTranslator& translator);
void DeclareGroupCount(IlTranslator& translator);
void DeclareMaxThreadGroupSize(IlTranslator& translator);
void DeclareLdsPerThread(IlTranslator& translator);
// Raw or structured.
void DeclareLdsRegion(IlTranslator& translator);
void DeclareGdsRegion(IlTranslator& translator);

// Makes translator.threadIdTemp, once, on the targets whose barriers and shared-memory accesses read the thread's ids.
void EnsureThreadIdTemp(IlTranslator& translator);
// An integer zero that is never folded, so that the assembler can note where it stands for a later patch.
IrSrc SharedZero(ScCfg& cfg);

}  // namespace yub::sc

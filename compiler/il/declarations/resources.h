#pragma once

// The declarations of resources, unordered-access views and register arrays. Each translates the current instruction.

namespace yub::sc {

class IlTranslator;

void DeclareTexture(IlTranslator& translator);
void DeclareResource(IlTranslator& translator);
// Raw or structured.
void DeclareBuffer(IlTranslator& translator);

// Of any form but the next.
void DeclareUav(IlTranslator& translator);
void DeclareArenaUav(IlTranslator& translator);

void DeclareImmediateConstBuffer(IlTranslator& translator);
// A constant buffer, a range of them, or an indexable temporary.
void DeclareArray(IlTranslator& translator);
void DeclarePersistentMemory(IlTranslator& translator);
void DeclareSharedTemps(IlTranslator& translator);

}  // namespace yub::sc

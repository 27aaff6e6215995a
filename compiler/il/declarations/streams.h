#pragma once

namespace yub::sc {

class IlTranslator;
class ScInst;

// Makes the declarations that follow apply to one stream: a geometry shader's outputs to it, or the inputs of the
// pixels that came from it.
void DeclareStream(IlTranslator& translator);
void DeclareOutputTopology(IlTranslator& translator);

// The declaration of a pixel input, or while a stream is open a copy of it that only that stream's pixels run.
ScInst& DeclarationForOpenStream(IlTranslator& translator, ScInst& declaration);

}  // namespace yub::sc

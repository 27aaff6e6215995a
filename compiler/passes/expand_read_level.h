#pragma once

namespace yub::sc {

class ScInst;

// Computes the level of detail of a sample from its gradients, and samples at that level.
void ExpandResourceReadLevel(ScInst& sample);

}  // namespace yub::sc

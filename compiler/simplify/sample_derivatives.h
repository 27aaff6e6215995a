#pragma once

namespace yub::sc {

class ScVnKey;

// A sample whose gradients are the derivatives of its own coordinates becomes a plain one. Another may, on request,
// get its level of detail computed. The key's sources must be resolved, and need resolving again afterwards.
void SimplifySampleDerivatives(ScVnKey& key);

}  // namespace yub::sc

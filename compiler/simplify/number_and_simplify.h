#pragma once

namespace yub::sc {

class ScCfg;
class ScVnKey;

// Simplifies and numbers the key's instruction. True when that removed it; `key` may then be that of an equal one.
bool NumberAndSimplify(ScCfg& cfg, ScVnKey*& key);

}  // namespace yub::sc

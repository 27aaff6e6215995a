#pragma once

namespace yub::sc {

class ScCfg;
class ScVnKey;

// Simplifies and numbers the key's instruction. True when that removed it; `key` may then be that of an equal one.
bool NumberAndSimplify(ScCfg& cfg, ScVnKey*& key);

// Gives the built key the result of an earlier, equal one and answers that. Where there is none, `insert` numbers the
// result and lists the key.
ScVnKey* LookupExpression(ScVnKey& key, bool insert);

}  // namespace yub::sc

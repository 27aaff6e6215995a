#pragma once

namespace yub::sc {

class ScCfg;
class ScInst;
class ScVnKey;

// Simplifies and numbers the key's instruction. True when that removed it; `key` may then be that of an equal one.
bool NumberAndSimplify(ScCfg& cfg, ScVnKey*& key);

// Gives the built key the result of an earlier, equal one and answers that. Where there is none, `insert` numbers the
// result and lists the key. The earlier one must dominate the key's instruction, unless `anywhere`: numbers then say
// only which values are equal, not where they are at hand.
ScVnKey* LookupExpression(ScVnKey& key, bool insert, bool anywhere = false);
// The key may stand for others in the expression tables.
bool IsListedExpression(const ScInst& inst);

}  // namespace yub::sc

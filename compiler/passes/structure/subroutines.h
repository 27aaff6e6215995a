#pragma once

namespace yub::sc {

class ScCfg;

// Deletes the subroutines that are never reached and the calls that would nest too deep, lists the others behind the
// exit block with callers before callees, and inlines those that the options allow. Recursive ones stay as they are.
void ProcessSubroutines(ScCfg& cfg);

// Counts the open calls at run time, and makes each call of the main program depend on that count.
void GuardCallDepth(ScCfg& cfg);

}  // namespace yub::sc

#pragma once

// Turns early exits into structured control flow: the exit sets a flag where it stood, and all that it would have
// skipped runs only while the flag is clear. For the IR in its value form.

namespace yub::sc {

class ScCfg;

// Removes every return, and every break that leaves a switch from inside an IF.
void EliminateReturns(ScCfg& cfg);
// Leaves the loops that have many breaks with one check at their top.
void EliminateBreaks(ScCfg& cfg);
void EliminateContinues(ScCfg& cfg);

}  // namespace yub::sc

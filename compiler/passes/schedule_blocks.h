#pragma once

namespace yub::sc {

class ScCfg;

// Reorders the instructions inside each block so that fewer values are live at once: an estimate of the values live
// while each instruction is computed (a Sethi-Ullman number, extended to values with several readers) decides, among
// the instructions that are free to go, which is computed first. Instructions stay in their blocks; phis, and what
// only they and instructions that never become ready read, keep their places at the top; accesses to memory that a
// shader can write, and instructions with effects, keep their order among themselves. Nothing is created or removed.
void ScheduleBlocks(ScCfg& cfg);

}  // namespace yub::sc

#pragma once

#include <cstdint>

// The optimisation group of the VLIW road and the passes that it alone runs. They work on def-linked SSA IR; those
// that rewire readers keep user lists in step when the container keeps them (CfgFlag::UseListsKept).

namespace yub::sc {

class ScCfg;
class ScIfHeader;
class ScInst;

// Runs the group's passes in their fixed order, each under its option. Leaves CfgFlag::UseListsKept clear.
void RunOptimizationGroup(ScCfg& cfg);

// After the loops changed and their values were numbered again: recounts the breaks of every loop, and takes out
// the IFs left with nothing in their arms.
void RepairLoopStructures(ScCfg& cfg);

// Deletes the phis whose sources all read one value, and those that become so in turn; returns how many went. At most
// ScLimits::phiRemovals phis go over all the calls on one program.
int32_t RemoveRedundantPhis(ScCfg& cfg);

// Where the attempt allows it: single-channel reads of one view at up to four consecutive elements, in one block with
// only ALU work between them, become one read of all those channels and moves out of it; a read of an element that an
// earlier read of the group took becomes a move from that read.
void MergeScalarLoads(ScCfg& cfg);

// Where the attempt allows it: the stores of a chain in one view, each read by the next one alone, become stores of up
// to four neighbouring elements each; an element that a later store of the chain writes again is left out of the
// earlier ones. The youngest store stays, writing the last of them.
void MergeScalarStores(ScCfg& cfg);
// A store that such a chain may take: one that writes some of the components of whole dwords of view
// `resourceIndex`, and whose memory state one instruction reads.
bool IsMergeableChainStore(const ScInst& store, int32_t resourceIndex);

// Takes out the exit block of the repeat loops that always leave through a break: a count of at least 1 and no way
// back to the header. The phis after such a loop lose that way's source. Returns how many loops changed.
int32_t RemoveRepLoopSkipPaths(ScCfg& cfg);

// Removes the last unflagged-use write of a memory-state value ("SMB") when the shader holds no indexed register
// read that could see it. Returns whether such a read was found, in which case nothing is removed, and keeps the
// answer in ScCfg::smbReadSeen until the next run.
bool RemoveUnreadSmbWrite(ScCfg& cfg);

// Makes the address source of memory accesses read past the partial writes that write none of the channels it reads.
// Returns how many sources moved.
int32_t ForwardResourceSources(ScCfg& cfg);

// Shortens the chains of indexed and shared-memory writes: a read skips the writes to other literal elements, and a
// run of writes to one element becomes one write of all their channels. Returns how many writes went.
int32_t CompactWriteChains(ScCfg& cfg);

// Of the VLIW road, before scheduling: moves the one-channel values of each block between the channels so that they
// spread evenly, together with the values that must share their channel, and makes their readers follow. Returns how
// many instructions moved.
int32_t BalanceScalarChannels(ScCfg& cfg);

// Turns an IF of single-block arms that only compute what the footer's phis choose from into selects in the block
// before it. The header leaves the block list when it converts.
void ConvertIfToSelect(ScIfHeader& header, ScCfg& cfg);

// Moves the work of an IF into a later IF on an equal condition that it dominates, when nothing in between is read
// before the later one ends. Returns how many IFs gave their work away.
int32_t MergeEqualIfs(ScCfg& cfg);

// Visit what the roots depend on, sources before readers, and hand every edge from a reader to a definition, or every
// instruction, to the rewrite hooks. The first abandons the compile when it meets an opcode that the target cannot run;
// the second ends with MergeEqualIfs.
void RewriteDefTree(ScCfg& cfg);
void TargetRewriteDefTree(ScCfg& cfg);

// Makes a float compare of a 1.0/0.0 result, or of a sum with a literal, compare the underlying values. Always false:
// the callers learn nothing from it.
bool FoldCompareChain(ScInst& inst, ScCfg& cfg);

}  // namespace yub::sc

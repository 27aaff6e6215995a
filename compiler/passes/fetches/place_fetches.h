#pragma once

// Moves fetches across the structured control flow. These passes need user lists and dominators.

namespace yub::sc {

class ScCfg;
class ScInst;

// Runs the three below; the last two only for a pixel shader, and when the options ask for them.
void PlaceFetches(ScCfg& cfg);

// Gives every IF header BlockFlag::FetchesHoisted if its condition is computed from both image reads and inputs, and
// otherwise BlockFlag::ConditionFromFetch.
void MarkIfConditions(ScCfg& cfg);
// Lifts fetches, with what their block computes for them, out of conditional code.
void HoistFetches(ScCfg& cfg);
// Sinks fetches and moves into the arm that reads them. The address of a sunk fetch is computed in an ScAnyBlock at the
// head of that arm, for which the other arm of every enclosing IF gets a MirrorBlock.
void BuildMirrorBlocks(ScCfg& cfg);

// The instruction has no effect, and its result does not depend on when it runs or which other lanes do.
bool IsFreeToMove(const ScInst& inst);

}  // namespace yub::sc

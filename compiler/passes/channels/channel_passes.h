#pragma once

// The passes that let what follows treat the channels of a value apart, in their order. They work on SSA form.

namespace yub::sc {

class ScCfg;

// Splits phis into a part for each channel, and vector operations into a chain of partial writes: one for each
// channel, or xyz and w, or by default xy and zw where the target has packed arithmetic. The last part keeps the
// instruction's identity.
void SplitChannels(ScCfg& cfg, bool fullScalarise, bool splitLastChannel);

// Shrinks write masks and swizzles to the channels that the roots depend on, and points each source at the member of a
// chain of partial writes that supplies what it reads. Afterwards user lists are kept, and the swizzle of a tied source
// names the channels that are read through it.
void NarrowChannels(ScCfg& cfg);

// Joins one-channel phis and 16-bit operations on x and y, or on z and w, into two-channel ones.
void PairChannelInsts(ScCfg& cfg);

}  // namespace yub::sc

#pragma once

#include "compiler/ir/inst.h"
#include "compiler/ir/values/interface_values.h"

namespace yub::sc {

// An input of the pixel stage, and those of its channels that carry some semantic.
struct TaggedInput {
    ScInst* declaration = nullptr;
    ChannelFlags channels;

    explicit operator bool() const { return declaration != nullptr; }
};

// The first input of the entry block that has the semantic.
TaggedInput FindEntryInputDecl(const ScCfg& cfg, Semantic semantic);
ChannelFlags DeclaredChannels(const ScInst& declaration);
ScInputValue& PixelInput(ScCfg& cfg, OperandKind kind, int32_t number = 0);
// The window position as its declaration asks to have it adjusted: offset by the window's offset, which the client
// supplies as the constants of codes 11 (x) and 12 (y), with y flipped, half a pixel less.
void AdjustWindowPositionInput(ScCfg& cfg);
// Whether the chip interpolates at 16 bits. Where it does not, a 16-bit input is interpolated at 32 bits and rounded to
// 16, and its attribute holds one 32-bit value, never two halves.
bool InterpolatesHalves(const ScCompiler& compiler);
// A 16-bit input that the chip interpolates at 16 bits.
bool IsHalfInterpolated(const ScInst& declaration);
// Its channels were declared with different interpolations.
bool IsMixed(const ScInputValue& input);

// The turn in which a pixel input takes its register: the declared inputs first (0), then those that the rasteriser
// adds, in a fixed order, each turn below kInputAssignmentRanks.
int InputAssignmentRank(OperandKind kind);
inline constexpr int kInputAssignmentRanks = 5;

}  // namespace yub::sc

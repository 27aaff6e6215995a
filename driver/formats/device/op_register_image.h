#pragma once

// The register values that a draw pass of an internal operation programs, and the writers of the registers that
// change between the draws of one pass.

#include <cstdint>

#include "driver/formats/op_record.h"

namespace yub::iop {

struct InternalOpState;

class OpRegisterImage {
public:
    static constexpr uint32_t kNoClipRule = 0xFFFF;
    static constexpr uint32_t kMaxClipRects = 4;

    // Clips the next draws to the union of count rectangles (at most four).
    void SetClipRects(InternalOpState& state, const InternalOpRecord& record, const InternalOpRect* rects,
                      uint32_t count);
    // Points every colour target and the depth target at one slice.
    void SelectSlice(InternalOpState& state, const InternalOpRecord& record, uint32_t slice) const;

    uint32_t ClipRule() const { return clipRule_; }

private:
    // Low 16 bits: the clip rule, one bit for each combination of inside and outside the four rectangles.
    uint32_t clipRule_ = kNoClipRule;
};

// The clip rule that passes a pixel inside any of count rectangles; every pixel with none.
uint32_t ClipRuleForUnion(uint32_t count);

}  // namespace yub::iop

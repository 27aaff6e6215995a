// Expansions that the dispatch tables name and that are not written yet.

#include "compiler/mcpasses/expand/expansions.h"
#include "support/not_built.h"

namespace yub::sc {

// VDivF64 is routed under Always, so the late pass comes here even where the generation could
// encode the division.
bool ExpandDivF64(McExpandVisitor&, McInst&) {
    return NOT_BUILT("late expansion of v_div_f64");
}

// Reached from the late table only where the generation has no encoding for the opcode, as are the
// other square root, clamped and legacy routes.
bool ExpandSqrtIeeeF32(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of v_sqrt_ieee_f32");
}

bool ExpandSqrtIeeeF64(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of v_sqrt_ieee_f64");
}

bool ExpandRcpClampF32(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of v_rcp_clamp_f32");
}

bool ExpandRsqClampF32(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of v_rsq_clamp_f32");
}

bool ExpandRsqClampF64(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of v_rsq_clamp_f64");
}

bool ExpandLogClampF32(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of v_log_clamp_f32");
}

bool ExpandRcpLegacyF32(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of v_rcp_legacy_f32");
}

bool ExpandRsqLegacyF32(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of v_rsq_legacy_f32");
}

bool ExpandMullitF32(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of v_mullit_f32");
}

bool ExpandVMulU64(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of v_mul_u64");
}

bool ExpandVAddSubCoU64(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of v_add_co_u64 and v_sub_co_u64");
}

bool ExpandSMulU64(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of s_mul_u64");
}

bool RewriteMulAsMad(McExpandVisitor&, McInst&, McOp) {
    return NOT_BUILT("rewrite of a 16-bit multiply into a multiply-add");
}

bool RewriteToReversedShift(McExpandVisitor&, McInst&, McOp) {
    return NOT_BUILT("rewrite of a shift into its reversed form");
}

// The late tables have no route for an f32 division; it belongs to the early pass.
bool ExpandDivF32(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of the f32 divisions");
}

// The early pass also comes here from a VPkDivF16 with a constant low or high half: after the
// split, ExpandHalves calls this for the high half, then the low one, and ignores both answers.
bool ExpandDivF16(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of v_div_f16");
}

// VPkDivIeeeF16 is split whether or not a half is constant, so each one that the early pass visits
// leads to two calls.
bool ExpandDivIeeeF16(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of v_div_ieee_f16");
}

bool ExpandClampedMul24(McExpandVisitor&, McInst&) {
    return NOT_BUILT("expansion of a clamped 24-bit multiply");
}

// By the time of this call, VisitBufferFamily has already made the descriptor uniform and 16 bytes
// long.
bool SplitBufferLoadX3(McExpandVisitor&, McInst&) {
    return NOT_BUILT("splitting of buffer_load_dwordx3");
}

bool SplitBufferStoreX3(McExpandVisitor&, McInst&) {
    return NOT_BUILT("splitting of buffer_store_dwordx3");
}

}  // namespace yub::sc

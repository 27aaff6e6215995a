// The dispatch of the late expansion, which runs after the peephole pass and before register allocation.

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/expand/dispatch.h"
#include "compiler/mcpasses/expand/expansion.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McGate;

// A route holds a plain function of visitor and instruction, with no field for a target opcode, so
// the opcode is bound as a template argument. VLshlB32, for example, routes to
// ToReversedShift<VLshlrevB32>, which passes VLshlrevB32 on to the shared rewrite.
template <McOp kReversed>
bool ToReversedShift(McExpandVisitor& visitor, McInst& inst) {
    return RewriteToReversedShift(visitor, inst, kReversed);
}

// Binds the multiply-add opcode in the same way: VMulU32U16 becomes VMadU32U16 with 0 as its third
// source. The two routes that use it stand under Always, so they do not wait for an opcode to lack
// an encoding.
template <McOp kMad>
bool ToMad(McExpandVisitor& visitor, McInst& inst) {
    return RewriteMulAsMad(visitor, inst, kMad);
}

// One table for the classes of the vector ALU, as an opcode's class does not decide what it needs.
constexpr McExpandRoute kVectorAlu[] = {
    {VFfblB64, WithoutEncoding, ExpandFfblB64},
    {VFfbhU64, WithoutEncoding, ExpandFfbhU64},
    {VFfbhI64, WithoutEncoding, ExpandFfbhI64},
    {VSqrtIeeeF32, WithoutEncoding, ExpandSqrtIeeeF32},
    {VSqrtIeeeF64, WithoutEncoding, ExpandSqrtIeeeF64},
    {VRcpClampF32, WithoutEncoding, ExpandRcpClampF32},
    {VRsqClampF32, WithoutEncoding, ExpandRsqClampF32},
    {VRsqClampF64, WithoutEncoding, ExpandRsqClampF64},
    {VLogClampF32, WithoutEncoding, ExpandLogClampF32},
    {VRcpLegacyF32, WithoutEncoding, ExpandRcpLegacyF32},
    {VRsqLegacyF32, WithoutEncoding, ExpandRsqLegacyF32},
    {VDivU32, Always, ExpandVDivU32},
    {VDivI32, Always, ExpandVDivI32},
    {VModU32, Always, ExpandVModU32},
    {VModI32, Always, ExpandVModI32},
    {VDivU64, Always, ExpandDivU64},
    {VModU64, Always, ExpandVModU64},
    {VDivI64, Always, ExpandDivI64},
    {VModI64, Always, ExpandVModI64},
    {VDivF64, Always, ExpandDivF64},
    {VMulU64, Always, ExpandVMulU64},
    {VAddCoU64, Always, ExpandVAddSubCoU64},
    {VSubCoU64, Always, ExpandVAddSubCoU64},
    {VMulU32U16, Always, ToMad<VMadU32U16>},
    {VMulI32I16, Always, ToMad<VMadI32I16>},
    {VLshlB32, WithoutEncoding, ToReversedShift<VLshlrevB32>},
    {VLshrB32, WithoutEncoding, ToReversedShift<VLshrrevB32>},
    {VAshrI32, WithoutEncoding, ToReversedShift<VAshrrevI32>},
    {VMullitF32, WithoutEncoding, ExpandMullitF32},
    {VLshlB16, WithoutEncoding, ToReversedShift<VLshlrevB16>},
    {VLshrB16, WithoutEncoding, ToReversedShift<VLshrrevB16>},
    {VAshrI16, WithoutEncoding, ToReversedShift<VAshrrevI16>},
    {VLshlB64, WithoutEncoding, ToReversedShift<VLshlrevB64>},
    {VLshrB64, WithoutEncoding, ToReversedShift<VLshrrevB64>},
    {VAshrI64, WithoutEncoding, ToReversedShift<VAshrrevI64>},
};

// Each scalar route is gated by WithoutEncoding, unlike the vector divisions and VMulU64, which
// are expanded under Always. Constant operands need no routes of their own here: ExpandSMulU64,
// for one, tests source 1 itself before it builds the general sequence.
constexpr McExpandRoute kSop2[] = {
    {SDivU32, WithoutEncoding, ExpandScalarDivU32}, {SModU32, WithoutEncoding, ExpandScalarModU32},
    {SDivI32, WithoutEncoding, ExpandScalarDivI32}, {SModI32, WithoutEncoding, ExpandScalarModI32},
    {SDivU64, WithoutEncoding, ExpandSDivU64},      {SDivI64, WithoutEncoding, ExpandSDivI64},
    {SMulU64, WithoutEncoding, ExpandSMulU64},
};

// Searched only after VisitBufferFamily has put the descriptor in order, so both splits start from
// a legal descriptor source.
constexpr McExpandRoute kBuffer[] = {
    {BufferLoadDwordx3, WithoutEncoding, SplitBufferLoadX3},
    {BufferStoreDwordx3, WithoutEncoding, SplitBufferStoreX3},
};

// A buffer descriptor is four dwords.
constexpr uint32_t kBufferDescriptorBytes = 16;

}  // namespace

// The visitor lives in the compiler's pass arena: the caller does not delete it and must not keep
// it longer than the arena.
McLateExpandVisitor* McLateExpandVisitor::Create(ScCompiler& compiler) {
    return compiler.GetPassArena().New<McLateExpandVisitor>(compiler);
}

// The VOP1, VOP2 and VOP3 visits search the same table, so a route added to kVectorAlu serves all
// three. Packed instructions do not pass through it; their VisitVop3p is in packed.cpp with a
// table of its own.
void McLateExpandVisitor::VisitVop1(McVop1Inst& inst) {
    DispatchExpansion(*this, inst, kVectorAlu);
}

void McLateExpandVisitor::VisitVop2(McVopInst& inst) {
    DispatchExpansion(*this, inst, kVectorAlu);
}

void McLateExpandVisitor::VisitVop3(McVopInst& inst) {
    DispatchExpansion(*this, inst, kVectorAlu);
}

void McLateExpandVisitor::VisitSop2(McSop2Inst& inst) {
    DispatchExpansion(*this, inst, kSop2);
}

// The hardware takes no offset operand for this form of the swizzle.
void McLateExpandVisitor::VisitDsFamily(McDsInst& inst) {
    // The count of 2 is the guard: once source 1 is gone, a second visit finds one source and does
    // nothing.
    if (inst.Is(DsSwizzleB32) && inst.NumSrcs() == 2) {
        inst.RemoveSrc(1);
        changed = true;
    }
}

void McLateExpandVisitor::VisitLaneOther(McLaneOtherInst& inst) {
    // Only the form with five sources loses its last one. Sources 0 to 3 keep their positions, and
    // a repeated visit sees four and leaves the instruction alone.
    if (inst.Is(VReadOtherB32) && inst.NumSrcs() == 5) {
        inst.RemoveSrc(4);
        // No dispatcher runs for this class, so the flag is set here, and only when a source was
        // really removed.
        changed = true;
    }
}

void McLateExpandVisitor::VisitBufferFamily(McBufferInst& inst) {
    // This must come before the dispatch, since a split can take the instruction out of its block.
    // It applies to buffer accesses without a route too. The compound assignment keeps a flag that
    // was already true and, unlike a short-circuiting ||, still makes the call.
    changed |= LegalizeResourceSrc(*this, inst, inst.ResourceSrcIndex(), kBufferDescriptorBytes);
    DispatchExpansion(*this, inst, kBuffer);
}

}  // namespace yub::sc

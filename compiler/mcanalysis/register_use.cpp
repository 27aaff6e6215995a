/*
 * Answers small questions about register demand: how many scalar registers to hold back at the
 * top, how far a callee's registers reach, and whether a write touches one watched vector
 * register.
 */
#include "compiler/mcanalysis/register_use.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mcanalysis/func_signature.h"
#include "support/align.h"

namespace yub::sc {
namespace {

bool HasStackPointer(ScCompiler& compiler) {
    return compiler.GetMcFunc().hasCalls && compiler.IsFlagOn(Option::CallStack);
}

uint32_t ResultDwords(const McInst* inst) {
    return inst ? inst->GetDst()->Dwords() : 0;
}

}  // namespace

bool NeedsScratchSetup(ScCompiler& compiler) {
    return compiler.IsFlagOn(Option::RegisterSpilling) || HasStackPointer(compiler) || compiler.WantsDebugCode();
}

// A live mask alone takes 2, rounded up to 4; with a stack pointer, a four-dword resource and a
// one-dword offset the sum is 2 + 1 + 4 + 1 = 8.
uint32_t ReservedTopSgprs(ScCompiler& compiler, bool hasLiveMask) {
    const McFunc& func = compiler.GetMcFunc();
    uint32_t count = (hasLiveMask ? 2 : 0) + (HasStackPointer(compiler) ? 1 : 0);
    if (NeedsScratchSetup(compiler)) {
        count += ResultDwords(func.ScratchRsrcInst()) + ResultDwords(func.ScratchOffsetInst());
    }
    return AlignUp(count, 4);
}

uint32_t ReservedTopSgprs(ScCompiler& compiler) {
    return ReservedTopSgprs(compiler, compiler.Stage() == ShaderStage::Pixel);
}

// Null for a call whose target is not an object reference. The opcode is tested first, so source 1
// is looked at only on calls and traps.
McFuncSignature* CalleeOf(const McInst& inst) {
    const bool namesCallee = inst.Is(McOp::Call, McOp::STrap) && inst.SrcKind(1) == McOperandKind::ObjectRef;
    return namesCallee ? inst.GetSrc(1)->signature : nullptr;
}

// An end, not a count: registers 0 and 5 give 6.
uint32_t RegisterEnd(const BitVector& registers) {
    const std::optional<size_t> last = registers.FindLastSet();
    return last ? static_cast<uint32_t>(*last) + 1 : 0;
}

void RaiseRegCountsFromSig(const McFuncSignature& callee, uint32_t& scalarCount, uint32_t& vectorCount) {
    scalarCount = std::max(scalarCount, RegisterEnd(callee.usedRegs.scalar));
    vectorCount = std::max(vectorCount, RegisterEnd(callee.usedRegs.vector));
}

// Looks only at the number, so the caller must pass a vector operand. Outside the hull stage, two
// dwords at 1 cover register 2 and match, while a write at 3 does not.
bool WritesSpecialVgpr(const McOperand& dst, ShaderStage stage) {
    const int32_t watched = stage == ShaderStage::Hull ? 0 : 2;
    return dst.number <= watched && watched < dst.number + static_cast<int32_t>(dst.Dwords());
}

}  // namespace yub::sc

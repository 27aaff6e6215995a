// A sample at an explicit level of detail whose level is known to be zero samples at level zero, which needs no level
// operand.

#include "compiler/core/compiler.h"
#include "compiler/ir/opcodes/folding/gpu_float.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc {

bool ScSimplifier::SampleWithZeroLod(ScVnKey& key) {
    ScInst& inst = *key.inst;
    const IrOp zeroLevel = ZeroLevelSampleOpcode(inst.Opcode());
    const std::optional<uint32_t> level = rules::ConstantIn(key, 1, kChannelW);
    if (!level || !f32::IsZero(*level) || !inst.compiler->Target().SupportsOpcode(zeroLevel)) {
        return false;
    }
    // The level leaves the coordinates; a compare's reference, which came before it, takes its place.
    Swizzle swizzle = inst.GetSrcSwizzle(1);
    if (LevelFollowsExtraCoord(inst.Opcode())) {
        swizzle[kChannelW] = swizzle[kChannelZ];
        swizzle[kChannelZ] = kSelectNone;
    } else {
        swizzle[kChannelW] = kSelectNone;
    }
    inst.SetOpcode(zeroLevel);
    inst.SetSrcSwizzle(1, swizzle);
    return rules::Rebuilt(key);
}

}  // namespace yub::sc

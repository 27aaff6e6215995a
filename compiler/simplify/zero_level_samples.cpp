// A sample whose level of detail is the constant zero becomes the sample at level zero, which needs no level.

#include "compiler/simplify/zero_level_samples.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/simplifier.h"

namespace yub::sc {
namespace {

constexpr uint32_t kPositiveZero = 0x00000000;
constexpr uint32_t kNegativeZero = 0x80000000;

// The forms with offsets, bias or gradients, and the split comparison forms, take their level elsewhere.
bool TakesLevelElsewhere(IrOp op) {
    const auto number = static_cast<uint32_t>(op);
    return op == IrOp::SampleBiasOffset ||
           (number >= static_cast<uint32_t>(IrOp::SampleLodOffset) &&
            number <= static_cast<uint32_t>(IrOp::SampleCmpBiasOffset)) ||
           op == IrOp::SampleBiasOffsetIndexed ||
           (number >= static_cast<uint32_t>(IrOp::SampleLodOffsetIndexed) &&
            number <= static_cast<uint32_t>(IrOp::SampleCmpBiasOffsetIndexed)) ||
           (number >= static_cast<uint32_t>(IrOp::SampleBiasSplit) &&
            number <= static_cast<uint32_t>(IrOp::GatherBiasOffsetSplitIndexed));
}

}  // namespace

void MakeZeroLevelSample(ScInst& inst, IrOp zeroLevel) {
    if (LevelFollowsExtraCoord(inst.Opcode())) {
        inst.SetSrcSwizzleComp(1, kChannelW, inst.GetSrcSwizzleComp(1, kChannelZ));
        inst.SetSrcSwizzleComp(1, kChannelZ, kSelectNone);
    } else {
        inst.SetSrcSwizzleComp(1, kChannelW, kSelectNone);
    }
    inst.SetOpcode(zeroLevel);
}

bool ScSimplifier::SampleWithZeroLod(ScVnKey& key) {
    ScInst& inst = *key.inst;
    const IrOp op = inst.Opcode();
    const IrOp zeroLevel = ZeroLevelSampleOpcode(op);
    if (!inst.compiler->Target().SupportsOpcode(zeroLevel) || TakesLevelElsewhere(op)) {
        return false;
    }
    const std::optional<uint32_t> level = key.Tables().BitsOf(key.SrcNumber(1, kChannelW));
    if (!level || (*level != kPositiveZero && *level != kNegativeZero)) {
        return false;
    }
    MakeZeroLevelSample(inst, zeroLevel);
    return true;
}

}  // namespace yub::sc

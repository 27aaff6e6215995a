/*
 * Fills the compile's usage record with the resources that instructions read, and works out
 * attribute indexes for inputs. RecordResourceUse tallies one instruction by slot, sampler and
 * written channel, while NoteResourceNumber marks a number and raises the highest seen.
 * InputAttributeIndex changes nothing; the mode in io decides how it reads the written channel's
 * code.
 */
#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/include/compile_output.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_info.h"

namespace yub::sc {
namespace {

// The code holds a usage in its low four bits and the usage's index in the next four. The first usage in the order
// takes the first sixteen slots; the others follow, two indexes at a time.
int32_t SlotOfUsage(uint32_t code) {
    constexpr int32_t kUsageOrder[16] = {3, 5, 6, 2, 7, 0, 8, 9, 10, 11, 1, 4, 12, 12, 12, 12};
    constexpr int32_t kUsageCount = 13;
    constexpr int32_t kLeadingPairs = 7;
    const int32_t order = kUsageOrder[code & 0xF];
    const int32_t index = (code >> 4) & 0xF;
    // Code 0x13 has order 2 and index 1, giving 1 + 2 * 9 = 19; 0x23 has index 2, giving 2 + 2 *
    // 22 = 46.
    return order == 0 ? index : index + 2 * (order + kLeadingPairs + kUsageCount * (index / 2));
}

}  // namespace

void ScCfg::RecordResourceUse(const ScInst* inst) {
    const ResourcePayload& resource = inst->Payload().resource;
    ScUsage& usage = inst->compiler->Usage();
    const auto slot = static_cast<uint32_t>(resource.number);
    // A negative number turns into a huge unsigned slot, so the bounds test rejects it too.
    if (!inst->HasOpFlag(OpFlag::ReadsResource) || slot >= usage.resourceReadCounts.size()) {
        return;
    }

    // These loads still count as reads below, but are not paired with a sampler.
    const bool samples =
        !inst->Is(IrOp::ImageLoadMip, IrOp::ImageLoadMipIndexed, IrOp::LoadSampleMap, IrOp::LoadSampleMapIndexed);
    if (samples && resource.sampler) {
        const auto sampler = static_cast<uint32_t>(resource.sampler->samplerNumber);
        if (sampler < usage.resourcesBySampler.size()) {
            usage.resourcesBySampler[sampler].Set(slot);
        }
    }
    ++usage.resourceReadCounts[slot];
    for (int c = 0; c < kNumChannels; ++c) {
        if (inst->writeMask.Writes(c)) {
            usage.resourcesByChannel[c].Set(slot);
        }
    }
}

void ScCfg::NoteResourceNumber(int32_t number) {
    highestResourceNumber = std::max(highestResourceNumber, number);
    // The bit set takes no negative index; the maximum above does see such a number.
    if (number >= 0) {
        compiler.Usage().resources.Set(static_cast<uint32_t>(number));
    }
}

int32_t ScCfg::InputAttributeIndex(const ScInst& inst) const {
    const uint16_t code = inst.FirstWrittenChannelCode();
    if (io.inputAttrMode == InputAttrMode::BySemantic) {
        return SlotOfUsage(code);
    }
    // An Input is judged by the kind its payload declares, not by its destination's kind.
    const OperandKind kind = inst.Is(IrOp::Input) ? inst.Payload().io.declaredKind : inst.DstKind();
    if (io.inputAttrMode != InputAttrMode::ByRegisterType || kind == OperandKind::TexCoord) {
        return code;
    }
    constexpr int32_t kFogSlot = 10;
    return kind == OperandKind::Fog ? kFogSlot : static_cast<int32_t>(inst.FirstWrittenChannelByte()) + 1;
}

}  // namespace yub::sc

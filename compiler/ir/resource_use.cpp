#include "compiler/core/compiler.h"
#include "compiler/include/compile_output.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_info.h"

namespace yub::sc {

void ScCfg::RecordResourceUse(const ScInst* inst) {
    const ResourcePayload& resource = inst->payload.resource;
    ScUsage& usage = inst->compiler->Usage();
    const auto slot = static_cast<uint32_t>(resource.number);
    if (!inst->HasOpFlag(OpFlag::ReadsResource) || slot >= usage.resourceReadCounts.size()) {
        return;
    }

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

int32_t ScCfg::OutputSlotIndex(const ScInst& inst) const {
    const int32_t number = inst.payload.io.declaredNumber;
    if (io.inputAttrMode != InputAttrMode::ByRegisterType) {
        return number;
    }
    // The front and back colours come first, then the fog.
    constexpr int32_t kFogSlot = 4;
    switch (inst.payload.io.declaredKind) {
    case OperandKind::PrimaryColor: return 2 * number;
    case OperandKind::SecondaryColor: return 2 * number + 1;
    case OperandKind::Fog: return kFogSlot;
    default: return kFogSlot + 1 + number;
    }
}

void ScCfg::NoteResourceNumber(int32_t number) {
    highestResourceNumber = std::max(highestResourceNumber, number);
    compiler.Usage().resources.Set(number);
}

}  // namespace yub::sc

#pragma once

#include "compiler/il/decode/il_inst.h"
#include "compiler/il/sampling/sample_op_table.h"
#include "compiler/ir/inst_payload.h"

namespace yub::sc {

class TargetRoot;

// What the token and the control words of a sampling instruction say.
struct SampleControls {
    SampleControls(const IlInst& inst, const IlSampleOpRow& row, const TargetRoot& target);

    template <typename Field>
    auto Get(Field field) const {
        return field.Get(flags);
    }

    uint32_t resource;
    ScSamplerState sampler;
    uint32_t flags = 0;                    // See il::sample::flags; the legacy opcodes have none.
    std::optional<IlDimension> dimension;  // Exactly when index sources choose the resource.
};

}  // namespace yub::sc

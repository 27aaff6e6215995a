/*
 * Attaches a resource to an access, by number alone or with run-time indices, and queries its size
 * the same way.
 */
#include "compiler/il/sampling/sampled_resource.h"

#include "compiler/il/resources/resource_operands.h"
#include "compiler/il/translator.h"

namespace yub::sc {

void SampledResource::NameIn(IlTranslator& t, ScInst& access, const std::optional<IrSrc>& samplerIndex) const {
    access.SetResourceNumber(number);
    if (index) {
        AppendResourceIndex(t, access, *index, samplerIndex);
        access.SetFlag(indexFlags);
        // Must follow the line above, which may set this flag: an access without a sampler index,
        // such as the size query, must not carry it.
        access.SetFlag(InstFlag::NonUniformSampler, samplerIndex && indexFlags.Has(InstFlag::NonUniformSampler));
        access.EditPayload().resource.dimension = desc.dimension;
    }
}

IrReg SampledResource::QuerySize(IlTranslator& t, const IrSrc& level) const {
    const IrReg size = t.NewTemp();
    ScInst* query = t.Here().Make(index ? IrOp::ResInfoIndexed : IrOp::ResInfo, size, {level});
    NameIn(t, *query);
    t.EmitInst(query);
    return size;
}

}  // namespace yub::sc

#include "compiler/patterns/lds_staging.h"

#include "compiler/mc/inst/memory.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

constexpr uint32_t kLoad = 0;

// The new load stands where the store was, so it reads memory later than the matched load did: nothing between them
// may write memory.
bool NoWriteBetween(const McInst& load, const McInst& store) {
    for (const McInst* x = store.Prev(); x && x != &load; x = x->Prev()) {
        if (x->IsStore() || x->IsAtomic() || x->IsBarrierFence() || x->Is(McOp::Call)) {
            return false;
        }
    }
    return true;
}

bool CheckStaging(const PatternMatch& match, const McOperand* base) {
    const McInst& load = *match.SrcInst(kLoad);
    const McInst& store = *match.SrcInst(static_cast<uint32_t>(match.pattern->src.size() - 1));
    return CheckLdsDirectLoad(match, load, store, base) && NoWriteBetween(load, store);
}

}  // namespace

bool CheckLdsStagingAddBase(PatternMatch& match) {
    return CheckStaging(match, match.SrcInst(3)->GetSrc(match.MapOperand(3, 0)));
}

bool CheckLdsStagingNoBase(PatternMatch& match) {
    return CheckStaging(match, nullptr);
}

bool CheckLdsStagingMadBase(PatternMatch& match) {
    return CheckStaging(match, match.SrcInst(2)->GetSrc(2));
}

void ApplyLdsDirectLoad(PatternMatch& match) {
    const McInst& load = *match.SrcInst(kLoad);
    const McInst& store = *match.SrcInst(static_cast<uint32_t>(match.pattern->src.size() - 1));
    const auto last = static_cast<uint32_t>(match.pattern->dst.size() - 1);
    // The data share's base; generations whose loads into it add their own offset there have it taken off.
    uint32_t base = store.As<McDsInst>()->offset0;
    if (match.Isa().LdsLoadAddsOffset()) {
        base -= load.As<McBufferInst>()->offset;
    }
    match.DstInst(last - 1)->SetSrcImm(1, base);
    McInst& direct = *match.DstInst(last);
    CopyBufferFields(load, direct);
    direct.As<McBufferLoadInst>()->lds = true;
}

}  // namespace yub::sc

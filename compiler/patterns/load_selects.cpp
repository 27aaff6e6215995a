#include "compiler/patterns/load_selects.h"

#include <algorithm>
#include <array>

#include "compiler/mc/inst/memory.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// The new load takes the place of the last select, after the matched loads: they and the select must lie in one
// block with nothing between them that may write memory.
template <size_t N>
bool NoWriteSinceLoads(const PatternMatch& match, const std::array<uint32_t, N>& loadNodes, uint32_t rootNode) {
    const McInst* root = match.SrcInst(rootNode);
    std::array<const McInst*, N> loads{};
    for (size_t i = 0; i < N; ++i) {
        loads[i] = match.SrcInst(loadNodes[i]);
        if (loads[i]->Block() != root->Block()) {
            return false;
        }
    }
    size_t seen = 0;
    for (const McInst* x = root->Prev(); x && seen < N; x = x->Prev()) {
        const size_t matched = static_cast<size_t>(std::ranges::count(loads, x));
        if (matched != 0) {
            seen += matched;
        } else if (x->IsStore() || x->IsAtomic() || x->IsBarrierFence() || x->Is(McOp::Call)) {
            return false;
        }
    }
    return seen == N;
}

constexpr uint32_t kFirstLoad = 4;

}  // namespace

bool CheckTypedLoadIndex(PatternMatch& match) {
    // The new load reads memory where the last select was: nothing between may write it.
    return match.SrcInst(kFirstLoad)->GetSrcAccessSize(McBufferInst::kAddressSrc) == 4 &&
           NoWriteSinceLoads(match, std::array{kFirstLoad}, 7);
}

bool CheckDwordLoadRun(PatternMatch& match) {
    const uint32_t o = match.SrcInst(kFirstLoad)->As<McBufferInst>()->offset;
    for (uint32_t k = 1; k < 4; ++k) {
        if (match.SrcInst(kFirstLoad + k)->As<McBufferInst>()->offset != o + 4 * k) {
            return false;
        }
    }
    return NoWriteSinceLoads(match, std::array{kFirstLoad, kFirstLoad + 1, kFirstLoad + 2, kFirstLoad + 3}, 10);
}

void ApplyKeepFirstLoadFields(PatternMatch& match) {
    CopyBufferFieldsKeepAddressing(*match.SrcInst(kFirstLoad), *match.DstInst(2));
}

}  // namespace yub::sc

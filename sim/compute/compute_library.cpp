/*
 * Offers a compute interface that does no computing: it checks what it is given and records it in
 * a state that can be read from outside. Creation takes an engine answer and a memory block from
 * the caller's callbacks, then hands out Submit, Finish and Destroy. Calls return 0 for success
 * and 1 for refusal.
 */
#include "sim/compute/compute_library.h"

#include <cstring>
#include <memory>

#include "support/export.h"

namespace yub::sim {
namespace {

constexpr uint32_t kBlockRequest = 256;
constexpr std::byte kBlockMark{0x5A};

struct Instance {
    ddi::ComputeCreateInput input;
    ComputeLibraryState state;
};

// Doesn't own the instance. When the newest is destroyed this becomes null, even if older ones
// still live.
Instance* newest = nullptr;

uint32_t YUB_DDI_CALL Submit(void* handle, const ddi::ComputeSubmission* submission) {
    auto& instance = *static_cast<Instance*>(handle);
    if (!submission || submission->count == 0 || !submission->allocations ||
        submission->listCount != submission->count || !submission->list) {
        return 1;
    }
    // Each entry is checked before the first is recorded, so a refused submission leaves the state
    // unchanged. Allocations must be nonzero and list entries zero.
    for (uint32_t index = 0; index < submission->count; ++index) {
        if (submission->allocations[index] == 0 || submission->list[index] != 0) {
            return 1;
        }
    }
    ComputeLibraryState& state = instance.state;
    // Handles beyond the capacity are dropped, but the submission still counts: with one slot
    // left, a submission of three records its first handle.
    for (uint32_t index = 0; index < submission->count && state.handleCount < state.kMaxHandles; ++index) {
        state.handles[state.handleCount++] = submission->allocations[index];
    }
    ++state.submissions;
    return 0;
}

uint32_t YUB_DDI_CALL Finish(void* handle) {
    ++static_cast<Instance*>(handle)->state.finishes;
    return 0;
}

void YUB_DDI_CALL Destroy(void* handle) {
    std::unique_ptr<Instance> instance(static_cast<Instance*>(handle));
    // The block's description lies in the instance, so it is given back before the instance is
    // deleted at the end of the scope.
    instance->input.free(instance->input.context, &instance->state.block);
    if (newest == instance.get()) {
        newest = nullptr;
    }
}

}  // namespace
}  // namespace yub::sim

YUB_EXPORT uint32_t YUB_DDI_CALL D3DFERROXCreateInterface(const yub::ddi::ComputeCreateInput* input,
                                                          yub::ddi::ComputeCreateOutput* output) {
    using namespace yub::sim;
    if (!input || !output || input->version != yub::ddi::ComputeCreateInput::kVersion || !input->queryEngine ||
        !input->allocate || !input->free || !input->render || !input->escape) {
        return 1;
    }
    auto instance = std::make_unique<Instance>();
    // The structure is copied, but its context and callbacks must stay usable until Destroy, which
    // calls free.
    instance->input = *input;
    instance->state.chipWord = input->chipWord;
    // The allocation is tried only after the engine query succeeds, so a failed query has no block
    // to return.
    if (input->queryEngine(input->context, &instance->state.engine) != 0 ||
        input->allocate(input->context, kBlockRequest, &instance->state.block) != 0) {
        return 1;
    }
    const yub::ddi::ComputeMemoryBlock& block = *instance->state.block.block;
    if (block.bytes < kBlockRequest || !block.cpuAddress) {
        // No handle has been given out yet and Destroy won't run, so the block must go back here.
        input->free(input->context, &instance->state.block);
        return 1;
    }
    std::memset(block.cpuAddress, static_cast<int>(kBlockMark), kBlockRequest);
    // Set once nothing can fail any more. The release that follows passes ownership to the caller,
    // who ends it through Destroy.
    newest = instance.get();
    *output = {instance.release(), Submit, Finish, Destroy};
    return 0;
}

YUB_EXPORT const yub::sim::ComputeLibraryState* FerroxStandInState() {
    // The pointer leads into the instance and is good only until that is destroyed.
    return yub::sim::newest ? &yub::sim::newest->state : nullptr;
}

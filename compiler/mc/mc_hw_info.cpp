/*
 * Answers a compile's questions about registers and wave occupancy from the client's hardware
 * description, the compile options and the shader's layout. Most answers go through Budget, which
 * builds a fresh RegisterBudget for each query, so they follow the compiler's current state. The
 * flat-scratch flag feeds both MaxSgprs and ReservedSgprs, so a caller should mark its use before
 * relying on either.
 */
#include "compiler/mc/mc_hw_info.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/include/client_hw_info.h"
#include "compiler/lower/layout/reg_layout.h"
#include "support/align.h"

namespace yub::sc {
namespace {

// A group whose size is not known counts as one thread.
uint32_t ComputeGroupThreads(const ScCompiler& compiler) {
    // The floor of one keeps WavesPerGroup from coming out as zero for a compute shader.
    return std::max(compiler.GetLayout().ThreadsPerGroup(), 1u);
}

}  // namespace

McHwInfo::McHwInfo(ScCompiler& compiler)
    : McIsa(static_cast<McGeneration>(compiler.Generation())), compiler_(compiler) {
    YUB_ASSERT(compiler.Generation() >= ToUnderlying(Gen13) && compiler.Generation() <= ToUnderlying(Gen16));
}

uint32_t McHwInfo::WaveSize() const {
    return compiler_.ClientHwInfo().waveSize;
}

uint32_t McHwInfo::MaxUserDataSgprs() const {
    return compiler_.ClientHwInfo().userDataRegisterCount;
}

int32_t McHwInfo::ClientHwWord27() const {
    return compiler_.ClientHwInfo().hwSpecialWord.value_or(-1);
}

uint32_t McHwInfo::InputVgprLimit() const {
    return compiler_.Stage() == ShaderStage::Vertex || compiler_.Stage() == ShaderStage::Domain ? 4 : 8;
}

uint32_t McHwInfo::MaxVgprs() const {
    return Budget().MaxVgprs(WavesPerGroup());
}

uint32_t McHwInfo::MaxSgprs() const {
    std::optional<uint32_t> count = Budget().MaxSgprs(UsesFlatScratch());
    if (!count) {
        // Abort must not return here, since the dereference below needs a value.
        compiler_.Abort(ScStatus::OutOfRegisters);
    }
    return *count;
}

uint32_t McHwInfo::ReservedSgprs() const {
    return Budget().SpecialSgprs(UsesFlatScratch());
}

uint32_t McHwInfo::WavesPerSimd(uint32_t sgprs, uint32_t vgprs) const {
    // A wave needs both kinds of register, so the scarcer kind sets the limit.
    return std::min(WavesPerSimdForSgprs(sgprs), WavesPerSimdForVgprs(vgprs));
}

uint32_t McHwInfo::WavesPerSimdForLds() const {
    return Budget().WavesForLds(compiler_.GetLayout().ldsBytes, WavesPerGroup());
}

RegisterBudget McHwInfo::Budget() const {
    const ScClientHwInfo& client = compiler_.ClientHwInfo();
    return {.isa = *this,
            .vgprLimit = client.vectorRegisterLimit,
            .clientVgprs = client.reservedVectorRegisters,
            .sgprLimit = client.scalarRegisterLimit,
            .clientSgprs = client.reservedScalarRegisters,
            .replayableMemoryAccess = compiler_.IsFlagOn(Option::ReplayableMemoryAccess),
            .fixedSgprAllocation = compiler_.IsFlagOn(Option::ScalarRegisterWrapWorkaround),
            .trapRegisters = compiler_.IsFlagOn(Option::ReserveTrapRegisters)};
}

uint32_t McHwInfo::WavesPerGroup() const {
    // A partly filled wave still counts: 65 threads at a wave size of 64 make two waves. Stages
    // other than compute have no thread group and count as one.
    return compiler_.Stage() == ShaderStage::Compute ? DivideRoundingUp(ComputeGroupThreads(compiler_), WaveSize()) : 1;
}

}  // namespace yub::sc

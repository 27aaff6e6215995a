#pragma once

#include <cstdint>

#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mc/isa/register_budget.h"

namespace yub::sc {

class McScheduler;
class ScCompiler;

// The hardware as one compile sees it: the generation's instruction set, and the registers and occupancy that the
// client and the shader leave.
class McHwInfo : public McIsa {
public:
    // For the compiler's generation, which must be one of the machine back end's.
    explicit McHwInfo(ScCompiler& compiler);

    uint32_t WaveSize() const;
    // The threads of a compute group whose size is not known when the shader is compiled.
    static constexpr uint32_t DefaultThreadGroupSize() { return 1024; }
    uint32_t MaxUserDataSgprs() const;
    // The client's word for the back end, or -1 when it gives none.
    int32_t ClientHwWord27() const;
    // One past the last scalar and vector register in which the hardware can pass an input.
    uint32_t InputSgprLimit() const { return FirstUserDataSgpr() + MaxUserDataSgprs(); }
    uint32_t InputVgprLimit() const;

    // The registers that the shader may use. MaxSgprs aborts the compile when the client's limits leave none.
    uint32_t MaxVgprs() const;
    uint32_t MaxSgprs() const;
    // The scalar registers at the top that hold VCC and the like.
    uint32_t ReservedSgprs() const;
    // A shader that sets up the flat-scratch registers has more of those.
    bool UsesFlatScratch() const { return usesFlatScratch_; }
    void MarkFlatScratchUsed() { usesFlatScratch_ = true; }

    uint32_t WavesPerSimdForVgprs(uint32_t count) const { return Budget().WavesForVgprs(count); }
    uint32_t WavesPerSimdForSgprs(uint32_t count) const { return Budget().WavesForSgprs(count); }
    uint32_t WavesPerSimd(uint32_t sgprs, uint32_t vgprs) const;
    // The occupancy that the shader's use of the local data share allows.
    uint32_t WavesPerSimdForLds() const;
    uint32_t VgprsForWaves(uint32_t waves) const { return Budget().VgprsForWaves(waves); }
    uint32_t SgprsForWaves(uint32_t waves) const { return Budget().SgprsForWaves(waves); }

    // A new instruction scheduler for one run, in the pass arena, with the register limits of this hardware and the
    // compile's choice of the whole-shader register plan. The scheduling passes define it.
    McScheduler& CreateScheduler() const;

private:
    RegisterBudget Budget() const;
    uint32_t WavesPerGroup() const;

    ScCompiler& compiler_;
    bool usesFlatScratch_ = false;
};

}  // namespace yub::sc

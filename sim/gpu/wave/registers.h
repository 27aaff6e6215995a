#pragma once

#include <deque>
#include <memory>

#include "compiler/mc/isa/mc_isa.h"
#include "sim/gpu/wave/wait_states.h"
#include "sim/gpu/wave_io.h"

namespace yub::sim {

// The accesses of one queue complete in order. Scalar loads are in none: they complete in any order.
enum class AccessQueue : uint8_t { VectorMemory, Lds, Gds };

// A wave's registers, with what is needed to catch their misuse: which have been written, and which a load that has
// not been waited for may still be writing. Vector registers are tracked lane by lane.
class Registers {
public:
    // The most that one instruction reads or writes at once.
    static constexpr uint32_t kMaxTuple = 16;

    struct Scalar {
        uint32_t value = kUnwrittenPattern;
        bool written = false;
        bool loading = false;
    };

    struct Vector {
        uint32_t lanes[kWaveLanes];
        LaneMask written = 0;
        LaneMask loading = 0;
        LaneMask loadingFromShare = 0;  // Those that a later vector-memory load could overtake.
    };

    // A quad swizzle or shuffle may read the registers of `unwrittenExchangeLanes` unwritten. With
    // `scalarMemoryWaitsForVectorWrites` a scalar-memory access must keep its distance from a vector ALU write of a
    // scalar register that it reads (Hazard::ScalarBeforeScalarMemory); with `laneReadsWaitForInterpolation` a lane
    // read, from an interpolation of the register that it reads (Hazard::InterpolationBeforeLaneRead).
    Registers(const sc::McIsa& isa, const ShaderProgram& program, const WaveStart& start, bool allowUnwrittenReads,
              LaneMask unwrittenExchangeLanes = 0, bool scalarMemoryWaitsForVectorWrites = false,
              bool laneReadsWaitForInterpolation = false);

    LaneMask Exec() const { return Join64(scalars_[sc::kExecCode].value, scalars_[sc::kExecCode + 1].value); }

    // Scalar registers go by their code. Peeking is for copies, which may move what is unwritten.

    const Scalar& PeekScalar(uint32_t code) const;
    uint32_t ReadScalar(uint32_t code) const;
    uint64_t ReadScalarPair(uint32_t code) const { return Join64(ReadScalar(code), ReadScalar(code + 1)); }
    // A lane mask that a vector instruction reads for `lanes`: a dword of it that holds none of their bits is read to
    // no effect, and may be unwritten.
    uint64_t ReadLaneMask(uint32_t code, LaneMask lanes) const;
    void WriteScalar(uint32_t code, uint32_t value, bool written = true);
    void WriteScalarPair(uint32_t code, uint64_t value);
    void LoadScalar(uint32_t code, uint32_t value);

    template <typename Descriptor>
    Descriptor ReadDescriptor(uint32_t quad, uint32_t words = Descriptor::kWords) const {
        Descriptor descriptor;
        for (uint32_t i = 0; i < words; ++i) {
            descriptor.words[i] = ReadScalar(4 * quad + i);
        }
        return descriptor;
    }

    bool ReadScc() const;
    void WriteScc(bool value) { scc_ = {value, true}; }

    // Vector registers go by their number. Each answers all lanes, of which the caller uses only `lanes`.

    const Vector& PeekVector(uint32_t reg, LaneMask lanes) const;
    const uint32_t* ReadVector(uint32_t reg, LaneMask lanes) const;
    // For a lane of a swizzle or shuffle that takes its value from the lanes `from`.
    const uint32_t* ReadExchanged(uint32_t reg, LaneMask from) const;
    uint32_t* WriteVector(uint32_t reg, LaneMask lanes, LaneMask written = kAllLanes);
    // For a register of an access that is about to be issued.
    uint32_t* LoadVector(uint32_t reg, LaneMask lanes, AccessQueue queue, LaneMask written = kAllLanes);

    // Every access is issued, whether it loads or not, since the waits count them.
    void Issue(AccessQueue queue, uint32_t firstReg = 0, uint32_t regCount = 0, LaneMask lanes = 0);
    // Takes the immediate of an s_waitcnt.
    void Wait(uint32_t counts);

    void CopyTo(WaveResult& result) const;

    // Sees every write and the reads that must keep their distance from one.
    WaitStates& Hazards() { return waitStates_; }
    const WaitStates& Hazards() const { return waitStates_; }

private:
    static constexpr uint32_t kScalarCodes = 128;
    static constexpr uint32_t kUnwrittenPattern = 0x7FBADBAD;

    struct Access {
        uint32_t firstReg;
        uint32_t regCount;
        LaneMask lanes;
    };

    void CheckScalarExists(uint32_t code) const;
    Vector& VectorAt(uint32_t reg) const;
    void MarkLoading(AccessQueue queue, const Access& access);
    // Completes the oldest accesses of a queue until no more than `left` are outstanding.
    void Complete(AccessQueue queue, uint32_t left);

    uint32_t sgprCount_;
    uint32_t firstSpecialCode_;
    bool allowUnwrittenReads_;
    LaneMask unwrittenExchangeLanes_;
    Scalar scalars_[kScalarCodes];
    Scalar scc_;
    uint32_t vgprCount_;
    std::unique_ptr<Vector[]> vectors_;
    WaitStates waitStates_;
    std::deque<Access> queues_[3];
};

}  // namespace yub::sim

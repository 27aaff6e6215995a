#pragma once

#include <optional>

#include "sim/gpu/alu/alu_lane.h"
#include "sim/gpu/image/element_codec.h"
#include "sim/gpu/shader_core.h"
#include "sim/gpu/wave/atomic.h"
#include "sim/gpu/wave/code_cache.h"
#include "sim/gpu/wave/registers.h"

namespace yub::sim {

class BufferView;
class ImageView;

// One wave on its way through a program. Each family of instructions has a file of its own.
class Wave {
public:
    enum class State : uint8_t { Running, AtBarrier, Ended };

    // `index` is its place in the group.
    Wave(ShaderCore& core, CodeCache& code, const ShaderProgram& program, const WaveStart& start, uint32_t index);

    State CurrentState() const { return state_; }
    // Stops early at a barrier or the end.
    void Run(uint32_t instructions);
    void LeaveBarrier();
    WaveResult TakeResult();
    // What it executed, when the core records steps.
    std::vector<WaveStep> TakeSteps() { return std::move(steps_); }

private:
    // Records the items of the lanes of `exec` that had not run yet.
    void NoteLanesThatRun(LaneMask exec);

    // A vector source after its selects and modifiers.
    struct VectorSource {
        uint64_t lanes[kWaveLanes];
    };

    // The registers that a memory instruction reads or writes, or is about to write, lane by lane.
    struct Tuple {
        uint32_t count = 0;
        uint32_t words[Registers::kMaxTuple][kWaveLanes];
        // The lanes of each register that hold an unwritten value, where private memory moves one.
        LaneMask unwritten[Registers::kMaxTuple] = {};

        uint64_t Get(uint32_t first, uint32_t bytes, uint32_t lane) const {
            return bytes == 8 ? Join64(words[first][lane], words[first + 1][lane]) : words[first][lane];
        }
        void Set(uint32_t first, uint32_t bytes, uint32_t lane, uint64_t value) {
            words[first][lane] = Low32(value);
            if (bytes == 8) {
                words[first + 1][lane] = High32(value);
            }
        }
    };

    // Which channels of a texel lie in which registers.
    struct ChannelPacking {
        uint32_t mask;
        bool halves;
        bool twoPerRegister;

        uint32_t RegisterCount() const;
        void Put(const ElementCodec& codec, const Texel& texel, uint32_t lane, Tuple& data) const;
        Texel Take(const ElementCodec& codec, const Tuple& data, uint32_t lane) const;
    };

    // wave.cpp
    void Execute(const DecodedInst& inst);
    // A source that is not a vector register, extended as its type says.
    uint64_t UniformSource(const DecodedInst& inst, uint32_t code, uint32_t bytes, sc::McDataType type) const;
    uint64_t UniformSource(const DecodedInst& inst, uint32_t index) const;
    // Source `index` as the lane mask of an instruction that runs `lanes`.
    LaneMask LaneMaskSource(const DecodedInst& inst, uint32_t index, LaneMask lanes) const;
    void ExecuteExport(const sc::ExportAccess& access);

    // scalar_unit.cpp
    void ExecuteScalarAlu(const DecodedInst& inst);
    void ExecuteScalarArithmetic(const DecodedInst& inst);
    void CopyScalars(const DecodedInst& inst, uint32_t to, uint32_t from);
    void ExecuteControl(const DecodedInst& inst);
    void AccessHardwareRegister(const DecodedInst& inst);
    void SendMessage(uint32_t immediate);
    void ExecuteScalarMemory(const DecodedInst& inst);

    // vector_unit.cpp
    void ExecuteVectorAlu(const DecodedInst& inst);
    void ExecuteLaneAccess(const DecodedInst& inst);
    void ExecuteCopy(const DecodedInst& inst);
    void ExecuteArithmetic(const DecodedInst& inst);
    void ExecuteInterpolation(const DecodedInst& inst);
    // A step of the exchange of two registers by three exclusive ors; false when the instruction is not one.
    bool ExecuteSwapStep(const DecodedInst& inst);
    // Whether the instruction is the first step of an exchange that reads a lane left unwritten.
    bool BeginsSwap(const DecodedInst& inst);
    uint32_t SourceRegister(const DecodedInst& inst, uint32_t index) const;
    uint32_t DestinationRegister(const DecodedInst& inst) const;
    LaneMask LanesToWrite(const DecodedInst& inst) const;
    // Both answer the lanes that hold a written value; unless it is for a copy, those are all.
    LaneMask FetchSource(const DecodedInst& inst, uint32_t index, LaneMask lanes, bool forCopy,
                         VectorSource& out) const;
    LaneMask FetchRaw(const DecodedInst& inst, uint32_t index, LaneMask lanes, bool forCopy, VectorSource& out) const;
    void FetchShuffled(const DecodedInst& inst, LaneMask lanes, VectorSource& out) const;
    void WriteResult(const DecodedInst& inst, LaneMask lanes, const VectorSource& result, LaneMask written = kAllLanes);

    // memory_data.cpp
    // With `mayBeUnwritten`, unwritten lanes are read too, and noted in the tuple.
    void ReadTuple(uint32_t firstReg, uint32_t count, LaneMask lanes, Tuple& out, bool mayBeUnwritten = false) const;
    void Deliver(AccessQueue queue, uint32_t firstReg, Tuple& data, bool withStatus = false);
    ChannelPacking Packing(uint32_t mask, bool halves) const { return {mask, halves, halves && isa_.PacksD16Data()}; }
    // `data` holds the operands, and afterwards the old value.
    void UpdateMemory(const Atomic& atomic, std::optional<uint64_t> address, uint32_t lane, Tuple& data);

    // buffer_memory.cpp
    void ExecuteBufferAccess(const DecodedInst& inst);
    void LoadBuffer(const DecodedInst& inst, const BufferView& view, const Tuple& address);
    void StoreBuffer(const DecodedInst& inst, const BufferView& view, const Tuple& address);
    void LoadIntoLds(const DecodedInst& inst, const Tuple& data);
    void ExecuteFlatAccess(const DecodedInst& inst);

    // data_share.cpp
    void ExecuteDataShare(const DecodedInst& inst);
    void AccessDataShare(const DecodedInst& inst, Tuple& result);
    void UpdateCounter(const DecodedInst& inst, Tuple& result);
    void ExchangeLanes(const DecodedInst& inst, Tuple& result);
    std::span<std::byte> ShareWindow(bool gds) const;

    // image_memory.cpp
    void ExecuteImageAccess(const DecodedInst& inst);
    void AccessTexels(const DecodedInst& inst, const ImageView& view);
    void SampleImage(const DecodedInst& inst, const ImageView& view);

    ShaderCore& core_;
    const sc::McIsa& isa_;
    GpuMemory& memory_;
    CodeCache& code_;
    const ShaderProgram& program_;
    const Interpolation& interpolation_;
    uint32_t index_;

    State state_ = State::Running;
    uint64_t nextAddress_;
    CodeCache::Entry* current_ = nullptr;
    Registers registers_;
    uint32_t mode_;
    bool skipsVectors_ = false;
    // What s_set_gpr_idx_on adds to the registers of vector instructions, and to which of them.
    uint32_t registerIndex_ = 0;
    uint32_t indexedOperands_ = 0;
    // The exchange under way: v[a] ^= v[b], v[b] ^= v[a], v[a] ^= v[b], in which a lane that either register leaves
    // unwritten is no fault. Each register takes the other's written lanes with its value.
    struct Swap {
        uint32_t a = 0;
        uint32_t b = 0;
        LaneMask writtenA = 0;
        LaneMask writtenB = 0;
        // Where the second and the third step lie.
        uint64_t stepAddress[2] = {};
        // The step that comes next, 1 or 2; 0 when none is under way.
        uint32_t next = 0;
    };
    Swap swap_;
    WaveResult result_;
    std::vector<WaveStep> steps_;
    // Its place in the core's recorded decisions, when the core records them; and, there, what each lane shades and
    // the lanes that have run, whose items are recorded. A lane outside EXEC at the start (a pixel that only helps its
    // quad) is recorded once an instruction runs with it in EXEC.
    std::optional<size_t> decisions_;
    ShadedItems shaded_{};
    LaneMask ran_ = 0;
};

}  // namespace yub::sim

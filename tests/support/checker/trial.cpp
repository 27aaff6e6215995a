/*
 * Runs one compiled shader's setup for a simulated GPU core and checks what the GPU produced
 * against a reference execution of the same program. The constructor uploads tables and resources
 * to GPU memory and puts table addresses in user data; RunReference then executes the reference on
 * the bindings, and Accept turns its outcome into the core's settings. Once the GPU has run,
 * Expect, ExpectExported and CompareWrittenMemory compare results, and a difference leaves as a
 * thrown CheckResult. In recording mode RunReference merely switches recording on, waves are
 * announced through NoteNextWave, and TakeRecordedDecisions returns what the lanes decided, by run
 * and invocation. The map uavs_ links the upload with the later comparisons and counter lookups.
 */
#include "tests/support/checker/trial.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "compiler/include/hw/program_words.h"
#include "compiler/mc/isa/operand_codes.h"
#include "compiler/mc/isa/state_words.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/shaderxlate/dxbc/register_names.h"
#include "support/align.h"
#include "tests/support/driver/standard_samples.h"
#include "tests/support/gpu/descriptors.h"

namespace yub::test {
namespace {

using dxbc::OperandType;
using dxbc::ResourceDimension;

// The internal table ends with the entry of SamplePositions, so a ring numbered above it would
// need a larger bound here.
constexpr uint32_t kInternalTableEntries = ToUnderlying(Trial::Ring::SamplePositions) + 1;
// Sizes the table that SetInternalConstants indexes; the numbers passed there have to stay below
// it.
constexpr uint32_t kInternalConstantBuffers = 7;
constexpr uint32_t kDescriptorBytes = sc::BufferDescriptor::kBytes;

// The format follows the channel count, which has to be 1 to 4 because it indexes kDwordFormats
// less one.
ElementFormat FormatOf(const reference::Resource& resource) {
    ElementFormat format{sc::kDwordFormats[resource.channels - 1],
                         resource.isInteger ? sc::HwNumberFormat::Uint : sc::HwNumberFormat::Float};
    // Channels that the resource lacks read as 0, or as 1 for the fourth: with two channels a
    // fetch gives (x, y, 0, 1). With four channels the loop does nothing.
    for (uint32_t channel = resource.channels; channel < 4; ++channel) {
        format.selects[channel] = channel == 3 ? sc::HwChannelSelect::One : sc::HwChannelSelect::Zero;
    }
    return format;
}

// As in the driver, every one- and two-dimensional view is an array.
sc::HwImageType ImageTypeOf(ResourceDimension dimension) {
    using enum ResourceDimension;
    switch (dimension) {
    case Texture1D:
    case Texture1DArray: return sc::HwImageType::Array1D;
    case Texture2DMs:
    case Texture2DMsArray: return sc::HwImageType::MultisampledArray;
    case Texture3D: return sc::HwImageType::Image3D;
    case TextureCube:
    case TextureCubeArray: return sc::HwImageType::Cube;
    // Texture2D and Texture2DArray arrive here; UploadResource sends no buffers this way.
    default: return sc::HwImageType::Array2D;
    }
}

// One operand of the rasterizer type anywhere in the program is enough. The constructor then gives
// the rasterizer a sample pattern, both for the reference and for the GPU.
bool ReadsTheRasterizer(const dxbc::Program& program) {
    return std::ranges::any_of(program.instructions, [](const dxbc::Instruction& instruction) {
        return std::ranges::any_of(
            instruction.operands, [](const dxbc::Operand& operand) { return operand.type == OperandType::Rasterizer; });
    });
}

// The kind of an instruction that the reference pairs with the program's, by its opcode; nothing for the ones that
// it never pairs (conversions between floats and integers, and the instructions of two results).
std::optional<reference::GpuDecisions::Operation> OperationOf(const sim::RecordedOperation& operation) {
    using Operation = reference::GpuDecisions::Operation;
    using enum sc::McOp;
    // The classes are coarser than the opcodes: subtractions in either operand order count as Add,
    // multiply-adds and high halves as Multiply, and the reversed shifts as Shift. An opcode
    // listed under the wrong class would be paired with a different kind of reference instruction.
    switch (operation.op) {
    case VAndB32: return Operation::And;
    case VOrB32: return Operation::Or;
    case VXorB32: return Operation::Xor;
    case VAddCoU32:
    case VAddI32:
    case VAddU32:
    case VSubCoU32:
    case VSubI32:
    case VSubU32:
    case VSubrevCoU32:
    case VSubrevU32: return Operation::Add;
    case VMadI32I24:
    case VMadU32U24:
    case VMulHiI32:
    case VMulHiU32:
    case VMulI32I24:
    case VMulLoI32:
    case VMulLoU32:
    case VMulU32U24: return Operation::Multiply;
    case VAshrI32:
    case VAshrrevI32:
    case VLshlB32:
    case VLshlrevB32:
    case VLshrB32:
    case VLshrrevB32: return Operation::Shift;
    case VMaxI32:
    case VMaxU32:
    case VMinI32:
    case VMinU32: return Operation::MinMax;
    case VCmpI32:
    case VCmpU32:
    case VCmpxI32:
    case VCmpxU32: return Operation::Compare;
    case VBfeI32:
    case VBfeU32:
    case VBfiB32: return Operation::Bitfield;
    case VNotB32: return Operation::Not;
    case VBfrevB32: return Operation::BitReverse;
    case VBcntU32B32: return Operation::CountBits;
    case VFfbhU32: return Operation::FirstBitHigh;
    case VFfblB32: return Operation::FirstBitLow;
    case VFfbhI32: return Operation::FirstBitSignedHigh;
    case VCvtF32I32:
    case VCvtF32U32:
    case VCvtI32F32:
    case VCvtU32F32: return std::nullopt;
    // Whatever is not listed is told apart just by whether it works on floats, so a new integer
    // opcode that needs its own class has to be added above.
    default: return operation.isFloat ? Operation::Float : Operation::Integer;
    }
}

}  // namespace

// Translates what the core recorded for one lane into the reference's terms. Comparisons and
// conversions are passed on as they are, while operations and counter steps are filtered and keep
// their relative order.
reference::GpuDecisions::Lane DecidedLane(const sim::LaneDecisions& decided, const CounterSlots& counterSlots) {
    reference::GpuDecisions::Lane lane{decided.compared, decided.converted, {}, {}};
    for (const sim::RecordedOperation& operation : decided.operated) {
        // An operation without a kind is dropped, as the reference has no counterpart for it and
        // the later ones would otherwise be paired one place off.
        if (const std::optional<reference::GpuDecisions::Operation> kind = OperationOf(operation)) {
            lane.operated.push_back({*kind, operation.count, operation.sources});
        }
    }
    for (const sim::CounterStep& step : decided.counted) {
        // Steps are left out when no lookup was given, or when the lookup finds no view whose
        // counter lies at the step's place.
        if (const std::optional<reference::Slot> uav = counterSlots ? counterSlots(step) : std::nullopt) {
            lane.counted.push_back({*uav, step.index, step.waveLanes, step.rank, step.up});
        }
    }
    return lane;
}

// The returned function holds this trial by pointer and searches uavs_ when it is called, so it
// must not outlive the trial, and it sees counters moved after it was made.
CounterSlots Trial::CounterSlotsOfViews() const {
    return [this](const sim::CounterStep& step) -> std::optional<reference::Slot> {
        for (const auto& [slot, uploaded] : uavs_) {
            // A byte of the global share and a memory address can be the same number, so the
            // step's own flag decides which field is compared. A counterAddress of 0 means that
            // the view has no counter in memory and must not match a place of 0.
            if (step.inGlobalShare ? uploaded.counterInTheGlobalShare == step.place
                                   : uploaded.counterAddress != 0 && uploaded.counterAddress == step.place) {
                return slot;
            }
        }
        return std::nullopt;
    };
}

// Without a shared memory the trial makes its own. The two internal tables start with default
// descriptors, which SetRing and SetInternalConstants overwrite later; the addresses in user data
// stay the same, so such writes need no second look at the user data.
Trial::Trial(const CompiledShader& compiled, uint32_t generationNumber, uint32_t seed, bool withEdgeValues,
             sim::GpuMemory* sharedMemory)
    : ownMemory_(sharedMemory ? nullptr : std::make_unique<sim::GpuMemory>()),
      shader(compiled),
      generation(static_cast<sc::McGeneration>(generationNumber)),
      inputs(compiled.program, seed, withEdgeValues),
      bindings(inputs.MakeBindings()),
      memory(sharedMemory ? *sharedMemory : *ownMemory_),
      core(generation, memory),
      userData(ShaderLayout::kUserDataCount),
      internalTable_(memory.Upload(std::vector<sc::BufferDescriptor>(kInternalTableEntries))),
      internalConstantTable_(memory.Upload(std::vector<sc::BufferDescriptor>(kInternalConstantBuffers))) {
    SetUserAddress(ShaderLayout::kInternalTable, internalTable_);
    SetUserAddress(ShaderLayout::kInternalConstantTable, internalConstantTable_);
    // A compile that pads lane reads before scalar loads runs on a chip that needs it.
    core.Settings().scalarMemoryWaitsForVectorWrites = shader.IsFlagOn(sc::Option::ReadLaneScalarLoadWorkaround);
    // And one that pads interpolations before lane reads.
    core.Settings().laneReadsWaitForInterpolation = shader.IsFlagOn(sc::Option::InterpolationReadLaneWorkaround);
    const sc::ScCompileOutput& output = shader.Output();
    // Immediate constants go into an internal buffer here only if the shader has no word for them
    // in its descriptor table; with such a word, UploadBindings places them instead.
    if (output.constantDataSize > 0 && !shader.immediateConstantsWord) {
        SetInternalConstants(kInternalBuffers.immediateConstants,
                             {static_cast<const uint32_t*>(output.constantData), output.constantDataSize / 4});
    }
    // The same split holds for the interface tables. This path uploads the tables alone, whereas
    // UploadBindings puts the instances in front of them.
    if (!bindings.interfaceTables.empty() && !shader.interfacesWord) {
        SetInternalConstants(kInternalBuffers.interfaces, bindings.interfaceTables);
    }
    const bool readsTheRasterizer = ReadsTheRasterizer(shader.program);
    // The positions go into the bindings as well as to the GPU, because the reference takes them
    // from there and both sides have to sample at the same places.
    if (readsTheRasterizer) {
        bindings.rasterizer.samples = kRasterizerSamples;
        bindings.rasterizer.samplePositions = StandardSamplePositions(kRasterizerSamples);
    }
    // Single-sampled resources need no positions and keep what MakeBindings gave them.
    for (auto& [slot, resource] : bindings.resources) {
        if (resource.samples > 1) {
            resource.samplePositions = StandardSamplePositions(resource.samples);
        }
    }
    // This has to come before BindSamplePatterns, which writes into the descriptor table allocated
    // here. It also has to precede the reference's run, since CompareWrittenMemory later reads the
    // expected contents from the same bindings that are uploaded now as the starting contents.
    UploadBindings();
    BindSamplePatterns(readsTheRasterizer);
}

// The samples that the rasteriser and the multisampled textures have, in the standard patterns, as the driver binds
// them: its table of the positions of every pattern, and for each the sample count and the first row of its pattern
// there. Under the descriptor layout a texture's descriptor names its pattern, and the rasteriser's words are an
// internal constant buffer; the device-side layout keeps the table and the words in the shader's table, the words a
// row for each of the 128 resource slots, then the rasteriser's.
void Trial::BindSamplePatterns(bool readsTheRasterizer) {
    const auto table = HwlShaderState::SamplePositions();
    const sc::BufferDescriptor positions = ConstantBuffer(generation, memory.Upload(table), table.size());
    if (shader.samplePositionsWord) {
        memory.Write(descriptorTable_ + 4 * *shader.samplePositionsWord, positions);
    } else {
        SetRing(Ring::SamplePositions, positions);
    }
    // A shader with a word for resource information gets its buffer even if it does not read the
    // rasterizer, as the rows of its textures live there too.
    if (!readsTheRasterizer && !shader.resourceInfoWord) {
        return;
    }
    constexpr uint32_t kResourceSlots = 128;
    constexpr uint32_t kRowWords = 4;
    // One row of four words: the sample count, the first row of its pattern in the table of
    // positions, and two unused words.
    const std::vector<uint32_t> rasterizer{kRasterizerSamples, HwlShaderState::SamplePositionRow(kRasterizerSamples, 0),
                                           0, 0};
    // Without the word, the rasterizer's row is the whole buffer; textures carry their pattern in
    // their descriptors, which UploadTexture sets.
    if (!shader.resourceInfoWord) {
        SetInternalConstants(kInternalBuffers.resourceInfo, rasterizer);
        return;
    }
    std::vector<uint32_t> rows(kResourceSlots * kRowWords);
    for (const auto& [slot, resource] : bindings.resources) {
        // The row is picked by register number, so register spaces other than 0 and registers from
        // 128 up have no place. A texture at register 5 with four samples fills words 20 and 21;
        // the rows of single-sampled or unbound slots stay zero.
        if (slot.space == 0 && slot.reg < kResourceSlots && resource.samples > 1) {
            rows[kRowWords * slot.reg] = resource.samples;
            rows[kRowWords * slot.reg + 1] = HwlShaderState::SamplePositionRow(resource.samples, 0);
        }
    }
    // Appended after 128 rows of four words, the rasterizer's row starts at word 512.
    rows.insert(rows.end(), rasterizer.begin(), rasterizer.end());
    SetTableConstants(*shader.resourceInfoWord, rows);
}

// The run number advances in recording mode too, since NoteNextWave derives from it the run that a
// wave belongs to. Runs past the end of followed get a null pointer, so they have no recorded
// decisions to go by.
void Trial::RunReference(std::array<uint32_t, 3> groups) {
    const uint32_t run = referenceRuns_++;
    if (recordsGpuDecisions) {
        StartRecording();
    } else {
        const reference::Outcome outcome =
            runWays_.Compute(way, shader.program, bindings, groups, run < followed.size() ? &followed[run] : nullptr);
        // The writers are kept before Accept, which may throw and would otherwise leave them
        // behind in the bindings.
        KeepWriters(run);
        Accept(outcome);
    }
}

// Shares the run counter with the compute overload, so entries of followed are matched by the
// order of calls across both.
void Trial::RunReference(std::span<reference::Invocation> invocations) {
    const uint32_t run = referenceRuns_++;
    if (recordsGpuDecisions) {
        StartRecording();
    } else {
        const reference::Outcome outcome = runWays_.Graphics(way, shader.program, bindings, invocations,
                                                             run < followed.size() ? &followed[run] : nullptr);
        KeepWriters(run);
        Accept(outcome);
    }
}

// Moves the writers that the reference noted for this run into writers_, tagged with the run. An
// invocation that writes the same word in runs 0 and 1 thus counts as two writers, and the word no
// longer has a lone one.
void Trial::KeepWriters(uint32_t run) {
    for (auto& [slot, view] : bindings.uavs) {
        for (const auto& [word, writers] : view.writers) {
            for (const std::pair<uint32_t, uint32_t>& writer : writers) {
                writers_[slot][word].emplace(run, writer);
            }
        }
        // Cleared so that the next run does not take these writers for its own.
        view.writers.clear();
    }
}

// Has to be called after RunReference and right before the wave starts, because it ties the wave
// to the latest run and to the next place in the core's list. invocationOf gives nothing for a
// lane that carries no invocation.
void Trial::NoteNextWave(const std::function<std::optional<InvocationKey>(uint32_t lane)>& invocationOf,
                         std::map<InvocationKey, InvocationKey> laneOf) {
    // Outside recording mode, or before the first run, there is nothing to tie the wave to and the
    // call has no effect.
    if (!recordsGpuDecisions || referenceRuns_ == 0) {
        return;
    }
    const uint32_t run = referenceRuns_ - 1;
    // The number of waves recorded so far is the index that the coming wave will get: after two
    // waves the next one is number 2.
    NotedWave& noted = notedWaves_.emplace_back(NotedWave{core.RecordedDecisions().size(), run, {}});
    for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
        noted.invocations[lane] = invocationOf(lane);
    }
    // Grows the list up to this run without shrinking it, so runs that had no waves still have an
    // entry and the indices agree with the run numbers.
    recorded_.resize(std::max<size_t>(recorded_.size(), run + 1));
    // An empty map leaves in place what an earlier wave of the same run supplied.
    if (!laneOf.empty()) {
        recorded_[run].laneOf = std::move(laneOf);
    }
}

// The simple case, in which lane i carries invocation {i, 0}: with three invocations, lanes 0 to 2
// are recorded and the others are ignored.
void Trial::NoteNextWave(uint32_t invocations) {
    NoteNextWave([invocations](uint32_t lane) {
        return lane < invocations ? std::optional(InvocationKey{lane, 0}) : std::nullopt;
    });
}

// To be called after the noted waves have run. The core's own list is left uncleared, which keeps
// the indices right for waves noted later, as those are taken from its size.
std::vector<reference::GpuDecisions> Trial::TakeRecordedDecisions() {
    std::vector<sim::WaveDecisions>& waves = core.RecordedDecisions();
    for (NotedWave& noted : notedWaves_) {
        // A wave that a fault kept from starting recorded nothing.
        if (noted.wave >= waves.size()) {
            continue;
        }
        for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
            // Lanes without an invocation are skipped. If two waves of a run name the same
            // invocation, the one noted later replaces the earlier one.
            if (noted.invocations[lane]) {
                recorded_[noted.run].byInvocation[*noted.invocations[lane]] =
                    DecidedLane(waves[noted.wave].lanes[lane], CounterSlotsOfViews());
            }
        }
    }
    notedWaves_.clear();
    // The result is moved out of the member, so a second call does not return the same decisions
    // again.
    return std::move(recorded_);
}

// Replaces the reference's run in recording mode, so the settings that Accept would derive from an
// outcome are opened up fully here.
void Trial::StartRecording() {
    core.Settings().recordsDecisions = true;
    // Without the reference, what it would allow the GPU to read is not known: the GPU may read anything, so that
    // what it decides on is recorded to its end.
    core.Settings().allowUnwrittenReads = true;
    core.Settings().unwrittenExchangeLanes = sim::kAllLanes;
}

void Trial::Accept(const reference::Outcome& outcome) {
    // Checked before any setting is touched. The exception is a type of its own and not a
    // CheckResult, so inputs on which the program is undefined are not reported as a mismatch of
    // the GPU.
    if (!outcome.IsDefined()) {
        throw UndefinedOnItsInputs(outcome.whyUndefined);
    }
    // These settings govern the waves that follow, so the reference has to run before the GPU
    // does, and each accepted run replaces the permissions of the one before.
    core.Settings().allowUnwrittenReads = outcome.readsUnwrittenRegisters;
    // A graphics run of one wave gives invocation i lane i.
    core.Settings().unwrittenExchangeLanes = 0;
    // Helper 5 sets bit 5 of the mask, which relaxes reads of unwritten exchange values for that
    // lane alone.
    for (const uint32_t helper : outcome.derivativeHelpers) {
        if (helper < sim::kWaveLanes) {
            core.Settings().unwrittenExchangeLanes |= sim::LaneMask{1} << helper;
        } else {
            // An index past the wave has no bit in the mask, so unwritten reads are allowed as a
            // whole instead.
            core.Settings().allowUnwrittenReads = true;
        }
    }
    // Keeps the largest count over the runs of this trial, not their sum.
    ways = std::max(ways, runWays_.Count());
    // Whatever the GPU wrote, it went its way on a value that Direct3D does not allow there.
    if (!outcome.gpuFault.empty()) {
        throw CheckResult{Verdict::Mismatch, outcome.gpuFault};
    }
}

// The rings of several streams lie in consecutive entries, so stream 2 writes the descriptor two
// entries after the one that ring names.
void Trial::SetRing(Ring ring, const sc::BufferDescriptor& descriptor, uint32_t stream) {
    memory.Write(internalTable_ + (ToUnderlying(ring) + stream) * kDescriptorBytes, descriptor);
}

// The words are uploaded afresh and the descriptor is pointed at them, so a later call with the
// same number replaces the buffer without touching the old words.
void Trial::SetInternalConstants(uint32_t number, std::span<const uint32_t> words) {
    memory.Write(internalConstantTable_ + number * kDescriptorBytes,
                 ConstantBuffer(generation, memory.Upload(words), words.size_bytes()));
}

// Here word counts dwords from the start of the descriptor table, not descriptors, hence the
// factor of 4. The table has to exist, so this cannot run before UploadBindings.
void Trial::SetTableConstants(uint32_t word, std::span<const uint32_t> words) {
    memory.Write(descriptorTable_ + 4 * word, ConstantBuffer(generation, memory.Upload(words), words.size_bytes()));
}

// A 64-bit address takes two consecutive user data words, the low half first. If either lies
// outside the user data, at() throws.
void Trial::SetUserAddress(uint32_t first, uint64_t address) {
    userData.at(first) = Low32(address);
    userData.at(first + 1) = High32(address);
}

// Returns the bytes of scratch that one wave takes, for the caller to hand on to the hardware
// state. The program counts words per lane, so they are multiplied by the lanes of a wave and
// rounded up to the unit of the scratch ring word.
uint32_t Trial::ProvideScratch(const sc::ScProgram& program, Ring ring, uint32_t waves) {
    uint32_t waveBytes = AlignUp(program.scratchWords * 4 * sim::kWaveLanes, sc::scratch_ring_word::kUnitBytes);
    // A program without scratch leaves the ring's descriptor as it was and gets 0. The size for
    // all the waves together has to fit in 32 bits.
    if (waveBytes > 0) {
        SetRing(ring, PerLaneBuffer(generation, memory.Allocate(waves * waveBytes), waves * waveBytes));
    }
    return waveBytes;
}

uint64_t Trial::UploadCode(const sc::ScProgram& program) {
    return memory.Upload(std::span(static_cast<const std::byte*>(program.code), program.codeSize));
}

// The code and the resource word do not carry the size of the local data share to ProgramOf, so it
// is copied over separately.
sim::ShaderProgram Trial::LoadProgram(const sc::ScProgram& program) {
    sim::ShaderProgram loaded = sim::ProgramOf(UploadCode(program), ResourceWordOf(program));
    loaded.ldsBytes = program.ldsBytes;
    return loaded;
}

// Builds the table that the shader reads its descriptors from. Descriptors are written range by
// range at the places the layout gives them, and the tables by register are made from the result.
void Trial::UploadBindings() {
    // The extra word keeps the table from being empty when the layout has no descriptors.
    uint64_t table = memory.Upload(std::vector<uint32_t>(shader.layout.tableWords + 1));
    descriptorTable_ = table;
    SetUserAddress(ShaderLayout::kDescriptorTable, table);
    if (const sc::ScCompileOutput& output = shader.Output();
        shader.immediateConstantsWord && output.constantDataSize > 0) {
        std::span words(static_cast<const uint32_t*>(output.constantData), output.constantDataSize / 4);
        memory.Write(table + 4 * *shader.immediateConstantsWord,
                     ConstantBuffer(generation, memory.Upload(words), words.size_bytes()));
    }
    if (const std::vector<uint32_t>& tables = bindings.interfaceTables; shader.interfacesWord && !tables.empty()) {
        std::vector<uint32_t> words = bindings.interfaceInstances;
        // The instances are padded with zeros to the full number of slots, so that the tables
        // behind them start at an offset that depends on the shader alone and not on how many
        // instances are bound.
        words.resize(shader.interfaceSlots * CompiledShader::kInterfaceInstanceBytes / 4);
        words.insert(words.end(), tables.begin(), tables.end());
        memory.Write(table + 4 * *shader.interfacesWord,
                     ConstantBuffer(generation, memory.Upload(words), words.size() * 4));
    }
    for (const auto& [declaration, count, firstWord, wordsPerDescriptor] : shader.layout.ranges) {
        for (uint32_t i = 0; i < count; ++i) {
            reference::Slot slot{declaration.firstRegister + i, declaration.space};
            // With firstWord 8 and four words per descriptor, the third register of a range (i =
            // 2) lands at word 16, which is byte 64.
            uint64_t address = table + 4 * (firstWord + i * wordsPerDescriptor);
            switch (declaration.type) {
            // The lookups use at(), so a declared register without a binding throws instead of
            // leaving a zero descriptor.
            case OperandType::Sampler: UploadSampler(bindings.samplers.at(slot), address); break;
            case OperandType::Uav:
                // Only UAVs are remembered, because they are what the shader can write and what is
                // compared afterwards.
                uavs_[slot] = UploadResource(bindings.uavs.at(slot), declaration.type, address);
                // This has to follow the upload, as it takes the entry in uavs_ and redirects the
                // counter that was just placed in memory.
                if (shader.countsInTheGlobalShare) {
                    KeepCounterInTheGlobalShare(slot);
                }
                break;
            case OperandType::Resource: UploadResource(bindings.resources.at(slot), declaration.type, address); break;
            default: UploadResource(bindings.constantBuffers.at(slot), declaration.type, address);
            }
        }
    }
    // A typed buffer of zeros, one unsigned integer to an element, so that each base the shader
    // looks up is 0.
    if (shader.resourceBaseTableWord) {
        const std::vector<uint32_t> bases(CompiledShader::kResourceBaseWords);
        memory.Write(table + 4 * *shader.resourceBaseTableWord,
                     TypedBuffer(generation, memory.Upload(bases), 4, CompiledShader::kResourceBaseWords,
                                 {sc::kDwordFormats[0], sc::HwNumberFormat::Uint}));
    }
    // These come after the loop because they read the finished descriptors back out of the table.
    UploadTableByRegister(shader.resourceTableWord, OperandType::Resource);
    UploadTableByRegister(shader.samplerTableWord, OperandType::Sampler);
    UploadTableByRegister(shader.constantBufferTableWord, OperandType::ConstantBuffer);
}

// The counter of a UAV of a device-side program, at its register's dword of the window that the program is given.
void Trial::KeepCounterInTheGlobalShare(const reference::Slot& slot) {
    // One dword per register: the counter of register 3 occupies bytes 12 to 15.
    const uint32_t byte = 4 * slot.reg;
    if (byte + 4 > ShaderLayout::kCounterRangeBytes) {
        throw std::invalid_argument("a UAV's counter lies past the window of the global data share");
    }
    userData.at(ShaderLayout::kCounterRange) = ShaderLayout::kCounterRangeBytes;
    Uploaded& uploaded = uavs_.at(slot);
    // A zero address marks that the counter is not in memory. The comparison and the lookup of
    // counter steps would otherwise go to the copy that UploadResource made, which is not the one
    // to check.
    uploaded.counterAddress = 0;
    uploaded.counterInTheGlobalShare = byte;
    // The share starts with the value that the reference starts from, so both sides count from the
    // same number.
    const uint32_t counter = bindings.uavs.at(slot).counter.bits;
    std::memcpy(core.Gds().data() + byte, &counter, sizeof(counter));
}

// The descriptors of one kind again, each at its register's place, as a table that an index counts in.
void Trial::UploadTableByRegister(std::optional<uint32_t> word, OperandType type) {
    if (!word) {
        return;
    }
    const auto& ranges = shader.layout.ranges;
    // One more than the highest register in use. Ranges outside space 0 are left out, as the index
    // into this table is a plain register number.
    uint32_t registers = 0;
    for (const ShaderLayout::Range& range : ranges) {
        if (range.declaration.type == type && range.declaration.space == 0) {
            registers = std::max(registers, range.declaration.firstRegister + range.count);
        }
    }
    // Samplers and constant buffers take buffer-sized descriptors, resources image-sized ones.
    const uint32_t stride = type == OperandType::Resource ? 8 : 4;
    // Registers that no range covers stay zero: samplers at 0 and 3 make 16 words, of which 4 to
    // 11 are zero. Room for at least one descriptor keeps the upload from being empty.
    std::vector<uint32_t> words(std::max(registers, 1u) * stride);
    for (const ShaderLayout::Range& range : ranges) {
        if (range.declaration.type != type || range.declaration.space != 0) {
            continue;
        }
        for (uint32_t i = 0; i < range.count; ++i) {
            // The smaller of the two sizes bounds the copy, so that it neither runs into the next
            // descriptor of the source nor into the next place of the table.
            for (uint32_t w = 0; w < std::min(range.wordsPerDescriptor, stride); ++w) {
                words[(range.declaration.firstRegister + i) * stride + w] =
                    memory.Read<uint32_t>(descriptorTable_ + 4 * (range.firstWord + i * range.wordsPerDescriptor + w));
            }
        }
    }
    // What goes into the descriptor table is the plain 64-bit address, which takes two words, and
    // not a buffer descriptor as for the other internal tables.
    memory.Write(descriptorTable_ + 4 * *word, memory.Upload(words));
}

// Any address mode but Wrap becomes Clamp and any comparison but Less becomes GreaterEqual, so a
// further mode in the reference's sampler needs a case of its own here.
void Trial::UploadSampler(const reference::Sampler& sampler, uint64_t descriptorAddress) {
    bool wraps = sampler.address == reference::Sampler::Address::Wrap;
    bool comparesLess = sampler.compare == reference::Sampler::Compare::Less;
    memory.Write(descriptorAddress, PointSampler(wraps ? sc::HwAddressMode::Wrap : sc::HwAddressMode::Clamp)
                                        .Set(sc::sampler_field::kCompareFunc,
                                             comparesLess ? sc::HwCompareFunc::Less : sc::HwCompareFunc::GreaterEqual));
}

// Uploads the contents, writes the descriptor that suits the kind of resource, and returns how to
// find a word again in GPU memory, in the order in which the reference numbers its words.
Trial::Uploaded Trial::UploadResource(const reference::Resource& resource, OperandType type,
                                      uint64_t descriptorAddress) {
    // Relies on the order of the enumeration, in which the texture dimensions lie between Buffer
    // and RawBuffer. Textures return here and so get no counter.
    if (resource.dimension > ResourceDimension::Buffer && resource.dimension < ResourceDimension::RawBuffer) {
        return UploadTexture(resource, descriptorAddress);
    }
    std::vector<uint32_t> words(resource.words.size());
    std::ranges::transform(resource.words, words.begin(), &reference::Value::bits);
    uint64_t address = memory.Upload(words);
    uint32_t bytes = words.size() * 4;
    // The order of the tests matters: constant buffers are settled by operand type before the
    // dimension is looked at, and a stride of 0 means a raw buffer. A typed buffer of 12 words and
    // three channels has four elements of 12 bytes; 48 bytes with a stride of 16 make three
    // structures.
    memory.Write(descriptorAddress,
                 type == OperandType::ConstantBuffer ? ConstantBuffer(generation, address, bytes)
                 : resource.dimension == ResourceDimension::Buffer
                     ? TypedBuffer(generation, address, 4 * resource.channels, words.size() / resource.channels,
                                   FormatOf(resource))
                 : resource.stride ? StructuredBuffer(generation, address, resource.stride, bytes / resource.stride)
                                   : RawBuffer(address, bytes));
    Uploaded uploaded{[address](size_t word) { return address + 4 * word; }};
    if (type == OperandType::Uav) {
        // A buffer UAV gets a counter whether or not the shader uses it, and its descriptor
        // directly follows the view's own. The layout therefore has to leave room for two
        // descriptors per UAV.
        uploaded.counterAddress = memory.Upload(std::array{resource.counter.bits});
        memory.Write(descriptorAddress + kDescriptorBytes, StructuredBuffer(generation, uploaded.counterAddress, 4, 1));
    }
    return uploaded;
}

Trial::Uploaded Trial::UploadTexture(const reference::Resource& texture, uint64_t descriptorAddress) {
    ImageShape shape{
        ImageTypeOf(texture.dimension), texture.width, texture.height, texture.depth, texture.mips, texture.samples};
    sim::LinearLayout layout;
    // The size is the offset at which a level after the last one would begin. The layout needs a
    // surface to work that out, so one is made with address 0 first and then again with the real
    // base.
    uint64_t base = memory.Allocate(layout.LevelOffset(sim::Surface(Image(0, shape, FormatOf(texture))), texture.mips));
    sim::Surface surface(Image(base, shape, FormatOf(texture)));
    // A multisampled texture names its standard pattern by the exponent of its sample count.
    sc::ImageDescriptor descriptor = surface.descriptor;
    if (texture.samples > 1) {
        // The exponent is the number of trailing zero bits, so 8 samples give 3. This holds for
        // powers of two.
        descriptor.Set(sc::image_field::kSamplePattern, static_cast<uint32_t>(std::countr_zero(texture.samples)));
    }
    memory.Write(descriptorAddress, descriptor);

    std::vector<uint64_t> addresses;
    for (uint32_t level = 0; level < texture.mips; ++level) {
        auto [width, height, depth] = texture.MipSize(level);
        // The samples of a texel vary fastest, then x, y and z. In a level 4 wide and 2 high with
        // four samples, i = 27 is sample 3 of texel 6, which lies at x = 2, y = 1, z = 0.
        for (uint32_t i = 0; i < width * height * depth * texture.samples; ++i) {
            uint32_t texel = i / texture.samples;
            uint64_t address = layout.Address(
                surface, {texel % width, texel / width % height, texel / width / height, i % texture.samples, level});
            for (uint32_t channel = 0; channel < texture.channels; ++channel) {
                // The number of addresses stored so far is also the index of the reference's next
                // word, so the write has to come before the push_back. The channels of a sample
                // are neighbours in both orders.
                memory.Write(address + 4 * channel, texture.words[addresses.size()].bits);
                addresses.push_back(address + 4 * channel);
            }
        }
    }
    // Texels are placed by the layout, so a word's address is looked up instead of computed. The
    // function owns the list and stays valid after this call.
    return {[addresses = std::move(addresses)](size_t word) { return addresses[word]; }};
}

// Checks the value by itself first and then together with the texel choices. The function where is
// called just for a message, so matching values cost no text.
void Trial::Expect(const reference::Value& expected, uint32_t actual, const std::function<std::string()>& where) {
    // While lone writers are judged, differences must not end the trial here;
    // InvocationsWhoseWordsMatch passes the verdict on the memory instead.
    if (judgesLoneWriters) {
        return;
    }
    if (!expected.Allows(actual)) {
        throw CheckResult{Verdict::Mismatch,
                          where() + " is " + reference::Value(actual).ToString() + ", not " + expected.ToString()};
    }
    // A value may be allowed alone and still conflict with a choice that earlier comparisons have
    // settled. The check keeps state between calls, which is why ExportHolds saves and restores
    // it.
    if (!texelChoices_.Admits(bindings.texelChoices, expected, actual)) {
        throw CheckResult{Verdict::Mismatch, where() + " is " + reference::Value(actual).ToString() +
                                                 reference::TexelChoiceCheck::WhyNotAdmitted(expected)};
    }
}

// Gives a lane whose register was never written a message of its own, since the number found in
// such a channel would say nothing. Otherwise the value is compared as usual.
void Trial::ExpectExported(const reference::Value& expected, const sim::Export& exported, uint32_t c, uint32_t lane,
                           const std::function<std::string()>& where) {
    if (!ExportAllows(expected, exported, c, lane) && TestBit(exported.unwritten[c], lane)) {
        throw CheckResult{Verdict::Mismatch,
                          where() + " is exported from a register that was never written, not " + expected.ToString()};
    }
    Expect(expected, exported.channels[c][lane], where);
}

// Asks whether an export matches without ending the trial or leaving a trace in it. Entry i of
// expected belongs to lane i, and the four channels of each are compared.
bool Trial::ExportHolds(std::span<const reference::Vec4> expected, const sim::Export& exported) {
    const reference::TexelChoiceCheck before = texelChoices_;
    // Which export holds what decides how the trial goes on, whether it compares or not.
    const bool judges = std::exchange(judgesLoneWriters, false);
    bool holds = true;
    try {
        for (uint32_t lane = 0; lane < expected.size(); ++lane) {
            for (uint32_t c = 0; c < 4; ++c) {
                // The exception is caught below and its text dropped, so the place needs no name.
                ExpectExported(expected[lane][c], exported, c, lane, [] { return std::string(); });
            }
        }
    } catch (const CheckResult&) {
        holds = false;
    }
    // Restored after a match as well: the caller is merely trying this export, and choices settled
    // here must not bind the comparisons that follow.
    texelChoices_ = before;
    judgesLoneWriters = judges;
    return holds;
}

// An entry for the register is not enough, as it may hold nothing but undefined values; one
// component of another kind makes it written.
bool IsWrittenByAny(std::span<const reference::Invocation> invocations, uint32_t reg) {
    return std::ranges::any_of(invocations, [reg](const reference::Invocation& invocation) {
        const auto found = invocation.outputs.find(reg);
        return found != invocation.outputs.end() &&
               std::ranges::any_of(found->second, [](const reference::Value& value) {
                   return value.kind != reference::Value::Kind::Undefined;
               });
    });
}

// For an unwritten lane the number in the channel is ignored: the expected value itself must
// permit that, and one that carries a texel choice does not qualify. For a written lane the number
// decides.
bool ExportAllows(const reference::Value& expected, const sim::Export& exported, uint32_t c, uint32_t lane) {
    return TestBit(exported.unwritten[c], lane) ? expected.MayBeUnwritten() && expected.choice == 0
                                                : expected.Allows(exported.channels[c][lane]);
}

// To be called after the GPU has run. The words that the reference left alone are compared too, so
// a stray write by the GPU shows up as a difference.
void Trial::CompareWrittenMemory() {
    for (const auto& [slot, uploaded] : uavs_) {
        // The reference ran on these bindings, so by now they hold the expected contents, while
        // the GPU worked on the copy uploaded by the constructor.
        const reference::Resource& expected = bindings.uavs.at(slot);
        std::string name = "u" + std::to_string(slot.reg);
        for (size_t word = 0; word < expected.words.size(); ++word) {
            Expect(expected.words[word], memory.Read<uint32_t>(uploaded.addressOf(word)), [&] {
                // For a structured buffer the text names element and offset: word 7 with a stride
                // of 16 is byte 28, reported as [1] at byte 12.
                return expected.stride ? name + "[" + std::to_string(4 * word / expected.stride) + "] at byte " +
                                             std::to_string(4 * word % expected.stride)
                                       : name + " at byte " + std::to_string(4 * word);
            });
        }
        // At most one of the two counter checks applies to a view, since moving a counter to the
        // global share sets its address to 0.
        if (uploaded.counterAddress) {
            Expect(expected.counter, memory.Read<uint32_t>(uploaded.counterAddress),
                   [&] { return "the counter of " + name; });
        }
        if (const std::optional<uint32_t> byte = uploaded.counterInTheGlobalShare) {
            uint32_t counter = 0;
            std::memcpy(&counter, core.Gds().data() + *byte, sizeof(counter));
            Expect(expected.counter, counter, [&] { return "the counter of " + name; });
        }
    }
}

void JudgeLoneWriters(const reference::Resource& expected,
                      const std::map<size_t, std::set<reference::RunInvocation>>& writers,
                      const std::function<uint32_t(size_t word)>& gpuWord, reference::LoneWritersJudged& judged) {
    for (const auto& [word, ofWord] : writers) {
        // A word with several writers cannot be laid to one of them, and a word past the end of
        // the resource has nothing to be compared with. Both are passed over.
        if (ofWord.size() != 1 || word >= expected.words.size()) {
            continue;
        }
        const bool allowed = expected.words[word].Allows(gpuWord(word));
        // The first word makes the entry and later ones can only lower it, so matches of true,
        // false and true leave false. An invocation without a word of its own gets no entry at
        // all.
        const auto [entry, isNew] = judged.try_emplace(*ofWord.begin(), allowed);
        entry->second = entry->second && allowed;
    }
}

// One map serves all the views, so an invocation counts as matching only if its words do so in
// each UAV that it wrote alone.
reference::LoneWritersJudged Trial::InvocationsWhoseWordsMatch() const {
    reference::LoneWritersJudged judged;
    for (const auto& [slot, writers] : writers_) {
        const Uploaded& uploaded = uavs_.at(slot);
        JudgeLoneWriters(
            bindings.uavs.at(slot), writers,
            [&](size_t word) { return memory.Read<uint32_t>(uploaded.addressOf(word)); }, judged);
    }
    return judged;
}

// Reads the GPU's contents of a UAV, not the reference's. The slot is made from the register
// alone, with the default space, and at() throws if no such view was uploaded.
std::vector<uint32_t> Trial::GpuWords(uint32_t reg) const {
    const reference::Slot slot{.reg = reg};
    const Uploaded& uploaded = uavs_.at(slot);
    std::vector<uint32_t> words(bindings.uavs.at(slot).words.size());
    for (size_t word = 0; word < words.size(); ++word) {
        words[word] = memory.Read<uint32_t>(uploaded.addressOf(word));
    }
    return words;
}

// Finds the export target of a parameter by usage and register; the first matching row wins.
// Nothing means that the table does not list the output, and the caller decides whether that is a
// mismatch.
std::optional<uint32_t> ParameterExportOf(std::span<const sc::ScOutputSlot> outputs, sc::InterfaceUsage usage,
                                          uint32_t reg) {
    for (const sc::ScOutputSlot& slot : outputs) {
        if (slot.usage == usage && slot.usageIndex == reg) {
            return sc::kParamExportTarget + slot.outputRegister;
        }
    }
    return std::nullopt;
}

// Returns whether the declaration was one of the outputs handled here, so the caller can tell the
// rest apart. The declarations have to arrive in program order, as distance vectors are numbered
// by it.
bool VertexSystemOutputs::Declare(const dxbc::Instruction& declaration) {
    using enum dxbc::SystemValue;
    const dxbc::Opcode opcode = declaration.Op();
    if ((opcode != dxbc::Opcode::DclOutputSiv && opcode != dxbc::Opcode::DclOutputSgv) ||
        declaration.operands.empty() || declaration.operands[0].indices.empty()) {
        return false;
    }
    const dxbc::Operand& operand = declaration.operands[0];
    const uint32_t reg = operand.indices.back().offset;
    const auto name = static_cast<dxbc::SystemValue>(declaration.words.empty() ? 0 : declaration.words[0]);
    // The position is remembered by register alone and does not join outputs_, so Compare does not
    // look at it.
    if (name == Position) {
        position_ = reg;
        return true;
    }
    if (name != ClipDistance && name != CullDistance && name != RenderTargetArrayIndex && name != ViewportArrayIndex &&
        name != PrimitiveId) {
        return false;
    }
    Output output{reg, operand.mask, name};
    if (name == ClipDistance || name == CullDistance) {
        // Clip and cull distances may share a register, and so a vector.
        uint32_t vectors = 0;
        // A register seen before keeps its vector, and a new one goes after the last distance in
        // the list. With clip distances in o2.xy, cull distances in o2.zw and more clip distances
        // in o3, the vectors are 0, 0 and 1.
        for (const Output& other : outputs_) {
            if (other.name == ClipDistance || other.name == CullDistance) {
                if (other.reg == reg) {
                    vectors = other.vector;
                    break;
                }
                vectors = other.vector + 1;
            }
        }
        output.vector = vectors;
    }
    outputs_.push_back(output);
    return true;
}

// Holds the compiled control word against the declarations, independently of any vertex; it needs
// the complete list of outputs.
void VertexSystemOutputs::CheckClipControl(uint32_t clipControlWord) const {
    using namespace sc::clip_control_word;
    using enum dxbc::SystemValue;
    std::array<uint32_t, 2> distances{};  // Those that clip, and those that cull.
    bool renderTargetIndex = false;
    bool viewportIndex = false;
    for (const Output& output : outputs_) {
        if (output.name == ClipDistance || output.name == CullDistance) {
            // Each vector takes four bits of the word's field: a mask of xyz in vector 0 and x in
            // vector 1 gives 0x7 | 0x10 = 0x17.
            distances[output.name == ClipDistance ? 0 : 1] |= output.mask << (4 * output.vector);
        }
        renderTargetIndex |= output.name == RenderTargetArrayIndex;
        viewportIndex |= output.name == ViewportArrayIndex;
    }
    if (kClip.Get(clipControlWord) != distances[0] || kCull.Get(clipControlWord) != distances[1]) {
        throw CheckResult{Verdict::Mismatch, "the clip control word enables the distances " +
                                                 std::to_string(kClip.Get(clipControlWord)) + " and " +
                                                 std::to_string(kCull.Get(clipControlWord)) + ", not " +
                                                 std::to_string(distances[0]) + " and " + std::to_string(distances[1])};
    }
    // The last condition fails only if an index is declared while the vector that carries it is
    // off. The reverse is allowed, because that vector also carries the point size and the edge
    // flag.
    if (kRenderTargetIndex.Get(clipControlWord) != renderTargetIndex ||
        kViewportIndex.Get(clipControlWord) != viewportIndex ||
        (renderTargetIndex || viewportIndex) > kMiscVector.Get(clipControlWord)) {
        throw CheckResult{Verdict::Mismatch, "the clip control word does not say which indices the vertex has"};
    }
}

// Checks one vertex, which sits in the given lane of the wave. Outputs with a place among the
// position exports are compared there, and then again as parameters.
void VertexSystemOutputs::Compare(Trial& trial, uint32_t clipControlWord, std::span<const sc::ScOutputSlot> outputs,
                                  const reference::Registers& expected, const sim::WaveResult& result, uint32_t lane,
                                  const std::string& vertex) const {
    using namespace sc::clip_control_word;
    using enum dxbc::SystemValue;
    // The second vector carries the point size, the edge flag, the render-target array index and the viewport index,
    // in x to w; the distances follow it, four to a vector.
    constexpr uint32_t kMiscVectorTarget = sc::kPositionExportTarget + 1;
    // Position exports are numbered without gaps, so the distances move up by one target when the
    // second vector is present.
    const uint32_t firstDistanceVector = kMiscVectorTarget + (kMiscVector.Get(clipControlWord) ? 1 : 0);
    auto compare = [&](uint32_t target, uint32_t c, const reference::Value& value, const std::string& name) {
        const auto exported = std::ranges::find(result.exports, target, &sim::Export::target);
        // An absent export or a disabled component is a mismatch in itself, found before the value
        // is read.
        if (exported == result.exports.end() || !TestBit(exported->enableMask, c)) {
            throw CheckResult{Verdict::Mismatch, name + " of " + vertex + " is not exported"};
        }
        trial.ExpectExported(value, *exported, c, lane, [&] { return name + " of " + vertex; });
    };
    for (const Output& output : outputs_) {
        // A register for which the reference has no values gives nothing to compare.
        const auto found = expected.find(output.reg);
        if (found == expected.end()) {
            continue;
        }
        const reference::Vec4& value = found->second;
        for (uint32_t c = 0; c < 4; ++c) {
            if (!TestBit(output.mask, c)) {
                continue;
            }
            const std::string name = "o" + std::to_string(output.reg) + "." + "xyzw"[c];
            // PrimitiveId matches neither branch, as it has no place among the position exports,
            // and is compared just as a parameter.
            if (output.name == ClipDistance || output.name == CullDistance) {
                compare(firstDistanceVector + output.vector, c, value[c], name);
            } else if (output.name == RenderTargetArrayIndex || output.name == ViewportArrayIndex) {
                // The component in the export is fixed by the meaning, not by the declaration: a
                // render-target array index declared in o4.x is compared with z of this vector.
                compare(kMiscVectorTarget, output.name == RenderTargetArrayIndex ? 2 : 3, value[c], name);
            }
            // What the pixel shader may read of it goes on as a parameter too: without a row the pixel shader's
            // input of it links to nothing and reads its default. A dispatch-draw compile writes no output table at
            // all, and its parameters are compared unplaced.
            if (trial.shader.isDispatchDrawVertex) {
                continue;
            }
            // PrimitiveId is what remains for the last case, because Declare lets no other names
            // into outputs_.
            const auto usage = output.name == ClipDistance             ? sc::InterfaceUsage::ClipDistance
                               : output.name == CullDistance           ? sc::InterfaceUsage::CullDistance
                               : output.name == RenderTargetArrayIndex ? sc::InterfaceUsage::RenderTargetArrayIndex
                               : output.name == ViewportArrayIndex     ? sc::InterfaceUsage::ViewportArrayIndex
                                                                       : sc::InterfaceUsage::PrimitiveId;
            // Clip and cull distances, or the two array indexes, that share a register go on in one parameter, whose
            // row may name one of the two, as the pixel shader's does.
            std::optional<uint32_t> parameter = ParameterExportOf(outputs, usage, output.reg);
            using Usage = sc::InterfaceUsage;
            // For PrimitiveId the twin is the usage itself, which the condition below takes to
            // mean that there is no second row to look for.
            const Usage twin = usage == Usage::ClipDistance             ? Usage::CullDistance
                               : usage == Usage::CullDistance           ? Usage::ClipDistance
                               : usage == Usage::RenderTargetArrayIndex ? Usage::ViewportArrayIndex
                               : usage == Usage::ViewportArrayIndex     ? Usage::RenderTargetArrayIndex
                                                                        : usage;
            if (!parameter && twin != usage) {
                parameter = ParameterExportOf(outputs, twin, output.reg);
            }
            if (parameter) {
                // Unlike in the second position vector, a component keeps its place in the
                // parameter, so c is used unchanged.
                compare(*parameter, c, value[c], name + " as a parameter");
            } else {
                throw CheckResult{Verdict::Mismatch,
                                  "the output table has no row for the " +
                                      std::string(dxbc::kSystemValueNames[ToUnderlying(output.name)]) + " in o" +
                                      std::to_string(output.reg)};
            }
        }
    }
}

}  // namespace yub::test

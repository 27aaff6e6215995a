#include "tests/support/driver/driver_check.h"

#include <algorithm>
#include <cstring>

#include "sim/gpu/gpu_fault.h"
#include "support/align.h"
#include "tests/support/checker/input_data.h"
#include "tests/support/driver/compute_rig.h"
#include "tests/support/driver/pipeline_blob.h"
#include "tools/dxbc/program.h"

namespace yub::test {
namespace {

using ddi::DescriptorRangeType;
using dxbc::OperandType;
using dxbc::ResourceDimension;

// The reference's view of a buffer, and where the driver keeps it.
struct BoundBuffer {
    DescriptorRangeType type;
    reference::Slot slot;
    reference::Resource* resource;
    ComputeRig::Buffer buffer;
    ComputeRig::Buffer counter;
};

bool IsTexture(const reference::Resource& resource) {
    return resource.dimension > ResourceDimension::Buffer && resource.dimension < ResourceDimension::RawBuffer;
}

ddi::DxgiFormat FormatOf(const reference::Resource& resource) {
    using enum ddi::DxgiFormat;
    constexpr ddi::DxgiFormat kFloat[] = {R32Float, R32G32Float, R32G32B32Float, R32G32B32A32Float};
    constexpr ddi::DxgiFormat kUint[] = {R32Uint, R32G32Uint, R32G32B32Uint, R32G32B32A32Uint};
    return (resource.isInteger ? kUint : kFloat)[resource.channels - 1];
}

ddi::BufferViewFields BufferFields(const reference::Resource& resource) {
    const auto words = static_cast<uint32_t>(resource.words.size());
    if (resource.dimension == ResourceDimension::Buffer) {
        return {.firstElement = 0, .elementCount = words / resource.channels};
    }
    if (resource.stride) {
        return {.firstElement = 0, .elementCount = 4 * words / resource.stride, .structureStride = resource.stride};
    }
    return {.firstElement = 0, .elementCount = words, .flags = 1};
}

ddi::DxgiFormat ViewFormatOf(const reference::Resource& resource) {
    if (resource.dimension == ResourceDimension::Buffer) {
        return FormatOf(resource);
    }
    return resource.stride ? ddi::DxgiFormat::Unknown : ddi::DxgiFormat::R32Typeless;
}

std::array<uint32_t, 3> GroupsOf(const dxbc::Program& program) {
    const dxbc::Instruction* declaration = program.Find(dxbc::Opcode::DclThreadGroup);
    const std::vector<uint32_t> size = declaration ? declaration->words : std::vector<uint32_t>{1, 1, 1};
    // Several groups show that the group id arrives; a shader that ignores it would only race with itself.
    const bool readsGroupId = std::ranges::any_of(program.instructions, [](const dxbc::Instruction& instruction) {
        return instruction.Op() == dxbc::Opcode::DclInput &&
               (instruction.operands[0].type == OperandType::InputThreadId ||
                instruction.operands[0].type == OperandType::InputThreadGroupId);
    });
    const bool repeats = readsGroupId && size[0] * size[1] * size[2] <= 128;
    return {repeats ? 2u : 1u, repeats && size[1] > 1 ? 2u : 1u, repeats && size[2] > 1 ? 2u : 1u};
}

class DriverTrial {
public:
    DriverTrial(ComputeRig& rig, const dxbc::Program& program, uint32_t seed, bool withEdgeValues)
        : rig_(rig), program_(program), inputs_(program, seed, withEdgeValues), bindings_(inputs_.MakeBindings()) {}

    // Throws a CheckResult when the shader cannot be compared.
    void Prepare() {
        if (!bindings_.samplers.empty()) {
            throw CheckResult{Verdict::Compiled, "samplers are not set up through the driver"};
        }
        auto add = [&](DescriptorRangeType type, std::map<reference::Slot, reference::Resource>& resources) {
            for (auto& [slot, resource] : resources) {
                if (IsTexture(resource)) {
                    throw CheckResult{Verdict::Compiled, "textures are not set up through the driver"};
                }
                buffers_.push_back({type, slot, &resource});
            }
        };
        add(DescriptorRangeType::Cbv, bindings_.constantBuffers);
        add(DescriptorRangeType::Srv, bindings_.resources);
        add(DescriptorRangeType::Uav, bindings_.uavs);
    }

    std::vector<ddi::DescriptorRange> Ranges() const {
        std::vector<ddi::DescriptorRange> ranges;
        for (const BoundBuffer& bound : buffers_) {
            ranges.push_back({bound.type, 1, bound.slot.reg, bound.slot.space, static_cast<uint32_t>(ranges.size())});
        }
        return ranges;
    }

    // Computes the expected results; ends the trial if the interpreter cannot vouch for them.
    void RunReference(std::array<uint32_t, 3> groups, uint32_t way = 0) {
        groups_ = groups;
        expected_ = bindings_;
        const reference::Outcome outcome = reference::RunCompute(program_, expected_, groups, way);
        if (!outcome.IsDefined()) {
            throw CheckResult{Verdict::Compiled, outcome.whyUndefined};
        }
        ways_ = outcome.ways;
    }

    // Fills buffers with the inputs and makes their views, from descriptor `firstDescriptor` of the heap on.
    void Upload(uint32_t firstDescriptor) {
        sim::GpuMemory& memory = rig_.Kernel().Memory();
        sim::RuntimeDevice& device = rig_.Device();
        for (size_t i = 0; i < buffers_.size(); ++i) {
            BoundBuffer& bound = buffers_[i];
            const reference::Resource& resource = *bound.resource;
            // A constant buffer's view is a multiple of 256 bytes, and what lies past the data reads as zeros, as
            // past the end of a view.
            const uint32_t bytes = AlignUp(std::max<uint32_t>(4 * resource.words.size(), 4), 256);
            std::vector<uint32_t> words(bytes / 4);
            std::ranges::transform(resource.words, words.begin(), &reference::Value::bits);
            bound.buffer = rig_.CreateBuffer(bytes);
            memory.WriteBytes(bound.buffer.address, words.data(), bytes);
            const ddi::CpuDescriptor descriptor = rig_.CpuDescriptor(firstDescriptor + static_cast<uint32_t>(i));
            switch (bound.type) {
            case DescriptorRangeType::Cbv: {
                const ddi::ConstantBufferViewDesc view = {bound.buffer.address, bytes};
                device.Call(&ddi::DeviceTable::createConstantBufferView, &view, descriptor);
                break;
            }
            case DescriptorRangeType::Srv: {
                ddi::ShaderResourceViewDesc view{};
                view.format = ViewFormatOf(resource);
                view.dimension = ddi::ViewDimension::Buffer;
                view.resource = bound.buffer.resource;
                view.componentMapping = ddi::kDefaultComponentMapping;
                view.buffer = BufferFields(resource);
                Check("createShaderResourceView",
                      device.Call(&ddi::DeviceTable::createShaderResourceView, &view, descriptor));
                break;
            }
            default: {
                ddi::UnorderedAccessViewDesc view{};
                view.format = ViewFormatOf(resource);
                view.dimension = ddi::ViewDimension::Buffer;
                view.resource = bound.buffer.resource;
                view.buffer = BufferFields(resource);
                if (resource.stride && UsesCounters()) {
                    bound.counter = rig_.CreateBuffer(256);
                    memory.Write(bound.counter.address, resource.counter.bits);
                    view.counter = bound.counter.resource;
                }
                Check("createUnorderedAccessView",
                      device.Call(&ddi::DeviceTable::createUnorderedAccessView, &view, descriptor));
            }
            }
        }
    }

    // Where values that may vary decide the interpreter's way, against each way until one matches.
    void Compare() {
        for (uint32_t way = 0;; ++way) {
            try {
                CompareWithWay();
                return;
            } catch (const CheckResult&) {
                if (way + 1 >= ways_) {
                    throw;
                }
            }
            RunReference(groups_, way + 1);
        }
    }

    void CompareWithWay() const {
        const sim::GpuMemory& memory = rig_.Kernel().Memory();
        for (const BoundBuffer& bound : buffers_) {
            if (bound.type != DescriptorRangeType::Uav) {
                continue;
            }
            const reference::Resource& wanted = expected_.uavs.at(bound.slot);
            const std::string name = "u" + std::to_string(bound.slot.reg);
            const std::vector<uint32_t> words = memory.ReadArray<uint32_t>(bound.buffer.address, wanted.words.size());
            for (size_t word = 0; word < words.size(); ++word) {
                if (!wanted.words[word].Allows(words[word])) {
                    const std::string where = wanted.stride
                                                  ? name + "[" + std::to_string(4 * word / wanted.stride) +
                                                        "] at byte " + std::to_string(4 * word % wanted.stride)
                                                  : name + " at byte " + std::to_string(4 * word);
                    throw CheckResult{Verdict::Mismatch, where + " is " + reference::Value(words[word]).ToString() +
                                                             ", not " + wanted.words[word].ToString()};
                }
            }
            if (bound.counter.address) {
                const auto counter = memory.Read<uint32_t>(bound.counter.address);
                if (!wanted.counter.Allows(counter)) {
                    throw CheckResult{Verdict::Mismatch, "the counter of " + name + " is " + std::to_string(counter) +
                                                             ", not " + wanted.counter.ToString()};
                }
            }
        }
    }

    size_t DescriptorCount() const { return buffers_.size(); }

private:
    // Whether the shader counts with any of its views; only then do its structured views get counters.
    bool UsesCounters() const {
        return std::ranges::any_of(program_.instructions, [](const dxbc::Instruction& instruction) {
            return instruction.Op() == dxbc::Opcode::ImmAtomicAlloc ||
                   instruction.Op() == dxbc::Opcode::ImmAtomicConsume;
        });
    }

    static void Check(const char* call, HResult result) {
        if (result != kOk) {
            throw RigError(call, result);
        }
    }

    ComputeRig& rig_;
    const dxbc::Program& program_;
    InputData inputs_;
    reference::Bindings bindings_;
    reference::Bindings expected_;
    std::array<uint32_t, 3> groups_{};
    uint32_t ways_ = 1;
    std::vector<BoundBuffer> buffers_;
};

// Runs the trial on the rig, whose pipeline and view heap it was prepared for.
CheckResult RunTrial(ComputeRig& rig, DriverTrial& trial, ddi::RootSignatureHandle signature,
                     ddi::PipelineHandle pipeline, std::array<uint32_t, 3> groups, uint32_t firstDescriptor) try {
    trial.RunReference(groups);
    trial.Upload(firstDescriptor);
    const std::vector<HResult> errors = rig.Run([&](sim::RuntimeCommandList& list) {
        using ddi::CommandListTable;
        const ddi::DescriptorHeapHandle heaps[] = {rig.ViewHeap()};
        list.Call(&CommandListTable::setDescriptorHeaps, 1u, heaps);
        list.Call(&CommandListTable::setComputeRootSignature, signature);
        list.Call(&CommandListTable::setPipelineState, pipeline);
        if (trial.DescriptorCount() > 0) {
            list.Call(&CommandListTable::setComputeRootTable, 0u, rig.GpuDescriptor(firstDescriptor));
        }
        list.Call(&CommandListTable::dispatch, groups[0], groups[1], groups[2]);
    });
    if (!errors.empty()) {
        return {Verdict::Failed, "the command list reported error " + std::to_string(static_cast<int32_t>(errors[0]))};
    }
    if (std::optional<std::string> fault = rig.Kernel().Fault()) {
        return {Verdict::Failed, "on the GPU, " + *fault};
    }
    trial.Compare();
    return {};
} catch (const CheckResult& result) {
    return result;
}

// The digests of the blob that saving the pipeline gives, and of the machine words in it.
void AddBlob(ComputeRig& rig, ddi::PipelineHandle pipeline, DriverOutputs& outputs) {
    size_t blobSize = 0;
    void* blob = nullptr;
    if (rig.Device().Call(&ddi::DeviceTable::savePipeline, 0u, pipeline, &blobSize, &blob) != kOk) {
        outputs.outcome = "unsaved";
        return;
    }
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + blobSize);
    rig.Device().Call(&ddi::DeviceTable::freePipelineBlob, 0u, blobSize, blob);
    outputs.blob.Add(bytes.data(), bytes.size());
    if (const std::optional<std::vector<uint8_t>> words = ElfSection(bytes, ".hwlVoComputePSOShaderMemGpu0")) {
        outputs.words.Add(words->data(), words->size());
    }
}

}  // namespace

CheckResult CheckThroughDriver(std::span<const uint32_t> tokens, const sim::AdapterModel& model, uint32_t seed,
                               DriverOutputs* outputs) try {
    const dxbc::Program program = dxbc::Decode(tokens);
    if (program.type != dxbc::ProgramType::Compute) {
        return {Verdict::Compiled, "not a compute shader"};
    }
    sim::Runtime runtime;
    ComputeRig rig(runtime, model);
    rig.Kernel().KeepTrace(outputs != nullptr);
    // Edge values often leave a shader's behaviour undefined, which takes nothing from a match on ordinary ones.
    DriverTrial ordinary(rig, program, seed, false);
    DriverTrial edges(rig, program, seed, true);
    ordinary.Prepare();
    edges.Prepare();

    // One table holds every buffer that the shader declares.
    const std::vector<ddi::DescriptorRange> ranges = ordinary.Ranges();
    std::vector<ddi::RootParameter> parameters;
    if (!ranges.empty()) {
        parameters.resize(1);
        parameters[0].type = ddi::RootParameterType::DescriptorTable;
        parameters[0].table = {static_cast<uint32_t>(ranges.size()), ranges.data()};
    }
    ddi::RootSignatureHandle signature;
    ddi::PipelineHandle pipeline;
    try {
        signature = rig.CreateRootSignature(parameters);
        pipeline = rig.CreateComputePipeline(tokens, signature);
    } catch (const RigError& error) {
        if (outputs) {
            outputs->outcome = "refused";
        }
        return {Verdict::Refused, error.what()};
    }
    if (outputs) {
        AddBlob(rig, pipeline, *outputs);
    }
    const auto count = static_cast<uint32_t>(ordinary.DescriptorCount());
    rig.CreateViewHeap(std::max(2 * count, 1u));

    const std::array<uint32_t, 3> groups = GroupsOf(program);
    CheckResult result = RunTrial(rig, ordinary, signature, pipeline, groups, 0);
    if (!result.IsWrong()) {
        if (CheckResult edgeResult = RunTrial(rig, edges, signature, pipeline, groups, count);
            edgeResult.verdict != Verdict::Compiled) {
            result = edgeResult;
        }
    }
    if (outputs) {
        outputs->packets.Add(rig.Kernel().TakeTrace());
        const std::vector<uint8_t> descriptors = rig.Kernel().Memory().ReadArray<uint8_t>(
            rig.GpuDescriptor(0), rig.GpuDescriptor(std::max(2 * count, 1u)) - rig.GpuDescriptor(0));
        outputs->descriptors.Add(descriptors.data(), descriptors.size());
    }
    return result;
} catch (const CheckResult& result) {
    return result;
} catch (const RigError& error) {
    return {Verdict::Failed, error.what()};
} catch (const sim::GpuFault& fault) {
    return {Verdict::Failed, std::string("on the GPU, ") + fault.what()};
} catch (const dxbc::Error& error) {
    return {Verdict::Failed, error.what()};
}

CheckResult CheckThroughDriverOnAllAdapters(std::span<const uint32_t> tokens, uint32_t seed) {
    CheckResult worst;
    for (const sim::AdapterModel& model : sim::kAdapterModels) {
        if (model.gpuCount != 1) {
            continue;
        }
        if (CheckResult result = CheckThroughDriver(tokens, model, seed); result.verdict >= worst.verdict) {
            worst = result;
            worst.detail = "on " + std::string(model.name) + ": " + worst.detail;
        }
        if (worst.IsWrong() || worst.verdict == Verdict::Compiled) {
            break;
        }
    }
    return worst;
}

}  // namespace yub::test

#include "tests/support/checker/trial.h"

#include <algorithm>

#include "compiler/include/hw/program_words.h"
#include "support/align.h"
#include "tests/support/gpu/descriptors.h"

namespace yub::test {
namespace {

using dxbc::OperandType;
using dxbc::ResourceDimension;

constexpr uint32_t kInternalTableEntries = ToUnderlying(Trial::Ring::SamplePositions) + 1;
constexpr uint32_t kInternalConstantBuffers = 7;
constexpr uint32_t kDescriptorBytes = sc::BufferDescriptor::kBytes;

ElementFormat FormatOf(const reference::Resource& resource) {
    ElementFormat format{sc::kDwordFormats[resource.channels - 1],
                         resource.isInteger ? sc::HwNumberFormat::Uint : sc::HwNumberFormat::Float};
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
    default: return sc::HwImageType::Array2D;
    }
}

}  // namespace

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
    const sc::ScCompileOutput& output = shader.Output();
    if (output.constantDataSize > 0 && !shader.immediateConstantsWord) {
        SetInternalConstants(kInternalBuffers.immediateConstants,
                             {static_cast<const uint32_t*>(output.constantData), output.constantDataSize / 4});
    }
    if (!bindings.interfaceTables.empty() && !shader.interfacesWord) {
        SetInternalConstants(kInternalBuffers.interfaces, bindings.interfaceTables);
    }
    UploadBindings();
}

void Trial::RunReference(std::array<uint32_t, 3> groups) {
    Accept(reference::RunCompute(shader.program, bindings, groups, way));
}

void Trial::RunReference(std::span<reference::Invocation> invocations) {
    Accept(reference::RunGraphics(shader.program, bindings, invocations, way));
}

void Trial::Accept(const reference::Outcome& outcome) {
    if (!outcome.IsDefined()) {
        throw CheckResult{Verdict::Compiled, outcome.whyUndefined};
    }
    core.Settings().allowUnwrittenReads = outcome.readsUnwrittenRegisters;
    ways = std::max(ways, outcome.ways);
}

void Trial::SetRing(Ring ring, const sc::BufferDescriptor& descriptor, uint32_t stream) {
    memory.Write(internalTable_ + (ToUnderlying(ring) + stream) * kDescriptorBytes, descriptor);
}

void Trial::SetInternalConstants(uint32_t number, std::span<const uint32_t> words) {
    memory.Write(internalConstantTable_ + number * kDescriptorBytes,
                 ConstantBuffer(generation, memory.Upload(words), words.size_bytes()));
}

void Trial::SetTableConstants(uint32_t word, std::span<const uint32_t> words) {
    memory.Write(descriptorTable_ + 4 * word, ConstantBuffer(generation, memory.Upload(words), words.size_bytes()));
}

void Trial::SetUserAddress(uint32_t first, uint64_t address) {
    userData.at(first) = Low32(address);
    userData.at(first + 1) = High32(address);
}

uint32_t Trial::ProvideScratch(const sc::ScProgram& program, Ring ring, uint32_t waves) {
    uint32_t waveBytes = AlignUp(program.scratchWords * 4 * sim::kWaveLanes, sc::scratch_ring_word::kUnitBytes);
    if (waveBytes > 0) {
        SetRing(ring, PerLaneBuffer(generation, memory.Allocate(waves * waveBytes), waves * waveBytes));
    }
    return waveBytes;
}

uint64_t Trial::UploadCode(const sc::ScProgram& program) {
    return memory.Upload(std::span(static_cast<const std::byte*>(program.code), program.codeSize));
}

sim::ShaderProgram Trial::LoadProgram(const sc::ScProgram& program) {
    sim::ShaderProgram loaded = sim::ProgramOf(UploadCode(program), ResourceWordOf(program));
    loaded.ldsBytes = program.ldsBytes;
    return loaded;
}

void Trial::UploadBindings() {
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
        memory.Write(table + 4 * *shader.interfacesWord,
                     ConstantBuffer(generation, memory.Upload(tables), tables.size() * 4));
    }
    for (const auto& [declaration, count, firstWord, wordsPerDescriptor] : shader.layout.ranges) {
        for (uint32_t i = 0; i < count; ++i) {
            reference::Slot slot{declaration.firstRegister + i, declaration.space};
            uint64_t address = table + 4 * (firstWord + i * wordsPerDescriptor);
            switch (declaration.type) {
            case OperandType::Sampler: UploadSampler(bindings.samplers.at(slot), address); break;
            case OperandType::Uav:
                uavs_[slot] = UploadResource(bindings.uavs.at(slot), declaration.type, address);
                break;
            case OperandType::Resource: UploadResource(bindings.resources.at(slot), declaration.type, address); break;
            default: UploadResource(bindings.constantBuffers.at(slot), declaration.type, address);
            }
        }
    }
}

void Trial::UploadSampler(const reference::Sampler& sampler, uint64_t descriptorAddress) {
    bool wraps = sampler.address == reference::Sampler::Address::Wrap;
    bool comparesLess = sampler.compare == reference::Sampler::Compare::Less;
    memory.Write(descriptorAddress, PointSampler(wraps ? sc::HwAddressMode::Wrap : sc::HwAddressMode::Clamp)
                                        .Set(sc::sampler_field::kCompareFunc,
                                             comparesLess ? sc::HwCompareFunc::Less : sc::HwCompareFunc::GreaterEqual));
}

Trial::Uploaded Trial::UploadResource(const reference::Resource& resource, OperandType type,
                                      uint64_t descriptorAddress) {
    if (resource.dimension > ResourceDimension::Buffer && resource.dimension < ResourceDimension::RawBuffer) {
        return UploadTexture(resource, descriptorAddress);
    }
    std::vector<uint32_t> words(resource.words.size());
    std::ranges::transform(resource.words, words.begin(), &reference::Value::bits);
    uint64_t address = memory.Upload(words);
    uint32_t bytes = words.size() * 4;
    memory.Write(descriptorAddress,
                 type == OperandType::ConstantBuffer ? ConstantBuffer(generation, address, bytes)
                 : resource.dimension == ResourceDimension::Buffer
                     ? TypedBuffer(generation, address, 4 * resource.channels, words.size() / resource.channels,
                                   FormatOf(resource))
                 : resource.stride ? StructuredBuffer(generation, address, resource.stride, bytes / resource.stride)
                                   : RawBuffer(address, bytes));
    Uploaded uploaded{[address](size_t word) { return address + 4 * word; }};
    if (type == OperandType::Uav) {
        uploaded.counterAddress = memory.Upload(std::array{resource.counter.bits});
        memory.Write(descriptorAddress + kDescriptorBytes, StructuredBuffer(generation, uploaded.counterAddress, 4, 1));
    }
    return uploaded;
}

Trial::Uploaded Trial::UploadTexture(const reference::Resource& texture, uint64_t descriptorAddress) {
    ImageShape shape{
        ImageTypeOf(texture.dimension), texture.width, texture.height, texture.depth, texture.mips, texture.samples};
    sim::LinearLayout layout;
    uint64_t base = memory.Allocate(layout.LevelOffset(sim::Surface(Image(0, shape, FormatOf(texture))), texture.mips));
    sim::Surface surface(Image(base, shape, FormatOf(texture)));
    memory.Write(descriptorAddress, surface.descriptor);

    std::vector<uint64_t> addresses;
    for (uint32_t level = 0; level < texture.mips; ++level) {
        auto [width, height, depth] = texture.MipSize(level);
        for (uint32_t i = 0; i < width * height * depth * texture.samples; ++i) {
            uint32_t texel = i / texture.samples;
            uint64_t address = layout.Address(
                surface, {texel % width, texel / width % height, texel / width / height, i % texture.samples, level});
            for (uint32_t channel = 0; channel < texture.channels; ++channel) {
                memory.Write(address + 4 * channel, texture.words[addresses.size()].bits);
                addresses.push_back(address + 4 * channel);
            }
        }
    }
    return {[addresses = std::move(addresses)](size_t word) { return addresses[word]; }};
}

void Trial::Expect(const reference::Value& expected, uint32_t actual, const std::function<std::string()>& where) {
    if (!expected.Allows(actual)) {
        throw CheckResult{Verdict::Mismatch,
                          where() + " is " + reference::Value(actual).ToString() + ", not " + expected.ToString()};
    }
}

void Trial::CompareWrittenMemory() {
    for (const auto& [slot, uploaded] : uavs_) {
        const reference::Resource& expected = bindings.uavs.at(slot);
        std::string name = "u" + std::to_string(slot.reg);
        for (size_t word = 0; word < expected.words.size(); ++word) {
            Expect(expected.words[word], memory.Read<uint32_t>(uploaded.addressOf(word)), [&] {
                return expected.stride ? name + "[" + std::to_string(4 * word / expected.stride) + "] at byte " +
                                             std::to_string(4 * word % expected.stride)
                                       : name + " at byte " + std::to_string(4 * word);
            });
        }
        if (uploaded.counterAddress) {
            Expect(expected.counter, memory.Read<uint32_t>(uploaded.counterAddress),
                   [&] { return "the counter of " + name; });
        }
    }
}

std::vector<uint32_t> Trial::GpuWords(uint32_t reg) const {
    const reference::Slot slot{.reg = reg};
    const Uploaded& uploaded = uavs_.at(slot);
    std::vector<uint32_t> words(bindings.uavs.at(slot).words.size());
    for (size_t word = 0; word < words.size(); ++word) {
        words[word] = memory.Read<uint32_t>(uploaded.addressOf(word));
    }
    return words;
}

}  // namespace yub::test

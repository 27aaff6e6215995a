#pragma once

// The inputs that an operation hands its built-in programs: constants per stage, resource, sampler and compute
// output descriptors, with the allocations they reference.

#include <array>
#include <cstdint>

#include "driver/formats/op_record.h"
#include "driver/formats/shader_library.h"

namespace yub::iop {

struct InternalOpState;

using ConstantVector = std::array<uint32_t, 4>;
using ResourceDescriptor = std::array<uint32_t, 8>;
using SamplerDescriptor = std::array<uint32_t, 4>;

// How a resource binding reads its surface: as raw integers (numberFormat 1), and which channel-select variant.
struct BindingFlags {
    uint32_t numberFormat = 0;
    uint32_t variant = 0;
};

struct OpBindings final : ShaderBindingWriter {
    static constexpr uint32_t kGraphicsConstants = 64;
    static constexpr uint32_t kComputeConstants = 20;
    static constexpr uint32_t kSlots = 5;
    // Stage numbers of the callers.
    static constexpr uint32_t kComputeStage = 0;
    static constexpr uint32_t kVertexStage = 1;
    static constexpr uint32_t kPixelStage = 3;
    // Clamp to the edge in all three coordinates.
    static constexpr uint32_t kClampSampler = 0x92;

    struct ResourceTable {
        std::array<ResourceDescriptor, kSlots> descriptors{};
        std::array<uint32_t, kSlots> handles{};
        std::array<uint32_t, kSlots> metadataHandles{};
        uint32_t count = 0;
    };

    // Every count to 0 but the samplers: five clamping samplers in each table.
    void Reset();
    // Sets constant vector index of a stage and raises the stage's count.
    void SetConstant(uint32_t stage, uint32_t index, const ConstantVector& value);
    // Raises a stage's constant count to at least count.
    void RaiseCount(uint32_t stage, uint32_t count);
    void BindResource(InternalOpState& state, uint32_t stage, const SurfaceDesc& surface, BindingFlags flags,
                      uint32_t slot);
    void BindComputeOutput(InternalOpState& state, const SurfaceDesc& surface, uint32_t slot);

    // The writers that the user data of the built-in programs call.
    void WriteResource(InternalOpState& state, uint32_t stage, uint32_t reg, uint32_t count, uint32_t c) override;
    void WriteConstantBuffer(InternalOpState& state, uint32_t stage, uint32_t reg) override;
    void WriteComputeOutput(InternalOpState& state, const UserDataDesc& desc, uint32_t reg, uint32_t count,
                            uint32_t c) override;
    void WriteResourceTable(InternalOpState& state, uint32_t stage, uint32_t reg, const UserDataDesc& desc,
                            uint32_t c) override;
    void WriteComputeOutputTable(InternalOpState& state, const UserDataDesc& desc, uint32_t reg, uint32_t c) override;
    // The rows the program emitters read.
    ShaderEmitInputs EmitInputs();

    std::array<ConstantVector, kGraphicsConstants> vsConstants{};
    uint32_t vsConstantCount = 0;
    std::array<ConstantVector, kGraphicsConstants> psConstants{};
    uint32_t psConstantCount = 0;
    std::array<ConstantVector, kComputeConstants> csConstants{};
    uint32_t csConstantCount = 0;
    uint32_t spareTableCount = 0;
    ResourceTable psResources;
    ResourceTable csResources;
    std::array<SamplerDescriptor, kSlots> psSamplers{};
    uint32_t psSamplerCount = 0;
    std::array<SamplerDescriptor, kSlots> csSamplers{};
    uint32_t csSamplerCount = 0;
    std::array<ResourceDescriptor, kSlots> csOutputs{};
    std::array<uint32_t, kSlots> csOutputHandles{};
    uint32_t csOutputCount = 0;
};

}  // namespace yub::iop

#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "support/flag_set.h"

// The device's copy of the pipeline's bindings, which the hardware layer turns into register writes, and the bits that
// say what changed since it last did. The device never holds a reference on a bound object.
namespace yub {

class BlendState;
class DepthStencilState;
class DeviceChild;
class DeviceResource;
class ElementLayout;
class Query;
class RasterizerState;
class SamplerState;
class View;

enum class BindStage : uint32_t { Vertex, Hull, Domain, Geometry, Pixel, Compute };
constexpr uint32_t kBindStageCount = 6;

// What changed, by the notification that says so.
enum class DirtyA : uint32_t {
    VertexShader = 1u << 0,
    VertexViews = 1u << 1,
    VertexConstants = 1u << 2,
    VertexSamplers = 1u << 3,
    HullShader = 1u << 4,
    HullViews = 1u << 5,
    HullConstants = 1u << 6,
    HullSamplers = 1u << 7,
    DomainShader = 1u << 8,
    DomainViews = 1u << 9,
    DomainConstants = 1u << 10,
    DomainSamplers = 1u << 11,
    GeometryShader = 1u << 12,
    GeometryViews = 1u << 13,
    GeometryConstants = 1u << 14,
    GeometrySamplers = 1u << 15,
    PixelShader = 1u << 16,
    PixelViews = 1u << 17,
    PixelConstants = 1u << 18,
    PixelSamplers = 1u << 19,
    Outputs = 1u << 20,
    DepthStencilView = 1u << 21,
    Blend = 1u << 22,
    DepthStencilState = 1u << 23,
    Rasterizer = 1u << 24,
    InputLayout = 1u << 25,
    Buffers = 1u << 26,
    Topology = 1u << 27,
    Viewports = 1u << 28,
    Scissors = 1u << 29,
    StreamOutput = 1u << 30,
    Condition = 1u << 31,
};
enum class DirtyB : uint32_t {
    Auxiliary = 1u << 0,
    MinLod = 1u << 1,
    ComputeShader = 1u << 2,
    ComputeViews = 1u << 3,
    ComputeConstants = 1u << 4,
    ComputeSamplers = 1u << 5,
    ComputeUavs = 1u << 6,
};
using DirtyFlagsA = FlagSet<DirtyA>;
using DirtyFlagsB = FlagSet<DirtyB>;

// The interfaces of a shader's instances: two arrays of `count` words that grow and are reused.
struct InterfaceList {
    InterfaceList() = default;
    InterfaceList(const InterfaceList&) = delete;
    InterfaceList& operator=(const InterfaceList&) = delete;
    ~InterfaceList() { Free(); }

    // A failed allocation leaves the list empty.
    void Assign(uint32_t count, const uint32_t* instances, const uint32_t* second);
    void Free();

    uint32_t capacity = 0;
    uint32_t count = 0;
    uint32_t* instances = nullptr;
    uint32_t* second = nullptr;
};

struct ConstantBufferBinding {
    static constexpr uint32_t kWholeCount = 4096;

    DeviceResource* buffer = nullptr;
    uint32_t firstConstant = 0;
    uint32_t constantCount = 0;

    bool operator==(const ConstantBufferBinding&) const = default;
};

struct StageBindings {
    static constexpr uint32_t kViews = 128;
    static constexpr uint32_t kConstantBuffers = 15;
    static constexpr uint32_t kSamplers = 16;

    DeviceChild* shader = nullptr;
    InterfaceList interfaces;
    std::array<View*, kViews> views{};
    std::array<ConstantBufferBinding, kConstantBuffers> constantBuffers{};
    std::array<SamplerState*, kSamplers> samplers{};
    // One more than the highest slot that was set to an object; lowered again by the trims.
    uint32_t viewCount = 0;
    uint32_t constantBufferCount = 0;
    uint32_t samplerCount = 0;
    // Bound views whose resource is kept from draws while the device's policy says so.
    uint32_t flaggedViewCount = 0;
};

struct StreamOutTarget {
    DeviceResource* buffer = nullptr;
    uint32_t offset = 0;
};

struct VertexBufferSlot {
    DeviceResource* buffer = nullptr;
    uint32_t stride = 0;
    uint32_t offset = 0;

    bool operator==(const VertexBufferSlot&) const = default;
};

struct Viewport {
    std::array<float, 6> values{};
};

struct ScissorRect {
    std::array<int32_t, 4> values{};
};

// What the bindings read of a view; the views answer it. The resource is null for no view.
struct SubresourceRange;
DeviceResource* ResourceOfView(const View* view);
// Of the binding flags: the view is an unordered-access view in the output slots, whose binding counts on its
// resource; the view is bound again even when it is bound already.
constexpr uint32_t kViewIsOutputUav = 1 << 0;
constexpr uint32_t kViewRebinds = 1 << 2;
uint32_t BindingFlagsOfView(const View& view);
SubresourceRange RangeOfView(const View& view);
// Marks the subresources of a view used by the GPU, and runs their pending operations (all of them in mode 0, only
// the marked ones in mode 1).
void MarkViewUsed(View& view);
// The multimedia library's object behind a multimedia view.
uintptr_t SiblingHandleOfView(const View& view);
void FlushViewPending(View& view, uint32_t mode);

struct BindingState {
    static constexpr uint32_t kStreamOutTargets = 4;
    static constexpr uint32_t kComputeUavs = 64;
    static constexpr uint32_t kOutputSlots = 64;
    static constexpr uint32_t kRenderTargets = 8;
    static constexpr uint32_t kVertexBuffers = 32;
    static constexpr uint32_t kViewports = 16;
    static constexpr uint32_t kScissors = 16;

    StageBindings& Stage(BindStage stage) { return stages[static_cast<uint32_t>(stage)]; }
    const StageBindings& Stage(BindStage stage) const { return stages[static_cast<uint32_t>(stage)]; }

    std::array<StageBindings, kBindStageCount> stages;
    std::array<StreamOutTarget, kStreamOutTargets> streamOutTargets{};
    std::array<View*, kComputeUavs> computeUavs{};
    uint32_t computeUavCount = 0;
    // Bound unordered-access views whose resource is not kept from draws.
    uint32_t unflaggedComputeUavCount = 0;
    // Render targets from slot 0, unordered-access views after them.
    std::array<View*, kOutputSlots> outputs{};
    uint32_t unflaggedOutputCount = 0;
    uint32_t sampleCount = 1;
    uint32_t sampleQuality = 0;
    uint32_t outputCount = 0;
    View* depthStencilView = nullptr;
    BlendState* blendState = nullptr;
    std::array<float, 4> blendFactor{};
    uint32_t sampleMask = 0;
    RasterizerState* rasterizerState = nullptr;
    DepthStencilState* depthStencilState = nullptr;
    uint32_t stencilReference = 0;
    uint32_t topology = 0;
    ElementLayout* inputLayout = nullptr;
    std::array<VertexBufferSlot, kVertexBuffers> vertexBuffers{};
    uint32_t vertexBufferCount = 0;
    DeviceResource* indexBuffer = nullptr;
    uint32_t indexFormat = 0;
    uint32_t indexOffset = 0;
    bool indexBufferSet = false;
    Query* condition = nullptr;
    uint32_t conditionValue = 0;
    std::array<Viewport, kViewports> viewports{};
    uint32_t viewportCount = 0;
    std::array<ScissorRect, kScissors> scissors{};
    uint32_t scissorCount = 0;
    uint32_t renderTargetCount = 0;
};

// Words that the device keeps for the hardware layer, set through entries of their own.
struct AuxiliaryState {
    static constexpr uint32_t kQueryRecordWords = 40;
    static constexpr uint32_t kBlockWords = 32;

    bool queried = false;
    uint32_t word = 0;
    float firstFloat = 0;
    float secondFloat = 0;
    std::array<uint32_t, kBlockWords> block{};
    uint32_t secondWord = 0;
    std::array<uint32_t, 3> triple{};
};

}  // namespace yub

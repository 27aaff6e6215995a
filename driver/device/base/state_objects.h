#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/device/base/query.h"
#include "platform/ddi/hresult.h"
#include "support/bits.h"

namespace yub {

class DeviceBase;

// The fixed-function state objects that the device makes on request. Each keeps its description and a few summary
// bits that let the hardware layer take faster paths; the hardware layer derives a class from each and turns the
// description into register values in its set-up.

struct RasterizerStateDesc {
    uint32_t fillMode;
    uint32_t cullMode;
    int32_t depthBias;
    float depthBiasClamp;
    float slopeScaledDepthBias;
    uint32_t further;
    uint32_t flags;
};

struct DepthStencilStateDesc {
    struct StencilOps {
        uint32_t fail;
        uint32_t depthFail;
        uint32_t pass;
        uint32_t function;
    };

    uint32_t depthEnable;
    uint32_t depthWriteMask;
    uint32_t depthFunction;
    uint32_t stencilEnable;
    uint32_t frontFaceEnable;
    uint32_t backFaceEnable;
    // kStencilReadMask and kStencilWriteMask.
    static constexpr BitField<0, 8> kStencilReadMask{};
    static constexpr BitField<8, 8> kStencilWriteMask{};
    uint32_t stencilMasks;
    StencilOps front;
    StencilOps back;
};
static_assert(sizeof(DepthStencilStateDesc) == 15 * 4);

struct BlendStateDesc {
    static constexpr uint32_t kTargets = 8;

    struct Target {
        uint32_t blendEnable;
        uint32_t source;
        uint32_t destination;
        uint32_t operation;
        uint32_t alphaSource;
        uint32_t alphaDestination;
        uint32_t alphaOperation;
        std::array<uint32_t, 3> unread;
    };

    uint32_t first;
    std::array<Target, kTargets> targets;
};
static_assert(sizeof(BlendStateDesc) == 81 * 4);

struct SamplerDesc {
    uint32_t filter;
    std::array<uint32_t, 3> addressModes;
    float mipBias;
    uint32_t maxAnisotropy;
    uint32_t comparison;
    std::array<float, 4> borderColor;
    float minLod;
    float maxLod;

    bool operator==(const SamplerDesc&) const = default;
};
static_assert(sizeof(SamplerDesc) == 13 * 4);

struct SamplerStateDesc {
    // Bit 0: the driver's own variant, which is never overridden again.
    uint32_t flags;
    SamplerDesc sampler;
    uint32_t further;
};

// The Direct3D numbering of what the summaries test.
enum class CompareFunc : uint32_t { Never = 1, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class BlendFactor : uint32_t {
    Zero = 1,
    One = 2,
    SourceColor = 3,
    InverseSourceColor = 4,
    SourceAlpha = 5,
    InverseSourceAlpha = 6,
    DestinationAlpha = 7,
    DestinationColor = 9,
    SourceAlphaSaturated = 11,
    BlendFactor = 14,
    InverseBlendFactor = 15,
    SecondSourceColor = 16,
    InverseSecondSourceColor = 17,
    SecondSourceAlpha = 18,
    InverseSecondSourceAlpha = 19,
};
enum class BlendOp : uint32_t { Add = 1, Subtract, ReverseSubtract, Minimum, Maximum };
constexpr uint32_t kStencilKeep = 1;

class StateObject {
public:
    explicit StateObject(DeviceBase& device) : device_(device) {}
    virtual ~StateObject() = default;
    StateObject(const StateObject&) = delete;
    StateObject& operator=(const StateObject&) = delete;

    DeviceBase& Device() const { return device_; }
    RuntimeObjectHandle RuntimeHandle() const { return runtimeHandle_; }

protected:
    virtual HResult SetUpHardware() { return kOk; }

    RuntimeObjectHandle runtimeHandle_;

private:
    DeviceBase& device_;
};

class RasterizerState : public StateObject {
public:
    using StateObject::StateObject;
    HResult Init(const RasterizerStateDesc& desc, RuntimeObjectHandle runtimeHandle);
    const RasterizerStateDesc& Desc() const { return desc_; }

private:
    RasterizerStateDesc desc_{};
};

class DepthStencilState : public StateObject {
public:
    enum Summary : uint32_t {
        WritesDepth = 1 << 0,
        WritesStencil = 1 << 1,
        // Depth writes are off, or the depth test is an ordering one (less, equal, greater and their mixes).
        DepthWriteOffOrOrderedTest = 1 << 2,
        StencilOrDepthWriteOff = 1 << 3,
        // The depth test is on and is neither "not equal" nor "always".
        SelectiveDepthTest = 1 << 4,
    };

    using StateObject::StateObject;
    HResult Init(const DepthStencilStateDesc& desc, RuntimeObjectHandle runtimeHandle);
    const DepthStencilStateDesc& Desc() const { return desc_; }
    uint32_t SummaryBits() const { return summary_; }

private:
    DepthStencilStateDesc desc_{};
    uint32_t summary_ = 0;
};

class BlendState : public StateObject {
public:
    using StateObject::StateObject;
    HResult Init(const BlendStateDesc& desc, RuntimeObjectHandle runtimeHandle);
    const BlendStateDesc& Desc() const { return desc_; }
    // Bit k: render target k blends to the same result in any order.
    uint32_t CommutativeMask() const { return commutativeMask_; }

private:
    BlendStateDesc desc_{};
    uint32_t commutativeMask_ = 0;
};

class SamplerState : public StateObject {
public:
    static constexpr uint32_t kDriverVariant = 1 << 0;

    using StateObject::StateObject;
    ~SamplerState() override;
    HResult Init(const SamplerStateDesc& desc, RuntimeObjectHandle runtimeHandle);
    const SamplerStateDesc& Desc() const { return desc_; }
    // The sampler that the anisotropy setting puts in this one's place, or null.
    SamplerState* Override() const { return override_.get(); }

private:
    SamplerStateDesc desc_{};
    UniquePtr<SamplerState> override_;
};

// Null on failure, which is reported to the runtime for its own objects.
RasterizerState* CreateRasterizerState(DeviceBase& device, const RasterizerStateDesc& desc,
                                       RuntimeObjectHandle runtimeHandle);
DepthStencilState* CreateDepthStencilState(DeviceBase& device, const DepthStencilStateDesc& desc,
                                           RuntimeObjectHandle runtimeHandle);
BlendState* CreateBlendState(DeviceBase& device, const BlendStateDesc& desc, RuntimeObjectHandle runtimeHandle);
SamplerState* CreateSamplerState(DeviceBase& device, const SamplerStateDesc& desc, RuntimeObjectHandle runtimeHandle);

// Whether an equation blends to the same result in any order of the primitives.
bool IsCommutativeColorBlend(uint32_t source, uint32_t destination, uint32_t operation);
bool IsCommutativeAlphaBlend(uint32_t source, uint32_t destination, uint32_t operation);

// The anisotropy setting's variant of a sampler; the same description when the setting leaves it.
SamplerDesc ApplyAnisotropySetting(const SamplerDesc& desc, uint32_t degree);

}  // namespace yub

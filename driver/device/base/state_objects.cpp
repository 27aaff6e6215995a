/*
 * Creates the rasterizer, depth-stencil, blend and sampler states and works out in advance what
 * their descriptions imply. Each Create function hands a factory-made object to CreateWith, whose
 * call of Init stores the description, derives from it and ends in SetUpHardware, so the hardware
 * layer finds the derived values ready. Depth-stencil states get a summary of their writes and
 * tests, and blend states a mask of targets whose draws may change order. A sampler may also own a
 * second sampler, made by the same path, that carries the anisotropy setting.
 */
#include "driver/device/base/state_objects.h"

#include <algorithm>

#include "driver/device/base/device_base.h"
#include "driver/device/object_factory.h"
#include "support/bits.h"

namespace yub {
namespace {

constexpr uint32_t kLinear = 1;
constexpr BitField<0, 2> kMipFilter{};
constexpr BitField<2, 2> kMagFilter{};
constexpr BitField<4, 2> kMinFilter{};
constexpr BitFlag<6> kAnisotropic{};
constexpr BitField<7, 2> kReduction{};
constexpr uint32_t kComparisonReduction = 1;
// Linear mip, mag and min set bits 0, 2 and 4, and the anisotropic flag is bit 6, which gives
// 0x55. The comparison form adds reduction 1 at bit 7, which gives 0xD5.
constexpr uint32_t kAnisotropicFilter = 0x55;
constexpr uint32_t kAnisotropicComparisonFilter = 0xD5;
constexpr uint32_t kMaxAnisotropy = 16;

// The creation pattern of every device-made object: the factory makes it, its initialisation copies the description,
// and a failure deletes it and is reported when the runtime asked for the object.
template <typename Object, typename Desc>
Object* CreateWith(DeviceBase& device, Object* object, const Desc& desc, RuntimeObjectHandle runtimeHandle) {
    // This value stands when the factory returned null; otherwise Init's result replaces it.
    HResult result = kOutOfMemory;
    if (object) {
        result = object->Init(desc, runtimeHandle);
        if (Failed(result)) {
            Delete(std::exchange(object, nullptr));
        }
    }
    if (!object && runtimeHandle) {
        device.ReportError(result);
    }
    return object;
}

bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> values) {
    return std::ranges::find(values, value) != values.end();
}

template <typename E>
constexpr uint32_t U(E value) {
    return static_cast<uint32_t>(value);
}

// The rules that colour and alpha share; they differ in the factor of the destination's own value.
bool IsCommutativeBlend(uint32_t source, uint32_t destination, uint32_t operation, uint32_t destinationFactor,
                        uint32_t ownDestination) {
    const uint32_t add = U(BlendOp::Add);
    const uint32_t subtract = U(BlendOp::Subtract);
    const uint32_t reverse = U(BlendOp::ReverseSubtract);
    // Minimum and maximum ignore the blend factors, so the operation alone decides.
    if (operation == U(BlendOp::Minimum) || operation == U(BlendOp::Maximum)) {
        return true;
    }
    // The destination is kept whole and each draw adds or subtracts its own amount: d + a + b is
    // the same in either order.
    if (destination == U(BlendFactor::One) && IsOneOf(source, {1, 2, 3, 4, 5, 6, 11, 14, 15, 16, 17, 18, 19}) &&
        (operation == add || operation == reverse)) {
        return true;
    }
    // Each draw only scales the destination, so d * a * b holds in either order. Subtract is left
    // out because it takes the scaled destination from zero and flips the sign with each draw.
    if (source == U(BlendFactor::Zero) && (operation == add || operation == reverse) &&
        IsOneOf(destination, {1, 2, 3, 4, 5, 6, 14, 15})) {
        return true;
    }
    // The result is either zero or source times destination, a plain product. Here it is reverse
    // subtract that would flip the sign, so that one is left out.
    if (destination == U(BlendFactor::Zero) && (operation == add || operation == subtract) &&
        (source == U(BlendFactor::Zero) || source == destinationFactor)) {
        return true;
    }
    // Source times destination is added to itself: draws a and b over d leave 4 * a * b * d in
    // either order.
    return operation == add && destination == ownDestination && source == destinationFactor;
}

}  // namespace

bool IsCommutativeColorBlend(uint32_t source, uint32_t destination, uint32_t operation) {
    return IsCommutativeBlend(source, destination, operation, U(BlendFactor::DestinationColor),
                              U(BlendFactor::SourceColor));
}

bool IsCommutativeAlphaBlend(uint32_t source, uint32_t destination, uint32_t operation) {
    return IsCommutativeBlend(source, destination, operation, U(BlendFactor::DestinationAlpha),
                              U(BlendFactor::SourceAlpha));
}

HResult RasterizerState::Init(const RasterizerStateDesc& desc, RuntimeObjectHandle runtimeHandle) {
    desc_ = desc;
    runtimeHandle_ = runtimeHandle;
    return SetUpHardware();
}

HResult DepthStencilState::Init(const DepthStencilStateDesc& desc, RuntimeObjectHandle runtimeHandle) {
    desc_ = desc;
    runtimeHandle_ = runtimeHandle;
    const DepthStencilStateDesc& d = desc_;
    // A test that never passes writes no depth, whatever the write mask says.
    const bool writesDepth = d.depthEnable == 1 && d.depthWriteMask != 0 && d.depthFunction != U(CompareFunc::Never);
    const uint32_t stencilWriteMask = DepthStencilStateDesc::kStencilWriteMask.Get(d.stencilMasks);
    // One operation other than keep, on either face and for any outcome, is enough to count as a
    // change.
    const bool changesStencil =
        std::ranges::any_of(std::initializer_list<uint32_t>{d.front.fail, d.front.depthFail, d.front.pass, d.back.fail,
                                                            d.back.depthFail, d.back.pass},
                            [](uint32_t op) { return op != kStencilKeep; });
    const bool writesStencil = d.stencilEnable == 1 && stencilWriteMask != 0 && changesStencil;
    summary_ = 0;
    if (writesDepth) {
        summary_ |= WritesDepth;
    }
    if (writesStencil) {
        summary_ |= WritesStencil;
    }
    // Never needs no place in the list, since it already makes writesDepth false. For example,
    // depth on with a nonzero write mask, function 2 and stencil off sets this bit along with
    // WritesDepth, StencilOrDepthWriteOff and SelectiveDepthTest.
    if (d.depthEnable == 0 || !writesDepth || IsOneOf(d.depthFunction, {2, 3, 4, 5, 7})) {
        summary_ |= DepthWriteOffOrOrderedTest;
    }
    // The bit stays clear only when the state writes both depth and stencil.
    if (d.stencilEnable == 0 || !writesStencil || d.depthEnable == 0 || !writesDepth) {
        summary_ |= StencilOrDepthWriteOff;
    }
    if (d.depthEnable == 1 && !IsOneOf(d.depthFunction, {U(CompareFunc::NotEqual), U(CompareFunc::Always)})) {
        summary_ |= SelectiveDepthTest;
    }
    return SetUpHardware();
}

HResult BlendState::Init(const BlendStateDesc& desc, RuntimeObjectHandle runtimeHandle) {
    desc_ = desc;
    runtimeHandle_ = runtimeHandle;
    commutativeMask_ = 0;
    for (uint32_t k = 0; k < BlendStateDesc::kTargets; ++k) {
        const BlendStateDesc::Target& t = desc_.targets[k];
        // Colour and alpha must both pass, as one draw writes both. A target without blending
        // stays clear because the last draw overwrites the earlier ones. If only targets 0 and 2
        // qualify, the mask is 5.
        if (t.blendEnable == 1 && IsCommutativeColorBlend(t.source, t.destination, t.operation) &&
            IsCommutativeAlphaBlend(t.alphaSource, t.alphaDestination, t.alphaOperation)) {
            commutativeMask_ |= 1u << k;
        }
    }
    return SetUpHardware();
}

SamplerDesc ApplyAnisotropySetting(const SamplerDesc& desc, uint32_t degree) {
    SamplerDesc variant = desc;
    const uint32_t filter = desc.filter;
    const bool mipLinear = kMipFilter.Get(filter) == kLinear;
    const bool magLinear = kMagFilter.Get(filter) == kLinear;
    const bool minLinear = kMinFilter.Get(filter) == kLinear;
    if (degree == 1) {
        // Degree 1 turns anisotropy off but keeps the other filter bits: 0x55 becomes 0x15 and
        // 0xD5 becomes 0x95. maxAnisotropy is left as it was.
        if (kAnisotropic.Get(filter) && minLinear && magLinear && mipLinear) {
            variant.filter = filter & ~kAnisotropic(true);
        }
    } else if (degree >= 2 && (minLinear || magLinear) && mipLinear) {
        // Filter 0x15 with degree 8 becomes 0x55 with maxAnisotropy 8, and a degree of 32 is cut
        // to 16. Filters without linear mip, or with neither min nor mag linear, pass through
        // unchanged, as does everything at degree 0.
        variant.filter =
            kReduction.Get(filter) == kComparisonReduction ? kAnisotropicComparisonFilter : kAnisotropicFilter;
        variant.maxAnisotropy = std::min(degree, kMaxAnisotropy);
    }
    return variant;
}

SamplerState::~SamplerState() = default;

HResult SamplerState::Init(const SamplerStateDesc& desc, RuntimeObjectHandle runtimeHandle) {
    desc_ = desc;
    runtimeHandle_ = runtimeHandle;
    const uint32_t degree = Device().Settings().anisoDegree;
    // The override is created through this same Init, so the flag stops it from making an override
    // of its own.
    if (!(desc_.flags & kDriverVariant) && degree != 0) {
        const SamplerDesc variant = ApplyAnisotropySetting(desc_.sampler, degree);
        if (!(variant == desc_.sampler)) {
            const SamplerStateDesc overrideDesc = {
                .flags = desc_.flags | kDriverVariant, .sampler = variant, .further = desc_.further};
            // The null handle keeps a failure from being reported to the runtime. override_ is
            // then empty and this sampler is still set up from its own description.
            override_.reset(CreateSamplerState(Device(), overrideDesc, RuntimeObjectHandle{}));
        }
    }
    return SetUpHardware();
}

RasterizerState* CreateRasterizerState(DeviceBase& device, const RasterizerStateDesc& desc,
                                       RuntimeObjectHandle runtimeHandle) {
    // A null from the factory is passed on as it is; CreateWith turns it into an out-of-memory
    // report.
    return CreateWith(device, device.Factory().CreateRasterizerState(device), desc, runtimeHandle);
}

DepthStencilState* CreateDepthStencilState(DeviceBase& device, const DepthStencilStateDesc& desc,
                                           RuntimeObjectHandle runtimeHandle) {
    return CreateWith(device, device.Factory().CreateDepthStencilState(device), desc, runtimeHandle);
}

BlendState* CreateBlendState(DeviceBase& device, const BlendStateDesc& desc, RuntimeObjectHandle runtimeHandle) {
    return CreateWith(device, device.Factory().CreateBlendState(device), desc, runtimeHandle);
}

SamplerState* CreateSamplerState(DeviceBase& device, const SamplerStateDesc& desc, RuntimeObjectHandle runtimeHandle) {
    return CreateWith(device, device.Factory().CreateSamplerState(device), desc, runtimeHandle);
}

}  // namespace yub

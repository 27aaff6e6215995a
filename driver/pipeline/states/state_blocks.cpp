/*
 * Turns the runtime's blend, depth-stencil, rasterizer and element-layout descriptions into the
 * blocks that pipelines read. Encodings that differ from the hardware's are converted while a
 * block is filled: enabled logic operations become raster-operation codes, and element formats
 * become vertex-fetch codes. The three fixed-function blocks are assigned whole, so nothing of
 * their earlier contents survives. An element layout varies in length, so its caller first asks
 * for the size, provides that much memory and then has the header and entries written into it.
 */
#include "driver/pipeline/states/state_blocks.h"

#include <cstring>
#include <new>

#include "driver/shaderxlate/input_layout.h"
#include "support/bits.h"

namespace yub {
namespace {

// Blend factors of the second source.
constexpr uint32_t kFirstDualSourceFactor = 16;
// Both ends belong to the range, so factors 16, 17, 18 and 19 count as dual-source.
constexpr uint32_t kLastDualSourceFactor = 19;

// The source and destination patterns of raster operations.
constexpr uint8_t kSource = 0xCC;
// Each bit position of the two patterns stands for one combination of a source bit and a
// destination bit. Applying an operation to the patterns themselves therefore yields its truth
// table, which is the raster-operation code.
constexpr uint8_t kDestination = 0xAA;

bool IsDualSource(uint32_t factor) {
    return factor >= kFirstDualSourceFactor && factor <= kLastDualSourceFactor;
}

struct ElementFormatRow {
    ddi::DxgiFormat format;
    VertexFormat code;
};

// The formats that a vertex fetch can read, each with its fetch code.
constexpr ElementFormatRow kElementFormats[] = {
    {ddi::DxgiFormat::R32G32B32A32Float, VertexFormat::R32G32B32A32Float},
    {ddi::DxgiFormat::R32G32B32A32Uint, VertexFormat::R32G32B32A32Uint},
    {ddi::DxgiFormat::R32G32B32A32Sint, VertexFormat::R32G32B32A32Sint},
    {ddi::DxgiFormat::R32G32B32Float, VertexFormat::R32G32B32Float},
    {ddi::DxgiFormat::R32G32B32Uint, VertexFormat::R32G32B32Uint},
    {ddi::DxgiFormat::R32G32B32Sint, VertexFormat::R32G32B32Sint},
    {ddi::DxgiFormat::R16G16B16A16Float, VertexFormat::R16G16B16A16Float},
    {ddi::DxgiFormat::R16G16B16A16Unorm, VertexFormat::R16G16B16A16Unorm},
    {ddi::DxgiFormat::R16G16B16A16Uint, VertexFormat::R16G16B16A16Uint},
    {ddi::DxgiFormat::R16G16B16A16Snorm, VertexFormat::R16G16B16A16Snorm},
    {ddi::DxgiFormat::R16G16B16A16Sint, VertexFormat::R16G16B16A16Sint},
    {ddi::DxgiFormat::R32G32Float, VertexFormat::R32G32Float},
    {ddi::DxgiFormat::R32G32Uint, VertexFormat::R32G32Uint},
    {ddi::DxgiFormat::R32G32Sint, VertexFormat::R32G32Sint},
    {ddi::DxgiFormat::R10G10B10A2Unorm, VertexFormat::R10G10B10A2Unorm},
    {ddi::DxgiFormat::R10G10B10A2Uint, VertexFormat::R10G10B10A2Uint},
    {ddi::DxgiFormat::R11G11B10Float, VertexFormat::R11G11B10Float},
    {ddi::DxgiFormat::R8G8B8A8Unorm, VertexFormat::R8G8B8A8Unorm},
    {ddi::DxgiFormat::R8G8B8A8Uint, VertexFormat::R8G8B8A8Uint},
    {ddi::DxgiFormat::R8G8B8A8Snorm, VertexFormat::R8G8B8A8Snorm},
    {ddi::DxgiFormat::R8G8B8A8Sint, VertexFormat::R8G8B8A8Sint},
    {ddi::DxgiFormat::R16G16Float, VertexFormat::R16G16Float},
    {ddi::DxgiFormat::R16G16Unorm, VertexFormat::R16G16Unorm},
    {ddi::DxgiFormat::R16G16Uint, VertexFormat::R16G16Uint},
    {ddi::DxgiFormat::R16G16Snorm, VertexFormat::R16G16Snorm},
    {ddi::DxgiFormat::R16G16Sint, VertexFormat::R16G16Sint},
    {ddi::DxgiFormat::R32Float, VertexFormat::R32Float},
    {ddi::DxgiFormat::R32Uint, VertexFormat::R32Uint},
    {ddi::DxgiFormat::R32Sint, VertexFormat::R32Sint},
    {ddi::DxgiFormat::R8G8Unorm, VertexFormat::R8G8Unorm},
    {ddi::DxgiFormat::R8G8Uint, VertexFormat::R8G8Uint},
    {ddi::DxgiFormat::R8G8Snorm, VertexFormat::R8G8Snorm},
    {ddi::DxgiFormat::R8G8Sint, VertexFormat::R8G8Sint},
    {ddi::DxgiFormat::R16Float, VertexFormat::R16Float},
    {ddi::DxgiFormat::R16Unorm, VertexFormat::R16Unorm},
    {ddi::DxgiFormat::R16Uint, VertexFormat::R16Uint},
    {ddi::DxgiFormat::R16Snorm, VertexFormat::R16Snorm},
    {ddi::DxgiFormat::R16Sint, VertexFormat::R16Sint},
    {ddi::DxgiFormat::R8Unorm, VertexFormat::R8Unorm},
    {ddi::DxgiFormat::R8Uint, VertexFormat::R8Uint},
    {ddi::DxgiFormat::R8Snorm, VertexFormat::R8Snorm},
    {ddi::DxgiFormat::R8Sint, VertexFormat::R8Sint},
    {ddi::DxgiFormat::B8G8R8A8Unorm, VertexFormat::B8G8R8A8Unorm},
    {ddi::DxgiFormat::B8G8R8X8Unorm, VertexFormat::B8G8R8X8Unorm},
};

}  // namespace

// Evaluates the operation on the two patterns instead of looking the code up. And gives 0xCC &
// 0xAA = 0x88, Xor gives 0x66, and OrReverse gives 0xCC | 0x55 = 0xDD.
uint8_t LogicOpToRop3(uint32_t logicOp) {
    const uint8_t s = kSource;
    const uint8_t d = kDestination;
    using enum LogicOp;
    switch (static_cast<LogicOp>(logicOp)) {
    case Clear: return 0;
    // The complement is computed as an int with its upper bits set, so the cast is needed to keep
    // just the low byte, here 0xFF.
    case Set: return static_cast<uint8_t>(s | ~s);
    case Copy: return s;
    case CopyInverted: return static_cast<uint8_t>(~s);
    case Noop: return d;
    case Invert: return static_cast<uint8_t>(~d);
    case And: return s & d;
    case Nand: return static_cast<uint8_t>(~(s & d));
    case Or: return s | d;
    case Nor: return static_cast<uint8_t>(~(s | d));
    case Xor: return s ^ d;
    case Equivalent: return static_cast<uint8_t>(~(s ^ d));
    case AndReverse: return s & static_cast<uint8_t>(~d);
    case AndInverted: return static_cast<uint8_t>(~s) & d;
    case OrReverse: return s | static_cast<uint8_t>(~d);
    case OrInverted: return static_cast<uint8_t>(~s) | d;
    default: return s;
    }
}

// Searches the table from the top and stops at the first match. A format without a row is reported
// through the return value alone, so callers have to compare it with kUnknownElementFormat.
uint32_t ElementFormatOf(ddi::DxgiFormat format) {
    for (const ElementFormatRow& row : kElementFormats) {
        if (row.format == format) {
            return ToUnderlying(row.code);
        }
    }
    return kUnknownElementFormat;
}

void FillBlendBlock(const ddi::BlendDesc& desc, BlendStateBlock& out) {
    out = {};
    out.alphaToCoverage = desc.alphaToCoverage;
    out.independentBlend = desc.independentBlend;
    const ddi::RenderTargetBlendDesc& first = desc.targets[0];
    // Just the factors of target 0 are examined, both colour and alpha. Its blendEnable plays no
    // part, so the flag can be set while blending is off.
    out.dualSource = IsDualSource(first.sourceBlend) || IsDualSource(first.destinationBlend) ||
                     IsDualSource(first.sourceBlendAlpha) || IsDualSource(first.destinationBlendAlpha);
    for (uint32_t i = 0; i < ddi::BlendDesc::kTargets; ++i) {
        const ddi::RenderTargetBlendDesc& target = desc.targets[i];
        // The logic operation is converted only when it is enabled; otherwise the runtime's number
        // passes through. Copy, number 2, becomes 0xCC when enabled and stays 2 when not, so
        // logicOpEnable must be checked before logicOp is read as a raster-operation code. Every
        // target is copied whether or not independentBlend is set, which leaves the use of that
        // flag to the block's reader.
        out.targets[i] = {.blendEnable = target.blendEnable,
                          .sourceColour = target.sourceBlend,
                          .destinationColour = target.destinationBlend,
                          .colourOp = target.blendOp,
                          .sourceAlpha = target.sourceBlendAlpha,
                          .destinationAlpha = target.destinationBlendAlpha,
                          .alphaOp = target.blendOpAlpha,
                          .logicOpEnable = target.logicOpEnable ? 1u : 0u,
                          .logicOp = target.logicOpEnable ? LogicOpToRop3(target.logicOp) : target.logicOp,
                          .writeMask = target.writeMask};
    }
}

void FillDepthStencilBlock(const ddi::DepthStencilDesc& desc, DepthStencilStateBlock& out) {
    // The stencil masks are packed into one word, with the write mask widened to 32 bits before
    // its shift. A read mask of 0xFF and a write mask of 0x0F give 0x0FFF.
    out = {.depthEnable = desc.depthEnable,
           .depthWriteMask = desc.depthWriteMask,
           .depthFunc = desc.depthFunc,
           .plainCountControl = 0,
           .stencilEnable = desc.stencilEnable,
           .depthBoundsEnable = desc.depthBoundsEnable,
           .reserved = desc.reserved5,
           .stencilMasks = desc.stencilReadMask | uint32_t{desc.stencilWriteMask} << 8,
           .front = desc.front,
           .back = desc.back};
}

void FillRasterizerBlock(const ddi::RasterizerDesc& desc, RasterizerStateBlock& out) {
    // The flags start at zero and gain just the runtime's three below; the bits that a pipeline
    // adds for itself stay clear here.
    out = {.fillMode = desc.fillMode,
           .cullMode = desc.cullMode,
           .depthBias = desc.depthBias,
           .depthBiasClamp = desc.depthBiasClamp,
           .slopeScaledDepthBias = desc.slopeScaledDepthBias,
           .forcedSampleCount = desc.forcedSampleCount,
           .flags = 0};
    // Bit 0 of each runtime switch decides its flag, whatever the other bits hold. With all three
    // switches on, the flags are 1 | 2 | 4 = 7.
    if (TestBit(desc.frontCounterClockwise, 0)) {
        out.flags |= RasterizerStateBlock::FrontCounterClockwise;
    }
    if (TestBit(desc.depthClipEnable, 0)) {
        out.flags |= RasterizerStateBlock::DepthClip;
    }
    if (TestBit(desc.multisampleEnable, 0)) {
        out.flags |= RasterizerStateBlock::Multisample;
    }
}

// The size covers the header and the entries directly behind it; a count of zero leaves the header
// alone.
size_t ElementLayoutSize(uint32_t count) {
    return sizeof(ElementLayoutBlock) + size_t{count} * sizeof(ddi::ElementDesc);
}

// The block's element pointer refers to this same memory, so a bytewise copy elsewhere would still
// point at the old entries. The memory must be suitably aligned for the header and outlive every
// use of the block.
void FillElementLayout(const ddi::ElementLayoutDesc& desc, void* memory) {
    auto* entries = reinterpret_cast<ddi::ElementDesc*>(static_cast<std::byte*>(memory) + sizeof(ElementLayoutBlock));
    for (uint32_t i = 0; i < desc.count; ++i) {
        entries[i] = desc.elements[i];
        // From here on the format field holds a vertex-fetch code in the runtime's enum type, not
        // a runtime format. The lookup reads the untouched description. An unsupported format does
        // not stop the fill: its entry receives the cast kUnknownElementFormat, which readers have
        // to recognise.
        entries[i].format = static_cast<ddi::DxgiFormat>(ElementFormatOf(desc.elements[i].format));
    }
    ::new (memory) ElementLayoutBlock{desc.count, entries};
}

}  // namespace yub

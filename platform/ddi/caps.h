#pragma once

#include <array>
#include <cstdint>

#include "platform/ddi/layout.h"
#include "support/bits.h"

// The capability queries of an adapter, and their answers.
namespace yub::ddi {

enum class CapsType : uint32_t {
    // With a SwizzleKey as input the answer is a SwizzlePair, without one LayoutCaps.
    TextureLayout = 1000,
    // The input is the number of an address equation.
    SwizzlePattern = 1001,
    MemoryArchitecture = 1002,
    LinearLayout = 1003,
    Shader = 1004,
    Architecture = 1005,
    Options = 1006,
    PipelineLevel = 1007,
    VirtualAddresses = 1009,
};

struct CapsQuery {
    CapsType type;
    const void* input;
    void* output;
    uint32_t outputSize;
};
YUB_DDI_SIZE(CapsQuery, 16);

// The swizzle codes from here on stand for the driver's address equations.
constexpr uint32_t kFirstDriverSwizzle = 256;

// Two equation numbers of seven bits each.
using SwizzleKey = uint32_t;

struct SwizzlePair {
    static constexpr CapsType kType = CapsType::TextureLayout;
    std::array<uint32_t, 2> swizzles;
};

struct LayoutCaps {
    static constexpr CapsType kType = CapsType::TextureLayout;
    uint32_t layoutCount;
    uint32_t swizzleCount;
    uint32_t reserved[2];
};

enum class SwizzleCoordinate : uint32_t { None, X, Y, Slice };

// Each address bit is the exclusive or of up to three coordinate bits. Byte n of a term names the coordinate bit that
// feeds address bit n, or is 0.
struct SwizzlePattern {
    static constexpr CapsType kType = CapsType::SwizzlePattern;
    // Of a term's byte. X counts bytes.
    static constexpr BitField<0, 5> kCoordinateBit{};
    static constexpr BitField<5, 2, SwizzleCoordinate> kCoordinate{};

    std::array<std::array<uint8_t, 32>, 3> terms;
    uint32_t reserved[2];
};
static_assert(sizeof(SwizzlePattern) == 104);

struct MemoryArchitectureCaps {
    static constexpr CapsType kType = CapsType::MemoryArchitecture;
    uint32_t unifiedMemory;
    uint32_t coherentIo;
    uint32_t coherentCaches;
};

struct LinearLayoutQuery {
    uint32_t layout;
    // There is only set 0.
    uint32_t set;
};

struct LinearLayoutCaps {
    static constexpr CapsType kType = CapsType::LinearLayout;

    // For elements up to a size.
    struct Rule {
        uint16_t maxElementBytes;
        uint16_t baseAlignment;
        uint16_t rowPitchAlignment;
        uint16_t depthPitchAlignment;
    };

    std::array<Rule, 2> rules;
    uint32_t flags;
};
static_assert(sizeof(LinearLayoutCaps) == 20);

constexpr uint32_t kMinPrecision16Bit = 2;

struct ShaderCaps {
    static constexpr CapsType kType = CapsType::Shader;
    uint32_t minPrecision;
    uint32_t doubles;
    uint32_t stencilReferenceOutput;
    uint32_t typedUavLoads;
    uint32_t orderedViews;
};

struct ArchitectureCaps {
    static constexpr CapsType kType = CapsType::Architecture;
    uint32_t tileBasedRenderer;
};

struct OptionCaps {
    static constexpr CapsType kType = CapsType::Options;
    uint32_t resourceBindingTier;
    uint32_t conservativeRasterizationTier;
    uint32_t tiledResourcesTier;
    uint32_t crossNodeSharingTier;
    uint32_t viewportIndexFromAnyStage;
    uint32_t logicOperations;
    uint32_t resourceHeapTier;
};

constexpr uint32_t kLowestPipelineLevel = 10;

struct PipelineLevelCaps {
    static constexpr CapsType kType = CapsType::PipelineLevel;
    uint32_t level;
};

struct VirtualAddressCaps {
    static constexpr CapsType kType = CapsType::VirtualAddresses;
    uint32_t addressBits;
};

}  // namespace yub::ddi

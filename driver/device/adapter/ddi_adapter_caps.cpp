#include <bit>
#include <cstring>

#include "driver/device/adapter/ddi_adapter.h"
#include "platform/ddi/caps.h"

namespace yub {
namespace {

using ddi::CapsQuery;

template <typename Caps>
HResult Answer(const CapsQuery& query, const Caps& caps) {
    std::memcpy(query.output, &caps, sizeof caps);
    return kOk;
}

// For the answers that have grown from one version of the runtime to the next.
template <typename Caps>
HResult AnswerIfSizeMatches(const CapsQuery& query, const Caps& caps) {
    return query.outputSize == sizeof caps ? Answer(query, caps) : kUnexpected;
}

template <typename Input>
const Input& InputOf(const CapsQuery& query) {
    return *static_cast<const Input*>(query.input);
}

ddi::SwizzlePair SplitSwizzleKey(ddi::SwizzleKey key) {
    return {{ddi::kFirstDriverSwizzle + ExtractBits(key, 0, 7), ddi::kFirstDriverSwizzle + ExtractBits(key, 7, 7)}};
}

ddi::LayoutCaps DescribeLayouts(const DdiAdapter& adapter) {
    constexpr uint32_t kSwizzleKeyCount = 1 << 14;
    if (!adapter.Settings().reportAddressEquations) {
        return {};
    }
    return {kSwizzleKeyCount, static_cast<uint32_t>(adapter.LayoutService(0).AddressEquations().size())};
}

HResult AnswerSwizzlePattern(const CapsQuery& query, std::span<const addr::AddressEquation> equations) {
    const uint32_t index = InputOf<uint32_t>(query);
    if (index >= equations.size()) {
        return kInvalidArg;
    }
    using Pattern = ddi::SwizzlePattern;
    const addr::AddressEquation& equation = equations[index];
    Pattern pattern{};
    for (size_t term = 0; term < pattern.terms.size(); ++term) {
        for (uint32_t bit = 0; bit < equation.bitCount; ++bit) {
            const addr::AddressEquation::Source& source = equation.planes[term][bit];
            if (source.valid) {
                const auto coordinate = ddi::SwizzleCoordinate{ToUnderlying(source.channel) + 1u};
                pattern.terms[term][bit] =
                    static_cast<uint8_t>(Pattern::kCoordinate(coordinate) | Pattern::kCoordinateBit(source.bit));
            }
        }
    }
    return Answer(query, pattern);
}

constexpr ddi::LinearLayoutCaps kLinearLayout = {.rules = {{{8, 256, 64, 64}, {0xFFFF, 256, 128, 128}}}, .flags = 1};

ddi::ShaderCaps DescribeShaders(const HwlDeviceSettings& settings) {
    return {.minPrecision = settings.minPrecision == ddi::kMinPrecision16Bit ? ddi::kMinPrecision16Bit : 0,
            .doubles = true,
            .stencilReferenceOutput = true,
            .typedUavLoads = true};
}

ddi::OptionCaps DescribeOptions(const HwlDeviceSettings& settings) {
    return {.resourceBindingTier = settings.resourceBindingTier,
            .tiledResourcesTier = settings.tiledResourcesTier,
            .viewportIndexFromAnyStage = true,
            .logicOperations = true,
            .resourceHeapTier = 2};
}

ddi::VirtualAddressCaps DescribeAddresses(const ddi::GpuCaps& caps) {
    const uint64_t span = std::max<uint64_t>(caps.addressLimit + 1, 1);
    return {static_cast<uint32_t>(std::bit_width(span) - 1)};
}

}  // namespace

HResult DdiAdapter::GetCaps(const CapsQuery& query) const {
    using enum ddi::CapsType;
    switch (query.type) {
    case TextureLayout:
        return query.input ? Answer(query, SplitSwizzleKey(InputOf<ddi::SwizzleKey>(query)))
                           : Answer(query, DescribeLayouts(*this));
    case SwizzlePattern: return AnswerSwizzlePattern(query, LayoutService(0).AddressEquations());
    case MemoryArchitecture: {
        const HResult result = AnswerIfSizeMatches(query, ddi::MemoryArchitectureCaps{.coherentIo = true});
        return settings_.virtualMemoryModel ? result : kFail;
    }
    case LinearLayout: return InputOf<ddi::LinearLayoutQuery>(query).set == 0 ? Answer(query, kLinearLayout) : kFail;
    case Shader: return AnswerIfSizeMatches(query, DescribeShaders(settings_));
    case Architecture: return AnswerIfSizeMatches(query, ddi::ArchitectureCaps{});
    case Options: return AnswerIfSizeMatches(query, DescribeOptions(settings_));
    case PipelineLevel:
        return AnswerIfSizeMatches(query,
                                   ddi::PipelineLevelCaps{ddi::kLowestPipelineLevel + CombineChipCaps().pipelineLevel});
    case VirtualAddresses: return Answer(query, DescribeAddresses(info_.Caps()));
    }
    return kNotImpl;
}

}  // namespace yub

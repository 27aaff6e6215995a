#include "driver/pipeline/hwl/internal_ops.h"

#include "support/not_built.h"

namespace yub {

uint32_t HwlInternalOps::ChooseColorClearPath(const HwlDescribedView&, const std::array<float, 4>&,
                                              std::span<const ddi::Rect>) {
    return NOT_BUILT("choosing the path of a colour clear");
}

void HwlInternalOps::ClearColor(uint32_t, const HwlDescribedView&, const std::array<float, 4>&,
                                std::span<const ddi::Rect>, HwlListRecorder&) {
    NOT_BUILT("internal colour clears");
}

uint32_t HwlInternalOps::ChooseDepthClearPath(const HwlDescribedView&, uint32_t, float, uint8_t,
                                              std::span<const ddi::Rect>) {
    return NOT_BUILT("choosing the path of a depth-stencil clear");
}

void HwlInternalOps::ClearDepthStencil(uint32_t, const HwlDescribedView&, uint32_t, float, uint8_t,
                                       std::span<const ddi::Rect>, HwlListRecorder&) {
    NOT_BUILT("internal depth-stencil clears");
}

std::array<uint32_t, 4> HwlInternalOps::ConvertClearValue(const HwlDescribedView&, const std::array<float, 4>&) {
    NOT_BUILT("converting clear values for a view's format");
    return {};
}

void HwlInternalOps::ClearUnorderedAccess(const HwlDescribedView&, const HwlUavClearValue&, std::span<const ddi::Rect>,
                                          HwlListRecorder&) {
    NOT_BUILT("internal unordered-access clears");
}

void HwlInternalOps::CopyResource(const HwlSurface&, const HwlSurface&, HwlListRecorder&) {
    NOT_BUILT("internal resource copies");
}

void HwlInternalOps::CopyDepthStencilResource(const HwlSurface&, const HwlSurface&, HwlListRecorder&) {
    NOT_BUILT("internal depth-stencil resource copies");
}

void HwlInternalOps::CopyRegion(const CopyLocation&, const CopyBox&, const CopyLocation&, const CopyPoint&,
                                HwlListRecorder&) {
    NOT_BUILT("internal region copies");
}

void HwlInternalOps::CopyPlane(const CopyLocation&, const CopyBox&, const CopyLocation&, const CopyPoint&,
                               HwlListRecorder&) {
    NOT_BUILT("internal plane copies");
}

void HwlInternalOps::CopyOnDma(const CopyLocation&, const CopyBox&, const CopyLocation&, const CopyPoint&,
                               HwlListRecorder&) {
    NOT_BUILT("region copies on the DMA engine");
}

void HwlInternalOps::FillMetadata(const HwlSurface&, uint32_t, uint32_t, uint32_t, HwlListRecorder&) {
    NOT_BUILT("filling surface metadata");
}

void HwlInternalOps::ExpandDepth(const HwlSurface&, uint32_t, uint32_t, uint32_t, HwlListRecorder&) {
    NOT_BUILT("depth expansions");
}

void HwlInternalOps::ExpandSurface(uint32_t, const HwlSurface&, uint32_t, uint32_t, HwlListRecorder&) {
    NOT_BUILT("colour-metadata expansions");
}

void HwlInternalOps::ExpandFragments(const HwlSurface&, uint32_t, uint32_t, HwlListRecorder&) {
    NOT_BUILT("fragment expansions");
}

void HwlInternalOps::Resolve(const CopyLocation&, const CopyLocation&, HwlListRecorder&) {
    NOT_BUILT("internal resolves");
}

void HwlInternalOps::QueryPassA(uint32_t, uint32_t, std::span<const uint32_t>, uint64_t, uint64_t, HwlCmdList&) {
    NOT_BUILT("query resolves by differences of counters");
}

void HwlInternalOps::QueryPassB(uint32_t, uint32_t, uint32_t, uint64_t, uint64_t, bool, HwlCmdList&) {
    NOT_BUILT("query resolves by sums of counting units");
}

}  // namespace yub

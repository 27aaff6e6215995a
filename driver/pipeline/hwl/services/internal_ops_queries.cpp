// The query resolves that take a compute pass: one thread group walks every result.

#include <algorithm>

#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/internal_pipeline_set.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"

namespace yub {
namespace {

constexpr uint32_t kDifferencesRow = 30;
constexpr uint32_t kSumsRow = 31;
constexpr uint32_t kPairFormat = 17;
constexpr uint32_t kQuadFormat = 19;
// The constants are 16 dwords and the first four are taken by the counts and padding, which leaves
// 12 for values.
constexpr uint32_t kMaxValues = 12;

}  // namespace

// Every value of every query takes 16 bytes of source and gives 8 bytes of result: 3 queries of 4
// values read 192 bytes and write 96.
void HwlGpuInternalOps::QueryPassA(uint32_t count, uint32_t valueCount, std::span<const uint32_t> values,
                                   uint64_t source, uint64_t destination, HwlCmdList& list) {
    if (count == 0 || valueCount == 0) {
        return;
    }
    std::array<uint32_t, 16> constants = {valueCount, count * valueCount, 0, 0};
    // Values past the twelfth are dropped, and places without a value stay 0.
    std::copy_n(values.begin(), std::min<size_t>(values.size(), kMaxValues), constants.begin() + 4);
    const uint32_t dwords = set_->DispatchDescriptorDwords();
    // Two descriptors share these 16 dwords, the destination first, so the set's descriptor size
    // may be 8 dwords at most.
    std::array<uint32_t, 16> descriptors{};
    // Widening before the product keeps the view sizes from wrapping at 32 bits.
    const uint64_t results = uint64_t{count} * valueCount;
    MakeBufferView(destination, results * 8, kPairFormat, std::span(descriptors).first(dwords));
    MakeBufferView(source, results * 16, kPairFormat, std::span(descriptors).subspan(dwords, dwords));
    WriteDispatch(kDifferencesRow, descriptors, 2, false, constants, {1, 1, 1}, list);
}

// Each query reads `units` records of 16 bytes and gives one 8-byte result: 10 queries of 8 units
// read 1280 bytes and write 80.
void HwlGpuInternalOps::QueryPassB(uint32_t count, uint32_t units, uint32_t unitMask, uint64_t source,
                                   uint64_t destination, bool binary, HwlCmdList& list) {
    if (count == 0) {
        return;
    }
    // The last constant is the query count, which the pass walks up to.
    const uint32_t constants[] = {units, unitMask, binary ? 1u : 0u, count};
    const uint32_t dwords = set_->DispatchDescriptorDwords();
    std::array<uint32_t, 16> descriptors{};
    MakeBufferView(destination, uint64_t{count} * 8, kPairFormat, std::span(descriptors).first(dwords));
    MakeBufferView(source, uint64_t{count} * units * 16, kQuadFormat, std::span(descriptors).subspan(dwords, dwords));
    WriteDispatch(kSumsRow, descriptors, 2, false, constants, {1, 1, 1}, list);
}

}  // namespace yub

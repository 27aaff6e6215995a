#include "driver/hwl/state/blend_opt_evaluator.h"

#include <optional>

namespace yub {
namespace {

// The common non-zero value of four words, 0 when all are zero, or none when two differ.
std::optional<uint32_t> CommonValue(const uint32_t* words) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (words[i] == 0) {
            continue;
        }
        if (value != 0 && value != words[i]) {
            return std::nullopt;
        }
        value = words[i];
    }
    return value;
}

struct CodeRow {
    uint32_t colour;
    uint32_t alpha;
    uint32_t code;
};
constexpr CodeRow kCodes[] = {{0, 1, 2}, {0, 2, 5}, {1, 0, 3}, {1, 1, 4}, {2, 0, 6}, {2, 2, 7}};

}  // namespace

uint32_t BlendOptEvaluator::Evaluate() const {
    if (!valid) {
        return 0;
    }
    const std::optional<uint32_t> colour = CommonValue(&classes[0]);
    const std::optional<uint32_t> alpha = CommonValue(&classes[4]);
    if (!colour || !alpha) {
        return 0;
    }
    for (const CodeRow& row : kCodes) {
        if (row.colour == *colour && row.alpha == *alpha) {
            return row.code;
        }
    }
    return 0;
}

}  // namespace yub

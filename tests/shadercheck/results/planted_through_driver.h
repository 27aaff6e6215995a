#pragma once

// Planted faults drawn through the driver: each right program matches on every single-GPU adapter model, and its
// planted twin is a mismatch there.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "sim/kmd/adapter_models.h"
#include "tests/support/driver/driver_check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {

// `planted` holds pairs of texts, the right program and its planted twin. Where `detail` is given, each mismatch
// must say it.
template <typename Pairs>
void ExpectEachPlantCaughtThroughTheDriver(const Pairs& planted, std::string_view detail = {}) {
    for (const auto& [right, wrong] : planted) {
        SCOPED_TRACE(wrong);
        const std::vector<uint32_t> tokens = dxbc::Assemble(right);
        for (const sim::AdapterModel& model : sim::kAdapterModels) {
            if (model.gpuCount != 1) {
                continue;
            }
            SCOPED_TRACE(model.name);
            const CheckResult matched = CheckThroughDriver(tokens, model, 1);
            EXPECT_EQ(matched.verdict, Verdict::Match) << matched.ToString();
            const CheckResult result = CheckThroughDriver(tokens, model, 1, nullptr, dxbc::Assemble(wrong));
            EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
            if (!detail.empty()) {
                EXPECT_NE(result.detail.find(detail), std::string::npos) << result.ToString();
            }
        }
    }
}

}  // namespace yub::test

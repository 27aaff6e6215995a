#pragma once

// Shader sets drawn through the driver with a planted stage: the texts, assembled, and random sets whose stages are
// each planted in turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/kmd/adapter_models.h"
#include "tests/shadercheck/results/planted_il.h"
#include "tests/support/driver/driver_check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {

// An empty text is a stage the set leaves as it stands.
inline std::vector<std::vector<uint32_t>> Assembled(const std::vector<std::string>& texts) {
    std::vector<std::vector<uint32_t>> stages;
    for (const std::string& text : texts) {
        stages.push_back(text.empty() ? std::vector<uint32_t>{} : dxbc::Assemble(text));
    }
    return stages;
}

// A stage planted in a set: the right text, found in the set by its address, and its planted twin.
struct PlantedStage {
    const char* right;
    std::string wrong;
};

// Each set matches on every single-GPU adapter model, and each planted twin of one of its stages is a mismatch there,
// on the draw of inputs of `seed`. Where `detail` is given, each mismatch must say it.
inline void ExpectEachSetMatchesAndItsPlantsAreCaught(std::span<const std::vector<const char*>> sets,
                                                      const std::vector<PlantedStage>& planted,
                                                      std::string_view detail = {}, uint32_t seed = 1) {
    for (const std::vector<const char*>& set : sets) {
        const std::vector<std::string> texts(set.begin(), set.end());
        const std::vector<std::vector<uint32_t>> stages = Assembled(texts);
        for (const sim::AdapterModel& model : sim::kAdapterModels) {
            if (model.gpuCount != 1) {
                continue;
            }
            SCOPED_TRACE(model.name);
            const CheckResult matched = CheckSetThroughDriver(stages, model, seed);
            EXPECT_EQ(matched.verdict, Verdict::Match) << texts[0] << "\n" << matched.ToString();
            for (const auto& [right, wrong] : planted) {
                const auto stage = std::ranges::find(set, right);
                if (stage == set.end()) {
                    continue;
                }
                SCOPED_TRACE(wrong);
                std::vector<std::string> plantedTexts(texts.size());
                plantedTexts[stage - set.begin()] = wrong;
                const CheckResult result = CheckSetThroughDriver(stages, model, seed, Assembled(plantedTexts));
                EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
                if (!detail.empty()) {
                    EXPECT_NE(result.detail.find(detail), std::string::npos) << result.detail;
                }
            }
        }
    }
}

// A random set matches on the first adapter model, and a planted program in any stage is caught: one that passes on
// other integers wherever it writes them (the stage after it reads them, or they reach the set's output; a line's
// integers reach its pixels from its first end, which a geometry shader's last vertex never is), and one that takes
// the other way of each IF. Where `detail` is given, each mismatch must say it.
inline void ExpectRandomSetMatchesAndEachPlantedStageIsCaught(const std::vector<std::string>& texts, uint32_t seed,
                                                              std::string_view detail = {}) {
    const auto otherIntegers = [](std::string text) {
        const std::string from = "mov o4.xyzw, r0.xyzw";
        const std::string to = "iadd o4.xyzw, r0.xyzw, l(1, 1, 1, 1)";
        if (text.find(from) == std::string::npos) {
            return std::string();
        }
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    const auto otherWays = [](std::string text) {
        std::string planted;
        for (size_t at = 0; at < text.size();) {
            const size_t found = std::min(text.find("if_nz ", at), text.find("if_z ", at));
            planted += text.substr(at, found - at);
            if (found == std::string::npos) {
                break;
            }
            const bool nonZero = text.compare(found, 6, "if_nz ") == 0;
            planted += nonZero ? "if_z " : "if_nz ";
            at = found + (nonZero ? 6 : 5);
        }
        return planted == text ? "" : planted;
    };
    const std::pair<const char*, std::function<std::string(std::string)>> plants[] = {
        {"other integers", otherIntegers},
        {"the other way", otherWays},
    };
    const sim::AdapterModel& model = sim::kAdapterModels[0];
    const std::vector<std::vector<uint32_t>> stages = Assembled(texts);
    const CheckResult matched = CheckSetThroughDriver(stages, model, seed);
    ASSERT_EQ(matched.verdict, Verdict::Match) << matched.ToString();
    for (const auto& [what, plant] : plants) {
        for (size_t stage = 0; stage < texts.size(); ++stage) {
            std::vector<std::string> plantedTexts(texts.size());
            plantedTexts[stage] = plant(texts[stage]);
            if (plantedTexts[stage].empty()) {
                continue;
            }
            SCOPED_TRACE(std::string(what) + " in stage " + std::to_string(stage));
            const CheckResult result = CheckSetThroughDriver(stages, model, seed, Assembled(plantedTexts));
            EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
            if (!detail.empty()) {
                EXPECT_NE(result.detail.find(detail), std::string::npos) << result.detail;
            }
        }
    }
}

}  // namespace yub::test

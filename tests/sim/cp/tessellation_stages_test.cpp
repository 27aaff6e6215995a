// What a tessellated draw refuses before it runs a wave: the combinations and words that the simulated pipe does not
// take. The draws that it runs are tested through the driver.

#include "sim/cp/tessellation_stages.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>

#include "sim/gpu/gpu_memory.h"

namespace yub::sim {
namespace {

using namespace packets;

// The stage enables of a tessellated draw without a geometry stage, and with one.
constexpr uint32_t kTessellated = 0x45;
constexpr uint32_t kTessellatedWithGeometry = 0xAD;
constexpr uint32_t kGeometryOnly = 0xB0;

// The baseline that the refusal cases start from: four patches to a group, three points in and out
// of a patch, and a factor buffer with a base and a size. A case replaces one word of it, so that
// a fault points to that word.
std::map<uint32_t, uint32_t> TessellatedRegisters() {
    return {{kStageEnables, kTessellated},
            {kTessellationConfig, kGroupPatches(4) | kPatchInputPoints(3) | kPatchOutputPoints(3)},
            {kTessellationParameters, kTessDomain(ToUnderlying(TessDomain::Triangle)) |
                                          kTessTopology(ToUnderlying(TessTopology::TrianglesClockwise))},
            {kTessFactorMin, std::bit_cast<uint32_t>(1.0f)},
            {kTessFactorMax, std::bit_cast<uint32_t>(64.0f)},
            {kSecondRegisterMap.tessFactorBase, 0x100},
            {kSecondRegisterMap.tessFactorSize, 1024}};
}

// The local stage's enable alone is enough for a true result here, although Draw refuses that same
// word in the next test. The predicate picks the path; whether the combination is complete is left
// to Draw.
TEST(TessellationStages, RunForTheStageEnablesThatNameTheHullOrLocalStage) {
    EXPECT_TRUE(RunsTessellationStages(kTessellated));
    EXPECT_TRUE(RunsTessellationStages(kTessellatedWithGeometry));
    EXPECT_TRUE(RunsTessellationStages(kLocalStageEnable(true)));
    EXPECT_FALSE(RunsTessellationStages(kGeometryOnly));
    EXPECT_FALSE(RunsTessellationStages(0));
}

TEST(TessellationStages, FaultOnWhatTheyDoNotTake) {
    struct Case {
        uint32_t reg;
        uint32_t value;
        const char* named;
    };
    // A value replaces the whole register, not one field. So kPatchInputPoints(3) alone leaves
    // zero patches in a group, and kTessPartitioning(5) drops the domain and topology fields too.
    // The last case cuts the factor size from 1024 to 8 under unchanged groups.
    const Case cases[] = {
        {kStageEnables, kTessellated & ~kLocalStageEnable(true), "do not run the local, hull and domain stages"},
        {kStageEnables, kTessellatedWithGeometry & ~kGeometryStageEnable(true), "do not run the local"},
        {kStageEnables, kLocalStageEnable(true), "do not run the local"},
        {kTessellationConfig, kPatchInputPoints(3), "no patches"},
        {kTessellationParameters, kTessPartitioning(5), "tessellation parameters"},
        {kSecondRegisterMap.tessFactorSize, 8, "does not hold a group"},
    };
    GpuMemory memory;
    ShaderCore core(sc::McGeneration::Gen15, memory);
    const uint32_t indices[] = {0, 1, 2};
    for (const Case& c : cases) {
        // Built anew for each case, so that the bad word of one case does not linger in the next.
        std::map<uint32_t, uint32_t> registers = TessellatedRegisters();
        registers[c.reg] = c.value;
        try {
            TessellationStages(core, registers).Draw(indices, 1, [](const ClipPrimitive&) {
                ADD_FAILURE() << "a primitive was drawn";
            });
            ADD_FAILURE() << "no fault for " << c.named;
        } catch (const GpuFault& fault) {
            // A substring match: the message may carry more detail, but a fault for another reason
            // still fails the case.
            EXPECT_NE(std::string(fault.what()).find(c.named), std::string::npos) << fault.what();
        }
    }
}

}  // namespace
}  // namespace yub::sim

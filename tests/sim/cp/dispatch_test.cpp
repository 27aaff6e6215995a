// Compiled compute shaders, started by the command processor from the registers that a packet stream sets, leave
// memory as the reference interpreter does.

#include <gtest/gtest.h>

#include "compiler/include/hw/program_words.h"
#include "sim/cp/command_processor.h"
#include "tests/sim/cp/stream_builder.h"
#include "tests/support/checker/trial.h"
#include "tools/dxbc/assembler.h"

namespace yub::sim {
namespace {

using test::CheckResult;
using test::CompiledShader;
using test::Trial;

// The groups are the dispatch's thread group counts along x, y and z; the number of threads in a
// group stands in the text, in dcl_thread_group.
struct Case {
    const char* name;
    std::string_view text;
    std::array<uint32_t, 3> groups;
};

// AllParams picks rows 0 and 2 by their place, so a new row belongs at the end. The rows give each
// thread an address of its own, except for Atomics, where all threads meet on two words. In the
// first row, thread 7 of group (2, 1) stores at ((1 * 3 + 2) * 8 + 7) * 16 = 752, the last of 48
// slots. In the shared memory row, the xor with 128 bytes makes thread i read what thread i ^ 32
// stored, so the result depends on the barrier between store and load.
constexpr Case kCases[] = {
    {"GroupAndThreadIds",
     R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadIDInGroup.xy
        dcl_input vThreadGroupID.xy; dcl_input vThreadID.x; dcl_temps 2; dcl_thread_group 4, 2, 1
        imad r0.x, vThreadGroupID.y, l(3), vThreadGroupID.x; imad r0.x, r0.x, l(8), vThreadIDInGroupFlattened
        ishl r0.x, r0.x, l(4); mov r1.xy, vThreadIDInGroup.xyxx; mov r1.z, vThreadGroupID.y; mov r1.w, vThreadID.x
        store_raw u0.xyzw, r0.x, r1.xyzw)",
     {3, 2, 1}},
    {"ConstantsAndResources",
     R"(cs_5_0; dcl_constantbuffer cb0[2], immediateIndexed; dcl_resource_raw t0; dcl_uav_raw u0
        dcl_input vThreadIDInGroup.x; dcl_temps 2; dcl_thread_group 8, 1, 1; ishl r1.x, vThreadIDInGroup.x, l(4)
        ld_raw r0.xyzw, r1.x, t0.xyzw; iadd r0.x, r0.x, cb0[0].x; mul r0.y, r0.y, cb0[1].y
        store_raw u0.xyzw, r1.x, r0.xyzw)",
     {1, 1, 1}},
    {"SharedMemoryInManyGroups",
     R"(cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 256; dcl_input vThreadIDInGroup.x; dcl_input vThreadID.x
        dcl_temps 2; dcl_thread_group 64, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(2)
        store_raw g0.x, r0.x, vThreadID.x; sync_g_t; xor r0.y, r0.x, l(128); ld_raw r1.x, r0.y, g0.xxxx
        ishl r0.z, vThreadID.x, l(2); store_raw u0.x, r0.z, r1.x)",
     {4, 1, 1}},
    {"Atomics",
     R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 1; dcl_thread_group 8, 1, 1
        atomic_iadd u0, l(0), vThreadID.x; imm_atomic_or r0.x, u0, l(4), vThreadID.x)",
     {5, 1, 1}},
    // In scratch memory.
    {"IndexableTemporary",
     R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 2
        dcl_indexableTemp x0[4], 4; dcl_thread_group 8, 1, 1; mov x0[0].x, l(10); mov x0[1].x, l(20)
        mov x0[2].x, l(30); mov x0[3].x, l(40); and r0.x, vThreadIDInGroup.x, l(3); mov r1.x, x0[r0.x + 0].x
        ishl r0.y, vThreadIDInGroup.x, l(2); store_raw u0.x, r0.y, r1.x)",
     {1, 1, 1}},
};

enum class Launch { Direct, Indirect };

// The shader points into kCases, whose static storage outlives the registered tests.
struct Param {
    const Case* shader;
    sc::McGeneration generation;
    Launch launch;
};

class DispatchTest : public testing::TestWithParam<Param> {};

// The interpreter runs first, then the command processor executes the stream on the trial's
// memory, and only then are the two results compared.
TEST_P(DispatchTest, LeavesWhatTheInterpreterLeaves) {
    constexpr uint32_t kScratchWaves = 32;
    constexpr uint32_t kFenceValue = 0x600D;
    const auto [shaderCase, generation, launch] = GetParam();
    const std::vector<uint32_t> tokens = dxbc::Assemble(shaderCase->text);
    // The trial's helpers report a mismatch by throwing a CheckResult, which the handler below
    // turns into a test failure.
    try {
        const CompiledShader shader(tokens, {.generation = ToUnderlying(generation)});
        Trial trial(shader, ToUnderlying(generation), 1, false);
        trial.RunReference(shaderCase->groups);
        const sc::ScCompileOutput& output = shader.Output();
        using namespace sc::scratch_ring_word;
        const uint32_t waveBytes = trial.ProvideScratch(output, Trial::Ring::ComputeScratch, kScratchWaves);

        // The fence word starts at 0, so that kFenceValue can only be found there if the
        // end-of-pipe packet wrote it.
        const uint64_t fence = trial.memory.Upload(std::array<uint32_t, 1>{0});
        StreamBuilder stream;
        stream.ComputeProgram(trial.UploadCode(output), test::ResourceWordOf(output), output.programWord,
                              kWaves(kScratchWaves) | kUnitsPerWave(waveBytes / kUnitBytes), output.compute.groupSize,
                              trial.userData);
        if (launch == Launch::Direct) {
            stream.Dispatch(shaderCase->groups);
        } else {
            // The counts start at the third word, hence the offset of 8 bytes below; a launch that
            // ignored the offset would take 0xBAD as its group count.
            const uint64_t arguments = trial.memory.Upload(std::array<uint32_t, 5>{
                0xBAD, 0xBAD, shaderCase->groups[0], shaderCase->groups[1], shaderCase->groups[2]});
            stream.DispatchIndirect(arguments, 8);
        }
        stream.EndOfPipeFence(fence, kFenceValue);

        CommandProcessor processor(trial.memory, {.generation = generation});
        // The processor has a core of its own, which must judge reads of unwritten values as the
        // trial's core does.
        processor.Core().Settings().allowUnwrittenReads = trial.core.Settings().allowUnwrittenReads;
        ASSERT_TRUE(processor.Execute(stream.words)) << *processor.Fault();
        trial.CompareWrittenMemory();
        const auto [x, y, z] = shaderCase->groups;
        // Widening x first makes the whole product 64 bits wide.
        EXPECT_EQ(processor.GroupCount(), uint64_t{x} * y * z);
        EXPECT_EQ(trial.memory.Read<uint32_t>(fence), kFenceValue);
    } catch (const CheckResult& result) {
        FAIL() << result.ToString();
    }
}

std::vector<Param> AllParams() {
    std::vector<Param> params;
    // Bound by reference, since the address of a loop copy would dangle in the parameter.
    for (const Case& shaderCase : kCases) {
        for (sc::McGeneration generation : sc::kMcGenerations) {
            params.push_back({&shaderCase, generation, Launch::Direct});
        }
    }
    // The counts 3, 2 and 1 all differ, so arguments read in the wrong order would show.
    params.push_back({&kCases[0], sc::McGeneration::Gen15, Launch::Indirect});
    params.push_back({&kCases[2], sc::McGeneration::Gen13, Launch::Indirect});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Shaders, DispatchTest, testing::ValuesIn(AllParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                             // Test names must be unique within the suite, so the suffix keeps an
                             // indirect run apart from a direct one of the same shader and
                             // generation.
                             return std::string(info.param.shader->name) + "OnGeneration" +
                                    std::to_string(ToUnderlying(info.param.generation)) +
                                    (info.param.launch == Launch::Indirect ? "Indirectly" : "");
                         });

}  // namespace
}  // namespace yub::sim

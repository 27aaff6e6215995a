// Whole compiles on the VLIW generations, which stop where the back end is not yet written: they must report that,
// or a compile error, and never crash or drop an instruction.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

CheckResult CompileOn(uint32_t generation, const char* text) {
    return CheckShader(dxbc::Assemble(text), {.generation = generation, .compileOnly = true});
}

// A typed store to a view that the program does not declare has no instruction on the VLIW memory path: the compile
// fails with the status of an unsupported program where it once went on without it.
TEST(VliwCompileTest, MemoryAccessesWithoutAnInstructionFailTheCompile) {
    const char* const shaders[] = {
        "cs_5_0\n"
        "dcl_thread_group 1, 1, 1\n"
        "store_uav_typed u0.xyzw, l(0, 0, 0, 0), l(1.0, 2.0, 3.0, 4.0)\n"
        "ret\n",
    };
    for (uint32_t generation : {1u, 5u, 6u}) {
        for (const char* shader : shaders) {
            const CheckResult result = CompileOn(generation, shader);
            EXPECT_EQ(result.detail, "compiler status 13 (unsupported) after the start") << generation << "\n"
                                                                                         << shader;
            EXPECT_FALSE(result.meetsNotBuilt);
        }
    }
}

// A typed store to a buffer or volume view and an atomic are buffer words: the compile gets through the back end.
TEST(VliwCompileTest, TypedBufferStoresAndAtomicsCompile) {
    const char* const shaders[] = {
        "cs_5_0\n"
        "dcl_uav_typed_buffer (float,float,float,float) u0\n"
        "dcl_thread_group 1, 1, 1\n"
        "store_uav_typed u0.xyzw, l(0, 0, 0, 0), l(1.0, 2.0, 3.0, 4.0)\n"
        "ret\n",
        "cs_5_0\n"
        "dcl_uav_typed_texture3d (float,float,float,float) u0\n"
        "dcl_thread_group 1, 1, 1\n"
        "store_uav_typed u0.xyzw, l(0, 0, 0, 0), l(1.0, 2.0, 3.0, 4.0)\n"
        "ret\n",
        "cs_5_0\n"
        "dcl_uav_raw u0\n"
        "dcl_thread_group 1, 1, 1\n"
        "atomic_iadd u0, l(0), l(1)\n"
        "ret\n",
    };
    for (uint32_t generation : {1u, 5u, 6u}) {
        for (const char* shader : shaders) {
            const CheckResult result = CompileOn(generation, shader);
            EXPECT_FALSE(result.meetsNotBuilt) << generation << ": " << result.detail;
            EXPECT_EQ(result.detail.find("compiler status"), std::string::npos) << generation << ": " << result.detail;
        }
    }
}

// A raw store is a memory export: the compile gets through the back end on every generation.
TEST(VliwCompileTest, ARawStoreCompilesOnEveryGeneration) {
    const char* const shader =
        "cs_5_0\n"
        "dcl_uav_raw u0\n"
        "dcl_thread_group 1, 1, 1\n"
        "store_raw u0.xyzw, l(0), l(1, 2, 3, 4)\n"
        "ret\n";
    for (uint32_t generation = 1; generation <= 6; ++generation) {
        const CheckResult result = CompileOn(generation, shader);
        EXPECT_FALSE(result.meetsNotBuilt) << generation << ": " << result.detail;
        EXPECT_EQ(result.detail.find("compiler status"), std::string::npos) << generation << ": " << result.detail;
    }
    EXPECT_EQ(CompileOn(15, shader).verdict, Verdict::Compiled);
}

constexpr const char* kComputeStores = "cs_5_0\ndcl_uav_structured u0, 16\ndcl_thread_group 1, 1, 1\n";
constexpr const char* kPixelStores =
    "ps_5_0\ndcl_uav_structured u0, 16\ndcl_input_ps linear v0.x\ndcl_output o0.xyzw\n";

// The stores that a shader's translation leaves, each with the channels it writes.
std::vector<sc::WriteMask> StoresAfterTranslation(const std::string& body, std::vector<sc::Option> options = {},
                                                  const char* head = kComputeStores) {
    const std::string shader = std::string(head) +
                               "dcl_temps 3\n"
                               "mov r0.xyzw, l(1, 2, 3, 4)\n"
                               "mov r1.x, l(7)\n" +
                               body + "ret\n";
    std::vector<sc::WriteMask> stores;
    CheckSettings settings{
        .generation = 6, .passes = std::move(options), .compileOnly = true, .stopAfter = "translate"};
    // The checker asks for the check of global memory's bounds, which keeps each store apart, unless a case asks too.
    if (std::ranges::find(settings.passes, sc::Option::UavBoundsCheckInShader) == settings.passes.end()) {
        settings.passesOff.push_back(sc::Option::UavBoundsCheckInShader);
    }
    settings.atStop = [&](sc::ScCompiler& compiler) {
        for (const sc::ScBlock* block : compiler.GetCfg().Blocks()) {
            for (const sc::ScInst* inst : block->Insts()) {
                if (inst->Is(sc::IrOp::StoreIndexed)) {
                    stores.push_back(inst->writeMask);
                }
            }
        }
    };
    EXPECT_EQ(CheckShader(dxbc::Assemble(shader), settings).verdict, Verdict::Compiled);
    return stores;
}

TEST(VliwCompileTest, StoresToNeighbouringWordsMerge) {
    EXPECT_EQ(StoresAfterTranslation("store_structured u0.x, r1.x, l(0), r0.x\n"
                                     "store_structured u0.x, r1.x, l(4), r0.y\n"
                                     "store_structured u0.xy, r1.x, l(8), r0.zw\n"),
              std::vector{sc::WriteMask("xyzw")});
    // A word that the run has written already, or one too far away, starts a store of its own.
    EXPECT_EQ(StoresAfterTranslation("store_structured u0.xy, r1.x, l(0), r0.xy\n"
                                     "store_structured u0.x, r1.x, l(4), r0.z\n"
                                     "store_structured u0.x, r1.x, l(20), r0.w\n"),
              (std::vector{sc::WriteMask("xy"), sc::WriteMask("x"), sc::WriteMask("x")}));
    // A run that starts between two words has no word that the next store's word lies beside.
    EXPECT_EQ(StoresAfterTranslation("store_structured u0.x, r1.x, l(2), r0.x\n"
                                     "store_structured u0.y, r1.x, l(4), r0.xy\n"),
              (std::vector{sc::WriteMask("x"), sc::WriteMask("y")}));
    // A store of all four words is never merged into, and ends the run before it.
    EXPECT_EQ(StoresAfterTranslation("store_structured u0.x, r1.x, l(0), r0.x\n"
                                     "store_structured u0.xyzw, r1.x, l(32), r0.xyzw\n"
                                     "store_structured u0.x, r1.x, l(4), r0.y\n"),
              (std::vector{sc::WriteMask("x"), sc::WriteMask("xyzw"), sc::WriteMask("x")}));
    // The base written again between the stores, or the stores in two blocks.
    EXPECT_EQ(StoresAfterTranslation("store_structured u0.x, r1.x, l(0), r0.x\n"
                                     "iadd r1.x, r1.x, l(1)\n"
                                     "store_structured u0.x, r1.x, l(4), r0.y\n"),
              (std::vector{sc::WriteMask("x"), sc::WriteMask("x")}));
    EXPECT_EQ(StoresAfterTranslation("store_structured u0.x, r1.x, l(0), r0.x\n"
                                     "if_nz r0.x\n"
                                     "store_structured u0.x, r1.x, l(4), r0.y\n"
                                     "endif\n"),
              (std::vector{sc::WriteMask("x"), sc::WriteMask("x")}));
}

// A store that the shader checks against the view's limit keeps its own, checked, address.
TEST(VliwCompileTest, StoresCheckedAgainstTheLimitDoNotMerge) {
    EXPECT_EQ(StoresAfterTranslation("store_structured u0.x, r1.x, l(0), r0.x\n"
                                     "store_structured u0.x, r1.x, l(4), r0.y\n",
                                     {sc::Option::UavBoundsCheckInShader}),
              (std::vector{sc::WriteMask("x"), sc::WriteMask("x")}));
}

// Merging would move the first store's data past the load, which must see it; past a fence, which orders the first
// store before what follows; or past a discard, after which the lanes that it kills store nothing.
TEST(VliwCompileTest, AnAccessBetweenTwoStoresKeepsThemApart) {
    const struct {
        const char* access;
        const char* head;
    } cases[] = {
        {"ld_structured r2.x, r1.x, l(0), u0.x\n", kComputeStores},
        {"ld_raw r2.x, l(0), u0.x\n", kComputeStores},
        {"store_raw u0.x, l(64), r0.x\n", kComputeStores},
        {"sync_uglobal_g_t\n", kComputeStores},
        {"sync_uglobal\n", kComputeStores},
        {"discard_nz v0.x\n", kPixelStores},
    };
    for (const auto& c : cases) {
        const bool pixel = c.head == kPixelStores;
        const std::vector<sc::WriteMask> stores = StoresAfterTranslation(
            std::string("store_structured u0.x, r1.x, l(0), r0.x\n") + c.access +
                "store_structured u0.x, r1.x, l(4), r0.y\n" + (pixel ? "mov o0.xyzw, r0.xyzw\n" : ""),
            {}, c.head);
        EXPECT_EQ(std::ranges::count(stores, sc::WriteMask("xy")), 0) << c.access;
        EXPECT_GE(stores.size(), 2u) << c.access;
    }
}

// Merged or not, the stores of each thread leave in memory what the program stores, on the simulated GPU.
TEST(VliwCompileTest, MergedStoresWriteWhatTheProgramStores) {
    const std::string head =
        "cs_5_0; dcl_uav_structured u0, 16; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 8, 1, 1; "
        "dcl_temps 3; mov r1.x, vThreadIDInGroupFlattened.x; iadd r0.xyzw, r1.xxxx, l(10, 20, 30, 40); ";
    for (const char* body : {
             "store_structured u0.x, r1.x, l(0), r0.x; store_structured u0.x, r1.x, l(4), r0.y; "
             "store_structured u0.xy, r1.x, l(8), r0.zw",
             "store_structured u0.y, r1.x, l(4), r0.w; store_structured u0.x, r1.x, l(8), r0.x; "
             "store_structured u0.zw, r1.x, l(0), r0.yz",
             "store_structured u0.x, r1.x, l(0), r0.x; xor r1.x, r1.x, l(1); store_structured u0.x, r1.x, l(4), r0.y; "
             "store_structured u0.x, r1.x, l(8), r0.z",
             "store_structured u0.x, r1.x, l(0), r0.x; mov r0.x, l(99); store_structured u0.x, r1.x, l(4), r0.x",
         }) {
        for (uint32_t generation : {1u, 5u}) {
            for (uint32_t level : {0u, 2u}) {
                CheckSettings settings{.generation = generation, .level = level};
                settings.passesOff.push_back(sc::Option::UavBoundsCheckInShader);
                const CheckResult result = CheckShader(dxbc::Assemble(head + body + "; ret"), settings);
                EXPECT_EQ(result.verdict, Verdict::Match)
                    << "generation " << generation << " level " << level << ": " << result.ToString() << "\n"
                    << body;
            }
        }
    }
}

// Checked against the view's limit, the load zeroes what lies past it, and the store writes its second dword on its
// own, at an address of its own check.
TEST(VliwCompileTest, RawLoadsAndStoresAccessGlobalMemory) {
    const char* const shader =
        "cs_5_0\n"
        "dcl_uav_raw u0\n"
        "dcl_thread_group 1, 1, 1\n"
        "dcl_temps 1\n"
        "ld_raw r0.xyzw, l(16), u0.xyzw\n"
        "store_raw u0.xy, l(0), r0.zwxy\n"
        "ret\n";
    for (const bool checked : {false, true}) {
        int loads = 0;
        std::vector<sc::WriteMask> stores;
        std::set<const sc::ScOperand*> addresses;
        CheckSettings settings{.generation = 5, .compileOnly = true, .stopAfter = "translate"};
        if (!checked) {
            settings.passesOff.push_back(sc::Option::UavBoundsCheckInShader);
        }
        settings.atStop = [&](sc::ScCompiler& compiler) {
            for (const sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                for (const sc::ScInst* inst : block->Insts()) {
                    if (inst->Is(sc::IrOp::LoadIndexed)) {
                        ++loads;
                        EXPECT_EQ(inst->SrcKind(1), sc::OperandKind::GlobalMemory);
                    } else if (inst->Is(sc::IrOp::StoreIndexed)) {
                        stores.push_back(inst->writeMask);
                        addresses.insert(inst->SrcValue(2));
                        EXPECT_EQ(inst->DstKind(), sc::OperandKind::GlobalMemory);
                        EXPECT_TRUE(inst->IsRoot());
                    }
                }
            }
        };
        EXPECT_EQ(CheckShader(dxbc::Assemble(shader), settings).verdict, Verdict::Compiled);
        EXPECT_EQ(loads, 1) << checked;
        if (checked) {
            EXPECT_EQ(stores, (std::vector{sc::WriteMask("x"), sc::WriteMask("y")}));
            EXPECT_EQ(addresses.size(), 2u);
        } else {
            EXPECT_EQ(stores, std::vector{sc::WriteMask("xy")});
        }
    }
}

}  // namespace
}  // namespace yub::test

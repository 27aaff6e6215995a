/*
 * Feeds images of random words to the simulated VLIW GPU and its disassembler, on both
 * generations. Each image is first filled with noise; then its leading control-flow words and some
 * of the later blocks are made plausible, and the bindings and registers get small values. A run
 * may end or throw a GpuFault, and the test counts both. Any other exception fails it.
 */
#include <gtest/gtest.h>

#include <random>

#include "sim/vliw/disassembler.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/sim/vliw/program_builder.h"

namespace yub::sim::vliw::test {
namespace {

// Images of random words, their control-flow opcodes mostly drawn from the table so that the runs get past the
// first word: each run ends or stops with a GpuFault, whatever the words say, and each disassembles.
TEST(VliwGpuRandomTest, RandomImagesEndOrStopWithAFault) {
    // The fixed seed makes the sequence, and with it a failing image, come out the same on each
    // run.
    std::mt19937 engine(39);
    const auto random = [&] { return static_cast<uint32_t>(engine()); };
    const auto rows = VliwCfRows();
    uint32_t ended = 0;
    uint32_t faulted = 0;
    for (VliwGeneration generation : {VliwGeneration::First, VliwGeneration::Second}) {
        const VliwFieldAccessors acc(generation);
        for (int run = 0; run < 1500; ++run) {
            std::vector<uint32_t> image(64 + random() % 256);
            for (uint32_t& word : image) {
                word = random();
            }
            // Small addresses, counts and registers, so that clauses and loops land inside the image.
            const uint32_t cfWords = 2 + random() % 12;
            // At most 13 control-flow words of two dwords each are written, 26 dwords in all,
            // which fit even the smallest image of 64.
            for (uint32_t i = 0; i < cfWords; ++i) {
                uint32_t* word = image.data() + i * 2;
                word[0] = random() % (image.size() / 2);
                const uint32_t kind = random() % 4;
                if (kind == 0) {
                    acc.SetClauseOpcode(word, 8 + random() % 8);
                    acc.SetClauseAddr(word, random() % (image.size() / 2));
                    acc.SetClauseCount(word, random() % 8);
                } else {
                    acc.SetCfOpcode(word, rows[random() % rows.size()].Number());
                    acc.SetCfPopCount(word, random() % 3);
                    acc.SetCfCount(word, random() % 4);
                    // The flag is cleared on the earlier words, where random bits could otherwise
                    // end the program at once.
                    acc.SetCfEndOfProgram(word, i + 1 == cfWords);
                }
            }
            // Blocks of four dwords follow the control flow; the bound keeps the last block inside
            // an image whose size is no multiple of four.
            for (size_t i = cfWords * 2; i + 4 <= image.size(); i += 4) {
                if (random() % 2) {
                    acc.SetFetchWord3(image.data() + i, kFetchWord3Filler);
                }
            }
            VliwGpu gpu({.generation = generation,
                         .waveSize = 4,
                         .wavesPerGroup = 1 + static_cast<uint32_t>(random() % 2),
                         .stepLimit = 2000});
            // Three trips, with an index that starts at 0 and grows by 1.
            gpu.Bindings().loopConstants.fill({3, 0, 1});
            gpu.Bindings().constantFile.fill({1, 2, 3, 4});
            gpu.Bindings().constantWritten.fill(true);
            gpu.Bindings().constantBuffers.assign(16, std::vector<Vec4>(64, Vec4{5, 6, 7, 8}));
            gpu.Bindings().vertexBuffers.assign(256, VliwBuffer{std::vector<uint32_t>(64, 9), 4});
            gpu.Bindings().textures.assign(256, VliwTexture{2, 2, std::vector<Vec4>(4, Vec4{1, 1, 1, 1})});
            std::vector<VliwWave> waves;
            for (uint32_t w = 0; w < gpu.Config().wavesPerGroup; ++w) {
                waves.push_back(gpu.NewWave());
                // The stride of 1 to 4 leaves up to three registers in a row unwritten, so
                // programs meet unset registers too.
                for (uint32_t r = 0; r < kVliwRegisterCount; r += 1 + random() % 4) {
                    for (uint32_t lane = 0; lane < 4; ++lane) {
                        waves.back().SetRegister(r, lane, {random() % 16, random() % 16, random() % 16, random() % 16});
                    }
                }
            }
            try {
                gpu.RunGroup(image, waves);
                ++ended;
            } catch (const GpuFault&) {
                ++faulted;
            }
            // The disassembler gets the same image however the run went, including images that the
            // GPU stopped at.
            EXPECT_FALSE(DisassembleVliwProgram(image, generation).empty());
        }
    }
    // Both outcomes occur, so the runs reach past their first words.
    EXPECT_GT(ended, 0u);
    EXPECT_GT(faulted, 0u);
    std::cout << ended << " ended, " << faulted << " stopped\n";
}

}  // namespace
}  // namespace yub::sim::vliw::test

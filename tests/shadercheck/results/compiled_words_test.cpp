// The machine words that the compiler emits for the results table's shaders and for the first random shaders, at
// levels 0 and 2 on generations 13 and 15, are those whose digests the file beside this test holds: a change meant to
// keep the code as it is (one that only makes the compiler quicker, say) is proved to. Each digest is the one that
// `shadercheck --compile-only --words` prints for the shader. A change that is meant to alter the words records them
// again with YUB_RECORD_DIGESTS set (`make record-digests`).

#include <gtest/gtest.h>

#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shadercheck/results/shader_table.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/random_shader.h"
#include "tests/support/driver/output_digest.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

constexpr uint32_t kRandomShaders = 300;

// The digest of the shader's machine code compiled alone, or why there is none.
std::string WordsOf(const std::string& text, const CheckSettings& settings) {
    CheckResult result;
    try {
        result = CheckShader(dxbc::Assemble(text), settings);
    } catch (const dxbc::Error& error) {
        return std::string("unassembled: ") + error.what();
    }
    if (result.figures.codeBytes == 0) {
        return "no machine code";
    }
    std::ostringstream digest;
    digest << std::hex << std::setw(16) << std::setfill('0') << result.figures.codeDigest;
    return digest.str();
}

struct Configuration {
    uint32_t generation;
    uint32_t level;
};

std::ostream& operator<<(std::ostream& out, const Configuration& configuration) {
    return out << "generation " << configuration.generation << " level " << configuration.level;
}

// Each configuration is a test of its own, whose entries of the file are those whose names end in it, so that a
// failure says which one changed.
class CompiledWords : public testing::TestWithParam<Configuration> {};

TEST_P(CompiledWords, AreTheRecordedDigests) {
    const auto [generation, level] = GetParam();
    const std::string where = "/generation-" + std::to_string(generation) + "/level-" + std::to_string(level);
    DigestTable found;
    CheckSettings settings{.generation = generation, .level = level, .compileOnly = true};
    for (const Case& shader : kCases) {
        found[shader.name + where] = WordsOf(TextOf(shader), settings);
    }
    for (settings.seed = 1; settings.seed <= kRandomShaders; ++settings.seed) {
        found["seed-" + std::to_string(settings.seed) + where] = WordsOf(RandomShader(settings.seed), settings);
    }
    DigestTable file = ReadDigestTable(YUB_WORD_DIGESTS);
    DigestTable recorded;
    std::erase_if(file, [&](const auto& entry) {
        const bool here = entry.first.ends_with(where);
        if (here) {
            recorded.insert(entry);
        }
        return here;
    });
    if (RecordingDigests()) {
        file.merge(found);
        WriteDigestTable(YUB_WORD_DIGESTS, file);
        GTEST_SKIP() << "recorded " << found.size() << " digests";
    }
    for (const std::string& change : DigestChanges(recorded, found)) {
        ADD_FAILURE() << change;
    }
}

INSTANTIATE_TEST_SUITE_P(Configurations, CompiledWords,
                         testing::Values(Configuration{13, 0}, Configuration{13, 2}, Configuration{15, 0},
                                         Configuration{15, 2}),
                         [](const auto& info) {
                             return "Generation" + std::to_string(info.param.generation) + "Level" +
                                    std::to_string(info.param.level);
                         });

}  // namespace
}  // namespace yub::test

// The machine words that the compiler emits for the results table's shaders and for the first random shaders, at
// levels 0 and 2 on generations 13 and 15, are those whose digests the file beside this test holds: a change meant to
// keep the code as it is (one that only makes the compiler quicker, say) is proved to. Each digest is the one that
// `shadercheck --compile-only --words` prints for the shader. A change that is meant to alter the words records them
// again with YUB_RECORD_DIGESTS set (`make record-digests`).

#include <gtest/gtest.h>

#include <iomanip>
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

constexpr uint32_t kGenerations[] = {13, 15};
constexpr uint32_t kLevels[] = {0, 2};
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

TEST(CompiledWords, AreTheRecordedDigests) {
    DigestTable found;
    for (const uint32_t generation : kGenerations) {
        for (const uint32_t level : kLevels) {
            // The configuration is in every name, so that a failure says which one changed.
            const std::string where = "/generation-" + std::to_string(generation) + "/level-" + std::to_string(level);
            CheckSettings settings{.generation = generation, .level = level, .compileOnly = true};
            for (const Case& shader : kCases) {
                found[shader.name + where] = WordsOf(TextOf(shader), settings);
            }
            for (settings.seed = 1; settings.seed <= kRandomShaders; ++settings.seed) {
                found["seed-" + std::to_string(settings.seed) + where] = WordsOf(RandomShader(settings.seed), settings);
            }
        }
    }
    if (RecordingDigests()) {
        WriteDigestTable(YUB_WORD_DIGESTS, found);
        GTEST_SKIP() << "recorded " << found.size() << " digests";
    }
    for (const std::string& change : DigestChanges(ReadDigestTable(YUB_WORD_DIGESTS), found)) {
        ADD_FAILURE() << change;
    }
}

}  // namespace
}  // namespace yub::test

#include "tests/support/checker/random_shader.h"

#include "tests/support/checker/random/generator.h"

namespace yub::test {

std::string RandomShader(uint32_t seed) {
    return random::Generator(seed).Generate();
}

std::vector<std::string> RandomShaderSet(uint32_t seed) {
    using random::Stage;
    // Model 4.0 has no hull or domain programs; a set of a vertex and a geometry program is of either model.
    const uint32_t shape = seed % 3;
    const bool tessellates = shape != 0;
    const uint32_t major = !tessellates && seed / 3 % 4 == 3 ? 4 : 5;
    std::vector<random::SetStage> stages = {{.stage = Stage::Vertex, .major = major}};
    if (tessellates) {
        // Integer, fractional odd or fractional even factors by turns; the stages draw nothing for it.
        const char* partitionings[] = {"integer", "fractional_odd", "fractional_even"};
        stages.push_back({.stage = Stage::Hull, .partitioning = partitionings[seed / 3 % 3]});
        stages.push_back({.stage = Stage::Domain});
    }
    if (shape != 1) {
        stages.push_back({.stage = Stage::Geometry, .major = major, .afterTessellation = tessellates});
    }
    // Each stage draws from a seed of its own.
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < stages.size(); ++i) {
        texts.push_back(random::Generator(seed * 4 + i, stages[i]).Generate());
    }
    return texts;
}

std::vector<std::string> RandomPixelShaderSet(uint32_t seed) {
    using random::Stage;
    constexpr uint32_t kFirstSeed = 0x40000000;
    // Every other set is of a vertex, a geometry and a pixel shader, the geometry shader's points at pixel centres
    // and corners; every other one of those draws line strips from such points.
    std::vector<random::SetStage> stages = {{.stage = Stage::Vertex},
                                            {.stage = Stage::Hull},
                                            {.stage = Stage::Domain, .beforePixels = true},
                                            {.stage = Stage::Pixel}};
    if (seed / 4 % 2 == 1) {
        stages = {{.stage = Stage::Vertex},
                  {.stage = Stage::Geometry, .beforePixels = true, .drawsLines = seed / 8 % 2 == 1},
                  {.stage = Stage::Pixel}};
    }
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < stages.size(); ++i) {
        texts.push_back(random::Generator(kFirstSeed + seed * 4 + i, stages[i]).Generate());
    }
    return texts;
}

}  // namespace yub::test

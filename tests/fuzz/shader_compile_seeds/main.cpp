// Writes the first inputs of the compiler's fuzzer into the folder that its argument names: the sample shaders of
// every stage and some random programs of the checker, each in a container, for each generation.

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/checker/random_shader.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"
#include "tools/dxbc/container.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::vector<std::vector<uint32_t>> programs = yub::test::SampleShaders();
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        programs.push_back(yub::dxbc::Assemble(yub::test::RandomShader(seed)));
    }
    unsigned count = 0;
    for (const std::vector<uint32_t>& tokens : programs) {
        const std::vector<std::byte> container =
            yub::dxbc::WriteContainer(yub::dxbc::MakeContainer(yub::dxbc::Decode(tokens)));
        for (uint32_t generation = 0; generation < 4; ++generation) {
            std::ofstream file(folder / ("seed" + std::to_string(count++)), std::ios::binary);
            file.write(reinterpret_cast<const char*>(&generation), sizeof(generation));
            if (!file.write(reinterpret_cast<const char*>(container.data()), container.size())) {
                return 1;
            }
        }
    }
}

// Writes the first inputs of the IL compiler's fuzzer into the folder that its argument names: each layout program
// translated as the checker translates it, for each generation and level.

#include <filesystem>
#include <fstream>

#include "driver/shaderxlate/translate.h"
#include "tests/fuzz/il_compile/layout_programs.h"
#include "tests/support/checker/shader_layout.h"
#include "tools/dxbc/program.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::vector<std::vector<uint32_t>>& programs = yub::test::LayoutPrograms();
    unsigned count = 0;
    for (uint32_t index = 0; index < programs.size(); ++index) {
        const yub::test::ShaderLayout layout(yub::dxbc::Decode(programs[index]));
        yub::IlProgram il;
        const yub::TranslationOptions options{.flags = yub::TranslationFlag::RangeBinding,
                                              .inputLayout = layout.inputElements,
                                              .bindingTable = &layout.bindingTable};
        if (yub::TranslateDxbcToIl(programs[index], options, il) != yub::TranslateStatus::Ok) {
            continue;
        }
        for (uint32_t generation = 0; generation < std::size(yub::test::kFuzzedGenerations); ++generation) {
            // Each level on some generations, so that the seeds stay few.
            const uint32_t choices = generation | (((generation + index) % 3) << 4) | (index << 8);
            std::ofstream file(folder / ("seed" + std::to_string(count++)), std::ios::binary);
            file.write(reinterpret_cast<const char*>(&choices), sizeof(choices));
            if (!file.write(reinterpret_cast<const char*>(il.words.data()), il.words.size() * sizeof(uint32_t))) {
                return 1;
            }
        }
    }
}

// Writes the first inputs of the translator's fuzzer into the folder that its argument names.

#include <filesystem>
#include <fstream>

#include "tests/support/shaderxlate/translation.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    unsigned count = 0;
    for (std::vector<uint32_t> words : yub::test::SampleShaders()) {
        words.insert(words.begin(), static_cast<uint32_t>(yub::TranslationFlag::RangeBinding));
        std::ofstream file(folder / ("seed" + std::to_string(count++)), std::ios::binary);
        if (!file.write(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t))) {
            return 1;
        }
    }
}

// Checks that shaders compile and compute what Direct3D says they compute.

#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>

#include "tests/support/checker/check.h"
#include "tests/support/checker/random_shader.h"
#include "tools/dxbc/assembler.h"
#include "tools/dxbc/container.h"

namespace yub::test {
namespace {

constexpr const char* kUsage =
    "usage: shadercheck [--generation 13..16] [--level 0..2] [--seed N] [--compile-only] [--time] [--dump]\n"
    "                   [--device-translator]\n"
    "                   [--vector-registers N] [--scalar-registers N] (FILE... | --random COUNT)\n"
    "A FILE is a DXBC container or assembly text.\n";

struct Options {
    CheckSettings settings{.generation = 0};
    bool showsTimes = false;
    uint32_t randomCount = 0;
    std::vector<std::string> files;
};

std::optional<Options> ParseOptions(std::span<char*> arguments) {
    Options options;
    CheckSettings& settings = options.settings;
    const std::map<std::string_view, uint32_t*> numbers{{"--generation", &settings.generation},
                                                        {"--level", &settings.level},
                                                        {"--seed", &settings.seed},
                                                        {"--vector-registers", &settings.vectorRegisterLimit},
                                                        {"--scalar-registers", &settings.scalarRegisterLimit},
                                                        {"--random", &options.randomCount}};
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (numbers.contains(argument)) {
            if (++i == arguments.size() || !(std::istringstream(arguments[i]) >> *numbers.at(argument))) {
                return std::nullopt;
            }
        } else if (argument == "--compile-only") {
            settings.compileOnly = true;
        } else if (argument == "--time") {
            options.showsTimes = true;
        } else if (argument == "--device-translator") {
            settings.deviceTranslator = true;
        } else if (argument == "--dump") {
            settings.dump = &std::cout;
        } else if (argument.starts_with("--")) {
            return std::nullopt;
        } else {
            options.files.emplace_back(argument);
        }
    }
    bool knowsGeneration = settings.generation == 0 || (settings.generation >= 13 && settings.generation <= 16);
    bool hasWork = options.files.empty() != (options.randomCount == 0);
    return knowsGeneration && settings.level <= 2 && hasWork ? std::optional(options) : std::nullopt;
}

std::vector<uint32_t> ReadShader(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw dxbc::Error("cannot be read");
    }
    std::string contents(std::istreambuf_iterator<char>(file), {});
    auto bytes = std::as_bytes(std::span(contents));
    return dxbc::IsContainer(bytes) ? dxbc::ReadContainer(bytes).tokens : dxbc::Assemble(contents);
}

class Report {
public:
    explicit Report(bool showsTimes) : showsTimes_(showsTimes) {}

    // False if the shader is wrong.
    bool Check(const std::string& name, const std::function<std::vector<uint32_t>()>& load,
               const CheckSettings& settings) {
        std::cout << name << ": " << (settings.dump ? "\n" : "") << std::flush;
        CheckResult result;
        try {
            result = settings.generation ? CheckShader(load(), settings) : CheckOnAllGenerations(load(), settings);
        } catch (const dxbc::Error& error) {
            result = {Verdict::Failed, error.what()};
        }
        std::cout << result.ToString();
        if (const CompileFigures& figures = result.figures; showsTimes_ && figures.codeBytes > 0) {
            std::cout << std::fixed << std::setprecision(0) << "; translation " << figures.translationMicroseconds
                      << " us, compilation " << figures.compileMicroseconds << " us, " << figures.codeBytes
                      << " bytes, " << figures.vectorRegisters << " vector and " << figures.scalarRegisters
                      << " scalar registers";
        }
        std::cout << std::endl;
        ++counts_[std::min(result.verdict, Verdict::Mismatch)];
        return !result.IsWrong();
    }

    int Finish() {
        std::cout << counts_[Verdict::Match] << " match, " << counts_[Verdict::Compiled] << " compiled, "
                  << counts_[Verdict::Refused] << " refused, " << counts_[Verdict::Mismatch] << " wrong\n";
        return counts_[Verdict::Mismatch] > 0;
    }

private:
    bool showsTimes_;
    std::map<Verdict, int> counts_;
};

int Run(const Options& options) {
    Report report(options.showsTimes);
    for (const std::string& path : options.files) {
        report.Check(
            path, [&] { return ReadShader(path); }, options.settings);
    }
    CheckSettings settings = options.settings;
    for (uint32_t i = 0; i < options.randomCount; ++i, ++settings.seed) {
        std::string text = RandomShader(settings.seed);
        if (!report.Check(
                "seed " + std::to_string(settings.seed), [&] { return dxbc::Assemble(text); }, settings)) {
            std::cout << text;
        }
    }
    return report.Finish();
}

}  // namespace
}  // namespace yub::test

int main(int argc, char** argv) {
    auto options = yub::test::ParseOptions({argv + 1, argv + argc});
    if (!options) {
        std::cerr << yub::test::kUsage;
        return 2;
    }
    return yub::test::Run(*options);
}

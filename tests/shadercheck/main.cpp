// Checks that shaders compile and compute what Direct3D says they compute.

#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "compiler/core/option_set.h"
#include "compiler/mc/isa/mc_op_table.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/mcpasses/register_budget.h"
#include "compiler/patterns/library.h"
#include "platform/registry_control.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/random_shader.h"
#include "tests/support/driver/driver_check.h"
#include "tools/dxbc/assembler.h"
#include "tools/dxbc/container.h"

namespace yub::test {
namespace {

// Of the random seeds through the driver, those that also make a set ending in a pixel shader.
constexpr uint32_t kPixelSetEvery = 4;

// Printed on standard output for --help and on standard error when ParseOptions refuses the
// arguments. The adjacent literals join into one string with nothing between them, so a line ends
// just where a literal holds \n.
constexpr const char* kUsage =
    "usage: shadercheck --help\n"
    "       shadercheck [--generation 1..6 | 13..16] [--level 0..2] [--back-end] [--pass NAME]...\n"
    "                   [--without-pass NAME]... [--option N]... [--keep-calls] [--seed N]\n"
    "                   [--compile-only] [--time] [--memory-latency N] [--dump] [--words]\n"
    "                   [--il-comments] [--device-translator | --driver [--set]]\n"
    "                   [--vector-registers N] [--scalar-registers N] (FILE... | --random COUNT)\n"
    "A FILE is a DXBC container or assembly text. Without --generation generations 13 to 16 are checked (a VLIW\n"
    "generation only when it is named); where one is wrong or they differ, the line ends with how each fared.\n"
    "--level 1 and 2 run every pass of the level that is built, and leave out the others.\n"
    "--back-end adds the back end's built level-2 passes to the middle end of --level.\n"
    "--pass NAME turns on the pass of the compiler option NAME (as in compiler/core/option.h, say\n"
    "PreferCopySources) beside what the level runs; a pass that is not built fails every shader.\n"
    "--without-pass NAME leaves that pass out, whatever the level.\n"
    "--option N turns on compiler option N (its number in compiler/core/option.h, say 204 for\n"
    "UavSyncWorkaround) on every generation, as --pass does: for the options that --pass does not name.\n"
    "One that only chips of the other road take (VLIW or machine) is refused there.\n"
    "--keep-calls inlines no subroutine: each is compiled as a routine of its own, which its callers call.\n"
    "--driver runs compute, vertex, pixel, geometry, hull and domain shaders through the driver, a vertex\n"
    "shader in a draw of points whose outputs stream out, a pixel shader in a draw of a triangle for each quad\n"
    "of the checker's block (and, where its coverage mask beside a depth or its samples would stay unseen, in a\n"
    "draw of four samples a pixel without a depth target), a geometry shader in a draw of its input primitives whose "
    "streams stream out, a\n"
    "hull or domain shader in a draw of patches with a domain or hull shader made for it, whose primitives a\n"
    "geometry shader streams out:\n"
    "each FILE on every adapter model of one GPU; with --random, COUNT of those shaders, each on one of those\n"
    "models in turn, each followed by a random shader set of its seed (as --set takes it) on the next model: a\n"
    "vertex shader and a geometry shader, a hull and a domain shader, or all four, each stage reading what the\n"
    "one before wrote (the hull shader's partitioning integer, fractional odd or fractional even by turns), and\n"
    "every fourth seed by a set that ends in a pixel shader on the model after (a vertex,\n"
    "a hull and a domain shader, or a vertex and a geometry shader of points or of lines, before it). The driver\n"
    "compiles at its own level (2),\n"
    "or at that of --level, which it is given as its setting.\n"
    "--set (with --driver) takes the FILEs as one shader set, a shader of each stage: a vertex shader or none, a\n"
    "hull and a domain shader or none, a geometry shader or none, and a pixel shader or none, drawn through one\n"
    "pipeline on every adapter model. What the last stage before the rasteriser writes streams out (a domain\n"
    "shader's through a geometry shader made to pass each primitive through) and is compared with what the\n"
    "reference computes through the same stages; a pixel shader draws that stage's triangles, lines or points\n"
    "into a target of 8 by 8 pixels, and its depth or stencil reference into a depth-stencil target, compared\n"
    "with the reference's\n"
    "rasterisation of them (clipped as Direct3D clips) and its invocations of the pixel shader.\n"
    "--time adds, for each shader and in total over the run: the time of translation and compilation, the\n"
    "bytes and instructions of the machine code (with a geometry shader's copy shader), the instructions the\n"
    "simulated GPU executed over all waves of the run on ordinary inputs (0 unless it matched; an s_nop counts\n"
    "once), the vector and scalar registers a wave is given, the scratch bytes of each thread and the LDS\n"
    "bytes of each group, and what the simulated GPU's timing model makes of the run on ordinary inputs: the\n"
    "cycles of a dispatch that gives each SIMD twice the waves it can hold at most (20), the cycles of it in\n"
    "which a SIMD could issue nothing, the waves that a SIMD holds at once and the vector-memory loads it issued\n"
    "(0 unless it matched), and how many more draws of inputs the trials took where a draw left the reference\n"
    "too many branches open or the run undefined (the verdict names the draw compared). On generations 1 to 6\n"
    "it adds the ALU groups of the microcode and its control-flow words, to the one that ends the program (with\n"
    "a geometry shader's copy program). With --driver, which compiles for itself, it adds only the draws, those\n"
    "of every adapter model that a shader ran on.\n"
    "--memory-latency sets the cycles after which a vector-memory access completes there (400 unless given).\n"
    "Without --generation they are those of the generation whose result is shown.\n"
    "--pattern-reach adds, for each peephole pattern, its source nodes' opcodes and how far the pass's tries of\n"
    "it got: the root fitting an instruction, stopped by the option gate, each node fitting, the whole shape\n"
    "bound, the target opcodes there, the Check accepting, and where binding failed (by PeepholeMismatch); and\n"
    "how many instructions of each opcode the pass's matching began with.\n"
    "--il-comments has the translator put the text of each instruction before its IL, as for a debug build,\n"
    "which must leave the machine code as it is (not with --driver, which translates for itself).\n"
    "--words adds a digest of the machine code, the same wherever the same words are emitted; it needs\n"
    "--generation.\n"
    "Generations 1 to 6 have the VLIW back end: their programs run on the simulated VLIW GPU, which runs vertex,\n"
    "pixel, compute, hull, domain and geometry shaders (the last with their copy programs), and a program that\n"
    "their compiler does not take is counted as refused, with its cause.\n";

// What ParseOptions makes of the command line. What a check itself needs goes into `settings`; the
// other fields steer Run and Report: which road to take and what to print.
struct Options {
    // Generation 0 stands for none named, and Report::Check then compares all generations. The
    // other settings keep the defaults of CheckSettings.
    CheckSettings settings{.generation = 0};
    bool showsTimes = false;
    bool showsWords = false;
    bool showsReach = false;
    bool throughDriver = false;
    bool isSet = false;
    // Kept apart from the level's value, because naming the default level differs from naming
    // none: the driver is given a level just when this is set.
    bool givesLevel = false;
    // 0 means that no random shaders are asked for, so `--random 0` counts as leaving the option
    // out.
    uint32_t randomCount = 0;
    std::vector<std::string> files;
};

// Reads the arguments in one pass and judges combinations afterwards, so the order of options does
// not matter. A number given twice keeps the last value, while passes and files add up in the
// order given. Nothing is printed here: an empty result tells main to show the usage.
std::optional<Options> ParseOptions(std::span<char*> arguments) {
    Options options;
    CheckSettings& settings = options.settings;
    // Ties each numeric option to the field it fills, so that one branch of the loop reads them
    // all. The pointers lead into the local `options`, which therefore has to stay in place until
    // parsing is over.
    const std::map<std::string_view, uint32_t*> numbers{{"--generation", &settings.generation},
                                                        {"--level", &settings.level},
                                                        {"--seed", &settings.seed},
                                                        {"--vector-registers", &settings.vectorRegisterLimit},
                                                        {"--scalar-registers", &settings.scalarRegisterLimit},
                                                        {"--memory-latency", &settings.memoryLatency},
                                                        {"--random", &options.randomCount}};
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (numbers.contains(argument)) {
            // Steps on to the value and tests for the end before reading it, so an option that
            // comes last without its number is refused. Text that does not begin with a number is
            // refused too.
            if (++i == arguments.size() || !(std::istringstream(arguments[i]) >> *numbers.at(argument))) {
                return std::nullopt;
            }
            options.givesLevel = options.givesLevel || argument == "--level";
        } else if (argument == "--pass") {
            // The end test comes before the lookup, and a missing NAME gives the same null as a
            // failed lookup, so one test below covers both.
            const sc::PassRow* row = ++i < arguments.size() ? sc::FindPassRow(arguments[i]) : nullptr;
            if (!row) {
                return std::nullopt;
            }
            settings.passes.push_back(row->option);
        } else if (argument == "--without-pass") {
            const sc::PassRow* row = ++i < arguments.size() ? sc::FindPassRow(arguments[i]) : nullptr;
            if (!row) {
                return std::nullopt;
            }
            settings.passesOff.push_back(row->option);
        } else if (argument == "--option") {
            uint32_t number = 0;
            // The bound is tested before the number is cast to an Option below, so no value from
            // kOptionCount upwards reaches the list of passes.
            if (++i == arguments.size() || !(std::istringstream(arguments[i]) >> number) ||
                number >= sc::kOptionCount) {
                return std::nullopt;
            }
            // Joins the list that --pass fills, so the checks see no difference between an option
            // given by name and one given by number.
            settings.passes.push_back(static_cast<sc::Option>(number));
        } else if (argument == "--keep-calls") {
            // A shorthand: the list of passes to leave out gets InlineCalls, as --without-pass
            // would add it.
            settings.passesOff.push_back(sc::Option::InlineCalls);
        } else if (argument == "--back-end") {
            settings.backEndAtLevel2 = true;
        } else if (argument == "--compile-only") {
            settings.compileOnly = true;
        } else if (argument == "--time") {
            options.showsTimes = true;
            // Two flags are needed: this one asks the check to measure, while showsTimes has
            // Report print and add up the figures.
            settings.timed = true;
        } else if (argument == "--words") {
            options.showsWords = true;
        } else if (argument == "--device-translator") {
            settings.deviceTranslator = true;
        } else if (argument == "--il-comments") {
            settings.ilComments = true;
        } else if (argument == "--pattern-reach") {
            options.showsReach = true;
        } else if (argument == "--driver") {
            options.throughDriver = true;
        } else if (argument == "--set") {
            options.isSet = true;
        } else if (argument == "--dump") {
            // The pointer also serves as the flag for dumping: Report::Run breaks the line after
            // the name when it is set, and the test for the driver below wants it null.
            settings.dump = &std::cout;
        } else if (argument.starts_with("--")) {
            // An unknown option ends the parse instead of passing for a file name. A file whose
            // name begins with two dashes can still be given with a path before it, such as
            // ./--name.
            return std::nullopt;
        } else {
            options.files.emplace_back(argument);
        }
    }
    bool isVliw = settings.generation >= 1 && settings.generation <= 6;
    // Accepts 0, 1 to 6 and 13 to 16; a number between the two ranges, say 9, is refused.
    bool knowsGeneration =
        settings.generation == 0 || isVliw || (settings.generation >= 13 && settings.generation <= 16);
    // True for exactly one kind of work. Files alone give false != true, which holds; files with
    // --random 5 give false != false, and neither kind gives true != true, so both are refused.
    bool hasWork = options.files.empty() != (options.randomCount == 0);
    // A set is made of the named files and drawn by the driver, so --set needs --driver and
    // excludes --random.
    bool setsFitTheRoad = !options.isSet || (options.throughDriver && options.randomCount == 0);
    // The driver chooses its passes itself.
    bool drivesAlone = !options.throughDriver ||
                       (!settings.deviceTranslator && !settings.ilComments && !settings.compileOnly && !settings.dump &&
                        !settings.backEndAtLevel2 && settings.passes.empty() && settings.passesOff.empty());
    // Through the driver, or on all generations, the result shown is not that of one compile.
    bool hasOneCompile = !options.showsWords || (settings.generation != 0 && !options.throughDriver);
    return knowsGeneration && settings.level <= 2 && hasWork && drivesAlone && hasOneCompile && setsFitTheRoad
               ? std::optional(options)
               : std::nullopt;
}

// Gives the shader's tokens from either kind of input, told apart by content and not by the file's
// extension. It throws dxbc::Error for a file that cannot be opened, so it should be called inside
// the function handed to Report, which turns the error into a failed verdict and lets the run go
// on.
std::vector<uint32_t> ReadShader(const std::string& path) {
    // Binary mode keeps Windows from translating line ends, which would alter the bytes of a
    // container.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw dxbc::Error("cannot be read");
    }
    // The empty braces make the end-of-stream iterator, so the whole file is read; an empty file
    // gives an empty string.
    std::string contents(std::istreambuf_iterator<char>(file), {});
    // A view of `contents`, not a copy: the string must stay alive and unchanged while `bytes` is
    // in use.
    auto bytes = std::as_bytes(std::span(contents));
    return dxbc::IsContainer(bytes) ? dxbc::ReadContainer(bytes).tokens : dxbc::Assemble(contents);
}

// Shared by the line of a shader, the figures text and the driver's total, so that the wording
// stays the same in all three.
constexpr const char* kMoreDraws = " more draws of inputs";

// Prints a line for each check and gathers the totals. Check and Run may be called any number of
// times, and Finish once at the end, as it prints the sums and yields the exit status. Check is a
// thin layer that builds a function for Run, where the verdicts are counted.
class Report {
public:
    Report(bool showsTimes, bool showsWords, bool showsReach, bool throughDriver)
        : showsTimes_(showsTimes), showsWords_(showsWords), showsReach_(showsReach), throughDriver_(throughDriver) {
        // Set in the constructor, before a check can compile anything, so that ShowReach finds
        // counts for the whole run.
        sc::CountPeepholeReach(showsReach);
    }

    // False if the shader is wrong.
    // `check` is CheckShader's kind of function, and by default the one that the settings ask for.
    bool Check(const std::string& name, const std::function<std::vector<uint32_t>()>& load,
               const CheckSettings& settings,
               std::function<CheckResult(std::span<const uint32_t>, const CheckSettings&)> check = {}) {
        // An empty function means the caller has no wish of its own: a named generation is then
        // checked alone, and generation 0 goes to CheckOnAllGenerations.
        if (!check) {
            check = [](std::span<const uint32_t> tokens, const CheckSettings& settings) {
                return settings.generation ? CheckShader(tokens, settings) : CheckOnAllGenerations(tokens, settings);
            };
        }
        // The shader is loaded inside the lambda, not before it, so that a dxbc::Error from
        // reading or assembling is caught in Run. Capturing by reference works because Run calls
        // the lambda before it returns.
        return Run(name, settings, [&] { return check(load(), settings); });
    }

    // False if the result of `run`, which may read shaders and throw a dxbc::Error, is wrong.
    bool Run(const std::string& name, const CheckSettings& settings, const std::function<CheckResult()>& run) {
        // Flushed before the check starts, so that the name is already visible while a long check
        // runs or if the process dies in it. With a dump the line is broken, so that the dumped
        // text starts on a line of its own.
        std::cout << name << ": " << (settings.dump ? "\n" : "") << std::flush;
        CheckResult result;
        try {
            result = run();
        } catch (const dxbc::Error& error) {
            // Replaces the whole result, so the figures fall back to their defaults. Other kinds
            // of exception are not caught here and leave Run.
            result = {Verdict::Failed, error.what()};
        }
        std::cout << result.ToString();
        // A code size above 0 marks a result that carries the figures of a compile. `figures`
        // stays in scope in the else branch, which reads the redraws from it.
        if (const CompileFigures& figures = result.figures; showsTimes_ && figures.codeBytes > 0) {
            std::cout << "; " << FiguresText(figures);
            totals_ += figures;
            ++compiles_;
        } else if (showsTimes_ && throughDriver_) {
            // The driver compiles for itself: of its checks only the draws of inputs are counted.
            std::cout << "; " << figures.inputRedraws << kMoreDraws;
            driverRedraws_ += figures.inputRedraws;
            ++driverChecks_;
        }
        // Sixteen hexadecimal digits with leading zeros, so that digests line up and compare as
        // text: 0xab1 prints as 0000000000000ab1. The base and the fill character stay set on
        // std::cout until changed, hence the reset; the width applies to one output and needs
        // none.
        if (showsWords_ && result.figures.codeBytes > 0) {
            std::cout << "; words " << std::hex << std::setw(16) << std::setfill('0') << result.figures.codeDigest
                      << std::dec << std::setfill(' ');
        }
        std::cout << std::endl;
        // Verdicts that come after Mismatch in the enumeration are counted as Mismatch, which
        // Finish prints as "wrong" and turns into the exit status. This rests on the order of the
        // enumerators, so a new verdict has to be placed with that in mind.
        ++counts_[std::min(result.verdict, Verdict::Mismatch)];
        // Of the shaders that matched: one that was not compared at all is counted as compiled alone.
        edgeValuesNotCompared_ += result.verdict == Verdict::Match && !result.edgeValuesNotCompared.empty();
        // Taken from the result itself, not from the counts. Run uses it to decide whether to
        // print the text of a random shader.
        return !result.IsWrong();
    }

    // Prints the sums of the run and returns the exit status of the process: 1 if a check was
    // counted as wrong, otherwise 0. Refused and merely compiled shaders do not make the run fail.
    int Finish() {
        // Indexing the map adds a zero for a verdict that did not occur, so it prints as 0; this
        // is also why the method cannot be const.
        std::cout << counts_[Verdict::Match] << " match, " << counts_[Verdict::Compiled] << " compiled, "
                  << counts_[Verdict::Refused] << " refused, " << counts_[Verdict::Mismatch] << " wrong";
        if (edgeValuesNotCompared_ > 0) {
            std::cout << "; " << edgeValuesNotCompared_ << " not compared on edge values";
        }
        std::cout << "\n";
        std::string fired;
        // Patterns that did not fire are skipped. Pattern 12 fired three times adds " 12:3", and
        // if nothing fired the string stays empty and its line is left out below.
        for (uint32_t pattern = 0; pattern < sc::kPeepholePatternCount; ++pattern) {
            if (const uint32_t times = sc::PeepholeFiredInProcess(pattern)) {
                fired += " " + std::to_string(pattern) + ":" + std::to_string(times);
            }
        }
        if (const sc::RegisterBudgetTotals budget = sc::RegisterBudgetInProcess(); budget.shaders != 0) {
            std::cout << "register budget: " << budget.shaders << " shaders reached it, " << budget.promotedShaders
                      << " promoted " << budget.slotsPromoted << " private arrays (" << budget.accessesRemoved
                      << " accesses removed, " << budget.selectChains << " select chains, " << budget.indexedAccesses
                      << " indexed accesses), " << budget.scratchReleased << " left no private memory\n";
        }
        if (!fired.empty()) {
            std::cout << "peephole patterns applied (pattern:times):" << fired << '\n';
        }
        if (showsReach_) {
            ShowReach();
        }
        // Without the driver this line appears even for 0 compiles. With it the line appears just
        // when some check brought compile figures, since the driver's own total follows.
        if (showsTimes_ && (compiles_ > 0 || !throughDriver_)) {
            std::cout << "total of " << compiles_ << " compiles: " << FiguresText(totals_) << '\n';
        }
        if (showsTimes_ && throughDriver_) {
            std::cout << "total of " << driverChecks_ << " checks through the driver: " << driverRedraws_ << kMoreDraws
                      << '\n';
        }
        // The comparison gives a bool, which converts to the exit status 0 or 1.
        return counts_[Verdict::Mismatch] > 0;
    }

private:
    // Prints a line for each pattern row, then the opcodes that the pass met. The counters belong
    // to the process, not to this report, so they cover whatever has been compiled so far and this
    // has to run after the checks.
    static void ShowReach() {
        const std::span<const sc::PatternRow> rows = sc::PeepholePatternRows();
        for (const sc::PatternRow& row : rows) {
            const sc::PeepholeReach reach = sc::PeepholeReachInProcess(row.number);
            std::cout << "pattern " << row.number << ": fired " << sc::PeepholeFiredInProcess(row.number) << "; root "
                      << reach.rootFits << " (gated " << reach.gated << "); nodes";
            for (uint32_t node = 0; node < row.numSrc; ++node) {
                // The last source node is the root, whose count is kept in rootFits and not in
                // nodeFits. With three source nodes, nodes 0 and 1 come from nodeFits and node 2
                // shows rootFits.
                std::cout << (node ? "," : " ") << (node + 1 == row.numSrc ? reach.rootFits : reach.nodeFits[node]);
            }
            std::cout << "; shape " << reach.shapeFits << "; targets " << reach.targetsAvailable << "; accepted "
                      << reach.accepted << ";" << (row.optionGated ? " gated;" : "") << " phase " << int(row.phase)
                      << "; mismatches";
            for (size_t why = 0; why < reach.mismatches.size(); ++why) {
                std::cout << (why ? "," : " ") << reach.mismatches[why];
            }
            std::cout << "; ops";
            for (uint32_t node = 0; node < row.numSrc; ++node) {
                std::cout << " n" << node << "=";
                // The opcode list of a node ends at the first ScOpUnknown or, when it is full, at
                // the end of the array. The bound is tested first so that a full list is not read
                // past its end.
                for (size_t k = 0; k < row.src[node].ops.size() && row.src[node].ops[k] != sc::McOp::ScOpUnknown; ++k) {
                    std::cout << (k ? "|" : "") << sc::OpInfo(row.src[node].ops[k]).mnemonic;
                }
            }
            std::cout << '\n';
        }
        std::cout << "opcodes at the peephole pass:";
        for (uint32_t op = 0; op < sc::kMcOpCount; ++op) {
            // Opcodes with a count of 0 are left out, which keeps the line to what the shaders
            // contained.
            if (const uint32_t seen = sc::PeepholeOpcodeSeenInProcess(static_cast<sc::McOp>(op))) {
                std::cout << ' ' << sc::OpInfo(static_cast<sc::McOp>(op)).mnemonic << ':' << seen;
            }
        }
        std::cout << '\n';
    }

    // Words the figures of one shader and the totals of the run alike. It writes to a stream of
    // its own, so the number format set here does not leak into std::cout.
    static std::string FiguresText(const CompileFigures& figures) {
        std::ostringstream text;
        // Fixed notation with no decimals rounds floating-point figures to whole numbers and keeps
        // large sums out of exponent form; integers are not affected.
        text << std::fixed << std::setprecision(0) << "translation " << figures.translationMicroseconds
             << " us, compilation " << figures.compileMicroseconds << " us, " << figures.codeBytes << " bytes, "
             << figures.staticInstructions << " instructions, " << figures.dynamicInstructions << " executed, "
             << figures.vectorRegisters << " vector and " << figures.scalarRegisters << " scalar registers, "
             << figures.scratchBytes << " scratch bytes, " << figures.ldsBytes << " LDS bytes, " << figures.cycles
             << " cycles, " << figures.stallCycles << " stall cycles, " << figures.wavesPerSimd << " waves per SIMD, "
             << figures.vectorMemoryLoads << " vector-memory loads, " << figures.inputRedraws << kMoreDraws;
        // A count of control-flow words above 0 marks figures of VLIW microcode; for other code
        // the two extra figures are left out.
        if (figures.controlFlowWords > 0) {
            text << ", " << figures.aluGroups << " ALU groups, " << figures.controlFlowWords << " control-flow words";
        }
        return text.str();
    }

    bool showsTimes_;
    bool showsWords_;
    bool showsReach_;
    bool throughDriver_;
    // Keyed by the verdict after it has been capped at Mismatch, so the sum of the entries is the
    // number of checks run.
    std::map<Verdict, int> counts_;
    // The sum over the results that `compiles_` counts. Both advance together, and just when times
    // are shown.
    CompileFigures totals_;
    uint32_t compiles_ = 0;
    // Counts matched shaders whose result names a reason for not comparing edge values. They
    // remain in the count of matches as well.
    int edgeValuesNotCompared_ = 0;
    // Advances with `driverRedraws_` when times are shown and a check through the driver brought
    // no compile figures, so a check is counted either here or in `compiles_`, not in both.
    uint32_t driverChecks_ = 0;
    uint64_t driverRedraws_ = 0;
};

// Takes one of three roads: the files as one set, the files one by one, or random shaders from
// consecutive seeds. It relies on ParseOptions having let through either files or a random count,
// so one of the two loops below has nothing to do. The result is the exit status from
// Report::Finish.
int Run(const Options& options) {
    if (options.throughDriver && options.givesLevel) {
        // Written before the first check, because the driver picks its level itself and can be
        // told only through its setting. Without --level nothing is written, and whatever the
        // setting already holds stays in force.
        platform::SetRegistryString(sim::GpuRegistryKey() + "\\ZUF", "ShaderCompileLevel",
                                    std::to_string(options.settings.level));
    }
    Report report(options.showsTimes, options.showsWords, options.showsReach, options.throughDriver);
    using Checker = std::function<CheckResult(std::span<const uint32_t>, const CheckSettings&)>;
    // Hands on just the seed. The other settings of a compile have no way through the driver,
    // which is why ParseOptions refuses many of them beside --driver.
    const Checker onAllAdapters = [](std::span<const uint32_t> tokens, const CheckSettings& settings) {
        return CheckThroughDriverOnAllAdapters(tokens, settings.seed);
    };
    // The set is a single check under one name, such as "a.txt + b.txt", and so gives one verdict
    // for all its files.
    if (options.isSet) {
        std::string name;
        for (const std::string& path : options.files) {
            name += (name.empty() ? "" : " + ") + path;
        }
        report.Run(name, options.settings, [&] {
            std::vector<std::vector<uint32_t>> stages;
            // The files are read inside the function given to Report::Run, so one file that cannot
            // be read fails the whole set with a reported error instead of ending the program.
            for (const std::string& path : options.files) {
                stages.push_back(ReadShader(path));
            }
            return CheckSetThroughDriverOnAllAdapters(stages, options.settings.seed);
        });
        return report.Finish();
    }
    for (const std::string& path : options.files) {
        // The empty Checker leaves the choice to Report::Check, which goes by the generation in
        // the settings.
        report.Check(
            path, [&] { return ReadShader(path); }, options.settings,
            options.throughDriver ? onAllAdapters : Checker());
    }
    // The adapter models of one GPU, for random shaders to take in turn.
    std::vector<const sim::AdapterModel*> models;
    // The table must hold at least one model with a single GPU: the loop below takes indices
    // modulo the size of this list, and an empty list would mean a division by zero.
    for (const sim::AdapterModel& model : sim::kAdapterModels) {
        if (model.gpuCount == 1) {
            models.push_back(&model);
        }
    }
    // A copy, because the loop moves the seed on while `options` is const.
    CheckSettings settings = options.settings;
    // The loop ends by `checked`, which the body increments, while its step moves the seed. Every
    // `continue` below therefore still goes on to the next seed. `--seed 7 --random 3` checks
    // seeds 7, 8 and 9.
    for (uint32_t checked = 0; checked < options.randomCount; ++settings.seed) {
        std::string text = RandomShader(settings.seed);
        std::string name = "seed " + std::to_string(settings.seed);
        Checker check;
        if (options.throughDriver) {
            // Uses the count before its increment. With five models, the first seed's shader runs
            // on model 0 and the second seed's on model 1, wrapping to 0 at the sixth.
            const sim::AdapterModel& model = *models[checked % models.size()];
            name += " on " + std::string(model.name);
            // The capture refers to an element of kAdapterModels, not to a local copy, so it stays
            // valid for the whole check. The lambda's own `settings` hides the outer one but
            // receives the same values from Report::Check.
            check = [&model](std::span<const uint32_t> tokens, const CheckSettings& settings) {
                return CheckThroughDriver(tokens, model, settings.seed);
            };
        }
        // Incremented before the sets are made, so that the index below already points to the
        // following model. The sets themselves do not count towards --random.
        ++checked;
        // The text is assembled inside the check, so an assembler error counts against this seed.
        // The source of a wrong shader is printed after its verdict, since there is no file to
        // look it up in.
        if (!report.Check(
                name, [&] { return dxbc::Assemble(text); }, settings, check)) {
            std::cout << text;
        }
        if (!options.throughDriver) {
            continue;
        }
        // Through the driver each seed also makes a shader set, which the next adapter model draws.
        const std::vector<std::string> texts = RandomShaderSet(settings.seed);
        const sim::AdapterModel& model = *models[checked % models.size()];
        const bool right =
            report.Run("seed " + std::to_string(settings.seed) + " set on " + std::string(model.name), settings, [&] {
                // Assembled stage by stage in the order RandomShaderSet gives them; an error in
                // one stage fails the set as a whole.
                std::vector<std::vector<uint32_t>> stages;
                for (const std::string& stage : texts) {
                    stages.push_back(dxbc::Assemble(stage));
                }
                return CheckSetThroughDriver(stages, model, settings.seed);
            });
        // Prints all the stages, because the verdict is on the set and does not single out a
        // shader here.
        if (!right) {
            for (const std::string& stage : texts) {
                std::cout << stage;
            }
        }
        // Every fourth seed also makes a set that ends in a pixel shader, which the model after that draws.
        if (settings.seed % kPixelSetEvery != 0) {
            continue;
        }
        // The choice goes by the seed and not by the position in the run, so a seed makes the same
        // shaders wherever the run starts. Seed 8 alone makes a pixel set, while seeds 9 to 11
        // make none.
        const std::vector<std::string> pixelTexts = RandomPixelShaderSet(settings.seed);
        // `checked` was already incremented, so this is two models after the one that ran the
        // single shader. With five models the first seed uses 0 for its shader, 1 for its set and
        // 2 for its pixel set if it has one.
        const sim::AdapterModel& pixelModel = *models[(checked + 1) % models.size()];
        const bool pixelRight = report.Run(
            "seed " + std::to_string(settings.seed) + " pixel set on " + std::string(pixelModel.name), settings, [&] {
                std::vector<std::vector<uint32_t>> stages;
                for (const std::string& stage : pixelTexts) {
                    stages.push_back(dxbc::Assemble(stage));
                }
                return CheckSetThroughDriver(stages, pixelModel, settings.seed);
            });
        if (!pixelRight) {
            for (const std::string& stage : pixelTexts) {
                std::cout << stage;
            }
        }
    }
    return report.Finish();
}

}  // namespace
}  // namespace yub::test

// Exits with 0 when nothing was wrong or help was asked for, 1 when a check was wrong, and 2 when
// the arguments were refused, so a calling script can tell a bad command line from a bad shader.
int main(int argc, char** argv) {
    // Help is recognised as the sole argument. Beside others, --help is an unknown option to
    // ParseOptions, and the usage goes to standard error with status 2.
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::cout << yub::test::kUsage;
        return 0;
    }
    // Leaves out the program's name. Without further arguments the span is empty, and ParseOptions
    // refuses it because there is no work.
    auto options = yub::test::ParseOptions({argv + 1, argv + argc});
    if (!options) {
        std::cerr << yub::test::kUsage;
        return 2;
    }
    return yub::test::Run(*options);
}

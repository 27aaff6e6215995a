#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/main/bench_main.h"

// The benchmark programs' main: it runs the benchmarks as the library's own main would, and fails the program when
// one of them reported an error. A benchmark that finds a fault (a soak that leaks, a result that is wrong) gives an
// error and stops, but the library goes on to the next and would end the program as though all had passed.
namespace {

// Passes every report to the reporter chosen by --benchmark_format and counts the runs that ended in an error.
class ErrorCountingReporter : public benchmark::BenchmarkReporter {
public:
    explicit ErrorCountingReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            errors_ += run.error_occurred ? 1 : 0;
        }
        display_->ReportRuns(reports);
    }
    void Finalize() override { display_->Finalize(); }

    int Errors() const { return errors_; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> display_;
    int errors_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (yub::bench::RegisterBenchmarks) {
        yub::bench::RegisterBenchmarks();
    }
    ErrorCountingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.Errors() != 0) {
        std::fprintf(stderr, "%d benchmark run(s) reported an error\n", reporter.Errors());
        return 1;
    }
    return 0;
}

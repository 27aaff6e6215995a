#pragma once

namespace yub::bench {

// Defined by a benchmark program whose benchmarks can be named only once it runs (one for each pass of a compile,
// say): the shared main calls it after the library has read its arguments and before the benchmarks run. A program
// that registers all of its benchmarks statically does not define it.
[[gnu::weak]] void RegisterBenchmarks();

}  // namespace yub::bench

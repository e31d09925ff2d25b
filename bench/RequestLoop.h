#pragma once
// The timed loop of the request benchmarks: one request a turn until the
// other side refuses one.

#include <benchmark/benchmark.h>

namespace corvane::bench {

template <typename Request>
void RunUntilRefused(benchmark::State& state, Request&& request) {
  for (auto _ : state) {
    const bool served = request();
    benchmark::DoNotOptimize(served);
    if (!served) {
      state.SkipWithError("request refused");
      break;
    }
  }
}

}  // namespace corvane::bench

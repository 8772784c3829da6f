// The trace formats one heap string per line on every button event and window message, so its
// cost is what every event pays.
#include <benchmark/benchmark.h>

#include <string>

#include "base/format_text.h"

namespace {

void BM_FormatTypicalTraceLine(benchmark::State& state) {
    const std::wstring error = L"WriteIo ERR 6";
    for (auto _ : state) {
        std::wstring line = kelvra::Format(
            L"ReadECByteViaIndex of Notify: Write 0x%X IO 0x%X failed(%s)", 0x80u, 0x66u, error);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_FormatTypicalTraceLine);

void BM_FormatLongArgument(benchmark::State& state) {
    const std::wstring argument(static_cast<std::size_t>(state.range(0)), L'x');
    for (auto _ : state) {
        std::wstring line = kelvra::Format(L"Kelvra: %s\n", argument);
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) *
                            static_cast<std::int64_t>(sizeof(wchar_t)));
}
BENCHMARK(BM_FormatLongArgument)->Arg(64)->Arg(4096);

}  // namespace

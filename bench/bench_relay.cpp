// One relay tick (the quote log's last line) on logs of 1 KB, 1 MB and
// 100 MB, after the first tick has read the log once. "Idle" ticks find the
// log unchanged, as most ticks do; "Appended" ticks find one new ticker line,
// written outside the timing. A tick's cost should not grow with the log:
// the 100 MB tick within twice the 1 KB tick.
//
// The logs are written once per run in the system's temporary folder (or
// QD_BENCH_DIR) and removed at the end.
#include "app/lastlinereader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kLine =
    "612.00\xa1\xb6"
    "3.00\r\n";

fs::path benchDir() {
    static const fs::path dir = [] {
        const char* env = std::getenv("QD_BENCH_DIR");
        fs::path d = env && *env ? fs::path(env) : fs::temp_directory_path();
        d /= "qd-bench-relay-" + std::to_string(::getpid());
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A log of about size bytes of ticker lines, made once per size and use: the
// "appended" logs grow while they are measured, the others stay as made.
fs::path logOfSize(std::int64_t size, const std::string& use = "read") {
    static std::map<std::pair<std::int64_t, std::string>, fs::path> made;
    if (auto it = made.find({size, use}); it != made.end()) return it->second;
    const fs::path path = benchDir() / ("a-" + use + "-" + std::to_string(size) + ".txt");
    std::string block;
    while (block.size() < (1u << 20)) block += kLine;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::int64_t left = size;
    while (left > 0) {
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= static_cast<std::int64_t>(n);
    }
    out << kLine;
    out.close();
    made[{size, use}] = path;
    return path;
}

void appendLine(const fs::path& path) {
    std::ofstream(path, std::ios::binary | std::ios::app) << kLine;
}

void BM_RelayTickIdle(benchmark::State& state) {
    const fs::path log = logOfSize(state.range(0));
    LastLineReader reader(log);
    reader.read();  // the first tick reads the whole log once
    for (auto _ : state) benchmark::DoNotOptimize(reader.read().size());
    state.counters["bytes_read"] = static_cast<double>(reader.bytesRead());
}

void BM_RelayTickAppended(benchmark::State& state) {
    const fs::path log = logOfSize(state.range(0), "appended");
    LastLineReader reader(log);
    reader.read();
    for (auto _ : state) {
        state.PauseTiming();
        appendLine(log);
        state.ResumeTiming();
        benchmark::DoNotOptimize(reader.read().size());
    }
    state.counters["bytes_read"] = static_cast<double>(reader.bytesRead());
}

// What the tick cost before: the whole log, every tick.
void BM_FullReadTick(benchmark::State& state) {
    const fs::path log = logOfSize(state.range(0));
    for (auto _ : state) {
        LastLineReader fresh(log);
        benchmark::DoNotOptimize(fresh.read().size());
    }
}

}  // namespace

BENCHMARK(BM_RelayTickIdle)
    ->Arg(1 << 10)
    ->Arg(1 << 20)
    ->Arg(100 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayTickAppended)
    ->Arg(1 << 10)
    ->Arg(1 << 20)
    ->Arg(100 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullReadTick)
    ->Arg(1 << 10)
    ->Arg(1 << 20)
    ->Arg(100 << 20)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // All logs written and on disk first, so that no write-back of a fresh
    // 100 MB file runs under the timing of the small ones.
    for (const std::int64_t size :
         {std::int64_t{1} << 10, std::int64_t{1} << 20, std::int64_t{100} << 20})
        for (const char* use : {"read", "appended"}) logOfSize(size, use);
    ::sync();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    return 0;
}

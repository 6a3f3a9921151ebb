// Whole-string conversion between the ANSI code page and UTF-16: the code
// page's own tables against the platform converter's whole-string calls, and
// what the tables cost to build at start.
//
// The page is a quote page's markup in CP950, about 920 KB: rows of links,
// stock names, prices and arrows, as the quote server writes them, with a few
// characters CP950 lacks (which both ways turn into "?"). The counter
// same_output is 1 when both ways give the very same result for it.
#include "platform/codepage.h"
#include "platform/converter.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t kPageBytes = 920 * 1024;

const CodePage& page() {
    static const CodePage cp("windows-950");
    return cp;
}

const std::u16string& pageText() {
    static const std::u16string text = [] {
        const std::u16string row =
            u"<tr align=\"right\"><td align=\"center\">10:00:00</td><td align=\"left\" nowrap>"
            u"<a href=\"/www/kline/blue_likea.cgi?=2330\" title=\"台積電\">2330 台積電</a></td>"
            u"<td>2205.00</td><td>2210.00</td><td>2210.00</td><td>12</td>"
            u"<td><font color=\"#ff0000\">▲5.00</font></td><td>31,254</td><td>2205.00</td>"
            u"<td>鴻海　聯發科　中華電　元大台灣50</td><td>€ 😀</td></tr>\r\n";
        std::u16string t = u"<table class=\"quote\"><tr><th>交易</th><th>名稱</th></tr>\r\n";
        const std::size_t rowBytes = page().fromUtf16(row).size();
        for (std::size_t bytes = 0; bytes < kPageBytes; bytes += rowBytes) t += row;
        return t + u"</table>";
    }();
    return text;
}

const std::string& pageBytes() {
    static const std::string bytes = page().fromUtf16(pageText());
    return bytes;
}

void BM_BuildTables(benchmark::State& state) {
    for (auto _ : state) {
        CodePage cp("windows-950");
        benchmark::DoNotOptimize(&cp);
    }
}
BENCHMARK(BM_BuildTables)->Unit(benchmark::kMillisecond);

void BM_OpenConverter(benchmark::State& state) {
    for (auto _ : state) {
        Converter conv("windows-950");
        benchmark::DoNotOptimize(&conv);
    }
}
BENCHMARK(BM_OpenConverter)->Unit(benchmark::kMicrosecond);

void BM_DecodeTables(benchmark::State& state) {
    const std::string& bytes = pageBytes();
    for (auto _ : state) benchmark::DoNotOptimize(page().toUtf16(bytes));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_DecodeTables)->Unit(benchmark::kMillisecond);

void BM_DecodeConverter(benchmark::State& state) {
    const std::string& bytes = pageBytes();
    Converter conv("windows-950");
    for (auto _ : state) benchmark::DoNotOptimize(conv.decode(bytes));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["same_output"] = conv.decode(bytes) == page().toUtf16(bytes);
}
BENCHMARK(BM_DecodeConverter)->Unit(benchmark::kMillisecond);

void BM_EncodeTables(benchmark::State& state) {
    const std::u16string& text = pageText();
    for (auto _ : state) benchmark::DoNotOptimize(page().fromUtf16(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(pageBytes().size()));
}
BENCHMARK(BM_EncodeTables)->Unit(benchmark::kMillisecond);

void BM_EncodeConverter(benchmark::State& state) {
    const std::u16string& text = pageText();
    Converter conv("windows-950");
    for (auto _ : state) benchmark::DoNotOptimize(conv.encode(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(pageBytes().size()));
    state.counters["same_output"] = conv.encode(text) == page().fromUtf16(text);
}
BENCHMARK(BM_EncodeConverter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

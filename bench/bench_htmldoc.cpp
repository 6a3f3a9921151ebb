// How long the document side takes on a page: the nesting estimate that runs
// before every parse, and the whole parse (decoding, estimate, HTML5 parse,
// serialisation of the body).
//
// Pages, all UTF-8 and declared so (no charset sniffing in the way):
// - quote: a quote server's page of about 1 MB, rows of cells with links,
//   fonts and attributes;
// - nested: divs nested just inside the bound, the estimate's deepest walk;
// - formatting: paragraphs that close formatting elements implicitly, so the
//   estimate reopens them in every new one;
// - foreign: svg and math with tables, selects and raw text inside.
#include "page/htmldoc.h"
#include "page/markupshape.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string repeated(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::string quotePage() {
    std::string rows;
    for (int i = 0; rows.size() < 1'000'000; ++i) {
        const std::string code = std::to_string(1000 + i % 9000);
        rows += "<tr bgcolor='#FFFFFF'><td><a href=\"/q?s=" + code + "\">" + code +
                "</a></td><td align=right><font color=\"#FF0000\">台積電</font></td>"
                "<td>12:30</td><td><b>590.00</b></td><td>▲5.00</td><td>1,234</td>"
                "<td><font color=red>交易</font><br></td></tr>\n";
    }
    return "<html><head><meta charset=\"utf-8\"><title>quotes</title></head><body>"
           "<table border=1><tr><th>代號</th><th>名稱</th><th>時間</th><th>成交</th>"
           "<th>漲跌</th><th>張數</th><th>交易</th></tr>\n" +
           rows + "</table></body></html>";
}

const std::string& page(int which) {
    static const std::string pages[] = {
        quotePage(),
        repeated("<div>", kMaxNestingDepth - 3) + "x",
        repeated("<p><b><i><font color=red><s>x", 5000),
        repeated("<svg><table><tr><td><math><mi><select><option>a<style>b</style></select>"
                 "</mi></math><script>if(a<b)</script></td></tr></table></svg>",
                 5000),
    };
    return pages[which];
}

const char* const kNames[] = {"quote", "nested", "formatting", "foreign"};

void BM_MarkupShape(benchmark::State& state) {
    const std::string& p = page(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) benchmark::DoNotOptimize(markupShape(p, kMaxNestingDepth));
    state.SetBytesProcessed(state.iterations() * std::int64_t(p.size()));
}

void BM_ParseHtmlDocument(benchmark::State& state) {
    const std::string& p = page(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) benchmark::DoNotOptimize(parseHtmlDocument(p, "text/html; charset=utf-8"));
    state.SetBytesProcessed(state.iterations() * std::int64_t(p.size()));
}

BENCHMARK(BM_MarkupShape)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseHtmlDocument)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

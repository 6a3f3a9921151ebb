// How fast a quote page becomes the quote grid, against an HTML5 parse of the
// same page and a bare scan for "<" as the floor.
//
// Pages are generated in UTF-8 and converted to Big5 (CP950), in
// three sizes (about 10 KB, 1 MB and 10 MB of Big5 bytes). A page is a row of
// quote tables as a quote server writes them: a navigation bar of links, the
// keyed table (header "交易") with up to 50 stock rows, then further quote
// tables with another header, filling the page; cells hold links, fonts,
// line breaks and attributes quoted with " and '. The AllKeyed pages put every
// row into the keyed table, the worst case for the extraction (every row is
// captured into the grid).
//
// Every benchmark reports bytes per second over the Big5 page's size, so the
// rates compare time per page. gumbo needs UTF-8 and parses the UTF-8 copy
// of the page (its size is the counter utf8_bytes). Tear-down (token list,
// gumbo tree) is outside the timing for both.
//
// The counter splitter_peak_x is the peak of bytes allocated during SplitTags
// (the token list and anything temporary) divided by the page size;
// tokens_kept_x is what the finished token list holds, over the page size.
#include "platform/converter.h"
#include "quotes/splittags.h"
#include "quotes/tabletogrid.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

// ---- Allocation counting, switched on only around the call it measures, so
// the other benchmarks pay nothing but the check (gumbo uses malloc and is
// never counted).

namespace {
bool g_counting = false;
long long g_live = 0;
long long g_peak = 0;

void* countedAlloc(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    if (g_counting) {
        g_live += static_cast<long long>(malloc_usable_size(p));
        g_peak = std::max(g_peak, g_live);
    }
    return p;
}

void countedFree(void* p) {
    if (!p) return;
    if (g_counting) g_live -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
    return countedAlloc(n);
}
void* operator new[](std::size_t n) {
    return countedAlloc(n);
}
void operator delete(void* p) noexcept {
    countedFree(p);
}
void operator delete[](void* p) noexcept {
    countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    countedFree(p);
}

namespace {

// ---- Page generation.

std::string toBig5(const std::string& utf8) {
    Converter fromUtf8("UTF-8");
    Converter big5("windows-950");
    std::u16string text;
    std::string out;
    if (fromUtf8.decodeStrict(utf8, text) != Converter::Result::Ok ||
        !big5.encodeStrict(text, out)) {
        throw std::runtime_error("cannot convert the page to Big5");
    }
    return out;
}

const char* const kNames[] = {"台積電", "鴻海",   "聯發科", "台達電", "中華電",
                              "富邦金", "國泰金", "南亞",   "台塑",   "統一"};

std::string quoteRow(int i) {
    const int code = 1101 + (i * 37) % 8000;
    const bool up = i % 3 != 0;
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "<tr align=right bgcolor=\"%s\">\r\n"
                  "<td align=center><a href=\"/www/kline/blue_likea.cgi?=%d\" "
                  "title='%s %d' target=_blank>%d</a></td>"
                  "<td>13:%02d:%02d</td><td align=left nowrap>%s</td>"
                  "<td><b>%d.%02d</b></td><td>%d.%02d</td><td>%d.%02d</td>"
                  "<td><font color=\"%s\">%s%d.%02d</font><br>%d.%02d%%</td>"
                  "<td>%d,%03d</td><td>&nbsp;%d.%02d</td></tr>\n",
                  i % 2 ? "#ffffff" : "#eeeeff", code, kNames[i % 10], code, code, i % 60,
                  (i * 7) % 60, kNames[i % 10], 100 + i % 500, i % 100, 99 + i % 500, (i * 3) % 100,
                  100 + i % 500, (i * 7) % 100, up ? "red" : "green", up ? "▲" : "▼", i % 9,
                  (i * 11) % 100, i % 10, (i * 13) % 100, 1 + i % 90, (i * 17) % 1000,
                  100 + i % 500, (i * 19) % 100);
    return buf;
}

std::string tableStart(const char* secondHeader) {
    return std::string(
               "<table width=\"100%\" border=0 cellspacing='1' cellpadding=\"2\" "
               "class='quote' bgcolor=\"#999999\">\n<tr bgcolor=\"#ccccff\">"
               "<th>代號</th><th>") +
           secondHeader +
           "</th><th>名稱</th><th>成交</th><th>買進</th><th>賣出</th>"
           "<th>漲跌<br>幅度</th><th>張數</th><th>昨收</th></tr>\n";
}

struct Page {
    std::string big5;
    std::string utf8;
};

// keyedRows: how many rows the keyed table gets before further tables
// (without the key) fill the page.
Page makePage(std::size_t targetBig5, std::size_t keyedRows) {
    Page page;
    auto add = [&](const std::string& utf8) {
        page.utf8 += utf8;
        page.big5 += toBig5(utf8);
    };
    add("<div class=\"nav\"><a href=\"/www/index.htm\">首頁</a> | <a "
        "href='/www/kline/'>技術分析</a>"
        " | <a href=\"/www/news.htm\" target=\"_blank\">新聞</a></div>\n<!-- quote page -->\n");
    add(tableStart("交易"));
    std::size_t rowsInTable = 0;
    bool keyed = true;
    for (int i = 0; page.big5.size() < targetBig5; ++i) {
        if (keyed ? rowsInTable == keyedRows : rowsInTable == 50) {
            add("</table>\n<p class=note>資料僅供參考<br></p>\n");
            add(tableStart("時間"));
            keyed = false;
            rowsInTable = 0;
        }
        add(quoteRow(i));
        ++rowsInTable;
    }
    add("</table>\n");
    return page;
}

const Page& page(int sizeIndex, bool allKeyed) {
    static std::map<std::pair<int, bool>, Page> cache;
    static const std::size_t sizes[] = {10 * 1024, 1024 * 1024, 10 * 1024 * 1024};
    auto it = cache.find({sizeIndex, allKeyed});
    if (it == cache.end()) {
        ansiCodePage();  // its tables are built once, not inside a timed loop
        it = cache
                 .emplace(std::make_pair(sizeIndex, allKeyed),
                          makePage(sizes[sizeIndex], allKeyed ? static_cast<std::size_t>(-1) : 50))
                 .first;
    }
    return it->second;
}

const std::string& key() {
    static const std::string k = toBig5("交易");
    return k;
}

void setCommon(benchmark::State& state, const Page& p) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(p.big5.size()));
    state.counters["page_bytes"] = static_cast<double>(p.big5.size());
}

// ---- Benchmarks. Arg 0: size index (0 10 KB, 1 1 MB, 2 10 MB).

void BM_MemchrFloor(benchmark::State& state) {
    const Page& p = page(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        std::size_t count = 0;
        const char* s = p.big5.data();
        const char* end = s + p.big5.size();
        while ((
            s = static_cast<const char*>(std::memchr(s, '<', static_cast<std::size_t>(end - s))))) {
            ++count;
            ++s;
        }
        benchmark::DoNotOptimize(count);
    }
    setCommon(state, p);
}

void BM_SplitTags(benchmark::State& state) {
    const Page& p = page(static_cast<int>(state.range(0)), false);
    const std::vector<std::string> source{p.big5};
    long long peak = 0, kept = 0;
    std::size_t tokenCount = 0;
    for (auto _ : state) {
        TokenList tokens;
        g_live = g_peak = 0;
        g_counting = true;
        SplitTags(source, tokens);
        g_counting = false;
        peak = g_peak;
        kept = g_live;
        tokenCount = tokens.size();
        state.PauseTiming();
        TokenList().swap(tokens);
        state.ResumeTiming();
    }
    setCommon(state, p);
    state.counters["tokens"] = static_cast<double>(tokenCount);
    state.counters["splitter_peak_x"] =
        static_cast<double>(peak) / static_cast<double>(p.big5.size());
    state.counters["tokens_kept_x"] =
        static_cast<double>(kept) / static_cast<double>(p.big5.size());
}

// The grid is kept from one iteration to the next, as the main window keeps
// it from page to page.
template <bool AllKeyed>
void BM_TableToGrid(benchmark::State& state) {
    const Page& p = page(static_cast<int>(state.range(0)), AllKeyed);
    TokenList tokens;
    SplitTags({p.big5}, tokens);
    StringGrid grid;
    for (auto _ : state) {
        TableToGrid(tokens, key(), grid);
        benchmark::DoNotOptimize(grid.RowCount());
    }
    setCommon(state, p);
    state.counters["grid_rows"] = grid.RowCount();
}

// The first page after start: every captured cell is new to the grid's store.
void BM_TableToGridFreshAllKeyed(benchmark::State& state) {
    const Page& p = page(static_cast<int>(state.range(0)), true);
    TokenList tokens;
    SplitTags({p.big5}, tokens);
    StringGrid grid;
    for (auto _ : state) {
        state.PauseTiming();
        grid = StringGrid();
        state.ResumeTiming();
        TableToGrid(tokens, key(), grid);
        benchmark::DoNotOptimize(grid.RowCount());
    }
    setCommon(state, p);
    state.counters["grid_rows"] = grid.RowCount();
}

template <bool AllKeyed>
void BM_SplitAndExtract(benchmark::State& state) {
    const Page& p = page(static_cast<int>(state.range(0)), AllKeyed);
    const std::vector<std::string> source{p.big5};
    StringGrid grid;
    for (auto _ : state) {
        TokenList tokens;
        SplitTags(source, tokens);
        TableToGrid(tokens, key(), grid);
        state.PauseTiming();
        TokenList().swap(tokens);
        state.ResumeTiming();
    }
    setCommon(state, p);
    state.counters["grid_rows"] = grid.RowCount();
}

void BM_GumboParseUtf8(benchmark::State& state) {
    const Page& p = page(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        GumboOutput* out =
            gumbo_parse_with_options(&kGumboDefaultOptions, p.utf8.data(), p.utf8.size());
        state.PauseTiming();
        gumbo_destroy_output(&kGumboDefaultOptions, out);
        state.ResumeTiming();
    }
    setCommon(state, p);
    state.counters["utf8_bytes"] = static_cast<double>(p.utf8.size());
}

#define QD_SIZES ->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_MemchrFloor) QD_SIZES;
BENCHMARK(BM_SplitTags) QD_SIZES;
BENCHMARK_TEMPLATE(BM_TableToGrid, false) QD_SIZES;
BENCHMARK_TEMPLATE(BM_SplitAndExtract, false) QD_SIZES;
BENCHMARK(BM_GumboParseUtf8) QD_SIZES;
BENCHMARK_TEMPLATE(BM_TableToGrid, true) QD_SIZES;
BENCHMARK_TEMPLATE(BM_SplitAndExtract, true) QD_SIZES;
BENCHMARK(BM_TableToGridFreshAllKeyed) QD_SIZES;

}  // namespace

BENCHMARK_MAIN();

// quoteprobe: prints what a quote page turns into on its way to the ticker.
#include "tools/probe.h"

#include "platform/codepage.h"
#include "tools/binarystdout.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ProbeArgs {
    bool raw = false;
    std::string log;
    std::string target;
    std::string entries;
    std::vector<std::string> files;
};

// The usage text, read from the parser: one synopsis line per mode, then
// the modes and the options. An option in the group named after a mode goes
// with that mode alone.
class ProbeFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        const auto modes = app->get_subcommands([](const CLI::App*) { return true; });
        const auto options =
            app->get_options([](const CLI::Option* o) { return o->nonpositional(); });
        std::size_t width = 0;
        for (const CLI::App* m : modes) width = std::max(width, m->get_name().size());
        for (const CLI::Option* o : options) width = std::max(width, o->get_name().size());
        std::string synopsis, rows;
        const auto row = [&rows, width](const std::string& name, const std::string& what) {
            rows += "  " + name + std::string(width + 2 - name.size(), ' ') + what + "\n";
        };
        for (const CLI::App* m : modes) {
            synopsis += (synopsis.empty() ? "usage: " : "       ") + app->get_name();
            for (const CLI::Option* o : options) {
                if (o == app->get_help_ptr() ||
                    (o->get_group() != "Options" && o->get_group() != m->get_name()))
                    continue;
                const std::string value =
                    o->get_type_name().empty() ? "" : " " + o->get_type_name();
                synopsis += " [" + o->get_name() + value + "]";
            }
            synopsis += " " + m->get_name();
            for (const CLI::Option* p :
                 m->get_options([](const CLI::Option* o) { return !o->nonpositional(); })) {
                synopsis += " " + p->get_name(true);
                if (p->get_items_expected_max() > 1) synopsis += "...";
            }
            synopsis += "\n";
            row(m->get_name(), m->get_description());
        }
        for (const CLI::Option* o : options)
            if (o != app->get_help_ptr()) row(o->get_name(), o->get_description());
        row(app->get_help_ptr()->get_name(), app->get_help_ptr()->get_description());
        return synopsis + rows;
    }
};

// The command line's one description: the parser and the usage text both
// come from it.
void describe(CLI::App& app, ProbeArgs& a) {
    app.name("quoteprobe");
    app.formatter(std::make_shared<ProbeFormatter>());
    app.set_help_flag("-h,--help", "show this help");
    app.require_subcommand(0, 1);
    app.allow_extras();
    app.add_flag("--raw", a.raw, "print the ANSI code page bytes instead of UTF-8")
        ->disable_flag_override();
    app.add_option("--log", a.log, "append every redraw's line to this quote log (it must exist)")
        ->type_name("FILE")
        ->group("ticker")
        ->check([](const std::string& v) { return v.empty() ? "an empty file name" : ""; });
    CLI::App* page =
        app.add_subcommand("page", "the body markup that the browser box gives for a page");
    page->add_option("URL|FILE", a.target)->required();
    CLI::App* tokens =
        app.add_subcommand("tokens", "the token list of the files, one token a line");
    tokens->add_option("FILE", a.files)->required();
    CLI::App* grid =
        app.add_subcommand("grid", "the quote grid the files fill, keyed by the trade column");
    grid->add_option("FILE", a.files)->required();
    CLI::App* ticker = app.add_subcommand(
        "ticker", "the ticker labels after the files' pages, for N watched stocks");
    // A whole number of watched stocks; anything past five shows five.
    ticker->add_option("N", a.entries)->required()->check([](const std::string& n) {
        const bool whole =
            !n.empty() && n.size() <= 9 && n.find_first_not_of("0123456789") == std::string::npos;
        return whole ? std::string() : "must be a whole number, not '" + n + "'";
    });
    ticker->add_option("FILE", a.files)->required();
    // The options may also follow the mode; --help there shows this help.
    for (CLI::App* mode : {page, tokens, grid, ticker}) mode->fallthrough()->set_help_flag();
}

std::string usageText(const CLI::App& app) {
    // Not app.help(), which would ask the mode given for its own.
    return app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
}

int usage(const CLI::App& app) {
    std::fputs(usageText(app).c_str(), stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Every mode writes its lines with LF alone, and --raw promises the
    // bytes as they are: no CR LF translation on the way out.
    makeStdoutBinary();
    CLI::App app;
    ProbeArgs a;
    describe(app, a);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(usageText(app).c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "quoteprobe: %s\n", e.what());
        return usage(app);
    }
    if (!app.remaining().empty()) {
        const std::string first = app.remaining().front();
        const char* what = first.size() > 1 && first[0] == '-' ? "unknown option"
                           : app.get_subcommands().empty()     ? "unknown mode"
                                                               : "unexpected argument";
        std::fprintf(stderr, "quoteprobe: %s '%s'\n", what, first.c_str());
        return usage(app);
    }
    if (app.get_subcommands().empty()) return usage(app);
    const std::string mode = app.get_subcommands().front()->get_name();
    if (const CLI::Option* log = app.get_option("--log");
        log->count() && log->get_group() != mode) {
        std::fprintf(stderr, "quoteprobe: --log goes with the %s mode only\n",
                     log->get_group().c_str());
        return usage(app);
    }
    // The code page setting as the program takes it; an unusable one ends the
    // probe instead of being replaced, so that no output is in a page not asked for.
    try {
        const char* codePage = std::getenv("QUOTEDESK_CODEPAGE");
        setAnsiCodePage(makeAnsiCodePage(codePage ? codePage : ""));
    } catch (const CodePageError& e) {
        std::fprintf(stderr, "quoteprobe: %s\n", e.what());
        return 1;
    }
    if (mode == "ticker") return probeTicker(std::stoul(a.entries), a.files, a.raw, a.log);
    if (mode == "tokens") return probeTokens(a.files, a.raw);
    if (mode == "grid") return probeGrid(a.files, a.raw);
#if QD_PROBE_PAGE
    return probePage(a.target, a.raw);
#else
    std::fputs("quoteprobe: this build has no page mode (it is built without Qt)\n", stderr);
    return 2;
#endif
}

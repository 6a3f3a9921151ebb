/*
 * Holds back Qt's messages while the application starts, and turns a fatal one into a single line
 * on stderr and exit status 1. The guard installs holdingHandler, which collects messages in a
 * shared list; started() puts the earlier handler back and replays the list through it. This state
 * belongs to the file and not to a guard object, so the lifetimes of two guards must not overlap.
 */
#include "platform/guistart.h"

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Owns its strings, since the pointers in a QMessageLogContext need not outlive the handler call.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    std::string file;
    std::string function;
    int line;
    QString text;
};

// Covers held alone, because Qt may log from several threads at once.
std::mutex heldMutex;
std::vector<HeldMessage> held;
// Non-null while a guard is armed. Only the pointer is kept, so the caller's string must last
// until started() has run.
const char* guardedProgram = nullptr;
QtMessageHandler previousHandler = nullptr;

std::string bounded(const char* text) {
    if (!text) return {};
    std::string s(text);
    if (s.size() > GuiStartGuard::kHeldMessageBytes) s.resize(GuiStartGuard::kHeldMessageBytes);
    return s;
}

// A variable set to an empty string counts as unset, and the next name is tried.
const char* displayName() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return "";
}

// Outside text for the one line: control characters replaced, at most limit
// bytes; with firstLine, only what comes before the first line break.
std::string oneLine(const char* text, std::size_t limit, bool firstLine) {
    std::string out;
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
    // pass for control characters.
    for (const char* c = text; c && *c && !(firstLine && *c == '\n') && out.size() < limit; ++c)
        out += (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) ? '?' : *c;
    return out;
}

void holdingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        char line[512];
        // Qt names the display it could not reach; without such a message
        // the trouble is elsewhere, and its first message says where.
        const char* display = displayName();
        std::string reason;
        // With no display named, the display is blamed whatever the messages say.
        bool blamesDisplay = !*display;
        {
            std::lock_guard lock(heldMutex);
            for (const HeldMessage& m : held) {
                if (m.text.contains(QLatin1String("display"), Qt::CaseInsensitive))
                    blamesDisplay = true;
                // Debug and info messages are passed over, so the reason is the first held warning
                // or worse; the fatal text is the fallback.
                if (reason.empty() && m.type != QtDebugMsg && m.type != QtInfoMsg)
                    reason = m.text.toStdString();
            }
        }
        if (reason.empty()) reason = text.toStdString();
        std::fprintf(stderr, "%s\n",
                     blamesDisplay
                         ? noDisplayLine(guardedProgram, display, line, sizeof line)
                         : windowSystemLine(guardedProgram, reason.c_str(), line, sizeof line));
        // std::_Exit need not flush open streams, so the line is pushed out here.
        std::fflush(stderr);
        // No abort: nothing went wrong in the program, and a core dump helps nobody.
        std::_Exit(1);
    }
    std::lock_guard lock(heldMutex);
    if (held.size() >= GuiStartGuard::kHeldMessages) return;
    held.push_back({type, bounded(context.category), bounded(context.file),
                    bounded(context.function), context.line,
                    text.left(static_cast<qsizetype>(GuiStartGuard::kHeldMessageBytes))});
}

}  // namespace

const char* noDisplayLine(const char* program, const char* display, char* buffer,
                          std::size_t size) {
    if (display && *display) {
        // The name is outside input: keep it short and on the one line.
        std::snprintf(buffer, size, "%s: cannot open the display \"%s\"", program,
                      oneLine(display, 64, false).c_str());
    } else {
        std::snprintf(buffer, size, "%s: cannot open the display: DISPLAY is not set", program);
    }
    return buffer;
}

const char* windowSystemLine(const char* program, const char* reason, char* buffer,
                             std::size_t size) {
    std::snprintf(buffer, size, "%s: cannot start the window system: %s", program,
                  oneLine(reason, 200, true).c_str());
    return buffer;
}

GuiStartGuard::GuiStartGuard(const char* program) {
    // Set before the handler goes in, because a fatal message can come right after and prints this
    // name.
    guardedProgram = program;
    previousHandler = qInstallMessageHandler(holdingHandler);
}

GuiStartGuard::~GuiStartGuard() {
    started();
}

void GuiStartGuard::started() {
    // Lets the destructor follow an explicit started() without replaying anything or touching the
    // handler again.
    if (!guardedProgram) return;
    // Must come before the replay, or qt_message_output would feed the messages back into
    // holdingHandler.
    qInstallMessageHandler(previousHandler);
    guardedProgram = nullptr;
    std::vector<HeldMessage> messages;
    {
        std::lock_guard lock(heldMutex);
        // Takes the list under the lock but replays it without, so output does not hold up other
        // threads.
        messages.swap(held);
    }
    for (const HeldMessage& m : messages) {
        // The context only points into m, which lives through the call. Empty strings go back to
        // null, which bounded had turned into empty ones.
        const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                         m.function.empty() ? nullptr : m.function.c_str(),
                                         m.category.empty() ? nullptr : m.category.c_str());
        qt_message_output(m.type, context, m.text);
    }
}

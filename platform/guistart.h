#pragma once
// Starting the GUI where the window system cannot be reached. Qt then ends
// the program from inside the application's constructor with an abort, a
// core dump and several lines of advice meant for developers. A program
// started from a login script or a terminal without a display should say so
// in one line and end with status 1 instead.
//
// Use: construct a GuiStartGuard, then the QApplication, then call
// started(). While the guard is armed, Qt's messages are held back (at most
// kHeldMessages of them, each cut to kHeldMessageBytes); a fatal one writes
//   <program>: cannot open the display ":0"
// (or "...: DISPLAY is not set") to standard error and ends the process with
// status 1 at once, with no abort. When a display is named and Qt's messages
// do not blame it (the platform plugin is missing, say), the line is
//   <program>: cannot start the window system: <Qt's first message>
// instead. started() hands the held messages on to the usual output and
// disarms the guard; so does the destructor.

#include <cstddef>

class GuiStartGuard {
public:
    static constexpr std::size_t kHeldMessages = 32;
    static constexpr std::size_t kHeldMessageBytes = 1024;

    explicit GuiStartGuard(const char* program);
    ~GuiStartGuard();
    GuiStartGuard(const GuiStartGuard&) = delete;
    GuiStartGuard& operator=(const GuiStartGuard&) = delete;

    void started();
};

// The line written when the display cannot be opened, without the newline:
// display is $DISPLAY (else $WAYLAND_DISPLAY), empty when neither is set.
const char* noDisplayLine(const char* program, const char* display, char* buffer, std::size_t size);

// The line written when the window system cannot be started for another
// reason, without the newline; reason is cut to its first line.
const char* windowSystemLine(const char* program, const char* reason, char* buffer,
                             std::size_t size);

#pragma once
// The relay's cycle: every tick of its timer reads the quote log's last line
// and lengthens the interval by 100 ms; the tick that brings it to 1000 ms
// shows the line and starts the next cycle at 100 ms. So the ticks of a
// cycle come 100, 200, ..., 900 ms apart, and a popup every ninth tick.
//
// A log that cannot be read ends the tick with the interval unchanged. Such a
// fault is reported once (the exception leaves tick()); the ticks that fail
// the same way after it end quietly, so a lasting fault never stacks message
// boxes. It is reported anew when it changes (missing, then unreadable) or
// comes back after a good read.
// When showing the line fails, the cycle still starts again at 100 ms.

#include "app/lastlinereader.h"

#include <filesystem>
#include <functional>
#include <string>

class QuoteLogRelay {
public:
    using Show = std::function<void(const std::string& line)>;

    explicit QuoteLogRelay(std::filesystem::path log);

    // One tick. interval is the timer's interval in ms, changed in place.
    void tick(int& interval, const Show& show);

    // A read failed and has not been followed by a good read yet.
    bool failing() const { return !m_fault.empty(); }

private:
    LastLineReader m_reader;
    std::string m_fault;  // message of the failure going on, empty when none
};

#pragma once
// How long a thread went without serving its timers: a 1 ms timer on it, and
// the longest gap between two of its ticks.
//
// Contract:
// - Starts when made, on the thread that makes it, and ticks through that
//   thread's event loop until stop() or its end.
// - blockedMs() is the longest gap so far less the 1 ms; elapsedMs() the
//   time since it was made.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class TimerGap {
public:
    TimerGap() {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_tick.start();
    }
    void stop() { m_tick.stop(); }
    double elapsedMs() const { return m_clock.nsecsElapsed() / 1e6; }
    double blockedMs() const { return std::max(0.0, m_worst / 1e6 - 1.0); }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

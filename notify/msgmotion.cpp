/*
 * Works out a popup's slide as plain numbers. place() leaves the popup one pixel inside its edge,
 * fadeInTick() moves it toward rest and fadeOutTick() moves it back out. Both ticks share one step
 * counter, which climbs on the way in and falls on the way out, so the slide-in gathers speed and
 * the slide-out loses it. Rest and exit limits are worked out anew from the work area passed to
 * each call.
 */
#include "notify/msgmotion.h"

#include <algorithm>

MsgEdge EdgeOf(std::uint8_t position) {
    // The cast is reached only for 0 to 2, so it always yields a named edge.
    return position > 2 ? MsgEdge::Bottom : static_cast<MsgEdge>(position);
}

std::int32_t SpeedOf(std::int32_t step) {
    // The 1 keeps a slide moving at step 0; step 4 gives 12 / 11 + 1 = 2, step 11 gives 4.
    return (3 * step) / 11 + 1;
}

MsgMotion::MsgMotion(std::uint8_t position, std::int32_t width, std::int32_t height)
    : m_edge(EdgeOf(position)), m_width(width), m_height(height) {}

void MsgMotion::park(std::int32_t screenHeight) {
    m_left = -300;
    m_top = screenHeight + 300;
}

void MsgMotion::setPosition(std::uint8_t position) {
    m_edge = EdgeOf(position);
}

void MsgMotion::resize(std::int32_t width, std::int32_t height) {
    m_width = width;
    m_height = height;
}

void MsgMotion::place(const WorkArea& wa) {
    // Left and right popups are centred between 0 and the work area's
    // bottom, not between its top and bottom.
    switch (m_edge) {
        case MsgEdge::Left:
            m_top = (wa.bottom - m_height) / 2;
            m_left = wa.left + 1 - m_width;
            break;
        case MsgEdge::Right:
            m_top = (wa.bottom - m_height) / 2;
            m_left = wa.right - 1;
            break;
        case MsgEdge::Top:
            m_top = wa.top + 1 - m_height;
            m_left = wa.right - m_width;
            break;
        case MsgEdge::Bottom:
            m_top = wa.bottom - 1;
            m_left = wa.right - m_width;
            break;
    }
}

namespace {

// One step of speed toward rest, coming from below it when rising, from
// above otherwise; true when pos was at rest (or past it) already.
bool approach(std::int32_t& pos, std::int32_t rest, std::int32_t speed, bool rising) {
    // The tick that arrives still returns false: from 95 toward 100 at speed 8 the position is
    // clamped to 100, and the next tick returns true.
    if (rising ? pos >= rest : pos <= rest) return true;
    pos = rising ? std::min(pos + speed, rest) : std::max(pos - speed, rest);
    return false;
}

}  // namespace

bool MsgMotion::fadeInTick(const WorkArea& wa) {
    ++m_step;
    m_speed = SpeedOf(m_step);
    switch (m_edge) {
        case MsgEdge::Left:
            return approach(m_left, wa.left, m_speed, true);
        case MsgEdge::Right:
            return approach(m_left, wa.right - m_width, m_speed, false);
        case MsgEdge::Top:
            return approach(m_top, wa.top, m_speed, true);
        case MsgEdge::Bottom:
            return approach(m_top, wa.bottom - m_height, m_speed, false);
    }
    return false;
}

bool MsgMotion::fadeOutTick(const WorkArea& wa) {
    // Held at 0, where the speed is still 1, so a slide-out longer than the slide-in keeps moving.
    if (m_step > 0) --m_step;
    m_speed = SpeedOf(m_step);
    switch (m_edge) {
        case MsgEdge::Left:
            m_left -= m_speed;
            // With left 0 and width 200 this holds from -198 down, when at most two columns remain
            // inside.
            return m_left <= wa.left + 2 - m_width;
        case MsgEdge::Right:
            m_left += m_speed;
            return m_left >= wa.right - 2;
        case MsgEdge::Top:
            m_top -= m_speed;
            return m_top <= wa.top + 1 - m_height;
        case MsgEdge::Bottom:
            m_top += m_speed;
            return m_top >= wa.bottom - 2;
    }
    return false;
}

#include "notify/msgmotion.h"

MsgEdge EdgeOf(std::uint8_t position) {
    switch (position) {
        case 0:
            return MsgEdge::Left;
        case 1:
            return MsgEdge::Right;
        case 2:
            return MsgEdge::Top;
        default:
            return MsgEdge::Bottom;
    }
}

std::int32_t SpeedOf(std::int32_t step) {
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

bool MsgMotion::fadeInTick(const WorkArea& wa) {
    ++m_step;
    m_speed = SpeedOf(m_step);
    switch (m_edge) {
        case MsgEdge::Left: {
            const std::int32_t rest = wa.left;
            if (m_left >= rest) return true;
            m_left = m_left + m_speed >= rest ? rest : m_left + m_speed;
            break;
        }
        case MsgEdge::Right: {
            const std::int32_t rest = wa.right - m_width;
            if (m_left <= rest) return true;
            m_left = m_left - m_speed <= rest ? rest : m_left - m_speed;
            break;
        }
        case MsgEdge::Top: {
            const std::int32_t rest = wa.top;
            if (m_top >= rest) return true;
            m_top = m_top + m_speed >= rest ? rest : m_top + m_speed;
            break;
        }
        case MsgEdge::Bottom: {
            const std::int32_t rest = wa.bottom - m_height;
            if (m_top <= rest) return true;
            m_top = m_top - m_speed <= rest ? rest : m_top - m_speed;
            break;
        }
    }
    return false;
}

bool MsgMotion::fadeOutTick(const WorkArea& wa) {
    if (m_step > 0) --m_step;
    m_speed = SpeedOf(m_step);
    switch (m_edge) {
        case MsgEdge::Left:
            m_left -= m_speed;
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

#pragma once
// Where a popup stands and how it slides, as plain integer arithmetic: the
// start position at its edge of the work area, the speed of each animation
// tick, the step toward the resting position and the tests for "at rest" and
// "out". The window asks for the work area afresh on every tick and only
// applies the position computed here, so tests can drive a popup tick by tick
// without a display.
//
// All values are signed 32-bit screen pixels and every division truncates
// toward zero. Width and height are the popup's outer size (client area plus
// its frame). A work area's right and bottom are the first coordinates
// outside it.

#include <cstdint>

struct WorkArea {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const WorkArea&, const WorkArea&) = default;
};

// The edge a popup slides from. Every position value above 2 is the bottom.
enum class MsgEdge : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };
MsgEdge EdgeOf(std::uint8_t position);

// Pixels moved on a tick whose step counter is step: (3 * step) / 11 + 1.
std::int32_t SpeedOf(std::int32_t step);

class MsgMotion {
public:
    MsgMotion(std::uint8_t position, std::int32_t width, std::int32_t height);

    // Parks the popup off-screen, below the screen's bottom and left of it.
    void park(std::int32_t screenHeight);
    // The start position: one pixel column or row inside the work area.
    void place(const WorkArea& wa);
    // The edge to slide from; the popup stays where it stands.
    void setPosition(std::uint8_t position);
    // The window grew (a tall message): later placement and ticks use it.
    void resize(std::int32_t width, std::int32_t height);

    // One slide-in tick. Returns true when the popup was found at rest: it
    // did not move, and the stay begins.
    bool fadeInTick(const WorkArea& wa);
    // One slide-out tick. Returns true when the popup is out and closes.
    bool fadeOutTick(const WorkArea& wa);

    MsgEdge edge() const { return m_edge; }
    std::int32_t left() const { return m_left; }
    std::int32_t top() const { return m_top; }
    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }
    std::int32_t step() const { return m_step; }
    std::int32_t speed() const { return m_speed; }

private:
    MsgEdge m_edge;
    std::int32_t m_width;
    std::int32_t m_height;
    std::int32_t m_left = 0;
    std::int32_t m_top = 0;
    std::int32_t m_step = 0;
    std::int32_t m_speed = 0;
};

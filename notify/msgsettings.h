#pragma once
// The popup module's settings, read each time a popup is made: the edge, the
// stay and the three gradients, and the message kinds. Colours are 32-bit
// values 0x00BBGGRR with red in the low byte; a value with the top bit set
// names a system colour (its low byte is the system colour's index) that is
// turned into that colour's current RGB value when a popup takes it.

#include "notify/msgbackground.h"

#include <cstdint>
#include <functional>

using TColor = std::uint32_t;

// 0 left, 1 right, 2 top, any other value bottom.
extern std::uint8_t MsgPosition;
// Seconds a popup stays between sliding in and sliding out.
extern std::int32_t MsgDelay;
extern TColor InfoStartColor;
extern TColor InfoEndColor;
extern TColor WarningStartColor;
extern TColor WarningEndColor;
extern TColor ErrorStartColor;
extern TColor ErrorEndColor;

// Restores the settings' initial values.
void ResetMsgSettings();

// A message kind: 0 error, 2 warning, every other value information.
enum class MsgKind { Error, Warning, Information };
MsgKind KindOf(std::uint8_t kind);

// What a kind shows: its caption (UTF-8) and its two colour settings.
struct KindLook {
    MsgKind kind;
    const char* caption;
    TColor startColor;
    TColor endColor;
};
KindLook LookOf(std::uint8_t kind);

inline constexpr TColor kSystemColorFlag = 0x80000000u;
// The current RGB value of a system colour, by its index (0 scroll bar,
// 1 desktop, 5 window, 15 button face, ...).
using SystemColorLookup = std::function<Rgb(std::uint8_t index)>;
// color as RGB; a system colour through lookup.
Rgb ColorToRGB(TColor color, const SystemColorLookup& lookup);

/*
 * Keeps the popup settings in changeable globals and turns a raw kind number into a caption and a
 * gradient. LookOf() reads the colour globals when called, so a change affects later looks but not
 * those already returned. ColorToRGB() then resolves either colour, by unpacking it or through the
 * caller's lookup.
 */
#include "notify/msgsettings.h"

namespace {

// The settings as the program starts.
constexpr std::uint8_t kMsgPosition = 3;
constexpr std::int32_t kMsgDelay = 5;
constexpr TColor kInfoStartColor = 0xFFFFFF;
constexpr TColor kInfoEndColor = 0xF0E080;
constexpr TColor kWarningStartColor = 0xFFFFFF;
constexpr TColor kWarningEndColor = 0x80F0E0;
constexpr TColor kErrorStartColor = 0xFFFFFF;
constexpr TColor kErrorEndColor = 0x8080F0;

}  // namespace

std::uint8_t MsgPosition = kMsgPosition;
std::int32_t MsgDelay = kMsgDelay;
TColor InfoStartColor = kInfoStartColor;
TColor InfoEndColor = kInfoEndColor;
TColor WarningStartColor = kWarningStartColor;
TColor WarningEndColor = kWarningEndColor;
TColor ErrorStartColor = kErrorStartColor;
TColor ErrorEndColor = kErrorEndColor;

void ResetMsgSettings() {
    // Uses the same constants as the initialisers above, so a reset matches the starting state.
    MsgPosition = kMsgPosition;
    MsgDelay = kMsgDelay;
    InfoStartColor = kInfoStartColor;
    InfoEndColor = kInfoEndColor;
    WarningStartColor = kWarningStartColor;
    WarningEndColor = kWarningEndColor;
    ErrorStartColor = kErrorStartColor;
    ErrorEndColor = kErrorEndColor;
}

MsgKind KindOf(std::uint8_t kind) {
    switch (kind) {
        case 0:
            return MsgKind::Error;
        case 2:
            return MsgKind::Warning;
        default:
            return MsgKind::Information;
    }
}

KindLook LookOf(std::uint8_t kind) {
    switch (KindOf(kind)) {
        case MsgKind::Error:
            return {MsgKind::Error, "錯誤", ErrorStartColor, ErrorEndColor};
        case MsgKind::Warning:
            return {MsgKind::Warning, "警告", WarningStartColor, WarningEndColor};
        case MsgKind::Information:
            // Leaves the switch for the shared return below, so every path returns a look.
            break;
    }
    return {MsgKind::Information, "提示", InfoStartColor, InfoEndColor};
}

Rgb ColorToRGB(TColor color, const SystemColorLookup& lookup) {
    // Tested before unpacking: 0x80000005 asks the lookup for index 5, and the bits between are
    // ignored.
    if (color & kSystemColorFlag) {
        if (lookup) return lookup(static_cast<std::uint8_t>(color & 0xFF));
        // Calling an empty std::function would throw, so a missing lookup yields a default Rgb.
        return Rgb{};
    }
    // Red comes from the low byte: 0xF0E080 gives 128, 224, 240.
    return Rgb{static_cast<std::uint8_t>(color & 0xFF),
               static_cast<std::uint8_t>((color >> 8) & 0xFF),
               static_cast<std::uint8_t>((color >> 16) & 0xFF)};
}

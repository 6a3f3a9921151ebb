#include "notify/msgsettings.h"

std::uint8_t MsgPosition = 3;
std::int32_t MsgDelay = 5;
TColor InfoStartColor = 0xFFFFFF;
TColor InfoEndColor = 0xF0E080;
TColor WarningStartColor = 0xFFFFFF;
TColor WarningEndColor = 0x80F0E0;
TColor ErrorStartColor = 0xFFFFFF;
TColor ErrorEndColor = 0x8080F0;

void ResetMsgSettings() {
    MsgPosition = 3;
    MsgDelay = 5;
    InfoStartColor = 0xFFFFFF;
    InfoEndColor = 0xF0E080;
    WarningStartColor = 0xFFFFFF;
    WarningEndColor = 0x80F0E0;
    ErrorStartColor = 0xFFFFFF;
    ErrorEndColor = 0x8080F0;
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
            break;
    }
    return {MsgKind::Information, "提示", InfoStartColor, InfoEndColor};
}

Rgb ColorToRGB(TColor color, const SystemColorLookup& lookup) {
    if (color & kSystemColorFlag) {
        if (lookup) return lookup(static_cast<std::uint8_t>(color & 0xFF));
        return Rgb{};
    }
    return Rgb{static_cast<std::uint8_t>(color & 0xFF),
               static_cast<std::uint8_t>((color >> 8) & 0xFF),
               static_cast<std::uint8_t>((color >> 16) & 0xFF)};
}

#pragma once
// Popup messages: PopupMessage makes a small window that slides in from an
// edge of the desktop work area, stays MsgDelay seconds and slides out, or
// goes at once when clicked. It never takes the keyboard focus and has no
// taskbar button. Each popup lives on its own, driven by its three timers,
// and frees itself when it has slid out; the module frees those left open
// when the application ends.
//
// On X11 a window manager clamps the windows it manages to the screen, so a
// popup bypasses it, draws its own frame, and can stand partly off-screen.

#include "notify/msgbackground.h"
#include "notify/msgmotion.h"
#include "notify/msgsettings.h"
#include "ui_TMsgForm.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QTimer;
class SlideWindow;

// Makes one popup showing text (ANSI code page bytes) with the icon, caption
// and colours of kind, at the edge MsgPosition names, staying MsgDelay
// seconds. Returns once the popup is placed and painted, before it moves.
void PopupMessage(const std::string& text, std::uint8_t kind);

// The primary screen's work area; right and bottom are the first coordinates
// outside it. All zero when there is no screen.
void GetWorkArea(WorkArea& rect);

// Frees every popup still open, the last made first. Runs by itself when
// the application object goes away.
void FreeMsgForms();

// The live popups, guarded by their lock. Every access holds the lock.
struct MsgFormListType {
    std::recursive_mutex lock;
    std::vector<class TMsgForm*> items;
};
MsgFormListType& MsgFormList();

// Pixels of the frame on each side of the client area: a one-pixel border
// and a two-pixel raised dialog frame.
inline constexpr int kMsgFrameWidth = 3;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

// One popup window. The client area comes from the layout; the window around
// it is the frame.
class TMsgForm : public QWidget, public Ui::TMsgForm {
    Q_OBJECT
public:
    TMsgForm();
    ~TMsgForm() override;

    void SetMessage(const std::string& text);
    void SetMsgType(std::uint8_t kind);
    void SetPosition(std::uint8_t edge);
    // The text's height when wrapped at width, measured in lblMsg's own font:
    // (0, 0, width, height) with the bottom as y + height.
    QRect CalcMessageRect(int width, const std::string& text) const;
    // Grows lblMsg and the window by how much taller the text is than it.
    void FitMessage();
    void PaintBackground();
    void FormShow(QObject* sender);

    void FormCreate(QObject* sender);
    void FormClose(QObject* sender, TCloseAction& action);
    void FormClick(QObject* sender);
    void FormDestroy(QObject* sender);
    void tmFadeInTimer(QObject* sender);
    void tmDelayTimer(QObject* sender);
    void tmFadeOutTimer(QObject* sender);

    // The client area: the part the layout describes, inside the frame.
    QWidget* clientArea() const { return m_client; }
    int clientWidth() const { return m_client->width(); }
    int clientHeight() const { return m_client->height(); }
    const Bitmap24* background() const { return FBackground.get(); }
    const MsgMotion& motion() const { return m_motion; }
    QTimer* fadeInTimer() const { return FFadeInTimer; }
    QTimer* delayTimer() const { return FDelayTimer; }
    QTimer* fadeOutTimer() const { return FFadeOutTimer; }

    std::string FMessage;
    std::uint8_t FMsgType = 0;
    Rgb FStartColor;
    Rgb FEndColor;
    std::uint8_t FPosition = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateTimers();
    void WMEraseBkgnd(QPainter& painter);
    void drawFrame(QPainter& painter);
    WorkArea workArea() const;
    void applyPosition();
    void setOuterHeight(int clientHeight);

    QWidget* m_client;
    std::unique_ptr<Bitmap24> FBackground;
    MsgMotion m_motion{0, 0, 0};
    bool FPainting = false;
    QTimer* FFadeInTimer = nullptr;
    QTimer* FFadeOutTimer = nullptr;
    QTimer* FDelayTimer = nullptr;
    // Carries the window to the screen; made once the native window exists.
    std::unique_ptr<SlideWindow> m_slide;
};

// Before the application object exists: in a Wayland session, where a
// program cannot place its own windows, prefer XWayland when it is there.
void PreferPlaceableWindows();
// After it exists: says once on stderr when popups cannot be placed.
void NotePopupPlacement();

#include "notify/MsgFrm.h"

#include "notify/msgicons.h"
#include "notify/slidewindow.h"
#include "platform/codepage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Win32's system colour indices, as the colour settings name them, on the
// palette roles that stand for them here.
QPalette::ColorRole roleOf(std::uint8_t index) {
    switch (index) {
        case 1:   // desktop
        case 3:   // inactive caption
        case 2:   // active caption
        case 13:  // highlight
        case 26:  // hot light
            return QPalette::Highlight;
        case 9:   // caption text
        case 14:  // highlighted text
            return QPalette::HighlightedText;
        case 5:  // window
            return QPalette::Base;
        case 6:   // window frame
        case 21:  // 3D dark shadow
            return QPalette::Shadow;
        case 7:   // menu text
        case 8:   // window text
        case 17:  // grey text, in the disabled group
        case 18:  // button text
            return QPalette::WindowText;
        case 16:  // button shadow
            return QPalette::Dark;
        case 20:  // button highlight
            return QPalette::Light;
        case 22:  // 3D light
            return QPalette::Midlight;
        case 23:  // tooltip text
            return QPalette::ToolTipText;
        case 24:  // tooltip background
            return QPalette::ToolTipBase;
        default:  // button face, menu, scroll bar and the rest
            return QPalette::Button;
    }
}

Rgb systemColor(std::uint8_t index) {
    const QPalette palette = QApplication::palette();
    const QColor c = palette.color(index == 17 ? QPalette::Disabled : palette.currentColorGroup(),
                                   roleOf(index));
    return Rgb{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
               static_cast<std::uint8_t>(c.blue())};
}

QString fromAnsi(const std::string& bytes) {
    return QString::fromStdU16String(ansiCodePage().toUtf16(bytes));
}

// A timer as the popup's timers behave: one with an interval of 0 (or less)
// never fires.
void enableTimer(QTimer* timer) {
    if (timer->interval() > 0) timer->start();
}

int delayMilliseconds(std::int32_t seconds) {
    const long long ms = static_cast<long long>(seconds) * 1000;
    return static_cast<int>(std::clamp<long long>(ms, 0, std::numeric_limits<int>::max()));
}

bool g_postRoutine = false;

}  // namespace

MsgFormListType& MsgFormList() {
    static MsgFormListType list;
    return list;
}

void GetWorkArea(WorkArea& rect) {
    rect = WorkArea{};
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    rect.left = area.x();
    rect.top = area.y();
    rect.right = area.x() + area.width();
    rect.bottom = area.y() + area.height();
}

void FreeMsgForms() {
    MsgFormListType& list = MsgFormList();
    std::lock_guard guard(list.lock);
    // Each popup takes itself out of the list as it is destroyed.
    while (!list.items.empty()) delete list.items.back();
}

TMsgForm::TMsgForm()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    m_client = new QWidget(this);
    setupUi(m_client);
    setObjectName(QStringLiteral("MsgForm"));
    setWindowTitle(m_client->windowTitle());
    m_client->move(kMsgFrameWidth, kMsgFrameWidth);
    resize(m_client->width() + 2 * kMsgFrameWidth, m_client->height() + 2 * kMsgFrameWidth);
    // Shown without being activated, and never given the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The background is all ours: no default erase paints over it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    imgWarning->setPixmap(WarningIcon());
    imgError->setPixmap(ErrorIcon());
    imgInfo->setPixmap(InfoIcon());
    for (QWidget* w : std::initializer_list<QWidget*>{this, m_client, lblMsg, imgWarning, lblIcon,
                                                      imgError, imgInfo})
        w->installEventFilter(this);

    FormCreate(this);
    // The native window now, so that the slide can be made ready for it.
    winId();
    m_slide = std::make_unique<SlideWindow>(this);
}

TMsgForm::~TMsgForm() {
    FormDestroy(this);
}

void TMsgForm::FormCreate(QObject* /*sender*/) {
    m_motion = MsgMotion(0, width(), height());
    const QScreen* screen = QGuiApplication::primaryScreen();
    m_motion.park(screen ? screen->geometry().height() : 0);
    applyPosition();
    {
        MsgFormListType& list = MsgFormList();
        std::lock_guard guard(list.lock);
        list.items.push_back(this);
    }
    if (!g_postRoutine) {
        g_postRoutine = true;
        qAddPostRoutine(FreeMsgForms);
    }
    FBackground = std::make_unique<Bitmap24>();
    CreateTimers();
    FFadeInTimer->start();
}

void TMsgForm::CreateTimers() {
    auto make = [this](int interval, void (TMsgForm::*handler)(QObject*)) {
        auto* timer = new QTimer(this);
        timer->setInterval(interval);
        connect(timer, &QTimer::timeout, this, [this, timer, handler] { (this->*handler)(timer); });
        return timer;
    };
    FFadeInTimer = make(15, &TMsgForm::tmFadeInTimer);
    FFadeOutTimer = make(15, &TMsgForm::tmFadeOutTimer);
    FDelayTimer = make(5000, &TMsgForm::tmDelayTimer);
    // The stay is the whole set time: a coarse timer may end it 5 % early.
    FDelayTimer->setTimerType(Qt::PreciseTimer);
}

void TMsgForm::SetMessage(const std::string& text) {
    FMessage = text;
    lblMsg->setText(fromAnsi(FMessage));
}

void TMsgForm::SetMsgType(std::uint8_t kind) {
    FMsgType = kind;
    const KindLook look = LookOf(kind);
    QLabel* icon = look.kind == MsgKind::Error     ? imgError
                   : look.kind == MsgKind::Warning ? imgWarning
                                                   : imgInfo;
    icon->setVisible(true);
    lblIcon->setText(QString::fromUtf8(look.caption));
    // Sized to its text, in its own font.
    lblIcon->ensurePolished();
    lblIcon->adjustSize();
    FStartColor = ColorToRGB(look.startColor, systemColor);
    FEndColor = ColorToRGB(look.endColor, systemColor);
}

void TMsgForm::SetPosition(std::uint8_t edge) {
    FPosition = edge;
    m_motion.setPosition(edge);
}

QRect TMsgForm::CalcMessageRect(int width, const std::string& text) const {
    // Measured in the label's own font, the one it is shown in.
    lblMsg->ensurePolished();
    const QFontMetrics metrics(lblMsg->font());
    const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    const QRect r = metrics.boundingRect(QRect(0, 0, width, 0), flags, fromAnsi(text));
    return QRect(0, 0, width, r.height());
}

void TMsgForm::FitMessage() {
    const QRect r = CalcMessageRect(lblMsg->width(), FMessage);
    const int excess = r.y() + r.height() - lblMsg->height();
    if (excess <= 0) return;
    lblMsg->resize(lblMsg->width(), lblMsg->height() + excess);
    setOuterHeight(m_client->height() + excess);
}

void TMsgForm::setOuterHeight(int clientHeight) {
    m_client->resize(m_client->width(), clientHeight);
    resize(width(), clientHeight + 2 * kMsgFrameWidth);
    m_motion.resize(width(), height());
}

WorkArea TMsgForm::workArea() const {
    WorkArea wa;
    GetWorkArea(wa);
    return wa;
}

void TMsgForm::applyPosition() {
    const QPoint at(m_motion.left(), m_motion.top());
    if (m_slide)
        m_slide->moveTo(at);
    else
        move(at);
}

void TMsgForm::FormShow(QObject* /*sender*/) {
    m_slide->shown();
    m_motion.place(workArea());
    applyPosition();
    FDelayTimer->setInterval(delayMilliseconds(MsgDelay));
    PaintBackground();
}

void TMsgForm::PaintBackground() {
    if (FPainting) return;
    FPainting = true;
    PaintGradient(*FBackground, clientWidth(), clientHeight(), FStartColor, FEndColor);
    FPainting = false;
    if (isVisible()) repaint();
}

void TMsgForm::WMEraseBkgnd(QPainter& painter) {
    // One block copy of the prepared background.
    if (FBackground->width() == 0 || FBackground->height() == 0) return;
    const QImage image(FBackground->bits(), FBackground->width(), FBackground->height(),
                       static_cast<qsizetype>(FBackground->stride()), QImage::Format_BGR888);
    painter.drawImage(QPoint(kMsgFrameWidth, kMsgFrameWidth), image);
}

void TMsgForm::drawFrame(QPainter& painter) {
    // A thin border in the window-frame colour, then a raised dialog frame:
    // light on the top and left, button face inside.
    const QPalette& pal = palette();
    const int w = width();
    const int h = height();
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRect(0, 0, w, h), pal.color(QPalette::Shadow));
    painter.fillRect(QRect(1, 1, w - 2, h - 2), pal.color(QPalette::Light));
    painter.fillRect(QRect(2, 2, w - 3, h - 3), pal.color(QPalette::Dark));
    painter.fillRect(QRect(2, 2, w - 4, h - 4), pal.color(QPalette::Button));
}

void TMsgForm::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    drawFrame(painter);
    WMEraseBkgnd(painter);
}

void TMsgForm::tmFadeInTimer(QObject* /*sender*/) {
    if (m_motion.fadeInTick(workArea())) {
        FFadeInTimer->stop();
        enableTimer(FDelayTimer);
        return;
    }
    applyPosition();
}

void TMsgForm::tmDelayTimer(QObject* /*sender*/) {
    FFadeInTimer->stop();
    FDelayTimer->stop();
    // A click during the slide-out changes nothing: starting the running
    // timer again would put off its next move.
    if (!FFadeOutTimer->isActive()) enableTimer(FFadeOutTimer);
}

void TMsgForm::tmFadeOutTimer(QObject* /*sender*/) {
    const bool out = m_motion.fadeOutTick(workArea());
    applyPosition();
    if (out) {
        FFadeOutTimer->stop();
        close();
    }
}

void TMsgForm::FormClick(QObject* sender) {
    tmDelayTimer(sender);
}

void TMsgForm::FormClose(QObject* /*sender*/, TCloseAction& action) {
    FFadeInTimer->stop();
    FDelayTimer->stop();
    FFadeOutTimer->stop();
    action = caFree;
}

void TMsgForm::closeEvent(QCloseEvent* event) {
    TCloseAction action = caHide;
    FormClose(this, action);
    m_slide->hiding();
    event->accept();
    // Destroyed once the events already queued for it have been handled.
    if (action == caFree) deleteLater();
}

void TMsgForm::FormDestroy(QObject* /*sender*/) {
    FBackground.reset();
    MsgFormListType& list = MsgFormList();
    std::lock_guard guard(list.lock);
    const auto it = std::find(list.items.begin(), list.items.end(), this);
    if (it != list.items.end()) list.items.erase(it);
}

bool TMsgForm::eventFilter(QObject* watched, QEvent* event) {
    // A click is a left button released over the control it was pressed on.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton && widget &&
            widget->rect().contains(mouse->position().toPoint())) {
            FormClick(watched);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PopupMessage(const std::string& text, std::uint8_t kind) {
    auto* form = new TMsgForm();
    form->SetMessage(text);
    form->SetMsgType(kind);
    form->SetPosition(MsgPosition);
    form->FitMessage();
    // Shown where it is parked, without being activated; it comes up at the
    // top of the ordinary windows, not above every window.
    form->show();
    form->raise();
    form->FormShow(nullptr);
}

void PreferPlaceableWindows() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    const bool wayland =
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (wayland && !qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
}

void NotePopupPlacement() {
    static bool said = false;
    if (said || !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    said = true;
    std::fprintf(stderr,
                 "quotedesk: this Wayland session has no X11 (XWayland), so popups cannot be "
                 "placed at the edge of the screen; they show where the compositor puts them.\n");
}

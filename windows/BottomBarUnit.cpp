/*
 * Builds the full-screen views' bottom bar: translucent 32 x 32 picture buttons that report clicks
 * and pointer moves through std::function members, drawn by BarArt, on a gradient strip. The bar
 * starts just below its parent view, and ShowBar slides it into place and starts a close timer.
 * Each move over the strip or a button restarts that timer. When the timer fires, CloseTimerTimer
 * closes the bar only if the pointer is outside it, and CloseBar reports OnClosed and deletes the
 * bar later. The three descendants differ only in which buttons they add and whether a click goes
 * to OnCommand, a queued OnViewMessage or their own callbacks.
 */
#include "BottomBarUnit.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTimer>

#include <cmath>

using fullscreen::TViewTimer;

// --- buttons ------------------------------------------------------------------

TBarButton::TBarButton(QWidget* bar, int left, const QPixmap& picture) : QWidget(bar), picture_(picture)
{
    // A y of 4 centres the 32 px button vertically in the 40 px bars that all three descendants
    // create (4 + 32 + 4).
    setGeometry(left, 4, 32, 32);
    setCursor(Qt::PointingHandCursor);
    // Tracking gives move events with no mouse button held, so merely hovering a button reaches
    // OnMove and keeps the bar open.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TBarButton::SetPicture(const QPixmap& picture)
{
    picture_ = picture;
    update();
}

void TBarButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

void TBarButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The click fires on release and only if the release is still inside the button, so pressing
    // and then dragging off cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        OnClick();
}

void TBarButton::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMove)
        OnMove(event);
}

// Draws one picture in white on a transparent 32 x 32 pixmap; the toggle pictures add a rounded
// frame, yellow when on and pale blue when off.
QPixmap BarArt(TBarArt art)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(255, 255, 255);
    const QColor dim(150, 180, 220);
    const QColor lit(255, 220, 60);
    QPen pen(ink, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    auto triangle = [&](QPointF a, QPointF b, QPointF c) {
        QPainterPath path;
        path.moveTo(a);
        path.lineTo(b);
        path.lineTo(c);
        path.closeSubpath();
        p.fillPath(path, ink);
    };
    auto turnArrow = [&](bool left) {
        QRectF r(7, 7, 18, 18);
        p.setBrush(Qt::NoBrush);
        // Qt angles are in 1/16 degree. The left arrow starts at 30 degrees and sweeps 240 degrees
        // counter-clockwise; the right arrow mirrors it from 150 degrees clockwise.
        p.drawArc(r, left ? 30 * 16 : 150 * 16, left ? 240 * 16 : -240 * 16);
        const double a = (left ? 30.0 : 150.0) * M_PI / 180.0;
        // The head sits where the arc starts, on a radius of 9 around (16, 16). For the left
        // arrow, a = 30 degrees gives a tip of about (23.8, 11.5).
        const QPointF tip(16 + 9 * std::cos(a), 16 - 9 * std::sin(a));
        const double d = left ? 1 : -1;
        triangle(tip + QPointF(-5 * d, -5), tip + QPointF(5 * d, -3), tip + QPointF(1 * d, 5));
    };
    auto toggleFrame = [&](bool on) {
        p.setPen(QPen(on ? lit : dim, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
        // Resets the pen after the frame, so the symbol that follows is drawn yellow when on and
        // white when off.
        p.setPen(QPen(on ? lit : ink, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    };
    switch (art) {
    case TBarArt::Play: triangle({10, 7}, {25, 16}, {10, 25}); break;
    case TBarArt::Stop: p.fillRect(QRectF(9, 9, 14, 14), ink); break;
    case TBarArt::Prev:
        p.fillRect(QRectF(7, 8, 3, 16), ink);
        triangle({24, 8}, {11, 16}, {24, 24});
        break;
    case TBarArt::Next:
        p.fillRect(QRectF(22, 8, 3, 16), ink);
        triangle({8, 8}, {21, 16}, {8, 24});
        break;
    case TBarArt::Menu:
        for (int y : {9, 16, 23})
            p.drawLine(QPointF(8, y), QPointF(24, y));
        break;
    case TBarArt::RotateLeft: turnArrow(true); break;
    case TBarArt::RotateRight: turnArrow(false); break;
    case TBarArt::Overlay:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(5, 5, 15, 15));
        p.setBrush(QColor(255, 255, 255, 110));
        p.drawRect(QRectF(12, 12, 15, 15));
        break;
    case TBarArt::HotKeys: {
        QFont f = p.font();
        f.setPixelSize(24);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case TBarArt::AutoOff:
    case TBarArt::AutoOn: {
        const bool on = art == TBarArt::AutoOn;
        toggleFrame(on);
        p.drawLine(QPointF(7, 16), QPointF(25, 16));
        p.drawLine(QPointF(19, 10), QPointF(25, 16));
        p.drawLine(QPointF(19, 22), QPointF(25, 16));
        break;
    }
    case TBarArt::FrictionOff:
    case TBarArt::FrictionOn: {
        const bool on = art == TBarArt::FrictionOn;
        toggleFrame(on);
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(7 + 4 * i, 12), QPointF(7 + 4 * i + 3 - i, 12));
        p.drawLine(QPointF(7, 22), QPointF(25, 22));
        p.fillRect(QRectF(20, 15, 5, 6), on ? lit : ink);
        break;
    }
    case TBarArt::TiledOff:
    case TBarArt::TiledOn: {
        const bool on = art == TBarArt::TiledOn;
        toggleFrame(on);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(7, 11, 18, 10));
        QFont f = p.font();
        f.setPixelSize(8);
        p.setFont(f);
        p.drawText(QRectF(0, 11, 32, 10), Qt::AlignCenter, QStringLiteral("360"));
        break;
    }
    }
    return pm;
}

// --- the bar ---------------------------------------------------------------------

TBottomBarForm::TBottomBarForm(QWidget* view, int height) : QWidget(view)
{
    // The 3000 ms timer's callback is the pointer check, not an unconditional close.
    closeTimer_ = new TViewTimer(this, 3000, [this] { CloseTimerTimer(); });
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Created just below the visible area.
    setGeometry(0, MonitorHeight(), MonitorWidth(), height);
    hide();
}

TBottomBarForm::~TBottomBarForm() = default;

int TBottomBarForm::MonitorWidth() const
{
    // Without a parent widget, the size falls back to 1024 x 768.
    return parentWidget() ? parentWidget()->width() : 1024;
}

int TBottomBarForm::MonitorHeight() const
{
    return parentWidget() ? parentWidget()->height() : 768;
}

void TBottomBarForm::DoCommand(int32_t command)
{
    if (OnCommand)
        OnCommand(this, command);
}

void TBottomBarForm::DoClosed()
{
    if (OnClosed)
        OnClosed(this);
}

TBarButton* TBottomBarForm::AddButton(int left, const QPixmap& picture, const QString& hint)
{
    auto* b = new TBarButton(this, left, picture);
    b->setToolTip(hint);
    // The button's moves are routed to the bar, so hovering a button restarts the close timer just
    // as the strip does.
    b->OnMove = [this](QMouseEvent*) { BarMouseMove(); };
    // Buttons keeps the order of AddButton calls, not the order of their left positions.
    Buttons.push_back(b);
    return b;
}

void TBottomBarForm::PostViewMessage(int first, int second)
{
    // Queued, as the view's small commands arrive after the click.
    QTimer::singleShot(0, this, [this, first, second] {
        if (OnViewMessage)
            OnViewMessage(first, second);
    });
}

void TBottomBarForm::ShowBar()
{
    // Pins the bar to the bottom edge at full parent width. For example, a 1080 px tall view and a
    // 40 px bar give y = 1040.
    setGeometry(0, MonitorHeight() - height(), MonitorWidth(), height());
    show();
    raise();
    setFocus();
    // Starts the timer only if it is idle, so showing an already visible bar does not reset a
    // running countdown.
    if (!closeTimer_->Active())
        closeTimer_->Start();
}

void TBottomBarForm::CloseBar()
{
    // The guard keeps OnClosed from being reported twice when both the timer and a caller close
    // the bar.
    if (closing_)
        return;
    closing_ = true;
    DoClosed();
    closeTimer_->Stop();
    hide();
    // The bar deletes itself, so whoever holds a pointer to it should drop that pointer in
    // OnClosed.
    deleteLater();
}

void TBottomBarForm::CloseTimerTimer()
{
    const QPoint p = mapFromGlobal(QCursor::pos());
    // If the pointer is still over the bar, the bar stays open.
    if (!QRect(0, 0, width(), height()).contains(p))
        CloseBar();
}

void TBottomBarForm::BarMouseMove()
{
    closeTimer_->Restart();
    setCursor(Qt::ArrowCursor);
}

void TBottomBarForm::mouseMoveEvent(QMouseEvent*)
{
    BarMouseMove();
}

void TBottomBarForm::keyPressEvent(QKeyEvent* event)
{
    // Escape, Return and Enter all send command -1; other keys go to the default handling.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        DoCommand(-1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TBottomBarForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int h = height();
    // Paints one line per pixel row, coloured by fullscreen::BarGradient for row i of h rows.
    for (int i = 0; i < h; ++i) {
        p.setPen(QColor::fromRgb(fullscreen::BarGradient(i, h)));
        p.drawLine(0, i, width(), i);
    }
}

// --- the preview's bar -----------------------------------------------------------

TMosBotForm::TMosBotForm(QWidget* view) : TBottomBarForm(view, 40)
{
    // Captures a reference to the member std::function rather than a copy, so a callback assigned
    // after construction still takes effect. An empty callback is skipped.
    auto call = [](std::function<void()>& f) {
        return [&f] {
            if (f)
                f();
        };
    };
    AddButton(8, BarArt(TBarArt::Play), QStringLiteral("Play"))->OnClick = call(StartSlideShow);
    AddButton(44, BarArt(TBarArt::Stop), QStringLiteral("Stop"))->OnClick = call(StopSlideShow);
    AddButton(96, BarArt(TBarArt::Prev), QStringLiteral("Prev"))->OnClick = call(Prev);
    AddButton(132, BarArt(TBarArt::Next), QStringLiteral("Next"))->OnClick = call(Next);
    // Menu is the one preview button that goes through OnCommand, with command 0.
    AddButton(340, BarArt(TBarArt::Menu), QStringLiteral("Menu"))->OnClick = [this] { DoCommand(0); };
    AddButton(212, BarArt(TBarArt::RotateLeft), QStringLiteral("Rotate Left"))->OnClick = call(RotateLeft);
    AddButton(248, BarArt(TBarArt::RotateRight), QStringLiteral("Rotate Right"))->OnClick = call(RotateRight);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setGeometry(432, 5, 124, 29);
    ProgressBar->setRange(0, 100);
    // The progress bar starts hidden; the constructor sets its range to 0-100.
    ProgressBar->hide();
}

// --- the navigation view's bar ---------------------------------------------------

TNavBotForm::TNavBotForm(QWidget* view) : TBottomBarForm(view, 40)
{
    // Pictures are in off/on pairs: index 0/1 is automatic movement and 2/3 is friction.
    // ToggleButton takes its indices from this list.
    ImageList = {BarArt(TBarArt::AutoOff), BarArt(TBarArt::AutoOn), BarArt(TBarArt::FrictionOff),
                 BarArt(TBarArt::FrictionOn)};
    AddButton(8, ImageList[0], QStringLiteral("Automatic movement"))->OnClick = [this] { PostViewMessage(3, 0); };
    AddButton(44, ImageList[2], QStringLiteral("Friction (Auto stop)"))->OnClick = [this] { PostViewMessage(6, 2); };
    AddButton(116, BarArt(TBarArt::Overlay), QStringLiteral("Open Overlay Image"))->OnClick = [this] {
        PostViewMessage(6, 1);
    };
    AddButton(260, BarArt(TBarArt::HotKeys), QStringLiteral("Hot Keys"))->OnClick = [this] { PostViewMessage(1, 0); };
    AddButton(220, BarArt(TBarArt::Menu), QStringLiteral("Configuration"))->OnClick = [this] {
        PostViewMessage(2, 0);
    };
}

void TNavBotForm::ToggleButton(TBarButton* button, int offPicture, int onPicture)
{
    if (!button)
        return;
    // Tag holds the toggle state. Any value other than 1 counts as off, so the first call switches
    // the button on.
    if (button->Tag == 1) {
        button->Tag = 0;
        // at() throws std::out_of_range for an index outside ImageList instead of reading past it.
        button->SetPicture(ImageList.at(size_t(offPicture)));
    } else {
        button->Tag = 1;
        button->SetPicture(ImageList.at(size_t(onPicture)));
    }
}

// --- the panoramic view's bar ----------------------------------------------------

TPanoBotForm::TPanoBotForm(QWidget* view) : TBottomBarForm(view, 40)
{
    // Off/on pairs are 0/1 for automatic view, 2/3 for tiled 360 and 4/5 for friction; for
    // example, ToggleButton(Buttons[1], 2, 3) flips the 360 button.
    ImageList = {BarArt(TBarArt::AutoOff),  BarArt(TBarArt::AutoOn),      BarArt(TBarArt::TiledOff),
                 BarArt(TBarArt::TiledOn),  BarArt(TBarArt::FrictionOff), BarArt(TBarArt::FrictionOn)};
    AddButton(8, ImageList[0], QStringLiteral("Automatic view"))->OnClick = [this] { DoCommand(1); };
    AddButton(44, ImageList[2], QStringLiteral("360 degrees (Show tiled)"))->OnClick = [this] { DoCommand(2); };
    AddButton(80, ImageList[4], QStringLiteral("Friction (Auto stop)"))->OnClick = [this] { DoCommand(3); };
    AddButton(260, BarArt(TBarArt::HotKeys), QStringLiteral("Hot Keys"))->OnClick = [this] { PostViewMessage(1, 0); };
    AddButton(220, BarArt(TBarArt::Menu), QStringLiteral("Configuration"))->OnClick = [this] {
        PostViewMessage(2, 0);
    };
}

void TPanoBotForm::ToggleButton(TBarButton* button, int offPicture, int onPicture)
{
    if (!button)
        return;
    // Works like TNavBotForm::ToggleButton, but over this bar's six pictures.
    if (button->Tag == 1) {
        button->Tag = 0;
        button->SetPicture(ImageList.at(size_t(offPicture)));
    } else {
        button->Tag = 1;
        button->SetPicture(ImageList.at(size_t(onPicture)));
    }
}

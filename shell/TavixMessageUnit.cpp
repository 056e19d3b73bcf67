/*
 * Shows a frameless, always-on-top message strip that paints its own yellow box and shows a text
 * with a standard icon. ShowMessage fills the labels and shows the form. showEvent then places the
 * strip on the owner's bottom edge and starts closeTimer, whose ticks close it once the pointer
 * given by CursorPos is outside. A left click on the text or the close box closes it at once
 * through eventFilter, and closing also deletes the form.
 */
#include "TavixMessageUnit.h"

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>

namespace {

// The pop-up's colours: light yellow with an orange border.
const QColor kBackground(255, 255, 204);
const QColor kBorder(255, 204, 102);
// Pen width of the border; paintEvent insets the rectangle by half of it.
constexpr int kBorderWidth = 2;

} // namespace

TTavMessageForm::TTavMessageForm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Any close(), from the timer or from a click, therefore also destroys the form and its child
    // labels.
    setAttribute(Qt::WA_DeleteOnClose);
    // The strip appears without taking the focus from the window it covers.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);
    // Default pointer source. It can be replaced so that the close check runs without a real
    // mouse.
    CursorPos = [] { return QCursor::pos(); };

    msgLabel = new QLabel(this);
    msgLabel->setGeometry(0, 0, kWidth, kHeight);
    msgLabel->setAlignment(Qt::AlignCenter);
    msgLabel->setWordWrap(true);
    msgLabel->setCursor(Qt::PointingHandCursor);
    msgLabel->setToolTip(QStringLiteral("Close warning window"));
    // The text spans the whole form; keep it clear of the icon and the close box.
    msgLabel->setContentsMargins(52, 2, 22, 2);
    // The text label covers the whole form, so its clicks must be caught here to reach
    // eventFilter.
    msgLabel->installEventFilter(this);

    iconImage = new QLabel(this);
    // Centred vertically: (54 - 45) / 2 = 4, so the icon spans x and y 4..49, inside the text's
    // 52-pixel left margin.
    iconImage->setGeometry(4, (kHeight - 45) / 2, 45, 45);
    iconImage->setAlignment(Qt::AlignCenter);

    closeImage = new QLabel(this);
    // Top-right corner, 4 pixels in: x = 510 - 16 - 4 = 490.
    closeImage->setGeometry(kWidth - 16 - 4, 4, 16, 16);
    closeImage->setPixmap(style()->standardIcon(QStyle::SP_TitleBarCloseButton).pixmap(16, 16));
    closeImage->setCursor(Qt::PointingHandCursor);
    closeImage->installEventFilter(this);

    // Parented to the form, so it dies with it; showEvent starts it.
    closeTimer = new QTimer(this);
    closeTimer->setInterval(kCloseInterval);
    connect(closeTimer, &QTimer::timeout, this, &TTavMessageForm::CloseTimerTimer);
}

void TTavMessageForm::ShowMessage(int kind, const QString& text)
{
    msgLabel->setText(text);
    // Indexed by kind in the order of the Kind enum; the bounds check below keeps other kinds out
    // of the array.
    static const QStyle::StandardPixmap icons[] = {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                                   QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion};
    if (kind >= 0 && kind < 4) {
        iconImage->setPixmap(style()->standardIcon(icons[kind]).pixmap(32, 32));
    } else {
        iconImage->clear();
    }
    show();
}

void TTavMessageForm::CloseTimerTimer()
{
    // The pointer is tested only at ticks. While it rests on the strip, the strip stays open and
    // is tested again 6 seconds later.
    if (!frameGeometry().contains(CursorPos()))
        close();
}

void TTavMessageForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(kBorder, kBorderWidth));
    p.setBrush(kBackground);
    // The inset keeps the whole 2-pixel stroke inside the widget; otherwise half of it would fall
    // outside and be cut off.
    p.drawRect(QRectF(rect()).adjusted(kBorderWidth / 2.0, kBorderWidth / 2.0, -kBorderWidth / 2.0,
                                       -kBorderWidth / 2.0));
}

void TTavMessageForm::showEvent(QShowEvent* event)
{
    if (QWidget* owner = parentWidget()) {
        const QRect o = owner->window()->frameGeometry();
        // Example: an owner frame at left 100, top 50, 1000 wide and 700 high gives top 50 + 700 -
        // 54 = 696 and left 100 + 500 - 255 = 345. The top never goes above 0.
        const int top = std::max(0, o.top() + o.height() - height());
        const int left = o.left() + o.width() / 2 - width() / 2;
        move(left, top);
    }
    closeTimer->start();
    QWidget::showEvent(event);
}

// Only left-button releases on the text or the close box close the strip. Returning true keeps
// those releases from the label; every other event goes on to QWidget.
bool TTavMessageForm::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == msgLabel || watched == closeImage) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

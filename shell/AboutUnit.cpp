/*
 * Builds a frameless modal about dialog whose middle area is a stacked layout of three pages (an
 * about panel, a credits text and a hot-key text), switched by an exclusive group of checkable
 * buttons, with an OK button that accepts. Two thin bars replace the missing window frame and are
 * drawn and handled only through the form's event filter. The top bar paints a grey gradient,
 * darkens while pressed, drags the dialog and closes it on a double click. The bottom bar shows a
 * grey strip that a 10 ms timer grows step by step. pages_ and the three button pointers must be
 * set before ShowPageIndex runs, which the constructor does in that order.
 */
#include "AboutUnit.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace {

const QString kHomePage = QStringLiteral("www.tavix.com");
const QString kContactMail = QStringLiteral("oculen@tavix.com");

// A label that opens its address when clicked.
class TLinkLabel : public QLabel {
public:
    // The scheme is kept apart from the shown text so that a click opens scheme plus text, e.g.
    // "mailto:" followed by the contact address; the pointing cursor and underline only mark the
    // label as clickable.
    TLinkLabel(const QString& text, QString scheme, const QString& hint, QWidget* parent)
        : QLabel(text, parent), scheme_(std::move(scheme))
    {
        setCursor(Qt::PointingHandCursor);
        setToolTip(hint);
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Only a left-button release opens anything. The logo label has empty text and shows a
        // pixmap, so its scheme argument must carry the whole address.
        if (e->button() == Qt::LeftButton)
            QDesktopServices::openUrl(QUrl(scheme_ + text()));
    }

private:
    QString scheme_;
};

// Has no behaviour of its own; both instances are painted and driven by TAboutForm::eventFilter.
class TBar : public QWidget {
public:
    using QWidget::QWidget;
};

} // namespace

QString TAboutForm::WebPageAddress()
{
    // Built from the same constant as the web label and the logo, so all three open the same page.
    return QStringLiteral("http://") + kHomePage;
}

QString TAboutForm::HotKeysText()
{
    return QStringLiteral(
        "GLOBAL\n"
        "  Tab - start presentation mode (play)\n"
        "  Enter - full-screen preview\n"
        "  Space, Down Arrow, Right Arrow - next image from the list\n"
        "  Up Arrow, Left Arrow - previous image\n"
        "  Esc - close the program; in full screen close full screen, stop a playing slide show, stop loading "
        "thumbnails or any other slow process (filters)\n"
        "  Mouse wheel toward / away - next / previous image from the list\n"
        "\n"
        "IMAGE WINDOW\n"
        "  1 or Z / 2 or H / 3 or P - zoom tool / hand-move tool / pointer tool\n"
        "  4 or D / 5 or C - line-length tool / colour-picker tool\n"
        "  6, S or M / 7, F or L - rectangle selection / freehand selection\n"
        "  8 or O / 9 or E - polygon selection / ellipse selection\n"
        "  Zoom tool: left button - zoom in (hand move when dragged)\n"
        "  Zoom tool: right button - zoom out (zoom to area when dragged)\n"
        "  Zoom tool: middle button - zoom 1:1\n"
        "  Mouse wheel toward / away - next / previous image, or zoom in / out, or scroll + / -\n"
        "\n"
        "LIST WINDOW\n"
        "  Del - remove the file from the list\n"
        "\n"
        "FULL-SCREEN NAVIGATOR AND PANORAMIC VIEWS\n"
        "  - / = - decrease / increase movement speed\n"
        "  Arrows, or left button and move - navigate\n"
        "  Page Up / Page Down - increase / decrease the zoom of the preview window\n"
        "  Double click - start or stop automatic movement (navigator) / automatic show (panoramic view)\n");
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setModal(true);
    setFixedSize(507, 356);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192)); // silver
    setPalette(pal);
    setAutoFillBackground(true);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(4);
    PaintBox1 = new TBar(this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setFixedHeight(17);
    // Without this filter the bar would neither paint its gradient nor react to the mouse.
    PaintBox1->installEventFilter(this);
    top->addWidget(PaintBox1);

    auto* stackHost = new QWidget(this);
    auto* stack = new QStackedLayout(stackHost);
    top->addWidget(stackHost, 1);

    // About page: a blue banner with the logo and title, the addresses, the
    // notice and the version.
    AboutPanel = new QWidget(stackHost);
    AboutPanel->setObjectName(QStringLiteral("AboutPanel"));
    {
        auto* l = new QVBoxLayout(AboutPanel);
        auto* banner = new QWidget(AboutPanel);
        banner->setAutoFillBackground(true);
        QPalette bp = banner->palette();
        bp.setColor(QPalette::Window, QColor(0, 102, 153));
        banner->setPalette(bp);
        banner->setFixedHeight(90);
        auto* bl = new QHBoxLayout(banner);
        auto* logo = new TLinkLabel(QString(), QStringLiteral("http://") + kHomePage, QString(), banner);
        logo->setObjectName(QStringLiteral("LogoImage"));
        {
            QPixmap pm(64, 64);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(Qt::white);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(4, 16, 56, 32));
            p.setBrush(QColor(0, 60, 100));
            p.drawEllipse(QRectF(20, 20, 24, 24));
            p.setBrush(Qt::black);
            p.drawEllipse(QRectF(28, 28, 8, 8));
            logo->setPixmap(pm);
        }
        bl->addWidget(logo);
        auto* title = new QLabel(QStringLiteral("TAVIX Oculen n5"), banner);
        title->setObjectName(QStringLiteral("TitleImage"));
        QFont tf = title->font();
        tf.setPointSize(tf.pointSize() * 2);
        tf.setBold(true);
        title->setFont(tf);
        QPalette tp = title->palette();
        tp.setColor(QPalette::WindowText, Qt::white);
        title->setPalette(tp);
        bl->addWidget(title, 1);
        l->addWidget(banner);
        auto* grid = new QHBoxLayout;
        grid->addWidget(new QLabel(QStringLiteral("Contact E-Mail:"), AboutPanel));
        auto* mail = new TLinkLabel(kContactMail, QStringLiteral("mailto:"),
                                    QStringLiteral("Send E-Mail using your Mail Program"), AboutPanel);
        mail->setObjectName(QStringLiteral("MailLabel"));
        grid->addWidget(mail);
        grid->addStretch();
        l->addLayout(grid);
        auto* web = new QHBoxLayout;
        web->addWidget(new QLabel(QStringLiteral("Web page:"), AboutPanel));
        auto* webLabel = new TLinkLabel(kHomePage, QStringLiteral("http://"),
                                        QStringLiteral("Open location using your Internet Browser"), AboutPanel);
        webLabel->setObjectName(QStringLiteral("WebLabel"));
        web->addWidget(webLabel);
        web->addStretch();
        l->addLayout(web);
        auto* notice = new QLabel(QStringLiteral("This program is free for private and non-commercial use.\n"
                                                 "It comes without any warranty; use it at your own risk."),
                                  AboutPanel);
        notice->setAlignment(Qt::AlignCenter);
        l->addWidget(notice);
        l->addStretch();
        VerLabel = new QLabel(AboutPanel);
        VerLabel->setObjectName(QStringLiteral("VerLabel"));
        VerLabel->setAlignment(Qt::AlignRight);
        l->addWidget(VerLabel);
    }
    CreditsMemo = new QPlainTextEdit(stackHost);
    CreditsMemo->setObjectName(QStringLiteral("CreditsMemo"));
    CreditsMemo->setReadOnly(true);
    CreditsMemo->setPlainText(QStringLiteral(
        "Thanks to everyone who gave, tested and translated.\n\n"
        "Libraries used:\n"
        "  Qt 6 (The Qt Company)\n"
        "  libjpeg-turbo (Independent JPEG Group's software)\n"
        "  zlib, libpng\n"
        "  libtiff, libgeotiff, PROJ\n"
        "  libexif\n"
        "  OpenJPEG\n"));
    HotkeysMemo = new QPlainTextEdit(stackHost);
    HotkeysMemo->setObjectName(QStringLiteral("HotkeysMemo"));
    HotkeysMemo->setReadOnly(true);
    HotkeysMemo->setPlainText(HotKeysText());
    // The index into pages_ is the button id and the ShowPageIndex argument, so the three arrays
    // must keep the same order.
    pages_[0] = AboutPanel;
    pages_[1] = CreditsMemo;
    pages_[2] = HotkeysMemo;
    for (QWidget* p : pages_)
        stack->addWidget(p);

    auto* rights = new QLabel(QStringLiteral("Copyright (c) TAVIX SOFT. All rights reserved."), this);
    rights->setAlignment(Qt::AlignCenter);
    top->addWidget(rights);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 0);
    top->addLayout(buttons);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    const char* captions[] = {"About", "Credits", "Hot Keys"};
    QPushButton** targets[] = {&AboutBtn, &CreditsBtn, &HotKeysBtn};
    const char* names[] = {"AboutBtn", "CreditsBtn", "HotKeysBtn"};
    // i is captured by value, so each button switches to its own page; the group id equals i as
    // well.
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(captions[i]), this);
        b->setObjectName(QString::fromLatin1(names[i]));
        b->setCheckable(true);
        group->addButton(b, i);
        buttons->addWidget(b);
        *targets[i] = b;
        connect(b, &QPushButton::clicked, this, [this, i] { ShowPageIndex(i); });
    }
    buttons->addStretch();
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    buttons->addWidget(BitBtn1);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    PaintBox2 = new TBar(this);
    PaintBox2->setObjectName(QStringLiteral("PaintBox2"));
    PaintBox2->setFixedHeight(2);
    PaintBox2->installEventFilter(this);
    top->addWidget(PaintBox2);

    // Called only after the buttons exist, because ShowPageIndex checks the button that matches
    // the page.
    ShowPageIndex(pgAbout);
    // At 10 ms a tick, the strip grows by 2 px per tick and spans the full 507 px width after
    // about 254 ticks, roughly 2.5 s, before it wraps.
    Timer1.setInterval(10);
    connect(&Timer1, &QTimer::timeout, this, &TAboutForm::Timer1Timer);
    Timer1.start();
}

void TAboutForm::SetVersion(const QString& text)
{
    // The trailing spaces keep the right-aligned text off the panel's edge.
    VerLabel->setText(QStringLiteral("Version: %1   ").arg(text));
}

void TAboutForm::ShowPageIndex(int index)
{
    // Indexes outside 0..2 are ignored, which keeps the pages_ and b lookups in bounds.
    if (index < 0 || index > 2)
        return;
    // Reaches the stacked layout through the first page's parent, stackHost, so every page must
    // stay a child of that widget.
    static_cast<QStackedLayout*>(pages_[0]->parentWidget()->layout())->setCurrentWidget(pages_[index]);
    QPushButton* b[] = {AboutBtn, CreditsBtn, HotKeysBtn};
    // Checking the button keeps the exclusive group in step when the page is changed from code
    // rather than by a click.
    if (b[index])
        b[index]->setChecked(true);
}

// Only the current page of a stacked layout is visible relative to the form, so the first visible
// page is the one shown; -1 if none is.
int TAboutForm::PageShown() const
{
    for (int i = 0; i < 3; ++i)
        if (pages_[i]->isVisibleTo(const_cast<TAboutForm*>(this)))
            return i;
    return -1;
}

void TAboutForm::Timer1Timer()
{
    // Wraps 255 to 1, e.g. 254, 255, 1, 2, so once it has ticked the strip never has zero width.
    counter_ = counter_ == 255 ? 1 : uint8_t(counter_ + 1);
    PaintBox2->update();
}

void TAboutForm::PaintTop(QWidget* bar)
{
    QPainter p(bar);
    // At most 16 one-pixel lines step by 16 grey levels: light runs 255, 239, down to 15 and dark
    // runs 0, 16, up to 240. The 17 px bar leaves its last line to the widget's own background.
    for (int line = 0; line < 16 && line < bar->height(); ++line) {
        const int g = dark_ ? 16 * line : 255 - 16 * line;
        p.setPen(QColor(g, g, g));
        p.drawLine(0, line, bar->width() - 1, line);
    }
}

void TAboutForm::PaintBottom(QWidget* bar)
{
    QPainter p(bar);
    p.fillRect(bar->rect(), palette().color(QPalette::Window));
    // Width and grey level both follow counter_: at 100 the strip is 200 px wide in grey (100,
    // 100, 100). The background is refilled first so that after a wrap the old, longer strip
    // disappears.
    p.fillRect(QRect(0, 0, 2 * counter_, bar->height()), QColor(counter_, counter_, counter_));
}

void TAboutForm::paintEvent(QPaintEvent* event)
{
    // The form's paint draws the title bar light again.
    dark_ = dragging_;
    QDialog::paintEvent(event);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PaintBox1) {
        switch (event->type()) {
        case QEvent::Paint:
            // Returning true stops the bar's own paint from running after the gradient.
            PaintTop(PaintBox1);
            return true;
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(event);
            if (m->button() == Qt::LeftButton) {
                dark_ = true;
                dragging_ = true;
                // The press point is stored in bar coordinates and is the reference for every
                // later move.
                dragStart_ = m->position().toPoint();
                PaintBox1->update();
            }
            return true;
        }
        case QEvent::MouseMove:
            if (dragging_) {
                auto* m = static_cast<QMouseEvent*>(event);
                const QPoint at = m->position().toPoint();
                // Moves the dialog by the pointer's offset from the press point. Because the bar
                // moves with the dialog, the grabbed point stays under the cursor: pressing at
                // (10, 5) and moving to (15, 5) shifts the dialog 5 px right.
                move(at.x() + x() - dragStart_.x(), at.y() + y() - dragStart_.y());
            }
            return true;
        // A release from any button ends the drag and restores the light gradient.
        case QEvent::MouseButtonRelease:
            dark_ = false;
            dragging_ = false;
            PaintBox1->update();
            return true;
        case QEvent::MouseButtonDblClick:
            // Clearing the drag first keeps a following move from dragging a dialog that is
            // closing.
            dragging_ = false;
            accept();
            return true;
        default:
            break;
        }
    } else if (watched == PaintBox2 && event->type() == QEvent::Paint) {
        PaintBottom(PaintBox2);
        return true;
    }
    // Events of other objects, and bar events not handled above, go on to the base class.
    return QDialog::eventFilter(watched, event);
}

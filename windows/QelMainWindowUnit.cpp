/*
 * Builds the dock tool bar that dockable windows share, and lays out the main-window variant: a
 * fixed strip at the top of mainPanel holds the bar at its right, with content below. Button
 * clicks go to the form's DockButtonAction and CloseButtonAction. A filter turns mouse press, move
 * and release on the bar into BeginDrag, DragTo and EndDrag, so a floating form moves by its bar.
 */
#include "QelMainWindowUnit.h"

#include "QELStrings.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Drags the floating form by its dock tool bar.
class TDockBarDragger : public QObject {
public:
    // Parented to the bar, so it is deleted with it.
    TDockBarDragger(QToolBar* bar, std::function<void(QPoint)> press, std::function<void(QPoint)> move,
                    std::function<void()> release)
        : QObject(bar), press_(std::move(press)), move_(std::move(move)), release_(std::move(release))
    {
        bar->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            // Press positions are in tool-bar coordinates, the frame DragTo compares against.
            if (me->button() == Qt::LeftButton)
                press_(me->position().toPoint());
            break;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            // Moves reach DragTo only while the left button is held.
            if (me->buttons() & Qt::LeftButton)
                move_(me->position().toPoint());
            break;
        }
        // Any button's release ends a drag; EndDrag ignores it when none is running.
        case QEvent::MouseButtonRelease:
            release_();
            break;
        default:
            break;
        }
        // It only watches: the base filter's answer lets the bar still receive every event.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QPoint)> press_;
    std::function<void(QPoint)> move_;
    std::function<void()> release_;
};

} // namespace

void ShowDockState(QToolButton* dockButton, bool docked)
{
    if (!dockButton)
        return;
    QStyle* style = dockButton->style();
    // Docked shows the normal-window picture with the detach hint; floating shows the shade
    // picture with the attach hint.
    dockButton->setIcon(style->standardIcon(docked ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarShadeButton));
    dockButton->setToolTip(docked ? DetachHintText : AttachHintText);
}

TDockButtons MakeDockToolBar(TQelWindowForm* form, Qt::Orientation orientation)
{
    TDockButtons b;
    b.DockToolBar = new QToolBar(form);
    b.DockToolBar->setObjectName(QStringLiteral("DockToolBar"));
    b.DockToolBar->setOrientation(orientation);
    b.DockToolBar->setIconSize(QSize(12, 12));
    b.DockToolBar->setMovable(false);
    b.DockButton = new QToolButton(b.DockToolBar);
    b.DockButton->setObjectName(QStringLiteral("DockButton"));
    b.DockButton->setAutoRaise(true);
    b.DockButton->setIcon(form->style()->standardIcon(QStyle::SP_TitleBarShadeButton));
    b.DockButton->setToolTip(DetachHintText);
    b.CloseButton = new QToolButton(b.DockToolBar);
    b.CloseButton->setObjectName(QStringLiteral("CloseButton"));
    b.CloseButton->setAutoRaise(true);
    b.CloseButton->setIcon(form->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    b.CloseButton->setToolTip(QObject::tr("Close"));
    b.DockToolBar->addWidget(b.DockButton);
    b.DockToolBar->addWidget(b.CloseButton);
    // The two buttons never go into an overflow menu, however narrow the
    // strip: the window's other tools give way first.
    b.DockToolBar->setMinimumSize(b.DockToolBar->sizeHint());
    b.DockToolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The form is the connection context, so the clicks stop reaching it once it is destroyed.
    QObject::connect(b.CloseButton, &QToolButton::clicked, form, [form] { form->CloseButtonAction(); });
    QObject::connect(b.DockButton, &QToolButton::clicked, form, [form] { form->DockButtonAction(); });
    // Owned by the bar through its parent.
    new TDockBarDragger(
        b.DockToolBar, [form](QPoint p) { form->BeginDrag(p); }, [form](QPoint p) { form->DragTo(p); },
        [form] { form->EndDrag(); });
    return b;
}

TQelMainWindowForm::TQelMainWindowForm(QWidget* owner, const QString& formName) : TQelWindowForm(owner, formName)
{
    auto* layout = new QVBoxLayout(mainPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    TopPanel = new QWidget(mainPanel);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setFixedHeight(26);
    auto* top = new QHBoxLayout(TopPanel);
    top->setContentsMargins(0, 0, 0, 0);
    // The stretch in front pushes the tool bar to the right end of the strip.
    top->addStretch(1);
    TDockButtons b = MakeDockToolBar(this, Qt::Horizontal);
    DockToolBar = b.DockToolBar;
    CloseButton = b.CloseButton;
    DockButton = b.DockButton;
    top->addWidget(DockToolBar);
    layout->addWidget(TopPanel);
    ContentPanel = new QWidget(mainPanel);
    ContentPanel->setObjectName(QStringLiteral("ContentPanel"));
    // Stretch factor 1 gives the content all the height below the strip.
    layout->addWidget(ContentPanel, 1);
}

void TQelMainWindowForm::Dock()
{
    TQelWindowForm::Dock();
    ShowDockState(DockButton, true);
}

void TQelMainWindowForm::Undock()
{
    TQelWindowForm::Undock();
    ShowDockState(DockButton, false);
}

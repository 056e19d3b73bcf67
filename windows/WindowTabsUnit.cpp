/*
 * Builds the tab bar's widgets and passes state between them and the host. Setters such as
 * SetZoom, SetPreview, SetViewRect and SetTool push state in. Slider moves and navigator clicks or
 * drags go back out through the OnZoom and OnCenter callbacks. The navigator is a 40×38 image that
 * SetPreview redraws and the event filter paints onto PaintLayer, with the view outline on top.
 * FScale, set by SetPreview, must belong to the current image before SetViewRect and NavigatorPick
 * convert coordinates with it. The caption state lives in the ShowCaptions1 check, is applied by
 * SetCaptionsShown and is kept in the registry by LoadPlacement and SavePlacement.
 */
#include "WindowTabsUnit.h"

#include "Bitmap.h"
#include "FullScreenLogic.h"
#include "Registry.h"
#include "TavixSysUtils.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int kNavW = 40, kNavH = 38;

// Creates an auto-raised button owned by parent, with its icon taken from the parent's style; the
// caller still has to add it to a layout.
QToolButton* MakeButton(QWidget* parent, const QString& caption, const QString& hint, QStyle::StandardPixmap icon,
                        bool checkable)
{
    auto* b = new QToolButton(parent);
    b->setText(caption);
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    return b;
}

} // namespace

TWindowTabsForm::TWindowTabsForm(QWidget* owner) : TQelDlgWindowForm(owner, QStringLiteral("WindowTabsForm"))
{
    setWindowTitle(QStringLiteral("Window Tabs"));
    auto* layout = new QHBoxLayout(ContentPanel);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(2);
    playListBtn = MakeButton(ContentPanel, QStringLiteral("Play List"), QStringLiteral("Toggle Play List Visibility"),
                             QStyle::SP_FileDialogListView, true);
    ThumbsBtn = MakeButton(ContentPanel, QStringLiteral("Thumbnails"), QStringLiteral("Toggle Thumbnails Visibility"),
                           QStyle::SP_FileDialogContentsView, true);
    ImgInfoBtn = MakeButton(ContentPanel, QStringLiteral("Image Info"),
                            QStringLiteral("Toggle Image Info Visibility"), QStyle::SP_FileDialogInfoView, true);
    MFMBtn = MakeButton(ContentPanel, QStringLiteral("Folder Manager"),
                        QStringLiteral("Toggle Multi Folder Manager Visibility"), QStyle::SP_DirIcon, true);
    cmpBtn = MakeButton(ContentPanel, QStringLiteral("Compare"), QStringLiteral("Toggle Compare Image Visibility"),
                        QStyle::SP_BrowserReload, false);
    for (QToolButton* b : {playListBtn, ThumbsBtn, ImgInfoBtn, MFMBtn, cmpBtn})
        layout->addWidget(b);
    playListBtn->setObjectName(QStringLiteral("playListBtn"));
    ThumbsBtn->setObjectName(QStringLiteral("ThumbsBtn"));
    ImgInfoBtn->setObjectName(QStringLiteral("ImgInfoBtn"));
    MFMBtn->setObjectName(QStringLiteral("MFMBtn"));
    cmpBtn->setObjectName(QStringLiteral("cmpBtn"));
    layout->addSpacing(8);
    // The three arrays run in parallel by index, and that index is also the button's place in
    // ToolButtons and in the layout.
    const QStyle::StandardPixmap toolIcons[6] = {QStyle::SP_FileDialogDetailedView, QStyle::SP_ArrowUp,
                                                 QStyle::SP_ToolBarHorizontalExtensionButton,
                                                 QStyle::SP_DialogHelpButton, QStyle::SP_TitleBarMaxButton,
                                                 QStyle::SP_TitleBarShadeButton};
    const char* toolCaptions[6] = {"Zoom", "Hand Move", "Line Length", "Color picker", "Rectangle Selection",
                                   "Freehand Selection"};
    // Named after the image window's tool items: Zoom1, Length1, Dropper1,
    // RectangleSelection1, FreehandSelection1, HandMove1.
    const int toolNumbers[6] = {1, 6, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i) {
        // Tool buttons get no caption, so the hint is their only text; their fixed 25×25 size is
        // never changed by SetCaptionsShown, which resizes only the five toggles.
        ToolButtons[i] = MakeButton(ContentPanel, QString(), QString::fromLatin1(toolCaptions[i]), toolIcons[i], true);
        ToolButtons[i]->setObjectName(QStringLiteral("ToolButton%1").arg(toolNumbers[i]));
        ToolButtons[i]->setFixedSize(25, 25);
        layout->addWidget(ToolButtons[i]);
    }
    layout->addSpacing(8);
    // The navigator starts black, so PaintLayer shows an empty frame until SetPreview draws an
    // image.
    navigator_ = QImage(kNavW, kNavH, QImage::Format_RGB32);
    navigator_.fill(Qt::black);
    PaintLayer = new QWidget(ContentPanel);
    PaintLayer->setFixedSize(kNavW, kNavH);
    PaintLayer->setCursor(Qt::PointingHandCursor);
    PaintLayer->installEventFilter(this);
    layout->addWidget(PaintLayer);
    // The slider's value is the zoom step passed to ShowZoomText and OnZoom; it starts at 0,
    // inside the -5..5 range.
    zoomTrack = new QSlider(Qt::Horizontal, ContentPanel);
    zoomTrack->setRange(-5, 5);
    zoomTrack->setPageStep(1);
    zoomTrack->setTickPosition(QSlider::NoTicks);
    zoomTrack->setCursor(Qt::PointingHandCursor);
    zoomTrack->setFixedWidth(110);
    layout->addWidget(zoomTrack);
    zoomLabel = new QLabel(QStringLiteral("Zoom 1:1"), ContentPanel);
    layout->addWidget(zoomLabel);
    layout->addStretch(1);
    connect(zoomTrack, &QSlider::valueChanged, this, [this](int v) { zoomTrackChange(v); });

    tabsPopupMenu = new QMenu(this);
    ShowCaptions1 = tabsPopupMenu->addAction(QStringLiteral("Show Captions"));
    ShowCaptions1->setObjectName(QStringLiteral("ShowCaptions1"));
    ShowCaptions1->setCheckable(true);
    ShowCaptions1->setChecked(true);
    // A checkable action has already flipped its check before triggered fires; flipping it back
    // here lets ShowCaptions1Click, which flips it itself, end with exactly one change.
    connect(ShowCaptions1, &QAction::triggered, this, [this] {
        ShowCaptions1->setChecked(!ShowCaptions1->isChecked());
        ShowCaptions1Click();
    });
    // Applied directly rather than through ShowCaptions1Click, so no host panel resize happens
    // during construction.
    SetCaptionsShown(true);
}

TWindowTabsForm::~TWindowTabsForm()
{
    FormDestroy();
}

int TWindowTabsForm::ButtonHeight() const
{
    // Follows SetCaptionsShown: 36 with captions, 25 without.
    return playListBtn->height();
}

void TWindowTabsForm::SetCaptionsShown(bool shown)
{
    captions_ = shown;
    for (QToolButton* b : {playListBtn, ThumbsBtn, ImgInfoBtn, MFMBtn, cmpBtn}) {
        // With captions the toggles keep a fixed height of 36 and a free width for the text;
        // without them they become icon-only 25×25 squares.
        if (shown) {
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            b->setMinimumSize(0, 36);
            b->setMaximumSize(QWIDGETSIZE_MAX, 36);
            b->setFixedHeight(36);
        } else {
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
            b->setFixedSize(25, 25);
        }
    }
}

void TWindowTabsForm::ShowCaptions1Click()
{
    ShowCaptions1->setChecked(!ShowCaptions1->isChecked());
    const bool shown = ShowCaptions1->isChecked();
    SetCaptionsShown(shown);
    // 11 is the change in button height, 36 - 25, so the host panel grows by 11 when captions
    // appear and shrinks by 11 when they are hidden.
    DoHostPanelResize(true, 0, shown ? 11 : -11);
}

void TWindowTabsForm::contextMenuEvent(QContextMenuEvent* event)
{
    tabsPopupMenu->popup(event->globalPos());
}

void TWindowTabsForm::ShowZoomText(int step)
{
    zoomLabel->setText(fullscreen::TabsZoomText(step));
}

void TWindowTabsForm::zoomTrackChange(int position)
{
    ShowZoomText(position);
    if (OnZoom)
        OnZoom(position);
}

void TWindowTabsForm::SetZoom(int step)
{
    // An unchanged value returns early and also skips relabelling.
    if (step == zoomTrack->value())
        return;
    {
        // Blocking the slider's signals keeps a step pushed in by the host from coming back out
        // through valueChanged and OnZoom.
        const QSignalBlocker block(zoomTrack);
        zoomTrack->setValue(step);
    }
    ShowZoomText(step);
}

void TWindowTabsForm::SetPreview(const QImage& image)
{
    // An empty image leaves the previous preview and FScale in place.
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return;
    // FScale maps image pixels to navigator pixels; SetViewRect and NavigatorPick both use it, so
    // their results fit only the image last previewed.
    FScale = fullscreen::OverviewScale(image.size(), kNavW);
    QPainter p(&navigator_);
    p.fillRect(QRect(0, 0, kNavW, kNavW), Qt::black);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is scaled by one factor for both sides, so its aspect ratio is kept; it is drawn
    // at the top-left and the rest stays black.
    p.drawImage(QRect(0, 0, RoundToInt32(image.width() * FScale),
                      RoundToInt32(image.height() * FScale)),
                image);
    p.end();
    PaintLayer->update();
}

void TWindowTabsForm::SetViewRect(int left, int top, int width, int height)
{
    // Image coordinates of the visible part become navigator coordinates through FScale; the
    // stored rectangle is what Outline reads at paint time.
    const QRect r = fullscreen::OverviewViewRect(QPoint(left, top), QSize(width, height), FScale);
    FViewX = r.x();
    FViewY = r.y();
    FViewW = r.width();
    FViewH = r.height();
    DrawViewRect();
}

// The bound passed is 39, that is max(40, 38) - 1, the last pixel index of the navigator's longer
// side.
QRect TWindowTabsForm::Outline() const
{
    // Kept inside the navigator (the outline would otherwise leave it).
    return fullscreen::OutlineCorners(QRect(FViewX, FViewY, FViewW, FViewH), std::max(kNavW, kNavH) - 1);
}

void TWindowTabsForm::DrawViewRect()
{
    PaintLayer->update();
}

void TWindowTabsForm::SetTool(int tool)
{
    // Every button is cleared first, so a tool for which TabsToolButton gives a negative index
    // leaves none checked.
    for (QToolButton* b : ToolButtons)
        b->setChecked(false);
    const int i = fullscreen::TabsToolButton(tool);
    if (i >= 0)
        ToolButtons[i]->setChecked(true);
}

void TWindowTabsForm::NavigatorPick(QPoint p)
{
    const QPoint t = fullscreen::NavigatorTarget(p, FScale);
    FTargetX = t.x();
    FTargetY = t.y();
    // The callback is deferred to the event loop and reads FTargetX and FTargetY when it runs, so
    // each call queued during a drag sends the latest target; Qt drops it if this form is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (OnCenter)
            OnCenter(QPoint(FTargetX, FTargetY));
    });
}

bool TWindowTabsForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PaintLayer) {
        switch (event->type()) {
        case QEvent::Paint: {
            QPainter p(PaintLayer);
            p.drawImage(0, 0, navigator_);
            const QRect c = Outline();
            p.setPen(QColor(255, 0, 0));
            // A rectangle stroked with a one-pixel pen covers its size plus one, so shrinking it
            // by one keeps the red frame exactly on the outline's pixels.
            p.drawRect(QRect(c.topLeft(), QSize(c.width() - 1, c.height() - 1)));
            // Returning true ends handling here, so PaintLayer's own paint handling never runs.
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton)
                NavigatorPick(me->position().toPoint());
            // Releases of other buttons are consumed as well, without a pick.
            return true;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            // Dragging with the left button held picks on every move, so the view follows the
            // pointer.
            if (me->buttons() & Qt::LeftButton)
                NavigatorPick(me->position().toPoint());
            return true;
        }
        default: break;
        }
    }
    // Events for other objects, and PaintLayer events not handled above, go to the base filter.
    return TQelDlgWindowForm::eventFilter(watched, event);
}

void TWindowTabsForm::LoadPlacement(const QString& section)
{
    TQelDlgWindowForm::LoadPlacement(section);
    // The current caption state is the default when the key is absent.
    const bool shown = registry::ReadBool(PlacementKey().toStdString(), "ShowCaptions", captions_);
    if (!shown) {
        // The check is set first so that the flip inside ShowCaptions1Click turns it off, shrinks
        // the buttons and lowers the host panel by 11.
        ShowCaptions1->setChecked(true);
        ShowCaptions1Click(); // the hiding half: small buttons, host panel lower
    } else {
        // Captions are already shown from the constructor, so only the check is set and no resize
        // is done.
        ShowCaptions1->setChecked(true);
    }
}

void TWindowTabsForm::SavePlacement()
{
    // Without a registry section the caption state is not written, but the base placement is still
    // saved.
    if (!FRegistrySection.isEmpty())
        registry::WriteBool(PlacementKey().toStdString(), "ShowCaptions", ShowCaptions1->isChecked());
    TQelDlgWindowForm::SavePlacement();
}

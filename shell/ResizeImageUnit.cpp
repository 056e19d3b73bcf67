/*
 * Builds the resize dialog and keeps its four size boxes, the aspect lock and the resize filter's
 * parameter list in step. SetParameters reads the source size and method from the record and shows
 * them. After that, each edit of a pixel box runs SizeEditChange, which may move the other pixel
 * box, quietly sets the percent boxes and writes the list. An edit of a percent box only sets its
 * pixel box and lets that chain do the rest. An event filter remembers the focused box so the box
 * being typed in is not overwritten, and free functions bind one dialog at a time to the filter's
 * configuration panel.
 */
#include "ResizeImageUnit.h"
#include "QELStrings.h"

#include "FileUtils.h"
#include "TavixSysUtils.h"
#include "processing/TavixFilterManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The largest value any size or percent box accepts; every box's lower bound is 1.
constexpr int kMaxSize = 999999999;

// b / a, and 1 when a is 0.
double Ratio(double a, double b)
{
    // Ratio(1.5, 600) is 400, the height that width 600 needs at aspect 1.5.
    return a == 0 ? 1.0 : b / a;
}

QSpinBox* MakeSizeBox(QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(1, kMaxSize);
    box->setValue(100);
    box->setAccelerated(true);
    return box;
}

// Sets a box without emitting valueChanged, so its change handler does not run; used for the
// percent boxes that follow a pixel box.
void SetQuietly(QSpinBox* box, int value)
{
    const QSignalBlocker block(box);
    box->setValue(value);
}

} // namespace

TResizeImageForm::TResizeImageForm(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Resize Image"));

    Panel = new QWidget(this);
    panelGuard_ = Panel;
    TypeCombo = new QComboBox(Panel);
    TypeCombo->addItems({QStringLiteral("Near neighbor"), QStringLiteral("Bilinear"), QStringLiteral("B-Spline"),
                         QStringLiteral("Smart")});
    // Bilinear is the default; the index is what goes into list entry 2.
    TypeCombo->setCurrentIndex(1);
    MaintainCB = new QCheckBox(QStringLiteral("Maintain Aspect Ratio of"), Panel);
    MaintainCB->setChecked(true);
    AspectEdit = new QLineEdit(Panel);
    AspectEdit->setReadOnly(true);
    AspectEdit->setMaximumWidth(80);
    WEdit = MakeSizeBox(Panel);
    HEdit = MakeSizeBox(Panel);
    PWEdit = MakeSizeBox(Panel);
    PHEdit = MakeSizeBox(Panel);
    sizeLabel = new QLabel(Panel);
    sizeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Width:"), Panel), 0, 0);
    grid->addWidget(WEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("pixels"), Panel), 0, 2);
    grid->addWidget(PWEdit, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("%"), Panel), 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Height:"), Panel), 1, 0);
    grid->addWidget(HEdit, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("pixels"), Panel), 1, 2);
    grid->addWidget(PHEdit, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("%"), Panel), 1, 4);
    auto* aspectRow = new QHBoxLayout;
    aspectRow->addWidget(MaintainCB);
    aspectRow->addWidget(AspectEdit);
    aspectRow->addStretch();
    auto* panelLayout = new QVBoxLayout(Panel);
    panelLayout->addWidget(TypeCombo);
    panelLayout->addLayout(grid);
    panelLayout->addLayout(aspectRow);
    panelLayout->addWidget(sizeLabel);

    BitBtn1 = new QPushButton(QStringLiteral("Resize"), this);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel);
    layout->addLayout(buttons);

    // The dialog filters the boxes' events to track which one has focus; SizeEditChange and
    // PercentEditChange read FocusedEdit.
    for (QSpinBox* box : {WEdit, HEdit, PWEdit, PHEdit})
        box->installEventFilter(this);
    connect(WEdit, &QSpinBox::valueChanged, this, &TResizeImageForm::WEditChange);
    connect(HEdit, &QSpinBox::valueChanged, this, &TResizeImageForm::HEditChange);
    connect(PWEdit, &QSpinBox::valueChanged, this, &TResizeImageForm::PWEditChange);
    connect(PHEdit, &QSpinBox::valueChanged, this, &TResizeImageForm::PHEditChange);
    connect(MaintainCB, &QCheckBox::clicked, this, &TResizeImageForm::MaintainCBClick);
    // A changed method goes straight into the list.
    connect(TypeCombo, &QComboBox::currentIndexChanged, this, &TResizeImageForm::WriteParameters);
    // Accepted stays false on Cancel or when the window is closed, so Execute reports only this
    // button.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        if (WEdit->value() > 0 && HEdit->value() > 0)
            Accepted = true;
        accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Without SetParameters the dialog shows aspect 1.00 and estimates for the default 100 x 100
    // boxes.
    ShowAspect();
    UpdateEstimate();
}

// The guarded pointer is null once a host has deleted the embedded panel itself, so the panel is
// deleted at most once.
TResizeImageForm::~TResizeImageForm()
{
    // An embedded panel lives in another window but belongs to the dialog.
    if (panelGuard_ && panelGuard_->parent() != this)
        delete panelGuard_.data();
}

// Every read and write of the list goes through here, so a dialog with no record, no list or no
// entries changes nothing.
FilterParamList* TResizeImageForm::List() const
{
    if (!Params || !Params->params || !Params->params->entries)
        return nullptr;
    return Params->params;
}

// Params changes even when the list has fewer than two entries; the boxes then keep their values.
void TResizeImageForm::SetParameters(FilterRecord* record)
{
    Params = record;
    FilterParamList* list = List();
    if (!list || list->count < 2)
        return;
    OrigWidth = list->entries[0].value.i;
    OrigHeight = list->entries[1].value.i;
    // Setting the boxes emits valueChanged, but for a source size within the boxes' range
    // SizeEditChange stops at once, because each box now equals its list entry.
    SetSize(OrigWidth, OrigHeight);
    // The source size is 100 percent.
    SetQuietly(PWEdit, 100);
    SetQuietly(PHEdit, 100);
    if (list->count > 2) {
        const int32_t method = list->entries[2].value.i;
        // Only the four known methods are taken; any other value keeps the current choice.
        if (method >= 0 && method <= 3)
            TypeCombo->setCurrentIndex(method);
    }
    UpdateEstimate();
}

void TResizeImageForm::SetSize(int width, int height)
{
    // Aspect is width over height: 300 x 200 gives 1.5, and a zero height gives 1.
    Aspect = height == 0 ? 1.0 : double(width) / height;
    // SavedAspect keeps the source ratio for MaintainCBClick, while Aspect follows the boxes when
    // the lock is off.
    SavedAspect = Aspect;
    WEdit->setValue(width);
    HEdit->setValue(height);
    ShowAspect();
}

bool TResizeImageForm::Execute()
{
    exec();
    return Accepted;
}

void TResizeImageForm::WriteParameters()
{
    FilterParamList* list = List();
    // The list needs more than four entries; entry 3, the ratio, is written as 1 each time.
    if (!list || list->count <= 4)
        return;
    list->entries[0].value.i = WEdit->value();
    list->entries[1].value.i = HEdit->value();
    // currentIndex is -1 when nothing is selected, and that is stored as 0.
    list->entries[2].value.i = std::max(0, TypeCombo->currentIndex());
    list->entries[3].value.f = 1.0f;
}

TResizeImageForm::Estimate TResizeImageForm::EstimateSizes(int64_t width, int64_t height, int bitsPerPixel)
{
    // 128-bit products: the largest boxes give more than 64 bits.
    const __int128 pixels = static_cast<__int128>(std::max<int64_t>(width, 0)) * std::max<int64_t>(height, 0);
    // Negative sizes or depths count as 0, so no estimate is negative.
    const __int128 bpp = std::max(bitsPerPixel, 0);
    auto clamp64 = [](__int128 v) { return v > INT64_MAX ? INT64_MAX : int64_t(v); };
    Estimate e;
    // For 1000 x 1000 at 24 bits, raw is 3,000,000 bytes, JPEG 3,000,000 / 22 = 136,363 and GIF
    // 1,000,000 / 9 = 111,111. Products above the signed 64-bit maximum become that maximum.
    e.raw = clamp64(pixels * bpp / 8);
    // Eight-bit images count one byte per pixel and others three, before the 1/22 factor.
    e.jpeg = clamp64(bitsPerPixel == 8 ? pixels / 22 : pixels * 3 / 22);
    e.gif = clamp64(bitsPerPixel >= 8 ? pixels / 9 : pixels * 3 / 9);
    return e;
}

QString TResizeImageForm::EstimateText(const Estimate& e)
{
    return QStringLiteral("RAW Size (uncompressed): %1\nJPEG (85%) Estimation: %2\nGIF Estimation (256 col): %3")
        .arg(FormatFileSize(uint64_t(e.raw)), FormatFileSize(uint64_t(e.jpeg)), FormatFileSize(uint64_t(e.gif)));
}

void TResizeImageForm::UpdateEstimate()
{
    // Uses BitsPerPixel, 24 unless a caller sets it; the percent boxes play no part.
    sizeLabel->setText(EstimateText(EstimateSizes(WEdit->value(), HEdit->value(), BitsPerPixel)));
}

void TResizeImageForm::ShowAspect()
{
    // Two decimals in the screen locale, so 1.5 shows as 1.50.
    AspectEdit->setText(ScreenLocale().toString(Aspect, 'f', 2));
}

void TResizeImageForm::WEditChange()
{
    SizeEditChange(WEdit);
}

void TResizeImageForm::HEditChange()
{
    SizeEditChange(HEdit);
}

void TResizeImageForm::SizeEditChange(QSpinBox* edit, bool force)
{
    FilterParamList* list = List();
    // WEdit maps to list entry 0 and every other box to entry 1.
    const uint32_t index = edit == WEdit ? 0 : 1;
    if (!list || list->count <= index || edit->text().isEmpty())
        return;
    // This return ends the chain of signals: once a box's value is in the list, a repeated signal
    // for the same value does nothing.
    if (!force && edit->value() == list->entries[index].value.i)
        return;
    // LastEdited is what MaintainCBClick replays when the lock is switched on again.
    LastEdited = edit;
    UpdateEstimate();

    if (MaintainCB->isChecked()) {
        // The box the user types in is never overwritten from the other side.
        if (edit == WEdit && FocusedEdit != HEdit) {
            const double wanted = Ratio(Aspect, WEdit->value());
            // A box is moved only when it is more than one pixel off, so rounding does not bounce
            // between the boxes. Setting HEdit re-enters this method for HEdit, which sets its
            // percent and writes the list before this call goes on.
            if (std::fabs(wanted - HEdit->value()) > 1)
                HEdit->setValue(RoundToInt32(wanted));
        } else if (edit == HEdit && FocusedEdit != WEdit) {
            const double wanted = HEdit->value() * Aspect;
            if (std::fabs(wanted - WEdit->value()) > 1)
                WEdit->setValue(RoundToInt32(wanted));
        }
    } else {
        // With the lock off, the ratio follows the boxes: 600 x 200 gives 3.0.
        Aspect = Ratio(HEdit->value(), WEdit->value());
    }
    ShowAspect();

    // Width 600 from a 300-pixel source gives Ratio(300, 60000) = 200 percent; a zero source width
    // gives Ratio's fallback of 1.
    const int pw = RoundToInt32(Ratio(OrigWidth, WEdit->value() * 100.0));
    // Set quietly so PercentEditChange does not turn the rounded percent back into a pixel size.
    if (pw != PWEdit->value())
        SetQuietly(PWEdit, pw);
    const int ph = RoundToInt32(Ratio(OrigHeight, HEdit->value() * 100.0));
    if (ph != PHEdit->value())
        SetQuietly(PHEdit, ph);
    WriteParameters();
}

void TResizeImageForm::PWEditChange()
{
    PercentEditChange(PWEdit, WEdit, OrigWidth);
}

void TResizeImageForm::PHEditChange()
{
    PercentEditChange(PHEdit, HEdit, OrigHeight);
}

// 50 percent of a 300-pixel source wants 150. The pixel box moves only when it is off by more than
// one, and its own handler then updates the list and the other side. Nothing moves while that
// pixel box has focus.
void TResizeImageForm::PercentEditChange(QSpinBox* percent, QSpinBox* size, int orig)
{
    if (percent->text().isEmpty() || FocusedEdit == size)
        return;
    const double wanted = percent->value() * double(orig) / 100.0;
    if (std::fabs(wanted - size->value()) > 1)
        size->setValue(RoundToInt32(wanted));
}

// Switching the lock off keeps the current free ratio; switching it on restores the source ratio.
void TResizeImageForm::MaintainCBClick()
{
    if (!MaintainCB->isChecked())
        return;
    Aspect = SavedAspect;
    ShowAspect();
    // The listed size already holds the box's value, so the change must be
    // run regardless for the other side to follow the source ratio.
    if (LastEdited)
        SizeEditChange(LastEdited, true);
}

// Focus is cleared only by a FocusOut of the box that holds it, so a late FocusOut of another box
// keeps the newer focus.
bool TResizeImageForm::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QSpinBox*>(watched);
    if (box && (box == WEdit || box == HEdit || box == PWEdit || box == PHEdit)) {
        if (event->type() == QEvent::FocusIn)
            FocusedEdit = box;
        else if (event->type() == QEvent::FocusOut && FocusedEdit == box)
            FocusedEdit = nullptr;
    }
    // Events are never consumed here.
    return QDialog::eventFilter(watched, event);
}

// Moves the panel out of the dialog into host, reusing host's layout or giving it a vertical one.
void TResizeImageForm::EmbedPanel(QWidget* host)
{
    if (!host || !Panel)
        return;
    Panel->setParent(host);
    if (QLayout* layout = host->layout())
        layout->addWidget(Panel);
    else
        (new QVBoxLayout(host))->addWidget(Panel);
    Panel->show();
}

namespace {
// The dialog bound to the filter's configuration panel.
QPointer<TResizeImageForm> gPanelForm;
} // namespace

// A dialog from an earlier open is deleted first, so only one is bound. The new dialog's parent is
// the host's top-level window, and its panel goes into host itself.
void ResizePanelOpen(QelWindow parent, FilterRecord* record)
{
    delete gPanelForm.data();
    auto* host = static_cast<QWidget*>(parent);
    gPanelForm = new TResizeImageForm(host ? host->window() : nullptr);
    gPanelForm->SetParameters(record);
    if (host)
        gPanelForm->EmbedPanel(host);
}

// Unbinding first makes List() give nullptr, so no handler run while the dialog is deleted reaches
// the record. A second close finds the guarded pointer null.
void ResizePanelClose(QelWindow, FilterRecord*)
{
    if (!gPanelForm)
        return;
    gPanelForm->SetParameters(nullptr);
    delete gPanelForm.data();
}

// Does nothing when the filter is not registered or has no parameter block.
void InstallResizePanel()
{
    const FilterHeader* h = FilterManager().FindFilter(QStringLiteral("QEL_IMAGE_RESIZE"));
    if (!h || !h->params)
        return;
    h->params->configPanel = ResizePanelOpen;
    h->params->closePanel = ResizePanelClose;
}

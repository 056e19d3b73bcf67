/*
 * Provides the rotation options panel that the filter "QEL_IMAGE_ROTATE" shows inside a host
 * window. InstallRotatePanel hooks RotatePanelOpen and RotatePanelClose into that built-in filter;
 * Open replaces any earlier panel, creates one on the host and binds it to the filter record. The
 * controls write straight into the record's entries: entry 0 holds the angle as a float, negative
 * when rotating left, and entry 1 the fill colour as an integer. binding_ stops these writes while
 * SetParams copies the record's values into the controls.
 */
#include "RotateFormUnit.h"

#include "Bitmap.h"
#include "processing/TavixFilterManager.h"

#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A QPointer turns null once the panel is destroyed, for instance along with its host, so the
// later deletes never touch a freed widget.
QPointer<TRotateForm> gPanel;

QColor FromTColor(uint32_t c)
{
    return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c));
}

uint32_t ToTColor(const QColor& c)
{
    return MakeColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

} // namespace

TRotateForm::TRotateForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Panel"));
    setFixedSize(417, 150);
    // Default picker: an invalid colour from the dialog means cancel, so it answers false.
    PickColor = [this](QColor& colour) {
        const QColor c = QColorDialog::getColor(colour, this);
        if (!c.isValid())
            return false;
        colour = c;
        return true;
    };
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(2);

    auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
    auto* dl = new QVBoxLayout(direction);
    dl->setContentsMargins(4, 2, 4, 2);
    rRadio = new QRadioButton(QStringLiteral("Right"), direction);
    rRadio->setObjectName(QStringLiteral("rRadio"));
    lRadio = new QRadioButton(QStringLiteral("Left"), direction);
    lRadio->setObjectName(QStringLiteral("lRadio"));
    rRadio->setChecked(true);
    dl->addWidget(rRadio);
    dl->addWidget(lRadio);
    dl->addStretch();
    top->addWidget(direction);

    auto* angle = new QGroupBox(QStringLiteral("Angle"), this);
    auto* al = new QGridLayout(angle);
    a90Radio = new QRadioButton(QStringLiteral("90"), angle);
    a180Radio = new QRadioButton(QStringLiteral("180"), angle);
    a270Radio = new QRadioButton(QStringLiteral("270"), angle);
    freeRadio = new QRadioButton(QStringLiteral("Free"), angle);
    a90Radio->setObjectName(QStringLiteral("a90Radio"));
    a180Radio->setObjectName(QStringLiteral("a180Radio"));
    a270Radio->setObjectName(QStringLiteral("a270Radio"));
    freeRadio->setObjectName(QStringLiteral("freeRadio"));
    freeRadio->setChecked(true);
    al->setContentsMargins(4, 2, 4, 2);
    al->setVerticalSpacing(2);
    al->addWidget(a90Radio, 0, 0);
    al->addWidget(a180Radio, 0, 1);
    al->addWidget(a270Radio, 0, 2);
    al->addWidget(freeRadio, 0, 3);
    al->addWidget(new QLabel(QStringLiteral("Free angle:"), angle), 1, 0, 1, 2);
    angle->setMinimumWidth(200);
    // 0..360 and two decimals, so an angle such as 0 or 2.7 survives
    // being shown.
    AngleEdit = new QDoubleSpinBox(angle);
    AngleEdit->setObjectName(QStringLiteral("AngleEdit"));
    AngleEdit->setRange(0.0, 360.0);
    AngleEdit->setDecimals(2);
    AngleEdit->setValue(90.0);
    al->addWidget(AngleEdit, 1, 2, 1, 2);
    aTrack = new QSlider(Qt::Horizontal, angle);
    aTrack->setObjectName(QStringLiteral("aTrack"));
    aTrack->setRange(0, 360);
    aTrack->setValue(1);
    aTrack->setTickPosition(QSlider::NoTicks);
    al->addWidget(aTrack, 2, 0, 1, 4);
    top->addWidget(angle, 1);

    auto* fill = new QGroupBox(QStringLiteral("Fill Color"), this);
    auto* fl = new QGridLayout(fill);
    blackRadio = new QRadioButton(QStringLiteral("Black"), fill);
    whiteRadio = new QRadioButton(QStringLiteral("White"), fill);
    customColRadio = new QRadioButton(QStringLiteral("Custom"), fill);
    blackRadio->setObjectName(QStringLiteral("blackRadio"));
    whiteRadio->setObjectName(QStringLiteral("whiteRadio"));
    customColRadio->setObjectName(QStringLiteral("customColRadio"));
    blackRadio->setChecked(true);
    fl->setContentsMargins(4, 2, 4, 2);
    fl->setVerticalSpacing(2);
    fl->addWidget(blackRadio, 0, 0);
    fl->addWidget(whiteRadio, 1, 0);
    fl->addWidget(customColRadio, 2, 0);
    colorShape = new QLabel(fill);
    colorShape->setObjectName(QStringLiteral("colorShape"));
    colorShape->setFixedSize(100, 24);
    colorShape->setAutoFillBackground(true);
    colorShape->setCursor(Qt::PointingHandCursor);
    colorShape->installEventFilter(this);
    fl->addWidget(colorShape, 3, 0);
    ShowSwatch(Qt::black);
    top->addWidget(fill);

    connect(AngleEdit, &QDoubleSpinBox::valueChanged, this, &TRotateForm::AngleEditChange);
    // The edit is changed only when its rounded value differs from the slider, so an angle such as
    // 2.7 is not snapped to 3 when the slider reports 3.
    connect(aTrack, &QSlider::valueChanged, this, [this](int v) {
        if (int(std::nearbyint(AngleEdit->value())) != v)
            AngleEdit->setValue(v);
    });
    // The preset buttons only set the edit; AngleEditChange then stores the value.
    connect(a90Radio, &QRadioButton::clicked, this, [this] { AngleEdit->setValue(90); });
    connect(a180Radio, &QRadioButton::clicked, this, [this] { AngleEdit->setValue(180); });
    connect(a270Radio, &QRadioButton::clicked, this, [this] { AngleEdit->setValue(270); });
    // The direction buttons flip only the sign of the stored angle, e.g. 45 becomes -45 for Left.
    connect(rRadio, &QRadioButton::clicked, this, [this] {
        if (FilterParam* e = Entry(0); e && !binding_)
            e->value.f = std::fabs(e->value.f);
    });
    connect(lRadio, &QRadioButton::clicked, this, [this] {
        if (FilterParam* e = Entry(0); e && !binding_)
            e->value.f = -std::fabs(e->value.f);
    });
    connect(blackRadio, &QRadioButton::clicked, this, [this] { SetFillColor(Qt::black); });
    connect(whiteRadio, &QRadioButton::clicked, this, [this] { SetFillColor(Qt::white); });
    connect(customColRadio, &QRadioButton::clicked, this, &TRotateForm::customColRadioClick);
}

FilterParam* TRotateForm::Entry(int index) const
{
    // The unsigned cast also rejects negative indices; any missing record, list or entry gives
    // null, so callers write nothing.
    if (!record_ || !record_->params || !record_->params->entries || uint32_t(index) >= record_->params->count)
        return nullptr;
    return &record_->params->entries[index];
}

void TRotateForm::ShowSwatch(const QColor& colour)
{
    // The swatch shows its colour through the palette's Window role, which autoFillBackground
    // paints.
    QPalette p = colorShape->palette();
    p.setColor(QPalette::Window, colour);
    colorShape->setPalette(p);
}

void TRotateForm::SetParams(FilterRecord* record)
{
    // Stored before the null check so that SetParams(nullptr) unbinds the panel; later edits then
    // write nowhere.
    record_ = record;
    if (!record_)
        return;
    // Without this, setValue would run AngleEditChange while the direction buttons still held
    // their old state and store the angle with the wrong sign.
    binding_ = true;
    if (const FilterParam* e = Entry(0)) {
        const double angle = double(e->value.f);
        const double magnitude = std::fabs(angle);
        AngleEdit->setValue(magnitude);
        aTrack->setValue(int(std::nearbyint(magnitude)));
        (angle < 0 ? lRadio : rRadio)->setChecked(true);
        // A preset is checked only for an exact magnitude of 90, 180 or 270; e.g. -90 gives Left
        // with 90, and 45 gives Free.
        if (magnitude == 90.0)
            a90Radio->setChecked(true);
        else if (magnitude == 180.0)
            a180Radio->setChecked(true);
        else if (magnitude == 270.0)
            a270Radio->setChecked(true);
        else
            freeRadio->setChecked(true);
    }
    // Only the swatch is updated; the Black, White and Custom buttons keep their state.
    if (const FilterParam* e = Entry(1))
        ShowSwatch(FromTColor(uint32_t(e->value.i)));
    binding_ = false;
}

void TRotateForm::AngleEditChange(double value)
{
    if (binding_)
        return;
    // Any other value switches to Free; a preset value leaves the angle buttons as they are.
    if (value != 90.0 && value != 180.0 && value != 270.0)
        freeRadio->setChecked(true);
    {
        // Blocked so that the slider's handler does not set the edit back to the rounded value.
        const QSignalBlocker block(aTrack);
        aTrack->setValue(int(std::nearbyint(value)));
    }
    if (FilterParam* e = Entry(0))
        e->value.f = float(lRadio->isChecked() ? -value : value);
}

void TRotateForm::SetFillColor(const QColor& colour)
{
    ShowSwatch(colour);
    // The swatch always follows; the entry is written only outside binding.
    if (FilterParam* e = Entry(1); e && !binding_)
        e->value.i = int32_t(ToTColor(colour));
}

void TRotateForm::customColRadioClick()
{
    // The picker starts from the current swatch colour; cancelling changes nothing.
    QColor c = colorShape->palette().color(QPalette::Window);
    if (PickColor && PickColor(c))
        SetFillColor(c);
}

bool TRotateForm::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the swatch acts as choosing Custom and is consumed here.
    if (watched == colorShape && event->type() == QEvent::MouseButtonRelease) {
        customColRadio->setChecked(true);
        customColRadioClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

extern "C" void RotatePanelOpen(QelWindow parent, FilterRecord* record)
{
    // Any exception is swallowed so that none crosses the C interface; the earlier panel is
    // deleted first, so only one exists.
    try {
        delete gPanel.data();
        auto* host = static_cast<QWidget*>(parent);
        auto* panel = new TRotateForm(host);
        panel->SetParams(record);
        panel->move(0, 0);
        panel->show();
        // The host keeps at least the panel's size so the panel fits in it.
        if (host)
            host->setMinimumSize(panel->size());
        gPanel = panel;
    } catch (...) {
    }
}

extern "C" void RotatePanelClose(QelWindow, FilterRecord*)
{
    try {
        if (gPanel) {
            // Unbound before deletion, so nothing writes to the record afterwards.
            gPanel->SetParams(nullptr);
            delete gPanel.data();
        }
    } catch (...) {
    }
}

void InstallRotatePanel()
{
    // Every built-in filter with this identifier and a parameter list gets both hooks.
    for (int i = 0; i < BuiltinFilterCount(); ++i) {
        const FilterHeader* h = BuiltinFilterHeader(i);
        if (h && h->identifier && QLatin1String(h->identifier) == QLatin1String("QEL_IMAGE_ROTATE") && h->params) {
            h->params->configPanel = RotatePanelOpen;
            h->params->closePanel = RotatePanelClose;
        }
    }
}

TRotateForm* CurrentRotatePanel()
{
    // Null when no panel is open.
    return gPanel.data();
}

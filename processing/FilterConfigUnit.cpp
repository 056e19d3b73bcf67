/*
 * Builds and wires the editors for one filter's parameter list inside a host box. BuildEditors
 * either hands the box to the list's own configuration panel or adds one editor row per entry,
 * stacking widgets downward from y = 2. Each change signal writes the edited value straight back
 * into its entry, found through the widget's "tag" property. The spin box and slider of an integer
 * row sit at the same position in two parallel vectors, so either one can update the other.
 */
#include "FilterConfigUnit.h"
#include "QELStrings.h"

#include "QELFilterUtils.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSlider>
#include <QSpinBox>

#include <climits>

namespace {

constexpr int PanelHeight = 200;

bool IsIntegerType(uint32_t type)
{
    // A type code matched neither here nor in IsFloatType gets no editor.
    return type == META_TYPE_LONG || type == 9 || type == 1 || type == 6 || type == 3 || type == 8;
}

bool IsFloatType(uint32_t type)
{
    return type == META_TYPE_FLOAT || type == 5 || type == 10;
}

// The spin box's value as the entry's type stores it.
int32_t StoredInteger(uint32_t type, int value)
{
    // Narrows the value to the entry's storage width and sign, then widens it back. Type 1 with
    // 300 gives 44, type 6 with 200 gives -56, and type 8 with 40000 gives -25536.
    switch (type) {
    case 1: return int32_t(uint8_t(value));
    case 6: return int32_t(int8_t(uint8_t(value)));
    case 3: return int32_t(uint16_t(value));
    case 8: return int32_t(int16_t(uint16_t(value)));
    default: return value;
    }
}

} // namespace

TFilterConfigManager::TFilterConfigManager(QWidget* box, FilterParamList* params) : box_(box), params_(params)
{
    InitFilterRecord(&panelRecord_);
}

TFilterConfigManager::~TFilterConfigManager()
{
    // The controls were created with box_ as their parent. Deleting them here, newest first,
    // removes them from the box before the manager goes away.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
        delete *it;
    controls_.clear();
    // The panel is closed only if BuildEditors opened it. Exceptions from the panel's code are
    // swallowed, because a destructor must not throw.
    if (panelOpen_ && params_ && params_->closePanel) {
        try {
            params_->closePanel(box_, nullptr);
        } catch (...) {
        }
    }
}

bool TFilterConfigManager::ValidIndex(int index) const
{
    return params_ && params_->entries && index >= 0 && uint32_t(index) < params_->count;
}

int TFilterConfigManager::BuildEditors()
{
    if (!params_)
        return 0;
    // A list with a configuration panel gets no generic editors, even if it has entries. A panel
    // that throws still counts as open.
    if (params_->configPanel) {
        InitFilterRecord(&panelRecord_);
        panelRecord_.params = params_;
        panelOpen_ = true;
        try {
            params_->configPanel(box_, &panelRecord_);
        } catch (...) {
        }
        return PanelHeight;
    }
    if (params_->count == 0 || !params_->entries)
        return 0;
    // The height starts at 50 and grows by each row's height only while it is below 200. Rows 40
    // pixels tall give 90, 130, 170 and then 210, after which later rows add nothing, so the
    // result can pass 200 by one row.
    int height = 50;
    int y = 2;
    for (int i = 0; i < int(params_->count); ++i) {
        const int before = y;
        const uint32_t type = params_->entries[i].type;
        if (IsIntegerType(type))
            AddIntegerEditor(y, i);
        else if (IsFloatType(type))
            AddFloatEditor(y, i);
        else
            AddNoEditor(y, i);
        if (height < PanelHeight)
            height += y - before;
    }
    return height;
}

void TFilterConfigManager::AddIntegerEditor(int& y, int index)
{
    const FilterParam& e = params_->entries[index];
    auto* label = new QLabel(QString::fromUtf8(e.label ? e.label : ""), box_);
    label->setProperty("tag", index);
    label->move(4, y);
    label->adjustSize();
    label->show();
    controls_.push_back(label);
    y += label->height() + 2;

    auto* spin = new QSpinBox(box_);
    // The value goes in before the range so a value outside it shows as is.
    spin->setRange(INT_MIN, INT_MAX);
    spin->setValue(e.value.i);
    // Reversed bounds are put in order, so minimum 10 with maximum 0 still gives the range 0..10.
    spin->setRange(std::min(e.minimum, e.maximum), std::max(e.minimum, e.maximum));
    spin->setProperty("tag", index);
    spin->move(4, y);
    spin->adjustSize();
    spin->show();
    controls_.push_back(spin);
    spinEdits_.push_back(spin);

    auto* bar = new QSlider(Qt::Horizontal, box_);
    // The slider copies the spin box's range and its value after clamping, so both controls start
    // equal.
    bar->setRange(spin->minimum(), spin->maximum());
    bar->setValue(spin->value());
    bar->setProperty("tag", index);
    bar->setGeometry(spin->width() + 4, y, 150, 21);
    bar->show();
    controls_.push_back(bar);
    trackBars_.push_back(bar);

    // Each change reaches the other control. setValue with an unchanged value emits nothing, which
    // ends the exchange after one round.
    connect(spin, &QSpinBox::valueChanged, this, [this, spin] { SpinEditChange(spin); });
    connect(bar, &QSlider::valueChanged, this, [this, bar] { TrackBarChange(bar); });
    y += spin->height() + 2;
}

void TFilterConfigManager::AddFloatEditor(int& y, int index)
{
    const FilterParam& e = params_->entries[index];
    auto* label = new QLabel(QString::fromUtf8(e.label ? e.label : ""), box_);
    label->setProperty("tag", index);
    label->move(4, y);
    label->adjustSize();
    label->show();
    controls_.push_back(label);
    y += label->height() + 2;

    double value = 0;
    if (e.type == META_TYPE_FLOAT)
        value = e.value.f;
    else if (e.value.p)
        value = *static_cast<const double*>(e.value.p);
    // The real value is shown with two decimals in the screen locale.
    auto* edit = new QLineEdit(ScreenLocale().toString(value, 'f', 2), box_);
    edit->setProperty("tag", index);
    edit->move(4, y);
    edit->show();
    controls_.push_back(edit);
    floatEdits_.push_back(edit);
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { FloatEditChange(edit); });
    y += edit->height() + 2;
}

void TFilterConfigManager::SpinEditChange(QSpinBox* edit)
{
    if (!edit || edit->text().isEmpty())
        return;
    const int index = edit->property("tag").toInt();
    if (!ValidIndex(index))
        return;
    for (std::size_t i = 0; i < spinEdits_.size(); ++i) {
        // spinEdits_[i] and trackBars_[i] belong to one row, because AddIntegerEditor pushes both
        // together.
        if (spinEdits_[i] == edit && i < trackBars_.size() && trackBars_[i]->value() != edit->value())
            trackBars_[i]->setValue(edit->value());
    }
    FilterParam& e = params_->entries[index];
    e.value.i = StoredInteger(e.type, edit->value());
}

void TFilterConfigManager::TrackBarChange(QSlider* bar)
{
    if (!bar)
        return;
    const int index = bar->property("tag").toInt();
    if (!ValidIndex(index))
        return;
    for (std::size_t i = 0; i < trackBars_.size(); ++i) {
        // The slider writes no entry itself; the value is stored by the spin box's change handler.
        if (trackBars_[i] == bar && i < spinEdits_.size())
            spinEdits_[i]->setValue(bar->value());
    }
}

void TFilterConfigManager::FloatEditChange(QLineEdit* edit)
{
    if (!edit || edit->text().isEmpty())
        return;
    const int index = edit->property("tag").toInt();
    if (!ValidIndex(index))
        return;
    bool ok = false;
    // The text is parsed with the default QLocale.
    const double value = QLocale().toDouble(edit->text(), &ok);
    if (!ok) // a half-typed number keeps the previous value
        return;
    FilterParam& e = params_->entries[index];
    // META_TYPE_FLOAT entries hold the value inline. Other real types point to a double, and an
    // entry without a pointer stores nothing.
    if (e.type == META_TYPE_FLOAT)
        e.value.f = float(value);
    else if (e.value.p)
        *static_cast<double*>(e.value.p) = value;
}

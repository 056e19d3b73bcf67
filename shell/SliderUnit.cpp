#include "SliderUnit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {

bool ParseNumber(const QString& text, int& value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

} // namespace

TSliderForm::TSliderForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    ALabel = new QLabel(QStringLiteral("Enter value:"), this);
    TrackBar = new QSlider(Qt::Horizontal, this);
    TrackBar->setToolTip(QStringLiteral("Image Preview Time in miliseconds"));
    TrackBar->setRange(kMinValue, kTrackMax);
    TrackBar->setTickInterval(10);
    TrackBar->setValue(1000);
    TrackBar->setMinimumWidth(220);
    numEdit = new QLineEdit(QStringLiteral("1000"), this);
    numEdit->setMaximumWidth(90);

    auto* row = new QHBoxLayout;
    row->addWidget(ALabel);
    row->addWidget(numEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(TrackBar);

    connect(TrackBar, &QSlider::valueChanged, this, &TSliderForm::TrackBarChange);
    connect(numEdit, &QLineEdit::textChanged, this, &TSliderForm::NumEditChange);
}

void TSliderForm::SetRange(int minimum, int maximum, int position)
{
    TrackBar->setMinimum(minimum);
    TrackBar->setMaximum(maximum > kTrackMax - 1 ? kTrackMax : maximum);
    TrackBar->setValue(position);
    // The box shows the value itself, also one beyond the track bar's end.
    numEdit->setText(QString::number(position));
}

int TSliderForm::GetValue()
{
    int value = kMinValue;
    if (!ParseNumber(numEdit->text(), value))
        value = kMinValue;
    value = std::clamp(value, kMinValue, kMaxValue);
    numEdit->setText(QString::number(value));
    return value;
}

int TSliderForm::EditValue() const
{
    int value = TrackBar->minimum();
    ParseNumber(numEdit->text(), value);
    return std::clamp(value, TrackBar->minimum(), TrackBar->maximum());
}

void TSliderForm::TrackBarChange(int position)
{
    if (!numEdit->text().isEmpty() && EditValue() != position)
        numEdit->setText(QString::number(position));
}

void TSliderForm::NumEditChange()
{
    if (numEdit->text().isEmpty())
        return;
    int value = 0;
    if (!ParseNumber(numEdit->text(), value))
        return;
    if (value != TrackBar->value())
        TrackBar->setValue(value);
    // A number below the minimum is still being typed ("2" on the way to
    // "2500"): reporting it would have the value clamped to 10 and written
    // back into the box under the user's hands.
    if (value >= kMinValue)
        DoChange();
}

void TSliderForm::DoChange()
{
    if (OnChange)
        OnChange(this);
}

void TSliderForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Active from the start, so that clicking elsewhere closes it.
    activateWindow();
    numEdit->setFocus();
}

void TSliderForm::changeEvent(QEvent* event)
{
    // Losing the focus closes the pop-up.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        close();
    QWidget::changeEvent(event);
}

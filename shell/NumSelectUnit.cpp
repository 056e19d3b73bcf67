/*
 * Builds the number dialog and keeps its spin box and track bar in step. A change in either
 * control sets the other under a signal blocker, and DoChange then reports it once through
 * OnChange. OK sets Accepted before accepting; Cancel only rejects.
 */
#include "NumSelectUnit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

TSelectNumForm::TSelectNumForm(QWidget* parent) : QDialog(parent)
{
    ALabel = new QLabel(QStringLiteral("Select Number :"), this);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setRange(1, 255);
    TrackBar1->setMinimumWidth(200);
    SpinEdit1 = new QSpinBox(this);
    // Both controls use the same range of 1 to 255, so a value copied from one is never clamped by
    // the other.
    SpinEdit1->setRange(1, 255);
    BitBtn1 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn2->setDefault(true);

    auto* top = new QHBoxLayout;
    top->addWidget(ALabel);
    top->addWidget(SpinEdit1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(TrackBar1);
    layout->addLayout(buttons);

    connect(TrackBar1, &QSlider::valueChanged, this, &TSelectNumForm::TrackBar1Change);
    connect(SpinEdit1, &QSpinBox::textChanged, this, &TSelectNumForm::SpinEdit1Change);
    connect(BitBtn2, &QPushButton::clicked, this, [this] {
        Accepted = true;
        accept();
    });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

int TSelectNumForm::GetValue() const
{
    return SpinEdit1->value();
}

void TSelectNumForm::TrackBar1Change(int position)
{
    {
        // One change, one report.
        const QSignalBlocker block(SpinEdit1);
        // Without the blocker, the spin box's textChanged would run SpinEdit1Change, which sets
        // the track bar again and reports a second time.
        SpinEdit1->setValue(position);
    }
    DoChange();
}

void TSelectNumForm::SpinEdit1Change()
{
    // An empty spin box, as while the user retypes, gives no value to copy, so neither the track
    // bar nor OnChange hears of it.
    if (SpinEdit1->text().isEmpty())
        return;
    {
        const QSignalBlocker block(TrackBar1);
        TrackBar1->setValue(SpinEdit1->value());
    }
    DoChange();
}

void TSelectNumForm::DoChange()
{
    if (OnChange)
        OnChange(this);
}

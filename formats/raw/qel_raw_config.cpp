/*
 * Places an order list and a size check box in the given box and writes each choice straight into
 * the host's RawImageParams as the user makes it. The list shows RGB as order 1 and BGR as order
 * 0. Ticking the box sets sizeInName; inside a save dialog with a callback, it may also rename the
 * file typed there when the callback reports a change.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>

#include "formats/fmtConfigUnit.h"
#include "qel_raw_config.h"

TRawConfig::TRawConfig(QWidget* box, FormatSession* /*session*/, RawImageParams* params, TSaveOptionsDialog* dialog,
                       std::function<bool(QString&)> appendSize)
    : params_(params), dialog_(dialog), appendSize_(std::move(appendSize))
{
    label_ = new QLabel(QStringLiteral("Order:"), box);
    label_->adjustSize();
    label_->move(20, 14);
    order_ = new QComboBox(box);
    order_->addItems({QStringLiteral("RGB"), QStringLiteral("BGR")});
    order_->setGeometry(20, label_->geometry().bottom() + 1 + 8, 257, 21);
    // A low order byte of 0 selects BGR; null params show RGB.
    order_->setCurrentIndex(params_ && (params_->order & 0xFF) == 0 ? 1 : 0);
    size_ = new QCheckBox(QStringLiteral("Add image dimensions to the file name"), box);
    size_->setGeometry(20, order_->geometry().bottom() + 1 + 8, 300, 21);
    size_->setChecked(params_ && params_->sizeInName != 0);
    QObject::connect(order_, qOverload<int>(&QComboBox::activated), order_, [this](int i) { OrderSelected(i); });
    QObject::connect(size_, &QCheckBox::clicked, size_, [this](bool on) { SizeClicked(on); });
    label_->show();
    order_->show();
    size_->show();
}

TRawConfig::~TRawConfig()
{
    // The box owns these controls too; once Qt has deleted them the QPointer reads null and the
    // delete does nothing.
    delete size_.data();
    delete order_.data();
    delete label_.data();
}

void TRawConfig::OrderSelected(int index)
{
    if (params_ && index >= 0)
        params_->order = index == 0 ? 1 : 0;
}

void TRawConfig::SizeClicked(bool checked)
{
    if (!params_)
        return;
    params_->sizeInName = checked ? 1 : 0;
    if (!dialog_ || !appendSize_)
        return;
    QString name = QFileInfo(dialog_->CurrentFileName()).fileName();
    if (!name.isEmpty() && appendSize_(name))
        dialog_->SetCurrentFileName(name);
}

// TRawConfig: the RAW option panel. It edits the byte order and the
// "dimensions in the file name" switch of the host's RAW parameters.
#pragma once

#include "formats/QELFormatDefs.h"

#include <QPointer>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;
class TSaveOptionsDialog;

class TRawConfig {
public:
    // In a save dialog, ticking the check box also puts the image size into
    // the name typed there (appendSize changes the name, true when it did).
    TRawConfig(QWidget* parentScrollBox, FormatSession* session, RawImageParams* params,
               TSaveOptionsDialog* dialog = nullptr, std::function<bool(QString&)> appendSize = {});
    ~TRawConfig();
    TRawConfig(const TRawConfig&) = delete;
    TRawConfig& operator=(const TRawConfig&) = delete;

    QComboBox* OrderList() const { return order_; }
    QCheckBox* SizeCheck() const { return size_; }

private:
    void OrderSelected(int index);
    void SizeClicked(bool checked);

    RawImageParams* params_;
    TSaveOptionsDialog* dialog_;
    std::function<bool(QString&)> appendSize_;
    QPointer<QLabel> label_;
    QPointer<QComboBox> order_;
    QPointer<QCheckBox> size_;
};

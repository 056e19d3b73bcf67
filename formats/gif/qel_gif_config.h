// TGifConfig: the GIF option panel. It edits the transparency fields of
// the GIF page-information record and the session's interlace and
// frame-delay words.
#pragma once

#include "qel_contract.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;
class QWidget;

class TGifConfig {
public:
    TGifConfig(QWidget* parentScrollBox, FormatSession* session);
    ~TGifConfig(); // frees the seven controls
    TGifConfig(const TGifConfig&) = delete;
    TGifConfig& operator=(const TGifConfig&) = delete;

    QCheckBox* TransparentCheck() const { return transparent_; }
    QSpinBox* IndexEdit() const { return index_; }
    QComboBox* InterlaceList() const { return interlace_; }
    QSpinBox* DelayEdit() const { return delay_; }

private:
    FormatImageInfo* Info() const { return session_ ? session_->pageInfo : nullptr; }

    FormatSession* session_;
    QPointer<QCheckBox> transparent_;
    QPointer<QLabel> indexLabel_;
    QPointer<QSpinBox> index_;
    QPointer<QComboBox> interlace_;
    QPointer<QGroupBox> group_;
    QPointer<QLabel> delayLabel_;
    QPointer<QSpinBox> delay_;
};

// TJpegConfig: the JPEG option panel. The host places it in its save dialog
// or its "Configure Format" window; it edits the quality and progressive
// option words of the codec's session template, from which every later write
// copies them and from which the host saves "JPEG_Quality" and
// "JPEG_Progressive" (LoadJpegCodecSettings / SaveJpegCodecSettings).
#pragma once

#include "qel_contract.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

class TJpegConfig : public QWidget {
    Q_OBJECT
public:
    // Builds the controls on the parent; without a session the quality shows
    // 75 and the encoding "Standard Encoding", and nothing is stored.
    TJpegConfig(QWidget* parent, FormatSession* session);
    ~TJpegConfig() override;

    FormatSession* Session() const { return session_; }

    QLabel* CaptionLabel() const { return caption_; }
    QSpinBox* QualityEdit() const { return quality_; }
    QSlider* QualityTrack() const { return track_; }
    QComboBox* EncodingList() const { return encoding_; }

private:
    void TrackChanged(int position);
    void EditChanged(const QString& text);
    void EncodingChanged(int index);

    FormatSession* session_;
    QLabel* caption_;
    QSpinBox* quality_;
    QLabel* percent_;
    QSlider* track_;
    QLabel* best_;
    QComboBox* encoding_;
};

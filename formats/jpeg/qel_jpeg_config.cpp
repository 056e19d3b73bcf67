/*
 * Builds a fixed-position panel holding a quality spin box and a quality slider (both 1 to 100)
 * and a two-entry encoding list, all seeded from the session's quality and progressive option
 * words. The spin box and the slider mirror each other. Each handler pushes its value into the
 * other control only when the two differ, which stops the signal loop after one round, and then
 * stores the quality in the session. The encoding index goes straight into the progressive word.
 * Without a session the controls still work, but nothing is written.
 */
#include "qel_jpeg_config.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>

TJpegConfig::TJpegConfig(QWidget* parent, FormatSession* session) : QWidget(parent), session_(session)
{
    // Only the low byte of the option word is used, as the writer does; e.g. a stored 0x164 shows
    // as 100, and a byte outside 1..100 is clamped by the spin box's range.
    const int quality = session ? int(uint32_t(session->options[FMT_OPT_QUALITY]) & 0xFF) : 75;
    const int progressive = session ? (session->options[FMT_OPT_PROGRESSIVE] != 0 ? 1 : 0) : 0;

    caption_ = new QLabel(QStringLiteral("JPEG Compression factor:"), this);
    caption_->adjustSize();
    caption_->move(8, 8);
    // Everything below the caption is laid out from this baseline, each widget placed relative to
    // the one before it.
    const int below = caption_->y() + caption_->height();

    quality_ = new QSpinBox(this);
    quality_->setRange(1, 100);
    quality_->setValue(quality);
    quality_->setGeometry(20, below + 8, 60, quality_->sizeHint().height());

    percent_ = new QLabel(QStringLiteral("%"), this);
    percent_->adjustSize();
    percent_->move(quality_->x() + quality_->width() + 2, quality_->y() + 4);

    track_ = new QSlider(Qt::Horizontal, this);
    track_->setRange(1, 100);
    track_->setValue(quality);
    track_->setTickPosition(QSlider::NoTicks);
    track_->setGeometry(percent_->x() + percent_->width() + 8, below + 8, 253, 25);

    best_ = new QLabel(QStringLiteral("-> Best quality"), this);
    best_->adjustSize();
    best_->move(track_->x() + track_->width(), below + 12);

    encoding_ = new QComboBox(this);
    encoding_->addItem(QStringLiteral("Standard Encoding"));
    encoding_->addItem(QStringLiteral("Progressive Encoding"));
    // Any nonzero progressive word selects index 1.
    encoding_->setCurrentIndex(progressive);
    encoding_->setGeometry(20, track_->y() + track_->height() + 8, 269,
                           std::max(21, encoding_->sizeHint().height()));

    setTabOrder(quality_, track_);
    setTabOrder(track_, encoding_);
    // The width reaches the further right edge of the best-quality label or the encoding list, and
    // the height reaches the list's bottom, each plus an 8-pixel margin.
    resize(std::max(best_->x() + best_->width(), encoding_->x() + encoding_->width()) + 8,
           encoding_->y() + encoding_->height() + 8);

    connect(track_, &QSlider::valueChanged, this, &TJpegConfig::TrackChanged);
    connect(quality_, &QSpinBox::textChanged, this, &TJpegConfig::EditChanged);
    connect(encoding_, &QComboBox::currentIndexChanged, this, &TJpegConfig::EncodingChanged);
}

TJpegConfig::~TJpegConfig() = default;

void TJpegConfig::TrackChanged(int position)
{
    // setValue here fires textChanged, and EditChanged then finds the slider already equal and
    // stops, so the pair does not loop.
    if (quality_->value() != position)
        quality_->setValue(position);
    if (session_)
        session_->options[FMT_OPT_QUALITY] = quality_->value();
}

void TJpegConfig::EditChanged(const QString& text)
{
    // An emptied edit (the user is typing) changes nothing yet.
    if (text.trimmed().isEmpty() || quality_->cleanText().trimmed().isEmpty())
        return;
    // value() is the spin box's last accepted number; the text is used only to skip an emptied
    // edit.
    const int value = quality_->value();
    if (value != track_->value())
        track_->setValue(value);
    if (session_)
        session_->options[FMT_OPT_QUALITY] = value;
}

void TJpegConfig::EncodingChanged(int index)
{
    // An index of -1, meaning no current item, is never stored.
    if (session_ && index >= 0)
        session_->options[FMT_OPT_PROGRESSIVE] = index;
}

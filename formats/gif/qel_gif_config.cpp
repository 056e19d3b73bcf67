/*
 * Builds the GIF option controls inside the given box and ties each edit straight back to the
 * session. The checkbox and the index spinner write the shared page-information record; the combo
 * box and the delay spinner write the session's option words. Each control is placed from fixed
 * offsets and from the geometry of the one before it. QPointer guards let the destructor delete
 * only the controls still alive.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

#include "qel_gif_config.h"

TGifConfig::TGifConfig(QWidget* box, FormatSession* session) : session_(session)
{
    FormatImageInfo* info = Info();
    transparent_ = new QCheckBox(QStringLiteral("Save Transparent Color"), box);
    transparent_->setGeometry(20, 14, 253, 17);
    // Without a session or record the box starts unchecked and the index at 0.
    transparent_->setChecked(info && info->transparent != 0);
    const int below = transparent_->geometry().bottom() + 1;
    indexLabel_ = new QLabel(QStringLiteral("Color Index:"), box);
    indexLabel_->adjustSize();
    indexLabel_->move(20, below + 12);
    index_ = new QSpinBox(box);
    index_->setRange(0, 255);
    index_->setValue(info ? info->transparentIndex : 0);
    // right() + 1 is the first x past the label, so the spinner sits 10 pixels to its right.
    index_->setGeometry(indexLabel_->geometry().right() + 1 + 10, below + 8, 53, index_->sizeHint().height());
    interlace_ = new QComboBox(box);
    interlace_->addItems({QStringLiteral("NonInterlaced"), QStringLiteral("Interlaced")});
    interlace_->setGeometry(20, index_->geometry().bottom() + 1 + 8, 257, 21);
    // Only option value 1 shows Interlaced; any other value shows NonInterlaced.
    interlace_->setCurrentIndex(session_ && session_->options[FMT_OPT_GIF_INTERLACED] == 1 ? 1 : 0);
    group_ = new QGroupBox(QStringLiteral("Multi-Page"), box);
    group_->setGeometry(interlace_->geometry().right() + 1 + 30, 14, 200, 60);
    delayLabel_ = new QLabel(QStringLiteral("Frame delay (ms):"), group_);
    delayLabel_->adjustSize();
    delayLabel_->move(8, 20);
    delay_ = new QSpinBox(group_);
    delay_->setRange(0, 100000);
    delay_->setValue(session_ ? session_->options[FMT_OPT_GIF_DELAY] : 1000);
    delay_->setGeometry(delayLabel_->geometry().right() + 1 + 10, 18, 53, delay_->sizeHint().height());

    QObject::connect(transparent_, &QCheckBox::toggled, transparent_, [this](bool on) {
        if (FormatImageInfo* i = Info())
            i->transparent = on ? 1 : 0;
    });
    // Empty text during editing is skipped; editing the index also turns transparency on, through
    // the toggled handler.
    QObject::connect(index_, &QSpinBox::textChanged, index_, [this](const QString& text) {
        if (text.trimmed().isEmpty())
            return;
        transparent_->setChecked(true);
        if (FormatImageInfo* i = Info())
            i->transparentIndex = index_->value();
    });
    // activated fires only on a user choice, not on the setCurrentIndex call above.
    QObject::connect(interlace_, qOverload<int>(&QComboBox::activated), interlace_, [this](int i) {
        if (session_ && i >= 0)
            session_->options[FMT_OPT_GIF_INTERLACED] = i;
    });
    QObject::connect(delay_, &QSpinBox::textChanged, delay_, [this](const QString& text) {
        if (session_ && !text.trimmed().isEmpty())
            session_->options[FMT_OPT_GIF_DELAY] = delay_->value();
    });
    // The delay label and spinner are children of group_ and appear with it.
    for (QWidget* w : {static_cast<QWidget*>(transparent_), static_cast<QWidget*>(indexLabel_),
                       static_cast<QWidget*>(index_), static_cast<QWidget*>(interlace_), static_cast<QWidget*>(group_)})
        w->show();
}

TGifConfig::~TGifConfig()
{
    // Children go before group_: deleting the group first would delete them and leave these
    // QPointers null.
    delete delay_.data();
    delete delayLabel_.data();
    delete group_.data();
    delete interlace_.data();
    delete index_.data();
    delete indexLabel_.data();
    delete transparent_.data();
}

/*
 * Builds a compression chooser for the TIFF options: a label and a four-item list placed on the
 * given scroll box. The list starts on the entry whose code matches the session's option and
 * writes the chosen code back when the user picks one.
 */
#include "qel_tiff_config.h"

#include <QComboBox>
#include <QLabel>

TTiffConfig::TTiffConfig(QWidget* parentScrollBox, FormatSession* session) : session_(session)
{
    label_ = new QLabel(QStringLiteral("Compression:"), parentScrollBox);
    label_->adjustSize();
    label_->move(20, 14);
    list_ = new QComboBox(parentScrollBox);
    list_->addItems({QStringLiteral("NO COMPRESSION"), QStringLiteral("PACKBITS"), QStringLiteral("CCITT FAX4"),
                     QStringLiteral("LZW")});
    list_->setGeometry(20, label_->geometry().bottom() + 1 + 8, 257, 21);
    int index = 0;
    // Without a session, or with a value not in kCodes, the index stays 0 (no compression).
    if (session_)
        for (int i = 0; i < 4; ++i)
            if (session_->options[FMT_OPT_PROGRESSIVE] == kCodes[i])
                index = i;
    list_->setCurrentIndex(index);
    // activated fires only on a user choice, so the setCurrentIndex above does not write back into
    // the session.
    QObject::connect(list_, qOverload<int>(&QComboBox::activated), list_, [this](int i) { Selected(i); });
    label_->show();
    list_->show();
}

TTiffConfig::~TTiffConfig()
{
    // QPointer reads null once the scroll box has destroyed a control, and deleting null does
    // nothing.
    delete list_.data();
    delete label_.data();
}

void TTiffConfig::Selected(int index)
{
    if (session_ && index >= 0 && index < 4)
        session_->options[FMT_OPT_PROGRESSIVE] = kCodes[index];
}

// TTiffConfig: the TIFF option panel of the save dialog and the "Configure
// Format" window. It chooses the compression code that TIFF codecs honour
// (the program's own TIFF writer ignores it).
#pragma once

#include "qel_contract.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QWidget;

class TTiffConfig {
public:
    // Builds the label and the list on the scroll box and selects the
    // session's compression value (1, 32773, 4, 5; anything else the first).
    TTiffConfig(QWidget* parentScrollBox, FormatSession* session);
    ~TTiffConfig(); // frees both controls
    TTiffConfig(const TTiffConfig&) = delete;
    TTiffConfig& operator=(const TTiffConfig&) = delete;

    QLabel* Label() const { return label_; }
    QComboBox* List() const { return list_; }

    // The compression codes of the list's items, in their order.
    static constexpr int32_t kCodes[4] = {1, 32773, 4, 5};

private:
    void Selected(int index);

    FormatSession* session_;
    QPointer<QLabel> label_;
    QPointer<QComboBox> list_;
};

// "Add Image": a second image laid over the current one: which colours are
// written where against a key colour, the size rule and a fuse percentage.
#pragma once

#include "processing/filters/ChannelFilters.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

class TAddImageForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddImageForm(QWidget* parent = nullptr);

    // Modal; true when "OK" closed the dialog.
    bool Execute();
    void SetParams(const AddImageParams& params);
    // The dialog's fields into the record (the second image stays as it is).
    void GetParams(AddImageParams& params) const;
    QString FileName() const;
    void SetFileName(const QString& name);
    bool OkPressed() const { return okPressed_; }

    QString OpenFilter;
    QString OpenFolder;

    QLineEdit* FileNameEdit = nullptr;
    QPushButton* BrowseBtn = nullptr;
    QRadioButton* WriteRadios[5] = {};
    QSpinBox* RSpin = nullptr;
    QSpinBox* GSpin = nullptr;
    QSpinBox* BSpin = nullptr;
    QRadioButton* SizeRadios[4] = {};
    QCheckBox* FuseCheck = nullptr;
    QSlider* TrackBar1 = nullptr;
    QLabel* SPLabel = nullptr;
    QLabel* CPLabel = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

private:
    void TrackBar1Change(int position);

    bool okPressed_ = false;
    uint8_t writeMode_ = 0;
    uint8_t sizeRule_ = 0;
    uint8_t key_[3] = {0, 0, 0}; // red, green, blue
    bool fuseOn_ = false;
    int32_t fusePercent_ = 100;
};

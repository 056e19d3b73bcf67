// "Combine RGB Channels": three image files that become the red, green and
// blue channels of the current image, and the size rule.
#pragma once

#include "processing/filters/ChannelFilters.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QRadioButton;

class TCombineChannelsForm : public QDialog {
    Q_OBJECT
public:
    explicit TCombineChannelsForm(QWidget* parent = nullptr);

    // Modal; true when "OK" closed the dialog.
    bool Execute();
    void SetParams(const CombineChannelsParams& params);
    // The size rule chosen: 0 "Maximum", 1 "Minimum".
    uint8_t SizeRule() const { return sizeRule_; }
    QString FileName(int channel) const; // 0 red, 1 green, 2 blue
    void SetFileName(int channel, const QString& name);
    bool OkPressed() const { return okPressed_; }

    // The open dialog's filter and first folder (the image window's).
    QString OpenFilter;
    QString OpenFolder;

    QLineEdit* RFileNameEdit = nullptr;
    QLineEdit* GFileNameEdit = nullptr;
    QLineEdit* BFileNameEdit = nullptr;
    QPushButton* RBrowseBtn = nullptr;
    QPushButton* GBrowseBtn = nullptr;
    QPushButton* BBrowseBtn = nullptr;
    QRadioButton* MaxRadio = nullptr;
    QRadioButton* MinRadio = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

private:
    void Browse(QLineEdit* field);

    bool okPressed_ = false;
    uint8_t sizeRule_ = 0;
};

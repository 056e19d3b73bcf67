// The "Configure Format" window, which hosts a format's option panel
// outside a file dialog, and what the codec host needs of a save dialog to
// place an option panel in it.
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QScrollArea;
class QWidget;

class TfmtConfigForm : public QDialog {
    Q_OBJECT
public:
    explicit TfmtConfigForm(QWidget* owner = nullptr);
    // The widget inside the scroll box on which panels are built.
    QWidget* ConfPanel() const { return contents_; }
    QPushButton* OkBtn() const { return okBtn_; }
    // Lets the scroll box scroll over everything the panel placed.
    void FitContents();

private:
    void OkBtnClick();

    QScrollArea* confPanel_;
    QWidget* contents_;
    QPushButton* okBtn_;
};

// A save dialog with an option area (the file dialogs implement it).
class TSaveOptionsDialog {
public:
    virtual ~TSaveOptionsDialog() = default;
    virtual int FilterIndex() const = 0;             // the chosen type, from 1
    virtual QString SelectedFilterText() const = 0;  // its entry text
    virtual QWidget* ConfigurePanel() const = 0;     // where panels go
    virtual QString CurrentFileName() const = 0;     // the name typed in
    virtual void SetCurrentFileName(const QString& name) = 0;
};

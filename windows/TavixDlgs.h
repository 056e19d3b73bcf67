// The program's file dialogs: open and save dialogs with an option area
// below the file list, where the codec host puts the option panel of the
// format chosen in the type list, and the dialogs that pick a folder.
// Qt's own (non-native) dialog is used so that the area can be added.
#pragma once

#include "formats/fmtConfigUnit.h"

#include <QFileDialog>
#include <QString>

class QScrollArea;

class TTavOpenDialog : public QFileDialog, public TSaveOptionsDialog {
    Q_OBJECT
public:
    explicit TTavOpenDialog(QWidget* parent = nullptr, const QString& caption = QString());

    // The description of entry `index` (from 1) of a "desc|mask|desc|mask"
    // filter: the whole text for 0, the last description past the end.
    static QString GetFilterName(const QString& filter, int index);

    // The filter in Qt's form (";;" between entries) and the chosen entry.
    void SetFilter(const QString& qtFilter);
    void SetFilterIndex(int index); // from 1
    // Fired once when the dialog shows and on every change of the type.
    std::function<void(TTavOpenDialog& dialog)> OnTypeChange;
    std::function<void(TTavOpenDialog& dialog)> OnClose;

    // TSaveOptionsDialog
    int FilterIndex() const override;
    QString SelectedFilterText() const override;
    QWidget* ConfigurePanel() const override;
    QString CurrentFileName() const override;
    void SetCurrentFileName(const QString& name) override;

    // Runs the dialog; true on OK.
    bool Execute();
    QString FileName() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    QScrollArea* configurePanel_ = nullptr;
    QWidget* panelBody_ = nullptr;
    bool typeChangeSent_ = false;
};

class TTavSaveDialog : public TTavOpenDialog {
    Q_OBJECT
public:
    explicit TTavSaveDialog(QWidget* parent = nullptr, const QString& caption = QString());
};

// A folder picker ("Open Folder", "Folder name:").
class TOpenFolderDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TOpenFolderDialog(QWidget* parent = nullptr, const QString& caption = QStringLiteral("Open Folder"));
    bool Execute();
    QString Folder;
    QString FolderCaption = QStringLiteral("Folder name:");
    QString OkButtonText;
};

// The same, titled "Save Into Folder" with the button "Save Into".
class TSaveIntoFolderDialog : public TOpenFolderDialog {
    Q_OBJECT
public:
    explicit TSaveIntoFolderDialog(QWidget* parent = nullptr);
};

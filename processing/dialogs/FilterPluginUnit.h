// "Select Plugin": one filter of one filter library, picked by browsing the
// libraries of plugin_filters on their own (apart from the filter host's
// registry). Each library is loaded only long enough to copy its title and
// captions; "Apply" loads the chosen one again and binds the chosen slot,
// which stays loaded until the picker is freed.
#pragma once

#include "qel_contract.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QListWidget;
class QPushButton;

// One library in the picker: its title, path, and one row per slot that
// gave a header, with the slot each row stands for.
struct TQELPlugin {
    QString title;
    QString path;
    QStringList captions;
    std::vector<uint32_t> slotOfRow;
};

class TFilterPluginForm : public QDialog {
    Q_OBJECT
public:
    explicit TFilterPluginForm(QWidget* parent = nullptr);
    ~TFilterPluginForm() override;

    // Scans plugin_filters (or the folder set) and shows the window
    // modally; true when a filter was chosen.
    bool Execute();
    void ScanLibraries();
    // Lists one library; false when it was not listed.
    bool AddLibrary(const QString& path);
    void ShowLibrary(int row);
    void FillFilters(int row);
    bool BindFilter(const QString& path);
    void UnloadBound();
    static bool IsPluginFile(const QString& fileName);
    // The text of a library row: title, three blanks, the file name in
    // capitals in brackets.
    static QString LibraryRow(const QString& title, const QString& path);

    void ApplyBtnClick();
    void CancelBtnClick();
    void AboutBtnClick();

    FilterProc ChosenFilter() const { return chosenFilter_; }
    const FilterHeader* ChosenHeader() const { return chosenHeader_; }
    const std::vector<TQELPlugin>& Libraries() const { return libraries_; }

    // The folder scanned; plugin_filters beside the program by default.
    QString Folder;

    QListWidget* LibListBox = nullptr;
    QListWidget* FiltListBox = nullptr;
    QPushButton* ApplyBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* ConfigBtn = nullptr;
    QPushButton* AboutBtn = nullptr;

private:
    QelModule bound_ = nullptr;
    bool chosen_ = false;
    std::vector<TQELPlugin> libraries_;
    FilterProc chosenFilter_ = nullptr;
    const FilterHeader* chosenHeader_ = nullptr;
};

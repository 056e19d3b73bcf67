/*
 * Builds Qt's non-native file dialogs with an option area, a separator and a scroll area, added as
 * the last rows of the dialog's grid. The host fills ConfigurePanel's body through OnTypeChange.
 * That callback fires once when the dialog first shows in each Execute and again whenever the user
 * picks another filter; OnClose fires just before the dialog finishes. The folder dialogs only
 * pick a directory and store it in Folder.
 */
#include "TavixDlgs.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolTip>

TTavOpenDialog::TTavOpenDialog(QWidget* parent, const QString& caption) : QFileDialog(parent, caption)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFile);
    configurePanel_ = new QScrollArea(this);
    configurePanel_->setObjectName(QStringLiteral("ConfigurePanel"));
    configurePanel_->setFrameShape(QFrame::NoFrame);
    // The body keeps its own size, at least 460 by 120, and the area scrolls when it is smaller.
    configurePanel_->setWidgetResizable(false);
    panelBody_ = new QWidget(configurePanel_);
    panelBody_->setMinimumSize(460, 120);
    configurePanel_->setWidget(panelBody_);
    configurePanel_->setMinimumHeight(130);
    // Qt's dialog lays its controls out in a grid: the option area is the
    // last row, across every column.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        auto* bevel = new QFrame(this);
        bevel->setObjectName(QStringLiteral("Bevel1"));
        bevel->setFrameShape(QFrame::HLine);
        bevel->setFrameShadow(QFrame::Sunken);
        // At construction the row count is one past the last row, so the separator and panel go
        // below every existing control.
        const int row = grid->rowCount();
        grid->addWidget(bevel, row, 0, 1, grid->columnCount());
        grid->addWidget(configurePanel_, row + 1, 0, 1, grid->columnCount());
    }
    connect(this, &QFileDialog::filterSelected, this, [this](const QString&) {
        if (OnTypeChange)
            OnTypeChange(*this);
    });
}

// Descriptions sit at the even positions of the split. For "A|*.a|B|*.b", index 1 gives "A", index
// 2 gives "B", and index 5 runs off the end and also gives "B".
QString TTavOpenDialog::GetFilterName(const QString& filter, int index)
{
    if (index == 0)
        return filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QString last;
    for (int i = 0, n = 1; i < parts.size(); i += 2, ++n) {
        last = parts[i];
        if (n == index)
            return last;
    }
    return last;
}

void TTavOpenDialog::SetFilter(const QString& qtFilter)
{
    setNameFilter(qtFilter);
}

void TTavOpenDialog::SetFilterIndex(int index)
{
    const QStringList filters = nameFilters();
    // Indices outside 1..count leave the selection as it is.
    if (index >= 1 && index <= filters.size())
        selectNameFilter(filters[index - 1]);
}

int TTavOpenDialog::FilterIndex() const
{
    // An unmatched selection gives indexOf -1, so the answer is 0.
    return int(nameFilters().indexOf(selectedNameFilter())) + 1;
}

QString TTavOpenDialog::SelectedFilterText() const
{
    return selectedNameFilter();
}

QWidget* TTavOpenDialog::ConfigurePanel() const
{
    return panelBody_;
}

QString TTavOpenDialog::CurrentFileName() const
{
    // Qt's non-native dialog names its file-name field "fileNameEdit". Reading it directly gives
    // the text as typed, before the dialog resolves it.
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        return edit->text();
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

void TTavOpenDialog::SetCurrentFileName(const QString& name)
{
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(name);
    else
        selectFile(name);
}

bool TTavOpenDialog::Execute()
{
    // Resetting the flag makes every run send OnTypeChange again on show.
    typeChangeSent_ = false;
    return exec() == QDialog::Accepted;
}

QString TTavOpenDialog::FileName() const
{
    // The name field decides, as it does when the dialog accepts.
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        const QString typed = edit->text().trimmed();
        if (!typed.isEmpty())
            return QDir::isAbsolutePath(typed) ? typed : directory().absoluteFilePath(typed);
    }
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

void TTavOpenDialog::showEvent(QShowEvent* event)
{
    QFileDialog::showEvent(event);
    if (!typeChangeSent_) {
        // The host builds the panel of the type chosen at the start.
        typeChangeSent_ = true;
        if (OnTypeChange)
            OnTypeChange(*this);
    }
}

void TTavOpenDialog::done(int result)
{
    QToolTip::hideText();
    // OnClose runs before the base class finishes, while the dialog still holds the user's
    // choices.
    if (OnClose)
        OnClose(*this);
    QFileDialog::done(result);
}

TTavSaveDialog::TTavSaveDialog(QWidget* parent, const QString& caption) : TTavOpenDialog(parent, caption)
{
    setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet.
    setFileMode(QFileDialog::AnyFile);
}

TOpenFolderDialog::TOpenFolderDialog(QWidget* parent, const QString& caption) : QFileDialog(parent, caption)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
}

bool TOpenFolderDialog::Execute()
{
    if (!Folder.isEmpty())
        setDirectory(Folder);
    // FolderCaption is always applied, but the button text only when one is given.
    setLabelText(QFileDialog::FileName, FolderCaption);
    if (!OkButtonText.isEmpty())
        setLabelText(QFileDialog::Accept, OkButtonText);
    if (exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = selectedFiles();
    // A typed name that is no folder keeps the last folder selected.
    if (!chosen.isEmpty() && QFileInfo(chosen.front()).isDir())
        Folder = chosen.front();
    else
        Folder = directory().absolutePath();
    return true;
}

TSaveIntoFolderDialog::TSaveIntoFolderDialog(QWidget* parent) : TOpenFolderDialog(parent, QStringLiteral("Save Into Folder"))
{
    OkButtonText = QStringLiteral("Save Into");
}

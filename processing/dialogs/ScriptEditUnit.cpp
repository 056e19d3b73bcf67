/*
 * Builds and runs the script editor dialog. It has a folder combo, file, name and description
 * fields, the script's filter list beside the registered filter identifiers, and a yellow warning
 * strip that hides itself. The dialog owns one TQelScript. Every edit (add, remove, move,
 * configure, load) changes that script, and Refill then redraws the left list from it, so list
 * rows match script items by index. Mode 0 is free, with Save as and editable fields; mode 1 keeps
 * the path, name and description fixed. Execute sets the mode, runs the modal loop and returns
 * result_, which only OkBtnClick sets to 1, after a successful save.
 */
#include "ScriptEditUnit.h"

#include "CommonTypesUnit.h"
#include "FileUtils.h"
#include "processing/FilterScript.h"
#include "processing/TavixFilterManager.h"
#include "processing/TavixScriptManager.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Makes a push button owned by parent. A tooltip is set only for a non-empty hint, so buttons made
// without one have none.
QPushButton* Button(QWidget* parent, const QString& text, const QString& hint = QString())
{
    auto* b = new QPushButton(text, parent);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

} // namespace

TScriptEditForm::TScriptEditForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ScriptEditForm"));
    setWindowTitle(QStringLiteral("Script Editor"));
    resize(640, 536);
    auto* top = new QVBoxLayout(this);

    auto* fileRow = new QHBoxLayout;
    scriptsCombo = new QComboBox(this);
    scriptsCombo->setObjectName(QStringLiteral("scriptsCombo"));
    // The index decides where loadBtnClick opens: 1 is the program's script folder, any other
    // index the user's.
    scriptsCombo->addItems({QStringLiteral("User's scripts"), QStringLiteral("Oculen's scripts")});
    loadBtn = Button(this, QStringLiteral("Load from"), QStringLiteral("Load script from..."));
    saveBtn = Button(this, QStringLiteral("Save as"), QStringLiteral("Save script as..."));
    fileRow->addWidget(scriptsCombo);
    fileRow->addWidget(loadBtn);
    fileRow->addWidget(saveBtn);
    fileRow->addStretch();
    top->addLayout(fileRow);

    auto* grid = new QGridLayout;
    fileEdit = new QLineEdit(this);
    fileEdit->setReadOnly(true);
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    descrEdit = new QLineEdit(this);
    descrEdit->setObjectName(QStringLiteral("descrEdit"));
    auto label = [this](const QString& text, const char* name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    grid->addWidget(label(QStringLiteral("File name:"), "fileLabel"), 0, 0);
    grid->addWidget(fileEdit, 0, 1);
    grid->addWidget(label(QStringLiteral("Name:"), "Label1"), 1, 0);
    grid->addWidget(nameEdit, 1, 1);
    grid->addWidget(label(QStringLiteral("Description:"), "Label2"), 2, 0);
    grid->addWidget(descrEdit, 2, 1);
    top->addLayout(grid);

    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(label(QStringLiteral(" Script:"), "scriptLabel"));
    scriptListBox = new QListWidget(this);
    scriptListBox->setObjectName(QStringLiteral("scriptListBox"));
    // Extended selection lets several rows be picked, and delBtnClick removes them all. Moving and
    // configuring act only on the first selected row.
    scriptListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Lets eventFilter see key events of the script list, so a released Delete key removes the
    // selected rows.
    scriptListBox->installEventFilter(this);
    left->addWidget(scriptListBox);
    lists->addLayout(left, 1);
    auto* middle = new QVBoxLayout;
    addBtn = Button(this, QStringLiteral("Add Filter"));
    delBtn = Button(this, QStringLiteral("Remove"));
    upBtn = Button(this, QStringLiteral("Move up"));
    downBtn = Button(this, QStringLiteral("Move down"));
    confBtn = Button(this, QStringLiteral("Configure"));
    middle->addStretch();
    for (QPushButton* b : {addBtn, delBtn, upBtn, downBtn, confBtn})
        middle->addWidget(b);
    middle->addStretch();
    lists->addLayout(middle);
    auto* right = new QVBoxLayout;
    right->addWidget(label(QStringLiteral(" Available Filters:"), "filterLabel"));
    PreProcessListBox = new QListWidget(this);
    PreProcessListBox->setObjectName(QStringLiteral("PreProcessListBox"));
    right->addWidget(PreProcessListBox);
    lists->addLayout(right, 1);
    top->addLayout(lists, 1);

    warningBackground = new QFrame(this);
    warningBackground->setFrameShape(QFrame::Box);
    warningBackground->setStyleSheet(QStringLiteral("background-color: #ffff80;"));
    auto* wl = new QHBoxLayout(warningBackground);
    warningLabel = new QLabel(warningBackground);
    warningLabel->setObjectName(QStringLiteral("warningLabel"));
    QFont f = warningLabel->font();
    f.setPixelSize(16);
    warningLabel->setFont(f);
    wl->addWidget(warningLabel);
    warningBackground->hide();
    top->addWidget(warningBackground);
    // The timer is single-shot and ShowWarning starts it only when idle. A warning shown while
    // another is up replaces the text but does not restart the 6000 ms, so the strip hides six
    // seconds after the first of them.
    warningTimer = new QTimer(this);
    warningTimer->setInterval(6000);
    warningTimer->setSingleShot(true);
    connect(warningTimer, &QTimer::timeout, this, [this] { warningBackground->hide(); });

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    OkBtn = Button(this, QStringLiteral("OK"), QStringLiteral("Save current script and close"));
    CancelBtn = Button(this, QStringLiteral("Cancel"), QStringLiteral("Cancel editing current script"));
    bottom->addWidget(OkBtn);
    bottom->addWidget(CancelBtn);
    top->addLayout(bottom);
    // Each button gets an object name equal to its member name.
    const std::pair<QPushButton*, const char*> named[] = {
        {loadBtn, "loadBtn"}, {saveBtn, "saveBtn"}, {addBtn, "addBtn"},   {delBtn, "delBtn"},     {upBtn, "upBtn"},
        {downBtn, "downBtn"}, {confBtn, "confBtn"}, {OkBtn, "OkBtn"},     {CancelBtn, "CancelBtn"},
    };
    for (const auto& [button, name] : named)
        button->setObjectName(QString::fromLatin1(name));

    connect(OkBtn, &QPushButton::clicked, this, &TScriptEditForm::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TScriptEditForm::CancelBtnClick);
    connect(loadBtn, &QPushButton::clicked, this, &TScriptEditForm::loadBtnClick);
    connect(saveBtn, &QPushButton::clicked, this, &TScriptEditForm::saveBtnClick);
    connect(addBtn, &QPushButton::clicked, this, &TScriptEditForm::addBtnClick);
    connect(delBtn, &QPushButton::clicked, this, &TScriptEditForm::delBtnClick);
    connect(upBtn, &QPushButton::clicked, this, &TScriptEditForm::upBtnClick);
    connect(downBtn, &QPushButton::clicked, this, &TScriptEditForm::downBtnClick);
    connect(confBtn, &QPushButton::clicked, this, &TScriptEditForm::confBtnClick);
    // Double-clicking works like the buttons: a script row is configured and an available filter
    // is added.
    connect(scriptListBox, &QListWidget::itemDoubleClicked, this, &TScriptEditForm::confBtnClick);
    connect(PreProcessListBox, &QListWidget::itemDoubleClicked, this, &TScriptEditForm::addBtnClick);

    // addBtnClick passes a row's text straight to AddFilter, so these rows must stay plain filter
    // identifiers.
    PreProcessListBox->addItems(FilterManager().IdentifierList());
    // A fresh editor holds an empty script named and described "-", aimed at new.qsc in the user's
    // script folder until a load or Save as changes the path.
    script_ = std::make_unique<TQelScript>(QStringLiteral("-"), QStringLiteral("-"));
    filePath_ = TScriptManager::UserScriptFolder() + QStringLiteral("/new.qsc");
    fileEdit->setText(filePath_);
    nameEdit->setText(script_->name);
    descrEdit->setText(script_->description);
}

TScriptEditForm::~TScriptEditForm() = default;

// The mode is set before exec, so Save as and the read-only fields are right when the dialog
// appears. Closing any way other than a successful OK leaves result_ at 0.
int TScriptEditForm::Execute(int mode)
{
    SetMode(mode);
    exec();
    return result_;
}

// Mode 0 enables Save as and editing of the name and description. Any other mode disables Save as
// and makes both fields read-only.
void TScriptEditForm::SetMode(int mode)
{
    mode_ = mode;
    saveBtn->setEnabled(mode == 0);
    nameEdit->setReadOnly(mode != 0);
    descrEdit->setReadOnly(mode != 0);
}

// The name and description are kept before loading because a load replaces them in the script. On
// failure a warning is shown and the list is redrawn from whatever the script then holds, while
// the path and fields stay as they were.
void TScriptEditForm::LoadScript(const QString& path)
{
    const QString oldName = script_->name, oldDescription = script_->description;
    if (script_->LoadFromFile(path) != 0) {
        ShowWarning(QStringLiteral("Error loading script: \"%1\" (%2)").arg(QFileInfo(path).fileName(), script_->Error()));
        Refill();
        return;
    }
    // In mode 1 the loaded filters are kept, but the old name and description are put back and
    // filePath_ stays, so a fixed script keeps its identity whatever file is read.
    if (mode_ != 1) {
        filePath_ = path;
        nameEdit->setText(script_->name);
        descrEdit->setText(script_->description);
    } else {
        script_->name = oldName;
        script_->description = oldDescription;
    }
    fileEdit->setText(filePath_);
    Refill();
}

// The field text goes into the script first, even if the save then fails. The checks run in order
// (no filters, empty name, empty description), and the first that fails shows its warning and
// returns 1 before any file is written.
int TScriptEditForm::SaveScript(const QString& path)
{
    script_->name = nameEdit->text();
    script_->description = descrEdit->text();
    if (script_->Count() == 0) {
        ShowWarning(QStringLiteral("Warning: The script is empty!"));
        return 1;
    }
    if (script_->name.isEmpty()) {
        ShowWarning(QStringLiteral("Warning: No name defined!"));
        return 1;
    }
    if (script_->description.isEmpty()) {
        ShowWarning(QStringLiteral("Warning: No description defined!"));
        return 1;
    }
    // Creates any missing parent folders. The result is not checked, so a failure appears as a
    // SaveToFile error.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (script_->SaveToFile(path) != 0) {
        ShowWarning(QStringLiteral("Error saving script: \"%1\" (%2)").arg(QFileInfo(path).fileName(), script_->Error()));
        return 1;
    }
    // The path is registered in the user group whatever folder it lies in. It then becomes the
    // editor's path, so a later OK saves to the same file.
    ScriptManager().AddScript(path, QString::fromLatin1(UserScriptGroup));
    filePath_ = path;
    fileEdit->setText(filePath_);
    return 0;
}

void TScriptEditForm::ShowWarning(const QString& text)
{
    warningLabel->setText(text);
    warningBackground->show();
    if (!warningTimer->isActive())
        warningTimer->start();
}

QString TScriptEditForm::WarningText() const
{
    return warningLabel->text();
}

// Uses isHidden, not isVisible, so the answer holds even while the dialog itself is not on screen.
bool TScriptEditForm::WarningVisible() const
{
    return !warningBackground->isHidden();
}

// When saving fails the dialog stays open with its warning showing, and result_ is unchanged.
void TScriptEditForm::OkBtnClick()
{
    if (SaveScript(filePath_) == 0) {
        result_ = 1;
        accept();
    }
}

void TScriptEditForm::CancelBtnClick()
{
    result_ = 0;
    reject();
}

// A cancelled file dialog gives an empty string and nothing happens. A name that IsScriptFile
// rejects gets the extension appended, e.g. "mine" becomes "mine.qsc".
void TScriptEditForm::saveBtnClick()
{
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Save script as..."), filePath_,
                                                      QStringLiteral("QEL Script (*.qsc)"));
    if (!file.isEmpty())
        SaveScript(TScriptManager::IsScriptFile(file) ? file : file + QStringLiteral(".qsc"));
}

// Proposes the current file name inside the folder picked by the combo, e.g. new.qsc in the user
// folder for a fresh editor.
void TScriptEditForm::loadBtnClick()
{
    const QString folder = scriptsCombo->currentIndex() == 1 ? TScriptManager::ProgramScriptFolder()
                                                             : TScriptManager::UserScriptFolder();
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Load script from..."),
                                                      folder + QLatin1Char('/') + QFileInfo(filePath_).fileName(),
                                                      QStringLiteral("QEL Script (*.qsc)"));
    if (!file.isEmpty())
        LoadScript(file);
}

// Appends the chosen filter at the end of the script and selects the new last row. Nothing happens
// with no current item.
void TScriptEditForm::addBtnClick()
{
    QListWidgetItem* item = PreProcessListBox->currentItem();
    if (!item)
        return;
    script_->AddFilter(item->text());
    Refill();
    scriptListBox->setCurrentRow(script_->Count() - 1);
}

// Rows are walked from last to first so a deletion never shifts a selected row still to be
// visited. With rows 1 and 3 selected, 3 goes first and row 1 still names the same item. The
// widget is refilled only after the loop, so its selection stays valid during it.
void TScriptEditForm::delBtnClick()
{
    for (int row = scriptListBox->count() - 1; row >= 0; --row)
        if (scriptListBox->item(row)->isSelected())
            script_->DeleteItem(row);
    Refill();
}

// Returns the lowest selected row, or -1 when none is selected.
int TScriptEditForm::SelectedRow() const
{
    for (int row = 0; row < scriptListBox->count(); ++row)
        if (scriptListBox->item(row)->isSelected())
            return row;
    return -1;
}

// The row > 0 test excludes both the first row and having no selection. After Refill the moved
// item is reselected at its new row.
void TScriptEditForm::upBtnClick()
{
    const int row = SelectedRow();
    if (row > 0 && scriptListBox->count() >= 2) {
        script_->MoveItemUp(row);
        Refill();
        scriptListBox->setCurrentRow(row - 1);
    }
}

// Nothing moves for the last row or a list with fewer than two rows.
void TScriptEditForm::downBtnClick()
{
    const int row = SelectedRow();
    if (scriptListBox->count() >= 2 && row < scriptListBox->count() - 1) {
        // With no row selected the first row becomes selected, nothing moves.
        if (row < 0) {
            scriptListBox->setCurrentRow(0);
            return;
        }
        script_->MoveItemDown(row);
        Refill();
        scriptListBox->setCurrentRow(row + 1);
    }
}

// Only the first selected row is configured. With none selected, nothing happens.
void TScriptEditForm::confBtnClick()
{
    const int row = SelectedRow();
    if (row >= 0)
        script_->ConfigureItem(row);
}

// The script writes its own rows into the widget, so every change path ends here to keep rows and
// items aligned.
void TScriptEditForm::Refill()
{
    script_->FillListBox(scriptListBox);
}

// Reacts on key release and consumes that event so the list does not also handle it. All other
// events take the default path.
bool TScriptEditForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scriptListBox && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        delBtnClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The user script folders are made before the editor proposes new.qsc inside them. The editor is
// destroyed at the end of the inner block, so rebuild runs after the dialog is gone. It runs only
// when one is given and the manager reports its menu out of date.
void OpenScriptEditor(QWidget* parent, const std::function<void()>& rebuild,
                      const std::function<void(TScriptEditForm*)>& prepare)
{
    CreateUserScriptFolders();
    {
        TScriptEditForm editor(parent);
        if (prepare)
            prepare(&editor);
        editor.Execute(0);
    }
    if (ScriptManager().MenuOutOfDate() && rebuild)
        rebuild();
}

// A missing file is first written as an empty script with the given name and description.
// LoadScript runs while mode_ is still 0, then Execute(1) fixes those values for the session. OK
// on a still-empty script fails with the empty-script warning, so 1 comes back only after filters
// were added and saved.
int EditFixedScript(QWidget* parent, const QString& path, const QString& name, const QString& description)
{
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        TQelScript blank(name, description);
        blank.SaveToFile(path);
    }
    TScriptEditForm editor(parent);
    // Read in free mode so the file, name and description are taken; then
    // they stay fixed.
    editor.LoadScript(path);
    return editor.Execute(1);
}

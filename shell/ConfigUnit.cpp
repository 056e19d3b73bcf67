/*
 * Builds, fills and runs the modal tabbed configuration dialog in code, with twelve pages, and
 * carries values between the dialog and the shared settings record `Settings` and the slide-show
 * `Player`. `ShowDialog` loads the controls from those records, reads the file associations and
 * blocks in `exec`. "Ok" and "Apply" run `ApplyBtnClick`, which first writes the controls back
 * through `StoreControls` and then passes the effects on through the form's `On...` callbacks, the
 * thumbnail cache limits and the association object. The Update page creates a `TUpdateManager` on
 * its first check, and the manager reports back through `UpdateChecked`, `UpdateDownloaded` and
 * `UpdateFailed`. `Settings` and `Player` may be null, and the methods that read them check for
 * that first.
 */
#include "ConfigUnit.h"

#include "HostServices.h"
#include "MessageBox.h"
#include "VirtualKeys.h"
#include "formats/TavixFormatManager.h"
#include "processing/FilterScript.h"
#include "processing/TavixFilterManager.h"
#include "ConvertError.h"
#include "shell/LanguageUnit.h"
#include "QELConfig.h"
#include "shell/TavixLangUtils.h"
#include "QELStrings.h"
#include "windows/ImageTransitionClass.h"
#include "windows/TavWinamp.h"
#include "windows/ThumbCache.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Makes a checkbox on the page widget and appends it to the given layout, which may belong to a
// group box.
QCheckBox* Check(QWidget* parent, QLayout* layout, const QString& caption, const char* name)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    layout->addWidget(c);
    return c;
}

// Only sets the range and name; the caller decides where the spin box goes in a layout.
QSpinBox* Spin(QWidget* parent, int lo, int hi, const char* name)
{
    auto* s = new QSpinBox(parent);
    s->setRange(lo, hi);
    s->setObjectName(QString::fromLatin1(name));
    return s;
}

// A page of the tab widget with a vertical layout.
QVBoxLayout* AddPage(QTabWidget* tabs, const QString& caption, const char* name)
{
    // Only the layout is returned, so each Build...Page method reads its page back as the last
    // tab, `Pages->widget(Pages->count() - 1)`.
    auto* page = new QWidget(tabs);
    page->setObjectName(QString::fromLatin1(name));
    auto* l = new QVBoxLayout(page);
    tabs->addTab(page, caption);
    return l;
}

QVBoxLayout* AddGroup(QWidget* parent, QLayout* layout, const QString& caption, const char* name)
{
    // Widgets that are created with the page as parent but added to the returned layout end up as
    // children of the group box, because Qt reparents widgets to the widget that owns the layout.
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(QString::fromLatin1(name));
    auto* l = new QVBoxLayout(g);
    layout->addWidget(g);
    return l;
}

QLabel* NamedLabel(const QString& caption, const char* name, QWidget* parent)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Adds a form row whose caption label is named after the value label plus "Caption", so
// "currentVerLabel" gets the caption "currentVerLabelCaption". The value label starts empty.
QLabel* ValueLabel(QFormLayout* form, const QString& caption, const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    form->addRow(NamedLabel(caption, (QByteArray(name) + "Caption").constData(), parent), l);
    return l;
}

// Both ends count, so `InRange(2, 0, 2)` is true and `InRange(3, 0, 2)` is false.
bool InRange(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

} // namespace

// --- the key-code edit ------------------------------------------------------------

TKeyCodeEdit::TKeyCodeEdit(QWidget* parent) : QLineEdit(parent)
{
    // Read-only, so typed characters never show up as text: the shown number comes only from
    // `keyPressEvent`. Strong focus lets a click or Tab put the edit in the state where it
    // captures keys.
    setReadOnly(true);
    setFocusPolicy(Qt::StrongFocus);
}

bool TKeyCodeEdit::event(QEvent* e)
{
    // Tab and Backtab are keys to capture too, not focus moves.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            // Handled here, before `QLineEdit::event` would use the key to move focus. Returning
            // true marks the event as consumed.
            keyPressEvent(k);
            return true;
        }
    }
    return QLineEdit::event(e);
}

void TKeyCodeEdit::keyPressEvent(QKeyEvent* e)
{
    // Turns the Qt key and modifiers into a virtual-key number. A result of 0 or less means no
    // mapping, and the previous number stays.
    const int code = vkeys::QtKeyToVirtualKey(e->key(), e->modifiers());
    if (code > 0)
        setText(QString::number(code));
    // Accepted in every case, so no key reaches the dialog: Esc and Enter are captured as key
    // codes instead of closing the dialog or pressing "Ok".
    e->accept();
}

// --- the dialog -------------------------------------------------------------------

TConfigForm::TConfigForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ConfigForm"));
    setWindowTitle(QStringLiteral("Configuration"));
    setModal(true);
    setMinimumSize(565, 480);
    ProgramFile = QApplication::applicationFilePath();
    ProgramFolder = QApplication::applicationDirPath();
    // The association object is tied to the running program's path, which it gets here.
    associations_ = std::make_unique<assoc::TFileAssociations>(ProgramFile);
    // The pages must exist before the next two lines, because these fill `formatList`,
    // `filterList` and `currentVerLabel`, which are created by `BuildPages`.
    BuildPages();
    FillFormatAndFilterLists();
    currentVerLabel->setText(QString::fromLatin1(kProgramVersion));
    // Wide enough to show every page's tab.
    resize(std::max(565, Pages->tabBar()->sizeHint().width() + 40), 520);
}

// Defaulted in this file, where the `unique_ptr` members (`associations_`, `Updater`) need their
// pointed-to types complete in order to destroy them.
TConfigForm::~TConfigForm() = default;

void TConfigForm::BuildPages()
{
    auto* top = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    top->addWidget(Pages);

    // The call order fixes the tab indices: General is 0, File Types is 2 and Update is 11.
    // `ShowPage` callers and the `pgFileTypes` check in `BuildFileTypesPage` depend on this order.
    BuildGeneralPage();
    BuildSystemPage();
    BuildFileTypesPage();
    BuildImageViewPage();
    BuildPlayListPage();
    BuildThumbnailsPage();
    BuildSlideShowPage();
    BuildFormatsPage();
    BuildFiltersPage();
    BuildLogsPage();
    BuildScriptsPage();
    BuildUpdatePage();

    auto* buttons = new QHBoxLayout;
    top->addLayout(buttons);
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("OkBtn"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setObjectName(QStringLiteral("ApplyBtn"));
    for (QPushButton* b : {ok, cancel, apply})
        buttons->addWidget(b);
    connect(ok, &QPushButton::clicked, this, [this] {
        // Set before applying, so `ShowDialog` returns true only when the dialog was closed
        // through "Ok".
        DialogResult = true;
        ApplyBtnClick();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Cancel stores nothing. It does not undo an earlier "Apply", the cache clear, the fill
        // colour or the language buttons, because those write at once.
        DialogResult = false;
        reject();
    });
    // "Apply" stores and applies but leaves the dialog open and `DialogResult` unchanged.
    connect(apply, &QPushButton::clicked, this, &TConfigForm::ApplyBtnClick);
    // Esc: the dialog's own reject, which leaves DialogResult false.
}

void TConfigForm::BuildGeneralPage()
{
    QVBoxLayout* l = AddPage(Pages, QStringLiteral("General"), "TabSheet1");
    QWidget* p = Pages->widget(Pages->count() - 1);
    trayCheck = Check(p, l, QStringLiteral("Tray controls"), "trayCheck");
    multiInstCheck = Check(p, l, QStringLiteral("Allow multiple instances "), "multiInstCheck");
    mainCaptionsCheck = Check(p, l, QStringLiteral("Show text captions on the main toolbar"), "mainCaptionsCheck");
    rememberListCheck = Check(p, l, QStringLiteral("Remeber Play List between sessions"), "rememberListCheck");
    closeEscCheck = Check(p, l, QStringLiteral("Close when Esc is pressed while idle state"), "closeEscCheck");
    QVBoxLayout* c = AddGroup(p, l, QStringLiteral(" Confirmations "), "GroupBox1");
    confirmDeleteCheck = Check(p, c, QStringLiteral("On Delete Files"), "confirmDeleteCheck");
    confirmOverwriteCheck = Check(p, c, QStringLiteral("On Overwrite Files"), "confirmOverwriteCheck");
    warnModifiedCheck = Check(p, c, QStringLiteral("On close with unsaved image"), "warnModifiedCheck");
    QVBoxLayout* g = AddGroup(p, l, QStringLiteral(" Language "), "LanguageBox");
    auto* row = new QHBoxLayout;
    g->addLayout(row);
    // Captions and handlers are paired by index with `names`. The loop's count of 3 must match
    // both arrays.
    const std::pair<const char*, void (TConfigForm::*)()> buttons[] = {
        {"Use original language", &TConfigForm::UseOriginalLanguageBtnClick},
        {"Select Automatically", &TConfigForm::AutomaticSelectionBtnClick},
        {"Load from file", &TConfigForm::LoadLanguageFile},
    };
    const char* names[] = {"UseOriginalLanguageBtn", "AutomaticSelectionBtn", "languageLoadFromFileBtn"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(buttons[i].first), p);
        b->setObjectName(QString::fromLatin1(names[i]));
        row->addWidget(b);
        connect(b, &QPushButton::clicked, this, buttons[i].second);
    }
    l->addStretch();
}

void TConfigForm::BuildSystemPage()
{
    QVBoxLayout* l = AddPage(Pages, QStringLiteral("System"), "TabSheet2");
    QWidget* p = Pages->widget(Pages->count() - 1);
    blockAPMCheck = Check(p, l, QStringLiteral("Block Screen Saver and Power Management for Full Screen modes"),
                          "blockAPMCheck");
    enqueueDirCheck = Check(p, l, QStringLiteral("Enqueue whole folder if one file passed from command line"),
                            "enqueueDirCheck");
    l->addWidget(NamedLabel(QStringLiteral("Download directory"), "DownloadDirLabel", p));
    auto* row = new QHBoxLayout;
    l->addLayout(row);
    DownloadDirEdit = new QLineEdit(p);
    DownloadDirEdit->setObjectName(QStringLiteral("DownloadDirEdit"));
    DownloadDirEdit->setReadOnly(true);
    auto* browse = new QPushButton(QStringLiteral("Browse"), p);
    browse->setObjectName(QStringLiteral("DownloadDirBtn"));
    row->addWidget(DownloadDirEdit);
    row->addWidget(browse);
    connect(browse, &QPushButton::clicked, this, [this] {
        // A cancelled dialog returns an empty string, and then the old directory stays. The edit
        // is read-only, so only this button can change it.
        const QString d = QFileDialog::getExistingDirectory(this, LoadResString(SSelectDownloadDir),
                                                            DownloadDirEdit->text());
        if (!d.isEmpty())
            DownloadDirEdit->setText(d);
    });
    QVBoxLayout* g = AddGroup(p, l, QStringLiteral(" HotKeys "), "HotKeysBox");
    hotkeysCheck = Check(p, g, QStringLiteral("Enable Global Hotkeys"), "hotkeysCheck");
    auto* form = new QFormLayout;
    g->addLayout(form);
    // The lambda captures `form` and `p` by reference, which is only valid while it runs inside
    // this function, and it is only called here.
    auto keyRow = [&](const QString& caption, TKeyCodeEdit*& code, QLineEdit*& name, const char* n1,
                      const char* n2) {
        code = new TKeyCodeEdit(p);
        code->setObjectName(QString::fromLatin1(n1));
        name = new QLineEdit(p);
        name->setObjectName(QString::fromLatin1(n2));
        name->setReadOnly(true);
        name->setFocusPolicy(Qt::NoFocus);
        auto* h = new QHBoxLayout;
        h->addWidget(code);
        h->addWidget(name);
        form->addRow(NamedLabel(caption, (QByteArray(n1) + "Label").constData(), p), h);
        QLineEdit* target = name;
        // Captures the name edit by value so it still works after this function returns. For
        // example, typing "37" in the code edit shows `KeyName(37)`, and text that is not a number
        // clears the name.
        connect(code, &QLineEdit::textChanged, this, [target](const QString& t) {
            bool ok = false;
            const int v = t.toInt(&ok);
            target->setText(ok ? vkeys::KeyName(v) : QString());
        });
    };
    keyRow(QStringLiteral("Prev:"), prevEdit, prevNameEdit, "prevEdit", "prevNameEdit");
    keyRow(QStringLiteral("Play/Stop:"), playEdit, playNameEdit, "playEdit", "playNameEdit");
    keyRow(QStringLiteral("Next:"), nextEdit, nextNameEdit, "nextEdit", "nextNameEdit");
    g->addWidget(NamedLabel(QStringLiteral("Just click here and press the button you desire!!!"), "HotKeysHintLabel", p));
    // Enables or disables all six edits when the user toggles the box. `LoadControls` sets the
    // same states directly, because `setChecked` with an unchanged value emits no `toggled`.
    connect(hotkeysCheck, &QCheckBox::toggled, this, [this](bool on) {
        for (QLineEdit* e : {static_cast<QLineEdit*>(prevEdit), static_cast<QLineEdit*>(playEdit),
                             static_cast<QLineEdit*>(nextEdit), prevNameEdit, playNameEdit, nextNameEdit})
            e->setEnabled(on);
    });
    l->addStretch();
}

void TConfigForm::BuildFileTypesPage()
{
    QVBoxLayout* l = AddPage(Pages, QStringLiteral("File Types"), "TabSheet4");
    QWidget* p = Pages->widget(Pages->count() - 1);
    ExtListBox = new QListWidget(p);
    ExtListBox->setObjectName(QStringLiteral("ExtListBox"));
    // With multi-selection, a plain click toggles an item without Ctrl. Each selected item is an
    // extension to associate with the program.
    ExtListBox->setSelectionMode(QAbstractItemView::MultiSelection);
    ExtListBox->setFlow(QListView::TopToBottom);
    ExtListBox->setWrapping(true);
    ExtListBox->setResizeMode(QListView::Adjust);
    l->addWidget(ExtListBox, 1);
    // Marks the list as edited. Changes made in code are done with signals blocked, and
    // `ShowDialog` resets the flag anyway.
    connect(ExtListBox, &QListWidget::itemSelectionChanged, this, [this] { AssociationsChanged = true; });
    // Extensions of one MIME type (jpg, jpeg, jpe) are one association:
    // a click on one sets them all.
    connect(ExtListBox, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // For example, a click on "jpg" whose types include image/jpeg gives the same selected
        // state to "jpeg" and "jpe" when they list image/jpeg too. An item with no known types is
        // never mirrored.
        const QStringList types = item->data(Qt::UserRole).toStringList();
        // Signals are blocked while the others are mirrored. The clicked item's own change has
        // already set `AssociationsChanged`.
        const QSignalBlocker block(ExtListBox);
        for (int i = 0; i < ExtListBox->count(); ++i) {
            QListWidgetItem* other = ExtListBox->item(i);
            if (other == item)
                continue;
            for (const QString& t : other->data(Qt::UserRole).toStringList())
                if (types.contains(t))
                    other->setSelected(item->isSelected());
        }
        ExtListBox->viewport()->update();
    });
    auto* row = new QHBoxLayout;
    l->addLayout(row);
    auto* all = new QPushButton(QStringLiteral("Select All"), p);
    all->setObjectName(QStringLiteral("SelectAllBtn"));
    auto* none = new QPushButton(QStringLiteral("Select None"), p);
    none->setObjectName(QStringLiteral("SelectNoneBtn"));
    row->addWidget(all);
    row->addWidget(none);
    row->addStretch();
    // `selectAll` and `clearSelection` mark the change explicitly, in addition to the selection
    // signal.
    connect(all, &QPushButton::clicked, this, [this] {
        ExtListBox->selectAll();
        AssociationsChanged = true;
    });
    connect(none, &QPushButton::clicked, this, [this] {
        ExtListBox->clearSelection();
        AssociationsChanged = true;
    });
    shellMenuCheck = Check(p, l, QStringLiteral("Add TAVIX for Folders and Drives to shell menu"), "shellMenuCheck");
    // The shell-menu choice is written together with the associations, so it counts as an
    // association edit.
    connect(shellMenuCheck, &QCheckBox::clicked, this, [this] { AssociationsChanged = true; });
    QVBoxLayout* g = AddGroup(p, l, QStringLiteral("File icon"), "IconBox");
    auto* irow = new QHBoxLayout;
    g->addLayout(irow);
    iconTrack = new QSlider(Qt::Horizontal, p);
    iconTrack->setObjectName(QStringLiteral("iconTrack"));
    // One slider position for each icon, from 0 to `kIconCount - 1`.
    iconTrack->setRange(0, assoc::kIconCount - 1);
    iconTrack->setPageStep(1);
    iconPreview = new QLabel(p);
    iconPreview->setObjectName(QStringLiteral("iconPreview"));
    iconPreview->setFixedSize(32, 32);
    irow->addWidget(iconTrack, 1);
    irow->addWidget(iconPreview);
    winIconCheck = Check(p, g, QStringLiteral("Standard Windows XP icon"), "winIconCheck");
    // Choosing an icon on the slider turns off the standard-icon box, so the chosen icon is the
    // one that gets written.
    connect(iconTrack, &QSlider::valueChanged, this, [this] {
        winIconCheck->setChecked(false);
        DrawIconPreview();
        IconChanged = true;
    });
    connect(winIconCheck, &QCheckBox::clicked, this, [this] {
        IconChanged = true;
        DrawIconPreview();
    });
    // The preview is drawn again each time the File Types tab becomes current.
    connect(Pages, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == pgFileTypes)
            DrawIconPreview();
    });
}

void TConfigForm::BuildImageViewPage()
{
    QVBoxLayout* l = AddPage(Pages, QStringLiteral("Image View"), "TabSheet5");
    QWidget* p = Pages->widget(Pages->count() - 1);
    QVBoxLayout* w = AddGroup(p, l, QStringLiteral("On mouse wheel operation:"), "WheelBox");
    auto* group = new QButtonGroup(p);
    const char* captions[] = {"Zoom image", "Walk trough Play List", "Scroll Image"};
    for (int i = 0; i < 3; ++i) {
        // A radio button's index is the value stored as `WheelOperation` (0 zoom, 1 walk, 2
        // scroll). The button group keeps only one of them checked.
        wheelRadio[i] = new QRadioButton(QString::fromLatin1(captions[i]), p);
        wheelRadio[i]->setObjectName(QStringLiteral("wheelRadio%1").arg(i));
        group->addButton(wheelRadio[i], i);
        w->addWidget(wheelRadio[i]);
    }
    noStretchCheck = Check(p, l,
                           QStringLiteral("Only fit Images bigger than window, for \"Fit Image to WINDOW\""),
                           "noStretchCheck");
    QVBoxLayout* f = AddGroup(p, l, QStringLiteral(" Full Screen "), "FullScreenBox");
    stretchFullCheck = Check(p, f, QStringLiteral("Stretch on Full Screen"), "stretchFullCheck");
    showFileNameCheck = Check(p, f, QStringLiteral("Show file name"), "showFileNameCheck");
    showFileExtCheck = Check(p, f, QStringLiteral("Show file extension"), "showFileExtCheck");
    showFileInfoCheck = Check(p, f, QStringLiteral("Show file info"), "showFileInfoCheck");
    removeUnscCheck = Check(p, f, QStringLiteral("Replace underscores with spaces"), "removeUnscCheck");
    f->addWidget(NamedLabel(QStringLiteral("Full Screen Monitor:"), "monitorLabel", p));
    monitorCombo = new QComboBox(p);
    monitorCombo->setObjectName(QStringLiteral("monitorCombo"));
    monitorCombo->addItem(QStringLiteral("Default"));
    const QList<QScreen*> screens = QGuiApplication::screens();
    // "Default" is index 0, and the screens follow only when there is more than one. The combo
    // index is `FullScreenMonitor + 1`, so with three screens the entry "2" is index 2 and is
    // stored as 1. With a single screen, only "Default" exists and -1 is always stored.
    if (screens.size() > 1)
        for (int i = 0; i < screens.size(); ++i)
            monitorCombo->addItem(QString::number(i + 1) + (screens[i] == QGuiApplication::primaryScreen()
                                                                ? QStringLiteral(" (Primary)")
                                                                : QString()));
    f->addWidget(monitorCombo);
    l->addStretch();
}

void TConfigForm::BuildPlayListPage()
{
    QVBoxLayout* l = AddPage(Pages, QStringLiteral("Play List"), "TabSheet6");
    QWidget* p = Pages->widget(Pages->count() - 1);
    loopCheck = Check(p, l, QStringLiteral("Repeat (Loop)"), "loopCheck");
    shuffleCheck = Check(p, l, QStringLiteral("Shuffle"), "shuffleCheck");
    sortOnOpenCheck = Check(p, l, QStringLiteral("Sort on Open"), "sortOnOpenCheck");
    sortOnAddCheck = Check(p, l, QStringLiteral("Sort on Add"), "sortOnAddCheck");
    advanceWheelCheck = Check(
        p, l, QStringLiteral("Use Mouse Wheel to Walk through list instead of scrolling List View"),
        "advanceWheelCheck");
    saveFullNameCheck = Check(p, l, QStringLiteral("Save full file name in list instead of relational path"),
                              "saveFullNameCheck");
    l->addWidget(NamedLabel(QStringLiteral("Sort type:"), "sortTypeLabel", p));
    sortTypeCombo = new QComboBox(p);
    sortTypeCombo->setObjectName(QStringLiteral("sortTypeCombo"));
    // The combo index is stored as `ListSortType` (0 to 2).
    sortTypeCombo->addItems({QStringLiteral("Normal"), QStringLiteral("Numbers in file name (ignore text)"),
                             QStringLiteral("Smart Sort (by text and numbers)")});
    l->addWidget(sortTypeCombo);
    l->addStretch();
}

void TConfigForm::BuildThumbnailsPage()
{
    QVBoxLayout* l = AddPage(Pages, QStringLiteral("Thumbnails"), "TabSheet7");
    QWidget* p = Pages->widget(Pages->count() - 1);
    showThumbTypeCheck = Check(p, l, QStringLiteral("Show Thumbnail Type"), "showThumbTypeCheck");
    auto* form = new QFormLayout;
    l->addLayout(form);
    thumbFilterCombo = new QComboBox(p);
    thumbFilterCombo->setObjectName(QStringLiteral("thumbFilterCombo"));
    // Editable, so the user can type any pattern. The text is stored as it is, not only the listed
    // patterns.
    thumbFilterCombo->setEditable(true);
    thumbFilterCombo->addItems({QStringLiteral("*.*"), QStringLiteral("*.jpg"), QStringLiteral("*.tif"),
                                QStringLiteral("*.bmp"), QStringLiteral("*.gif")});
    form->addRow(NamedLabel(QStringLiteral("File Filter:"), "thumbFilterLabel", p), thumbFilterCombo);
    thumbSizeSpin = Spin(p, 10, 300, "thumbSizeSpin");
    form->addRow(NamedLabel(QStringLiteral("Thumbnail Size (pixels):"), "thumbSizeLabel", p), thumbSizeSpin);
    QVBoxLayout* t = AddGroup(p, l, QStringLiteral("Tree"), "TreeBox");
    rememberTreeCheck = Check(p, t, QStringLiteral("Remember tree position between sessions"), "rememberTreeCheck");
    treeNumCheck = Check(p, t, QStringLiteral("In Folder Tree show num of images in each folder"), "treeNumCheck");
    treeOnlyImagesCheck =
        Check(p, t, QStringLiteral("In Folder Tree show only folders with images"), "treeOnlyImagesCheck");
    QVBoxLayout* c = AddGroup(p, l, QStringLiteral("Cache"), "CacheBox");
    thumbCacheCheck = Check(p, c, QStringLiteral("Cache Thumbnails"), "thumbCacheCheck");
    auto* cform = new QFormLayout;
    c->addLayout(cform);
    // Shown in MB while the setting holds KB: `LoadControls` divides by 1024 and `StoreControls`
    // multiplies by 1024.
    cacheSizeSpin = Spin(p, 1, 1000000, "cacheSizeSpin");
    cform->addRow(NamedLabel(QStringLiteral("Maximum disk cache size (MB):"), "cacheSizeLabel", p), cacheSizeSpin);
    memCacheSpin = Spin(p, 1, 100, "memCacheSpin");
    // Hidden, yet still loaded, stored, enabled and passed to the thumbnail cache on each apply.
    memCacheSpin->hide();
    auto* clear = new QPushButton(QStringLiteral("Clear disk cache"), p);
    clear->setObjectName(QStringLiteral("clearCacheBtn"));
    c->addWidget(clear);
    // Clears the cache at once, not when "Ok" is pressed, so Cancel cannot undo it.
    connect(clear, &QPushButton::clicked, this, [] { ThumbCache().Clear(); });
    connect(thumbCacheCheck, &QCheckBox::toggled, this, [this](bool on) {
        cacheSizeSpin->setEnabled(on);
        memCacheSpin->setEnabled(on);
    });
    l->addStretch();
}

void TConfigForm::BuildSlideShowPage()
{
    QVBoxLayout* l = AddPage(Pages, QStringLiteral("Slide Show"), "TabSheet8");
    QWidget* p = Pages->widget(Pages->count() - 1);
    auto* form = new QFormLayout;
    l->addLayout(form);
    slideTypeCombo = new QComboBox(p);
    slideTypeCombo->setObjectName(QStringLiteral("slideTypeCombo"));
    // The combo index is the player's transition type, 0 to 3. `LoadControls` shows a larger
    // stored type as 0.
    slideTypeCombo->addItems({QStringLiteral("Normal"), QStringLiteral("Smooth Transition"),
                              QStringLiteral("Slide Down"), QStringLiteral("Slide Left")});
    form->addRow(NamedLabel(QStringLiteral("Slide Show Type:"), "slideTypeLabel", p), slideTypeCombo);
    previewTimeSpin = Spin(p, 10, 1000000, "previewTimeSpin");
    form->addRow(NamedLabel(QStringLiteral("Image Preview Time (ms):"), "previewTimeLabel", p), previewTimeSpin);
    playFullCheck = Check(p, l, QStringLiteral("Play in Full Screen"), "playFullCheck");
    QVBoxLayout* w = AddGroup(p, l, QStringLiteral("Winamp 2.x and 5"), "WinampBox");
    playSoundCheck = Check(p, w, QStringLiteral("Play Sound"), "playSoundCheck");
    songPerImageCheck = Check(p, w, QStringLiteral("Song per Image"), "songPerImageCheck");
    w->addWidget(NamedLabel(QStringLiteral("Winamp Command Line Parameters:"), "winampCmdLabel", p));
    winampCmdEdit = new QLineEdit(p);
    winampCmdEdit->setObjectName(QStringLiteral("winampCmdEdit"));
    w->addWidget(winampCmdEdit);
    QVBoxLayout* s = AddGroup(p, l, QStringLiteral("Smooth Transition Config"), "SmoothBox");
    auto* sform = new QFormLayout;
    s->addLayout(sform);
    stepSpin = Spin(p, 1, 255, "stepSpin");
    sform->addRow(NamedLabel(QStringLiteral("Transition Step"), "stepLabel", p), stepSpin);
    speedSpin = Spin(p, 1, 10000, "speedSpin");
    sform->addRow(NamedLabel(QStringLiteral("Transition Speed"), "speedLabel", p), speedSpin);
    // Width and height of 0 are what the "Do not limit image size" button sets.
    canvasWidthSpin = Spin(p, 0, 100000, "canvasWidthSpin");
    canvasHeightSpin = Spin(p, 0, 100000, "canvasHeightSpin");
    auto* size = new QHBoxLayout;
    size->addWidget(NamedLabel(QStringLiteral("Width:"), "canvasWidthLabel", p));
    size->addWidget(canvasWidthSpin);
    size->addWidget(NamedLabel(QStringLiteral("Height:"), "canvasHeightLabel", p));
    size->addWidget(canvasHeightSpin);
    sform->addRow(NamedLabel(QStringLiteral("Max image size"), "maxSizeLabel", p), size);
    auto* brow = new QHBoxLayout;
    s->addLayout(brow);
    auto* byScreen = new QPushButton(QStringLiteral("Limit by Screen Size"), p);
    byScreen->setObjectName(QStringLiteral("LimitByScreenBtn"));
    auto* noLimit = new QPushButton(QStringLiteral("Do not limit image size"), p);
    noLimit->setObjectName(QStringLiteral("NoLimitBtn"));
    auto* fill = new QPushButton(QStringLiteral("Fill Color"), p);
    fill->setObjectName(QStringLiteral("FillColorBtn"));
    for (QPushButton* b : {byScreen, noLimit, fill})
        brow->addWidget(b);
    connect(noLimit, &QPushButton::clicked, this, [this] {
        canvasWidthSpin->setValue(0);
        canvasHeightSpin->setValue(0);
    });
    connect(byScreen, &QPushButton::clicked, this, [this] {
        // Uses the screen the dialog is on, or else the primary screen. When there is neither, the
        // size stays as it was.
        const QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!sc)
            return;
        canvasWidthSpin->setValue(sc->geometry().width());
        canvasHeightSpin->setValue(sc->geometry().height());
    });
    connect(fill, &QPushButton::clicked, this, [this] {
        if (!Settings)
            return;
        // The stored colour holds red in its lowest byte (0x00BBGGRR).
        const uint32_t c = uint32_t(Settings->FillColor);
        // For example, a stored 0x000080FF gives red 0xFF, green 0x80 and blue 0.
        const QColor start(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff));
        const QColor chosen = QColorDialog::getColor(start, this);
        // The chosen colour goes into `Settings` at once. It reaches `Player` only when
        // `StoreControls` runs next, and a cancelled colour dialog returns an invalid colour that
        // changes nothing.
        if (chosen.isValid())
            Settings->FillColor = int32_t(uint32_t(chosen.red()) | uint32_t(chosen.green()) << 8 |
                                          uint32_t(chosen.blue()) << 16);
    });
    l->addStretch();
}

void TConfigForm::BuildFormatsPage()
{
    QVBoxLayout* l = AddPage(Pages, QStringLiteral("Formats"), "TabSheet9");
    QWidget* p = Pages->widget(Pages->count() - 1);
    formatList = new QTreeWidget(p);
    formatList->setObjectName(QStringLiteral("formatList"));
    formatList->setRootIsDecorated(false);
    formatList->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Name"), QStringLiteral("Read"),
                                 QStringLiteral("Write"), QStringLiteral("MetaData"), QStringLiteral("Extensions"),
                                 QStringLiteral("Ver")});
    formatList->setContextMenuPolicy(Qt::CustomContextMenu);
    l->addWidget(formatList);
    connect(formatList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu acts on the current item, not on the item under the click point. With no
        // current item, no menu appears.
        QTreeWidgetItem* it = formatList->currentItem();
        if (!it)
            return;
        QMenu menu(this);
        QAction* conf = menu.addAction(PopupCaptions[0]);
        QAction* about = menu.addAction(PopupCaptions[1]);
        QAction* chosen = menu.exec(formatList->viewport()->mapToGlobal(at));
        // "Configure" looks the format up by its name in column 1, and "About" by the number kept
        // in column 0's user data. `PopupCaptions` 0 and 1 serve this menu, 2 and 3 serve the
        // filter menu.
        if (chosen == conf)
            FormatManager().ConfigureFormatByName(it->text(1));
        else if (chosen == about)
            FormatManager().ShowCodecAbout(it->data(0, Qt::UserRole).toInt());
    });
    // The installed formats as an HTML page, shown in the browser.
    formatsReportBtn = new QPushButton(QStringLiteral("Formats Report"), p);
    formatsReportBtn->setObjectName(QStringLiteral("formatsReportBtn"));
    auto* row = new QHBoxLayout;
    row->addWidget(formatsReportBtn);
    row->addStretch();
    l->addLayout(row);
    connect(formatsReportBtn, &QPushButton::clicked, this, [this] { formatsReportBtnClick(); });
}

void TConfigForm::BuildFiltersPage()
{
    QVBoxLayout* l = AddPage(Pages, QStringLiteral("Filters"), "TabSheet10");
    QWidget* p = Pages->widget(Pages->count() - 1);
    filterList = new QTreeWidget(p);
    filterList->setObjectName(QStringLiteral("filterList"));
    filterList->setRootIsDecorated(false);
    filterList->setHeaderLabels({QStringLiteral("Filter Name"), QStringLiteral("Bpp"),
                                 QStringLiteral("Description"), QStringLiteral("DLL")});
    filterList->setContextMenuPolicy(Qt::CustomContextMenu);
    l->addWidget(filterList);
    connect(filterList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* it = filterList->currentItem();
        if (!it)
            return;
        QMenu menu(this);
        QAction* conf = menu.addAction(PopupCaptions[2]);
        QAction* about = menu.addAction(PopupCaptions[3]);
        QAction* chosen = menu.exec(filterList->viewport()->mapToGlobal(at));
        // Both actions identify the filter by its identifier, which is the text of column 0.
        if (chosen == conf)
            FilterManager().ConfigureFilter(it->text(0));
        else if (chosen == about)
            FilterManager().ShowAbout(it->text(0));
    });
}

void TConfigForm::BuildLogsPage()
{
    QVBoxLayout* l = AddPage(Pages, QStringLiteral("Logs"), "TabSheet11");
    QWidget* p = Pages->widget(Pages->count() - 1);
    l->addWidget(NamedLabel(QStringLiteral("Operations"), "operationsLabel", p));
    operationsList = new QListWidget(p);
    operationsList->setObjectName(QStringLiteral("operationsList"));
    // Both lists stay empty until `SetLogs` fills them.
    l->addWidget(operationsList);
    l->addWidget(NamedLabel(QStringLiteral("Errors"), "errorsLabel", p));
    errorsList = new QListWidget(p);
    errorsList->setObjectName(QStringLiteral("errorsList"));
    l->addWidget(errorsList);
}

void TConfigForm::BuildScriptsPage()
{
    QVBoxLayout* l = AddPage(Pages, QStringLiteral("Scripts"), "TabSheet12");
    QWidget* p = Pages->widget(Pages->count() - 1);
    QVBoxLayout* g = AddGroup(p, l, QStringLiteral("Pre-Process"), "PreProcessBox");
    preProcImageCheck = Check(p, g, QStringLiteral("Pre-Process images on load"), "preProcImageCheck");
    preProcThumbCheck = Check(p, g, QStringLiteral("Pre-Process thumbnails"), "preProcThumbCheck");
    auto* b = new QPushButton(QStringLiteral("Configure pre-processing script"), p);
    b->setObjectName(QStringLiteral("scriptConfBtn"));
    g->addWidget(b);
    connect(b, &QPushButton::clicked, this, &TConfigForm::scriptConfBtnClick);
    l->addStretch();
}

void TConfigForm::BuildUpdatePage()
{
    QVBoxLayout* l = AddPage(Pages, QStringLiteral("Update"), "TabSheet13");
    QWidget* p = Pages->widget(Pages->count() - 1);
    QVBoxLayout* g = AddGroup(p, l, QStringLiteral("Update"), "UpdateBox");
    checkUpdateBtn = new QPushButton(QStringLiteral("Check for update"), p);
    checkUpdateBtn->setObjectName(QStringLiteral("checkUpdateBtn"));
    g->addWidget(checkUpdateBtn);
    connect(checkUpdateBtn, &QPushButton::clicked, this, &TConfigForm::checkUpdateBtnClick);
    auto* form = new QFormLayout;
    g->addLayout(form);
    currentVerLabel = ValueLabel(form, QStringLiteral("Current version:"), "currentVerLabel", p);
    latestVerLabel = ValueLabel(form, QStringLiteral("Latest version:"), "latestVerLabel", p);
    statusLabel = ValueLabel(form, QStringLiteral("Update status:"), "statusLabel", p);
    statusLabel->setText(QStringLiteral("Idle"));
    releaseDateLabel = ValueLabel(form, QStringLiteral("Release date:"), "releaseDateLabel", p);
    priorityLabel = ValueLabel(form, QStringLiteral("Update priority:"), "priorityLabel", p);
    infoLabel = ValueLabel(form, QStringLiteral("Update info:"), "infoLabel", p);
    infoLabel->setWordWrap(true);
    statusLabel->setWordWrap(true);
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    g->addWidget(NamedLabel(QStringLiteral("This program does not install updates itself: a new version is only "
                                           "downloaded into the download directory."),
                            "noInstallLabel", p));
    // The last item of the group is the label added just above, and it gets word wrap through its
    // property.
    g->itemAt(g->count() - 1)->widget()->setProperty("wordWrap", true);
    QVBoxLayout* c = AddGroup(p, l, QStringLiteral("Configuration"), "UpdateConfigBox");
    auto* row = new QHBoxLayout;
    c->addLayout(row);
    autoUpdateCheck = new QCheckBox(QStringLiteral("Automatically update every"), p);
    autoUpdateCheck->setObjectName(QStringLiteral("autoUpdateCheck"));
    // The interval in days between automatic checks, from 1 to 300.
    updateDaysSpin = Spin(p, 1, 300, "updateDaysSpin");
    row->addWidget(autoUpdateCheck);
    row->addWidget(updateDaysSpin);
    row->addWidget(NamedLabel(QStringLiteral("days"), "daysLabel", p));
    row->addStretch();
    l->addStretch();
}

void TConfigForm::FillFormatAndFilterLists()
{
    FormatManager().FillFormatListView(formatList);
    // The filter list is cleared first so that a second fill does not repeat rows. Each filter row
    // gives identifier, code, caption and file name for the four columns.
    filterList->clear();
    for (const TFilterManager::ListRow& r : FilterManager().ListRows()) {
        auto* it = new QTreeWidgetItem(filterList);
        it->setText(0, r.identifier);
        it->setText(1, r.code);
        it->setText(2, r.caption);
        it->setText(3, r.fileName);
    }
}

void TConfigForm::DrawIconPreview()
{
    // With the standard icon chosen, the preview stays empty. Otherwise it shows the program icon
    // at the slider's index.
    if (winIconCheck->isChecked()) {
        iconPreview->clear();
        return;
    }
    iconPreview->setPixmap(QPixmap::fromImage(assoc::ProgramIcon(iconTrack->value())));
}

void TConfigForm::ShowPage(int index)
{
    // Indices outside the tab range, such as -1 or 12, leave the current page as it is.
    if (index >= 0 && index < Pages->count())
        Pages->setCurrentIndex(index);
}

bool TConfigForm::ShowDialog()
{
    // Order matters: the flags are reset, the controls are loaded, and then the associations are
    // read into the extension list, which must already have been filled by `SetExtensions`.
    AssociationsChanged = false;
    DialogResult = false;
    LoadControls();
    ReadAssociations();
    AssociationsChanged = false; // reading the list is no edit
    // Blocks until "Ok", "Cancel", Esc or the close box ends the dialog. Only "Ok" makes the
    // result true, even after an "Apply".
    exec();
    return DialogResult;
}

void TConfigForm::LoadControls()
{
    // Without a settings record, the controls keep whatever they showed before.
    if (!Settings)
        return;
    TQELConfig& s = *Settings;
    trayCheck->setChecked(s.TrayControls);
    multiInstCheck->setChecked(s.MultipleInstances);
    mainCaptionsCheck->setChecked(s.ShowMainCaptions);
    rememberListCheck->setChecked(s.RememberPlayList);
    closeEscCheck->setChecked(s.CloseWithEsc);
    confirmDeleteCheck->setChecked(s.ConfirmDelete);
    confirmOverwriteCheck->setChecked(s.ConfirmOverwrite);
    warnModifiedCheck->setChecked(s.WarnModified);

    blockAPMCheck->setChecked(s.BlockAPM);
    enqueueDirCheck->setChecked(s.EqueueDirIfOne);
    DownloadDirEdit->setText(s.DownloadDir);
    hotkeysCheck->setChecked(s.Hotkeys);
    // Each key is shown as its number. The `textChanged` connection fills in the key's name beside
    // it.
    prevEdit->setText(QString::number(s.vkPrev));
    playEdit->setText(QString::number(s.vkPlay));
    nextEdit->setText(QString::number(s.vkNext));
    for (QLineEdit* e : {static_cast<QLineEdit*>(prevEdit), static_cast<QLineEdit*>(playEdit),
                         static_cast<QLineEdit*>(nextEdit), prevNameEdit, playNameEdit, nextNameEdit})
        e->setEnabled(s.Hotkeys);

    shellMenuCheck->setChecked(s.Add2ShellMenu);
    {
        // Signals are blocked so that setting the slider does not reach its `valueChanged`
        // handler, which would uncheck the standard icon and set `IconChanged`. A `FileIcon` of -1
        // clamps the slider to 0, and the next line checks the standard-icon box.
        const QSignalBlocker block(iconTrack);
        iconTrack->setValue(std::clamp(s.FileIcon, 0, assoc::kIconCount - 1));
    }
    winIconCheck->setChecked(s.FileIcon < 0);
    DrawIconPreview();
    // Reset after the icon controls are set, so only the user's edits count as an icon change.
    IconChanged = false;

    // A stored value outside 0 to 2 checks the first radio button.
    wheelRadio[InRange(s.WheelOperation, 0, 2) ? s.WheelOperation : 0]->setChecked(true);
    noStretchCheck->setChecked(s.ImgView.NoStretchSmallImages);
    stretchFullCheck->setChecked(s.StretchFullScreen);
    showFileNameCheck->setChecked(s.ShowFileName);
    showFileExtCheck->setChecked(s.ShowFileExt);
    showFileInfoCheck->setChecked(s.FullScreenShowFileInfo);
    removeUnscCheck->setChecked(s.FullScreenRemoveUNSC);
    // For example, a stored monitor of 3 gives index 4. With two screens the combo has 3 entries,
    // so "Default" is shown.
    monitorCombo->setCurrentIndex(InRange(s.FullScreenMonitor + 1, 0, monitorCombo->count() - 1)
                                      ? s.FullScreenMonitor + 1
                                      : 0);

    loopCheck->setChecked(s.ListLoop);
    shuffleCheck->setChecked(s.ListShuffle);
    sortOnOpenCheck->setChecked(s.SortOnOpen);
    sortOnAddCheck->setChecked(s.SortOnAdd);
    advanceWheelCheck->setChecked(s.AdvanceOnWheel);
    saveFullNameCheck->setChecked(s.ListSaveFullName);
    // Any index past the three sort types shows "Normal".
    sortTypeCombo->setCurrentIndex(s.ListSortType < sortTypeCombo->count() ? s.ListSortType : 0);

    showThumbTypeCheck->setChecked(s.Thumbs.ShowThumbTypes);
    thumbFilterCombo->setCurrentText(s.Thumbs.ThumbFilter);
    thumbSizeSpin->setValue(s.Thumbs.ThumbSize);
    rememberTreeCheck->setChecked(s.Thumbs.RememberTreePos);
    treeNumCheck->setChecked(s.Thumbs.TreeShowNumImages);
    treeOnlyImagesCheck->setChecked(s.Thumbs.TreeShowFoldersWithImages);
    thumbCacheCheck->setChecked(s.ThumbsUseCache);
    // Integer division: 51200 KB shows as 50 MB, and 1500 KB shows as 1, which storing writes back
    // as 1024. Below 1024 KB the result is 0, and the spin box raises it to its minimum of 1.
    cacheSizeSpin->setValue(s.ThumbsMaxCacheSizeKB / 1024);
    memCacheSpin->setValue(s.ThumbsMaxMemCacheSizeMB);
    cacheSizeSpin->setEnabled(s.ThumbsUseCache);
    memCacheSpin->setEnabled(s.ThumbsUseCache);

    // Without a player, the slide-show controls keep their previous values.
    if (Player) {
        slideTypeCombo->setCurrentIndex(Player->FTransitionType < 4 ? Player->FTransitionType : 0);
        playSoundCheck->setChecked(Player->FPlaySound);
        songPerImageCheck->setChecked(Player->FSongPerImage);
        winampCmdEdit->setText(Player->FPlayer ? Player->FPlayer->FCommandLine : QString());
        stepSpin->setValue(Player->FStep);
        canvasWidthSpin->setValue(Player->FCanvasSize.width());
        canvasHeightSpin->setValue(Player->FCanvasSize.height());
        // The colour dialog edits the record's copy.
        s.FillColor = int32_t(Player->FFillColor);
    }
    previewTimeSpin->setValue(s.SlideInterval);
    speedSpin->setValue(s.StepInterval);
    playFullCheck->setChecked(s.PlayFullScreen);

    preProcImageCheck->setChecked(s.PreProcImage);
    preProcThumbCheck->setChecked(s.PreProcThumb);

    autoUpdateCheck->setChecked(s.Update.UpdateAuto);
    updateDaysSpin->setValue(s.Update.UpdateDays);
}

void TConfigForm::StoreControls()
{
    if (!Settings)
        return;
    TQELConfig& s = *Settings;
    s.TrayControls = trayCheck->isChecked();
    s.MultipleInstances = multiInstCheck->isChecked();
    s.ShowMainCaptions = mainCaptionsCheck->isChecked();
    s.RememberPlayList = rememberListCheck->isChecked();
    s.CloseWithEsc = closeEscCheck->isChecked();
    s.ConfirmDelete = confirmDeleteCheck->isChecked();
    s.ConfirmOverwrite = confirmOverwriteCheck->isChecked();
    s.WarnModified = warnModifiedCheck->isChecked();

    s.BlockAPM = blockAPMCheck->isChecked();
    s.EqueueDirIfOne = enqueueDirCheck->isChecked();
    s.DownloadDir = DownloadDirEdit->text();
    s.Hotkeys = hotkeysCheck->isChecked();
    // An empty or non-numeric key text is stored as 0.
    s.vkPrev = prevEdit->text().toInt();
    s.vkPlay = playEdit->text().toInt();
    s.vkNext = nextEdit->text().toInt();

    s.Add2ShellMenu = shellMenuCheck->isChecked();
    // -1 stands for the standard icon, and otherwise the slider index is stored.
    s.FileIcon = winIconCheck->isChecked() ? -1 : iconTrack->value();

    // If no radio button is checked, the previous `WheelOperation` stays.
    for (int i = 0; i < 3; ++i)
        if (wheelRadio[i]->isChecked())
            s.WheelOperation = uint8_t(i);
    s.ImgView.NoStretchSmallImages = noStretchCheck->isChecked();
    s.StretchFullScreen = stretchFullCheck->isChecked();
    s.ShowFileName = showFileNameCheck->isChecked();
    s.ShowFileExt = showFileExtCheck->isChecked();
    s.FullScreenShowFileInfo = showFileInfoCheck->isChecked();
    s.FullScreenRemoveUNSC = removeUnscCheck->isChecked();
    // "Default" at index 0 is stored as -1.
    s.FullScreenMonitor = monitorCombo->currentIndex() - 1;

    s.ListLoop = loopCheck->isChecked();
    s.ListShuffle = shuffleCheck->isChecked();
    s.SortOnOpen = sortOnOpenCheck->isChecked();
    s.SortOnAdd = sortOnAddCheck->isChecked();
    s.AdvanceOnWheel = advanceWheelCheck->isChecked();
    s.ListSaveFullName = saveFullNameCheck->isChecked();
    // An empty combo returns index -1, which is stored as 0.
    s.ListSortType = uint8_t(std::max(0, sortTypeCombo->currentIndex()));

    s.Thumbs.ShowThumbTypes = showThumbTypeCheck->isChecked();
    s.Thumbs.ThumbFilter = thumbFilterCombo->currentText();
    s.Thumbs.ThumbSize = thumbSizeSpin->value();
    s.Thumbs.RememberTreePos = rememberTreeCheck->isChecked();
    s.Thumbs.TreeShowNumImages = treeNumCheck->isChecked();
    s.Thumbs.TreeShowFoldersWithImages = treeOnlyImagesCheck->isChecked();
    s.ThumbsUseCache = thumbCacheCheck->isChecked();
    s.ThumbsMaxCacheSizeKB = cacheSizeSpin->value() * 1024;
    s.ThumbsMaxMemCacheSizeMB = memCacheSpin->value();

    s.SlideInterval = previewTimeSpin->value();
    s.StepInterval = speedSpin->value();
    s.PlayFullScreen = playFullCheck->isChecked();
    if (Player) {
        // A new transition type stops a running show first. The `OnTransitionType` hook, when set,
        // takes the change; otherwise the field is written directly.
        const int type = std::max(0, slideTypeCombo->currentIndex());
        if (type != Player->FTransitionType) {
            if (Player->FPlaying)
                Player->Stop();
            if (OnTransitionType)
                OnTransitionType(type);
            else
                Player->FTransitionType = uint8_t(type);
        }
        Player->FPlaySound = playSoundCheck->isChecked();
        Player->FSongPerImage = songPerImageCheck->isChecked();
        if (Player->FPlayer)
            Player->FPlayer->FCommandLine = winampCmdEdit->text();
        // The spin range of 1 to 255 fits the byte.
        Player->FStep = uint8_t(stepSpin->value());
        Player->FCanvasSize = QSize(canvasWidthSpin->value(), canvasHeightSpin->value());
        // Takes the colour the colour dialog left in the settings record.
        Player->FFillColor = uint32_t(s.FillColor);
    }

    s.PreProcImage = preProcImageCheck->isChecked();
    s.PreProcThumb = preProcThumbCheck->isChecked();

    s.Update.UpdateAuto = autoUpdateCheck->isChecked();
    s.Update.UpdateDays = updateDaysSpin->value();
}

void TConfigForm::ApplyBtnClick()
{
    // Stores first, so every later step reads the new values, and `WriteAssociations` takes the
    // shell-menu and icon choices from `Settings`.
    StoreControls();
    // The browser's own values last also when it is not opened in this run.
    if (Settings)
        SaveThumbnailValues(Settings->Thumbs);
    // The associations are written only after an edit in this showing. A failed write is only a
    // warning, and applying goes on.
    if (AssociationsChanged && !WriteAssociations())
        HostServices().ReportWarning(0, QStringLiteral("Could not write the file associations to %1")
                                            .arg(assoc::MimeAppsFile()));
    if (Settings) {
        // The tray and hot-key hooks are called on every apply with the current on/off value,
        // whether it changed or not.
        if (OnTrayControls)
            OnTrayControls(Settings->TrayControls);
        if (OnHotkeys)
            OnHotkeys(Settings->Hotkeys);
        // The cache limits take effect now, in KB for the disk and in MB for memory.
        ThumbCache().SetLimitKB(Settings->ThumbsMaxCacheSizeKB);
        ThumbCache().SetMaxSizeMB(Settings->ThumbsMaxMemCacheSizeMB);
    }
    if (OnApplyToolbarCaptions)
        OnApplyToolbarCaptions();
    // `IconChanged` is not reset here. It stays set until the next `LoadControls`, so each later
    // "Apply" in the same showing writes the icon again.
    if (IconChanged && !WriteDefaultIcon())
        HostServices().ReportWarning(0, QStringLiteral("Could not write the file icon"));
    if (Settings && OnListSortType)
        OnListSortType(Settings->ListSortType);
}

// --- associations -----------------------------------------------------------------

void TConfigForm::SetExtensions(const QStringList& extensions)
{
    const QSignalBlocker block(ExtListBox);
    ExtListBox->clear();
    // "qls" always comes first. The other extensions are lowercased, stripped of dots, kept only
    // once and sorted, so {".JPG", "jpg", "png", "qls"} gives qls, jpg, png.
    ExtListBox->addItem(QStringLiteral("qls"));
    QStringList sorted;
    for (const QString& e : extensions) {
        const QString x = e.toLower().remove(QLatin1Char('.'));
        if (!x.isEmpty() && x != QLatin1String("qls") && !sorted.contains(x))
            sorted << x;
    }
    sorted.sort();
    ExtListBox->addItems(sorted);
    for (int i = 0; i < ExtListBox->count(); ++i) {
        QListWidgetItem* item = ExtListBox->item(i);
        // The MIME types of each extension go into the item's user data. The click handler
        // compares them to keep extensions that share a type selected together.
        const QStringList types = assoc::MimeTypesOfExtension(item->text());
        item->setData(Qt::UserRole, types);
        if (types.isEmpty())
            item->setToolTip(QStringLiteral("The desktop knows no file type of this extension"));
        else
            item->setToolTip(types.join(QStringLiteral(", ")));
    }
}

QStringList TConfigForm::Extensions() const
{
    // Uses list order, which is also the order of `ExtensionSelection`, so the two match index by
    // index.
    QStringList out;
    for (int i = 0; i < ExtListBox->count(); ++i)
        out << ExtListBox->item(i)->text();
    return out;
}

std::vector<bool> TConfigForm::ExtensionSelection() const
{
    std::vector<bool> out;
    for (int i = 0; i < ExtListBox->count(); ++i)
        out.push_back(ExtListBox->item(i)->isSelected());
    return out;
}

void TConfigForm::ReadAssociations()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // One flag per listed extension, by index. If the returned vector is shorter than the list,
    // the remaining items keep their current selection.
    const std::vector<bool> sel = associations_->ReadAssociations(Extensions());
    {
        const QSignalBlocker block(ExtListBox);
        for (int i = 0; i < ExtListBox->count() && i < int(sel.size()); ++i)
            ExtListBox->item(i)->setSelected(sel[size_t(i)]);
    }
    QApplication::restoreOverrideCursor();
}

bool TConfigForm::WriteAssociations()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Takes the shell-menu and icon choices from the stored settings, not from the controls.
    // Without settings, it passes no shell menu and -1.
    const bool ok = associations_->WriteAssociations(Extensions(), ExtensionSelection(),
                                                     Settings ? Settings->Add2ShellMenu : false,
                                                     Settings ? Settings->FileIcon : -1);
    QApplication::restoreOverrideCursor();
    return ok;
}

bool TConfigForm::WriteDefaultIcon()
{
    return associations_->WriteDefaultIcon(Settings ? Settings->FileIcon : -1);
}

bool TConfigForm::UnassociateAll()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Covers every extension in the list, whatever is selected.
    const bool ok = associations_->UnassociateAll(Extensions());
    QApplication::restoreOverrideCursor();
    return ok;
}

void TConfigForm::SetLogs(const QStringList& operations, const QStringList& errors)
{
    // Replaces the previous contents of both lists.
    operationsList->clear();
    operationsList->addItems(operations);
    errorsList->clear();
    errorsList->addItems(errors);
}

// --- language ---------------------------------------------------------------------

void TConfigForm::LanguageChanged()
{
    // Translation runs before the change is announced, so listeners already see the new texts.
    if (OnTranslate)
        OnTranslate();
    if (OnLanguageChanged)
        OnLanguageChanged();
}

void TConfigForm::UseOriginalLanguageBtnClick()
{
    if (!Settings)
        return;
    // Loads the English file as if it were external so that the texts are retranslated.
    // `ExternalLanguage` is then set back to false, so the setting no longer asks for an external
    // file.
    Settings->Language.ExternalLanguage = true;
    Settings->Language.LanguageFile = ProgramFolder + QStringLiteral("/Lang/orvek5_ENGLISH.lng");
    LanguageChanged();
    Settings->Language.ExternalLanguage = false;
    platform::ShowMessageBox(BuiltInLanguageText, windowTitle(), platform::mbOK,
                             platform::miInformation);
}

void TConfigForm::AutomaticSelectionBtnClick()
{
    if (!Settings)
        return;
    // The `UserLanguage` hook, when set, decides the language id; otherwise `UserLanguageId()`
    // does.
    const int id = UserLanguage ? UserLanguage() : UserLanguageId();
    const QString file = AutomaticLanguageFile(id, ProgramFolder);
    // When no file matches the id, this falls back to the original language, including its
    // message.
    if (file.isEmpty()) {
        UseOriginalLanguageBtnClick();
        return;
    }
    Settings->Language.ExternalLanguage = true;
    Settings->Language.LanguageFile = file;
    LanguageChanged();
    platform::ShowMessageBox(SelectedLanguageText + QStringLiteral(": ") + LanguageName(id), windowTitle(),
                             platform::mbOK, platform::miInformation);
}

void TConfigForm::LoadLanguageFile()
{
    if (!Settings)
        return;
    const QString file = QFileDialog::getOpenFileName(this, QString(), ProgramFolder + QStringLiteral("/Lang"),
                                                      QStringLiteral("QEL Language Files (*.LNG *.lng)"));
    // A cancelled dialog, or a file that no longer exists, leaves the language unchanged.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    Settings->Language.ExternalLanguage = true;
    Settings->Language.LanguageFile = file;
    LanguageChanged();
}

// --- pre-processing script ----------------------------------------------------------

QString TConfigForm::FormatsReportFile()
{
    // Kept in the user's writable data folder, in the same "TAVIX/Oculen5" subfolder as the
    // pre-processing script.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/TAVIX/Oculen5/formats.html");
}

bool TConfigForm::formatsReportBtnClick()
{
    const QString file = FormatsReportFile();
    // The folder is created first, because saving the report into a missing folder would fail.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Each failure, whether saving or opening, is reported as a warning and returns false.
    if (!FormatManager().SaveFormatsReport(file)) {
        HostServices().ReportWarning(0, QStringLiteral("Cannot write file: ") + file);
        return false;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file))) {
        HostServices().ReportWarning(0, QStringLiteral("No browser could open ") + file);
        return false;
    }
    return true;
}

QString TConfigForm::PreProcessScriptFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/TAVIX/Oculen5/preProcess.qsc");
}

void TConfigForm::scriptConfBtnClick()
{
    const QString file = PreProcessScriptFile();
    // A missing script is created as an empty named script before editing. Without the
    // `OnEditPreProcessScript` hook, only the file gets created.
    if (!QFileInfo::exists(file)) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        TQelScript script(QStringLiteral("Pre-Processing"), QStringLiteral("Script executed during pre-processing"));
        script.SaveToFile(file);
    }
    if (OnEditPreProcessScript)
        OnEditPreProcessScript();
}

// --- update page --------------------------------------------------------------------

bool TConfigForm::WizardActive() const
{
    // The modal widget is checked first, so the check works while the wizard is shown modally.
    // Message boxes about the update appear only when this is true.
    const QWidget* w = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                         : QApplication::activeWindow();
    return w && w->objectName() == QLatin1String("StartupWizardForm");
}

void TConfigForm::checkUpdateBtnClick()
{
    if (!Updater) {
        // Created once and then reused. The callbacks capture `this`, and the form owns the
        // updater, so the updater never outlives the form.
        Updater = std::make_unique<TUpdateManager>();
        Updater->OnChecked = [this] { UpdateChecked(); };
        Updater->OnDownloaded = [this](const QString& f) { UpdateDownloaded(f); };
        Updater->OnError = [this] { UpdateFailed(); };
        Updater->OnProgress = [](int stage, int percent, const QString& text) {
            // The end always shows: progress texts are shown at most every
            // few hundred milliseconds, and a short transfer ends within that.
            if (stage == 2)
                HostServices().SetStatusText(text);
            else
                HostServices().ReportProgress(percent, 100, text);
        };
    }
    // Installer name and URL are read again on each check, so edits to the settings take effect
    // without making a new manager.
    if (Settings) {
        Updater->InstallerName = Settings->Update.UpdateFile;
        Updater->BaseURL = Settings->Update.UpdateURL;
    }
    latestVerLabel->setText(QStringLiteral("Checking..."));
    // Disabled until a callback enables it again, so only one check runs at a time.
    checkUpdateBtn->setEnabled(false);
    Updater->Check();
}

void TConfigForm::UpdateChecked()
{
    latestVerLabel->setText(Updater->LatestVersion);
    releaseDateLabel->setText(Updater->ReleaseDate);
    priorityLabel->setText(Updater->Priority);
    infoLabel->setText(Updater->Info);
    // A version file without a version throws here; the download reports
    // it as its error.
    if (UpdateNeeded(QString::fromLatin1(kProgramVersion), Updater->LatestVersion) == 1) {
        checkUpdateBtn->setEnabled(true);
        statusLabel->setText(QStringLiteral("Update nedeed"));
        // The new version is only downloaded: nothing fetched is ever run.
        const QString ask = QStringLiteral("Update available! Update procedure will:") + QLatin1Char('\r') +
                            QStringLiteral("  1) download the new version") + QLatin1Char('\r') +
                            QStringLiteral("  2) save it in the download directory (it is not installed)") +
                            QLatin1Char('\r') + QStringLiteral("Would you like to update now?");
        // A "No" answer leaves `UpdateLast` unchanged, because it is only set when no update is
        // needed or after a download.
        if (platform::ShowMessageBox(ask, windowTitle(), platform::mbYesNo, platform::miQuestion) ==
            platform::idYes)
            DownloadUpdate();
        return;
    }
    if (Settings)
        Settings->Update.UpdateLast = DateTimeToDays(QDateTime::currentDateTime());
    // The user may ask again later in the run.
    checkUpdateBtn->setEnabled(true);
    // A hidden dialog, as in the automatic check, gets no status text, and a message appears only
    // over the wizard. The automatic check therefore stays silent when nothing is new.
    if (isVisible())
        statusLabel->setText(QStringLiteral("No update nedeed"));
    if (WizardActive())
        platform::ShowMessageBox(QStringLiteral("No update nedeed"), windowTitle(), platform::mbOK,
                                 platform::miInformation);
}

void TConfigForm::DownloadUpdate()
{
    // Nothing is downloaded without a manager or a known latest version.
    if (!Updater || Updater->LatestVersion.isEmpty())
        return;
    statusLabel->setText(QStringLiteral("Downloading..."));
    checkUpdateBtn->setEnabled(false);
    // The flag pairs this `BeginBusy` with exactly one `EndBusyQuiet`, in whichever of the success
    // or failure callbacks comes first.
    downloading_ = true;
    HostServices().BeginBusy();
    // Saves into the download directory, or into the system's temporary folder when none is set.
    Updater->Download(Settings && !Settings->DownloadDir.isEmpty() ? Settings->DownloadDir : QDir::tempPath());
}

void TConfigForm::UpdateDownloaded(const QString& fileName)
{
    // Ends the busy state only for a download started here. A plain check never began one.
    if (downloading_) {
        downloading_ = false;
        HostServices().EndBusyQuiet();
    }
    // A completed download also counts as the day's check.
    if (Settings)
        Settings->Update.UpdateLast = DateTimeToDays(QDateTime::currentDateTime());
    const QString where = QDir::toNativeSeparators(fileName);
    statusLabel->setText(QStringLiteral("Downloaded to %1").arg(where));
    checkUpdateBtn->setEnabled(true);
    platform::ShowMessageBox(QStringLiteral("Version %1 was downloaded to:\r%2\rThis program does not install "
                                            "updates itself; install it from there.")
                                 .arg(Updater->LatestVersion, where),
                             windowTitle(), platform::mbOK, platform::miInformation);
}

void TConfigForm::UpdateFailed()
{
    // A failed download ends the busy state and resets the status. A failed check leaves the
    // status text as it was.
    if (downloading_) {
        downloading_ = false;
        HostServices().EndBusyQuiet();
        statusLabel->setText(QStringLiteral("Idle"));
    }
    const QString text = QStringLiteral("Error connecting to the Internet.");
    // Why, in the status line (an answer too long, a server too slow).
    if (Updater && !Updater->Reason().isEmpty())
        HostServices().ReportWarning(0, Updater->Reason());
    // The error text replaces the "Checking..." shown in the latest-version label, but only while
    // the dialog is visible.
    if (isVisible())
        latestVerLabel->setText(text);
    if (WizardActive())
        platform::ShowMessageBox(text, windowTitle(), platform::mbOK, platform::miInformation);
    // Enabled again so the user can retry.
    checkUpdateBtn->setEnabled(true);
}

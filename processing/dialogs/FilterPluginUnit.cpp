/*
 * Lists the filter libraries of a folder and lets the user pick one filter. ScanLibraries loads
 * each .so file only long enough to read its plugin header and every slot's header. It keeps the
 * title, captions and slot numbers in libraries_, then frees the library. Apply and About load the
 * current library again through BindFilter, which holds it in bound_ and takes the filter
 * procedure and header of the current row's slot. That library stays loaded until the next bind or
 * the destructor. Execute answers whether Apply bound a filter.
 */
#include "FilterPluginUnit.h"

#include "HostServices.h"
#include "Library.h"
#include "QELFilterDefs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr const char* PluginHeaderExport = "qelGetPluginHeader";

} // namespace

TFilterPluginForm::TFilterPluginForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FilterPluginForm"));
    setWindowTitle(QStringLiteral("Select Plugin"));
    setWindowFlag(Qt::Tool);
    Folder = platform::ProgramFolder() + QStringLiteral("/plugin_filters");
    auto* top = new QHBoxLayout(this);
    auto* lists = new QVBoxLayout;
    lists->addWidget(new QLabel(QStringLiteral("Plug-Ins:"), this));
    LibListBox = new QListWidget(this);
    LibListBox->setObjectName(QStringLiteral("LibListBox"));
    lists->addWidget(LibListBox, 1);
    lists->addWidget(new QLabel(QStringLiteral("Filters:"), this));
    FiltListBox = new QListWidget(this);
    FiltListBox->setObjectName(QStringLiteral("FiltListBox"));
    lists->addWidget(FiltListBox, 2);
    top->addLayout(lists, 1);
    auto* buttons = new QVBoxLayout;
    auto make = [this, buttons](const char* name, const char* caption, const char* hint) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(73, 73);
        if (hint)
            b->setToolTip(QString::fromLatin1(hint));
        buttons->addWidget(b);
        return b;
    };
    ApplyBtn = make("ApplyBtn", "Apply", "Apply filter");
    CancelBtn = make("CancelBtn", "Cancel", "Cancel");
    ConfigBtn = make("ConfigBtn", "Configure", nullptr);
    AboutBtn = make("AboutBtn", "About", nullptr);
    buttons->addStretch();
    top->addLayout(buttons);
    ApplyBtn->setDefault(true);
    connect(ApplyBtn, &QPushButton::clicked, this, &TFilterPluginForm::ApplyBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TFilterPluginForm::CancelBtnClick);
    connect(AboutBtn, &QPushButton::clicked, this, &TFilterPluginForm::AboutBtnClick);
    // A click and a change of current row both refill the filter list; clicking the row that is
    // already current raises only the click.
    connect(LibListBox, &QListWidget::itemClicked, this, [this] {
        const int row = LibListBox->currentRow();
        if (row >= 0)
            FillFilters(row);
    });
    connect(LibListBox, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            FillFilters(row);
    });
    resize(552, 416);
}

TFilterPluginForm::~TFilterPluginForm()
{
    // The chosen procedure and header point into the bound library, so they are cleared as it is
    // freed.
    UnloadBound();
}

bool TFilterPluginForm::IsPluginFile(const QString& fileName)
{
    // Only the last suffix counts, case-insensitively: "blur.SO" is accepted, "blur.so.1" (suffix
    // "1") is not.
    return QFileInfo(fileName).suffix().toLower() == QLatin1String("so");
}

QString TFilterPluginForm::LibraryRow(const QString& title, const QString& path)
{
    // Example: title "Blur" and path ".../libblur.so" give "Blur   [LIBBLUR.SO]".
    return QStringLiteral("%1   [%2]").arg(title, QFileInfo(path).fileName().toUpper());
}

bool TFilterPluginForm::Execute()
{
    ScanLibraries();
    exec();
    return chosen_;
}

void TFilterPluginForm::ScanLibraries()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    libraries_.clear();
    LibListBox->clear();
    FiltListBox->clear();
    // Each AddLibrary selects its own row, so after the loop the last library listed is current;
    // ShowLibrary(0) then returns to the first.
    for (const QString& path : platform::LibraryFilesIn(Folder))
        if (IsPluginFile(path))
            AddLibrary(path);
    if (!libraries_.empty()) {
        // An exception while showing the first library is dropped, so the wait cursor set above is
        // still restored.
        try {
            ShowLibrary(0);
        } catch (...) {
        }
    }
    QApplication::restoreOverrideCursor();
}

bool TFilterPluginForm::AddLibrary(const QString& path)
{
    QelModule module = platform::LoadLibrary(path);
    // A file that does not load is skipped without a warning.
    if (!module)
        return false;
    TQELPlugin plugin;
    plugin.path = path;
    try {
        auto getPlugin = reinterpret_cast<QelGetPluginHeaderProc>(platform::GetProcAddress(module, PluginHeaderExport));
        auto getHeader =
            reinterpret_cast<QelGetFilterHeaderProc>(platform::GetProcAddress(module, FilterHeaderExportName));
        const PluginHeader* header = getPlugin ? getPlugin() : nullptr;
        // The library is refused and freed when either export is missing, the plugin header is
        // null, or its interface version is older than QEL_FILTER_INTERFACE_VERSION.
        if (!getPlugin || !getHeader || !header || header->interfaceVersion < QEL_FILTER_INTERFACE_VERSION) {
            platform::FreeLibrary(module);
            return false;
        }
        plugin.title = QString::fromUtf8(header->title ? header->title : "");
        // Example: slots 0, 1 and 2 with no header for slot 1 give two rows, with slotOfRow {0,
        // 2}.
        for (uint32_t slot = 0; slot < header->slotCount; ++slot) {
            const FilterHeader* h = getHeader(slot);
            if (!h)
                continue;
            // The row keeps its slot: a slot without a header shifts no
            // later row onto another slot's filter.
            plugin.captions << QString::fromUtf8(h->caption ? h->caption : "");
            plugin.slotOfRow.push_back(slot);
        }
    } catch (...) {
        platform::FreeLibrary(module);
        HostServices().ReportWarning(0, QStringLiteral("Error loading plugins !"));
        return false;
    }
    // Title and captions were copied into QStrings, so the library can be freed; the procedure
    // pointers taken above are not kept.
    platform::FreeLibrary(module);
    libraries_.push_back(std::move(plugin));
    LibListBox->addItem(LibraryRow(libraries_.back().title, path));
    ShowLibrary(int(libraries_.size()) - 1);
    return true;
}

void TFilterPluginForm::ShowLibrary(int row)
{
    if (row < 0 || row >= int(libraries_.size()))
        return;
    // Blocking signals stops currentRowChanged from calling FillFilters a second time.
    const QSignalBlocker block(LibListBox);
    LibListBox->setCurrentRow(row);
    FillFilters(row);
}

void TFilterPluginForm::FillFilters(int row)
{
    // The list is cleared first, so an out-of-range row leaves it empty.
    FiltListBox->clear();
    if (row < 0 || row >= int(libraries_.size()))
        return;
    FiltListBox->addItems(libraries_[std::size_t(row)].captions);
    if (FiltListBox->count() > 0)
        FiltListBox->setCurrentRow(0);
}

void TFilterPluginForm::UnloadBound()
{
    // These pointers point into bound_, so they are cleared before it is freed.
    chosenFilter_ = nullptr;
    chosenHeader_ = nullptr;
    if (bound_) {
        platform::FreeLibrary(bound_);
        bound_ = nullptr;
    }
}

bool TFilterPluginForm::BindFilter(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    try {
        // The earlier binding is released first, so at most one library is held. Any failure below
        // returns false with no filter chosen.
        UnloadBound();
        bound_ = platform::LoadLibrary(path);
        if (!bound_)
            return false;
        auto getFilter = reinterpret_cast<QelGetFilterProc>(platform::GetProcAddress(bound_, FilterProcExportName));
        auto getHeader =
            reinterpret_cast<QelGetFilterHeaderProc>(platform::GetProcAddress(bound_, FilterHeaderExportName));
        if (!getFilter || !getHeader)
            return false;
        // The slot comes from the rows current in both lists, not from path; both callers pass the
        // path of the current library.
        const int lib = LibListBox->currentRow();
        const int row = FiltListBox->currentRow();
        if (lib < 0 || lib >= int(libraries_.size()) || row < 0)
            return false;
        const TQELPlugin& p = libraries_[std::size_t(lib)];
        if (row >= int(p.slotOfRow.size()))
            return false;
        // Maps the visible filter row back to its slot; see AddLibrary.
        const uint32_t slot = p.slotOfRow[std::size_t(row)];
        chosenFilter_ = getFilter(slot);
        chosenHeader_ = getHeader(slot);
        return chosenFilter_ && chosenHeader_;
    } catch (...) {
        HostServices().ReportWarning(0, QStringLiteral("Error selecting plugin!"));
        chosenFilter_ = nullptr;
        chosenHeader_ = nullptr;
        return false;
    }
}

void TFilterPluginForm::ApplyBtnClick()
{
    // chosen_ is reset first: a failed bind reports no choice, although the dialog is accepted
    // either way.
    chosen_ = false;
    const int lib = LibListBox->currentRow();
    if (!libraries_.empty() && lib >= 0 && lib < int(libraries_.size()))
        chosen_ = BindFilter(libraries_[std::size_t(lib)].path);
    accept();
}

void TFilterPluginForm::CancelBtnClick()
{
    reject();
}

void TFilterPluginForm::AboutBtnClick()
{
    const int lib = LibListBox->currentRow();
    if (libraries_.empty() || lib < 0 || lib >= int(libraries_.size()))
        return;
    // About binds through BindFilter too, so it replaces any earlier binding with the current
    // filter.
    if (!BindFilter(libraries_[std::size_t(lib)].path))
        return;
    if (chosenHeader_ && chosenHeader_->about) {
        try {
            // The callback gets the main window and 0; any exception it throws is dropped.
            chosenHeader_->about(HostServices().MainWindow(), 0);
        } catch (...) {
        }
    }
}

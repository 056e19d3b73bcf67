/*
 * Builds a dockable image-information window with five tabs: general facts, an EXIF list, one
 * editor per IPTC dataset, the raw metadata text and statistics links. ShowImageInfo is the entry
 * point. It lists size, depth, memory and resolution from the bitmap and the format manager, loads
 * the file's metadata into data_, and then fills the EXIF list, the IPTC editors and the text tab
 * from it. The IPTC editors are built once from TIPTCdata::Table, each remembering its table row,
 * and both showing and writing tags map fields through that row. Link labels either write into the
 * JPEG named by CurrentFile or call callbacks set by the owner, and the chosen tab is kept with
 * the placement.
 */
#include "ImageInfoUnit.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "Registry.h"
#include "formats/metadata/ExifMetadata.h"
#include "formats/QELFormatUtils.h"
#include "formats/TavixFormatManager.h"
#include "formats/metadata/iptc_data.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>

namespace {

std::string Std(const QString& s)
{
    return s.toStdString();
}

// The hourglass while a link works, the default cursor afterwards in
// every case.
struct BusyCursor {
    // Qt keeps override cursors on a stack, so each instance pushes one cursor and its destructor
    // pops that one, even when the guarded code throws.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// Flat two-column list with no header and no tree lines; a second width of 0 leaves column 1 at
// its default width.
QTreeWidget* MakeListView(QWidget* parent, int firstWidth, int secondWidth)
{
    auto* v = new QTreeWidget(parent);
    v->setColumnCount(2);
    v->setRootIsDecorated(false);
    v->setHeaderHidden(true);
    v->setColumnWidth(0, firstWidth);
    if (secondWidth > 0)
        v->setColumnWidth(1, secondWidth);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    return v;
}

// Wheel turns over the pages scroll them and end there: one that a page
// no longer takes (its end is reached) would otherwise travel up to the
// window and move the play list to another file.
class TWheelStop : public QObject {
public:
    using QObject::QObject;

protected:
    // Only wheel events are swallowed here; every other event passes through.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        event->accept();
        return true;
    }
};

// A bar of links above a page's main control.
QWidget* MakeLinkPanel(QWidget* parent, std::initializer_list<QWidget*> links)
{
    auto* panel = new QWidget(parent);
    auto* lay = new QVBoxLayout(panel);
    lay->setContentsMargins(4, 2, 4, 2);
    lay->setSpacing(2);
    // Each link is reparented into the panel, so callers can create links without a parent.
    for (QWidget* l : links) {
        l->setParent(panel);
        lay->addWidget(l);
    }
    return panel;
}

// The page has no parent until addTab takes it. The body gets stretch 1, so it fills whatever
// height the optional top bar leaves.
QWidget* Page(QWidget* top, QWidget* body)
{
    auto* page = new QWidget;
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    if (top)
        lay->addWidget(top);
    lay->addWidget(body, 1);
    return page;
}

} // namespace

// ---------------------------------------------------------------------------

TLinkLabel::TLinkLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent)
{
    // Styled like a hyperlink: underlined, with a hand cursor and text in the palette's link
    // colour.
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::Link));
    setPalette(p);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Fires only when the left button is released inside the label, so pressing and then dragging
    // off cancels the click; an unset OnClick does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        OnClick();
}

void AddInfoRow(QTreeWidget* view, const QString& label, const QString& value)
{
    // The item is created before the check, so an empty label and value still leave a blank row
    // that serves as a separator.
    auto* item = new QTreeWidgetItem(view);
    if (label.isEmpty() && value.isEmpty())
        return; // a separator row
    // Only the text after the last backslash or colon is shown. Example: "Exif:Make" shows "Make",
    // "A:B\C" cuts at position 3 and shows "C", and a label with neither character stays whole.
    const qsizetype cut = std::max(label.lastIndexOf(QLatin1Char('\\')), label.lastIndexOf(QLatin1Char(':')));
    item->setText(0, cut >= 0 ? label.mid(cut + 1) : label);
    item->setText(1, value);
}

// ---------------------------------------------------------------------------

TImageInfoForm::TImageInfoForm(QWidget* owner) : TQelMainWindowForm(owner, QStringLiteral("ImageInfoForm"))
{
    setWindowTitle(QStringLiteral("Image Info"));
    resize(300, 520);

    topLabel = new QLabel(QStringLiteral("   [ Image Info ]"), TopPanel);
    topLabel->setObjectName(QStringLiteral("topLabel"));
    // This applies only when the top strip has a horizontal layout. The caption goes first with
    // stretch 1, and a spacer that then sits right after it is taken out and deleted so the
    // caption gets its room.
    if (auto* top = qobject_cast<QHBoxLayout*>(TopPanel->layout())) {
        // The caption fills the strip, left of the dock buttons.
        top->insertWidget(0, topLabel, 1);
        if (QLayoutItem* stretch = top->itemAt(1); stretch && stretch->spacerItem())
            delete top->takeAt(1);
    }

    // All pages live in this tab widget, and the order in which they are added fixes the indexes
    // that PageIndex stores.
    PageControl = new QTabWidget(ContentPanel);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    auto* content = new QVBoxLayout(ContentPanel);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(PageControl);

    // Info
    GenListView = MakeListView(nullptr, 120, 0);
    // The views and links here are made without parents; MakeLinkPanel, Page and addTab give them
    // their owner.
    GenListView->setObjectName(QStringLiteral("GenListView"));
    PageControl->addTab(Page(nullptr, GenListView), QStringLiteral("Info"));

    // EXIF
    writeExifLabel = new TLinkLabel(QStringLiteral("Write EXIF/IPTC tags into JPEG file"), nullptr);
    removeThumbExifLabel =
        new TLinkLabel(QStringLiteral("Remove thumbnail from EXIF meta-data  (leave file intact)"), nullptr);
    exifPanel = MakeLinkPanel(nullptr, {writeExifLabel, removeThumbExifLabel});
    ExifListView = MakeListView(nullptr, 150, 150);
    ExifListView->setObjectName(QStringLiteral("ExifListView"));
    PageControl->addTab(Page(exifPanel, ExifListView), QStringLiteral("EXIF"));

    // IPTC
    writeIptcLabel = new TLinkLabel(QStringLiteral("Write IPTC tags into JPEG file"), nullptr);
    // The button's tooltip doubles as the IPTC summary: ShowIptc replaces it with every tag it
    // reads, and iptcHintBtnClick shows it on demand.
    iptcHintBtn = new QToolButton(nullptr);
    iptcHintBtn->setText(QStringLiteral("?"));
    iptcHintBtn->setToolTip(QStringLiteral("[IPTC METADATA]"));
    {
        iptcPanel = new QWidget;
        auto* lay = new QHBoxLayout(iptcPanel);
        lay->setContentsMargins(4, 2, 4, 2);
        writeIptcLabel->setParent(iptcPanel);
        iptcHintBtn->setParent(iptcPanel);
        lay->addWidget(writeIptcLabel, 1);
        lay->addWidget(iptcHintBtn);
    }
    iptcScrollBox = new QScrollArea;
    iptcScrollBox->setObjectName(QStringLiteral("iptcScrollBox"));
    // The field box is resized to the scroll area's width, so the fields span the page and scroll
    // only vertically.
    iptcScrollBox->setWidgetResizable(true);
    // A wheel notch (three steps) moves the fields by 30 pixels.
    iptcScrollBox->verticalScrollBar()->setSingleStep(10);
    PageControl->addTab(Page(iptcPanel, iptcScrollBox), QStringLiteral("IPTC"));

    // MetaData
    loadMetaDataLabel = new TLinkLabel(QStringLiteral("Load meta-data from external file"), nullptr);
    clearMetaDataLabel = new TLinkLabel(QStringLiteral("Clear meta-data from memory (leave file intact)"), nullptr);
    metadataPanel = MakeLinkPanel(nullptr, {loadMetaDataLabel, clearMetaDataLabel});
    MetaMemo = new QPlainTextEdit;
    MetaMemo->setObjectName(QStringLiteral("MetaMemo"));
    MetaMemo->setReadOnly(true);
    MetaMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The metadata text is shown unwrapped and in a monospaced font, so columns in it line up.
    MetaMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    {
        QFont mono(QStringLiteral("Courier New"));
        mono.setStyleHint(QFont::Monospace);
        MetaMemo->setFont(mono);
    }
    PageControl->addTab(Page(metadataPanel, MetaMemo), QStringLiteral("MetaData"));

    // Stat
    showHistLabel = new TLinkLabel(QStringLiteral("Show histogram"), nullptr);
    getStatLabel = new TLinkLabel(QStringLiteral("Get statistics"), nullptr);
    auto* statHint = new QLabel(QStringLiteral("Hint: Select area to obtain it's statistics or histogram"));
    statHint->setWordWrap(true);
    statPanel = MakeLinkPanel(nullptr, {showHistLabel, getStatLabel, statHint});
    statView = MakeListView(nullptr, 100, 100);
    statView->setObjectName(QStringLiteral("statView"));
    // The request position is in viewport coordinates, so it is mapped to global coordinates
    // through the viewport before the menu opens.
    statPopup = new QMenu(this);
    QAction* copy = statPopup->addAction(QStringLiteral("Copy"));
    connect(copy, &QAction::triggered, this, [this] { Copy1Click(); });
    statView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(statView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { statPopup->popup(statView->viewport()->mapToGlobal(p)); });
    PageControl->addTab(Page(statPanel, statView), QStringLiteral("Stat"));
    // Tabs are named TabSheet1 to TabSheet5 in the order they were added.
    for (int i = 0; i < PageControl->count(); ++i)
        PageControl->widget(i)->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
    // The filter object is owned by the tab widget and is destroyed with it.
    PageControl->installEventFilter(new TWheelStop(PageControl));
    statHint->setObjectName(QStringLiteral("statHintLabel"));
    const std::pair<QWidget*, const char*> named[] = {
        {writeExifLabel, "writeExifLabel"},       {removeThumbExifLabel, "removeThumbExifLabel"},
        {writeIptcLabel, "writeIptcLabel"},       {iptcHintBtn, "iptcHintBtn"},
        {loadMetaDataLabel, "loadMetaDataLabel"}, {clearMetaDataLabel, "clearMetaDataLabel"},
        {showHistLabel, "showHistLabel"},         {getStatLabel, "getStatLabel"},
    };
    for (const auto& [widget, name] : named)
        widget->setObjectName(QString::fromLatin1(name));

    // Each link reaches its handler through OnClick; the hint button uses its ordinary clicked
    // signal instead.
    writeExifLabel->OnClick = [this] { writeExifLabelClick(); };
    removeThumbExifLabel->OnClick = [this] { removeThumbExifLabelClick(); };
    writeIptcLabel->OnClick = [this] { writeIptcLabelClick(); };
    loadMetaDataLabel->OnClick = [this] { loadMetaDataLabelClick(); };
    clearMetaDataLabel->OnClick = [this] { clearMetaDataLabelClick(); };
    showHistLabel->OnClick = [this] { showHistLabelClick(); };
    getStatLabel->OnClick = [this] { getStatLabelClick(); };
    connect(iptcHintBtn, &QToolButton::clicked, this, [this] { iptcHintBtnClick(); });

    // Kept apart from the page control: docked, the pages go with the
    // image window, which may be gone when the placement is saved.
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int i) { pageIndex_ = i; });

    // Must run after iptcScrollBox exists, because the method ends by installing the field box in
    // it.
    BuildIptcFields();
}

TImageInfoForm::~TImageInfoForm()
{
    FormDestroy();
}

void TImageInfoForm::BuildIptcFields()
{
    auto* box = new QWidget;
    auto* lay = new QVBoxLayout(box);
    lay->setContentsMargins(4, 0, 4, 0);
    lay->setSpacing(0);
    // NextFieldTop sums label and editor heights: a single-line field adds 55, a multi-line field
    // 110 or 130.
    NextFieldTop = 0;
    const auto& table = TIPTCdata::Table();
    // Row 0 is the record version, which the writer makes itself.
    for (int row = 1; row < int(table.size()); ++row) {
        const TTagEntry& t = table[size_t(row)];
        IptcField f;
        f.row = row;
        f.label = new QLabel(t.Description + QLatin1Char(':'), box);
        f.label->setFixedHeight(30);
        f.label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        f.label->setFont(QFont(QStringLiteral("Tahoma"), 8));
        // The length limit is the dataset's byte count but never below 12. Example: a byte count
        // of 3 gives 12, and 64 gives 64.
        const int maxLength = std::max(12, t.ByteCount);
        int height = 25;
        // Datasets over 199 bytes get a multi-line editor, 100 pixels tall above 1000 bytes and 80
        // pixels otherwise.
        if (t.ByteCount > 199) {
            auto* edit = new QPlainTextEdit(box);
            edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            height = t.ByteCount > 1000 ? 100 : 80;
            // Holds at most the dataset's maximum.
            connect(edit, &QPlainTextEdit::textChanged, edit, [edit, maxLength] {
                const QString s = edit->toPlainText();
                if (s.size() > maxLength) {
                    edit->setPlainText(s.left(maxLength));
                    edit->moveCursor(QTextCursor::End);
                }
            });
            f.edit = edit;
        } else {
            auto* edit = new QLineEdit(box);
            edit->setMaxLength(maxLength);
            f.edit = edit;
        }
        // The dataset number and the table name are stored on the editor itself; IptcFields keeps
        // the row for code that maps fields back to the table.
        f.edit->setProperty("dataset", int(t.TagNumber));
        f.edit->setObjectName(t.Name);
        f.edit->setFont(QFont(QStringLiteral("Tahoma"), 10));
        f.edit->setFixedHeight(height);
        lay->addWidget(f.label);
        lay->addWidget(f.edit);
        NextFieldTop += 30 + height;
        IptcFields.push_back(f);
    }
    lay->addStretch(1);
    iptcScrollBox->setWidget(box);
}

// Returns the text of either editor kind, and an empty string for any other widget.
QString TImageInfoForm::FieldText(const IptcField& field) const
{
    if (auto* line = qobject_cast<QLineEdit*>(field.edit))
        return line->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(field.edit))
        return memo->toPlainText().split(QLatin1Char('\n')).join(QString()); // lines joined as they are
    return QString();
}

void TImageInfoForm::SetFieldText(const IptcField& field, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(field.edit)) {
        line->setText(text);
        // Both branches leave the view at the start of the text, so long values show their
        // beginning.
        line->setCursorPosition(0);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(field.edit)) {
        memo->setPlainText(text);
        memo->verticalScrollBar()->setValue(0);
    }
}

// Returns the first field whose table name matches regardless of case, or null when none does; row
// 0 has no field, so its name is never found.
const TImageInfoForm::IptcField* TImageInfoForm::FieldOf(const QString& name) const
{
    const auto& table = TIPTCdata::Table();
    for (const IptcField& f : IptcFields)
        if (table[size_t(f.row)].Name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

void TImageInfoForm::ClearIptcFields()
{
    for (const IptcField& f : IptcFields)
        SetFieldText(f, QString());
}

// ---------------------------------------------------------------------------

void TImageInfoForm::ShowImageInfo(const TBitmap* graphic, const QString& fileName, const QString& metaText)
{
    // Both lists are cleared here; the IPTC fields are cleared later by ShowIptc.
    GenListView->clear();
    ExifListView->clear();
    // The page suffix is stripped, so the file name row and later writes use the plain file path.
    CurrentFile = TFormatManager::StripPageSuffix(fileName);
    AddInfoRow(GenListView, QStringLiteral("File name"), CurrentFile);
    if (graphic && !graphic->Empty()) {
        const int w = graphic->Width(), h = graphic->Height();
        const int code = int(graphic->PixelFormat());
        AddInfoRow(GenListView, QStringLiteral("Spase resolution"), QString::asprintf("[%d * %d] pixels", w, h));
        AddInfoRow(GenListView, QStringLiteral("Color resolution"),
                   QStringLiteral("%1 colors").arg(ColorDepthName(code)));
        // Computed in 64 bits so large images do not overflow: 40000 by 40000 at 32 bits is 51.2
        // billion bits. Bits are rounded up to whole bytes, so 1001 pixels at 1 bit give 126
        // bytes.
        const uint64_t bits = uint64_t(w) * uint64_t(h) * uint64_t(ColorDepthBits(code));
        const uint64_t bytes = (bits + 7) / 8;
        AddInfoRow(GenListView, QStringLiteral("Memory used"),
                   QString::asprintf("%.2fMB = %.2fKB = %llu bytes", double(bytes) / 1024 / 1024,
                                     double(bytes) / 1024, static_cast<unsigned long long>(bytes)));
        const uint64_t pixels = uint64_t(w) * uint64_t(h);
        AddInfoRow(GenListView, QStringLiteral("Pixels in image"),
                   QString::asprintf("%llu (%.1fM pixels)", static_cast<unsigned long long>(pixels),
                                     double(pixels) / 1000000));
    }
    const FormatImageInfo& info = FormatManager().LastImageInfo();
    // A resolution unit of 2 or 3 adds the X and Y resolution rows, 4 or 5 adds the pixel
    // resolution rows, and any other value adds none.
    if (info.resolutionUnit == 2 || info.resolutionUnit == 3) {
        AddInfoRow(GenListView, QStringLiteral("X resolution"), ResolutionXText(info));
        AddInfoRow(GenListView, QStringLiteral("Y resolution"), ResolutionYText(info));
    } else if (info.resolutionUnit == 4 || info.resolutionUnit == 5) {
        AddInfoRow(GenListView, QStringLiteral("pixel resolution X"), ResolutionXText(info));
        AddInfoRow(GenListView, QStringLiteral("pixel resolution Y"), ResolutionYText(info));
    }

    QString metaFile = CurrentFile;
    // For a file with a crw suffix, in any case, the metadata is read from the file that
    // CrwThumbnailFile names instead.
    if (QFileInfo(metaFile).suffix().compare(QLatin1String("crw"), Qt::CaseInsensitive) == 0)
        metaFile = TFormatManager::CrwThumbnailFile(metaFile);
    // One data_ object is reused for every shown file; ClearState runs before each load.
    data_.ClearState();
    data_.LoadMetadata(metaFile);
    // ShowMetadataPresence adds its rows to the general list first, and ShowIptc appends its IPTC
    // row after them.
    ShowMetadataPresence(&data_);
    ShowIptc(&data_);
    ShowMetaText(metaText);
}

void TImageInfoForm::ShowMetadataPresence(TimgData* container)
{
    // A null container leaves both lists as they are.
    if (!container)
        return;
    ExifListView->clear();
    TImageInfo* exif = container->ExifFound() ? container->Exif.get() : nullptr;
    if (exif) {
        AddInfoRow(GenListView, QStringLiteral("EXIF"), QStringLiteral("Present"));
        for (const TTagEntry& e : exif->Tags) {
            // Entries with Id 1 are listed in the maker section further down. Tag numbers up to
            // 258, and 273, 278, 279 and 320, are left out.
            if (e.Id != 0)
                continue;
            const int t = e.TagNumber;
            if (t <= 258 || t == 273 || t == 278 || t == 279 || t == 320)
                continue;
            AddInfoRow(ExifListView, e.Description, e.ValueText);
        }
    }
    // The general list gets one Thumbnail row per call: Present when EXIF is usable, otherwise
    // none, which includes the case where no metadata was found.
    bool thumbnail = false;
    if (container->MetadataFound()) {
        if (exif && exif->MakerNoteDecoded) {
            // Blank rows separate the maker, thumbnail and comment sections.
            AddInfoRow(ExifListView, QString(), QString());
            AddInfoRow(ExifListView, QStringLiteral("Maker Specific Data"), QString());
            for (const TTagEntry& e : exif->Tags)
                if (e.Id == 1)
                    AddInfoRow(ExifListView, e.Description, e.ValueText);
        }
        if (container->ExifUsable()) {
            thumbnail = true;
            AddInfoRow(ExifListView, QString(), QString());
            AddInfoRow(ExifListView, QStringLiteral("Thumbnail"), QStringLiteral("Present"));
            AddInfoRow(GenListView, QStringLiteral("Thumbnail"), QStringLiteral("Present"));
        }
        if (container->CommentSection) {
            AddInfoRow(ExifListView, QString(), QString());
            AddInfoRow(ExifListView, QStringLiteral("Comment Segment"), container->CommentText());
        }
    }
    if (!thumbnail)
        AddInfoRow(GenListView, QStringLiteral("Thumbnail"), QStringLiteral("none"));
    // The columns are laid out again after the rows change.
    RelayoutExifList();
}

void TImageInfoForm::ShowIptc(TimgData* container)
{
    // Fields are emptied first, so datasets missing from the new file do not keep the text of the
    // previous file.
    ClearIptcFields();
    QString hint;
    if (container && container->IptcSection) {
        if (TIPTCdata* iptc = IptcOf(*container)) {
            iptc->ParseOwnerSection();
            AddInfoRow(GenListView, QStringLiteral("IPTC"), QStringLiteral("Present"));
            const auto& table = TIPTCdata::Table();
            for (const TTagEntry& e : iptc->Tags) {
                for (const IptcField& f : IptcFields) {
                    const TTagEntry& row = table[size_t(f.row)];
                    // A tag fills the first field with the same record and dataset number; tags
                    // without a field still go into the hint.
                    if (row.RecordNumber == e.RecordNumber && row.TagNumber == e.TagNumber) {
                        SetFieldText(f, e.ValueText);
                        break;
                    }
                }
                // Each tag adds its bracketed description, its value and a blank line, separated
                // by carriage returns. With no tags the button keeps its default caption.
                hint += QLatin1Char('[') + e.Description + QStringLiteral("]\r") + e.ValueText + QStringLiteral("\r\r");
            }
        }
    }
    iptcHintBtn->setToolTip(hint.isEmpty() ? QStringLiteral("[IPTC METADATA]") : hint);
}

void TImageInfoForm::ShowMetaText(const QString& text)
{
    // Text equal to what is already shown is skipped, so repeated calls do not reload the editor;
    // clearMetaDataLabelClick resets ShownMetaText so the same text can be shown again.
    if (text == ShownMetaText)
        return;
    ShownMetaText = text;
    if (text.isEmpty()) {
        MetaMemo->clear();
        return;
    }
    // The editor is hidden while its text is replaced, then shown again.
    MetaMemo->hide();
    QStringList lines = text.split(QLatin1Char('\n'));
    // Each line loses a trailing carriage return, and empty lines become a single space. Example:
    // "a\r\n\r\nb" becomes the lines "a", " " and "b".
    for (QString& l : lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (l.isEmpty())
            l = QStringLiteral(" ");
    }
    MetaMemo->setPlainText(lines.join(QLatin1Char('\n')));
    MetaMemo->show();
}

void TImageInfoForm::RelayoutExifList()
{
    // One pixel narrower makes the columns lay out again.
    ExifListView->resize(std::max(0, ExifListView->width() - 1), ExifListView->height());
}

// ---------------------------------------------------------------------------
// The links

void TImageInfoForm::writeIptcLabelClick()
{
    // The caption and cursor are set first, and processEvents lets them paint before the write
    // blocks the event loop.
    topLabel->setText(QStringLiteral("Writing!"));
    BusyCursor busy;
    QApplication::processEvents();
    try {
        TIPTCdata& iptc = EnsureIptc(data_);
        const auto& table = TIPTCdata::Table();
        // Only non-empty fields are written. An empty field makes no SetTag call, so it does not
        // clear a value already present for that dataset.
        for (const IptcField& f : IptcFields) {
            const QString text = FieldText(f);
            if (!text.isEmpty())
                iptc.SetTag(table[size_t(f.row)].Name, text);
        }
        // Source and destination are the same file, so the JPEG is rewritten in place.
        iptc.WriteToJpegFile(CurrentFile, CurrentFile);
        topLabel->setText(QStringLiteral("[Image Info] - Done writing IPTC/EXIF!"));
        HostServices().LogOperation(1, QStringLiteral("Written IPTC/EXIF to ") + CurrentFile);
    } catch (const std::exception&) {
        topLabel->setText(QStringLiteral("[Image Info] - Not written, the file is unchanged"));
        HostServices().ReportWarning(0, QStringLiteral("Error writing IPTC, probably not a JPEG file!"));
    }
}

void TImageInfoForm::writeExifLabelClick()
{
    topLabel->setText(QStringLiteral("[Image Info] - Writing!"));
    BusyCursor busy;
    QApplication::processEvents();
    try {
        // Writes only the two program tags, not the text of the IPTC fields.
        data_.SourceFile = CurrentFile;
        TIPTCdata& iptc = EnsureIptc(data_);
        iptc.SetTag(QStringLiteral("OriginatingProgram"), QStringLiteral("TAVIX Oculen n5"));
        iptc.SetTag(QStringLiteral("ProgramVersion"), QStringLiteral("5.1.0.102"));
        iptc.WriteToJpegFile(CurrentFile, CurrentFile);
        topLabel->setText(QStringLiteral("[Image Info] - Done writing EXIF!"));
        HostServices().LogOperation(1, QStringLiteral("Written EXIF/IPTC to ") + CurrentFile);
    } catch (const std::exception&) {
        topLabel->setText(QStringLiteral("[Image Info] - Not written, the file is unchanged"));
        HostServices().ReportWarning(0, QStringLiteral("Error writing EXIF, probably not a JPEG file!"));
    }
}

void TImageInfoForm::removeThumbExifLabelClick()
{
    // Applied both to this window's data and to the format manager's last EXIF when that is a
    // TExifMetadata with EXIF present. The message and log entry follow either way, and the
    // refresh shows data_'s new state.
    if (data_.ExifFound() && data_.Exif)
        data_.Exif->FixSectionLength();
    if (auto* kept = dynamic_cast<TExifMetadata*>(FormatManager().LastExif()))
        if (kept->Data().ExifFound() && kept->Data().Exif)
            kept->Data().Exif->FixSectionLength();
    topLabel->setText(QStringLiteral("[Image Info] - Done removing thumbnail!"));
    HostServices().LogOperation(1, QStringLiteral("Removed thumbnail from EXIF"));
    ShowMetadataPresence(&data_);
}

void TImageInfoForm::loadMetaDataLabelClick()
{
    // CurrentFile is restored after the callback. If the callback reaches ShowImageInfo, which
    // sets CurrentFile, the links stay aimed at the earlier file; the log line reads CurrentFile
    // before the restore.
    const QString keep = CurrentFile;
    const QString shown = OnLoadMetadata ? OnLoadMetadata() : QString();
    if (!shown.isEmpty()) {
        topLabel->setText(QStringLiteral("[Image Info] - Loaded external meta-data!"));
        HostServices().LogOperation(1, QStringLiteral("Loaded external meta-data from: ") + CurrentFile);
    }
    CurrentFile = keep;
}

void TImageInfoForm::clearMetaDataLabelClick()
{
    BusyCursor busy;
    // Clears the format manager's last metadata and this window's EXIF, IPTC and text displays;
    // data_ and the general list are left as they are.
    FormatManager().ClearLastMetadata();
    ExifListView->clear();
    ClearIptcFields();
    MetaMemo->clear();
    // Reset so that a later ShowMetaText with the same text is not skipped by its equality check.
    ShownMetaText.clear();
    HostServices().LogOperation(1, QStringLiteral("Removed all meta-data from memory"));
    topLabel->setText(QStringLiteral("[Image Info] - Removed all meta-data from memory!"));
}

void TImageInfoForm::showHistLabelClick()
{
    // These callbacks are optional; when one is unset, its link or menu entry does nothing.
    if (OnShowHistogram)
        OnShowHistogram();
}

void TImageInfoForm::getStatLabelClick()
{
    if (OnUpdateHistogram)
        OnUpdateHistogram();
}

void TImageInfoForm::Copy1Click()
{
    if (OnCopyStatistics)
        OnCopyStatistics();
}

void TImageInfoForm::iptcHintBtnClick()
{
    // Shows the summary at the cursor as soon as the button is clicked, without waiting for the
    // hover delay.
    QToolTip::showText(QCursor::pos(), iptcHintBtn->toolTip(), iptcHintBtn);
}

// ---------------------------------------------------------------------------
// Placement and docking

void TImageInfoForm::LoadPlacement(const QString& section)
{
    TQelMainWindowForm::LoadPlacement(section);
    // The stored index defaults to the current page, and an out-of-range value is ignored.
    // setCurrentIndex updates pageIndex_ through currentChanged.
    const int page = registry::ReadInteger(Std(PlacementKey()), "PageIndex", pageIndex_);
    if (page >= 0 && page < PageControl->count())
        PageControl->setCurrentIndex(page);
}

void TImageInfoForm::SavePlacement()
{
    TQelMainWindowForm::SavePlacement();
    // Nothing is written without a registry section, and the page comes from pageIndex_ rather
    // than from the tab widget.
    if (!FRegistrySection.isEmpty())
        registry::WriteInteger(Std(PlacementKey()), "PageIndex", pageIndex_);
}

void TImageInfoForm::Dock()
{
    // The EXIF columns are laid out again after docking or undocking, but only when mainPanel
    // exists.
    TQelMainWindowForm::Dock();
    if (mainPanel)
        RelayoutExifList();
}

void TImageInfoForm::Undock()
{
    TQelMainWindowForm::Undock();
    if (mainPanel)
        RelayoutExifList();
}

/*
 * Runs filter-library functions on the image a view shows, and on other bitmaps. TMainFilterPath
 * fills a FilterRecord from the view's press point, selection rectangle and selection points,
 * lends the bitmap's image and palette blocks to the filter, and takes them back afterwards.
 * RunFilter and RunFilterCopy go through RunHeader, which keeps a copy of the image, converts it
 * to the header's pixel format, runs the filter with or without a preview, and restores the copy
 * when the result is not 0. Colour conversions use the filter found as "QEL_COLOR_DEPTH" with a
 * one-number parameter list. TImageWindowFilterView adapts an image window to the view interface,
 * and AddConvertColorsMenu connects menu commands to ConvertCommand.
 */
#include "MainFilterPath.h"

#include "QELStrings.h"
#include "Bitmap.h"
#include "HostServices.h"
#include "PointListUnit.h"
#include "QELFilterUtils.h"
#include "Registry.h"
#include "formats/TavixGraph.h"
#include "processing/filters/FilterFrame.h"
#include "windows/ViewImageUnit.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <cstring>

namespace {

QString FilterError() { return LoadResString(SErrorFilterExecution); }

// Every entry point tests this before lending the image, so a null, flagged-empty or zero-sized
// bitmap makes the call return 1 without running anything.
bool IsEmpty(const TBitmap* b)
{
    return !b || b->Empty() || b->Width() <= 0 || b->Height() <= 0;
}

// Whatever the record holds goes back into the bitmap; false when no block
// a bitmap can own came back (the bitmap is then empty).
bool TakeBack(TBitmap& bitmap, FilterRecord& record)
{
    QelImage* image = record.bitmap;
    QelPalette* palette = record.palette;
    // Cleared so the record no longer refers to blocks that now belong to the bitmap or have been
    // freed.
    record.bitmap = nullptr;
    record.palette = nullptr;
    if (!IsValidImageBlock(image)) {
        qelImageFree(image);
        qelPaletteFree(palette);
        bitmap.AttachHandles(nullptr, nullptr);
        return false;
    }
    bitmap.AttachHandles(image, palette);
    return true;
}

// A plug-in library keeps its own copy of the settings store; what it
// wrote there during a call (the lossless operations' warning key) is read
// again, so the program's next write does not drop it.
void ReadSettingsAgain()
{
    registry::Reload();
}

// Whether the filter running now said something through its message
// callback: a failure it explained itself needs no second message.
bool gFilterSpoke = false;
// Execute installs this in place of HostMessageCallback. It sets the flag, then forwards the
// message unchanged.
void FilterMessageCallback(int32_t kind, const char* text)
{
    gFilterSpoke = true;
    HostMessageCallback(kind, text);
}

// Allocates a list with one long entry on construction and frees it on destruction, so each
// command that passes one number, such as a depth code, needs no cleanup of its own.
struct OneValueList {
    FilterParamList list{};
    OneValueList(const char* label, FilterValue value)
    {
        AllocParamList(1, &list);
        SetParamEntry(&list, 0, 1000, META_TYPE_LONG, 1, label, value, 0, 0);
    }
    ~OneValueList() { FreeParamList(&list); }
};

} // namespace

TMainFilterPath::TMainFilterPath(IFilterPathView& view, TFilterManager& manager) : view_(view), manager_(manager) {}

TBitmap* TMainFilterPath::Image() const
{
    return view_.Graphic();
}

void TMainFilterPath::FillFilterCallbacks(FilterRecord& record, FilterParamList* params)
{
    // The record is zeroed before InitFilterRecord, so every field it does not set starts at zero.
    // With no selection, selectionRect and pointCount stay 0.
    std::memset(&record, 0, sizeof(record));
    InitFilterRecord(&record);
    record.size = uint32_t(sizeof(FilterRecord));
    record.progress = HostProgressCallback;
    record.message = HostMessageCallback;
    record.cancel = HostCancelCallback;
    record.params = params;
    record.hostInfo = manager_.GetHostRecord();
}

void TMainFilterPath::FillFilterRecord(FilterRecord& record, FilterParamList* params)
{
    FillFilterCallbacks(record, params);
    const QPoint press = view_.PressPoint();
    record.pressX = press.x();
    record.pressY = press.y();
    // Normalizing keeps left <= right for a rectangle dragged up or left. The +1 turns QRect's
    // inclusive edges into exclusive ones: columns 10..19 become 10 and 20.
    const QRect sel = view_.SelectionRect().normalized();
    if (!sel.isEmpty()) {
        record.selectionRect[0] = sel.left();
        record.selectionRect[1] = sel.top();
        record.selectionRect[2] = sel.right() + 1;
        record.selectionRect[3] = sel.bottom() + 1;
    }
    // Cleared on each call, so a run without selection points passes none. The record points into
    // points_ and sortedPoints_, which stay alive until the next fill.
    points_.clear();
    if (const TPointList* list = view_.SelectionPoints(); list && !list->Empty()) {
        // Filters find their row spans in the list, which they need sorted
        // by row and column.
        sortedPoints_ = std::make_unique<TPointList>();
        sortedPoints_->CopyFrom(*list);
        sortedPoints_->SortPoints();
        points_.reserve(std::size_t(sortedPoints_->Count()));
        for (const TPoint& p : sortedPoints_->Points())
            points_.push_back({p.X, p.Y});
        record.pointCount = int32_t(points_.size());
        record.points = points_.data();
        record.pointList = sortedPoints_.get();
    }
}

void TMainFilterPath::ConvertTo24Bit()
{
    if (TBitmap* b = Image(); !IsEmpty(b)) {
        b->SetPixelFormat(pf24bit);
        view_.ImageChanged();
        view_.SetModified(true);
    }
}

void TMainFilterPath::ConvertTo32Bit()
{
    if (TBitmap* b = Image(); !IsEmpty(b)) {
        b->SetPixelFormat(pf32bit);
        view_.ImageChanged();
        view_.SetModified(true);
    }
}

// Calls the global RunFilterOnBitmap, not this class's member of the same name. It never sets the
// modified flag itself. ImageChanged is called even when no depth filter is found.
void TMainFilterPath::ConvertDepth(int code)
{
    TBitmap* b = Image();
    if (IsEmpty(b))
        return;
    // The depth filter found by identifier, so a library that serves
    // "QEL_COLOR_DEPTH" serves these commands too.
    if (FilterProc depth = manager_.GetFilterProc(QStringLiteral("QEL_COLOR_DEPTH"))) {
        OneValueList one("Struct", FilterValueInt(code));
        try {
            ::RunFilterOnBitmap(depth, *b, &one.list);
        } catch (...) {
            HostServices().ReportWarning(0, FilterError());
        }
    }
    view_.ImageChanged();
}

void TMainFilterPath::ConvertCommand(int code)
{
    TBitmap* b = Image();
    if (IsEmpty(b))
        return;
    // Codes 24 and 32 are converted in process inside a busy bracket. Other codes (8, 4, 1, 888,
    // 111 from the menu) go through ExecuteFilterFunction, which sets the modified flag and
    // reports failures.
    if (code == 24 || code == 32) {
        IHostServices& host = HostServices();
        host.BeginBusy();
        if (code == 24)
            ConvertTo24Bit();
        else
            ConvertTo32Bit();
        host.EndBusy();
        return;
    }
    FilterProc depth = manager_.GetFilterProc(QStringLiteral("QEL_COLOR_DEPTH"));
    if (!depth) {
        HostServices().ReportWarning(0, FilterError());
        return;
    }
    RunFilterFunctionWithValue(depth, code);
}

void TMainFilterPath::ConvertForCode(uint32_t code, bool pickerCodesOnly)
{
    TBitmap* b = Image();
    if (IsEmpty(b))
        return;
    const int bits = b->BitsPerPixel();
    // Some targets reach 24 bits first and reduce from there; 2 colours and monochrome skip that
    // step. A 4-bit image under QEL_PF_8OR24 becomes 24-bit, while an 8-bit image is left alone.
    // Under QEL_PF_24OR_GREY an 8-bit grey-palette image is kept, but a colour-palette one is
    // converted. With pickerCodesOnly set, those two codes change nothing.
    switch (code) {
    case QEL_PF_24BIT: ConvertTo24Bit(); break;
    case QEL_PF_256COLOURS: ConvertTo24Bit(); ConvertDepth(8); break;
    case QEL_PF_GREY8: ConvertTo24Bit(); ConvertDepth(888); break;
    case QEL_PF_16COLOURS: ConvertTo24Bit(); ConvertDepth(4); break;
    case QEL_PF_2COLOURS: ConvertDepth(1); break;
    case QEL_PF_MONOCHROME: ConvertDepth(111); break;
    case QEL_PF_8OR24:
        if (!pickerCodesOnly && bits != 24 && bits != 8)
            ConvertTo24Bit();
        break;
    case QEL_PF_24OR_GREY:
        if (!pickerCodesOnly && bits != 24 && !(bits == 8 && !IsColorPalette(b)))
            ConvertTo24Bit();
        break;
    default: break;
    }
}

int32_t TMainFilterPath::RunHeader(const FilterHeader* header, bool noPreview)
{
    TBitmap* b = Image();
    if (IsEmpty(b))
        return 1;
    // Kept so a refused or failed filter leaves the image as it was, also
    // when it was converted for the filter first.
    before_ = std::make_unique<TBitmap>();
    before_->Assign(*b);
    const bool wasModified = view_.Modified();
    int32_t result = 1;
    // The catch also covers exceptions thrown during the conversion, so a failed conversion is
    // undone like a failed filter.
    try {
        ConvertForCode(header->pixelFormat);
        // Pending events are processed between the conversion and the run.
        view_.ProcessMessages();
        const QString caption = QString::fromUtf8(header->caption ? header->caption : "");
        // This path passes kind 0 rather than the kind read from params.
        if (noPreview)
            result = Execute(header->filter, header->params, 0);
        else
            result = PreviewAndRunFilter(header->filter, header->params, caption);
    } catch (...) {
        HostServices().ReportWarning(0, FilterError());
        result = 1;
    }
    // Both the pixels and the modified flag go back to how they were before the conversion.
    if (result != 0 && before_) {
        if (TBitmap* now = Image()) {
            now->Assign(*before_);
            view_.ImageChanged();
            view_.SetModified(wasModified);
        }
    }
    // Reset so that Execute, called later without RunHeader, sees no kept copy and passes false to
    // TCallerKeepsPicture.
    before_.reset();
    return result;
}

int32_t TMainFilterPath::RunFilter(const FilterHeader* header)
{
    if (!header)
        return 1;
    return RunHeader(header, false);
}

int32_t TMainFilterPath::RunFilterCopy(const FilterHeader* header)
{
    if (!header)
        return 1;
    return RunHeader(header, true);
}

int32_t TMainFilterPath::PreviewAndRunFilter(FilterProc fn, FilterParamList* params, const QString& caption)
{
    TBitmap* b = Image();
    if (IsEmpty(b))
        return 1;
    // Only parameter lists whose flags ask for a preview, and only when a preview handler is set,
    // get one. A false return from the handler ends the run with 1 and no filter call.
    if (params && TFilterManager::WantsPreview(params->ParamFlags) && preview_) {
        if (!preview_(*b, fn, params, caption))
            return 1;
    }
    return ExecuteFilterFunction(fn, params);
}

int32_t TMainFilterPath::ExecuteFilterFunction(FilterProc fn, FilterParamList* params)
{
    return Execute(fn, params, TFilterManager::KindOf(params));
}

int32_t TMainFilterPath::Execute(FilterProc fn, FilterParamList* params, uint32_t kind)
{
    TBitmap* b = Image();
    if (IsEmpty(b) || !fn)
        return 1;
    // The file is rewritten and read again: changes not saved would be lost.
    if (TFilterManager::WorksOnFile(kind) && view_.Modified() && !view_.AskSaveChanges())
        return 1;
    FilterRecord record;
    FillFilterRecord(record, params);
    // The byte array stays alive in this scope because record.fileName points into it for the
    // whole call.
    const QByteArray fileName = view_.FileName().toUtf8();
    record.fileName = fileName.constData();
    // The bitmap is empty while the filter runs; TakeBack refills it. On failure this function
    // does not restore the image; RunHeader's kept copy does that.
    record.bitmap = b->ReleaseHandle();
    record.palette = b->ReleasePalette();
    record.message = FilterMessageCallback;
    gFilterSpoke = false;
    IHostServices& host = HostServices();
    host.BeginBusy();
    int32_t result = 1;
    bool raised = false;
    try {
        // The copy kept by RunHeader puts the picture back after a stop.
        TCallerKeepsPicture keeps(before_ != nullptr);
        result = fn(&record);
    } catch (...) {
        raised = true;
    }
    // Even a 0 result counts as failure when no valid image block came back.
    if (!TakeBack(*b, record))
        result = 1;
    ReadSettingsAgain();
    points_.clear();
    view_.RefreshTabsPreview();
    host.EndBusy();
    // The warning is shown for an exception, or for a failure the filter did not explain through
    // its message callback.
    if (raised || result != 0) {
        if (raised || !gFilterSpoke)
            host.ReportWarning(0, FilterError());
        return 1;
    }
    view_.ImageChanged();
    // For a file kind, the image is then read back from the file the filter rewrote.
    view_.SetModified(!TFilterManager::LeavesImageUnchanged(kind));
    if (TFilterManager::WorksOnFile(kind))
        view_.ReopenImage();
    return 0;
}

int32_t TMainFilterPath::RunFilterFunctionWithValue(FilterProc fn, int32_t value)
{
    OneValueList one("Struct", FilterValueInt(value));
    return ExecuteFilterFunction(fn, &one.list);
}

int32_t TMainFilterPath::RunFilterOnBitmap(FilterProc fn, TBitmap& bitmap, FilterParamList* params,
                                           const QString& imageName)
{
    // Works on any bitmap, not the view's. An empty bitmap is accepted when an image name is
    // given.
    if (!fn || (bitmap.Empty() && imageName.isEmpty()))
        return 1;
    FilterRecord record;
    FillFilterRecord(record, params);
    const QByteArray fileName = imageName.toUtf8();
    record.fileName = fileName.constData();
    record.bitmap = bitmap.ReleaseHandle();
    record.palette = bitmap.ReleasePalette();
    IHostServices& host = HostServices();
    host.BeginBusy();
    int32_t result = 1;
    try {
        result = fn(&record);
    } catch (...) {
        result = 1;
        host.ReportWarning(0, FilterError());
    }
    // A file-rewriting filter may be run with no image at all.
    const bool lent = record.bitmap != nullptr;
    if (!TakeBack(bitmap, record) && lent)
        result = 1;
    ReadSettingsAgain();
    points_.clear();
    // Unlike Execute, this path warns only on an exception and does not touch the view's modified
    // flag.
    host.EndBusyQuiet();
    return result;
}

int32_t TMainFilterPath::RunFilterWithValue(FilterProc fn, TBitmap& bitmap, int32_t value, const QString& imageName)
{
    OneValueList one("Struct", FilterValueInt(value));
    return RunFilterOnBitmap(fn, bitmap, &one.list, imageName);
}

namespace {

// Each call fetches the window again through the function. When there is no window, calls return
// neutral values: a null graphic, an empty name, not modified, no selection.
class TImageWindowFilterView : public IFilterPathView {
public:
    explicit TImageWindowFilterView(std::function<TViewImageForm*()> window) : window_(std::move(window)) {}
    TBitmap* Graphic() override { return w() ? w()->GetGraphic() : nullptr; }
    QString FileName() const override { return w() ? w()->FFileName : QString(); }
    QPoint PressPoint() const override { return w() ? w()->FPressPoint : QPoint(); }
    // The image window's selection: filters work inside it.
    QRect SelectionRect() const override { return w() ? w()->SelectionRect() : QRect(); }
    const TPointList* SelectionPoints() const override { return w() ? w()->SelectionPixels() : nullptr; }
    void ImageChanged() override
    {
        if (w())
            w()->ImageChanged();
    }
    bool Modified() const override { return w() && w()->FModified; }
    void SetModified(bool modified) override
    {
        if (w()) {
            w()->FModified = modified;
            w()->UpdateCaption();
        }
    }
    void ReopenImage() override
    {
        // Only a window with a file name is reopened.
        if (w() && !w()->FFileName.isEmpty())
            w()->OpenImageFile(w()->FFileName);
    }
    // Counts as agreed when there is no window or the window has no handler set.
    bool AskSaveChanges() override { return !w() || !w()->AskSaveChanges || w()->AskSaveChanges(); }
    void ProcessMessages() override { QCoreApplication::processEvents(); }

private:
    TViewImageForm* w() const { return window_ ? window_() : nullptr; }
    std::function<TViewImageForm*()> window_;
};

} // namespace

std::unique_ptr<IFilterPathView> MakeImageWindowFilterView(std::function<TViewImageForm*()> window)
{
    return std::make_unique<TImageWindowFilterView>(std::move(window));
}

// Each submenu and command is stored in actions under its caption. The lambdas keep a pointer to
// path, so path must outlive the menu.
void AddConvertColorsMenu(QMenu* parent, TMainFilterPath& path, std::map<QString, QAction*>& actions)
{
    if (!parent)
        return;
    QMenu* colors = parent->addMenu(QStringLiteral("Colors"));
    QMenu* convert = colors->addMenu(QStringLiteral("Convert Colors"));
    actions[QStringLiteral("Colors")] = colors->menuAction();
    actions[QStringLiteral("Convert Colors")] = convert->menuAction();
    TMainFilterPath* p = &path;
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"-> 16M RGB (24bit)", [p] { p->ConvertCommand(24); }},
        {"-> Grey (8bit)", [p] { p->ConvertCommand(888); }},
        {"-> 256c (8bit)", [p] { p->ConvertCommand(8); }},
        {"-> 16c (4bit)", [p] { p->ConvertCommand(4); }},
        {"-> 2c (1bit)", [p] { p->ConvertCommand(1); }},
        {"-> Mono (1bit)", [p] { p->ConvertCommand(111); }},
        {"-> RGBA (32bit)", [p] { p->ConvertCommand(32); }},
    };
    for (const auto& [caption, run] : commands) {
        QAction* a = convert->addAction(QString::fromUtf8(caption));
        // Using convert as the context object ends the connection when the menu is destroyed.
        QObject::connect(a, &QAction::triggered, convert, run);
        actions[QString::fromUtf8(caption)] = a;
    }
}

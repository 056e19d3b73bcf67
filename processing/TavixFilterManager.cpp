/*
 * Keeps the registry of image filters: 53 built-in filters with static, in-place-editable
 * parameter lists, followed by the filters found in shared-library plug-ins. Each entry of items_
 * is a built-in filter or a loaded library with its filter headers. Identifier lookups scan items
 * from last to first, so a later-loaded plug-in shadows an earlier one or a built-in with the same
 * identifier. Menu actions carry a tag packing the item and filter indexes. Runs go through
 * runner_ when one is set and straight to the filter procedure otherwise. FilterManager() holds
 * the process-wide instance and frees the libraries at exit.
 */
#include "TavixFilterManager.h"

#include "BuiltinFilterRows.h"
#include "QELStrings.h"
#include "Bitmap.h"
#include "FilterConfigUnit.h"
#include "HostServices.h"
#include "Library.h"
#include "QELFilterDefs.h"
#include "QELFilterUtils.h"
#include "filters/ChannelFilters.h"
#include "filters/ColorSpaceFilters.h"
#include "filters/GeometryFilters.h"
#include "filters/HistogramFilters.h"
#include "filters/NeighbourhoodFilters.h"
#include "filters/PointFilters.h"
#include "ResizeOperations.h"
#include "formats/TavixFormatManager.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr FilterParam IntEntry(uint32_t id, const char* label, int32_t value, int32_t minimum, int32_t maximum)
{
    // Value-initialising the record zeroes every field these helpers do not set.
    FilterParam p{};
    p.id = id;
    p.type = META_TYPE_LONG;
    p.count = 1;
    p.label = label;
    p.value.i = value;
    p.minimum = minimum;
    p.maximum = maximum;
    return p;
}

constexpr FilterParam FloatEntry(uint32_t id, const char* label, float value, int32_t minimum, int32_t maximum)
{
    // The bounds stay integers even for a float value.
    FilterParam p{};
    p.id = id;
    p.type = META_TYPE_FLOAT;
    p.count = 1;
    p.label = label;
    p.value.f = value;
    p.minimum = minimum;
    p.maximum = maximum;
    return p;
}

// The parameter lists are static and edited in place by the parameter
// editors and by callers that set a value before a run.
FilterParam gBrightnessParams[] = {IntEntry(1000, "Brightness amount:", 0, -255, 255)};
FilterParam gContrastParams[] = {IntEntry(1000, "Contrast amount:", 0, -100, 100)};
FilterParam gThresholdParams[] = {IntEntry(1000, "Threshold value:", 128, 1, 254)};
FilterParam gBrightnessContrastParams[] = {IntEntry(1000, "Brightness amount:", 0, -255, 255),
                                           IntEntry(1001, "Contrast amount:", 0, -100, 100)};
FilterParam gAdjustRGBParams[] = {IntEntry(1000, "R:", 0, -255, 255), IntEntry(1001, "G:", 0, -255, 255),
                                  IntEntry(1002, "B:", 0, -255, 255)};
FilterParam gColorDepthParams[] = {
    IntEntry(1000, "Depth in bpp (1,4,8,24,32,111-Mono,888-Grey):", 0, 1, 888)};
// Shared by the sharpen and blur filters: a value set for one holds for all.
FilterParam gSharpenParams[] = {IntEntry(1000, "Amount:", 1, 1, 10)};
FilterParam gRotateParams[] = {FloatEntry(1000, "Angle:", 0.0f, -360, 360), IntEntry(1001, "Color:", 0, 0, -1)};
FilterParam gResizeParams[] = {
    IntEntry(1000, "Width:", 1, 1, -1), IntEntry(1001, "Height:", 1, 1, -1), IntEntry(1002, "Method:", 0, 0, 3),
    FloatEntry(1003, "Ratio:", 1.40129846e-45f, 0, 1000), IntEntry(1004, "Use ratio (0-no, 1-yes):", 0, 0, 1)};
FilterParam gCanvasParams[] = {IntEntry(1000, "Width:", 0, 1, 56535), IntEntry(1001, "Height:", 0, 1, 56535)};
FilterParam gStretchCustomParams[] = {IntEntry(1000, "Cut value in range 0%-10% (i.e. 5 = 0.5%):", 5, 0, 100)};
FilterParam gCropParams[] = {IntEntry(1000, "Crop on left:", 0, 0, 100000), IntEntry(1001, "Crop on top", 0, 0, 100000),
                             IntEntry(1002, "Crop on right", 0, 0, 100000),
                             IntEntry(1003, "Crop on bottom", 0, 0, 100000)};
FilterParam gSaturationParams[] = {IntEntry(1000, "Amount of enhancement 0-100%:", 15, 0, 100)};
FilterParam gHistogramAdjustParams[] = {
    IntEntry(1000, "Low value Blue:", 0, 0, 255),  IntEntry(1001, "High value Blue:", 255, 0, 255),
    IntEntry(1002, "Low value Green:", 0, 0, 255), IntEntry(1003, "High value Green:", 255, 0, 255),
    IntEntry(1004, "Low value Red:", 0, 0, 255),   IntEntry(1005, "High value Red:", 255, 0, 255)};

// The entry count is taken from the array's own size, so it cannot disagree with the entries.
template <std::size_t N>
constexpr FilterParamList List(uint32_t kind, FilterParam (&entries)[N])
{
    return FilterParamList{kind, uint32_t(N), entries, nullptr, nullptr};
}
constexpr FilterParamList EmptyList(uint32_t kind)
{
    return FilterParamList{kind, 0, nullptr, nullptr, nullptr};
}

FilterParamList gEdgesList = EmptyList(1);
FilterParamList gBrightnessList = List(1, gBrightnessParams);
FilterParamList gContrastList = List(1, gContrastParams);
FilterParamList gThresholdList = List(1, gThresholdParams);
FilterParamList gColorDepthList = List(0, gColorDepthParams);
FilterParamList gSharpenList = List(1, gSharpenParams);
// The rotate and resize lists get their own configuration panels with the
// dialogs that bring them.
FilterParamList gRotateList = List(1, gRotateParams);
FilterParamList gResizeList = List(0, gResizeParams);
FilterParamList gCanvasList = List(1, gCanvasParams);
FilterParamList gStretchCustomList = List(1, gStretchCustomParams);
FilterParamList gBrightnessContrastList = List(1, gBrightnessContrastParams);
FilterParamList gCropList = List(1, gCropParams);
FilterParamList gDropShadowList = EmptyList(1);
FilterParamList gSaturationList = List(1, gSaturationParams);
FilterParamList gHistogramAdjustList = List(1, gHistogramAdjustParams);
FilterParamList gRotateByExifList = EmptyList(0);
FilterParamList gAdjustRGBList = List(1, gAdjustRGBParams);

// A built-in filter's header: identifier and caption from its row.
constexpr FilterHeader H(std::string_view identifier, FilterProc fn, uint32_t code, FilterParamList* params = nullptr)
{
    // The identifier and caption pointers come from the row table, not from the argument, so the
    // header never refers to the caller's string_view.
    const TBuiltinFilterRow& row = BuiltinFilterRow(identifier);
    return FilterHeader{uint32_t(sizeof(FilterHeader)), row.identifier, row.caption, fn, code, params, nullptr};
}

// Being constinit, the array is filled at compile time and is ready before any dynamic
// initialiser, such as the filter lookup anchor, can reach it.
constinit FilterHeader gBuiltins[] = {
    H("QEL_IMAGE_ROTATE_90_RIGHT", Rotate90RightProc, 0),
    H("QEL_IMAGE_ROTATE_90_LEFT", Rotate90LeftProc, 0),
    H("QEL_FILTER_EDGES_FIND", FindEdgesProc, 0, &gEdgesList),
    H("QEL_COLOR_NEGATIVE", ColorNegativeProc, 0),
    H("QEL_CHANNEL_SWAP_RGB_BGR", SwapRGBtoBGRProc, 24),
    H("QEL_COLOR_BRIGHTNESS", ColorBrightnessProc, 666, &gBrightnessList),
    H("QEL_COLOR_CONTRAST", ColorContrastProc, 666, &gContrastList),
    H("QEL_COLOR_THRESHOLD", ColorThresholdProc, 666, &gThresholdList),
    H("QEL_COLOR_DEPTH", ColorDepthFilter, 0, &gColorDepthList),
    H("QEL_HISTOGRAM_EQUALIZE", HistogramEqualizeProc, 666),
    H("QEL_HISTOGRAM_STRETCH", HistogramStretchProc, 666),
    H("QEL_HISTOGRAM_STRETCH_HALF_PERCENT", HistogramStretchHalfPercentProc, 666),
    H("QEL_FILTER_SHARPEN", SharpenProc, 666, &gSharpenList),
    H("QEL_FILTER_SHARPEN_MORE", SharpenMoreProc, 666, &gSharpenList),
    H("QEL_FILTER_BLUR", FastBlurProc, 666, &gSharpenList),
    H("QEL_FILTER_BLUR_GAUSSIAN", BlurGaussianProc, 666, &gSharpenList),
    H("QEL_FILTER_BLUR_SMOOTH", BlurSmoothProc, 666, &gSharpenList),
    H("QEL_IMAGE_FLIP", FlipProc, 0),
    H("QEL_IMAGE_MIRROR", MirrorProc, 0),
    H("QEL_IMAGE_ROTATE", RotateProc, 0, &gRotateList),
    H("QEL_IMAGE_RESIZE", ResizeFilterProc, 0, &gResizeList),
    H("QEL_IMAGE_DEINTERLACE", DeinterlaceProc, 777),
    H("QEL_IMAGE_CANVAS_RESIZE", CanvasResizeProc, 0, &gCanvasList),
    H("QEL_HISTOGRAM_STRETCH_CUSTOM", HistogramStretchCustomProc, 666, &gStretchCustomList),
    H("QEL_COLOR_BRIGHTNESS_CONTRAST", ColorBrightnessContrastProc, 666, &gBrightnessContrastList),
    H("QEL_IMAGE_CROP", CropProc, 0, &gCropList),
    H("QEL_CHANNELS_EXTRACT_RED", ExtractRedProc, 24),
    H("QEL_CHANNELS_EXTRACT_GREEN", ExtractGreenProc, 24),
    H("QEL_CHANNELS_EXTRACT_BLUE", ExtractBlueProc, 24),
    H("QEL_CHANNELS_EXTRACT_RED_GREEN", KeepRedGreenProc, 24),
    H("QEL_CHANNELS_EXTRACT_RED_BLUE", KeepRedBlueProc, 24),
    H("QEL_CHANNELS_EXTRACT_GREEN_BLUE", KeepGreenBlueProc, 24),
    H("QEL_CHANNEL_SWAP_RGB_RBG", SwapRGBtoRBGProc, 24),
    H("QEL_CHANNEL_SWAP_RGB_BRG", SwapRGBtoBRGProc, 24),
    H("QEL_CHANNEL_SWAP_RGB_GRB", SwapRGBtoGRBProc, 24),
    H("QEL_CHANNEL_SWAP_RGB_GBR", SwapRGBtoGBRProc, 24),
    H("QEL_COLOR_SPACE_RGB_HSL", RgbToHslProc, 24),
    H("QEL_COLOR_SPACE_HSL_RGB", HslToRgbProc, 24),
    H("QEL_COLOR_SPACE_RGB_CMYK", RgbToCmykProc, 32),
    H("QEL_COLOR_SPACE_CMYK_RGB", CmykToRgbProc, 32),
    H("QEL_COLOR_SPACE_RGB_YUV", RgbToYuvProc, 24),
    H("QEL_COLOR_SPACE_YUV_RGB", YuvToRgbProc, 24),
    H("QEL_EFFECT_DROP_SHADOW", DropShadowProc, 0, &gDropShadowList),
    H("QEL_COLOR_SATURATION_ENHANCE", SaturationEnhanceProc, 24, &gSaturationList),
    H("QEL_COLOR_SATURATION_ENHANCE_LOW", SaturationEnhanceLowProc, 24),
    H("QEL_COLOR_SATURATION_ENHANCE_MED", SaturationEnhanceMedProc, 24),
    H("QEL_COLOR_SATURATION_ENHANCE_HIGH", SaturationEnhanceHighProc, 24),
    H("QEL_HISTOGRAM_ADJUST", HistogramAdjustProc, 666, &gHistogramAdjustList),
    H("QEL_COLOR_CONTRAST_ENHANCE", ContrastEnhanceProc, 24),
    H("QEL_COLOR_CONTRAST_ENHANCE_LIGHTER", ContrastEnhanceLighterProc, 24),
    H("QEL_COLOR_CONTRAST_ENHANCE_DARKER", ContrastEnhanceDarkerProc, 24),
    H("QEL_IMAGE_ROTATE_BY_EXIF", RotateByExifProc, 0, &gRotateByExifList),
    H("QEL_COLOR_ADJUST_RGB", ColorAdjustRGBProc, 24, &gAdjustRGBList),
};
static_assert(std::size(gBuiltins) == 53, "the program has 53 built-in filters");
// This checks only that the counts match; H pairs each filter with its row by identifier.
static_assert(std::size(gBuiltins) == std::size(kBuiltinFilterRows), "every built-in filter row has its filter");

// The symbol each plug-in library must export to be accepted.
constexpr const char* PluginHeaderExportName = "qelGetPluginHeader";

QString Utf8(const char* s)
{
    // A null C string becomes an empty QString, so headers without a caption or title are safe to
    // convert.
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

int BuiltinFilterCount()
{
    return int(std::size(gBuiltins));
}

const FilterHeader* BuiltinFilterHeader(int index)
{
    // Out-of-range indexes give nullptr.
    if (index < 0 || index >= BuiltinFilterCount())
        return nullptr;
    return &gBuiltins[index];
}

TFilterManager::TFilterManager()
{
    // Built-ins are added first, one item each, so they hold items 0 to 52, and plug-ins loaded
    // later come after them.
    for (const FilterHeader& h : gBuiltins)
        AddBuiltinFilter(&h);
}

TFilterManager::~TFilterManager()
{
    // The configuration editor is dropped before the items whose parameter lists it may still
    // point at. Libraries are freed by UnloadPlugins, not here.
    configManager_.reset();
    items_.clear();
}

int TFilterManager::AddBuiltinFilter(const FilterHeader* header)
{
    // A null header adds nothing and answers 0.
    if (!header)
        return 0;
    TFilterItem item;
    item.filterCount = 1;
    item.filters.push_back(header);
    items_.push_back(std::move(item));
    return int(items_.size()) - 1;
}

bool TFilterManager::IsPluginFile(const QString& fileName)
{
    // Only the last suffix is compared, without regard to case, so "a.SO" counts but "a.so.1" does
    // not.
    return QFileInfo(fileName).suffix().toLower() == QLatin1String("so");
}

bool TFilterManager::LoadPlugin(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return false;
    const QString name = info.fileName();
    // Every failing branch below frees the library again; only an exception also brings a warning.
    QelModule module = platform::LoadLibrary(path);
    if (!module)
        return false;
    try {
        auto getPlugin = reinterpret_cast<QelGetPluginHeaderProc>(platform::GetProcAddress(module, PluginHeaderExportName));
        if (!getPlugin) {
            platform::FreeLibrary(module);
            return false;
        }
        const PluginHeader* plugin = getPlugin();
        if (!plugin)
            throw std::runtime_error("no plug-in header");
        // Older interface versions are refused; equal or newer ones are accepted.
        if (plugin->interfaceVersion < QEL_FILTER_INTERFACE_VERSION) {
            platform::FreeLibrary(module);
            return false;
        }
        auto getHeader = reinterpret_cast<QelGetFilterHeaderProc>(platform::GetProcAddress(module, FilterHeaderExportName));
        if (!getHeader) {
            platform::FreeLibrary(module);
            return false;
        }
        TFilterItem item;
        item.handle = module;
        item.pluginHeader = plugin;
        // A non-empty fileName together with a handle is what BuildMenu and ListRows use to tell a
        // plug-in item from a built-in one.
        item.fileName = name.toLower();
        // A slot that answers no header is left out: every later road
        // would have to dereference it.
        for (uint32_t slot = 0; slot < plugin->slotCount; ++slot) {
            if (const FilterHeader* h = getHeader(slot))
                item.filters.push_back(h);
        }
        // filterCount can end up below slotCount when slots are skipped.
        item.filterCount = int(item.filters.size());
        items_.push_back(std::move(item));
        return true;
    } catch (...) {
        platform::FreeLibrary(module);
        HostServices().ReportWarning(0, QStringLiteral("Error loading filter: \"%1\"").arg(name));
        return false;
    }
}

void TFilterManager::LoadFolder(const QString& folder)
{
    for (const QString& file : platform::LibraryFilesIn(folder)) {
        if (IsPluginFile(file))
            LoadPlugin(QFileInfo(file).isAbsolute() ? file : QDir(folder).filePath(file));
    }
}

void TFilterManager::LoadProgramFolders()
{
    const QDir program(platform::ProgramFolder());
    // Filter plug-ins load before format plug-ins, so a format plug-in's identifier shadows an
    // equal one among the filter plug-ins.
    LoadFolder(program.filePath(QStringLiteral("plugin_filters")));
    LoadFolder(program.filePath(QStringLiteral("plugin_formats")));
}

void TFilterManager::UnloadPlugins()
{
    // Libraries are freed in reverse load order. Every item, built-ins included, loses its filters
    // but stays in items_, so tags stay in range while lookups find nothing afterwards.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (it->handle)
            platform::FreeLibrary(it->handle);
        it->handle = nullptr;
        it->pluginHeader = nullptr;
        it->fileName.clear();
        it->filterCount = 0;
        it->filters.clear();
    }
}

bool TFilterManager::IsSeparator(const FilterHeader* h) const
{
    // A header without an identifier counts as a separator too.
    return !h->identifier || std::strcmp(h->identifier, "-") == 0;
}

const TFilterItem* TFilterManager::FindItem(const QString& identifier) const
{
    // Identifiers are compared byte for byte in UTF-8, so the match is case-sensitive.
    const QByteArray id = identifier.toUtf8();
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        for (const FilterHeader* h : it->filters) {
            if (h->identifier && std::strcmp(h->identifier, id.constData()) == 0)
                return &*it;
        }
    }
    return nullptr;
}

const FilterHeader* TFilterManager::FindFilter(const QString& identifier) const
{
    const QByteArray id = identifier.toUtf8();
    // Scanning from the last item makes the most recently loaded match win.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        for (const FilterHeader* h : it->filters) {
            if (h->identifier && std::strcmp(h->identifier, id.constData()) == 0)
                return h;
        }
    }
    return nullptr;
}

FilterProc TFilterManager::GetFilterProc(const QString& identifier) const
{
    const FilterHeader* h = FindFilter(identifier);
    return h ? h->filter : nullptr;
}

int32_t TFilterManager::MakeTag(int itemIndex, int filterIndex)
{
    // The item index goes in the high 16 bits and the filter index in the low 16. For example,
    // item 54 and filter 3 give (54 << 16) | 3 = 3538947. An item index above 32767 makes the tag
    // negative, but FilterByTag unpacks it as unsigned, so it still round-trips.
    return int32_t((uint32_t(itemIndex) << 16) | (uint32_t(filterIndex) & 0xFFFFu));
}

const FilterHeader* TFilterManager::FilterByTag(int32_t tag) const
{
    const uint32_t item = uint32_t(tag) >> 16, filter = uint32_t(tag) & 0xFFFFu;
    // Both halves are bounds-checked, so a stale or made-up tag gives nullptr instead of a bad
    // index.
    if (item >= items_.size())
        return nullptr;
    const TFilterItem& it = items_[item];
    if (filter >= it.filters.size())
        return nullptr;
    return it.filters[filter];
}

int32_t TFilterManager::ExecuteFilter(const QString& identifier)
{
    const FilterHeader* h = FindFilter(identifier);
    // Answers 1 when the identifier is unknown or no runner is set. Only a result of 0 is logged.
    if (!h || !runner_)
        return 1;
    const int32_t result = runner_->RunFilter(h);
    if (result == 0)
        HostServices().LogOperation(0, QStringLiteral("Filter: ") + identifier);
    return result;
}

int32_t TFilterManager::ExecuteFilterNoPreview(const QString& identifier)
{
    const FilterHeader* h = FindFilter(identifier);
    if (!h || !runner_)
        return 1;
    // Same as ExecuteFilter except for the runner call used.
    const int32_t result = runner_->RunFilterCopy(h);
    if (result == 0)
        HostServices().LogOperation(0, QStringLiteral("Filter: ") + identifier);
    return result;
}

int32_t TFilterManager::ExecuteOnRecord(const QString& identifier, FilterRecord* record)
{
    FilterProc fn = GetFilterProc(identifier);
    if (!fn)
        return 1;
    int32_t result = 1;
    try {
        // The procedure is called directly on the caller's record, with no runner. Any exception
        // turns into 1 and nothing is logged.
        result = fn(record);
    } catch (...) {
        return 1;
    }
    if (result == 0)
        HostServices().LogOperation(0, QStringLiteral("Filter: ") + identifier + QStringLiteral(" Image: ") +
                                           Utf8(record ? record->fileName : nullptr));
    return result;
}

int32_t TFilterManager::ExecuteOnBitmap(const QString& identifier, TBitmap& bitmap, FilterParamList* params,
                                        const QString& imageName)
{
    FilterProc fn = GetFilterProc(identifier);
    int32_t result = 1;
    if (!fn) {
        // An unknown identifier is reported and answers 1.
        HostServices().ReportWarning(0, LoadResString(SErrorFilterExecution));
    } else if (runner_) {
        result = runner_->RunFilterOnBitmap(fn, bitmap, params, imageName);
    } else {
        // No main form (tools, tests): the bitmap road without a view.
        HostServices().BeginBusy();
        try {
            result = ::RunFilterOnBitmap(fn, bitmap, params);
        } catch (...) {
            HostServices().ReportWarning(0, LoadResString(SErrorFilterExecution));
        }
        HostServices().EndBusyQuiet();
    }
    if (result == 0)
        HostServices().LogOperation(0, QStringLiteral("Filter: ") + identifier + QStringLiteral(" Image: ") + imageName);
    return result;
}

int32_t TFilterManager::FilterMenuClick(int32_t tag)
{
    const FilterHeader* h = FilterByTag(tag);
    // Separators and unknown tags answer 1 without running anything.
    if (!h || IsSeparator(h) || !runner_)
        return 1;
    const int32_t result = runner_->RunFilter(h);
    if (result == 0)
        HostServices().LogOperation(0, QStringLiteral("Filter: ") + Utf8(h->identifier));
    return result;
}

void TFilterManager::BuildMenu(QMenu* parent, QObject* owner)
{
    if (!parent)
        return;
    for (int i = 0; i < Count(); ++i) {
        const TFilterItem& item = items_[std::size_t(i)];
        // Built-ins and unloaded plug-ins get no submenu; only items with a library handle and a
        // file name are listed.
        if (!item.handle || item.fileName.isEmpty())
            continue;
        // The parent menu owns each submenu.
        QMenu* sub = new QMenu(Utf8(item.pluginHeader ? item.pluginHeader->title : nullptr), parent);
        for (int f = 0; f < item.filterCount; ++f) {
            const FilterHeader* h = item.filters[std::size_t(f)];
            const QString caption = Utf8(h->caption);
            // Here a separator is recognised by its caption, while IsSeparator looks at the
            // identifier.
            if (caption == QLatin1String("-")) {
                sub->addSeparator();
                continue;
            }
            QAction* a = sub->addAction(caption);
            const int32_t tag = MakeTag(i, f);
            a->setData(tag);
            // The lambda keeps this and the tag. The connection ends when its context object
            // (owner, or else the submenu) is destroyed, so the manager must outlive that object.
            // The tag stays valid only while items_ keeps its order, which UnloadPlugins
            // preserves.
            QObject::connect(a, &QAction::triggered, owner ? owner : sub, [this, tag] { FilterMenuClick(tag); });
        }
        parent->addMenu(sub);
    }
}

std::vector<TFilterManager::ListRow> TFilterManager::ListRows() const
{
    std::vector<ListRow> rows;
    // Rows are gathered in reverse load order; the stable sort then keeps a shadowing filter ahead
    // of the one it hides under the same identifier. Built-in rows have an empty file name.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        for (const FilterHeader* h : it->filters) {
            if (IsSeparator(h))
                continue;
            rows.push_back({Utf8(h->identifier), QString::number(h->pixelFormat), Utf8(h->caption), it->fileName});
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ListRow& a, const ListRow& b) { return a.identifier < b.identifier; });
    return rows;
}

QStringList TFilterManager::IdentifierListByFlags(const std::vector<uint32_t>& kinds) const
{
    QStringList ids;
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        for (const FilterHeader* h : it->filters) {
            if (IsSeparator(h))
                continue;
            // An empty kinds vector keeps everything, and a filter without a parameter list passes
            // any kind filter.
            if (!kinds.empty() && h->params &&
                std::find(kinds.begin(), kinds.end(), h->params->ParamFlags) == kinds.end())
                continue;
            ids << Utf8(h->identifier);
        }
    }
    ids.sort();
    // Sorting first lets removeDuplicates collapse a shadowed identifier into one entry.
    ids.removeDuplicates();
    return ids;
}

QStringList TFilterManager::IdentifierList() const
{
    return IdentifierListByFlags({});
}

void TFilterManager::ShowAbout(const QString& identifier) const
{
    const FilterHeader* h = FindFilter(identifier);
    // Filters without an about callback are ignored.
    if (h && h->about)
        h->about(HostServices().MainWindow(), 0);
}

void TFilterManager::ConfigureFilter(const QString& identifier)
{
    const FilterHeader* h = FindFilter(identifier);
    // Only filters with a parameter list can be configured.
    if (!h || !h->params)
        return;
    QDialog dialog(static_cast<QWidget*>(HostServices().MainWindow()));
    dialog.setWindowTitle(QStringLiteral("Configure Format: ") + Utf8(h->caption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* scroll = new QScrollArea(&dialog);
    auto* box = new QWidget;
    scroll->setWidget(box);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // The editors write straight into the filter's parameter list. The manager is kept in
    // configManager_ while the modal dialog runs and is dropped right after exec returns, before
    // the dialog's widgets go.
    configManager_ = std::make_unique<TFilterConfigManager>(box, h->params);
    const int height = configManager_->BuildEditors();
    box->setMinimumHeight(height);
    // The extra 80 pixels leave room for the button box and margins below the editors.
    dialog.resize(360, height + 80);
    dialog.exec();
    configManager_.reset();
}

FilterHostInfo* TFilterManager::GetHostRecord()
{
    // Size and reserved bytes are refilled on every call. The returned pointer is to a member, so
    // it lives as long as the manager.
    hostInfo_.size = int32_t(sizeof(FilterHostInfo));
    std::memset(hostInfo_.reserved, 0, 8);
    return &hostInfo_;
}

// The codec host runs the filters this manager serves (the colour-depth
// reduction of its writes) from the start. Every program that links this
// floor keeps this file through the anchor (see the top CMakeLists.txt).
extern "C" const bool qel_filter_manager_anchor =
    (SetHostFilterLookup([](const QString& identifier) { return FilterManager().GetFilterProc(identifier); }), true);

TFilterManager& FilterManager()
{
    // Libraries are unloaded before the registry goes.
    struct Holder {
        TFilterManager manager;
        ~Holder() { manager.UnloadPlugins(); }
    };
    // Built on the first call, including a lookup through the host filter hook, and destroyed at
    // exit. Holder's destructor body runs before its member is destroyed, which is what frees the
    // libraries before the registry goes.
    static Holder holder;
    return holder.manager;
}

/*
 * Builds the Modify menu's built-in filter submenus from the constant kGroups table. Each group
 * becomes a submenu whose items run a filter by identifier through the filter manager at click
 * time. The Image submenu also gets a crop item that goes straight to the main filter path. Each
 * submenu and item is recorded in the caller's action map by its text. UseParameterEditorAsPreview
 * installs a preview callback that opens the parameter editor of the filter owning the given list.
 */
#include "BuiltinFilterMenu.h"

#include "MainFilterPath.h"
#include "processing/BuiltinFilterRows.h"
#include "processing/TavixFilterManager.h"
#include "processing/filters/GeometryFilters.h"

#include <QAction>
#include <QMenu>

#include <string_view>

namespace {

// Titles and ids are Latin-1 text, and an id of "-" marks a separator rather than a filter.
struct Group {
    const char* title;
    std::initializer_list<const char*> ids; // "-" is a separator
};

constexpr Group kGroups[] = {
    {"Histogram",
     {"QEL_HISTOGRAM_EQUALIZE", "QEL_HISTOGRAM_STRETCH", "QEL_HISTOGRAM_STRETCH_HALF_PERCENT",
      "QEL_HISTOGRAM_STRETCH_CUSTOM", "QEL_HISTOGRAM_ADJUST"}},
    {"Filters",
     {"QEL_FILTER_EDGES_FIND", "-", "QEL_FILTER_SHARPEN", "QEL_FILTER_SHARPEN_MORE", "-", "QEL_FILTER_BLUR",
      "QEL_FILTER_BLUR_GAUSSIAN", "QEL_FILTER_BLUR_SMOOTH"}},
    {"Image",
     {"QEL_IMAGE_ROTATE_90_RIGHT", "QEL_IMAGE_ROTATE_90_LEFT", "QEL_IMAGE_ROTATE", "QEL_IMAGE_ROTATE_BY_EXIF", "-",
      "QEL_IMAGE_FLIP", "QEL_IMAGE_MIRROR", "-", "QEL_IMAGE_CROP", "QEL_IMAGE_CANVAS_RESIZE", "-",
      "QEL_IMAGE_DEINTERLACE", "QEL_EFFECT_DROP_SHADOW"}},
    {"Channels",
     {"QEL_CHANNELS_EXTRACT_RED", "QEL_CHANNELS_EXTRACT_GREEN", "QEL_CHANNELS_EXTRACT_BLUE", "-",
      "QEL_CHANNELS_EXTRACT_RED_GREEN", "QEL_CHANNELS_EXTRACT_RED_BLUE", "QEL_CHANNELS_EXTRACT_GREEN_BLUE"}},
    {"Color Space",
     {"QEL_COLOR_SPACE_RGB_HSL", "QEL_COLOR_SPACE_HSL_RGB", "QEL_COLOR_SPACE_RGB_CMYK", "QEL_COLOR_SPACE_CMYK_RGB",
      "QEL_COLOR_SPACE_RGB_YUV", "QEL_COLOR_SPACE_YUV_RGB", "-", "QEL_COLOR_SATURATION_ENHANCE",
      "QEL_COLOR_SATURATION_ENHANCE_LOW", "QEL_COLOR_SATURATION_ENHANCE_MED", "QEL_COLOR_SATURATION_ENHANCE_HIGH", "-",
      "QEL_COLOR_CONTRAST_ENHANCE", "QEL_COLOR_CONTRAST_ENHANCE_LIGHTER", "QEL_COLOR_CONTRAST_ENHANCE_DARKER"}},
};

// Each item names a filter of the program's own.
constexpr bool GroupsNameBuiltinFilters()
{
    // Runs only inside the static_assert, so each id other than "-" goes through BuiltinFilterRow
    // at compile time; an id it cannot handle in a constant expression stops the build.
    for (const Group& g : kGroups)
        for (const char* id : g.ids)
            if (std::string_view(id) != "-")
                BuiltinFilterRow(id);
    return true;
}
static_assert(GroupsNameBuiltinFilters());

} // namespace

void AddBuiltinFilterMenus(QMenu* modify, TMainFilterPath& path, std::map<QString, QAction*>& actions)
{
    if (!modify)
        return;
    modify->addSeparator();
    for (const Group& g : kGroups) {
        QMenu* sub = modify->addMenu(QString::fromLatin1(g.title));
        // Keys are visible texts, so an entry whose caption matches an earlier key replaces it in
        // the map.
        actions[QString::fromLatin1(g.title)] = sub->menuAction();
        for (const char* id : g.ids) {
            if (QLatin1String(id) == QLatin1String("-")) {
                sub->addSeparator();
                continue;
            }
            // Filters the manager does not know are left out of the menu without notice.
            const FilterHeader* h = FilterManager().FindFilter(QString::fromLatin1(id));
            if (!h)
                continue;
            // A header without a caption shows its identifier.
            QAction* a = sub->addAction(QString::fromUtf8(h->caption ? h->caption : id));
            a->setData(QString::fromLatin1(id));
            // Looked up at each click, so a library that serves the same
            // identifier is the one that runs.
            QObject::connect(a, &QAction::triggered, sub,
                             [identifier = QString::fromLatin1(id)] { FilterManager().ExecuteFilter(identifier); });
            actions[a->text()] = a;
        }
        if (QLatin1String(g.title) == QLatin1String("Image")) {
            QAction* crop = sub->addAction(QStringLiteral("Crop into selection"));
            // path is captured by address, so it must outlive the menu's actions.
            TMainFilterPath* p = &path;
            QObject::connect(crop, &QAction::triggered, sub, [p] { p->ExecuteFilterFunction(CropToSelectionProc, nullptr); });
            actions[crop->text()] = crop;
        }
    }
}

void UseParameterEditorAsPreview(TMainFilterPath& path)
{
    path.SetPreviewDialog([](TBitmap&, FilterProc fn, FilterParamList* params, const QString&) {
        // With no entries there is nothing to edit, and true lets the filter go on.
        if (!params || params->count == 0 || !params->entries)
            return true;
        // The editor works on a header's list: find the header that owns it.
        TFilterManager& m = FilterManager();
        // Libraries are searched from the last index down, and the first header whose function and
        // list both match decides. Every path returns true, a missing match included.
        for (int i = m.Count() - 1; i >= 0; --i) {
            for (const FilterHeader* h : m.Item(i).filters) {
                if (h && h->filter == fn && h->params == params && h->identifier) {
                    m.ConfigureFilter(QString::fromUtf8(h->identifier));
                    return true;
                }
            }
        }
        return true;
    });
}

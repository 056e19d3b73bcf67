// The filter libraries as the program's filter host loads and runs them.
#include "Bitmap.h"
#include "TestSupport.h"
#include "processing/TavixFilterManager.h"

#include <QAction>
#include <QDir>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

QString FiltersFolder()
{
    // The filter libraries are looked for in plugin_filters, beside the test binaries.
    return QDir(testsupport::BinDir()).filePath(QStringLiteral("plugin_filters"));
}

TEST(FilterPluginsInHost, LibraryFiltersServeTheBuiltinIdentifiers)
{
    TFilterManager m;
    m.LoadFolder(FiltersFolder());
    const char* replaced[] = {"QEL_IMAGE_ROTATE_90_LEFT", "QEL_IMAGE_ROTATE_90_RIGHT", "QEL_FILTER_EDGES_FIND",
                              "QEL_FILTER_BLUR_SMOOTH",   "QEL_FILTER_BLUR_GAUSSIAN",  "QEL_COLOR_SPACE_RGB_HSL",
                              "QEL_COLOR_SPACE_HSL_RGB",  "QEL_COLOR_SPACE_RGB_YUV",   "QEL_COLOR_SPACE_YUV_RGB"};
    for (const char* id : replaced) {
        SCOPED_TRACE(id);
        // Each built-in identifier must resolve to an item whose file is the extended-filters
        // library.
        const TFilterItem* item = m.FindItem(QString::fromLatin1(id));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->fileName, QStringLiteral("qel5_filters_plugin.so"));
    }
    const TFilterItem* morph = m.FindItem(QStringLiteral("QEL_MORPHOLOGY_OPENING_CROSS"));
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(morph->fileName, QStringLiteral("qel5_morphology_plugin.so"));
    // No built-in identifier stands for the Lab conversions, so looking one up finds nothing.
    EXPECT_EQ(m.FindFilter(QStringLiteral("QEL_COLOR_SPACE_RGB_LAB")), nullptr) << "the Lab pair has no slot";

    // One submenu per library, in loading order, separators in place.
    QMenu parent;
    m.BuildMenu(&parent);
    QStringList titles;
    // Only actions that carry a submenu are collected, so the titles list one entry per library
    // menu.
    for (QAction* a : parent.actions())
        if (a->menu())
            titles << a->menu()->title();
    ASSERT_EQ(titles, (QStringList{QStringLiteral("TAVIX Extended Filters"), QStringLiteral("TAVIX Morphology")}));
    const QList<QAction*> morphItems = parent.actions().last()->menu()->actions();
    // Separators are actions too, so they count toward the eleven; index 2 is one of them.
    ASSERT_EQ(morphItems.size(), 11);
    EXPECT_EQ(morphItems[0]->text(), QStringLiteral("Dilation Square"));
    EXPECT_TRUE(morphItems[2]->isSeparator());
    EXPECT_EQ(morphItems[10]->text(), QStringLiteral("Closing Cross"));
    // The plugins are unloaded before the manager leaves scope.
    m.UnloadPlugins();
}

TEST(FilterPluginsInHost, BitmapRoadTurnsAPalettedImage)
{
    TFilterManager m;
    m.LoadFolder(FiltersFolder());
    TBitmap bmp(3, 2, pf8bit);
    QelRGBQuad colours[3] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    // Row 0 is then given palette indices 0, 1 and 2.
    bmp.SetColors(colours, 3);
    for (int x = 0; x < 3; ++x)
        bmp.ScanLine(0)[x] = uint8_t(x);
    ASSERT_EQ(m.ExecuteOnBitmap(QStringLiteral("QEL_IMAGE_ROTATE_90_RIGHT"), bmp, nullptr, QString()), 0);
    ASSERT_EQ(bmp.Width(), 2);
    ASSERT_EQ(bmp.Height(), 3);
    // The depth stays 8, so the palette still applies. Rotating right sends old (x, 0) to (1, x),
    // so the right column shows palette entries 0, 1 and 2 from top to bottom.
    EXPECT_EQ(bmp.BitsPerPixel(), 8);
    // The old top row is now the right column, in its own colours.
    EXPECT_EQ(bmp.Pixel(1, 0), MakeColor(255, 0, 0));
    EXPECT_EQ(bmp.Pixel(1, 1), MakeColor(0, 255, 0));
    EXPECT_EQ(bmp.Pixel(1, 2), MakeColor(0, 0, 255));

    // A depth the rotation does not take fails and keeps the image.
    TBitmap wide(3, 2, pf32bit);
    wide.SetPixel(0, 0, MakeColor(1, 2, 3));
    // The failing run only has to return nonzero; the width and the marked pixel show the bitmap
    // was left as it was.
    EXPECT_NE(m.ExecuteOnBitmap(QStringLiteral("QEL_IMAGE_ROTATE_90_LEFT"), wide, nullptr, QString()), 0);
    EXPECT_EQ(wide.Width(), 3);
    EXPECT_EQ(wide.Pixel(0, 0), MakeColor(1, 2, 3));
    m.UnloadPlugins();
}

} // namespace

// The filter registry: built-in headers, loading rules of filter libraries,
// lookup precedence, menus and lists.
#include "Bitmap.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "processing/TavixFilterManager.h"

#include <QDir>
#include <QFile>
#include <QMenu>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// FH_PLUGINS is a macro giving the folder of the test libraries; every library path below is built
// from it.
const QString Plugins = QStringLiteral(FH_PLUGINS);

TEST(FilterManager, FiftyThreeBuiltinHeaders)
{
    TFilterManager m;
    // A fresh manager holds only the built-in items, one per built-in header.
    ASSERT_EQ(m.Count(), 53);
    std::set<std::string> ids;
    for (int i = 0; i < BuiltinFilterCount(); ++i) {
        const FilterHeader* h = BuiltinFilterHeader(i);
        ASSERT_NE(h, nullptr);
        EXPECT_NE(h->filter, nullptr) << h->identifier;
        EXPECT_NE(h->caption, nullptr);
        ids.insert(h->identifier);
        // Each built-in item wraps exactly one filter, and that filter is the same header pointer
        // that BuiltinFilterHeader returns.
        EXPECT_EQ(m.Item(i).filterCount, 1);
        EXPECT_EQ(m.Item(i).filters[0], h);
    }
    // Inserting into a set proves that all 53 identifiers differ.
    EXPECT_EQ(ids.size(), 53u);
    EXPECT_EQ(m.IdentifierList().size(), 53);

    const FilterHeader* rgb = m.FindFilter(QStringLiteral("QEL_COLOR_ADJUST_RGB"));
    ASSERT_NE(rgb, nullptr);
    EXPECT_STREQ(rgb->caption, "Adjust RGB");
    EXPECT_EQ(rgb->pixelFormat, 24u);
    ASSERT_NE(rgb->params, nullptr);
    // The list's flags value is the filter's kind; 1 is the preview bit in the kind test below.
    EXPECT_EQ(rgb->params->ParamFlags, 1u);
    ASSERT_EQ(rgb->params->count, 3u);
    EXPECT_STREQ(rgb->params->entries[2].label, "B:");
    EXPECT_EQ(rgb->params->entries[2].minimum, -255);

    // The sharpen and blur filters share one list.
    EXPECT_EQ(m.FindFilter(QStringLiteral("QEL_FILTER_SHARPEN"))->params,
              m.FindFilter(QStringLiteral("QEL_FILTER_BLUR_SMOOTH"))->params);
    // Resize and histogram adjust carry 5 and 6 parameters, threshold starts at 128, and edge
    // finding carries an empty list rather than none.
    EXPECT_EQ(m.FindFilter(QStringLiteral("QEL_IMAGE_RESIZE"))->params->count, 5u);
    EXPECT_EQ(m.FindFilter(QStringLiteral("QEL_HISTOGRAM_ADJUST"))->params->count, 6u);
    EXPECT_EQ(m.FindFilter(QStringLiteral("QEL_COLOR_THRESHOLD"))->params->entries[0].value.i, 128);
    EXPECT_EQ(m.FindFilter(QStringLiteral("QEL_FILTER_EDGES_FIND"))->params->count, 0u);
}

TEST(FilterManager, LookupIsExactAndTagsAddressEntries)
{
    TFilterManager m;
    // Lookup is an exact, case-sensitive match: lower case, a shortened prefix and a trailing
    // space all fail.
    EXPECT_EQ(m.FindFilter(QStringLiteral("qel_color_negative")), nullptr);
    EXPECT_EQ(m.FindFilter(QStringLiteral("QEL_COLOR_NEG")), nullptr);
    EXPECT_EQ(m.FindFilter(QStringLiteral("QEL_COLOR_NEGATIVE ")), nullptr);
    EXPECT_NE(m.FindFilter(QStringLiteral("QEL_COLOR_NEGATIVE")), nullptr);
    // The item index sits in the high 16 bits and the filter index in the low ones: 2 × 65536 + 5
    // = 131077.
    EXPECT_EQ(TFilterManager::MakeTag(2, 5), 131077);
    EXPECT_EQ(m.FilterByTag(TFilterManager::MakeTag(3, 0)), BuiltinFilterHeader(3));
    EXPECT_EQ(m.FilterByTag(TFilterManager::MakeTag(3, 1)), nullptr); // low bits = count
    // Built-in items run from 0 to 52, so item 53 does not exist yet.
    EXPECT_EQ(m.FilterByTag(TFilterManager::MakeTag(53, 0)), nullptr);
    // A null header is rejected with 0 and the count stays at 53.
    EXPECT_EQ(m.AddBuiltinFilter(nullptr), 0);
    EXPECT_EQ(m.Count(), 53);
}

TEST(FilterManager, KindTests)
{
    struct Case {
        uint32_t kind;
        bool preview, unchanged, onFile;
    };
    // Per the table, bit 1 asks for a preview, 256 and 512 both leave the image unchanged, only
    // 256 works on the file, and 2 sets none of the three.
    for (Case c : {Case{0, false, false, false}, Case{1, true, false, false}, Case{256, false, true, true},
                   Case{257, true, true, true}, Case{512, false, true, false}, Case{513, true, true, false},
                   Case{2, false, false, false}}) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(TFilterManager::WantsPreview(c.kind), c.preview);
        EXPECT_EQ(TFilterManager::LeavesImageUnchanged(c.kind), c.unchanged);
        EXPECT_EQ(TFilterManager::WorksOnFile(c.kind), c.onFile);
    }
    TFilterManager m;
    FilterHostInfo* info = m.GetHostRecord();
    // The host record reports its size as 44.
    EXPECT_EQ(info->size, 44);
}

TEST(FilterManager, LibraryReplacesBuiltinFilterOfSameIdentifier)
{
    TFilterManager m;
    FakeHostServices host;
    // A fake host captures log lines and warnings; it is removed again at the end so later tests
    // do not write into it.
    SetHostServices(&host);
    m.LoadFolder(Plugins + QStringLiteral("/good/plugin_filters"));
    // The library adds one item at index 53, after the built-ins.
    ASSERT_EQ(m.Count(), 54);
    const TFilterItem& item = m.Item(53);
    EXPECT_EQ(item.fileName, QStringLiteral("qel_fh_good.so"));
    // The count of 3 includes the separator slot.
    EXPECT_EQ(item.filterCount, 3);
    EXPECT_STREQ(item.pluginHeader->title, "Test Filters");

    const FilterHeader* h = m.FindFilter(QStringLiteral("QEL_COLOR_NEGATIVE"));
    ASSERT_NE(h, nullptr);
    // The library's caption proves that its filter now answers for the identifier the built-in
    // filter had.
    EXPECT_STREQ(h->caption, "Test Paint");
    EXPECT_EQ(m.FindItem(QStringLiteral("QEL_COLOR_NEGATIVE")), &item);

    // The bitmap road (scripts) runs the library's filter too.
    TBitmap b(4, 2, pf24bit);
    EXPECT_EQ(m.ExecuteOnBitmap(QStringLiteral("QEL_COLOR_NEGATIVE"), b, nullptr, QStringLiteral("x.bmp")), 0);
    EXPECT_EQ(b.ScanLine(1)[5], 0x5A);
    ASSERT_EQ(host.log.size(), 1);
    EXPECT_EQ(host.log[0], QStringLiteral("Filter: QEL_COLOR_NEGATIVE Image: x.bmp"));

    // A refusing filter is no success: no log line.
    EXPECT_EQ(m.ExecuteOnBitmap(QStringLiteral("TEST_REFUSE"), b, nullptr, QString()), 1);
    // The refusal left the log at its single line.
    EXPECT_EQ(host.log.size(), 1);
    // An unknown identifier warns.
    EXPECT_EQ(m.ExecuteOnBitmap(QStringLiteral("NOPE"), b, nullptr, QString()), 1);
    EXPECT_TRUE(host.warnings.contains(QStringLiteral("Error during filter execution")));

    // Separators are listed nowhere; FillListView-style rows keep repeats.
    EXPECT_EQ(m.IdentifierList().size(), 54); // 53 + TEST_REFUSE, the repeat once
    EXPECT_FALSE(m.IdentifierList().contains(QStringLiteral("-")));
    // 53 built-in rows plus the library's two named filters give 55; the separator is left out,
    // while the repeated identifier keeps its own row.
    EXPECT_EQ(m.ListRows().size(), 55u);

    QMenu parent;
    m.BuildMenu(&parent);
    // Only the library gets a submenu, titled with its plugin title; built-in filters add no
    // action here.
    ASSERT_EQ(parent.actions().size(), 1);
    QMenu* sub = parent.actions()[0]->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->title(), QStringLiteral("Test Filters"));
    ASSERT_EQ(sub->actions().size(), 3);
    EXPECT_TRUE(sub->actions()[1]->isSeparator());
    EXPECT_EQ(sub->actions()[2]->text(), QStringLiteral("Test Refuse"));
    // The action data is the tag of item 53, filter 2, so FilterByTag can find the header from a
    // menu click.
    EXPECT_EQ(sub->actions()[2]->data().toInt(), TFilterManager::MakeTag(53, 2));

    m.UnloadPlugins();
    EXPECT_EQ(m.Item(53).filterCount, 0);
    EXPECT_EQ(m.FindFilter(QStringLiteral("QEL_COLOR_NEGATIVE")), nullptr); // finalisation empties every entry
    SetHostServices(nullptr);
}

TEST(FilterManager, VersionAndExportRules)
{
    FakeHostServices host;
    SetHostServices(&host);
    struct Case {
        const char* file;
        bool registered;
    };
    for (Case c : {Case{"qel_fh_v4.so", false}, Case{"qel_fh_vmax.so", true}, Case{"qel_fh_noheader.so", false},
                   Case{"missing.so", false}}) {
        SCOPED_TRACE(c.file);
        TFilterManager m;
        // Of these four files only the version-max library registers; the others are refused, and
        // the warning check below shows no warning is raised for them.
        EXPECT_EQ(m.LoadPlugin(Plugins + QStringLiteral("/versions/") + QLatin1String(c.file)), c.registered);
        EXPECT_EQ(m.Count(), c.registered ? 54 : 53);
        m.UnloadPlugins();
    }
    EXPECT_TRUE(host.warnings.isEmpty()); // skipped silently

    // The folder loads in sorted order: only the version-max library stays.
    TFilterManager m;
    // In sorted order the other libraries in the folder are refused, leaving the version-max one
    // as item 53.
    m.LoadFolder(Plugins + QStringLiteral("/versions"));
    ASSERT_EQ(m.Count(), 54);
    EXPECT_EQ(m.Item(53).fileName, QStringLiteral("qel_fh_vmax.so"));
    m.UnloadPlugins();
    SetHostServices(nullptr);
}

TEST(FilterManager, ExtensionCaseAndFolders)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("filterhost"));
    // An upper-case ".SO" extension is still accepted as a library.
    ASSERT_TRUE(QFile::copy(Plugins + QStringLiteral("/good/plugin_filters/qel_fh_good.so"),
                            dir + QStringLiteral("/UPPER.SO")));
    // A directory whose name ends in ".so" must not be loaded; the count of 55 shows it was
    // skipped.
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("folder.so")));
    ASSERT_TRUE(QFile::copy(Plugins + QStringLiteral("/good/plugin_filters/qel_fh_good.so"),
                            dir + QStringLiteral("/later.so")));
    TFilterManager m;
    m.LoadFolder(dir);
    ASSERT_EQ(m.Count(), 55);
    // Both libraries, names lower-cased; the one loaded last wins.
    const std::set<QString> names = {m.Item(53).fileName, m.Item(54).fileName};
    EXPECT_EQ(names, (std::set<QString>{QStringLiteral("upper.so"), QStringLiteral("later.so")}));
    // Both copies carry the same identifiers; lookup answers with item 54, the one loaded last.
    EXPECT_EQ(m.FindItem(QStringLiteral("QEL_COLOR_NEGATIVE")), &m.Item(54));
    // Only ".so" counts as a library file here; ".dll" is rejected.
    EXPECT_FALSE(TFilterManager::IsPluginFile(QStringLiteral("a.dll")));
    m.UnloadPlugins();
}

} // namespace

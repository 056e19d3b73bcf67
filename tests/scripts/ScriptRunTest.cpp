// Running scripts: the same result as the filters one by one, the image
// file written and read around filters that work on the file, and the
// manager's listing and reading.
#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "processing/FilterScript.h"
#include "processing/TavixFilterManager.h"
#include "processing/TavixScriptManager.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// This builds a 37x23 24-bit image whose bytes change with both x and y.
void Gradient(TBitmap& b)
{
    b.SetPixelFormat(pf24bit);
    b.SetSize(37, 23);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width() * 3; ++x)
            b.ScanLine(y)[x] = uint8_t(x * 7 + y * 13);
}

// Compares size, depth and each row's pixel bytes only: width times bytes per pixel, so bytes past
// the last pixel of a row are not compared.
bool SameBytes(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != b.BitsPerPixel())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * a.BitsPerPixel() / 8) != 0)
            return false;
    return true;
}

// Records each call as one line, so a test can compare the exact order of runs, saves, loads and
// warnings.
struct RecordingHost : IScriptHost {
    QStringList calls;
    int saveResult = 0;
    // Logs the kind the run hands over. The expected lines below show 0 for every filter, whatever
    // kind its header declares.
    int32_t ExecuteOnBitmap(const QString& id, TBitmap&, FilterParamList* params, const QString&) override
    {
        calls << QStringLiteral("run ") + id + QStringLiteral(" kind ") + QString::number(params->ParamFlags);
        return 0;
    }
    // Returns saveResult, so a test can make the save fail.
    int SaveGraphic(const QString& name, TBitmap&) override
    {
        calls << QStringLiteral("save ") + name;
        return saveResult;
    }
    // Replaces the image with a 1x1 one, so a load shows up in the image size.
    int LoadGraphic(const QString& name, TBitmap& g) override
    {
        calls << QStringLiteral("load ") + name;
        g.SetPixelFormat(pf24bit);
        g.SetSize(1, 1);
        return 0;
    }
    void ReportWarning(const QString& text) override { calls << QStringLiteral("warning ") + text; }
};

int32_t NoOp(FilterRecord*) { return 0; }

// Three filters that differ only in kind (0, 256 and 512), with no entries. The cases below fix
// what the run does around each.
struct KindFilters : IScriptFilters {
    FilterParamList image{0, 0, nullptr, nullptr, nullptr}, file{256, 0, nullptr, nullptr, nullptr},
        same{512, 0, nullptr, nullptr, nullptr};
    FilterHeader hImage{sizeof(FilterHeader), "IMG", "i", NoOp, 24, &image, nullptr};
    FilterHeader hFile{sizeof(FilterHeader), "FILE", "f", NoOp, 24, &file, nullptr};
    FilterHeader hSame{sizeof(FilterHeader), "SAME", "s", NoOp, 24, &same, nullptr};
    const FilterHeader* FindFilter(const QString& id) const override
    {
        for (const FilterHeader* h : {&hImage, &hFile, &hSame})
            if (id == QLatin1String(h->identifier))
                return h;
        return nullptr;
    }
    QString LibraryOf(const QString&) const override { return {}; }
};

} // namespace

TEST(ScriptRun, EqualsTheFiltersOneByOne)
{
    const char* ids[] = {"QEL_COLOR_NEGATIVE", "QEL_COLOR_BRIGHTNESS", "QEL_IMAGE_MIRROR", "QEL_FILTER_BLUR"};
    TQelScript script;
    for (const char* id : ids)
        ASSERT_GE(script.AddFilter(QString::fromLatin1(id)), 0) << id;
    // A changed value in the script item, not in the filter.
    FilterParamList& bright = script.Item(1).params;
    ASSERT_GT(bright.count, 0u);
    // The raise of 30 is made in the script's item. The by-hand run below passes that same item's
    // parameters, so both sides use the raised value.
    bright.entries[0].value = FilterValueInt(bright.entries[0].value.i + 30);

    TBitmap viaScript, byHand;
    Gradient(viaScript);
    Gradient(byHand);
    ASSERT_EQ(script.RunOn(viaScript, QString()), 0);
    for (int i = 0; i < script.Count(); ++i) {
        FilterParamList run = script.GetItem(i).params;
        // Each by-hand run gets a copy with kind 0, the kind the recorded runs below show filters
        // receive.
        run.ParamFlags = 0;
        // The filters run in script order on byHand, each through the manager's procedure for its
        // identifier.
        ASSERT_EQ(::RunFilterOnBitmap(FilterManager().GetFilterProc(script.GetItem(i).identifier), byHand, &run), 0);
    }
    EXPECT_TRUE(SameBytes(viaScript, byHand));
    TBitmap original;
    Gradient(original);
    // The equality above is only meaningful because the four filters do change the gradient.
    EXPECT_FALSE(SameBytes(viaScript, original));
}

TEST(ScriptRun, SavesAndReadsTheFileAroundFileFilters)
{
    struct Case {
        std::vector<const char*> items;
        QStringList calls;
    };
    // First case: a.png is saved between IMG and FILE and read between FILE and the last IMG.
    // Second: FILE comes first, so nothing is saved, but a.png is read before IMG. Third: nothing
    // is saved or read when SAME comes between IMG and FILE and FILE is last.
    const std::vector<Case> cases = {
        {{"IMG", "FILE", "IMG"}, {"run IMG kind 0", "save a.png", "run FILE kind 0", "load a.png", "run IMG kind 0"}},
        {{"FILE", "IMG"}, {"run FILE kind 0", "load a.png", "run IMG kind 0"}},
        {{"IMG", "SAME", "FILE"}, {"run IMG kind 0", "run SAME kind 0", "run FILE kind 0"}},
    };
    KindFilters f;
    for (const Case& c : cases) {
        TQelScript s(QStringLiteral("n"), QStringLiteral("d"), &f);
        for (const char* id : c.items)
            s.AddFilter(QString::fromLatin1(id));
        RecordingHost host;
        TBitmap b;
        Gradient(b);
        s.RunOn(b, QStringLiteral("a.png"), host);
        EXPECT_EQ(host.calls, c.calls);
    }
    // A save that fails stops the run: the edits in memory are not thrown
    // away by reading the old file back.
    TQelScript s(QStringLiteral("n"), QStringLiteral("d"), &f);
    for (const char* id : {"IMG", "FILE", "IMG"})
        s.AddFilter(QString::fromLatin1(id));
    RecordingHost host;
    host.saveResult = 1;
    TBitmap b;
    Gradient(b);
    // RunOn returns 1, and the log holds only the first run, the failed save and a warning. The
    // image keeps its width of 37 because nothing was loaded.
    EXPECT_EQ(s.RunOn(b, QStringLiteral("a.png"), host), 1);
    ASSERT_EQ(host.calls.size(), 3);
    EXPECT_TRUE(host.calls[2].startsWith(QLatin1String("warning ")));
    EXPECT_EQ(b.Width(), 37);
}

TEST(ScriptManagerTest, ListsReadsAndNeverRunsAStaleScript)
{
    QTemporaryDir dir;
    KindFilters f;
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    };
    // The upper-case extension is listed. A name ending in .txt is not, and d names a filter
    // FindFilter does not know.
    write(QStringLiteral("b.QSC"), "<s><name>B</name><descr>bd</descr><item><type>filter</type><command>IMG</command></item></s>");
    write(QStringLiteral("a.qsc"), "<s><name>A</name><descr>ad</descr><item><type>filter</type><command>SAME</command></item></s>");
    write(QStringLiteral("c.qsc.txt"), "<s><name>C</name></s>");
    write(QStringLiteral("d.qsc"), "<s><name>D</name><item><type>filter</type><command>GONE</command></item></s>");
    TScriptManager m;
    m.SetFilters(&f);
    RecordingHost host;
    m.SetHost(&host);
    m.ScanFolder(dir.path(), QStringLiteral("User defined"));
    // Scanning the same folder a second time adds no entries.
    m.ScanFolder(dir.path(), QStringLiteral("User defined"));
    ASSERT_EQ(m.Entries().size(), 2u); // d does not read, c is no script, each once
    EXPECT_EQ(m.Entries()[0].name, QStringLiteral("A"));
    EXPECT_EQ(m.Entries()[1].name, QStringLiteral("B"));
    EXPECT_EQ(m.Entries()[1].description, QStringLiteral("bd"));
    // The menu is reported out of date after the scans.
    EXPECT_TRUE(m.MenuOutOfDate());

    TBitmap b;
    Gradient(b);
    // With an empty file name, the one IMG item runs, and nothing is saved or loaded.
    EXPECT_EQ(m.RunScriptFileOn(dir.filePath(QStringLiteral("b.QSC")), &b, QString()), 0);
    EXPECT_EQ(host.calls, QStringList({"run IMG kind 0"}));
    // A missing file or one that does not read runs nothing, not the
    // script read before.
    host.calls.clear();
    EXPECT_EQ(m.RunScriptFileOn(dir.filePath(QStringLiteral("missing.qsc")), &b, QString()), 1);
    EXPECT_EQ(m.RunScriptFileOn(dir.filePath(QStringLiteral("d.qsc")), &b, QString()), 1);
    // The read error is kept in LastError and names the unknown filter.
    EXPECT_TRUE(m.LastError().contains(QLatin1String("GONE")));
    // RunScript runs the manager's current script. After the failed reads it runs nothing and
    // still returns 0.
    EXPECT_EQ(m.RunScript(&b, QString()), 0);
    EXPECT_TRUE(host.calls.isEmpty());
    // A name without a graphic has nothing to run on.
    EXPECT_EQ(m.RunScript(nullptr, QStringLiteral("x.png")), 1);
}

// The rename masks, the preview and the collision check, and the rename of
// one file.
#include "TestSupport.h"
#include "shell/BatchRename.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A fixed clock passed to UpdateRenamePreview, so the date and time masks give known digits: [YMD]
// is 20260304 and [hms] is 050607.
const QDateTime kNow(QDate(2026, 3, 4), QTime(5, 6, 7));

// One row per name in folder, with ListIndex as its position; NewName stays empty until a preview
// or the test fills it.
std::vector<TRenameRow> Rows(const QString& folder, const QStringList& names)
{
    std::vector<TRenameRow> rows;
    for (int i = 0; i < names.size(); ++i) {
        TRenameRow r;
        r.ListIndex = i;
        r.OldName = names[i];
        r.OldPath = folder + QLatin1Char('/') + names[i];
        rows.push_back(r);
    }
    return rows;
}

// Writes content to the file; a failed open returns from this helper, not from the test.
void Touch(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// An empty array stands for a file that cannot be opened, for example a moved source.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(BatchRenameMask, Table)
{
    struct Case {
        QString mask, extMask, search, replace;
        int digits, start, nameCase, extCase;
        QStringList names;
        QStringList expected;
    };
    // Worked cases: start -2 with 3 digits gives -002, -001, 000, padding after the sign; start 9
    // with 2 digits gives 09 then 10; only the last dot splits off the extension, so a.tar.gz has
    // name a.tar and extension gz, and x[E] gives a.tar.xgz.
    const Case cases[] = {
        {"[N]_[C]", "[E]", "", "", 3, 1, 0, 0, {"b.jpg", "a.png"}, {"b_001.jpg", "a_002.png"}},
        {"[YMD]-[hms]", "[E]", "", "", 1, 0, 0, 0, {"x.jpg"}, {"20260304-050607.jpg"}},
        {"[N-C]", "[E]", "", "", 2, 9, 0, 0, {"p.gif", "q.gif"}, {"p-09.gif", "q-10.gif"}},
        {"[C]", "[E]", "", "", 3, -2, 0, 0, {"n.tif", "o.tif", "p.tif"}, {"-002.tif", "-001.tif", "000.tif"}},
        {"NC[N]", "[E]", "", "", 1, 0, 0, 0, {"z.bmp"}, {"NCz.bmp"}},
        {"[N]", "[E]", "IMG", "", 1, 0, 0, 0, {"IMG_1.jpg"}, {"IMG_1.jpg"}},
        {"[N]", "[E]", "IMG", "Photo", 1, 0, 0, 0, {"IMG_1_IMG.jpg"}, {"Photo_1_Photo.jpg"}},
        {"[N]", "[E]", "img", "Photo", 1, 0, 0, 0, {"IMG_1.jpg"}, {"IMG_1.jpg"}}, // case-sensitive
        {"[N]", "[E]", "_", "a/b", 1, 0, 0, 0, {"x_y.jpg"}, {"xa_by.jpg"}},        // no folder from the replace text
        {"[N]", "[E]", "", "", 1, 0, 0, 1, {"PIC.JPG"}, {"PIC.jpg"}},
        {"[N]", "[E]", "", "", 1, 0, 2, 0, {"pic.Jpg"}, {"PIC.Jpg"}},
        {"[N]", "", "", "", 1, 0, 0, 0, {"pic.jpg"}, {"pic."}},
        {"[N]", "[E]", "", "", 1, 0, 0, 0, {"noext"}, {"noext."}},
        {"a:b", "[E]", "", "", 1, 0, 0, 0, {"x.png"}, {"a_b.png"}},
        {"\\/?*|\"<>", "[E]", "", "", 1, 0, 0, 0, {"x.png"}, {"________.png"}},
        {"[N]", "[E]", "", "", 1, 0, 0, 0, {"a.tar.gz"}, {"a.tar.gz"}},
        {"[N]", "x[E]", "", "", 1, 0, 0, 0, {"a.tar.gz"}, {"a.tar.xgz"}},
    };
    // No file is created for these rows; the preview works on names only.
    for (const Case& c : cases) {
        SCOPED_TRACE((c.mask + " / " + c.extMask + " on " + c.names.join(",")).toStdString());
        TBatchRenameOptions o;
        o.Mask = c.mask;
        o.ExtMask = c.extMask;
        o.Search = c.search;
        o.Replace = c.replace;
        o.Digits = c.digits;
        o.Start = c.start;
        o.NameCase = c.nameCase;
        o.ExtCase = c.extCase;
        auto rows = Rows(QStringLiteral("/f"), c.names);
        UpdateRenamePreview(rows, o, kNow);
        QStringList got;
        for (const TRenameRow& r : rows)
            got << r.NewName;
        EXPECT_EQ(got, c.expected);
    }
}

// CheckRenameRows returns the number of blocking rows and marks each one, and the last loop shows
// that the files on disk are left untouched.
TEST(BatchRenameCheck, CollisionsAreCaughtBeforeAnyFileMoves)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("rename-check"));
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "taken.jpg"})
        Touch(dir + "/" + n, n);

    TBatchRenameOptions o;
    // Without a counter every file gets the same name.
    o.Mask = QStringLiteral("[YMD]");
    // With the date alone, all three rows get one name; the first keeps it and the two later ones
    // block, so the count is 2.
    auto rows = Rows(dir, {"a.jpg", "b.jpg", "c.jpg"});
    UpdateRenamePreview(rows, o, kNow);
    EXPECT_EQ(CheckRenameRows(rows), 2);
    EXPECT_FALSE(rows[0].Blocking);
    EXPECT_TRUE(rows[1].Blocking);
    EXPECT_TRUE(rows[2].Blocking);

    // A chain: a would take b's name while b is still to be renamed.
    rows = Rows(dir, {"a.jpg", "b.jpg"});
    // Row 0 targets b.jpg, which row 1 still holds, and that counts as blocking.
    rows[0].NewName = QStringLiteral("b.jpg");
    rows[1].NewName = QStringLiteral("c2.jpg");
    EXPECT_EQ(CheckRenameRows(rows), 1);
    EXPECT_TRUE(rows[0].Blocking);

    // A file outside the batch: not blocking, but marked; unchanged names too.
    rows = Rows(dir, {"a.jpg", "b.jpg", "c.jpg"});
    // taken.jpg exists but belongs to no row, so TargetExists is set without blocking; row 1 keeps
    // its name and is marked unchanged; ".." blocks, so the count is 1.
    rows[0].NewName = QStringLiteral("taken.jpg");
    rows[1].NewName = QStringLiteral("b.jpg");
    rows[2].NewName = QStringLiteral("..");
    EXPECT_EQ(CheckRenameRows(rows), 1);
    EXPECT_TRUE(rows[0].TargetExists);
    EXPECT_FALSE(rows[0].Blocking);
    EXPECT_EQ(rows[1].Problem, QStringLiteral("unchanged"));
    EXPECT_TRUE(rows[2].Blocking);

    // Nothing was touched by any of it.
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "taken.jpg"})
        EXPECT_EQ(Bytes(dir + "/" + n), QByteArray(n));
}

TEST(BatchRenameFile, ExistingTargetIsReplacedOnlyWhenAsked)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("rename-file"));
    Touch(dir + "/from.jpg", "new");
    Touch(dir + "/to.jpg", "old");
    QString error;
    // Without overwrite an existing target fails with an error beginning "Cannot move file: " and
    // leaves both contents as they were.
    EXPECT_FALSE(RenameFile(dir + "/from.jpg", dir + "/to.jpg", false, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot move file: ")));
    EXPECT_EQ(Bytes(dir + "/from.jpg"), QByteArray("new"));
    EXPECT_EQ(Bytes(dir + "/to.jpg"), QByteArray("old"));

    // With overwrite the target takes the source's contents and the source is gone.
    EXPECT_TRUE(RenameFile(dir + "/from.jpg", dir + "/to.jpg", true, error));
    EXPECT_FALSE(QFile::exists(dir + "/from.jpg"));
    EXPECT_EQ(Bytes(dir + "/to.jpg"), QByteArray("new"));

    EXPECT_TRUE(RenameFile(dir + "/to.jpg", dir + "/free.jpg", false, error));
    EXPECT_EQ(Bytes(dir + "/free.jpg"), QByteArray("new"));
    // A missing source fails and creates nothing, so free.jpg is the only file left.
    EXPECT_FALSE(RenameFile(dir + "/missing.jpg", dir + "/x.jpg", false, error));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("free.jpg")});
}

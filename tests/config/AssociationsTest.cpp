/*
 * Checks the file-type associations against the freedesktop layout. Each case starts with no
 * applications folder, no list file and no back key. It writes fixture desktop entries and list
 * files, runs TFileAssociations, and asks xdg-mime, with the desktop variables removed, what the
 * default now is. Select turns a set of chosen extensions into the per-item flags that
 * WriteAssociations takes and ReadAssociations returns, in the order of items. The registry back
 * key holds each type's earlier default, which undoing puts back.
 */
#include "shell/FileAssociations.h"

#include "Registry.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// An unreadable or missing file gives an empty array, so content checks fail instead of stopping
// the case.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parent folders are made first, so entries can go into a folder that SetUp removed. A failed
// ASSERT here returns only from this helper, not from the calling test.
void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

class AssociationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every query below runs xdg-mime, so without it each case would fail for an unrelated
        // reason.
        ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("xdg-mime"))) << "xdg-mime is needed (package xdg-utils)";
        // A fresh desktop for every case: the test home's data and config.
        QDir(assoc::ApplicationsFolder()).removeRecursively();
        QFile::remove(assoc::MimeAppsFile());
        // Deleting the back key keeps the saved defaults of an earlier case from being restored in
        // this one.
        registry::DeleteKey(assoc::kBackKey);
    }

    // What the desktop's own tool answers, on the plain freedesktop road.
    static QString QueryDefault(const QString& mime)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With these variables gone, xdg-mime sees no particular desktop and answers from the
        // generic lists the tests write.
        for (const char* v : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                              "DISPLAY", "WAYLAND_DISPLAY", "MATE_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"})
            env.remove(QString::fromLatin1(v));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime});
        EXPECT_TRUE(p.waitForFinished(30000));
        // Trimming drops the tool's trailing newline; a type with no default gives an empty
        // string.
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // For items qls,gif,ico,jpeg,jpg,png with chosen jpg,png,ico, this gives
    // false,false,true,false,true,true.
    static std::vector<bool> Select(const QStringList& items, const QStringList& chosen)
    {
        std::vector<bool> out;
        for (const QString& i : items)
            out.push_back(chosen.contains(i));
        return out;
    }

    // The flag vectors line up with this order, so Select and ReadAssociations results compare
    // element by element.
    const QStringList items{QStringLiteral("qls"), QStringLiteral("gif"), QStringLiteral("ico"),
                            QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png")};
    // Other programs' entries: the desktop's tool only answers entries
    // whose program exists.
    static void Handler(const char* id)
    {
        // The smallest entry xdg-mime accepts as an existing program; the command does nothing.
        WriteFile(assoc::ApplicationsFolder() + QLatin1Char('/') + QLatin1String(id),
                  "[Desktop Entry]\nType=Application\nName=x\nExec=true %f\n");
    }

    // The built program's path, which the written Exec lines must name.
    const QString program = testsupport::BinDir() + QStringLiteral("/orvek5");
};

} // namespace

TEST_F(AssociationsTest, WrittenReadBackAndUndone)
{
    // Another program handles JPEG; PNG has no default of the user's.
    WriteFile(assoc::MimeAppsFile(), "[Added Associations]\nimage/png=gimp.desktop;\n\n"
                                     "[Default Applications]\nimage/jpeg=other.desktop;\n");
    Handler("other.desktop");
    // This confirms that the fixture works before the class changes anything, so later mismatches
    // come from the class.
    ASSERT_EQ(QueryDefault(QStringLiteral("image/jpeg")), QStringLiteral("other.desktop"));

    assoc::TFileAssociations a(program);
    const QStringList chosen{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("ico")};
    // The third argument turns the shell menu on; the later call with false shows the folder entry
    // removed.
    EXPECT_TRUE(a.WriteAssociations(items, Select(items, chosen), true, -1));

    EXPECT_EQ(QueryDefault(QStringLiteral("image/jpeg")), QLatin1String(assoc::kFileId));
    EXPECT_EQ(QueryDefault(QStringLiteral("image/png")), QLatin1String(assoc::kFileId));
    // The icon type gets a separate entry id, kNoIconId, not the main one.
    EXPECT_EQ(QueryDefault(QStringLiteral("image/vnd.microsoft.icon")), QLatin1String(assoc::kNoIconId));
    EXPECT_NE(QueryDefault(QStringLiteral("image/gif")), QLatin1String(assoc::kFileId));
    // The back value is the earlier list value exactly, semicolon included.
    EXPECT_EQ(registry::ReadString(assoc::kBackKey, "image/jpeg", "?"), "other.desktop;");
    // PNG had no default, so an empty string is stored; it differs from the "?" that a missing
    // value would give.
    EXPECT_EQ(registry::ReadString(assoc::kBackKey, "image/png", "?"), "");

    // The entries: the program in the command, the types they hold, the
    // folder verb.
    const QByteArray file = ReadFile(assoc::ApplicationsFolder() + QStringLiteral("/") + assoc::kFileId);
    // The command is the program path followed by the %f file placeholder.
    EXPECT_TRUE(file.contains(("Exec=" + program + " %f\n").toUtf8())) << file.toStdString();
    EXPECT_TRUE(file.contains("image/jpeg;")) << file.toStdString();
    EXPECT_TRUE(file.contains("image/png;"));
    EXPECT_FALSE(file.contains("image/gif"));
    EXPECT_TRUE(file.contains("Icon=image-x-generic\n"));
    const QByteArray folder = ReadFile(assoc::ApplicationsFolder() + QStringLiteral("/") + assoc::kFolderId);
    EXPECT_TRUE(folder.contains("MimeType=inode/directory;")) << folder.toStdString();
    EXPECT_TRUE(folder.contains(" -dir %f"));
    // The folder entry is offered, never made the folders' default.
    EXPECT_FALSE(ReadFile(assoc::MimeAppsFile()).contains("inode/directory"));

    // jpeg shares its type with jpg, so it reads as associated too.
    EXPECT_EQ(a.ReadAssociations(items), Select(items, {QStringLiteral("ico"), QStringLiteral("jpeg"),
                                                        QStringLiteral("jpg"), QStringLiteral("png")}));

    // Twice keeps the first back value.
    EXPECT_TRUE(a.AssociateExtension(QStringLiteral(".JPG")));
    // A second association of an already handled type must not overwrite the saved value with the
    // class's own id.
    EXPECT_EQ(registry::ReadString(assoc::kBackKey, "image/jpeg", "?"), "other.desktop;");

    // Nothing chosen and no shell menu: everything goes back.
    EXPECT_TRUE(a.WriteAssociations(items, Select(items, {}), false, -1));
    EXPECT_EQ(QueryDefault(QStringLiteral("image/jpeg")), QStringLiteral("other.desktop"));
    EXPECT_FALSE(QFileInfo::exists(assoc::ApplicationsFolder() + QStringLiteral("/") + assoc::kFolderId));
    const QByteArray apps = ReadFile(assoc::MimeAppsFile());
    // endsWith shows that the restored JPEG line is the last content and that nothing of the class
    // follows it.
    EXPECT_TRUE(apps.endsWith("[Default Applications]\nimage/jpeg=other.desktop;\n")) << apps.toStdString();
    EXPECT_FALSE(apps.contains("TAVIXOculen5"));
    // The Added Associations section, which the class never wrote, survives unchanged.
    EXPECT_TRUE(apps.contains("[Added Associations]\nimage/png=gimp.desktop;\n")) << apps.toStdString();
    // Once restored, the back value is deleted, so a later undo cannot apply it twice.
    EXPECT_FALSE(registry::ValueExists(assoc::kBackKey, "image/jpeg"));
    EXPECT_EQ(a.ReadAssociations(items), Select(items, {}));
}

// GIF had an earlier default, which comes back. BMP was never touched. PNG had none, so its line
// disappears entirely instead of being left empty.
TEST_F(AssociationsTest, UnassociateAllLeavesOtherTypesAlone)
{
    WriteFile(assoc::MimeAppsFile(), "[Default Applications]\nimage/bmp=paint.desktop;\nimage/gif=old.desktop;\n");
    Handler("paint.desktop");
    Handler("old.desktop");
    assoc::TFileAssociations a(program);
    ASSERT_TRUE(a.AssociateExtension(QStringLiteral(".gif")));
    ASSERT_TRUE(a.AssociateExtension(QStringLiteral(".png")));
    EXPECT_EQ(QueryDefault(QStringLiteral("image/gif")), QLatin1String(assoc::kFileId));
    EXPECT_TRUE(a.UnassociateAll(items));
    EXPECT_EQ(QueryDefault(QStringLiteral("image/gif")), QStringLiteral("old.desktop"));
    EXPECT_EQ(QueryDefault(QStringLiteral("image/bmp")), QStringLiteral("paint.desktop"));
    EXPECT_FALSE(ReadFile(assoc::MimeAppsFile()).contains("image/png"));
    // An extension the desktop knows no type of cannot be associated.
    EXPECT_FALSE(a.AssociateExtension(QStringLiteral(".qls")));
}

// The same undo, reached through the program's command-line option instead of the class.
TEST_F(AssociationsTest, UnassociateAllOptionOfTheProgram)
{
    WriteFile(assoc::MimeAppsFile(), "[Default Applications]\nimage/png=old.desktop;\nimage/bmp=paint.desktop;\n");
    Handler("old.desktop");
    Handler("paint.desktop");
    assoc::TFileAssociations a(program);
    ASSERT_TRUE(a.AssociateExtension(QStringLiteral(".png")));
    ASSERT_TRUE(a.AssociateExtension(QStringLiteral(".jpg")));
    ASSERT_EQ(QueryDefault(QStringLiteral("image/png")), QLatin1String(assoc::kFileId));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVEK5_QUIT_AFTER_MS"), QStringLiteral("20000"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, {QStringLiteral("-UnassociateAll")});
    // The 30 s wait is longer than the 20000 ms value passed in the environment.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAll().toStdString();
    EXPECT_EQ(p.exitCode(), 0);

    // Without a reload, the back-key checks would read this process's stale copy of the store.
    registry::Reload(); // the program changed the store behind this process
    EXPECT_EQ(QueryDefault(QStringLiteral("image/png")), QStringLiteral("old.desktop"));
    EXPECT_EQ(QueryDefault(QStringLiteral("image/bmp")), QStringLiteral("paint.desktop"));
    EXPECT_FALSE(ReadFile(assoc::MimeAppsFile()).contains("TAVIXOculen5"));
    EXPECT_FALSE(registry::ValueExists(assoc::kBackKey, "image/png"));
}

// WriteDefaultIcon(3) must name a program icon file ending in _3.png that loads as an image; -1
// brings back the generic theme icon.
TEST_F(AssociationsTest, TheIconChoiceNamesAProgramIcon)
{
    assoc::TFileAssociations a(program);
    ASSERT_TRUE(a.WriteDefaultIcon(3));
    const QByteArray file = ReadFile(assoc::ApplicationsFolder() + QStringLiteral("/") + assoc::kFileId);
    const int at = int(file.indexOf("Icon="));
    ASSERT_GE(at, 0);
    // 5 skips "Icon="; the length runs to the newline. For "Icon=/x/a.png\n" at 0 this is mid(5,
    // 13-0-5) = "/x/a.png".
    const QString icon = QString::fromUtf8(file.mid(at + 5, file.indexOf('\n', at) - at - 5));
    EXPECT_TRUE(icon.endsWith(QStringLiteral("orvek5_3.png"))) << icon.toStdString();
    EXPECT_FALSE(QImage(icon).isNull());
    // The icon stays when the types change.
    ASSERT_TRUE(a.AssociateExtension(QStringLiteral(".png")));
    EXPECT_TRUE(ReadFile(assoc::ApplicationsFolder() + QStringLiteral("/") + assoc::kFileId)
                    .contains(("Icon=" + icon + "\n").toUtf8()));
    ASSERT_TRUE(a.WriteDefaultIcon(-1));
    EXPECT_TRUE(ReadFile(assoc::ApplicationsFolder() + QStringLiteral("/") + assoc::kFileId)
                    .contains("Icon=image-x-generic\n"));
}

TEST_F(AssociationsTest, ProgramNamesAreQuotedInTheCommand)
{
    // The path holds a space, quotes, a dollar sign and a percent sign, all of which the command
    // line treats specially.
    assoc::TFileAssociations a(QStringLiteral("/opt/my \"viewer\"/$HOME/100%/orvek5"));
    ASSERT_TRUE(a.WriteDefaultIcon(-1));
    const QByteArray file = ReadFile(assoc::ApplicationsFolder() + QStringLiteral("/") + assoc::kFileId);
    // In the file each quote and dollar sign is preceded by two backslashes: one escaping level
    // for the quoted argument and one for the string value. The percent sign is doubled so it is
    // not read as a field code.
    EXPECT_TRUE(file.contains("Exec=\"/opt/my \\\\\"viewer\\\\\"/\\\\$HOME/100%%/orvek5\" %f\n"))
        << file.toStdString();
    // A line break in the name would end the entry's line: refused.
    assoc::TFileAssociations bad(QStringLiteral("/opt/a\nExec=evil"));
    // A newline would start a new key line in the entry, so the write is refused and reports
    // false.
    EXPECT_FALSE(bad.WriteDefaultIcon(-1));
}

TEST_F(AssociationsTest, AnUnwritableListIsAFailure)
{
    // A folder where the list file should be: nothing can replace it.
    QDir().mkpath(assoc::MimeAppsFile());
    assoc::TFileAssociations a(program);
    EXPECT_FALSE(a.AssociateExtension(QStringLiteral(".png")));
    // SetUp's QFile::remove cannot delete a directory, so it is removed here for the cases that
    // follow.
    QDir(assoc::MimeAppsFile()).removeRecursively();
}

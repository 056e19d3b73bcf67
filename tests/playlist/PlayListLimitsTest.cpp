// Play-list files as outside input, read by the play list's own "Open
// List..." road: a count beyond what the file holds, entries longer than a
// path, lists that name each other over and over, and names made absolute
// as they are added.
#include "HostServices.h"
#include "TestSupport.h"
#include "QELConfig.h"
#include "windows/ListUnit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

TPlayListFileFacts PlainFacts()
{
    TPlayListFileFacts f;
    f.IsSupportedExtension = [](const QString&) { return true; };
    f.FormatNameOfName = [](const QString&) { return QStringLiteral("JPEG"); };
    f.FileRecord = [](const QString&, QString& type, int64_t& size, QDateTime&) {
        type = QStringLiteral("JPEG");
        size = 0;
    };
    return f;
}

void WriteAll(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray ListBytes(const QList<QByteArray>& entries, qint64 stated = -1)
{
    QByteArray b = "[Options]\r\nTavixOculen=5\r\nFiles=" +
                   QByteArray::number(stated < 0 ? entries.size() : stated) + "\r\n[Files]\r\n";
    for (int i = 0; i < entries.size(); ++i)
        b += "File" + QByteArray::number(i) + "=" + entries[i] + "\r\n";
    return b;
}

class PlayListLimitsTest : public ::testing::Test {
protected:
    PlayListLimitsTest() : dir(testsupport::MakeTempDir(QStringLiteral("limits")))
    {
        SetHostServices(&host);
        SetDefaultConfig(config);
        form = std::make_unique<TListForm>(nullptr, &config, PlainFacts());
    }
    ~PlayListLimitsTest() override
    {
        form.reset();
        SetHostServices(nullptr);
    }
    // "Open List..." with the file chosen in its dialog.
    void OpenList(const QString& file)
    {
        form->ChooseListToOpen = [file] { return file; };
        form->OpenList1Click();
    }

    FakeHostServices host;
    TQELConfig config;
    QString dir;
    std::unique_ptr<TListForm> form;
};

} // namespace

TEST_F(PlayListLimitsTest, TheCountIsBoundByWhatTheFileHolds)
{
    // A missing key still gives an empty entry, as lists have always read.
    const QString list = dir + QStringLiteral("/huge.qls");
    WriteAll(list, ListBytes({"a.jpg"}, 100000000));
    OpenList(list);
    const qint64 size = QFileInfo(list).size();
    EXPECT_LE(form->Count(), size / playlistfiles::TListLoader::kShortestEntryBytes);
    ASSERT_GE(form->Count(), 1);
    EXPECT_EQ(form->GetFile(0), dir + QStringLiteral("/a.jpg"));
    // A count the file can hold is taken as it stands.
    WriteAll(list, ListBytes({"a.jpg"}, 3));
    OpenList(list);
    EXPECT_EQ(form->Model().Paths(), (QStringList{dir + QStringLiteral("/a.jpg"), QString(), QString()}));
    // Counts below zero or beyond 32 bits add nothing.
    for (const char* count : {"-5", "99999999999999999999"}) {
        SCOPED_TRACE(count);
        WriteAll(list, "[Options]\r\nFiles=" + QByteArray(count) + "\r\n[Files]\r\nFile0=a.jpg\r\n");
        OpenList(list);
        EXPECT_EQ(form->Count(), 0);
    }
}

TEST_F(PlayListLimitsTest, EntriesLongerThanAPathAreRefusedWithAMessage)
{
    const QString list = dir + QStringLiteral("/long.qls");
    const int max = playlistfiles::TListLoader::kMaxEntryBytes;
    const QByteArray fits = "/" + QByteArray(max - 1, 'f');
    WriteAll(list, ListBytes({"first.jpg", QByteArray(1024 * 1024, 'm'), "/" + QByteArray(max, 'o'), fits,
                              "last.jpg"}));
    OpenList(list);
    // The megabyte line is no line of an INI file at all: its key is
    // missing, which reads as an empty entry.
    EXPECT_EQ(form->Model().Paths(), (QStringList{dir + QStringLiteral("/first.jpg"), QString(),
                                                  QString::fromLatin1(fits), dir + QStringLiteral("/last.jpg")}));
    ASSERT_EQ(host.warnings.size(), 1);
    EXPECT_TRUE(host.warnings[0].contains(QStringLiteral("long.qls"))) << host.warnings[0].toStdString();
    EXPECT_TRUE(host.warnings[0].contains(QStringLiteral("4096"))) << host.warnings[0].toStdString();
    EXPECT_TRUE(host.warnings[0].contains(QStringLiteral(": 2 entries"))) << host.warnings[0].toStdString();
    EXPECT_EQ(host.popups, host.warnings);
}

TEST_F(PlayListLimitsTest, ListsNamingEachOtherAddABoundedNumberOfEntries)
{
    // Seven small lists, each naming every other one ten ways: without a
    // bound this is more entries than any machine holds.
    const int lists = 7;
    for (int k = 0; k < lists; ++k) {
        QList<QByteArray> entries{"p" + QByteArray::number(k) + ".jpg"};
        for (int way = 0; way < 10; ++way)
            for (int other = 0; other < lists; ++other)
                if (other != k)
                    entries << "l" + QByteArray::number(other) + ".qls";
        WriteAll(dir + QStringLiteral("/l%1.qls").arg(k), ListBytes(entries));
    }
    OpenList(dir + QStringLiteral("/l0.qls"));
    EXPECT_GT(form->Count(), 1);
    EXPECT_LE(form->Count(), 1 + playlistfiles::TListLoader::kMaxIncludedEntries);
    ASSERT_EQ(host.warnings.size(), 1);
    EXPECT_TRUE(host.warnings[0].contains(QStringLiteral("l0.qls"))) << host.warnings[0].toStdString();
    // The list's own entries come first, and come whole.
    EXPECT_EQ(form->GetFile(0), dir + QStringLiteral("/p0.jpg"));
    // A list of its own size is read whole and says nothing.
    host.warnings.clear();
    WriteAll(dir + QStringLiteral("/small.qls"), ListBytes({"x.jpg", "l6.qls", "y.jpg"}));
    WriteAll(dir + QStringLiteral("/l6.qls"), ListBytes({"z.jpg"}));
    OpenList(dir + QStringLiteral("/small.qls"));
    EXPECT_EQ(form->Model().Paths(), (QStringList{dir + QStringLiteral("/x.jpg"), dir + QStringLiteral("/z.jpg"),
                                                  dir + QStringLiteral("/y.jpg")}));
    EXPECT_TRUE(host.warnings.isEmpty());
}

TEST_F(PlayListLimitsTest, ALoadShowsProgressAndStopsOnEsc)
{
    QList<QByteArray> entries;
    for (int i = 0; i < 2000; ++i)
        entries << "e" + QByteArray::number(i) + ".jpg";
    const QString list = dir + QStringLiteral("/progress.qls");
    WriteAll(list, ListBytes(entries));
    QStringList statuses;
    form->OnStatus = [&](QObject*, const QString& text) {
        statuses << text;
        // Esc while the list loads, as the window sees it.
        if (form->Model().Loading())
            form->Model().StopLoading();
    };
    OpenList(list);
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.first(), QStringLiteral("Loading list : 0%"));
    EXPECT_LT(form->Count(), 2000);
    // The next load runs to the end again.
    form->OnStatus = nullptr;
    OpenList(list);
    EXPECT_EQ(form->Count(), 2000);
}

TEST_F(PlayListLimitsTest, NamesAreMadeAbsoluteAsTheyAreAdded)
{
    // Typed relative to the working folder: the list, and the list file
    // saved from it, lead to the same file from anywhere.
    const QString work = testsupport::MakeTempDir(QStringLiteral("work"));
    QDir().mkpath(work + QStringLiteral("/pics"));
    WriteAll(work + QStringLiteral("/pics/b1.png"), "x");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    form->AddFile(QStringLiteral("pics/b1.png"));
    form->AddFile(QStringLiteral("./pics/../pics/b1.png"));
    form->InsertFile(QStringLiteral("pics/b1.png"), 0);
    form->AddFile(QStringLiteral("http://example.com/a.jpg"));
    form->AddDirectory(QStringLiteral("pics"));
    const QString listFile = dir + QStringLiteral("/saved.qls");
    form->ChooseListToSave = [listFile] { return listFile; };
    form->SaveList1Click();
    ASSERT_TRUE(QDir::setCurrent(before));
    const QString b1 = work + QStringLiteral("/pics/b1.png");
    EXPECT_EQ(form->Model().Paths(), (QStringList{b1, b1, b1, QStringLiteral("http://example.com/a.jpg"), b1}));
    TListForm other(nullptr, &config, PlainFacts());
    other.LoadList(listFile);
    EXPECT_EQ(other.Model().Paths(), form->Model().Paths());
    EXPECT_TRUE(QFileInfo::exists(other.GetFile(0)));
}

TEST_F(PlayListLimitsTest, NamesWithBlanksOrQuotesAtTheirEndsComeBackAsTheyWent)
{
    // The INI reader trims values and takes off one pair of quotes: "Save
    // List..." writes such names in quotes of their own.
    // Written relative to the list, they begin with the blank or the quote.
    const QStringList names{dir + QStringLiteral("/ends in a blank.jpg "), dir + QStringLiteral("/ starts with one.jpg"),
                            dir + QStringLiteral("/\"in quotes.jpg\""), dir + QStringLiteral("/'in single quotes.jpg'"),
                            dir + QStringLiteral("/plain.jpg"), dir + QStringLiteral("/ends in\u00a0")};
    for (const QString& n : names)
        form->Model().AppendEntries({form->Model().EntryFor(n)});
    const QString list = dir + QStringLiteral("/quoted.qls");
    for (const bool fullNames : {true, false}) {
        SCOPED_TRACE(fullNames);
        config.ListSaveFullName = fullNames;
        form->ChooseListToSave = [list] { return list; };
        form->SaveList1Click();
        TListForm other(nullptr, &config, PlainFacts());
        other.ChooseListToOpen = [list] { return list; };
        other.OpenList1Click();
        EXPECT_EQ(other.Model().Paths(), names);
    }
}

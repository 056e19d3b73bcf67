/*
 * Tests the opening controller together with its play list and image window, using fake host
 * services and a fresh temporary folder of three BMP pictures. The fixture installs the host
 * services and default settings, builds the window and controller around a shared settings object,
 * and makes the list's folder chooser return the test folder, so opening a folder needs no dialog.
 * Each test drives the controller's commands and reads the result from the window caption, the
 * status text or the list. Cases cover walking a sorted folder, a single file shown before its
 * folder is listed, dropped files, empty and one-entry lists, the slide interval text, an
 * unreachable address and Enter key handling.
 */
#include "shell/MainOpening.h"

#include "HostServices.h"
#include "QELConfig.h"
#include "windows/ListUnit.h"
#include "windows/ViewImageUnit.h"

#include "TestSupport.h"
#include "ViewSeen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QTreeView>

namespace {

class OpeningTest : public ::testing::Test {
protected:
    OpeningTest() : folder(testsupport::MakeTempDir(QStringLiteral("opening")))
    {
        SetHostServices(&host);
        SetDefaultConfig(config);
        view = std::make_unique<TViewImageForm>();
        view->FConfig = &config;
        opening = std::make_unique<TMainOpening>(nullptr, view.get(), &config);
        // Returning the test folder stands in for the folder dialog, so OpenDirectory1Click lists
        // it straight away.
        opening->List()->ChooseFolder = [this](const QString&) { return folder; };
        // Three pictures of different widths, named so that the natural
        // order differs from the plain text order.
        const int widths[] = {10, 20, 30};
        // Natural order is pic1, pic2, pic10 and text order is pic1, pic10, pic2; the widths make
        // pic1 30 pixels wide, pic2 20 and pic10 10.
        const char* names[] = {"pic10.bmp", "pic2.bmp", "pic1.bmp"};
        for (int i = 0; i < 3; ++i) {
            QImage img(widths[i], 8, QImage::Format_RGB888);
            img.fill(Qt::red);
            EXPECT_TRUE(img.save(folder + QLatin1Char('/') + QLatin1String(names[i]), "BMP"));
        }
    }
    // The controller holds a raw pointer to the window, so it is destroyed first, and host
    // services are removed only after both are gone.
    ~OpeningTest() override
    {
        opening.reset();
        view.reset();
        SetHostServices(nullptr);
    }

    // The file the image window's caption names; empty while none is shown.
    QString Shown() const { return testsupport::CaptionFile(*view); }

    FakeHostServices host;
    TQELConfig config;
    QString folder;
    std::unique_ptr<TViewImageForm> view;
    std::unique_ptr<TMainOpening> opening;
};

TEST_F(OpeningTest, OpenAFolderAndWalkIt)
{
    config.SortOnOpen = true;
    // Sort type 2 gives the natural order, as the walk below shows: pic1, pic2, pic10.
    config.ListSortType = 2;
    config.ListLoop = false;
    opening->List()->SetSortType(2);
    opening->List()->OpenDirectory1Click();
    ASSERT_EQ(opening->List()->Count(), 3);
    EXPECT_EQ(Shown(), QStringLiteral("pic1.bmp"));
    // 30 by 8 is pic1's size, confirming that the picture itself loaded and not just the caption.
    EXPECT_EQ(testsupport::StatusImageSize(*view), QSize(30, 8));
    opening->Next1Click();
    EXPECT_EQ(Shown(), QStringLiteral("pic2.bmp"));
    opening->Last1Click();
    EXPECT_EQ(Shown(), QStringLiteral("pic10.bmp"));
    // Position and count: the third of three entries.
    EXPECT_EQ(opening->GetPlayListPosition(), QStringLiteral("3/3"));
    opening->Next1Click(); // the end of a list that does not repeat
    EXPECT_EQ(Shown(), QStringLiteral("pic10.bmp"));
    opening->Prev1Click();
    EXPECT_EQ(Shown(), QStringLiteral("pic2.bmp"));
    opening->First1Click();
    EXPECT_EQ(Shown(), QStringLiteral("pic1.bmp"));
    EXPECT_EQ(opening->List()->windowTitle(), QStringLiteral("pic1.bmp"));
}

TEST_F(OpeningTest, SingleFileShowsBeforeItsFolderIsListed)
{
    TListForm* list = opening->List();
    int countWhenOpened = -1;
    // Records the list size at the first open, then opens the file as the controller would.
    list->OnOpenItem = [&](QObject*, const QString& path) {
        if (countWhenOpened < 0)
            countWhenOpened = list->Count();
        opening->PlayListOpenItem(path);
    };
    list->AddFile(folder + QStringLiteral("/pic2.bmp"));
    list->ExpandSingleFile();
    // A count of 1 at the open shows the picture was displayed before the other two files were
    // listed.
    EXPECT_EQ(countWhenOpened, 1);
    EXPECT_EQ(Shown(), QStringLiteral("pic2.bmp"));
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(list->GetCurrentFile(), folder + QStringLiteral("/pic2.bmp"));
}

TEST_F(OpeningTest, DroppedFilesAreSortedAndTheFirstDroppedIsShown)
{
    config.SortOnAdd = true;
    // Sort type 0 is plain text order, giving pic1, pic10, pic2, while the current entry stays the
    // first file dropped.
    config.ListSortType = 0;
    opening->WMDropFiles({folder + "/pic2.bmp", folder + "/pic10.bmp", folder + "/pic1.bmp"});
    TListForm* list = opening->List();
    EXPECT_EQ(list->Model().Paths(), (QStringList{folder + "/pic1.bmp", folder + "/pic10.bmp", folder + "/pic2.bmp"}));
    EXPECT_EQ(list->GetCurrentFile(), folder + QStringLiteral("/pic2.bmp"));
    EXPECT_EQ(Shown(), QStringLiteral("pic2.bmp"));
}

TEST_F(OpeningTest, NextWithOneEntryAndFirstOfAnEmptyListDoNothing)
{
    opening->First1Click();
    EXPECT_EQ(Shown(), QString());
    opening->List()->AddFile(folder + QStringLiteral("/pic1.bmp"));
    opening->Next1Click();
    EXPECT_EQ(Shown(), QString());
    opening->Play1Click(); // fewer than two entries: nothing starts
    EXPECT_FALSE(opening->ImageTimer.isActive());
}

TEST_F(OpeningTest, SlideIntervalText)
{
    // 90000 ms is 1 minute 30 seconds.
    opening->SetSlideInterval(90000);
    EXPECT_EQ(host.status, QStringLiteral("Image preview: 90000ms = 00:01:30"));
}

TEST_F(OpeningTest, UnreachableLocationIsReportedAndOpensNothing)
{
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails and
    // a warning names the socket error.
    opening->OpenFile(QStringLiteral("http://127.0.0.1:1/none.jpg"));
    EXPECT_EQ(Shown(), QString());
    ASSERT_FALSE(host.warnings.isEmpty());
    EXPECT_TRUE(host.warnings.last().startsWith(QStringLiteral("Error opening socket")));
}

} // namespace

TEST_F(OpeningTest, EnterOpensOnItsReleaseOnlyAfterItsPressInTheList)
{
    TListForm* list = opening->List();
    list->AddFile(folder + QStringLiteral("/pic1.bmp"));
    list->AddFile(folder + QStringLiteral("/pic2.bmp"));
    list->GotoIndex(1);
    int opened = 0;
    list->OnOpenItem = [&](QObject*, const QString&) { ++opened; };
    // Key events go straight to the list view, without focus handling.
    auto key = [&](QEvent::Type type) {
        QKeyEvent e(type, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(list->ListView, &e);
    };
    // Enter confirming a dialog (Add URL): only its release reaches the list.
    key(QEvent::KeyRelease);
    EXPECT_EQ(opened, 0);
    key(QEvent::KeyPress);
    key(QEvent::KeyRelease);
    EXPECT_EQ(opened, 1);
    key(QEvent::KeyRelease); // a second release without a press
    EXPECT_EQ(opened, 1);
}

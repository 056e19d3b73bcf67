// The slide-show player's state machine, ticked by hand on a fake play
// list and image window.
#include "Bitmap.h"
#include "windows/ImageTransitionClass.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTimer>

#include <cstring>

namespace {

class FakeHost : public TSlideShowHost {
public:
    QStringList files;         // the list
    QSet<QString> missing;     // entries whose file does not exist
    int current = 0;
    bool repeat = false;
    int endOfList = 0;
    QStringList opened, captions;
    TBitmap shown;
    int refreshes = 0;

    int Count() override { return int(files.size()); }
    QString GetNextFile() override
    {
        if (current + 1 >= files.size()) {
            if (!repeat)
                return QString();
            current = -1;
        }
        return files[++current];
    }
    int GetCurrentIndex() override { return current; }
    QString GetFile(int i) override { return i >= 0 && i < files.size() ? files[i] : QString(); }
    void DoEndOfList() override { ++endOfList; }
    void OpenFile(const QString& path) override { opened << path; }
    bool LoadImageInto(const QString& path, TBitmap& bitmap) override
    {
        // The picture's grey level is the entry's number.
        const int n = int(files.indexOf(path));
        TBitmap b(40, 30, pf24bit);
        for (int y = 0; y < 30; ++y)
            std::memset(b.ScanLine(y), 10 * (n + 1), 120);
        bitmap.Assign(b);
        return true;
    }
    void SetBitmap(const TBitmap& bitmap) override { shown.Assign(bitmap); }
    TBitmap* GetGraphic() override { return &shown; }
    void SetFileCaption(const QString& name) override { captions << name; }
    void RefreshView() override { ++refreshes; }
    bool FileExists(const QString& path) override { return !missing.contains(path); }
};

struct Player {
    QTimer imageTimer, stepTimer;
    FakeHost host;
    std::unique_ptr<TImageTransition> p;
    int stops = 0;
    Player()
    {
        // A bus with nobody on it: the music remote finds no player.
        p = std::make_unique<TImageTransition>(&imageTimer, QSize(0, 0), &host, &stepTimer,
                                               std::make_unique<TWinamp>(QDBusConnection(QStringLiteral("none"))));
        p->FOnStop = [this] { ++stops; };
        imageTimer.setInterval(1000);
    }
};

} // namespace

TEST(SlidePlayer, NormalShowsTheNextEntryAndStopsAtTheEnd)
{
    Player t;
    t.host.files = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    t.p->Start();
    EXPECT_TRUE(t.p->FPlaying);
    EXPECT_TRUE(t.imageTimer.isActive());
    EXPECT_EQ(t.host.opened, QStringList{QStringLiteral("b")}); // the entry after the selected one
    t.p->NextImage();
    EXPECT_EQ(t.host.opened.back(), QStringLiteral("c"));
    t.p->NextImage(); // the end of a list that does not repeat
    EXPECT_FALSE(t.p->FPlaying);
    EXPECT_FALSE(t.imageTimer.isActive());
    EXPECT_EQ(t.stops, 1);
}

TEST(SlidePlayer, RefusalsAndAnEndFoundAtOnce)
{
    Player empty;
    empty.p->Start();
    EXPECT_FALSE(empty.p->FPlaying);
    EXPECT_EQ(empty.host.endOfList, 1);

    Player one;
    one.host.files = {QStringLiteral("a")};
    one.p->FTransitionType = TImageTransition::ttSmooth;
    one.p->Start();
    EXPECT_FALSE(one.p->FPlaying);
    EXPECT_EQ(one.host.endOfList, 1);

    // Normal with the last entry selected: the first tick finds the end and
    // the show is over, not left running with the button showing idle.
    Player last;
    last.host.files = {QStringLiteral("a"), QStringLiteral("b")};
    last.host.current = 1;
    last.p->Start();
    EXPECT_FALSE(last.p->FPlaying);
    EXPECT_FALSE(last.imageTimer.isActive());
    EXPECT_EQ(last.stops, 1);
}

TEST(SlidePlayer, MissingFilesAreSkippedAndARepeatingListOfMissingFilesEnds)
{
    Player t;
    t.host.files = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    t.host.missing = {QStringLiteral("b"), QStringLiteral("d")};
    t.p->Start();
    EXPECT_EQ(t.host.opened, QStringList{QStringLiteral("c")});
    t.p->NextImage(); // only d is left and it is missing
    EXPECT_FALSE(t.p->FPlaying);

    Player none;
    none.host.files = {QStringLiteral("a"), QStringLiteral("b")};
    none.host.missing = {QStringLiteral("a"), QStringLiteral("b")};
    none.host.repeat = true;
    none.p->Start(); // one pass over the list, then the show ends
    EXPECT_FALSE(none.p->FPlaying);
    EXPECT_TRUE(none.host.opened.isEmpty());
}

TEST(SlidePlayer, TransitionsRunOnTheStepTimerAndResumeTheImageTimer)
{
    Player t;
    t.host.files = {QStringLiteral("a"), QStringLiteral("b")};
    t.p->FTransitionType = TImageTransition::ttSmooth;
    t.p->FStep = 5;
    t.p->Start();
    ASSERT_TRUE(t.p->FPlaying);
    // The selected entry first, framed to 4:3: 40 x 30 already is.
    EXPECT_EQ(QSize(t.host.shown.Width(), t.host.shown.Height()), QSize(40, 30));
    EXPECT_EQ(t.host.shown.ScanLine(0)[0], 10);
    EXPECT_TRUE(t.imageTimer.isActive());

    t.p->NextImage(); // towards "b", grey 20: two changing ticks of 5
    EXPECT_FALSE(t.imageTimer.isActive());
    EXPECT_TRUE(t.stepTimer.isActive());
    EXPECT_EQ(t.host.captions, QStringList{QStringLiteral("b")});
    int ticks = 0;
    while (t.stepTimer.isActive() && ticks < 100) {
        t.p->TransitionStep();
        ++ticks;
    }
    EXPECT_EQ(ticks, 4); // 15, 20, no change (answers 0), off
    EXPECT_EQ(t.host.shown.ScanLine(29)[119], 20);
    EXPECT_TRUE(t.imageTimer.isActive());

    // Stopping puts the real file back in the window: a fitted copy must
    // never be what a later save writes.
    t.p->Stop();
    EXPECT_EQ(t.host.opened, QStringList{QStringLiteral("b")});
    EXPECT_FALSE(t.stepTimer.isActive());
    EXPECT_FALSE(t.imageTimer.isActive());
}

TEST(SlidePlayer, AStepOfZeroStillEnds)
{
    Player t;
    t.host.files = {QStringLiteral("a"), QStringLiteral("b")};
    t.p->FTransitionType = TImageTransition::ttSlideLeft;
    t.p->FStep = 0; // "Step=256" in a list file
    t.p->Start();
    t.p->NextImage();
    int ticks = 0;
    while (t.stepTimer.isActive() && ticks < 1000) {
        t.p->TransitionStep();
        ++ticks;
    }
    EXPECT_LT(ticks, 1000);
    EXPECT_EQ(t.host.shown.ScanLine(0)[0], 20);
}

TEST(SlidePlayer, IntervalIsTheImageTimers)
{
    Player t;
    t.p->SetInterval(2500);
    EXPECT_EQ(t.p->GetInterval(), 2500);
    EXPECT_EQ(t.imageTimer.interval(), 2500);
}

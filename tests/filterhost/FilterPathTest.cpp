// The main form's filter path on a fake image window: conversion by code,
// the preview flag, modified flag, reopen, and failures that leave the
// image as it was.
#include "Bitmap.h"
#include "HostServices.h"
#include "PointListUnit.h"
#include "QELFilterUtils.h"
#include "formats/TavixGraph.h"
#include "shell/MainFilterPath.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <cstring>
#include <stdexcept>

namespace {

// Stands in for an image window: holds the bitmap and selection in memory and counts change and
// reopen calls so tests can check what the path did.
class FakeView : public IFilterPathView {
public:
    TBitmap* Graphic() override { return &image; }
    QString FileName() const override { return QStringLiteral("/tmp/pic.bmp"); }
    // An empty selection is reported as null, which the path reads as the whole image.
    const TPointList* SelectionPoints() const override { return selection.Empty() ? nullptr : &selection; }
    // Each reported change also marks the image modified; the convert-colours test overrides this
    // so that only the path itself can set the flag.
    void ImageChanged() override
    {
        ++changes;
        modified = true;
    }
    bool Modified() const override { return modified; }
    void SetModified(bool m) override { modified = m; }
    void ReopenImage() override { ++reopens; }

    TBitmap image;
    TPointList selection;
    bool modified = false;
    int changes = 0;
    int reopens = 0;
};

int gSeenBits = 0;
int32_t gAnswer = 0;
// Records the depth it was given (-1 with no bitmap), writes 0x33 into the first byte so tests can
// see whether its result was kept, and answers gAnswer.
int32_t RecordingFilter(FilterRecord* r)
{
    gSeenBits = r->bitmap ? r->bitmap->bitsPerPixel : -1;
    if (r->bitmap && r->bitmap->height > 0)
        std::memset(qelImageRow(r->bitmap, 0), 0x33, 1);
    return gAnswer;
}

// Writes into the image before throwing, so the test can check that the write is undone.
int32_t ThrowingFilter(FilterRecord* r)
{
    std::memset(qelImageRow(r->bitmap, 0), 0x77, 1);
    throw std::runtime_error("broken");
}

struct FilterPath : ::testing::Test {
    // The globals outlive each test, so they are reset here before every one.
    void SetUp() override
    {
        SetHostServices(&host);
        gAnswer = 0;
        gSeenBits = 0;
    }
    void TearDown() override { SetHostServices(nullptr); }

    // A 4 × 2 image; palette formats get either a grey palette or two colour entries, so
    // conversions have colours to work with.
    void MakeImage(TPixelFormat pf, bool grey = false)
    {
        TBitmap b(4, 2, pf);
        if (pf == pf8bit && grey)
            SetGreyPalette(b);
        else if (pf == pf8bit || pf == pf4bit || pf == pf1bit) {
            QelRGBQuad pal[2] = {{0, 0, 200, 0}, {10, 200, 0, 0}};
            b.SetColors(pal, 2);
        }
        view.image.Assign(b);
    }

    FilterHeader Header(uint32_t code, FilterParamList* params = nullptr, FilterProc fn = RecordingFilter)
    {
        return FilterHeader{sizeof(FilterHeader), "TEST_ID", "Test", fn, code, params, nullptr};
    }

    FakeHostServices host;
    FakeView view;
    TFilterManager manager;
    // Members are built in declaration order, so the path is built after the view and manager it
    // refers to.
    TMainFilterPath path{view, manager};
};

TEST_F(FilterPath, ConversionByPixelFormatCode)
{
    struct Case {
        uint32_t code;
        TPixelFormat from;
        bool grey;
        int seen;
    };
    // Code is the header's pixel-format field and seen the depth the filter receives: 777 keeps an
    // 8-bit image but turns a 4-bit one into 24, 666 keeps grey 8-bit but turns colour 8-bit into
    // 24, and 0 passes the image as it is.
    const Case cases[] = {
        {8, pf1bit, false, 8},    {24, pf8bit, false, 24},  {777, pf8bit, false, 8}, {777, pf4bit, false, 24},
        {666, pf8bit, false, 24}, {666, pf8bit, true, 8},   {888, pf24bit, false, 8}, {0, pf4bit, false, 4},
        {32, pf8bit, false, 8},   {111, pf24bit, false, 1}, {4, pf24bit, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " from " << PixelFormatBits(c.from));
        MakeImage(c.from, c.grey);
        FilterHeader h = Header(c.code);
        EXPECT_EQ(path.RunFilter(&h), 0);
        EXPECT_EQ(gSeenBits, c.seen);
    }
}

TEST_F(FilterPath, KindFlagsDecideModifiedAndReopen)
{
    FilterParamList list{};
    // Kind 0 marks the image modified, 512 leaves it unmarked, and 256 leaves it unmarked but
    // reopens it from file.
    for (uint32_t kind : {0u, 512u, 256u}) {
        SCOPED_TRACE(kind);
        MakeImage(pf24bit);
        view.modified = false;
        view.reopens = 0;
        list.ParamFlags = kind;
        FilterHeader h = Header(0, &list);
        EXPECT_EQ(path.RunFilter(&h), 0);
        EXPECT_EQ(view.modified, kind == 0);
        EXPECT_EQ(view.reopens, kind == 256 ? 1 : 0);
        // In every kind the filter's write is kept in the view's image.
        EXPECT_EQ(view.image.ScanLine(0)[0], 0x33);
    }
    // Without its dialog the kind counts as 0: marked modified, no reopen.
    MakeImage(pf24bit);
    view.modified = false;
    view.reopens = 0;
    list.ParamFlags = 256;
    FilterHeader h = Header(0, &list);
    EXPECT_EQ(path.RunFilterCopy(&h), 0);
    EXPECT_TRUE(view.modified);
    EXPECT_EQ(view.reopens, 0);
    // The copy run only treats the kind as 0; the stored flags are left as they were.
    EXPECT_EQ(list.ParamFlags, 256u);
}

TEST_F(FilterPath, PreviewDialogOnlyWhenKindAsksAndNotForCopy)
{
    int shown = 0;
    bool apply = true;
    // Counts the times the dialog is shown, checks it gets the header's caption, and answers with
    // apply, which the test flips later.
    path.SetPreviewDialog([&](TBitmap&, FilterProc, FilterParamList*, const QString& caption) {
        ++shown;
        EXPECT_EQ(caption, QStringLiteral("Test"));
        return apply;
    });
    FilterParamList list{};
    // Kind 1 asks for the preview dialog.
    list.ParamFlags = 1;
    FilterHeader h = Header(0, &list);
    MakeImage(pf24bit);
    EXPECT_EQ(path.RunFilter(&h), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(path.RunFilterCopy(&h), 0);
    // The copy run skips the dialog even though the kind asks for it.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(path.RunFilter(&h), 0); // the copy did not change the stored kind
    EXPECT_EQ(shown, 2);
    apply = false;
    MakeImage(pf24bit);
    view.modified = false;
    // A declined dialog answers 1, leaves the first byte at 0 instead of the filter's 0x33, and
    // does not mark the image modified.
    EXPECT_EQ(path.RunFilter(&h), 1);
    EXPECT_EQ(view.image.ScanLine(0)[0], 0);
    EXPECT_FALSE(view.modified);
}

TEST_F(FilterPath, RefusedOrRaisingFilterLeavesImageAsItWas)
{
    for (bool raise : {false, true}) {
        SCOPED_TRACE(raise);
        MakeImage(pf8bit); // converted to 24 bits for the filter, then put back
        view.modified = false;
        host.warnings.clear();
        gAnswer = 1;
        // gAnswer 1 makes the recording filter refuse; the throwing filter fails by exception, and
        // both must take the same way out.
        FilterHeader h = Header(24, nullptr, raise ? ThrowingFilter : RecordingFilter);
        EXPECT_EQ(path.RunFilter(&h), 1);
        EXPECT_EQ(view.image.BitsPerPixel(), 8);
        EXPECT_EQ(view.image.ScanLine(0)[0], 0);
        EXPECT_FALSE(view.modified);
        // Exactly one warning per failed run, and the busy state is cleared even after the
        // exception.
        EXPECT_EQ(host.warnings, QStringList{QStringLiteral("Error during filter execution")});
        EXPECT_FALSE(host.busy);
    }
}

TEST_F(FilterPath, ManagerLogsOnlyWhenFilterAnsweredZero)
{
    // With a runner set, ExecuteFilter runs through this path on the fake view's image.
    manager.SetRunner(&path);
    MakeImage(pf24bit);
    view.image.ScanLine(0)[0] = 10;
    EXPECT_EQ(manager.ExecuteFilter(QStringLiteral("QEL_COLOR_NEGATIVE")), 0);
    // The negative turns 10 into 255 - 10 = 245.
    EXPECT_EQ(view.image.ScanLine(0)[0], 245);
    EXPECT_EQ(host.log, QStringList{QStringLiteral("Filter: QEL_COLOR_NEGATIVE")});
    EXPECT_TRUE(view.modified);
    // One run opens and closes one busy bracket.
    EXPECT_EQ(host.busyBrackets, 1);

    // A built-in filter that refuses (the depth filter's list holds no
    // depth until a caller sets one): no log, image as it was.
    host.log.clear();
    view.modified = false;
    EXPECT_EQ(manager.ExecuteFilter(QStringLiteral("QEL_COLOR_DEPTH")), 1);
    EXPECT_TRUE(host.log.isEmpty());
    EXPECT_EQ(view.image.ScanLine(0)[0], 245);
    EXPECT_FALSE(view.modified);
    EXPECT_EQ(manager.ExecuteFilter(QStringLiteral("NO_SUCH_FILTER")), 1);
    EXPECT_TRUE(host.log.isEmpty());
}

TEST_F(FilterPath, SelectionReachesTheFilter)
{
    manager.SetRunner(&path);
    MakeImage(pf24bit);
    view.selection.AddPoint(2, 1); // unsorted: the path sorts a copy
    view.selection.AddPoint(3, 0);
    view.selection.AddPoint(1, 1);
    EXPECT_EQ(manager.ExecuteFilter(QStringLiteral("QEL_COLOR_NEGATIVE")), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(view.image.ScanLine(y)[3 * x], ((y == 1 && x >= 1 && x <= 2) || (y == 0 && x == 3)) ? 255 : 0) << x << "," << y;
}

TEST_F(FilterPath, RecordRoadLogsOnlySuccess)
{
    MakeImage(pf24bit);
    // The record road works on bare handles: they are moved out of the bitmap into the record here
    // and attached back after the runs.
    FilterRecord r{};
    InitFilterRecord(&r);
    r.fileName = "a.png";
    r.bitmap = view.image.ReleaseHandle();
    r.palette = view.image.ReleasePalette();
    EXPECT_EQ(manager.ExecuteOnRecord(QStringLiteral("QEL_COLOR_NEGATIVE"), &r), 0);
    // The depth filter refuses and the unknown identifier fails; neither adds a log line.
    EXPECT_EQ(manager.ExecuteOnRecord(QStringLiteral("QEL_COLOR_DEPTH"), &r), 1);
    EXPECT_EQ(manager.ExecuteOnRecord(QStringLiteral("NOPE"), &r), 1);
    view.image.AttachHandles(r.bitmap, r.palette);
    EXPECT_EQ(host.log, QStringList{QStringLiteral("Filter: QEL_COLOR_NEGATIVE Image: a.png")});
    // The pixel keeps the negative's 255 since the refusals after it changed nothing.
    EXPECT_EQ(view.image.ScanLine(0)[0], 255);
}

TEST_F(FilterPath, EmptyImageRunsNothing)
{
    FilterHeader h = Header(0);
    // A sentinel: if it is still 99 afterwards, the filter was never called.
    gSeenBits = 99;
    EXPECT_EQ(path.RunFilter(&h), 1);
    EXPECT_EQ(path.RunFilter(nullptr), 1);
    EXPECT_EQ(path.RunFilterCopy(nullptr), 1);
    EXPECT_EQ(gSeenBits, 99);
}

// The "Convert Colors" menu commands run the depth filter like any
// filter: one busy bracket ending with the end text, the image marked
// modified, the depth changed.
TEST(ConvertColorsMenu, CommandsRunThroughTheFilterRoad)
{
    // Counts each end of a busy state, so the test can check that every command ends its bracket
    // once.
    struct Host : FakeHostServices {
        void EndBusy() override
        {
            FakeHostServices::EndBusy();
            ++endTexts;
        }
        int endTexts = 0;
    } host;
    // An image window whose repaint does not by itself mark the image.
    struct View : FakeView {
        // Counts the change without marking the image, so the modified check below proves the path
        // marked it.
        void ImageChanged() override { ++changes; }
    } view;
    SetHostServices(&host);
    TFilterManager manager;
    TMainFilterPath path{view, manager};
    QMenu menu;
    std::map<QString, QAction*> actions;
    AddConvertColorsMenu(&menu, path, actions);
    const std::pair<const char*, int> cases[] = {
        {"-> Grey (8bit)", 8}, {"-> 256c (8bit)", 8}, {"-> 16c (4bit)", 4}, {"-> 2c (1bit)", 1},
        {"-> Mono (1bit)", 1}, {"-> 16M RGB (24bit)", 24}, {"-> RGBA (32bit)", 32},
    };
    for (const auto& [caption, bits] : cases) {
        SCOPED_TRACE(caption);
        view.image.Assign(TBitmap(4, 2, pf24bit));
        // The 24-bit command starts from an 8-bit image so that it has a conversion to do.
        if (bits == 24)
            view.image.SetPixelFormat(pf8bit);
        view.modified = false;
        const int brackets = host.busyBrackets;
        const int ends = host.endTexts;
        ASSERT_TRUE(actions.count(QString::fromUtf8(caption)));
        actions[QString::fromUtf8(caption)]->trigger();
        EXPECT_EQ(view.image.BitsPerPixel(), bits);
        EXPECT_TRUE(view.modified);
        EXPECT_EQ(host.busyBrackets, brackets + 1);
        // Each command adds one busy bracket and one end, and leaves the host not busy.
        EXPECT_EQ(host.endTexts, ends + 1);
        EXPECT_FALSE(host.busy);
    }
    SetHostServices(nullptr);
}

} // namespace

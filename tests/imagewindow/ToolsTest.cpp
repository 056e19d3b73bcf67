// The image window's mouse tools under the offscreen platform, driven by
// synthesised mouse and key events: the tool table from menu and keys,
// rectangle drags at several zooms with the negative filter working only
// inside, the other selection tools, the zoom tool's clicks and drags, the
// pointer, the colour picker and the ruler.
#include "Bitmap.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "ViewSeen.h"
#include "formats/TavixGraph.h"
#include "processing/TavixFilterManager.h"
#include "shell/MainFilterPath.h"
#include "shell/MainSelection.h"
#include "QELConfig.h"
#include "windows/ImageView.h"
#include "windows/ViewImageUnit.h"
#include "windows/selection.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

namespace {

// Every pixel different: blue = x, green = y, red = x ^ y.
void FillPattern(TBitmap& b)
{
    // Each 24-bit row stores blue, green and red bytes per pixel; uint8_t wraps values past 255.
    // Pixel (10,7) holds 10, 7 and 13.
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x) {
            row[3 * x] = uint8_t(x);
            row[3 * x + 1] = uint8_t(y);
            row[3 * x + 2] = uint8_t((x ^ y) & 0xFF);
        }
    }
}

} // namespace

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The C locale fixes the decimal point in status texts such as "[1.67]" and "50.00".
        QLocale::setDefault(QLocale::c());
        SetDefaultConfig(config);
        // Services are set before the form exists, and TearDown destroys the form before clearing
        // them, so the form never runs without them.
        SetHostServices(&host);
        form = std::make_unique<TViewImageForm>();
        form->FConfig = &config;
        form->resize(900, 700);
        // The window is shown and activated so it takes key events under the offscreen platform.
        form->show();
        form->activateWindow();
        Settle();
    }
    void TearDown() override
    {
        form.reset();
        SetHostServices(nullptr);
    }
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    void Load(int w, int h, int step)
    {
        TBitmap b(w, h, pf24bit);
        FillPattern(b);
        // Both fit modes are turned off before the bitmap is set, so the requested zoom step
        // holds. Scrolling to the top left gives At a known origin.
        form->FitZoomToSCREEN1->setChecked(false);
        form->FitImageToWindow1->setChecked(false);
        form->SetBitmap(b);
        form->SetZoom(step);
        ASSERT_EQ(CaptionStep(*form), step);
        form->ScrollBox->SetHorzPosition(0);
        form->ScrollBox->SetVertPosition(0);
        Settle();
    }
    QWidget* Viewport() const { return form->ScrollBox->viewport(); }
    // The client point at the centre of an image pixel.
    QPointF At(QPoint pixel) const
    {
        // k = 2^step screen pixels per image pixel, and half = floor(k/2) aims at the centre of
        // that square. At step 2, pixel (10,7) maps to origin + (42,30); at step 0, k is 1 and
        // half is 0.
        const double k = std::ldexp(1.0, CaptionStep(*form));
        const QPoint o = form->ScrollBox->ImageOrigin();
        const double half = std::floor(k / 2);
        return QPointF(o.x() + pixel.x() * k + half, o.y() + pixel.y() * k + half);
    }
    void Mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Events go straight to the viewport, bypassing the window system; the global position is
        // derived from the same viewport point.
        QMouseEvent e(type, pos, Viewport()->mapToGlobal(pos), button, buttons, mods);
        QApplication::sendEvent(Viewport(), &e);
    }
    void Press(QPointF p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonPress, p, b, b, m);
    }
    void MoveTo(QPointF p, Qt::MouseButtons held = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        Mouse(QEvent::MouseMove, p, Qt::NoButton, held, m);
    }
    void Release(QPointF p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonRelease, p, b, Qt::NoButton, m);
    }
    // A midpoint move between press and release gives tools a drag path instead of a single jump.
    void Drag(QPointF from, QPointF to, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        Press(from, b, m);
        MoveTo((from + to) / 2, b, m);
        MoveTo(to, b, m);
        Release(to, b, m);
    }
    void Key(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Letters and digits carry lower-case text, as a keyboard gives, even with Shift; with
        // Ctrl, or for other keys, the text is empty. Each key sends a press and then a release.
        const bool printable = (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
        const QString text = printable && !(mods & Qt::ControlModifier) ? QKeySequence(key).toString().toLower()
                                                                        : QString();
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(target, &release);
    }
    // The tool items lead the Tools menu.
    QAction* Item(int row) const { return form->ToolsMenu->actions().value(row); }
    // The tool whose item is checked; -1 when none is.
    int CheckedTool() const
    {
        // Only the first nine items are tools; in the table below their order runs from Zoom to
        // Ellipse Select.
        for (int i = 0; i < 9; ++i)
            if (Item(i)->isChecked())
                return i;
        return -1;
    }

    TQELConfig config;
    FakeHostServices host;
    std::unique_ptr<TViewImageForm> form;
};

TEST_F(ToolsTest, MenuLetterDigitAndExtraKeysGiveTheSameState)
{
    ASSERT_TRUE(form->isActiveWindow()) << "the offscreen window must be active for its keys";
    struct Row {
        const char* status;
        std::vector<int> keys;
        Qt::CursorShape shape;
    } rows[9] = {
        {"Zoom", {Qt::Key_Z, Qt::Key_1}, Qt::BitmapCursor},
        {"Hand Move", {Qt::Key_H, Qt::Key_2}, Qt::OpenHandCursor},
        {"Pointer", {Qt::Key_P, Qt::Key_3}, Qt::CrossCursor},
        {"Line Length", {Qt::Key_D, Qt::Key_4}, Qt::CrossCursor},
        {"Color Picker", {Qt::Key_C, Qt::Key_5}, Qt::PointingHandCursor},
        {"Select Rectangle", {Qt::Key_S, Qt::Key_6, Qt::Key_M}, Qt::CrossCursor},
        {"Free Hand Select", {Qt::Key_F, Qt::Key_7, Qt::Key_L}, Qt::CrossCursor},
        {"Poligon Select", {Qt::Key_O, Qt::Key_8}, Qt::CrossCursor},
        {"Ellipse Select", {Qt::Key_E, Qt::Key_9}, Qt::CrossCursor},
    };
    // The current tool's item must be both checked and disabled, with every other item unchecked
    // and enabled. Status field 2 must name the tool, and the viewport cursor must match.
    auto check = [this, &rows](int r) {
        EXPECT_EQ(CheckedTool(), r);
        EXPECT_EQ(form->StatusText(2), QString::fromLatin1(rows[r].status));
        EXPECT_EQ(Viewport()->cursor().shape(), rows[r].shape);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(Item(i)->isChecked(), i == r) << i;
            EXPECT_EQ(Item(i)->isEnabled(), i != r) << i;
        }
    };
    // Zoom is the starting tool.
    check(0);
    for (int r = 8; r >= 0; --r) {
        SCOPED_TRACE(rows[r].status);
        // From the menu, after another tool.
        form->SelectTool((r + 1) % 9);
        Item(r)->trigger();
        check(r);
        for (int key : rows[r].keys) {
            form->SelectTool((r + 4) % 9);
            Key(form->ScrollBox, key);
            check(r);
            // A letter held with Shift is the same key.
            if (key >= Qt::Key_A && key <= Qt::Key_Z) {
                form->SelectTool((r + 4) % 9);
                Key(form->ScrollBox, key, Qt::ShiftModifier);
                check(r);
            }
        }
    }
    // Keys with Ctrl are not the window's.
    form->SelectTool(0);
    Key(form->ScrollBox, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(CheckedTool(), 0);
}

TEST_F(ToolsTest, ToolLettersGoToAFocusedTextField)
{
    // A focused line edit in the top dock panel must take tool letters and digits as text. Delete,
    // at the end of "h3", changes nothing, and the tool stays Zoom.
    auto* edit = new QLineEdit(form->TopDockPanel);
    form->TopDockPanel->layout()->addWidget(edit);
    form->TopDockPanel->show();
    edit->show();
    edit->setFocus();
    Settle();
    ASSERT_TRUE(edit->hasFocus());
    form->SelectTool(0);
    Key(edit, Qt::Key_H);
    Key(edit, Qt::Key_3);
    Key(edit, Qt::Key_Delete);
    EXPECT_EQ(CheckedTool(), 0);
    EXPECT_EQ(edit->text(), QStringLiteral("h3"));
    // Away from the field the same letter picks the tool.
    form->ScrollBox->setFocus();
    Key(form->ScrollBox, Qt::Key_H);
    EXPECT_EQ(CheckedTool(), 1);
}

TEST_F(ToolsTest, RectangleDragAtZoomOneAndFourAndTheNegativeFilterInside)
{
    // The negative filter is found by name in the filter manager.
    const FilterHeader* negative = FilterManager().FindFilter(QStringLiteral("QEL_COLOR_NEGATIVE"));
    ASSERT_NE(negative, nullptr);
    struct Case {
        int step;
        int w, h;
        QPoint scroll;
        QPoint from, to;   // image pixels dragged between
        QPoint first, last; // the selection's corners
        const char* status;
    } cases[] = {
        {0, 200, 150, {0, 0}, {10, 8}, {30, 20}, {10, 8}, {30, 20},
         "(10,8) -> (30,20) = (20 x 12) [1.67] use Shift to lock ratio and Ctrl to move"},
        {0, 200, 150, {0, 0}, {40, 30}, {12, 5}, {12, 5}, {40, 30},
         "(40,30) -> (12,5) = (28 x 25) [1.12] use Shift to lock ratio and Ctrl to move"},
        {2, 300, 200, {100, 60}, {40, 30}, {70, 50}, {40, 30}, {70, 50},
         "(40,30) -> (70,50) = (30 x 20) [1.50] use Shift to lock ratio and Ctrl to move"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Load(c.w, c.h, c.step);
        form->ScrollBox->SetHorzPosition(c.scroll.x());
        form->ScrollBox->SetVertPosition(c.scroll.y());
        Settle();
        Key(form->ScrollBox, Qt::Key_S);
        ASSERT_EQ(CheckedTool(), 5);
        Press(At(c.from));
        MoveTo(At((c.from + c.to) / 2));
        MoveTo(At(c.to));
        EXPECT_EQ(form->StatusText(2), QString::fromLatin1(c.status));
        // Status field 1 shows the pointer's pixel, each coordinate padded to width 3.
        EXPECT_EQ(form->StatusText(1), QString::asprintf("(%3d,%3d)", c.to.x(), c.to.y()));
        Release(At(c.to));
        Settle();
        ASSERT_NE(form->SelectionPixels(), nullptr);
        const TRect b = form->SelectionPixels()->GetBounds();
        EXPECT_EQ(b, (TRect{c.first.x(), c.first.y(), c.last.x(), c.last.y()}));
        // SelectionRect is sized last minus first, one less than the inclusive bounds. The first
        // case gives 20 x 12 while 21 x 13 pixels are selected.
        EXPECT_EQ(form->SelectionRect(), QRect(c.first, QSize(c.last.x() - c.first.x(), c.last.y() - c.first.y())));

        // Modify's road: the filter path of the main form over this window.
        TBitmap before;
        before.Assign(*form->GetGraphic());
        // The filter runs through the same view and path the main form uses; a return of 0 is the
        // expected outcome.
        auto view = MakeImageWindowFilterView([this] { return form.get(); });
        TMainFilterPath path(*view);
        ASSERT_EQ(path.RunFilter(negative), 0);
        const TBitmap& after = *form->GetGraphic();
        int inverted = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const bool inside = x >= c.first.x() && x <= c.last.x() && y >= c.first.y() && y <= c.last.y();
                const TColor was = before.Pixel(x, y), now = after.Pixel(x, y);
                if (inside) {
                    // Inside the bounds every pixel must become its 24-bit complement; outside,
                    // every pixel must be unchanged.
                    ASSERT_EQ(now, (~was) & 0xFFFFFF) << x << "," << y;
                    ++inverted;
                } else {
                    ASSERT_EQ(now, was) << x << "," << y;
                }
            }
        // The inclusive bounds decide the count: (20+1) * (12+1) = 273 in the first case.
        EXPECT_EQ(inverted, (c.last.x() - c.first.x() + 1) * (c.last.y() - c.first.y() + 1));
        EXPECT_TRUE(AsksToSaveChanges(*form));
        // The modified flag is cleared, so the next case's Load starts from an unmodified image.
        view->SetModified(false);
    }
}

TEST_F(ToolsTest, DragsPastTheImageEdgeAreClippedAndEmptyRectanglesSelectNothing)
{
    Load(120, 90, 0);
    form->SelectTool(5);
    // From inside to far beyond the bottom-right corner of the image.
    Press(At({100, 70}));
    // At zoom 1 the release lands 5000 pixels past the image. The bounds clip to its last pixel
    // (119,89), and SelectionRect is 19 x 19.
    MoveTo(At({100, 70}) + QPointF(5000, 5000));
    Release(At({100, 70}) + QPointF(5000, 5000));
    ASSERT_NE(form->SelectionPixels(), nullptr);
    EXPECT_EQ(form->SelectionPixels()->GetBounds(), (TRect{100, 70, 119, 89}));
    EXPECT_EQ(form->SelectionRect(), QRect(100, 70, 19, 19));

    // A line, or a click, leaves no selection.
    for (QPoint to : {QPoint(40, 10), QPoint(10, 10), QPoint(10, 60)}) {
        Press(At({10, 10}));
        MoveTo(At(to));
        Release(At(to));
        EXPECT_EQ(form->SelectionPixels(), nullptr) << to.x() << "," << to.y();
        EXPECT_TRUE(form->SelectionRect().isEmpty());
    }
    // Delete clears a selection.
    Drag(At({5, 5}), At({50, 40}));
    ASSERT_NE(form->SelectionPixels(), nullptr);
    Key(form->ScrollBox, Qt::Key_Delete);
    EXPECT_EQ(form->SelectionPixels(), nullptr);
    // Once the selection is gone, the information text reports a zero size.
    EXPECT_NE(form->SelectionInfoText().indexOf(QStringLiteral("Selection Size: [0 * 0] pixels")), -1);
}

TEST_F(ToolsTest, FreeHandEllipseAndPolygonSelections)
{
    // Step 1 shows each image pixel as a 2 x 2 square.
    Load(160, 120, 1);
    // Free hand: a triangle drawn with the button held.
    form->SelectTool(6);
    Press(At({20, 20}));
    MoveTo(At({60, 20}));
    MoveTo(At({40, 50}));
    Release(At({40, 50}));
    ASSERT_NE(form->SelectionPixels(), nullptr);
    EXPECT_EQ(form->SelectionPixels()->GetBounds(), (TRect{20, 20, 60, 50}));
    EXPECT_EQ(form->StatusText(2),
              QStringLiteral("(20,20) -> (60,50) = (40 x 30) [1.33] use Shift to lock ratio and Ctrl to move"));

    // Ellipse: centre, then the radius corner.
    form->SelectTool(8);
    EXPECT_NE(form->SelectionPixels(), nullptr) << "a tool start keeps the old selection until its press";
    Press(At({50, 50}));
    MoveTo(At({44, 60}));
    // For centre (50,50) and pointer (44,60), a = |44-50| = 6 and b = |60-50| = 10. The bounds are
    // 50±6 by 50±10, that is 44..56 by 40..60.
    EXPECT_EQ(form->StatusText(2), QStringLiteral("c:(50,50) a:6 b:10"));
    Release(At({44, 60}));
    ASSERT_NE(form->SelectionPixels(), nullptr);
    EXPECT_EQ(form->SelectionPixels()->GetBounds(), (TRect{44, 40, 56, 60}));
    // Flat or clicked ellipses leave nothing.
    for (QPoint to : {QPoint(70, 50), QPoint(50, 50)}) {
        Drag(At({50, 50}), At(to));
        EXPECT_EQ(form->SelectionPixels(), nullptr);
    }

    // Polygon: three clicks, the last a double-click.
    form->SelectTool(7);
    auto click = [this](QPoint p) {
        Press(At(p));
        Release(At(p));
    };
    click({10, 10});
    // Moving with no button held after the first click shows the pending edge in the status.
    MoveTo(At({30, 10}), Qt::NoButton);
    EXPECT_EQ(form->StatusText(2), QStringLiteral("(10,10) -> (30,10)"));
    click({30, 10});
    click({20, 40});
    // As with a real double-click, the press and release at (20,40) come first; the double-click
    // then ends the polygon and leaves the selector inactive.
    Mouse(QEvent::MouseButtonDblClick, At({20, 40}), Qt::LeftButton, Qt::LeftButton);
    Release(At({20, 40}));
    EXPECT_FALSE(form->PoligonSelector.Active);
    ASSERT_NE(form->SelectionPixels(), nullptr);
    EXPECT_EQ(form->SelectionPixels()->GetBounds(), (TRect{10, 10, 30, 40}));
    // The vertices, closed once, as a selection file would keep them.
    EXPECT_EQ(form->ChainCodeSelector.Code.Vertices.Points(),
              (std::vector<TPoint>{{10, 10}, {30, 10}, {20, 40}, {10, 10}}));
}

TEST_F(ToolsTest, SelectionsFromListsAreClippedToTheImage)
{
    Load(50, 40, 0);
    TPointList pixels;
    for (TPoint p : {TPoint{-10, 5}, TPoint{70, 5}, TPoint{20, -3}, TPoint{20, 90}, TPoint{10, 30}})
        pixels.AddPoint(p);
    // Points left or right of the image are clamped to columns 0 and 49 and keep their row. Points
    // above or below are dropped, so (20,-3) and (20,90) vanish.
    form->SetChainSelection(pixels);
    ASSERT_NE(form->SelectionPixels(), nullptr);
    EXPECT_EQ(form->SelectionPixels()->Points(), (std::vector<TPoint>{{0, 5}, {49, 5}, {10, 30}}));
    TPointList vertices;
    for (TPoint p : {TPoint{-10, -10}, TPoint{100, 0}, TPoint{10, 100}})
        vertices.AddPoint(p);
    // Vertices far outside still give a selection clipped to the whole 50 x 40 image, and
    // SelectionRect is 49 x 39.
    form->SetPolygonSelection(vertices);
    EXPECT_EQ(form->SelectionPixels()->GetBounds(), (TRect{0, 0, 49, 39}));
    EXPECT_EQ(form->SelectionRect(), QRect(0, 0, 49, 39));
}

TEST_F(ToolsTest, ZoomToolClicksDragsAndButtons)
{
    Load(400, 300, 0);
    form->SelectTool(0);
    struct Case {
        const char* name;
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        QPointF travel;
        int stepChange;
    } cases[] = {
        {"left click zooms in", Qt::LeftButton, Qt::NoModifier, {0, 0}, +1},
        {"short left drag is a click", Qt::LeftButton, Qt::NoModifier, {3, 2}, +1},
        {"alt left click zooms out", Qt::LeftButton, Qt::AltModifier, {0, 0}, -1},
        {"right click zooms out", Qt::RightButton, Qt::NoModifier, {0, 0}, -1},
        {"short right drag zooms out", Qt::RightButton, Qt::NoModifier, {2, 3}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reloads at step 1, so a change of one step either way is visible. A travel of
        // 3 by 2 screen pixels still counts as a click.
        Load(400, 300, 1);
        const QPointF p = At({100, 80});
        Drag(p, p + c.travel, c.button, c.mods);
        EXPECT_EQ(CaptionStep(*form), 1 + c.stepChange);
    }
    // The middle button returns to 1:1.
    Load(400, 300, 2);
    // The middle button returns to step 0 from step 2.
    Press(At({10, 10}), Qt::MiddleButton);
    Release(At({10, 10}), Qt::MiddleButton);
    EXPECT_EQ(CaptionStep(*form), 0);

    // A long left drag pans without zooming.
    Load(400, 300, 2);
    form->ScrollBox->SetHorzPosition(200);
    form->ScrollBox->SetVertPosition(200);
    const QPointF start(300, 300);
    // Dragging by (-60,-40) screen pixels moves the scroll positions by +60 and +40, from 200 to
    // 260 and 240. The zoom stays put and no override cursor is left.
    Drag(start, start + QPointF(-60, -40));
    EXPECT_EQ(CaptionStep(*form), 2);
    EXPECT_EQ(form->ScrollBox->HorzPosition(), 260);
    EXPECT_EQ(form->ScrollBox->VertPosition(), 240);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A right drag zooms to the rectangle (zooming at least one step).
    Load(400, 300, 0);
    // A right drag at step 0 shows the usual rectangle status. On release it zooms in, and the
    // rectangle is cleared.
    Press(At({100, 100}), Qt::RightButton);
    MoveTo(At({150, 130}), Qt::RightButton);
    EXPECT_EQ(form->StatusText(2),
              QStringLiteral("(100,100) -> (150,130) = (50 x 30) [1.67] use Shift to lock ratio and Ctrl to move"));
    Release(At({150, 130}), Qt::RightButton);
    EXPECT_GT(CaptionStep(*form), 0);
    EXPECT_FALSE(form->RectangleSelector.HasArea());
}

TEST_F(ToolsTest, PointerColorPickerAndRuler)
{
    Load(64, 48, 2);
    int picked = 0;
    // OnPointPicked counts clicks of both the pointer and the colour picker.
    form->OnPointPicked = [&picked](QObject*) { ++picked; };
    form->SelectTool(2);
    Press(At({10, 7}));
    Release(At({10, 7}));
    // The point the filters are handed.
    EXPECT_EQ(MakeImageWindowFilterView([this] { return form.get(); })->PressPoint(), QPoint(10, 7));
    // The pointer shows its pixel padded to width 3.
    EXPECT_EQ(form->StatusText(2), QStringLiteral("( 10,  7)"));
    EXPECT_EQ(picked, 1);

    form->SelectTool(4);
    Press(At({10, 7}));
    Release(At({10, 7}));
    EXPECT_EQ(picked, 2);
    // blue 10, green 7, red 10 ^ 7 = 13
    EXPECT_EQ(form->StatusText(2), QStringLiteral("I:  0 [R: 13 G:  7 B: 10] HTML:[#0d070a]"));
    MoveTo(At({20, 3}), Qt::NoButton);
    // Hovering without a button updates the status but picks nothing. This form pads with zeros:
    // at (20,3), blue 20, green 3, red 20^3 = 23, which is #170314 in red, green, blue order.
    EXPECT_EQ(form->StatusText(2), QStringLiteral("I:000 [R:023 G:003 B:020] HTML:[#170314]"));
    EXPECT_EQ(picked, 2);

    // On an 8-bit image the palette index shows.
    TBitmap grey(16, 16, pf8bit);
    SetGreyPalette(grey);
    for (int y = 0; y < 16; ++y)
        std::memset(grey.ScanLine(y), 77, 16);
    form->SetBitmap(grey);
    form->SetZoom(0);
    Settle();
    MoveTo(At({3, 3}), Qt::NoButton);
    // Every byte is 77, so the index is 077. The grey palette gives R = G = B = 77, shown as
    // #4d4d4d.
    EXPECT_EQ(form->StatusText(2), QStringLiteral("I:077 [R:077 G:077 B:077] HTML:[#4d4d4d]"));

    Load(64, 48, 0);
    form->SelectTool(3);
    Drag(At({0, 0}), At({30, 40}));
    // From (0,0) to (30,40) the length is sqrt(900 + 1600) = 50.00.
    EXPECT_TRUE(form->StatusText(2).startsWith(QStringLiteral("(0,0) -> (30,40) = 50.00 pixels ")))
        << form->StatusText(2).toStdString();
    EXPECT_TRUE(form->LineLengthMeeter.Shown());
    // A new image takes the ruler's line away with the selections.
    Load(32, 32, 0);
    EXPECT_FALSE(form->LineLengthMeeter.Shown());
}

TEST_F(ToolsTest, SelectionCommandsSaveLoadAndMask)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("selcmd"));
    Load(60, 40, 0);
    TPointList tri;
    for (TPoint p : {TPoint{10, 10}, TPoint{50, 10}, TPoint{30, 30}})
        tri.AddPoint(p);
    // The three vertices become a filled triangle; its pixels are kept for the comparisons below.
    form->SetPolygonSelection(tri);
    const std::vector<TPoint> pixels = form->SelectionPixels()->Points();

    // Vertices go out as kind 1, as they were given; loading gives the same
    // outline.
    const QString poly = dir + QStringLiteral("/poly.qsf");
    ASSERT_TRUE(mainselection::SaveSelection(*form, poly));
    TPointList back;
    // ReadSelectionFile returns the file's kind and fills the list with its points.
    ASSERT_EQ(ReadSelectionFile(poly, back), 1);
    EXPECT_EQ(back.Points(), tri.Points());
    form->SelectNone1Click();
    ASSERT_TRUE(mainselection::LoadSelection(*form, poly));
    EXPECT_EQ(form->SelectionPixels()->Points(), pixels);
    ASSERT_TRUE(mainselection::SaveSelection(*form, poly));
    ASSERT_EQ(ReadSelectionFile(poly, back), 1);
    EXPECT_EQ(back.Points(), tri.Points()) << "a round trip adds no closing vertex";

    // A pixel selection goes out as kind 2.
    form->SetChainSelection(form->SelectionPixels() ? *form->SelectionPixels() : TPointList());
    const QString pts = dir + QStringLiteral("/pixels.qsf");
    ASSERT_TRUE(mainselection::SaveSelection(*form, pts));
    ASSERT_EQ(ReadSelectionFile(pts, back), 2);
    EXPECT_EQ(back.Points(), pixels);

    // Failures name the file.
    host.warnings.clear();
    form->SelectNone1Click();
    EXPECT_FALSE(mainselection::SaveSelection(*form, dir + QStringLiteral("/none.qsf")));
    EXPECT_FALSE(mainselection::LoadSelection(*form, dir + QStringLiteral("/missing.qsf")));
    EXPECT_EQ(host.warnings, (QStringList{QStringLiteral("Cannot write selection file: ") + dir + QStringLiteral("/none.qsf"),
                                          QStringLiteral("Cannot read selection file: ") + dir + QStringLiteral("/missing.qsf")}));

    // The mask of the selection replaces the image.
    ASSERT_TRUE(mainselection::LoadSelection(*form, poly));
    // The mask is 8-bit and indexed as ScanLine(y)[x]. It is 255 at a vertex (10,10) and inside at
    // (30,20), and 0 below the apex at (30,35) and outside at (5,5).
    ASSERT_TRUE(mainselection::CreateMaskFromSelection(*form));
    const TBitmap& mask = *form->GetGraphic();
    ASSERT_EQ(mask.BitsPerPixel(), 8);
    EXPECT_EQ(mask.ScanLine(10)[10], 255);
    EXPECT_EQ(mask.ScanLine(20)[30], 255);
    EXPECT_EQ(mask.ScanLine(35)[30], 0);
    EXPECT_EQ(mask.ScanLine(5)[5], 0);
    EXPECT_TRUE(AsksToSaveChanges(*form));
}

TEST_F(ToolsTest, ADrawnPolygonIsSavedAsItsVertices)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("selpoly"));
    Load(60, 50, 0);
    form->SelectTool(7);
    auto click = [this](QPoint p) {
        Press(At(p));
        Release(At(p));
    };
    click({10, 10});
    click({50, 10});
    click({30, 40});
    // The double-click on the third vertex ends the polygon.
    Mouse(QEvent::MouseButtonDblClick, At({30, 40}), Qt::LeftButton, Qt::LeftButton);
    Release(At({30, 40}));
    ASSERT_NE(form->SelectionPixels(), nullptr);

    // The three vertices: 8 signature bytes, the count and three points.
    const QByteArray example = QByteArray("QEL5SE01", 8) +
                               QByteArray::fromHex("03000000"
                                                   "0a0000000a000000"
                                                   "320000000a000000"
                                                   "1e00000028000000");
    // A file that cannot be read yields an empty array, so the comparison fails instead of the
    // test crashing.
    auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString drawn = dir + QStringLiteral("/drawn.qsf");
    ASSERT_TRUE(mainselection::SaveSelection(*form, drawn));
    EXPECT_EQ(bytes(drawn).toHex(), example.toHex());

    // The same file loaded and saved again, and a file closed by a copy of
    // its first vertex: both come out as the three vertices.
    const QByteArray closed = example.left(8) + QByteArray::fromHex("04000000") + example.mid(12) +
                              QByteArray::fromHex("0a0000000a000000");
    // Each start file is written over the same path, loaded and saved again; both must come out as
    // the three-vertex file.
    for (const QByteArray& start : {example, closed}) {
        SCOPED_TRACE(start.size());
        const QString path = dir + QStringLiteral("/again.qsf");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(start);
        }
        form->SelectNone1Click();
        ASSERT_TRUE(mainselection::LoadSelection(*form, path));
        ASSERT_TRUE(mainselection::SaveSelection(*form, path));
        EXPECT_EQ(bytes(path).toHex(), example.toHex());
    }
}

// The tool-window bases: placement through the registry store, docking
// into a host panel and back, the close and toggle states, Esc.
#include "Registry.h"
#include "TestSupport.h"
#include "windows/QelBaseFormUnit.h"
#include "windows/QelDlgWindowUnit.h"
#include "windows/QelMainWindowUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSplitter>
#include <QToolButton>

#include <memory>

namespace {

// The store key for the form named "ListForm". SetUp and TearDown delete it, so each test starts
// from defaults and leaves nothing behind.
const std::string kKey = "Software\\TAVIX\\Oculen5\\ListForm";

// Three rounds of event processing let pending move, resize and show events reach the window
// before its geometry is read or saved.
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

class ToolWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry::DeleteKey(kKey);
        // The host panel is a vertical splitter that already holds one widget; docking puts a
        // form's mainPanel into it.
        host = std::make_unique<QSplitter>(Qt::Vertical);
        host->addWidget(new QWidget);
    }
    void TearDown() override { registry::DeleteKey(kKey); }

    std::unique_ptr<TQelMainWindowForm> MakeForm()
    {
        // Each form shares the fixture's host panel, and its dock, undock and close callbacks only
        // count calls.
        auto f = std::make_unique<TQelMainWindowForm>(nullptr, QStringLiteral("ListForm"));
        f->FHostPanel = host.get();
        f->OnDock = [this](QWidget*) { ++docks; };
        f->OnUndock = [this](QWidget*) { ++undocks; };
        f->OnWindowClose = [this](QWidget*) { ++closes; };
        return f;
    }

    // Docked is what the user sees: the window's panel inside the host
    // panel, and its button offering to take it out.
    template <typename Form>
    bool Docked(const Form& form) const
    {
        return form.mainPanel && form.mainPanel->parentWidget() == host.get() &&
               form.DockButton->toolTip() == QStringLiteral("Detach");
    }

    // Fixture members are destroyed after the test body's locals, so host outlives every form made
    // inside a test.
    std::unique_ptr<QSplitter> host;
    int docks = 0, undocks = 0, closes = 0;
};

TEST_F(ToolWindowTest, FirstStartDocksAndPlacementRoundTrips)
{
    {
        auto form = MakeForm();
        // With nothing stored, loading docks the form, which is counted as the first dock.
        form->LoadPlacement(QStringLiteral("Oculen5"));
        EXPECT_EQ(form->PlacementKey(), QString::fromStdString(kKey));
        EXPECT_TRUE(Docked(*form)) << "\"Docked\" defaults to true";
        EXPECT_EQ(form->mainPanel->parentWidget(), host.get());
        EXPECT_EQ(docks, 1);
        form->DockButtonAction(); // detach: floating and shown
        EXPECT_FALSE(Docked(*form));
        EXPECT_EQ(form->mainPanel->parentWidget(), form.get());
        EXPECT_TRUE(form->isVisible());
        form->move(40, 30);
        form->resize(333, 222);
        // Settling lets the move and resize take effect before the destructor saves them.
        Settle();
    } // destruction saves
    // The destructor wrote the geometry and both flags as strings; both flags are "0" because the
    // form was floating and not maximised.
    EXPECT_EQ(registry::ReadString(kKey, "Left", ""), "40");
    EXPECT_EQ(registry::ReadString(kKey, "Top", ""), "30");
    EXPECT_EQ(registry::ReadString(kKey, "Width", ""), "333");
    EXPECT_EQ(registry::ReadString(kKey, "Height", ""), "222");
    EXPECT_EQ(registry::ReadString(kKey, "Docked", ""), "0");
    EXPECT_EQ(registry::ReadString(kKey, "Maximized", ""), "0");

    // A fresh form reading the same key comes back floating at the saved geometry.
    auto again = MakeForm();
    again->LoadPlacement(QStringLiteral("Oculen5"));
    EXPECT_FALSE(Docked(*again));
    EXPECT_EQ(again->x(), 40);
    EXPECT_EQ(again->y(), 30);
    EXPECT_EQ(again->width(), 333);
    EXPECT_EQ(again->height(), 222);
}

TEST_F(ToolWindowTest, PlacementIsBroughtBackOntoTheDesktop)
{
    const QRect desktop = VirtualDesktopRect();
    const struct {
        QRect stored;
        QPoint expected;
    } cases[] = {
        {QRect(desktop.right() + 3000, 20, 300, 200), QPoint(0, 20)},
        {QRect(30, -900, 300, 400), QPoint(30, 0)},
        {QRect(-400, 10, 300, 200), QPoint(0, 10)},
        {QRect(-100, 10, 300, 200), QPoint(-100, 10)}, // partly on the desktop: kept
    };
    // A rectangle wholly off one side moves to 0 on that axis and keeps the other: x 30, y -900,
    // height 400 ends at -500, so y becomes 0. At x -100 with width 300 it spans -100 to 200 and
    // stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.x() << "," << c.stored.y());
        EXPECT_EQ(ClampToDesktop(c.stored, desktop).topLeft(), c.expected);
    }
    // Left 5000000 is off the desktop and is clamped to 0. Docked "0" keeps the form floating, so
    // the stored geometry applies.
    registry::WriteString(kKey, "Left", "5000000");
    registry::WriteString(kKey, "Top", "not a number");
    registry::WriteString(kKey, "Docked", "0");
    auto form = MakeForm();
    form->move(12, 34);
    form->LoadPlacement(QStringLiteral("Oculen5"));
    EXPECT_EQ(form->x(), 0);
    EXPECT_EQ(form->y(), 34) << "a value that is not a number keeps the current one";
}

TEST_F(ToolWindowTest, MaximisedWindowKeepsItsNormalPlacement)
{
    registry::WriteString(kKey, "Left", "50");
    registry::WriteString(kKey, "Width", "250");
    registry::WriteString(kKey, "Docked", "0");
    {
        auto form = MakeForm();
        form->LoadPlacement(QStringLiteral("Oculen5"));
        form->setWindowState(Qt::WindowMaximized);
        form->show();
        Settle();
    }
    // Left and Width come back as loaded, not as the maximised frame, so the normal placement
    // survives a maximised session.
    EXPECT_EQ(registry::ReadString(kKey, "Maximized", ""), "1");
    EXPECT_EQ(registry::ReadString(kKey, "Left", ""), "50");
    EXPECT_EQ(registry::ReadString(kKey, "Width", ""), "250");
}

TEST_F(ToolWindowTest, CloseAndToggleStates)
{
    auto form = MakeForm();
    form->LoadPlacement(QStringLiteral("Oculen5"));
    ASSERT_TRUE(Docked(*form));
    // Closing a docked window and toggling it docks it again.
    form->CloseButtonAction();
    // Closing takes mainPanel out of the host back into the form and hides it. DockedWhenClosed
    // "1" records that it was docked, which is why ToggleWindow docks it again.
    EXPECT_FALSE(Docked(*form));
    form->SavePlacement();
    EXPECT_EQ(registry::ReadString(kKey, "DockedWhenClosed", ""), "1");
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->mainPanel->parentWidget(), form.get());
    form->ToggleWindow();
    EXPECT_TRUE(Docked(*form));
    EXPECT_EQ(form->mainPanel->parentWidget(), host.get());
    // Detached, closed and toggled again: it comes back floating.
    form->DockButtonAction();
    ASSERT_TRUE(form->isVisible());
    form->CloseButtonAction();
    EXPECT_FALSE(form->isVisible());
    form->SavePlacement();
    // It was floating when closed, so the flag is "0" and ToggleWindow brings it back floating.
    // The dock button then offers "Attach", the counterpart of "Detach".
    EXPECT_EQ(registry::ReadString(kKey, "DockedWhenClosed", ""), "0");
    form->ToggleWindow();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(Docked(*form));
    EXPECT_TRUE(form->IsShowing());
    // OnWindowClose fires on closing; only a lower bound is checked, not the exact count.
    EXPECT_GE(closes, 1);
    EXPECT_EQ(form->DockButton->toolTip(), QStringLiteral("Attach"));
}

TEST_F(ToolWindowTest, EscClosesOnlyAFloatingWindow)
{
    auto form = MakeForm();
    form->LoadPlacement(QStringLiteral("Oculen5"));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Esc sent to the docked form leaves it docked; sent after detaching, it hides the window.
    QApplication::sendEvent(form.get(), &esc);
    EXPECT_TRUE(Docked(*form));
    form->DockButtonAction();
    ASSERT_TRUE(form->isVisible());
    QApplication::sendEvent(form.get(), &esc);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ToolWindowTest, DialogBaseAndNonDockingBase)
{
    const std::string dlgKey = "Software\\TAVIX\\Oculen5\\WindowTabsForm";
    const std::string baseKey = "Software\\TAVIX\\Oculen5\\HistogramForm";
    registry::DeleteKey(dlgKey);
    registry::DeleteKey(baseKey);
    {
        // The dialog base docks like the main-window base. Its DoHostPanelResize hands the three
        // values to OnHostPanelResize unchanged.
        TQelDlgWindowForm dlg(nullptr, QStringLiteral("WindowTabsForm"));
        dlg.FHostPanel = host.get();
        int hostResizes = 0;
        dlg.OnHostPanelResize = [&](QWidget*, bool relative, int w, int h) {
            ++hostResizes;
            EXPECT_TRUE(relative);
            EXPECT_EQ(w, 0);
            EXPECT_EQ(h, 11);
        };
        dlg.LoadPlacement(QStringLiteral("Oculen5"));
        EXPECT_TRUE(Docked(dlg));
        dlg.DoHostPanelResize(true, 0, 11);
        EXPECT_EQ(hostResizes, 1);

        // The base form has no host panel, so loading leaves it a top-level window at its current
        // position.
        TQelBaseForm base(nullptr, QStringLiteral("HistogramForm"));
        base.move(21, 22);
        base.LoadPlacement(QStringLiteral("Oculen5"));
        EXPECT_TRUE(base.isWindow());
    }
    // The destructors at the end of the block saved both keys: the dialog as docked, and the base
    // at x 21 with both docked flags "0".
    EXPECT_EQ(registry::ReadString(dlgKey, "Docked", ""), "1");
    EXPECT_EQ(registry::ReadString(baseKey, "Left", ""), "21");
    EXPECT_EQ(registry::ReadString(baseKey, "Docked", ""), "0");
    EXPECT_EQ(registry::ReadString(baseKey, "DockedWhenClosed", ""), "0");
    // Deleted here because TearDown only removes kKey.
    registry::DeleteKey(dlgKey);
    registry::DeleteKey(baseKey);
}

} // namespace

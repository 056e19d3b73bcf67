// The commands the main form gets from the configuration units: the first
// start's wizard, Options > "Preferences..." and the Help items.
#include "HostServices.h"
#include "Registry.h"
#include "shell/AboutUnit.h"
#include "shell/ConfigUnit.h"
#include "shell/MainSlideShow.h"
#include "shell/MainUnit.h"
#include "shell/WizardUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {

// Each test builds its own main form through Create, and TearDown always calls Destroy, so the
// form and the global host services are released even when an ASSERT ends a test early.
class MainFormConfigTest : public ::testing::Test {
protected:
    void TearDown() override { Destroy(); }
    void Create(const QStringList& args)
    {
        // The program name goes first so the form gets its arguments as a command line would give
        // them; processEvents then handles what construction posted before the test looks at any
        // window.
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5")} + args, false);
        QApplication::processEvents();
    }
    void Destroy()
    {
        // The form goes first, then the host services are cleared, so a second Create in the same
        // test starts with none registered.
        form.reset();
        SetHostServices(nullptr);
    }
    TStartupWizardForm* Wizard() const
    {
        // Only a visible wizard counts, so one that was built but is hidden reads as no wizard.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* wizard = dynamic_cast<TStartupWizardForm*>(w); wizard && wizard->isVisible())
                return wizard;
        return nullptr;
    }
    QAction* Action(const char* caption) const
    {
        auto it = form->FActions.find(QString::fromLatin1(caption));
        // An unknown caption yields nullptr, which the tests catch with ASSERT_NE instead of
        // dereferencing the end iterator.
        return it == form->FActions.end() ? nullptr : it->second;
    }

    std::unique_ptr<TMainForm> form;
};

} // namespace

// The step the wizard shows: its one visible panel, its number lit yellow;
// -1 when the two disagree or no panel shows.
static int WizardStepShown(const TStartupWizardForm& w)
{
    // isVisibleTo asks about visibility relative to the wizard itself, so the answer does not
    // depend on the wizard being on screen; with panels 0 and 2 both visible the loop returns -1
    // when it reaches panel 2.
    int shown = -1;
    for (int i = 0; i < 4; ++i)
        if (w.Panel[i]->isVisibleTo(&w)) {
            if (shown >= 0)
                return -1;
            shown = i;
        }
    // Even a single visible panel fails when its step label has any colour other than exactly
    // Qt::yellow.
    if (shown < 0 || w.StepLabel[shown]->palette().color(QPalette::WindowText) != QColor(Qt::yellow))
        return -1;
    return shown;
}

TEST_F(MainFormConfigTest, TheWizardRunsUntilAFirstRunHasSavedItsSettings)
{
    registry::DeleteValue(registry::kProgramKey, "Runned");
    Create({});
    TStartupWizardForm* w = Wizard();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(WizardStepShown(*w), 0);
    // The second Create expects the first run, closed here, to have stored Runned, so no wizard
    // should appear.
    Destroy();
    Create({});
    EXPECT_EQ(Wizard(), nullptr);
    Destroy();
    registry::DeleteValue(registry::kProgramKey, "Runned");
    // With Runned deleted again, -nosplash alone is expected to keep the wizard from showing.
    Create({QStringLiteral("-nosplash")});
    EXPECT_EQ(Wizard(), nullptr);
}

TEST_F(MainFormConfigTest, PreferencesOpensTheDialogAndAppliesTheIntervals)
{
    Create({QStringLiteral("-nosplash")});
    QAction* prefs = Action("Preferences...");
    ASSERT_NE(prefs, nullptr);
    ASSERT_TRUE(prefs->isEnabled());
    bool seen = false;
    // trigger() runs the modal dialog in its own event loop; this zero-delay timer fires inside
    // that loop and finds the dialog as the active modal widget. seen is set only after the cast
    // succeeds, so a dialog that never opened fails the check after trigger returns.
    QTimer::singleShot(0, form.get(), [&] {
        auto* c = dynamic_cast<TConfigForm*>(QApplication::activeModalWidget());
        ASSERT_NE(c, nullptr);
        seen = true;
        EXPECT_EQ(c->Pages->currentIndex(), int(TConfigForm::pgGeneral));
        EXPECT_EQ(c->Extensions().value(0), QStringLiteral("qls"));
        EXPECT_TRUE(c->Extensions().contains(QStringLiteral("jpg")));
        EXPECT_EQ(c->Settings, &form->FConfig);
        c->previewTimeSpin->setValue(4321);
        c->speedSpin->setValue(77);
        c->findChild<QPushButton*>(QStringLiteral("OkBtn"))->click();
    });
    prefs->trigger();
    EXPECT_TRUE(seen);
    // OK must apply the edited values: 4321 from previewTimeSpin becomes the player's interval and
    // 77 from speedSpin the step timer's.
    EXPECT_EQ(form->FSlideShow->Player().GetInterval(), 4321);
    EXPECT_EQ(form->FSlideShow->StepTimer().interval(), 77);

    // Installed formats open the same dialog on its formats page.
    QAction* formats = Action("Installed Formats...");
    ASSERT_NE(formats, nullptr);
    seen = false;
    QTimer::singleShot(0, form.get(), [&] {
        auto* c = dynamic_cast<TConfigForm*>(QApplication::activeModalWidget());
        ASSERT_NE(c, nullptr);
        seen = true;
        EXPECT_EQ(c->Pages->currentIndex(), int(TConfigForm::pgFormats));
        EXPECT_GT(c->formatList->topLevelItemCount(), 0);
        // reject closes the dialog without applying anything, which ends trigger's modal loop.
        c->reject();
    });
    formats->trigger();
    EXPECT_TRUE(seen);
}

TEST_F(MainFormConfigTest, HelpItemsShowTheAboutBox)
{
    Create({QStringLiteral("-nosplash")});
    QMenu* shown = form->ViewImageForm()->HelpMenu;
    for (const char* caption : {"Check for Update...", "Hot Keys...", "About Tavix Oculen..."}) {
        SCOPED_TRACE(caption);
        QAction* a = Action(caption);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isEnabled());
        // A count of exactly 1 rejects both a missing entry and one added twice to the image
        // window's Help menu.
        EXPECT_EQ(shown->actions().count(a), 1);
    }
    struct Case {
        const char* caption;
        int page;
        const char* version;
    } cases[] = {
        {"Hot Keys...", TAboutForm::pgHotKeys, "Version: 5.1.0.102   "},
        {"About Tavix Oculen...", TAboutForm::pgAbout, "Version: 5.1.0 build 102   "},
    };
    // Check for Update is only checked for presence above; these two open the same about box on
    // different pages, and the version label is compared including its trailing spaces.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        bool seen = false;
        QTimer::singleShot(0, form.get(), [&] {
            auto* box = dynamic_cast<TAboutForm*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->PageShown(), c.page);
            EXPECT_EQ(box->VerLabel->text(), QString::fromLatin1(c.version));
            // The test relies on this click to close the box, so that trigger returns and the next
            // case can start.
            box->BitBtn1->click();
        });
        Action(c.caption)->trigger();
        EXPECT_TRUE(seen);
    }
}

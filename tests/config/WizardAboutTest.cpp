#include "shell/AboutUnit.h"
#include "shell/WizardUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QAction>
#include <QRadioButton>

// The step the wizard shows: its one visible panel, its number lit yellow;
// -1 when the two disagree or no panel shows.
static int ShownStep(const TStartupWizardForm& w)
{
    int shown = -1;
    for (int i = 0; i < 4; ++i)
        if (w.Panel[i]->isVisibleTo(&w)) {
            if (shown >= 0)
                return -1;
            shown = i;
        }
    if (shown < 0 || w.StepLabel[shown]->palette().color(QPalette::WindowText) != QColor(Qt::yellow))
        return -1;
    return shown;
}

TEST(StartupWizard, StepsAndButtons)
{
    TStartupWizardForm w;
    EXPECT_EQ(w.objectName(), QStringLiteral("StartupWizardForm"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Start-up Wizard"));
    w.show();
    EXPECT_EQ(ShownStep(w), 0);
    EXPECT_TRUE(w.Panel[0]->isVisible());
    EXPECT_FALSE(w.prevBtn->isEnabled());
    EXPECT_FALSE(w.doneBtn->isEnabled());
    EXPECT_TRUE(w.nextBtn->isEnabled());
    EXPECT_EQ(w.StepLabel[0]->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    EXPECT_EQ(w.StepLabel[1]->palette().color(QPalette::WindowText), QColor(Qt::white));
    for (int i = 0; i < 3; ++i)
        w.nextBtn->click();
    EXPECT_EQ(ShownStep(w), 3);
    EXPECT_TRUE(w.Panel[3]->isVisible());
    EXPECT_FALSE(w.Panel[0]->isVisible());
    EXPECT_FALSE(w.nextBtn->isEnabled());
    EXPECT_TRUE(w.doneBtn->isEnabled());
    w.prevBtn->click();
    EXPECT_EQ(ShownStep(w), 2);
    EXPECT_TRUE(w.doneBtn->isEnabled());
    EXPECT_TRUE(w.nextBtn->isEnabled());
    w.ShowStep(9);
    EXPECT_EQ(ShownStep(w), 3);
    w.ShowStep(-4);
    EXPECT_EQ(ShownStep(w), 0);
}

TEST(StartupWizard, ButtonsRunTheMainFormsCommands)
{
    TStartupWizardForm w;
    QStringList calls;
    w.OnChooseFormats = [&] { calls << QStringLiteral("formats"); };
    w.OnDetectLanguage = [&] { calls << QStringLiteral("detect"); };
    w.OnSelectLanguage = [&] { calls << QStringLiteral("select"); };
    w.OnCheckForUpdate = [&] { calls << QStringLiteral("update"); };
    // Four View items, checked while their window shows: two show, one
    // does not, one cannot be used in this build.
    QAction list(QStringLiteral("Play List")), thumbs(QStringLiteral("Thumbnails")),
        folders(QStringLiteral("Multi-Folder Manager")), info(QStringLiteral("Image Info"));
    for (QAction* a : {&list, &thumbs, &folders, &info}) {
        a->setCheckable(true);
        QObject::connect(a, &QAction::triggered, [&calls, a] { calls << a->text(); });
        w.WindowActions << a;
    }
    list.setChecked(true);
    folders.setChecked(true);
    info.setEnabled(false);
    info.setChecked(true);
    w.show();
    w.BitBtn4->click();
    w.BitBtn1->click();
    w.BitBtn2->click();
    w.ShowStep(2);
    EXPECT_TRUE(w.RadioButton2->isChecked());
    // "Simple View" hides what shows; "Advanced View" brings back what it
    // hid; a click on the checked button changes nothing.
    w.RadioButton2->click();
    w.RadioButton1->click();
    EXPECT_FALSE(list.isChecked());
    EXPECT_FALSE(thumbs.isChecked());
    EXPECT_FALSE(folders.isChecked());
    w.RadioButton1->click();
    w.RadioButton2->click();
    EXPECT_TRUE(list.isChecked());
    EXPECT_FALSE(thumbs.isChecked());
    EXPECT_TRUE(folders.isChecked());
    w.BitBtn3->click();
    EXPECT_EQ(calls, (QStringList{"formats", "detect", "select", "Play List", "Multi-Folder Manager", "Play List",
                                  "Multi-Folder Manager", "update"}));
    w.ShowStep(3);
    w.doneBtn->click();
    EXPECT_FALSE(w.isVisible());
}

TEST(AboutBox, PagesVersionAndSize)
{
    TAboutForm box;
    EXPECT_EQ(box.size(), QSize(507, 356));
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    box.SetVersion(QStringLiteral("5.1.0.102"));
    EXPECT_EQ(box.VerLabel->text(), QStringLiteral("Version: 5.1.0.102   "));
    box.show();
    EXPECT_EQ(box.PageShown(), int(TAboutForm::pgAbout));
    EXPECT_TRUE(box.AboutBtn->isChecked());
    box.ShowPageIndex(TAboutForm::pgHotKeys);
    EXPECT_EQ(box.PageShown(), int(TAboutForm::pgHotKeys));
    EXPECT_TRUE(box.HotKeysBtn->isChecked());
    EXPECT_FALSE(box.AboutBtn->isChecked());
    EXPECT_TRUE(box.HotkeysMemo->toPlainText().contains(QStringLiteral("Del - remove the file from the list")));
    box.CreditsBtn->click();
    EXPECT_EQ(box.PageShown(), int(TAboutForm::pgCredits));
    EXPECT_TRUE(box.CreditsMemo->isReadOnly());
}

// The title bar as painted: dark while it is dragged (black at the top),
// light otherwise (white at the top).
static int TitleBarTopGrey(TAboutForm& box)
{
    return qGray(box.PaintBox1->grab().toImage().pixel(2, 0));
}

// The bottom bar as painted: the length of its grey run from the left,
// in steps of two pixels, each step one level lighter (1 is two pixels of
// grey 1); 0 when the bar shows no run. A run longer than the bar fills it.
static int BottomBarSteps(TAboutForm& box)
{
    const QImage shot = box.PaintBox2->grab().toImage();
    const QColor window = box.palette().color(QPalette::Window);
    const int g = qGray(shot.pixel(0, 0));
    if (QColor(shot.pixel(0, 0)) == window)
        return 0;
    int x = 0;
    while (x < shot.width() && qGray(shot.pixel(x, 0)) == g)
        ++x;
    return x == 2 * g || x == shot.width() ? g : -x;
}

TEST(AboutBox, TitleBarDragsAndBottomBarCycles)
{
    TAboutForm box;
    box.show();
    box.move(100, 100);
    const QPoint start = box.pos();
    QWidget* bar = box.PaintBox1;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), bar->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    EXPECT_EQ(TitleBarTopGrey(box), 0);
    QMouseEvent moveEv(QEvent::MouseMove, QPointF(35, 5), bar->mapToGlobal(QPointF(35, 5)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &moveEv);
    EXPECT_EQ(box.pos(), start + QPoint(30, 0));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(35, 5), bar->mapToGlobal(QPointF(35, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
    EXPECT_EQ(TitleBarTopGrey(box), 255);

    box.Timer1.stop();
    EXPECT_EQ(BottomBarSteps(box), 0);
    box.Timer1Timer();
    EXPECT_EQ(BottomBarSteps(box), 1);
    for (int i = 1; i < 255; ++i)
        box.Timer1Timer();
    EXPECT_EQ(BottomBarSteps(box), 255);
    box.Timer1Timer();
    EXPECT_EQ(BottomBarSteps(box), 1);

    // A double click on the bar closes the box.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), bar->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &dbl);
    EXPECT_FALSE(box.isVisible());
}

// The RAW import dialog under the offscreen platform: the auto guess, the
// guess cycle and what OK and Cancel hand back.
#include "TestSupport.h"
#include "formats/raw/RawTypeUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QKeyEvent>
#include <QTimer>

namespace {

using testsupport::Control;

// Only the size and name are set; every other field keeps its RawImageParams default.
RawImageParams FileOf(int64_t size)
{
    RawImageParams p;
    p.fileSize = size;
    p.fileName = "/somewhere/picture.raw";
    return p;
}

// Runs Execute with `during` acting inside the modal loop.
int ExecuteWith(TTypeForm& form, std::function<void()> during)
{
    // A zero-delay single shot fires only once Execute has entered its modal loop. `during` must
    // close the dialog with Return, Escape or reject, or Execute never returns. The by-reference
    // captures stay valid because Execute blocks until then.
    QTimer::singleShot(0, &form, [&] {
        during();
    });
    return form.Execute();
}

void Key(QWidget& target, int key)
{
    // The event is sent straight to the widget and handled before sendEvent returns.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
}

} // namespace

TEST(RawDialog, AutoGuessShowsTheBestGuessAndCycles)
{
    TTypeForm form;
    form.SetParams(FileOf(307200));
    std::vector<std::pair<int, int>> shown;
    const int result = ExecuteWith(form, [&] {
        EXPECT_EQ(Control<QLabel>(form, "fileNameLabel")->text(), QStringLiteral("picture.raw"));
        EXPECT_TRUE(Control<QTimer>(form, "guessTimer")->isActive());
        // Called directly instead of waiting 500 ms; it stops the timer and shows the first guess.
        form.guessTimerTimer(); // what the 500 ms timer does
        EXPECT_FALSE(Control<QTimer>(form, "guessTimer")->isActive());
        shown.push_back({Control<QSpinBox>(form, "widthEdit")->value(), Control<QSpinBox>(form, "heightEdit")->value()});
        EXPECT_EQ(Control<QComboBox>(form, "channelsCombo")->currentIndex(), 1); // three channels
        EXPECT_EQ(Control<QPushButton>(form, "guessBtn")->text(), QStringLiteral("Guess More"));
        EXPECT_EQ(Control<QLabel>(form, "hintLabel")->text(), QStringLiteral("Press again to get more guesses..."));
        // 307200 bytes yields ten guesses (see RawGuess.OrderOfGuessesFor307200Bytes). Ten clicks
        // therefore walk to the last guess and wrap back to the first, so shown[10] equals
        // shown[0].
        for (int i = 0; i < 10; ++i) {
            Control<QPushButton>(form, "guessBtn")->click();
            shown.push_back({Control<QSpinBox>(form, "widthEdit")->value(), Control<QSpinBox>(form, "heightEdit")->value()});
        }
        Key(form, Qt::Key_Return);
    });
    // Return accepts the dialog: the result is 1 and Params hold the guess on screen.
    EXPECT_EQ(result, 1);
    ASSERT_EQ(shown.size(), 11u);
    EXPECT_EQ(shown[0], std::make_pair(320, 320));
    EXPECT_EQ(shown[3], std::make_pair(640, 480));
    EXPECT_EQ(shown[9], std::make_pair(800, 128));
    EXPECT_EQ(shown[10], std::make_pair(320, 320)); // round again
    EXPECT_EQ(form.Params().width, 320);
    EXPECT_EQ(form.Params().channels, 3);
}

TEST(RawDialog, ParametersThatFitAreKept)
{
    TTypeForm form;
    // 614400 bytes is exactly 640 x 480 samples at 16 bits, so the size that already fits is kept.
    // Depth index 1 stands for 16 bits, as the next test reads back.
    RawImageParams p = FileOf(2 * 640 * 480);
    p.width = 640;
    p.height = 480;
    p.bits = 16;
    form.SetParams(p);
    ExecuteWith(form, [&] {
        form.guessTimerTimer();
        EXPECT_EQ(Control<QSpinBox>(form, "widthEdit")->value(), 640);
        EXPECT_EQ(Control<QSpinBox>(form, "heightEdit")->value(), 480);
        EXPECT_EQ(Control<QComboBox>(form, "depthCombo")->currentIndex(), 1);
        form.reject();
    });
}

TEST(RawDialog, ControlsEditTheParametersAndEscCancels)
{
    TTypeForm form;
    form.SetParams(FileOf(1000));
    const int result = ExecuteWith(form, [&] {
        // The timer is stopped first so the auto guess cannot overwrite the values set next.
        Control<QTimer>(form, "guessTimer")->stop();
        Control<QSpinBox>(form, "widthEdit")->setValue(20);
        Control<QSpinBox>(form, "heightEdit")->setValue(50);
        // Swap exchanges width 20 and height 50.
        Control<QPushButton>(form, "swapBtn")->click();
        Control<QComboBox>(form, "channelsCombo")->setCurrentIndex(2);
        Control<QComboBox>(form, "depthCombo")->setCurrentIndex(1);
        Control<QComboBox>(form, "orderCombo")->setCurrentIndex(1);
        Control<QComboBox>(form, "interleavedCombo")->setCurrentIndex(1);
        Control<QSpinBox>(form, "headerEdit")->setValue(12);
        Control<QCheckBox>(form, "autoGuessCheck")->click();
        Key(form, Qt::Key_Escape);
    });
    // Escape returns 0, but Params still hold every edit. Combo indexes 2, 1, 1 and 1 read back as
    // 4 channels, 16 bits, order 0 and interleaved 1.
    EXPECT_EQ(result, 0);
    const RawImageParams& p = form.Params();
    EXPECT_EQ(p.width, 50);
    EXPECT_EQ(p.height, 20);
    EXPECT_EQ(p.channels, 4);
    EXPECT_EQ(p.bits, 16);
    EXPECT_EQ(p.order, 0);
    EXPECT_EQ(p.interleaved, 1);
    EXPECT_EQ(p.header, 12);
    EXPECT_EQ(p.autoGuess, 0);
}

TEST(RawDialog, APrimeSampleCountKeepsTheTemplate)
{
    TTypeForm form;
    // A prime sample count gives no guesses, so the 5 x 6 template stays and the button keeps its
    // plain label.
    RawImageParams p = FileOf(1000003);
    p.width = 5;
    p.height = 6;
    form.SetParams(p);
    ExecuteWith(form, [&] {
        form.guessTimerTimer();
        EXPECT_EQ(Control<QSpinBox>(form, "widthEdit")->value(), 5);
        EXPECT_EQ(Control<QSpinBox>(form, "heightEdit")->value(), 6);
        EXPECT_EQ(Control<QPushButton>(form, "guessBtn")->text(), QStringLiteral("Guess"));
        form.reject();
    });
}

/*
 * Drives the resize, slider, number and message dialogs without a user by setting their widgets
 * directly and reading back both the boxes and the filter parameter list they write to.
 * ResizeFixture builds a five-entry list (width, height, method, a float and a flag), fills it
 * through Open and hands it to the form with SetParameters, which must come before the boxes are
 * edited. CLocale switches the default locale to C for the duration of a test so that decimal
 * texts use a dot, and restores it afterwards. The message form tests flush deferred deletes with
 * DeletePending, so that QPointer shows whether closing freed the form.
 */
#include "processing/FilterConfigUnit.h"
#include "processing/TavixFilterManager.h"
#include "shell/NumSelectUnit.h"
#include "shell/ResizeImageUnit.h"
#include "shell/SliderUnit.h"
#include "shell/TavixMessageUnit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

namespace {

// The screen texts of these tests use "." as decimal separator.
struct CLocale : ::testing::Test {
    void SetUp() override
    {
        // The current default is kept so TearDown can restore it for the tests that run after this
        // one.
        saved = QLocale();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override { QLocale::setDefault(saved); }
    QLocale saved;
};

// The resize filter's parameter list as the main form fills it.
struct ResizeFixture : CLocale {
    // Calls the base SetUp first, so the C locale is in force for every resize test.
    void SetUp() override
    {
        CLocale::SetUp();
        // Five zeroed entries with ids 1000 to 1004; tests that need a short list lower count
        // afterwards.
        for (uint32_t i = 0; i < 5; ++i) {
            entries[i] = FilterParam{};
            entries[i].id = 1000 + i;
        }
        list.count = 5;
        list.entries = entries;
        // The record carries its own size and points at the list, which the form reads through it.
        record.size = sizeof(FilterRecord);
        record.params = &list;
    }
    // Writes width, height and method into the list first, because the form reads them when
    // SetParameters is called; Open(800, 600, 3) gives combo index 3.
    void Open(int width, int height, int method = 1)
    {
        entries[0].value.i = width;
        entries[1].value.i = height;
        entries[2].value.i = method;
        form.SetParameters(&record);
    }

    FilterParam entries[5];
    FilterParamList list{};
    FilterRecord record{};
    TResizeImageForm form;
};

// Delivers pending DeferredDelete events, so widgets scheduled with deleteLater are destroyed now
// and QPointers to them become null.
void DeletePending()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST_F(ResizeFixture, MaintainedAspectMovesTheOtherSide)
{
    Open(800, 600, 3);
    EXPECT_EQ(form.TypeCombo->currentIndex(), 3);
    // 800 / 600 = 1.333, shown to two decimals.
    EXPECT_EQ(form.AspectEdit->text(), QStringLiteral("1.33"));
    // Without real focus in the test, FocusedEdit is set by hand to say which box drives the
    // others.
    form.FocusedEdit = form.WEdit; // the user types in the width box
    form.WEdit->setValue(400);
    // 400 / 1.333 = 300, and both percentages become 400/800 = 300/600 = 50.
    EXPECT_EQ(form.HEdit->value(), 300);
    EXPECT_EQ(form.PWEdit->value(), 50);
    EXPECT_EQ(form.PHEdit->value(), 50);
    EXPECT_EQ(entries[0].value.i, 400);
    EXPECT_EQ(entries[1].value.i, 300);
    EXPECT_EQ(entries[2].value.i, 3);
    EXPECT_EQ(entries[3].value.f, 1.0f);
    EXPECT_EQ(entries[4].value.i, 0); // the use-ratio flag is not touched

    // At most one pixel from the wanted size: the other box stays.
    form.WEdit->setValue(401);
    // 401 × 600 / 800 = 300.75, within one pixel of 300, so the height box keeps its value.
    EXPECT_EQ(form.HEdit->value(), 300);
    EXPECT_EQ(entries[0].value.i, 401);

    // The method is written to entry 2 as soon as the combo changes.
    form.TypeCombo->setCurrentIndex(0);
    EXPECT_EQ(entries[2].value.i, 0);
}

TEST_F(ResizeFixture, FreeAspectFollowsTheBoxesAndTheLockRestoresIt)
{
    Open(800, 600);
    // click() toggles the box, as a user's click would.
    form.MaintainCB->click(); // off
    ASSERT_FALSE(form.MaintainCB->isChecked());
    form.FocusedEdit = form.WEdit;
    form.WEdit->setValue(400);
    // With the aspect free the height stays 600, and the aspect shown becomes 400 / 600 = 0.67;
    // the percentages are 50 and 100.
    EXPECT_EQ(form.HEdit->value(), 600);
    EXPECT_EQ(form.AspectEdit->text(), QStringLiteral("0.67"));
    EXPECT_EQ(form.PWEdit->value(), 50);
    EXPECT_EQ(form.PHEdit->value(), 100);
    EXPECT_EQ(entries[0].value.i, 400);
    EXPECT_EQ(entries[1].value.i, 600);

    // Switched on again, the height follows the source ratio.
    form.FocusedEdit = nullptr;
    // Switching back with no focused box returns the aspect to the source's 1.33 and recomputes
    // the height from the width: 400 / 1.333 = 300.
    form.MaintainCB->click();
    EXPECT_EQ(form.AspectEdit->text(), QStringLiteral("1.33"));
    EXPECT_EQ(form.HEdit->value(), 300);
    EXPECT_EQ(entries[1].value.i, 300);
}

TEST_F(ResizeFixture, PercentBoxesSetTheSizeRoundingHalfToEven)
{
    Open(801, 600);
    form.FocusedEdit = form.PWEdit;
    form.PWEdit->setValue(50); // 400.5 pixels
    EXPECT_EQ(form.WEdit->value(), 400);
    EXPECT_EQ(form.HEdit->value(), 300); // 400 / (801 / 600) = 299.6
    EXPECT_EQ(form.PWEdit->value(), 50);
    EXPECT_EQ(entries[0].value.i, 400);

    // 200% of 600 is 1200; the width follows as 1200 × 801 / 600 = 1602, which is 200% of 801.
    form.FocusedEdit = form.PHEdit;
    form.PHEdit->setValue(200);
    EXPECT_EQ(form.HEdit->value(), 1200);
    EXPECT_EQ(form.WEdit->value(), 1602);
    EXPECT_EQ(form.PWEdit->value(), 200);
}

TEST_F(ResizeFixture, WithoutAFullListNothingIsWritten)
{
    // With only four entries the form writes nothing: the width stays 800 and the float stays 0.
    list.count = 4;
    Open(800, 600);
    form.WEdit->setValue(400);
    EXPECT_EQ(entries[0].value.i, 800);
    EXPECT_EQ(entries[3].value.f, 0.0f);

    // A null record detaches the form, so an edit has no list to read or write.
    form.SetParameters(nullptr);
    form.WEdit->setValue(123); // detached: no list to read or write
    EXPECT_EQ(entries[0].value.i, 800);
    FilterRecord empty{};
    // A record with no list is kept as the form's parameters, and editing a box with it set still
    // runs.
    form.SetParameters(&empty);
    form.HEdit->setValue(77);
    EXPECT_EQ(form.Params, &empty);
}

// RAW is width × height × bits / 8 bytes, shown as bytes below 1024, then k, then M to two
// decimals: 1000 × 1000 × 24 / 8 = 3,000,000 bytes, which is 2.86 M.
TEST_F(CLocale, ResizeEstimatesForSizesAndDepths)
{
    struct Case {
        int width, height, bpp;
        const char *raw, *jpeg, *gif;
    } cases[] = {
        {1000, 1000, 24, "2.86 M", "133.17 k", "108.51 k"},
        {1000, 1000, 8, "976.56 k", "44.39 k", "108.51 k"},
        {1000, 1000, 1, "122.07 k", "133.17 k", "325.52 k"},
        {1000, 1000, 32, "3.81 M", "133.17 k", "108.51 k"},
        {10, 10, 24, "300 b", "13 b", "11 b"},
        {1, 1, 1, "0 b", "0 b", "0 b"},
        {32, 32, 8, "1.00 k", "46 b", "113 b"},
        // Past 32 bits the estimate still holds.
        {100000, 100000, 24, "28610.23 M", "1300.46 M", "1059.64 M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
        // EstimateSizes and EstimateText are static, so no form is needed.
        const auto e = TResizeImageForm::EstimateSizes(c.width, c.height, c.bpp);
        EXPECT_EQ(TResizeImageForm::EstimateText(e),
                  QStringLiteral("RAW Size (uncompressed): %1\nJPEG (85%) Estimation: %2\nGIF Estimation (256 col): %3")
                      .arg(QString::fromLatin1(c.raw), QString::fromLatin1(c.jpeg), QString::fromLatin1(c.gif)));
    }
    // The largest boxes do not overflow.
    const auto huge = TResizeImageForm::EstimateSizes(999999999, 999999999, 32);
    // 999999999² × 4 is about 4 × 10^18, within int64_t's range.
    EXPECT_EQ(huge.raw, int64_t(999999999) * 999999999 * 4);
    EXPECT_GT(huge.jpeg, 0);
    EXPECT_GT(huge.gif, 0);
}

TEST_F(ResizeFixture, TheLabelShowsTheEstimateOfTheBoxes)
{
    // The depth is set before Open so the label's first text uses 8 bits per pixel.
    form.BitsPerPixel = 8;
    Open(1000, 1000);
    EXPECT_EQ(form.sizeLabel->text(),
              QStringLiteral("RAW Size (uncompressed): 976.56 k\nJPEG (85%) Estimation: 44.39 k\n"
                             "GIF Estimation (256 col): 108.51 k"));
    form.WEdit->setValue(500);
    // With the aspect kept, 500 wide gives 500 high: 250,000 bytes / 1024 = 244.14 k.
    EXPECT_TRUE(form.sizeLabel->text().startsWith(QStringLiteral("RAW Size (uncompressed): 244.14 k\n")));
}

TEST_F(ResizeFixture, ExecuteAnswersWhichButtonClosedIt)
{
    Open(640, 480);
    // The zero-delay timer fires once Execute's modal loop runs; BitBtn1 closing it answers true
    // and BitBtn2 false.
    QTimer::singleShot(0, form.BitBtn1, &QPushButton::click);
    EXPECT_TRUE(form.Execute());

    TResizeImageForm other;
    QTimer::singleShot(0, other.BitBtn2, &QPushButton::click);
    EXPECT_FALSE(other.Execute());
}

TEST_F(ResizeFixture, PanelMovesIntoAHostAndGoesWithTheDialog)
{
    QWidget host;
    auto* dialog = new TResizeImageForm;
    QPointer<QWidget> panel = dialog->Panel;
    // The panel is moved into the host and placed first in the host's layout.
    dialog->EmbedPanel(&host);
    EXPECT_EQ(panel->parentWidget(), &host);
    EXPECT_EQ(host.layout()->indexOf(panel), 0);
    dialog->SetParameters(&record);
    entries[0].value.i = 300;
    entries[1].value.i = 200;
    // The second call rereads the list, so 300 × 200 is the new source and a width of 150 gives a
    // height of 100.
    dialog->SetParameters(&record);
    dialog->WEdit->setValue(150);
    EXPECT_EQ(entries[1].value.i, 100);
    dialog->SetParameters(nullptr);
    delete dialog;
    // Deleting the dialog also destroys the panel, even though the host is its parent now.
    EXPECT_TRUE(panel.isNull());
}

TEST_F(ResizeFixture, ResizeFilterConfigurationShowsTheDialogPanel)
{
    // The configuration road of the built-in filter (scripts, filter
    // dialogs): its list's panel procedures bring the resize dialog's panel.
    InstallResizePanel();
    // The built-in resize filter is looked up by its id after InstallResizePanel, and its list
    // must carry the panel procedures.
    const FilterHeader* h = FilterManager().FindFilter(QStringLiteral("QEL_IMAGE_RESIZE"));
    ASSERT_TRUE(h && h->params);
    ASSERT_EQ(h->params->configPanel, &ResizePanelOpen);
    // A script item's copy of the list carries the filter's procedures.
    list.configPanel = h->params->configPanel;
    list.closePanel = h->params->closePanel;
    entries[0].value.i = 640;
    entries[1].value.i = 480;
    entries[2].value.i = 2;
    QWidget host;
    {
        // The manager lives in this scope only; its end is what closes the configuration.
        TFilterConfigManager config(&host, &list);
        EXPECT_EQ(config.BuildEditors(), 200);
        const auto boxes = host.findChildren<QSpinBox*>();
        ASSERT_FALSE(boxes.isEmpty());
        const auto combos = host.findChildren<QComboBox*>();
        ASSERT_EQ(combos.size(), 1);
        EXPECT_EQ(combos[0]->currentIndex(), 2);
        // An edit goes into the list at once, the other side following.
        boxes[0]->setValue(320);
        EXPECT_EQ(entries[0].value.i, 320);
        EXPECT_EQ(entries[1].value.i, 240);
    }
    // Closing the configuration takes the panel away with its dialog.
    EXPECT_TRUE(host.findChildren<QSpinBox*>().isEmpty());
}

// Text is clamped to the range 10 to 1000000: text that is too large, too small, not a number or
// empty gives the nearest bound or the minimum, and the box is rewritten to the kept value.
TEST(SliderForm, ValueIsHeldWithinItsRangeAndWrittenBack)
{
    struct Case {
        const char* typed;
        int value;
        const char* shown;
    } cases[] = {
        {"2500000", 1000000, "1000000"}, {"abc", 10, "10"}, {"3", 10, "10"},
        {"2500", 2500, "2500"},          {"8000", 8000, "8000"}, {"", 10, "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TSliderForm form;
        form.numEdit->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(form.GetValue(), c.value);
        EXPECT_EQ(form.numEdit->text(), QString::fromLatin1(c.shown));
    }
}

TEST(SliderForm, TrackBarAndBoxFollowEachOtherAndReport)
{
    TSliderForm form;
    EXPECT_EQ(form.TrackBar->value(), 1000);
    // The track bar stops at 6000 here while GetValue keeps 8000 from the box; with a maximum of
    // 3000 below, the track bar reaches 3000.
    form.SetRange(10, 1000000, 8000);
    EXPECT_EQ(form.TrackBar->minimum(), 10);
    EXPECT_EQ(form.TrackBar->maximum(), 6000);
    EXPECT_EQ(form.TrackBar->value(), 6000);
    EXPECT_EQ(form.GetValue(), 8000);

    QList<int> reported;
    // OnChange is handed the form itself as sender, which is cast back to read the value.
    form.OnChange = [&](QObject* sender) {
        ASSERT_EQ(sender, &form);
        reported << static_cast<TSliderForm*>(sender)->GetValue();
    };
    form.TrackBar->setValue(1500);
    EXPECT_EQ(form.numEdit->text(), QStringLiteral("1500"));
    EXPECT_EQ(reported, QList<int>{1500});

    // Typing "25" on the way to "2500": nothing below the minimum is reported.
    reported.clear();
    // "2" is below the minimum of 10 and is not reported; each later step is reported and the
    // track bar follows.
    form.numEdit->setText(QStringLiteral("2"));
    form.numEdit->setText(QStringLiteral("25"));
    form.numEdit->setText(QStringLiteral("250"));
    form.numEdit->setText(QStringLiteral("2500"));
    EXPECT_EQ(reported, (QList<int>{25, 250, 2500}));
    EXPECT_EQ(form.TrackBar->value(), 2500);
    EXPECT_EQ(form.numEdit->text(), QStringLiteral("2500"));

    form.SetRange(10, 3000, 100);
    EXPECT_EQ(form.TrackBar->maximum(), 3000);
}

TEST(SelectNumForm, ChangesAreReportedAndOKAccepts)
{
    TSelectNumForm form;
    EXPECT_FALSE(form.Accepted);
    int changes = 0;
    form.OnChange = [&](QObject* sender) {
        EXPECT_EQ(sender, &form);
        ++changes;
    };
    // The track bar and the spin box mirror each other, and each change is reported once.
    form.TrackBar1->setValue(42);
    EXPECT_EQ(form.GetValue(), 42);
    EXPECT_EQ(changes, 1);
    form.SpinEdit1->setValue(200);
    EXPECT_EQ(form.TrackBar1->value(), 200);
    EXPECT_EQ(changes, 2);

    // BitBtn1 leaves Accepted false and BitBtn2 sets it; the value chosen before survives both
    // runs.
    QTimer::singleShot(0, form.BitBtn1, &QPushButton::click);
    form.exec();
    EXPECT_FALSE(form.Accepted);
    QTimer::singleShot(0, form.BitBtn2, &QPushButton::click);
    form.exec();
    EXPECT_TRUE(form.Accepted);
    EXPECT_EQ(form.GetValue(), 200);
}

TEST(TavMessageForm, KindChoosesTheIcon)
{
    // Kinds 0 to 3 choose the style's warning, critical, information and question icons; any other
    // kind leaves the pixmap empty (-1 here).
    struct Case {
        int kind;
        int icon;
    } cases[] = {
        {0, QStyle::SP_MessageBoxWarning},     {1, QStyle::SP_MessageBoxCritical},
        {2, QStyle::SP_MessageBoxInformation}, {3, QStyle::SP_MessageBoxQuestion},
        {7, -1},                               {-1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        QPointer<TTavMessageForm> form = new TTavMessageForm;
        form->ShowMessage(c.kind, QStringLiteral("Saved"));
        EXPECT_EQ(form->iconImage->pixmap().isNull(), c.icon < 0);
        if (c.icon >= 0) // the kind's own picture, as the style draws it
            EXPECT_EQ(form->iconImage->pixmap().toImage(),
                      form->style()->standardIcon(QStyle::StandardPixmap(c.icon)).pixmap(32, 32).toImage());
        // The form is 510 × 54 whatever the kind.
        EXPECT_EQ(form->size(), QSize(510, 54));
        form->close();
        // Closing schedules deletion, and flushing it frees the form.
        DeletePending();
        EXPECT_TRUE(form.isNull()); // closing frees it
    }
}

TEST(TavMessageForm, SitsOnTheOwnersBottomEdge)
{
    QWidget owner;
    owner.setGeometry(100, 200, 800, 600);
    owner.show();
    auto* form = new TTavMessageForm(&owner);
    form->ShowMessage(2, QStringLiteral("Hello"));
    const QRect o = owner.frameGeometry();
    // Centred on the owner's frame and resting on its bottom edge: x is the centre minus half of
    // 510, y is the bottom minus the height of 54.
    EXPECT_EQ(form->pos(), QPoint(o.left() + o.width() / 2 - 255, o.top() + o.height() - 54));
    EXPECT_TRUE(form->closeTimer->isActive());
    EXPECT_EQ(form->closeTimer->interval(), 6000);
    form->close();
}

TEST(TavMessageForm, StaysWhileThePointerRestsOnIt)
{
    QPointer<TTavMessageForm> form = new TTavMessageForm;
    form->move(50, 50);
    form->ShowMessage(0, QStringLiteral("Careful"));
    QPoint pointer = form->frameGeometry().center();
    // The lambda reads pointer by reference, so moving it later changes what the form sees.
    form->CursorPos = [&] { return pointer; };
    // The timer slot is called directly, standing in for its ticks.
    form->CloseTimerTimer(); // 6 s: the pointer is on it
    DeletePending();
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
    form->CloseTimerTimer(); // 12 s
    DeletePending();
    ASSERT_FALSE(form.isNull());
    pointer = QPoint(0, 0);
    form->CloseTimerTimer(); // the first check after it left
    DeletePending();
    // Once the pointer is outside the frame, the next tick closes the form and it is freed.
    EXPECT_TRUE(form.isNull());
}

TEST(TavMessageForm, AClickOnTheTextClosesIt)
{
    QPointer<TTavMessageForm> form = new TTavMessageForm;
    form->ShowMessage(1, QStringLiteral("Error"));
    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A left-button release on the message text closes and frees the form.
    QCoreApplication::sendEvent(form->msgLabel, &press);
    DeletePending();
    EXPECT_TRUE(form.isNull());

    QPointer<TTavMessageForm> second = new TTavMessageForm;
    second->ShowMessage(1, QStringLiteral("Error"));
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A release on the close picture does the same.
    QCoreApplication::sendEvent(second->closeImage, &click);
    DeletePending();
    EXPECT_TRUE(second.isNull());
}

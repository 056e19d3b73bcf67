// The rotation panel, the plug-in filter picker and the filter browser under
// the offscreen platform.
#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "processing/TavixFilterManager.h"
#include "processing/dialogs/FilterBrowserUnit.h"
#include "processing/dialogs/FilterPluginUnit.h"
#include "processing/dialogs/RotateFormUnit.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Exercises the rotation panel, the plug-in picker and the filter browser through their widgets,
// and checks what each writes into filter parameter lists. RotateList holds a two-entry list, the
// angle as a float and the colour as a long, inside a FilterRecord. TRotateForm binds to that
// record through SetParams, and the tests read the entries back after each click. Modal dialogs
// are driven by a zero-delay QTimer that presses a button once exec or Execute has entered its
// event loop, so the call can return. Tests that edit a registered filter's shared list save the
// touched entry and write it back at the end, because later tests look up the same list.
struct RotateList {
    FilterParam entries[2]{};
    // The list and the record point into this object's own array, so a RotateList must stay where
    // it was built; a copy would still write the original's entries.
    FilterParamList list{1, 2, entries, nullptr, nullptr};
    FilterRecord record{};
    RotateList(float angle, uint32_t colour)
    {
        entries[0].id = 1000;
        entries[0].type = META_TYPE_FLOAT;
        entries[0].count = 1;
        entries[0].value.f = angle;
        entries[1].id = 1001;
        entries[1].type = META_TYPE_LONG;
        entries[1].count = 1;
        // The colour goes through the signed field as a bit pattern and Colour() casts it back, so
        // values above the signed range return unchanged.
        entries[1].value.i = int32_t(colour);
        InitFilterRecord(&record);
        // Attached after InitFilterRecord, so the form reaches this list through record.params.
        record.params = &list;
    }
    float Angle() const { return entries[0].value.f; }
    uint32_t Colour() const { return uint32_t(entries[1].value.i); }
};

// Byte x of row y is (x * 5 + y) cut to 8 bits, so row 2, byte 3 holds 17; the values wrap past
// 255, which gives neighbouring bytes different values.
void Fill(TBitmap& b, int w, int h)
{
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            b.ScanLine(y)[x] = uint8_t(x * 5 + y);
}

// Copies only Width * 3 bytes of each row, so any row padding is left out and two bitmaps of the
// same size compare by content; it assumes a 24-bit bitmap.
std::vector<uint8_t> Pixels(const TBitmap& b)
{
    std::vector<uint8_t> v;
    for (int y = 0; y < b.Height(); ++y)
        v.insert(v.end(), b.ScanLine(y), b.ScanLine(y) + b.Width() * 3);
    return v;
}

// A preview pane as the user sees it: the picture its label shows, as a
// 24-bit bitmap.
std::vector<uint8_t> Shown(const QLabel* pane)
{
    TBitmap b;
    // The pixmap is converted to RGB32 first, so FromQImage always gets the same layout whatever
    // format the label's image had.
    b.FromQImage(pane->pixmap().toImage().convertToFormat(QImage::Format_RGB32));
    return Pixels(b);
}

} // namespace

TEST(RotationPanel, BindingShowsValuesAndWritesNothing)
{
    struct Case {
        float angle;
        bool left;
        // A pointer to member, so each row can name the radio that its angle should check.
        QRadioButton* TRotateForm::*angleRadio;
    } cases[] = {
        {-45.0f, true, &TRotateForm::freeRadio}, {0.0f, false, &TRotateForm::freeRadio},
        {360.0f, false, &TRotateForm::freeRadio}, {2.7f, false, &TRotateForm::freeRadio},
        {-90.0f, true, &TRotateForm::a90Radio},   {270.0f, false, &TRotateForm::a270Radio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        RotateList r(c.angle, MakeColor(0, 255, 0));
        TRotateForm form;
        form.SetParams(&r.record);
        // Showing the values leaves the angle exactly as it was.
        EXPECT_EQ(r.Angle(), c.angle);
        EXPECT_EQ(r.Colour(), MakeColor(0, 255, 0));
        // The edit shows only the magnitude and the sign is carried by the left radio, so -45
        // shows 45 with lRadio checked.
        EXPECT_NEAR(form.AngleEdit->value(), std::fabs(c.angle), 0.005);
        EXPECT_EQ(form.lRadio->isChecked(), c.left);
        EXPECT_TRUE((form.*(c.angleRadio))->isChecked());
        // A green swatch while "Black" stays checked.
        EXPECT_EQ(form.colorShape->palette().color(QPalette::Window), QColor(0, 255, 0));
        EXPECT_TRUE(form.blackRadio->isChecked());
    }
}

TEST(RotationPanel, HandlersWriteAtOnce)
{
    RotateList r(-30.0f, 0);
    TRotateForm form;
    form.SetParams(&r.record);
    // Clicking right flips the bound angle from -30 to 30 at once, with no Apply step.
    form.rRadio->click();
    EXPECT_EQ(r.Angle(), 30.0f);
    EXPECT_EQ(form.AngleEdit->value(), 30.0);
    form.lRadio->click();
    // With left checked, the 270 preset is written as -270.
    form.a270Radio->click();
    EXPECT_EQ(r.Angle(), -270.0f);
    // Moving the track sets the edit to 12 and, since left is still chosen, the angle to -12; it
    // also switches to the free radio.
    form.aTrack->setValue(12);
    EXPECT_EQ(form.AngleEdit->value(), 12.0);
    EXPECT_EQ(r.Angle(), -12.0f);
    EXPECT_TRUE(form.freeRadio->isChecked());
    form.whiteRadio->click();
    EXPECT_EQ(r.Colour(), MakeColor(255, 255, 255));
    // Replaces the interactive colour chooser, so the custom radio gets (1, 2, 3) and an accepted
    // answer without opening a modal window.
    form.PickColor = [](QColor& c) {
        c = QColor(1, 2, 3);
        return true;
    };
    form.customColRadio->click();
    EXPECT_EQ(r.Colour(), MakeColor(1, 2, 3));
    form.blackRadio->click();
    EXPECT_EQ(r.Colour(), 0u);
    // Unbound, the handlers write nothing.
    form.SetParams(nullptr);
    // After unbinding, the angle keeps the -12 written before.
    form.AngleEdit->setValue(77);
    EXPECT_EQ(r.Angle(), -12.0f);
}

TEST(RotationPanel, EmbeddedInThePreviewDialog)
{
    // Registers RotatePanelOpen as the rotate filter's config panel, which the next assertions
    // check before the dialog uses it.
    InstallRotatePanel();
    const FilterHeader* h = FilterManager().FindFilter(QStringLiteral("QEL_IMAGE_ROTATE"));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->params->configPanel, &RotatePanelOpen);
    // The filter's list is shared by every test in the process, so the original angle is kept here
    // and written back at the end.
    const float saved = h->params->entries[0].value.f;
    TBitmap image;
    Fill(image, 60, 40);
    {
        TFilterPreviewForm form;
        form.SetImage(&image);
        form.SetFilter(h->filter, h->params);
        TRotateForm* panel = CurrentRotatePanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(form.ControlBox->isAncestorOf(panel));
        panel->AngleEdit->setValue(33.5);
        // Edits go to the dialog's working copy of the list first.
        EXPECT_EQ(form.WorkingCopy().entries[0].value.f, 33.5f);
        // The filter's own list changes only on Apply.
        EXPECT_EQ(h->params->entries[0].value.f, saved);
        // Pressed from the event loop once exec has started; a click before exec would leave the
        // dialog waiting.
        QTimer::singleShot(0, &form, [&form] { form.ApplyBtn->click(); });
        form.exec();
        EXPECT_EQ(h->params->entries[0].value.f, 33.5f);
        // The editor closed with the dialog, and the panel with it.
        EXPECT_EQ(CurrentRotatePanel(), nullptr);
    }
    // Puts the shared angle back for later tests.
    h->params->entries[0].value.f = saved;
}

TEST(PluginPicker, RowsKeepTheirSlots)
{
    TFilterPluginForm form;
    // DLG_PLUGINS names the test plug-in folder, which after scanning gives one library and three
    // rows.
    form.Folder = QStringLiteral(DLG_PLUGINS);
    form.ScanLibraries();
    ASSERT_EQ(form.LibListBox->count(), 1);
    EXPECT_EQ(form.LibListBox->item(0)->text(), QStringLiteral("Extended Filters   [EXTFILTERS.SO]"));
    ASSERT_EQ(form.FiltListBox->count(), 3);
    EXPECT_EQ(form.FiltListBox->item(0)->text(), QStringLiteral("Fill A"));
    // The "-" row is a separator, so list rows and plug-in slots do not line up one to one.
    EXPECT_EQ(form.FiltListBox->item(1)->text(), QStringLiteral("-"));
    EXPECT_EQ(form.FiltListBox->item(2)->text(), QStringLiteral("Fill B"));

    // The third row is slot 3, not slot 2 (slot 1 gave no header).
    QTimer::singleShot(0, &form, [&form] {
        form.FiltListBox->setCurrentRow(2);
        form.ApplyBtn->click();
    });
    ASSERT_TRUE(form.Execute());
    // Row 2 resolves to the header whose identifier is PICK_B.
    EXPECT_STREQ(form.ChosenHeader()->identifier, "PICK_B");
    TBitmap b;
    Fill(b, 4, 4);
    // Running the chosen filter on the 4 by 4 image sets the first byte to 0x22, so the function,
    // and not only the header, came from that slot.
    ASSERT_EQ(RunFilterOnBitmap(form.ChosenFilter(), b, nullptr), 0);
    EXPECT_EQ(b.ScanLine(0)[0], 0x22);

    // A separator row chooses nothing.
    QTimer::singleShot(0, &form, [&form] {
        form.FiltListBox->setCurrentRow(1);
        form.ApplyBtn->click();
    });
    EXPECT_FALSE(form.Execute());
    // About on a filter without an about function does nothing: the
    // window stays open and nothing is chosen.
    QTimer::singleShot(0, &form, [&form] {
        form.FiltListBox->setCurrentRow(0);
        form.AboutBtn->click();
        // Checked inside the timer callback, while Execute's loop is still running.
        EXPECT_TRUE(form.isVisible());
        form.CancelBtn->click();
    });
    EXPECT_FALSE(form.Execute());
}

TEST(PluginPicker, FoldersWithoutLibraries)
{
    QTemporaryDir dir;
    {
        QFile f(dir.filePath(QStringLiteral("fake.so")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A file with a library suffix but text content yields no rows in either list.
        f.write("not a library");
    }
    TFilterPluginForm form;
    form.Folder = dir.path();
    form.ScanLibraries();
    EXPECT_EQ(form.LibListBox->count(), 0);
    EXPECT_EQ(form.FiltListBox->count(), 0);
    // Apply with nothing listed chooses nothing, so Execute reports false.
    QTimer::singleShot(0, &form, [&form] { form.ApplyBtn->click(); });
    EXPECT_FALSE(form.Execute());
    // The suffix test ignores case, accepting B.SO, and rejects other suffixes such as .dll.
    EXPECT_TRUE(TFilterPluginForm::IsPluginFile(QStringLiteral("a/B.SO")));
    EXPECT_FALSE(TFilterPluginForm::IsPluginFile(QStringLiteral("a/b.dll")));
}

TEST(FilterBrowser, ListsPreviewableFiltersAndPreviewsEach)
{
    TBitmap image;
    Fill(image, 80, 60);
    const auto before = Pixels(image);
    TFilterBrowserForm form;
    QStringList ids;
    // The list is filled when the form is built, before any image is prepared.
    for (int i = 0; i < form.filterListBox->count(); ++i)
        ids << form.filterListBox->item(i)->text();
    EXPECT_TRUE(ids.contains(QStringLiteral("QEL_COLOR_NEGATIVE")));
    // QEL_COLOR_DEPTH must be absent from the list.
    EXPECT_FALSE(ids.contains(QStringLiteral("QEL_COLOR_DEPTH")));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

    form.Prepare(&image);
    // Prepare selects the first row, so the chosen identifier is the first in sorted order.
    EXPECT_EQ(form.ChosenIdentifier(), ids.first());
    const int neg = int(ids.indexOf(QStringLiteral("QEL_COLOR_NEGATIVE")));
    form.filterListBox->setCurrentRow(neg);
    EXPECT_EQ(form.ChosenIdentifier(), QStringLiteral("QEL_COLOR_NEGATIVE"));
    EXPECT_EQ(form.headPanel->text(), QStringLiteral("Negative"));
    // The preview shows the negative of the cut-out at once.
    const auto a = Shown(form.Image1);
    const auto b = Shown(form.Image2);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    // Each preview byte must be 255 minus the cut-out byte, for example 40 shows as 215, over the
    // whole pane.
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(b[i], uint8_t(255 - a[i]));
    QTimer::singleShot(0, &form, [&form] { form.CancelBtn->click(); });
    form.exec();
    EXPECT_FALSE(form.Applied());
    // Cancel leaves the image byte for byte as it was.
    EXPECT_EQ(Pixels(image), before);
}

TEST(FilterBrowser, ApplyKeepsTheEditedValue)
{
    const FilterHeader* h = FilterManager().FindFilter(QStringLiteral("QEL_COLOR_BRIGHTNESS"));
    ASSERT_NE(h, nullptr);
    // Saved because Apply writes into the registered list that other tests share.
    const int32_t saved = h->params->entries[0].value.i;
    TBitmap image;
    Fill(image, 30, 30);
    {
        TFilterBrowserForm form;
        form.Prepare(&image);
        const auto rows = form.filterListBox->findItems(QStringLiteral("QEL_COLOR_BRIGHTNESS"), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        form.filterListBox->setCurrentItem(rows.first());
        ASSERT_EQ(form.ChosenIdentifier(), QStringLiteral("QEL_COLOR_BRIGHTNESS"));
        const auto spins = form.ControlBox->findChildren<QSpinBox*>();
        // The brightness filter shows exactly one spin box, the control for entry 0.
        ASSERT_EQ(spins.size(), 1);
        spins.first()->setValue(40);
        // Until Apply, the edit stays in the dialog's working copy.
        EXPECT_EQ(h->params->entries[0].value.i, saved);
        QTimer::singleShot(0, &form, [&form] { form.ApplyBtn->click(); });
        form.exec();
        ASSERT_TRUE(form.Applied());
    }
    // What the main form then runs without a dialog uses the edited value.
    EXPECT_EQ(h->params->entries[0].value.i, 40);
    // Puts the shared value back for later tests.
    h->params->entries[0].value.i = saved;
}

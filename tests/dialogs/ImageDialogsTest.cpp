// The combine-channels and add-image dialogs under the offscreen platform,
// and the work behind their commands: files that cannot be combined leave
// the current image as it was.
#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "formats/TavixGraph.h"
#include "processing/CombineImages.h"
#include "processing/filters/ChannelFilters.h"
#include "processing/dialogs/AddImageUnit.h"
#include "processing/dialogs/CombChanUnit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

// Tests the combine-channels and add-image dialogs' field mapping, and the functions behind them:
// CombineChannelFiles, ReadImageFile and AddImageProc, fed with images from memory. Files maps
// names to Image descriptions. Its Reader returns a TImageReader that paints the named bitmap in
// one colour, optionally turns it into 8-bit grey, and returns 1 for an unknown name. The reader
// captures the Files object by pointer, so that object must outlive every call made through it.
// Dialogs are ended by a zero-delay QTimer that clicks OK or Cancel once Execute's loop runs.
struct Image {
    int w, h;
    TColor colour;
    // When set, the file arrives as 8-bit grey converted from its colour, as the green file in
    // ColourFilesAndSizes does.
    bool grey8 = false;
};

struct Files {
    std::map<QString, Image> images;
    TImageReader Reader() const
    {
        return [this](const QString& name, TBitmap* into) {
            auto it = images.find(name);
            // Unknown names return 1 and leave the bitmap untouched, which is how the failure
            // tests make a file missing.
            if (it == images.end())
                return 1;
            const Image& i = it->second;
            // Cleared first, so nothing from an earlier image survives the change of format and
            // size.
            into->Clear();
            into->SetPixelFormat(pf24bit);
            into->SetSize(i.w, i.h);
            for (int y = 0; y < i.h; ++y)
                for (int x = 0; x < i.w; ++x)
                    into->SetPixel(x, y, i.colour);
            if (i.grey8) {
                TBitmap grey;
                BitmapToGrey8(*into, grey);
                into->Assign(grey);
            }
            return 0;
        };
    }
};

void Fill(TBitmap& b, int w, int h, TColor c)
{
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, c);
}

std::vector<uint8_t> Pixels(const TBitmap& b)
{
    std::vector<uint8_t> v;
    // Row length rounds bits up to whole bytes: 5 pixels at 24 bits give 15 and 3 pixels at 8 bits
    // give 3, so grey and colour bitmaps both compare without padding.
    const int bytes = (b.Width() * b.BitsPerPixel() + 7) / 8;
    for (int y = 0; y < b.Height(); ++y)
        v.insert(v.end(), b.ScanLine(y), b.ScanLine(y) + bytes);
    return v;
}

} // namespace

TEST(CombineChannels, DialogFieldsAndSizeRule)
{
    TCombineChannelsForm form;
    EXPECT_TRUE(form.MaxRadio->isChecked());
    CombineChannelsParams p;
    InitCombineChannelsParams(p);
    // Size rule 1 selects the Min radio and 0 the Max radio, in both directions.
    p.sizeRule = 1;
    form.SetParams(p);
    EXPECT_TRUE(form.MinRadio->isChecked());
    EXPECT_EQ(form.SizeRule(), 1);
    form.MaxRadio->setChecked(true);
    EXPECT_EQ(form.SizeRule(), 0);
    form.SetFileName(1, QStringLiteral("/x/green.png"));
    EXPECT_EQ(form.GFileNameEdit->text(), QStringLiteral("/x/green.png"));
    // File names are set through SetFileName, so the edit fields accept no typing.
    EXPECT_TRUE(form.RFileNameEdit->isReadOnly());
    QTimer::singleShot(0, &form, [&form] { form.CancelBtn->click(); });
    EXPECT_FALSE(form.Execute());
    QTimer::singleShot(0, &form, [&form] { form.OkBtn->click(); });
    EXPECT_TRUE(form.Execute());
}

TEST(CombineChannels, ColourFilesAndSizes)
{
    Files f;
    f.images[QStringLiteral("r")] = {10, 6, MakeColor(200, 0, 0)};
    f.images[QStringLiteral("g")] = {8, 9, MakeColor(0, 100, 0), true};
    f.images[QStringLiteral("b")] = {12, 4, MakeColor(50, 50, 50)};
    // Rule 0 takes the largest sides, width 12 from b and height 9 from g; rule 1 takes the
    // smallest, width 8 from g and height 4 from b.
    struct Case {
        uint32_t rule;
        int w, h;
    } cases[] = {{0, 12, 9}, {1, 8, 4}};
    for (const Case& c : cases) {
        TBitmap target;
        // The 3 by 3 target is replaced entirely by the combined image.
        Fill(target, 3, 3, MakeColor(1, 2, 3));
        ASSERT_EQ(CombineChannelFiles("r", "g", "b", c.rule, target, f.Reader()), 0);
        EXPECT_EQ(target.Width(), c.w);
        EXPECT_EQ(target.Height(), c.h);
        EXPECT_EQ(target.BitsPerPixel(), 24);
        // Each channel is the luminance of its file.
        EXPECT_EQ(target.Pixel(0, 0), MakeColor(Luminance(MakeColor(200, 0, 0)), Luminance(MakeColor(0, 100, 0)), 50));
    }
}

TEST(CombineChannels, AFailureKeepsTheCurrentImage)
{
    Files f;
    f.images[QStringLiteral("r")] = {4, 4, MakeColor(9, 9, 9)};
    // One name is unknown in the first set and empty in the second; both must fail before the
    // target is touched.
    for (auto names : {std::array<QString, 3>{"r", "missing", "r"}, std::array<QString, 3>{"r", "r", ""}}) {
        TBitmap target;
        Fill(target, 5, 7, MakeColor(10, 20, 30));
        const auto before = Pixels(target);
        QString error;
        // Failure is reported as 1, with a message in error.
        EXPECT_EQ(CombineChannelFiles(names[0], names[1], names[2], 0, target, f.Reader(), &error), 1);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(target.Width(), 5);
        EXPECT_EQ(target.Height(), 7);
        EXPECT_EQ(Pixels(target), before);
    }
}

TEST(AddImage, DialogFields)
{
    TAddImageForm form;
    AddImageParams p;
    InitAddImageParams(p);
    form.SetParams(p);
    EXPECT_TRUE(form.WriteRadios[0]->isChecked());
    EXPECT_TRUE(form.SizeRadios[0]->isChecked());
    EXPECT_FALSE(form.FuseCheck->isChecked());
    // The track bar starts at 100 with fusion off.
    EXPECT_EQ(form.TrackBar1->value(), 100);

    p.writeMode = 3;
    p.sizeRule = 2;
    p.keyRed = 10;
    p.keyGreen = 20;
    p.keyBlue = 30;
    p.fuseOn = 1;
    p.fusePercent = 60;
    form.SetParams(p);
    EXPECT_TRUE(form.WriteRadios[3]->isChecked());
    EXPECT_TRUE(form.SizeRadios[2]->isChecked());
    EXPECT_EQ(form.GSpin->value(), 20);
    EXPECT_TRUE(form.FuseCheck->isChecked());
    AddImageParams out;
    InitAddImageParams(out);
    form.GetParams(out);
    EXPECT_EQ(out.writeMode, 3);
    EXPECT_EQ(out.sizeRule, 2);
    EXPECT_EQ(out.keyBlue, 30);
    EXPECT_EQ(out.fusePercent, 60);

    form.FuseCheck->setChecked(false);
    // The two labels always add to 100: 30 for one image leaves 70 for the other. Moving the bar
    // also turns fusion on.
    form.TrackBar1->setValue(30);
    EXPECT_EQ(form.SPLabel->text(), QStringLiteral("30%"));
    EXPECT_EQ(form.CPLabel->text(), QStringLiteral("70%"));
    EXPECT_TRUE(form.FuseCheck->isChecked());
    form.WriteRadios[4]->setChecked(true);
    form.RSpin->setValue(77);
    form.GetParams(out);
    EXPECT_EQ(out.fusePercent, 30);
    EXPECT_EQ(out.fuseOn, 1u);
    EXPECT_EQ(out.writeMode, 4);
    EXPECT_EQ(out.keyRed, 77);

    QTimer::singleShot(0, &form, [&form] { form.CancelBtn->click(); });
    EXPECT_FALSE(form.Execute());
    QTimer::singleShot(0, &form, [&form] { form.OkBtn->click(); });
    EXPECT_TRUE(form.Execute());
}

TEST(AddImage, DifferentSizesStayInsideBothImages)
{
    // The second image is read as 8-bit grey; every size rule works on the
    // sides it names, never past either picture.
    Files f;
    f.images[QStringLiteral("small")] = {3, 2, MakeColor(200, 200, 200), true};
    // Rules 0 and 2 keep the current 6 by 5 size; rules 1 and 3 take the second image's 3 by 2.
    struct Case {
        uint8_t rule;
        int w, h;
    } cases[] = {{0, 6, 5}, {1, 3, 2}, {2, 6, 5}, {3, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.rule));
        TBitmap second;
        ASSERT_EQ(ReadImageFile(QStringLiteral("small"), second, f.Reader()), 0);
        TBitmap current;
        Fill(current, 6, 5, MakeColor(10, 10, 10));
        AddImageParams p;
        InitAddImageParams(p);
        // Write mode 4 puts the second image's grey 200 at the origin under every rule.
        p.writeMode = 4;
        p.sizeRule = c.rule;
        p.second = &second;
        ASSERT_EQ(RunFilterWithPointer(AddImageProc, current, &p), 0);
        EXPECT_EQ(current.Width(), c.w);
        EXPECT_EQ(current.Height(), c.h);
        EXPECT_EQ(current.Pixel(0, 0), MakeColor(200, 200, 200));
    }
    TBitmap none;
    QString error;
    // An empty name fails with 1 and an error message.
    EXPECT_EQ(ReadImageFile(QString(), none, f.Reader(), &error), 1);
    EXPECT_FALSE(error.isEmpty());
}

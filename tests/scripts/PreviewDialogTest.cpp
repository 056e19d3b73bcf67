// The preview dialog under the offscreen platform: view offsets, and Apply
// against Cancel on the filter's own values and on the image.
#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "processing/TavixFilterManager.h"
#include "processing/dialogs/FilterPreviewUnit.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

void Fill(TBitmap& b, int w, int h)
{
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            b.ScanLine(y)[x] = uint8_t(x + y);
}

std::vector<uint8_t> Pixels(const TBitmap& b)
{
    std::vector<uint8_t> v;
    for (int y = 0; y < b.Height(); ++y)
        v.insert(v.end(), b.ScanLine(y), b.ScanLine(y) + b.Width() * 3);
    return v;
}

// A preview pane as the user sees it: the picture its label shows, as a
// 24-bit bitmap.
void Shown(const QLabel* pane, TBitmap& b)
{
    b.FromQImage(pane->pixmap().toImage().convertToFormat(QImage::Format_RGB32));
}

} // namespace

TEST(FilterPreview, ViewOffsets)
{
    struct Case {
        QPoint start;
        int dx, dy, w, h;
        QPoint expected;
    };
    const std::vector<Case> cases = {
        {{400, 300}, 0, 0, 1000, 800, {400, 300}},
        {{400, 300}, 700, 700, 1000, 800, {800, 600}},
        {{400, 300}, -900, -900, 1000, 800, {0, 0}},
        {{0, 0}, 5, 5, 100, 80, {0, 0}},
        {{0, 0}, 0, 0, 200, 200, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFilterPreviewForm::ClampedOffset(c.start, c.dx, c.dy, c.w, c.h), c.expected);
    EXPECT_EQ(TFilterPreviewForm::AspectSize(400, 100), QSize(200, 50));
    EXPECT_EQ(TFilterPreviewForm::AspectSize(80, 100), QSize(160, 200));

    TFilterPreviewForm form;
    TBitmap big;
    Fill(big, 1000, 800);
    form.SetImage(&big);
    // The pane starts on the middle of the picture: its corner shows image
    // pixel (400, 300), its far corner (599, 499).
    TBitmap before;
    Shown(form.Image1, before);
    ASSERT_EQ(before.Width(), 200);
    ASSERT_EQ(before.Height(), 200);
    EXPECT_EQ(before.ScanLine(0)[0], uint8_t(400 * 3 + 300));
    EXPECT_EQ(before.ScanLine(199)[199 * 3 + 2], uint8_t(599 * 3 + 2 + 499));
}

// Apply writes the edited value back and the caller runs the filter;
// Cancel leaves the values and the image byte-identical.
TEST(FilterPreview, ApplyChangesCancelKeeps)
{
    const FilterHeader* h = FilterManager().FindFilter(QStringLiteral("QEL_COLOR_BRIGHTNESS"));
    ASSERT_TRUE(h && h->params && h->params->count > 0);
    const FilterParam saved = h->params->entries[0];
    for (bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "apply" : "cancel");
        TBitmap image;
        Fill(image, 300, 250);
        const std::vector<uint8_t> before = Pixels(image);
        TFilterPreviewForm form;
        QTimer::singleShot(0, &form, [&form, apply] {
            const auto spins = form.findChildren<QSpinBox*>();
            if (!spins.isEmpty())
                spins.front()->setValue(spins.front()->value() + 25);
            form.RunPreview();
            (apply ? form.ApplyBtn : form.CancelBtn)->click();
        });
        const bool applied = form.Execute(&image, h->filter, h->params);
        EXPECT_EQ(applied, apply);
        if (applied)
            ASSERT_EQ(::RunFilterOnBitmap(h->filter, image, h->params), 0);
        if (apply) {
            EXPECT_EQ(h->params->entries[0].value.i, saved.value.i + 25);
            EXPECT_NE(Pixels(image), before);
        } else {
            EXPECT_EQ(std::memcmp(&h->params->entries[0], &saved, sizeof(FilterParam)), 0);
            EXPECT_EQ(Pixels(image), before);
        }
    }
    h->params->entries[0] = saved;
}

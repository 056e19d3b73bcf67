// The JPEG option panel edits the session's quality and progressive words.
#include "formats/jpeg/qel_jpeg_config.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>

#include <memory>

// Sets the quality and progressive words before the panel is built, checks that each widget shows
// them, then drives the widgets one at a time and reads the session back after each change.
TEST(JpegConfig, ShowsAndEditsTheSession)
{
    QScrollArea box;
    FormatSession s{};
    qelDefaultSession(&s);
    s.options[FMT_OPT_QUALITY] = 85;
    s.options[FMT_OPT_PROGRESSIVE] = 1;
    // The panel is declared after the scroll area, so the unique_ptr deletes it first and the area
    // never deletes a child that is already gone.
    auto panel = std::make_unique<TJpegConfig>(box.viewport(), &s);
    EXPECT_EQ(panel->parentWidget(), box.viewport());
    EXPECT_EQ(panel->CaptionLabel()->text(), "JPEG Compression factor:");
    EXPECT_EQ(panel->QualityEdit()->value(), 85);
    EXPECT_EQ(panel->QualityEdit()->minimum(), 1);
    EXPECT_EQ(panel->QualityEdit()->maximum(), 100);
    EXPECT_EQ(panel->QualityTrack()->value(), 85);
    EXPECT_EQ(panel->QualityTrack()->width(), 253);
    ASSERT_EQ(panel->EncodingList()->count(), 2);
    EXPECT_EQ(panel->EncodingList()->itemText(0), "Standard Encoding");
    EXPECT_EQ(panel->EncodingList()->itemText(1), "Progressive Encoding");
    EXPECT_EQ(panel->EncodingList()->currentIndex(), 1);
    EXPECT_NE(panel->findChild<QLabel*>(), nullptr);
    // The caption is a label too, so every label is scanned, and the check passes if any one of
    // them reads the best-quality text.
    bool best = false;
    for (QLabel* l : panel->findChildren<QLabel*>())
        best = best || l->text() == "-> Best quality";
    EXPECT_TRUE(best);

    // Moving the track bar sets the edit and the session.
    panel->QualityTrack()->setValue(40);
    EXPECT_EQ(panel->QualityEdit()->value(), 40);
    EXPECT_EQ(s.options[FMT_OPT_QUALITY], 40);
    // Typing into the edit moves the track bar.
    panel->QualityEdit()->setValue(63);
    EXPECT_EQ(panel->QualityTrack()->value(), 63);
    EXPECT_EQ(s.options[FMT_OPT_QUALITY], 63);
    // An emptied edit changes nothing.
    panel->QualityEdit()->clear();
    // Clearing the spin box empties its text without setting a new value, so neither the track bar
    // nor the session may move from 63.
    EXPECT_EQ(panel->QualityTrack()->value(), 63);
    EXPECT_EQ(s.options[FMT_OPT_QUALITY], 63);
    // The list stores its index.
    panel->EncodingList()->setCurrentIndex(0);
    EXPECT_EQ(s.options[FMT_OPT_PROGRESSIVE], 0);
    panel->EncodingList()->setCurrentIndex(1);
    EXPECT_EQ(s.options[FMT_OPT_PROGRESSIVE], 1);
}

// With no session the panel shows quality 75 and standard encoding, and the two quality widgets
// still follow each other.
TEST(JpegConfig, WithoutSessionShowsDefaults)
{
    QWidget parent;
    TJpegConfig panel(&parent, nullptr);
    EXPECT_EQ(panel.QualityEdit()->value(), 75);
    EXPECT_EQ(panel.QualityTrack()->value(), 75);
    EXPECT_EQ(panel.EncodingList()->currentIndex(), 0);
    panel.QualityTrack()->setValue(20); // nothing to store, nothing breaks
    EXPECT_EQ(panel.QualityEdit()->value(), 20);
}

TEST(JpegConfig, QualityShowsTheLowByte)
{
    QWidget parent;
    FormatSession s{};
    qelDefaultSession(&s);
    // 316 is 256 + 60, and only the low byte is shown, so the edit reads 60.
    s.options[FMT_OPT_QUALITY] = 256 + 60;
    TJpegConfig panel(&parent, &s);
    EXPECT_EQ(panel.QualityEdit()->value(), 60);
}

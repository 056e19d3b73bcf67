/*
 * Checks the configuration record: its start-up defaults, how LoadConfig and SaveConfig move it
 * and the form values to and from the registry section, and the helpers for the full-screen
 * monitor, window placement and date text. Each registry test works in its own section, built by
 * Key, so tests do not see each other's values. Changed sets every stored value away from its
 * default, and ExpectStoredEqual compares exactly those values, which makes a save followed by a
 * load show that each value is kept. The value-name sets list what must appear in the section
 * after a save.
 */
#include "QELConfig.h"

#include "Registry.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <set>

namespace {

// By the cases below, the first two fields act as monitor count and primary monitor index; the
// rectangle is the whole desktop.
const TMonitorInfo kOneMonitor{1, 0, QRect(0, 0, 1920, 1080)};
const TMonitorInfo kTwoMonitors{2, 0, QRect(0, 0, 3840, 1080)};

// Full key of a section: the program's registry key, a backslash, then the section name.
std::string Key(const QString& section)
{
    return std::string(registry::kTavixKey) + "\\" + section.toStdString();
}

// Every value of the main section that the record stores, by its stored name.
const std::set<std::string> kRecordValueNames = {
    "PlayFullScreen", "MultipleInstances", "RememberTreePos", "ExternalLanguage", "LanguageFile",
    "ConfirmDelete", "ConfirmOverwrite", "LastBatchDir", "BatchWidth", "BatchHeight", "BatchCols", "BatchFmt",
    "BatchInterpol", "BatchOutSel", "BatchOverwrite", "BatchRenMask", "BatchRenSearch", "BatchRenRep",
    "BatchRenDig", "BatchRenStart", "BatchRenCase", "BatchRenExtCase", "BatchRenExtMask", "EqueueDirIfOne",
    "BlockAPM", "Hotkeys", "TrayControls", "vkPrev", "vkPlay", "vkNext", "Add2ShellMenu", "ShowMainCaptions",
    "PreProcImage", "PreProcThumb", "RememberPlayList", "CloseWithEsc", "ThumbsUseCache", "ThumbsMaxCacheSizeKB",
    "ThumbsMaxMemCacheSizeMB", "FullScreenMonitor", "HTMLCreateCmd", "FileIcon", "UpdateAuto", "UpdateDays",
    "UpdateURL", "UpdateFile", "UpdateLast"};
// Path and PluginsPath are written by LoadConfig, not SaveConfig, so the round-trip test removes
// them from the expected names.
const std::set<std::string> kFormValueNames = {
    "Path", "PluginsPath", "Top", "Left", "Width", "Height", "FileList", "TransitionType", "TransitionSpeed",
    "Runned", "FileWorksVisible", "WindowTabsVisible", "ThumbnailViewVisible", "InfoViewVisible"};

// A record with every stored value away from its default.
TQELConfig Changed()
{
    // Starts from the two-monitor defaults so that fields not set below hold known values.
    TQELConfig c;
    SetDefaultConfig(c, kTwoMonitors);
    c.PlayFullScreen = true;
    c.MultipleInstances = true;
    c.Thumbs.RememberTreePos = false;
    c.Language.ExternalLanguage = true;
    c.Language.LanguageFile = QStringLiteral("/opt/orvek5/Lang/orvek5_GERMAN.lng");
    c.ConfirmDelete = false;
    c.ConfirmOverwrite = false;
    // Positional initialisation, so the values follow the member order of the batch structs.
    c.BatchConv = {640, 480, 3, 1, 5, 2, true, QStringLiteral("/tmp/out dir")};
    c.BatchRen = {QStringLiteral("img_[C]"), QStringLiteral("a"), QStringLiteral("b"), 4, 17,
                  QStringLiteral("[e]"), 2, 1};
    c.EqueueDirIfOne = false;
    c.BlockAPM = false;
    c.Hotkeys = true;
    c.TrayControls = true;
    c.vkPrev = 37;
    c.vkPlay = 32;
    c.vkNext = 39;
    c.Add2ShellMenu = false;
    c.ShowMainCaptions = false;
    c.PreProcImage = true;
    c.PreProcThumb = true;
    c.RememberPlayList = false;
    c.CloseWithEsc = false;
    c.ThumbsUseCache = false;
    c.ThumbsMaxCacheSizeKB = 102400;
    c.ThumbsMaxMemCacheSizeMB = 64;
    // 0 differs from the two-monitor default of 1.
    c.FullScreenMonitor = 0;
    c.HTMLCreateCmd = QStringLiteral("-h schemes/Plain -j");
    // A negative value, to check that it is stored as "-1".
    c.FileIcon = -1;
    c.Update.UpdateAuto = true;
    c.Update.UpdateDays = 7;
    c.Update.UpdateURL = QStringLiteral("https://example.org/up/");
    c.Update.UpdateFile = QStringLiteral("orvek5-linux");
    // Set by parsing so the saved text can be compared exactly.
    ParseDateTimeText(QStringLiteral("2026-03-04 05:06:07"), c.Update.UpdateLast);
    return c;
}

// Compares only the fields SaveConfig stores; #f names the field in any failure message.
void ExpectStoredEqual(const TQELConfig& a, const TQELConfig& b)
{
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
    SAME(PlayFullScreen);
    SAME(MultipleInstances);
    SAME(Thumbs.RememberTreePos);
    SAME(Language.ExternalLanguage);
    SAME(Language.LanguageFile);
    SAME(ConfirmDelete);
    SAME(ConfirmOverwrite);
    SAME(BatchConv.BatchWidth);
    SAME(BatchConv.BatchHeight);
    SAME(BatchConv.BatchCols);
    SAME(BatchConv.BatchInterpol);
    SAME(BatchConv.BatchFmt);
    SAME(BatchConv.BatchOutSel);
    SAME(BatchConv.BatchOverwrite);
    SAME(BatchConv.LastBatchDir);
    SAME(BatchRen.BatchRenMask);
    SAME(BatchRen.BatchRenSearch);
    SAME(BatchRen.BatchRenRep);
    SAME(BatchRen.BatchRenDig);
    SAME(BatchRen.BatchRenStart);
    SAME(BatchRen.BatchRenExtMask);
    SAME(BatchRen.BatchRenCase);
    SAME(BatchRen.BatchRenExtCase);
    SAME(EqueueDirIfOne);
    SAME(BlockAPM);
    SAME(Hotkeys);
    SAME(TrayControls);
    SAME(vkPrev);
    SAME(vkPlay);
    SAME(vkNext);
    SAME(Add2ShellMenu);
    SAME(ShowMainCaptions);
    SAME(PreProcImage);
    SAME(PreProcThumb);
    SAME(RememberPlayList);
    SAME(CloseWithEsc);
    SAME(ThumbsUseCache);
    SAME(ThumbsMaxCacheSizeKB);
    SAME(ThumbsMaxMemCacheSizeMB);
    SAME(FullScreenMonitor);
    SAME(HTMLCreateCmd);
    SAME(FileIcon);
    SAME(Update.UpdateAuto);
    SAME(Update.UpdateDays);
    SAME(Update.UpdateURL);
    SAME(Update.UpdateFile);
    SAME(Update.UpdateLast);
#undef SAME
}

} // namespace

TEST(QELConfig, DefaultsOfAFreshStart)
{
    TQELConfig c;
    // The compile-time check keeps Busy as the first member of the record.
    static_assert(offsetof(TQELConfig, Busy) == 0, "the busy flag comes first");
    SetDefaultConfig(c, kOneMonitor);
    EXPECT_FALSE(c.Busy);
    EXPECT_FALSE(c.WarnModified); // the image window loads it, default true
    EXPECT_TRUE(c.ConfirmDelete);
    EXPECT_TRUE(c.ConfirmOverwrite);
    EXPECT_FALSE(c.Language.ExternalLanguage);
    EXPECT_TRUE(c.Add2ShellMenu);
    EXPECT_EQ(c.FileIcon, 0);
    EXPECT_FALSE(c.MultipleInstances);
    EXPECT_TRUE(c.EqueueDirIfOne);
    EXPECT_TRUE(c.RememberPlayList);
    EXPECT_TRUE(c.CloseWithEsc);
    EXPECT_TRUE(c.ThumbsUseCache);
    EXPECT_EQ(c.ThumbsMaxCacheSizeKB, 30720);
    EXPECT_EQ(c.ThumbsMaxMemCacheSizeMB, 20);
    EXPECT_FALSE(c.ShowFileName);
    EXPECT_TRUE(c.StretchFullScreen);
    EXPECT_TRUE(c.FullScreenRemoveUNSC);
    EXPECT_TRUE(c.SortOnOpen);
    EXPECT_TRUE(c.SortOnAdd);
    // Downloads default to the system temporary folder.
    EXPECT_EQ(c.DownloadDir, QDir::tempPath());
    EXPECT_TRUE(c.BlockAPM);
    EXPECT_EQ(c.vkPrev, 177);
    EXPECT_EQ(c.vkPlay, 179);
    EXPECT_EQ(c.vkNext, 176);
    EXPECT_TRUE(c.ImgView.SaveFormat.isEmpty());
    EXPECT_FALSE(c.ImgView.NoStretchSmallImages);
    EXPECT_TRUE(c.Thumbs.ShowThumbTypes);
    EXPECT_EQ(c.Thumbs.ThumbFilter, QStringLiteral("*.*"));
    EXPECT_EQ(c.Thumbs.ThumbSize, 100);
    EXPECT_TRUE(c.Thumbs.RememberTreePos);
    EXPECT_EQ(c.Thumbs.ThumbSortType, 0);
    EXPECT_TRUE(c.ShowMainCaptions);
    EXPECT_TRUE(c.CompareSync);
    EXPECT_EQ(c.FullScreenMonitor, -1);
    EXPECT_EQ(c.HTMLCreateCmd, QStringLiteral("-h schemes/ThumbGallery -j -o -nr -p -c"));
    EXPECT_EQ(c.BatchConv.BatchWidth, 100);
    EXPECT_EQ(c.BatchConv.BatchHeight, 100);
    EXPECT_EQ(c.BatchConv.BatchInterpol, 3);
    EXPECT_EQ(c.BatchRen.BatchRenMask, QStringLiteral("[N]"));
    EXPECT_EQ(c.BatchRen.BatchRenDig, 1);
    EXPECT_EQ(c.BatchRen.BatchRenExtMask, QStringLiteral("[E]"));
    // Only the presence of an update address is checked.
    EXPECT_FALSE(c.Update.UpdateURL.isEmpty());
    EXPECT_EQ(c.Update.UpdateFile, QStringLiteral("orvek5.exe"));
    EXPECT_FALSE(c.Update.UpdateAuto);
    EXPECT_EQ(c.Update.UpdateDays, 30);
    // 0.0 means no update check has been recorded.
    EXPECT_EQ(c.Update.UpdateLast, 0.0);
}

TEST(QELConfig, FullScreenMonitorDefaultIsTheFirstSecondaryMonitor)
{
    // -1 with one monitor; otherwise the lowest index that is not the primary: 1 when the primary
    // is 0, and 0 when the primary is 1.
    EXPECT_EQ(DefaultFullScreenMonitor({1, 0, {}}), -1);
    EXPECT_EQ(DefaultFullScreenMonitor({2, 0, {}}), 1);
    EXPECT_EQ(DefaultFullScreenMonitor({3, 1, {}}), 0);
    TQELConfig c;
    SetDefaultConfig(c, kTwoMonitors);
    EXPECT_EQ(c.FullScreenMonitor, 1);
}

// An empty section leaves every stored value at its default, even if the record held something
// else. Form values with nothing stored keep what the caller put in them, except Runned and
// FileList, which read as false, and all four views are docked.
TEST(QELConfig, EmptyStoreLoadsTheDefaults)
{
    const QString section = QStringLiteral("ConfigEmpty");
    TQELConfig defaults;
    SetDefaultConfig(defaults, kOneMonitor);
    TQELConfig c;
    SetDefaultConfig(c, kOneMonitor);
    c.ConfirmDelete = false; // the load passes true whatever the record holds
    c.Language.LanguageFile = QStringLiteral("stale");
    TMainFormValues v;
    v.Left = 30;
    v.Top = 40;
    v.Width = 800;
    v.Height = 600;
    v.TransitionSpeed = 2500;
    // LoadConfig also records the program path, and the plugins folder next to it:
    // "/opt/orvek5/bin/orvek5" gives "/opt/orvek5/bin/plugins/".
    LoadConfig(c, v, QStringLiteral("/opt/orvek5/bin/orvek5"), kOneMonitor, section);
    ExpectStoredEqual(c, defaults);
    EXPECT_EQ(v.Left, 30);
    EXPECT_EQ(v.Top, 40);
    EXPECT_EQ(v.Width, 800);
    EXPECT_EQ(v.TransitionSpeed, 2500);
    EXPECT_FALSE(v.Runned); // the start-up wizard runs
    EXPECT_FALSE(v.FileList);
    EXPECT_TRUE(v.FileWorksDocked && v.WindowTabsDocked && v.ThumbnailViewDocked && v.InfoViewDocked);
    EXPECT_EQ(registry::ReadString(Key(section), "Path", ""), "/opt/orvek5/bin/orvek5");
    EXPECT_EQ(registry::ReadString(Key(section), "PluginsPath", ""), "/opt/orvek5/bin/plugins/");
}

// After a save the section holds exactly the record and form value names, no more and no fewer.
// Booleans are stored as "1", dates as "yyyy-MM-dd hh:mm:ss" text and numbers in decimal, and
// loading into fresh defaults gives back every stored value.
TEST(QELConfig, EveryValueIsSavedUnderItsNameAndReadBack)
{
    const QString section = QStringLiteral("ConfigRoundTrip");
    const TQELConfig saved = Changed();
    TMainFormValues v;
    v.Top = 11;
    v.Left = 22;
    v.Width = 1024;
    v.Height = 700;
    v.TransitionType = 2;
    v.TransitionSpeed = 4000;
    v.FileList = true;
    v.FileWorksExists = v.WindowTabsExists = v.ThumbnailViewExists = v.InfoViewExists = true;
    v.FileWorksVisible = true;
    v.InfoViewVisible = true;
    SaveConfig(saved, v, section);
    // Re-read the store so the load below reads what the save stored.
    registry::Reload();

    std::set<std::string> names;
    for (const std::string& n : registry::ValueNames(Key(section)))
        names.insert(n);
    std::set<std::string> expected = kRecordValueNames;
    expected.insert(kFormValueNames.begin(), kFormValueNames.end());
    expected.erase("Path");
    expected.erase("PluginsPath");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(registry::ReadString(Key(section), "Runned", ""), "1");
    EXPECT_EQ(registry::ReadString(Key(section), "UpdateLast", ""), "2026-03-04 05:06:07");
    EXPECT_EQ(registry::ReadString(Key(section), "BatchRenCase", ""), "2");
    EXPECT_EQ(registry::ReadString(Key(section), "FileIcon", ""), "-1");

    TQELConfig loaded;
    SetDefaultConfig(loaded, kTwoMonitors);
    TMainFormValues w;
    LoadConfig(loaded, w, QStringLiteral("/usr/bin/orvek5"), kTwoMonitors, section);
    ExpectStoredEqual(loaded, saved);
    EXPECT_EQ(w.Top, 11);
    EXPECT_EQ(w.Left, 22);
    EXPECT_EQ(w.Width, 1024);
    EXPECT_EQ(w.Height, 700);
    EXPECT_EQ(w.TransitionType, 2);
    EXPECT_EQ(w.TransitionSpeed, 4000);
    EXPECT_TRUE(w.FileList);
    EXPECT_TRUE(w.Runned);
    EXPECT_TRUE(w.FileWorksVisible);
    // That view existed but was not visible, so it reads back as not visible.
    EXPECT_FALSE(w.WindowTabsVisible);
    EXPECT_FALSE(w.ThumbnailViewVisible);
    EXPECT_TRUE(w.InfoViewVisible);
    // Fields that live elsewhere keep what the record had.
    EXPECT_TRUE(loaded.SortOnOpen);
    EXPECT_EQ(loaded.Thumbs.ThumbSize, 100);
}

// A maximized window saves no placement, SaveFileList false saves no FileList, and a view whose
// Exists flag is unset saves no Visible value. TransitionSpeed is written regardless.
TEST(QELConfig, SaveLeavesOutWhatTheFormSaysNotToSave)
{
    const QString section = QStringLiteral("ConfigPartialSave");
    TQELConfig c;
    SetDefaultConfig(c, kOneMonitor);
    TMainFormValues v;
    v.Maximized = true;
    v.SaveFileList = false; // after "-onlyfull"
    v.ThumbnailViewExists = true;
    SaveConfig(c, v, section);
    for (const char* absent : {"Top", "Left", "Width", "Height", "FileList", "FileWorksVisible", "WindowTabsVisible",
                               "InfoViewVisible"})
        EXPECT_FALSE(registry::ValueExists(Key(section), absent)) << absent;
    EXPECT_TRUE(registry::ValueExists(Key(section), "ThumbnailViewVisible"));
    EXPECT_TRUE(registry::ValueExists(Key(section), "TransitionSpeed"));
}

// Text that is not a whole number keeps the default ("lots", "12x", an empty string, "maybe"),
// though spaces around a number are accepted. Byte values outside 0..255 read as 0, and a monitor
// index beyond the monitors present reads as -1 instead of the default 1.
TEST(QELConfig, UnreadableValuesGiveTheDefaults)
{
    const QString section = QStringLiteral("ConfigBadValues");
    const std::string key = Key(section);
    registry::WriteString(key, "ThumbsMaxCacheSizeKB", "lots");
    registry::WriteString(key, "vkPrev", "12x");
    registry::WriteString(key, "UpdateDays", "");
    registry::WriteString(key, "BatchRenCase", "300"); // not a byte
    registry::WriteString(key, "BatchRenExtCase", "-1");
    registry::WriteString(key, "BlockAPM", "maybe");
    registry::WriteString(key, "Hotkeys", "2"); // any non-zero number is true
    registry::WriteString(key, "FullScreenMonitor", "2");
    registry::WriteString(key, "UpdateLast", "yesterday");
    registry::WriteString(key, "Width", "wide");
    registry::WriteString(key, "BatchWidth", " 250 ");

    TQELConfig c;
    SetDefaultConfig(c, kTwoMonitors);
    // Set beforehand to show that unreadable date text resets the value to 0 instead of keeping
    // the old date.
    ParseDateTimeText(QStringLiteral("2020-01-01 00:00:00"), c.Update.UpdateLast);
    TMainFormValues v;
    v.Width = 640;
    LoadConfig(c, v, QStringLiteral("/usr/bin/orvek5"), kTwoMonitors, section);
    EXPECT_EQ(c.ThumbsMaxCacheSizeKB, 30720);
    EXPECT_EQ(c.vkPrev, 177);
    EXPECT_EQ(c.Update.UpdateDays, 30);
    EXPECT_EQ(c.BatchRen.BatchRenCase, 0);
    EXPECT_EQ(c.BatchRen.BatchRenExtCase, 0);
    EXPECT_TRUE(c.BlockAPM);
    EXPECT_TRUE(c.Hotkeys);
    EXPECT_EQ(c.FullScreenMonitor, -1); // only monitors 0 and 1 exist
    EXPECT_EQ(c.Update.UpdateLast, 0.0); // an automatic check is due at once
    // An unreadable form value leaves the caller's value.
    EXPECT_EQ(v.Width, 640);
    EXPECT_EQ(c.BatchConv.BatchWidth, 250);

    TMainFormValues w;
    // Saving writes the loaded true back as "1", not as the "2" that was read.
    SaveConfig(c, w, section);
    EXPECT_EQ(registry::ReadString(key, "Hotkeys", ""), "1");
}

// Each axis is checked separately: a coordinate whose window span has no pixel on the desktop is
// reset (to 0 in these cases), and one that still overlaps by a pixel stays. A position near
// INT32_MAX is reset, not wrapped around onto the desktop.
TEST(QELConfig, PlacementComesBackOntoTheDesktop)
{
    struct Case {
        QRect desktop;
        int left, top, width, height;
        int wantLeft, wantTop;
    } cases[] = {
        {QRect(0, 0, 1920, 1080), 5000, 100, 800, 600, 0, 100},
        {QRect(0, 0, 1920, 1080), 100, 1080, 800, 600, 100, 0},
        {QRect(0, 0, 1920, 1080), -800, -600, 800, 600, 0, 0},
        {QRect(0, 0, 1920, 1080), -799, -599, 800, 600, -799, -599}, // one pixel still on it
        {QRect(0, 0, 1920, 1080), 1919, 1079, 800, 600, 1919, 1079},
        {QRect(-1280, 0, 3200, 1080), -1000, 10, 800, 600, -1000, 10}, // a monitor left of the primary
        {QRect(0, 0, 1920, 1080), INT32_MAX - 10, 0, 800, 600, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << "," << c.top);
        TMainFormValues v;
        v.Left = c.left;
        v.Top = c.top;
        v.Width = c.width;
        v.Height = c.height;
        KeepOnDesktop(c.desktop, v);
        EXPECT_EQ(v.Left, c.wantLeft);
        EXPECT_EQ(v.Top, c.wantTop);
    }
}

TEST(QELConfig, DateTimeTextRoundTrips)
{
    double days = -1;
    ASSERT_TRUE(ParseDateTimeText(QStringLiteral("1899-12-31 12:00:00"), days));
    EXPECT_DOUBLE_EQ(days, 1.5);
    EXPECT_EQ(DateTimeText(1.5), QStringLiteral("1899-12-31 12:00:00"));
    EXPECT_EQ(DateTimeText(0), QStringLiteral("1899-12-30 00:00:00"));
    ASSERT_TRUE(ParseDateTimeText(QStringLiteral("2026-12-15T08:30:05"), days));
    EXPECT_EQ(DateTimeText(days), QStringLiteral("2026-12-15 08:30:05"));
    EXPECT_FALSE(ParseDateTimeText(QStringLiteral("15/12/2026"), days));
    EXPECT_FALSE(ParseDateTimeText(QString(), days));
}

/*
 * Fills, loads and saves the settings record through registry calls. Loader and Saver take the
 * same three-argument calls, so VisitMainValues names each main-section value once and that single
 * list drives both reading and writing. LoadConfig writes the program paths, reads the placement
 * and tool-window flags, visits the main and thumbnail values, checks the monitor index and parses
 * UpdateLast. SaveConfig writes the same parts, but writes a tool window's visibility only when
 * that window exists. Date-times are counted as fractional days since 1899-12-30 and stored as
 * local-time text.
 */
#include "QELConfig.h"

#include "Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Where the update check looks by default; a setting, changed in the
// configuration dialog.
constexpr const char* kDefaultUpdateURL = "https://www.tavix.com/update/";

std::string Std(const QString& s)
{
    return s.toStdString();
}

QString FromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

// Reads or writes one named value of the main section. Load passes the
// field's current value as the default unless the caller names another.
class Loader {
public:
    explicit Loader(std::string key) : key_(std::move(key)) {}

    // Without def, the field's present value is the fallback, so a missing entry leaves the field
    // as it was. A given def replaces the field even when nothing is stored.
    void operator()(const char* name, bool& field, std::optional<bool> def = {}) const
    {
        field = registry::ReadBool(key_, name, def.value_or(field));
    }
    void operator()(const char* name, int32_t& field, std::optional<int32_t> def = {}) const
    {
        field = registry::ReadInteger(key_, name, def.value_or(field));
    }
    void operator()(const char* name, uint8_t& field, std::optional<uint8_t> def = {}) const
    {
        // Out-of-range stored numbers fall back to the default: with field 5, a stored 300 or -1
        // leaves 5.
        const int d = def.value_or(field);
        const int v = registry::ReadInteger(key_, name, d);
        // A byte field takes only what a byte holds.
        field = uint8_t(v >= 0 && v <= 255 ? v : d);
    }
    void operator()(const char* name, QString& field, std::optional<QString> def = {}) const
    {
        field = FromStd(registry::ReadString(key_, name, Std(def.value_or(field))));
    }

private:
    std::string key_;
};

class Saver {
public:
    explicit Saver(std::string key) : key_(std::move(key)) {}

    // The unnamed third parameter exists only so that Saver accepts the calls made for Loader; its
    // value is ignored.
    void operator()(const char* name, bool field, std::optional<bool> = {}) const
    {
        registry::WriteBool(key_, name, field);
    }
    void operator()(const char* name, int32_t field, std::optional<int32_t> = {}) const
    {
        registry::WriteInteger(key_, name, field);
    }
    // The byte is stored as an integer, which Loader's byte overload range-checks when it reads it
    // back.
    void operator()(const char* name, uint8_t field, std::optional<uint8_t> = {}) const
    {
        registry::WriteInteger(key_, name, field);
    }
    void operator()(const char* name, const QString& field, std::optional<QString> = {}) const
    {
        registry::WriteString(key_, name, Std(field));
    }

private:
    std::string key_;
};

// The record's values of the main section, in loading order. UpdateLast is
// handled on its own (a date-time held as text).
template <class Config, class V>
void VisitMainValues(Config& c, const V& v)
{
    v("PlayFullScreen", c.PlayFullScreen);
    v("MultipleInstances", c.MultipleInstances);
    v("RememberTreePos", c.Thumbs.RememberTreePos);
    // The three values given an explicit default reset to it when nothing is stored, instead of
    // keeping the current field.
    v("ExternalLanguage", c.Language.ExternalLanguage, false);
    v("LanguageFile", c.Language.LanguageFile, QString());
    v("ConfirmDelete", c.ConfirmDelete, true);
    v("ConfirmOverwrite", c.ConfirmOverwrite, true);
    v("LastBatchDir", c.BatchConv.LastBatchDir);
    v("BatchWidth", c.BatchConv.BatchWidth);
    v("BatchHeight", c.BatchConv.BatchHeight);
    v("BatchCols", c.BatchConv.BatchCols);
    v("BatchFmt", c.BatchConv.BatchFmt);
    v("BatchInterpol", c.BatchConv.BatchInterpol);
    v("BatchOutSel", c.BatchConv.BatchOutSel);
    v("BatchOverwrite", c.BatchConv.BatchOverwrite);
    v("BatchRenMask", c.BatchRen.BatchRenMask);
    v("BatchRenSearch", c.BatchRen.BatchRenSearch);
    v("BatchRenRep", c.BatchRen.BatchRenRep);
    v("BatchRenDig", c.BatchRen.BatchRenDig);
    v("BatchRenStart", c.BatchRen.BatchRenStart);
    v("BatchRenCase", c.BatchRen.BatchRenCase);
    v("BatchRenExtCase", c.BatchRen.BatchRenExtCase);
    v("BatchRenExtMask", c.BatchRen.BatchRenExtMask);
    v("EqueueDirIfOne", c.EqueueDirIfOne);
    v("BlockAPM", c.BlockAPM);
    v("Hotkeys", c.Hotkeys);
    v("TrayControls", c.TrayControls);
    v("vkPrev", c.vkPrev);
    v("vkPlay", c.vkPlay);
    v("vkNext", c.vkNext);
    v("Add2ShellMenu", c.Add2ShellMenu);
    v("ShowMainCaptions", c.ShowMainCaptions);
    v("PreProcImage", c.PreProcImage);
    v("PreProcThumb", c.PreProcThumb);
    v("RememberPlayList", c.RememberPlayList);
    v("CloseWithEsc", c.CloseWithEsc);
    v("ThumbsUseCache", c.ThumbsUseCache);
    v("ThumbsMaxCacheSizeKB", c.ThumbsMaxCacheSizeKB);
    v("ThumbsMaxMemCacheSizeMB", c.ThumbsMaxMemCacheSizeMB);
    v("FullScreenMonitor", c.FullScreenMonitor);
    v("HTMLCreateCmd", c.HTMLCreateCmd);
    v("FileIcon", c.FileIcon);
    v("UpdateAuto", c.Update.UpdateAuto);
    v("UpdateDays", c.Update.UpdateDays);
    v("UpdateURL", c.Update.UpdateURL);
    v("UpdateFile", c.Update.UpdateFile);
}

// Day 0 of the record's day count. Dividing by kMsPerDay turns a time of day into the fraction:
// 06:00 is 0.25.
const QDate kDayZero(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

} // namespace

TMonitorInfo CurrentMonitors()
{
    TMonitorInfo info;
    // This is the answer for a program without a GUI application or without screens; count stays 1
    // and primary stays 0.
    info.desktop = QRect(0, 0, 1920, 1080);
    // A plain QCoreApplication, as in console runs, has no screens to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return info;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return info;
    info.count = int(screens.size());
    // indexOf gives -1 when the primary screen is not in the list; the max turns that into 0.
    info.primary = std::max<int>(0, int(screens.indexOf(QGuiApplication::primaryScreen())));
    QRect desktop;
    // For a 1920x1080 screen at 0,0 and a 1280x1024 screen at 1920,0, the union is
    // QRect(0,0,3200,1080).
    for (QScreen* s : screens)
        desktop = desktop.united(s->geometry());
    info.desktop = desktop;
    return info;
}

int32_t DefaultFullScreenMonitor(const TMonitorInfo& monitors)
{
    // With three monitors and primary 0 this gives 1; with primary 1 it gives 0; with a single
    // monitor it gives -1.
    if (monitors.count > 1) {
        for (int i = 0; i < monitors.count; ++i)
            if (i != monitors.primary)
                return i;
    }
    return -1;
}

// TMainForm.SetDefaultSettings
void SetDefaultConfig(TQELConfig& c, const TMonitorInfo& monitors)
{
    c.ConfirmDelete = true;
    c.ConfirmOverwrite = true;
    c.Add2ShellMenu = true;
    c.EqueueDirIfOne = true;
    c.RememberPlayList = true;
    c.CloseWithEsc = true;
    c.ThumbsUseCache = true;
    c.ThumbsMaxCacheSizeKB = 30720;
    c.ThumbsMaxMemCacheSizeMB = 20;
    c.StretchFullScreen = true;
    c.FullScreenRemoveUNSC = true;
    c.SortOnOpen = true;
    c.SortOnAdd = true;
    c.DownloadDir = QDir::tempPath();
    c.BlockAPM = true;
    c.vkPrev = 177; // media keys: previous track, play/pause, next track
    c.vkPlay = 179;
    c.vkNext = 176;
    c.ImgView.SaveFormat.clear();
    c.ImgView.SaveFormatMP.clear();
    c.ImgView.NoStretchSmallImages = false;
    c.Thumbs.ShowThumbTypes = true;
    c.Thumbs.ThumbFilter = QStringLiteral("*.*");
    c.Thumbs.ThumbSize = 100;
    c.Thumbs.RememberTreePos = true;
    c.ShowMainCaptions = true;
    c.CompareSync = true;
    c.FullScreenMonitor = DefaultFullScreenMonitor(monitors);
    c.HTMLCreateCmd = QStringLiteral("-h schemes/ThumbGallery -j -o -nr -p -c");
    c.BatchConv.BatchWidth = 100;
    c.BatchConv.BatchHeight = 100;
    c.BatchConv.BatchInterpol = 3;
    c.BatchRen.BatchRenMask = QStringLiteral("[N]");
    c.BatchRen.BatchRenDig = 1;
    c.BatchRen.BatchRenExtMask = QStringLiteral("[E]");
    c.Update.UpdateURL = QString::fromLatin1(kDefaultUpdateURL);
    c.Update.UpdateFile = QStringLiteral("orvek5.exe");
    c.Update.UpdateDays = 30;
}

void KeepOnDesktop(const QRect& desktop, TMainFormValues& v)
{
    // The edges are computed in 64 bits so that Left+Width cannot overflow. Right and bottom are
    // exclusive. On a desktop spanning 0..1920, Left -500 Width 400 ends at -100, so Left becomes
    // 0; Left -300 Width 400 still overlaps and is kept.
    const int64_t deskLeft = desktop.left(), deskRight = int64_t(desktop.left()) + desktop.width();
    const int64_t deskTop = desktop.top(), deskBottom = int64_t(desktop.top()) + desktop.height();
    if (int64_t(v.Left) + v.Width <= deskLeft || v.Left >= deskRight)
        v.Left = 0;
    if (int64_t(v.Top) + v.Height <= deskTop || v.Top >= deskBottom)
        v.Top = 0;
}

// TMainForm.LoadSettings
void LoadConfig(TQELConfig& c, TMainFormValues& v, const QString& programPath, const TMonitorInfo& monitors,
                const QString& section)
{
    // section names a sub-key below kTavixKey, joined with a backslash.
    const std::string key = std::string(registry::kTavixKey) + "\\" + Std(section);
    const QFileInfo program(programPath);
    // The paths are written on every load, so storage holds the current program location even when
    // nothing is saved later.
    registry::WriteString(key, "Path", Std(program.absoluteFilePath()));
    registry::WriteString(key, "PluginsPath", Std(program.absolutePath() + QStringLiteral("/plugins/")));

    v.Top = registry::ReadInteger(key, "Top", v.Top);
    v.Left = registry::ReadInteger(key, "Left", v.Left);
    v.Width = registry::ReadInteger(key, "Width", v.Width);
    v.Height = registry::ReadInteger(key, "Height", v.Height);
    // The placement is checked right after reading, before anything uses it.
    KeepOnDesktop(monitors.desktop, v);

    v.TransitionType = registry::ReadInteger(key, "TransitionType", v.TransitionType);
    v.TransitionSpeed = registry::ReadInteger(key, "TransitionSpeed", v.TransitionSpeed);
    // These flags fall back to fixed values, not to the values the form passed in.
    v.FileList = registry::ReadBool(key, "FileList", false);
    v.FileWorksVisible = registry::ReadBool(key, "FileWorksVisible", false);
    // Each Docked flag lives in that tool window's own sub-key.
    v.FileWorksDocked = registry::ReadBool(key + "\\FileWorkForm", "Docked", true);
    v.WindowTabsVisible = registry::ReadBool(key, "WindowTabsVisible", false);
    v.WindowTabsDocked = registry::ReadBool(key + "\\WindowTabsForm", "Docked", true);
    v.ThumbnailViewVisible = registry::ReadBool(key, "ThumbnailViewVisible", false);
    v.ThumbnailViewDocked = registry::ReadBool(key + "\\ThumbnailForm", "Docked", true);
    v.InfoViewVisible = registry::ReadBool(key, "InfoViewVisible", false);
    v.InfoViewDocked = registry::ReadBool(key + "\\ImageInfoForm", "Docked", true);
    v.Runned = registry::ReadBool(key, "Runned", false);

    // The main values are read before the thumbnail sub-key, which only adds the browser's fields
    // that the main list does not name.
    VisitMainValues(c, Loader(key));
    LoadThumbnailValues(c.Thumbs, section);

    // Valid values run from -1 to count-1. A stored 2 with two monitors becomes -1.
    if (c.FullScreenMonitor < -1 || c.FullScreenMonitor >= monitors.count)
        c.FullScreenMonitor = -1;

    double last = 0;
    // The current value's text is the default, so a missing entry keeps the value. Text that does
    // not parse sets 0, which means never checked.
    const std::string text = registry::ReadString(key, "UpdateLast", Std(DateTimeText(c.Update.UpdateLast)));
    c.Update.UpdateLast = ParseDateTimeText(FromStd(text), last) ? last : 0.0;
}

// TMainForm.SaveSettings
void SaveConfig(const TQELConfig& c, const TMainFormValues& v, const QString& section)
{
    const std::string key = std::string(registry::kTavixKey) + "\\" + Std(section);
    // When maximised, the placement is not written, so the stored values keep the last normal
    // geometry.
    if (!v.Maximized) {
        registry::WriteInteger(key, "Top", v.Top);
        registry::WriteInteger(key, "Left", v.Left);
        registry::WriteInteger(key, "Width", v.Width);
        registry::WriteInteger(key, "Height", v.Height);
    }
    if (v.SaveFileList)
        registry::WriteBool(key, "FileList", v.FileList);
    registry::WriteInteger(key, "TransitionType", v.TransitionType);
    registry::WriteInteger(key, "TransitionSpeed", v.TransitionSpeed);
    // Written true on every save, so the next load sees that an earlier run has saved.
    registry::WriteBool(key, "Runned", true);
    // A window that was never created keeps its stored visibility.
    if (v.FileWorksExists)
        registry::WriteBool(key, "FileWorksVisible", v.FileWorksVisible);
    if (v.WindowTabsExists)
        registry::WriteBool(key, "WindowTabsVisible", v.WindowTabsVisible);
    if (v.ThumbnailViewExists)
        registry::WriteBool(key, "ThumbnailViewVisible", v.ThumbnailViewVisible);
    if (v.InfoViewExists)
        registry::WriteBool(key, "InfoViewVisible", v.InfoViewVisible);

    VisitMainValues(c, Saver(key));
    // UpdateLast is stored as text here, because the visitor has no overload for its double.
    registry::WriteString(key, "UpdateLast", Std(DateTimeText(c.Update.UpdateLast)));
}

double DateTimeToDays(const QDateTime& time)
{
    // The day count uses local time. 1900-01-01 18:00 gives 2 + 0.75 = 2.75.
    const QDateTime local = time.toLocalTime();
    return double(kDayZero.daysTo(local.date())) + local.time().msecsSinceStartOfDay() / kMsPerDay;
}

QDateTime DaysToDateTime(double days)
{
    // NaN or infinity becomes day zero.
    if (!std::isfinite(days))
        days = 0;
    // Keep to the dates QDate can hold comfortably.
    days = std::clamp(days, -693593.0, 2958465.0);
    // floor keeps the fraction positive for negative days: -0.25 gives whole -1 and fraction 0.75,
    // which is 1899-12-29 18:00.
    double whole = std::floor(days);
    int64_t ms = std::llround((days - whole) * kMsPerDay);
    // Rounding can produce a full day of milliseconds, which QTime cannot hold, so it carries to
    // midnight of the next day.
    if (ms >= int64_t(kMsPerDay)) {
        whole += 1;
        ms = 0;
    }
    return QDateTime(kDayZero.addDays(int64_t(whole)), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

QString DateTimeText(double days)
{
    return DaysToDateTime(days).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool ParseDateTimeText(const QString& text, double& days)
{
    const QString t = text.trimmed();
    // The formats are tried in order and the first match wins. When only the date parses, the time
    // is midnight.
    static const char* const formats[] = {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-ddThh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz",
                                          "yyyy-MM-dd hh:mm", "yyyy-MM-dd"};
    for (const char* f : formats) {
        QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(t, QString::fromLatin1(f));
            if (!d.isValid())
                continue;
            dt = QDateTime(d, QTime(0, 0));
        }
        // The parsed time is local, matching what DateTimeText writes.
        days = DateTimeToDays(dt);
        return true;
    }
    return false;
}

namespace {

std::string ThumbnailKey(const QString& section)
{
    // This is the same sub-key where LoadConfig reads the thumbnail browser's Docked flag.
    return std::string(registry::kTavixKey) + "\\" + Std(section) + "\\ThumbnailForm";
}

} // namespace

void LoadThumbnailValues(TQELThumbs& t, const QString& section)
{
    // The record's current values serve as defaults, so missing entries keep them.
    const Loader v(ThumbnailKey(section));
    v("ShowThumbTypes", t.ShowThumbTypes);
    v("ThumbSize", t.ThumbSize);
    v("ThumbFilter", t.ThumbFilter);
    v("TreeShowNumImages", t.TreeShowNumImages);
    v("TreeShowFoldersWithImages", t.TreeShowFoldersWithImages);
}

void SaveThumbnailValues(const TQELThumbs& t, const QString& section)
{
    const Saver v(ThumbnailKey(section));
    v("ShowThumbTypes", t.ShowThumbTypes);
    v("ThumbSize", t.ThumbSize);
    v("ThumbFilter", t.ThumbFilter);
    v("TreeShowNumImages", t.TreeShowNumImages);
    v("TreeShowFoldersWithImages", t.TreeShowFoldersWithImages);
}

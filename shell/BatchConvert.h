// Batch conversion without widgets: every given play-list entry is written
// into one folder in one format, optionally resized, reduced in colours and
// run through a script. The files are worked on a pool of threads (one per
// core). The codec host itself keeps per-read state and reports through the
// program's windows, so it is asked only on the calling thread (format
// detection, the codec and template of the output); the workers call the
// codecs' slots directly with sessions of their own and memory-only
// callbacks. Codecs not known to be re-entrant are called one at a time.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

class TBitmap;
class TFormatManager;

struct TBatchConvertOptions {
    QString OutputFolder;
    // The output type as the codec host names it in its write list entries
    // ("[PNG] ..."), or the bare short name.
    QString Format;
    bool Resize = false;
    int Width = 100;
    int Height = 100;
    int Interpolation = 3; // 0 nearest, 1 bilinear, 2 B-spline, 3 smart
    bool KeepRatio = true; // the size is a box the image fits into
    bool ConvertColors = false;
    int Colors = 0; // 0 true colour, 1 grey, 2 256 colours, 3 16 colours, 4 2 colours
    bool RunScript = false;
    bool Overwrite = false;
    bool PageNumbers = true;
    // A picture its codec read with a warning (a damaged file, shown in
    // part) is written like any other unless this is set; either way the
    // report says it is damaged.
    bool SkipDamaged = false;
    int Workers = 0; // 0: one per core
};

enum class TBatchResult { Converted, Copied, Skipped, Failed };

struct TBatchFileReport {
    QString Source; // the entry as given (page suffix included)
    QString Target;
    TBatchResult Result = TBatchResult::Failed;
    QString Error; // for Failed: what to tell the user
    // The codec read the picture but said it is damaged (Warning holds
    // what it said); the picture was written, or skipped with SkipDamaged.
    bool Damaged = false;
    QString Warning;
};

class TBatchConverter {
public:
    TBatchConverter(TFormatManager& formats, TBatchConvertOptions options);

    // The script step, run on the picture with the output path as its name;
    // 0 when it worked. It is called from the workers; the dialog hands it
    // over to the GUI thread. hasImageFilters: the script changes pixels
    // (without, a same-format file is copied).
    std::function<int(TBitmap& bitmap, const QString& imageName)> ScriptRunner;
    bool ScriptHasImageFilters = false;

    // Called on the calling thread: after each finished file (done so far,
    // total, the file's report), and while waiting (let messages run).
    std::function<void(int done, int total, const TBatchFileReport& report)> OnFileDone;
    std::function<void()> Pump;

    // The extension of the output type (".png"); empty when the type is not
    // writable.
    QString OutputExtension() const;
    // Where an entry is written: the folder, the file name (page suffix
    // removed) with the output extension, "_0002" before it for page 2 when
    // page numbers are on.
    QString OutputPathFor(const QString& entry) const;

    // Converts every entry; answers one report per entry in order. Entries
    // not started when Stop() was called (before the run or during it) are
    // left out of the answer. A converter runs once.
    std::vector<TBatchFileReport> Run(const QStringList& entries);
    void Stop() { stop_ = true; }
    bool Stopped() const { return stop_; }

private:
    struct Job;
    void Plan(const QString& entry, Job& job, std::vector<QString>& claimed);
    void Work(Job& job);
    // What the codec said while it read goes to `messages`.
    bool Read(Job& job, TBitmap& bitmap, QStringList& messages);
    bool Process(Job& job, TBitmap& bitmap);
    bool Write(Job& job, TBitmap& bitmap);
    bool Copy(Job& job);

    TFormatManager& formats_;
    TBatchConvertOptions options_;
    QString formatName_;
    QString extension_;
    std::atomic<bool> stop_{false};
};

// The name written for an entry under the output rule (folder, the file
// part of the entry without page suffix and extension, "_%.4d" of the page
// when pageNumbers and the entry names a page, then the extension).
QString BatchOutputPath(const QString& folder, const QString& entry, const QString& extension, bool pageNumbers);

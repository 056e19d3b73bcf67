// The program's registry of filter scripts: the scripts beside the program
// ("Standard") and the user's ("User defined"), one current script every
// file is read into, and the runs the main form asks for (a menu item, the
// pre-processing script, thumbnails, batch conversion). Free of widgets;
// the Scripts menu is built from Entries() by the shell.
#pragma once

#include "FilterScript.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TBitmap;

struct TScriptEntry {
    QString group;
    QString name;
    QString path;
    QString description;
};

class TScriptManager {
public:
    TScriptManager() = default;

    static bool IsScriptFile(const QString& fileName);
    bool IsListed(const QString& path) const;
    // Lists the file when it exists, is not listed yet and reads; a file
    // that does not read gives "Error loading script: "<name>"". True when
    // it is listed afterwards.
    bool AddScript(const QString& path, const QString& group);
    // Every script file of the folder, in file-name order.
    void ScanFolder(const QString& folder, const QString& group);

    // 0 read into the current script. A missing file answers 1 and leaves
    // the current script as it was; a file that does not read answers 1 and
    // leaves the current script empty, so it runs nothing.
    int LoadScript(const QString& path);
    // The current script on the graphic (with the name for filters that
    // work on the file), or, with neither, on the current image.
    int RunScript(TBitmap* graphic, const QString& imageName);
    int RunCurrentScript() { return RunScript(nullptr, QString()); }
    int RunScriptFile(const QString& path) { return RunScriptFileOn(path, nullptr, QString()); }
    int RunScriptFileOn(const QString& path, TBitmap* bitmap, const QString& imageName);
    // A Scripts menu item: the entry at the index, read and run on the
    // current image.
    int RunEntry(int index);

    const std::vector<TScriptEntry>& Entries() const { return entries_; }
    TQelScript* CurrentScript() const { return current_.get(); }
    bool MenuOutOfDate() const { return menuOutOfDate_; }
    void SetMenuBuilt() { menuOutOfDate_ = false; }
    const QString& LastError() const { return lastError_; }

    // How a script reaches the current image (set by the main form).
    using CurrentImageRunner = std::function<int(TQelScript& script)>;
    void SetCurrentImageRunner(CurrentImageRunner runner) { currentImage_ = std::move(runner); }
    // Filters and host for scripts read here (tests); null for the program's.
    void SetFilters(IScriptFilters* filters) { filters_ = filters; }
    void SetHost(IScriptHost* host) { host_ = host; }

    // The user's script folder and the pre-processing and batch scripts.
    static QString UserScriptFolder();
    static QString ProgramScriptFolder();
    static QString PreProcessScript();
    static QString BatchConvertScript();

private:
    bool menuOutOfDate_ = false;
    std::unique_ptr<TQelScript> current_;
    std::vector<TScriptEntry> entries_;
    CurrentImageRunner currentImage_;
    IScriptFilters* filters_ = nullptr;
    IScriptHost* host_ = nullptr;
    QString lastError_;
};

// The one instance of the program.
TScriptManager& ScriptManager();

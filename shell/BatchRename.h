// Batch rename without widgets: the mask language ("[N]_[C]" and friends),
// the preview of every new name, the check that finds collisions before any
// file moves, and the rename of one file (replacing an existing target only
// when asked, atomically).
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

// The values the mask tokens stand for.
struct TRenameTokens {
    QString N; // old name without extension, after search and replace
    QString C; // the counter
    QString Y, M, D;
    QString h, m, s;
    QString E; // old extension without its dot
};

// Character by character: "[" and "]" switch token mode on and off (neither
// is copied); \ / ? * | : " < > become "_"; in token mode the letters
// N C Y M D h m s E become their values; everything else is copied.
QString ParseRenameMask(const QString& mask, const TRenameTokens& tokens);

struct TBatchRenameOptions {
    QString Mask = QStringLiteral("[N]");
    QString ExtMask = QStringLiteral("[E]");
    QString Search;
    QString Replace;
    int Digits = 1; // 1 to 10
    int Start = 0;
    int NameCase = 0; // 0 unchanged, 1 lower, 2 UPPER
    int ExtCase = 0;
};

struct TRenameRow {
    int ListIndex = -1; // the play-list entry
    QString OldName;    // file name without folder
    QString OldPath;
    QString NewName;
    // Set by CheckRenameRows: why the row cannot be renamed as shown.
    // Blocking problems (two rows onto one name, a row onto another row's
    // file) stop the whole run; others only skip the row.
    QString Problem;
    bool Blocking = false;
    bool TargetExists = false; // a file outside the batch has the new name
};

// The new names of all rows, the counter rising by one per row.
void UpdateRenamePreview(std::vector<TRenameRow>& rows, const TBatchRenameOptions& options, const QDateTime& now);

// The new path of a row: its folder and its new name.
QString RenameTarget(const TRenameRow& row);

// Marks every row's problem (see TRenameRow); answers the number of
// blocking ones.
int CheckRenameRows(std::vector<TRenameRow>& rows);

// Renames one file. replace: an existing target is replaced (in one step,
// never deleted first); otherwise an existing target makes it fail. The
// target is always in the source's folder, so this never copies.
bool RenameFile(const QString& from, const QString& to, bool replace, QString& error);

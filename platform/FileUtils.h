// File-size texts, confirmed file operations and the per-user folders.
// Questions go through the platform's message box, failures are warnings of
// the current host services.
#pragma once

#include <QString>

#include <cstdint>

// "%d b", "%.2f k" from 1024 bytes, "%.2f M" from 1048576 bytes, with the
// user's decimal separator.
QString FormatFileSize(uint64_t bytes);
// The number before the last two characters, times 1024 for a "k" and
// 1048576 for an "M", rounded; 0 for a text shorter than 2 characters or
// without a number.
int64_t ParseFileSize(const QString& text);

// The folder parts (with a trailing separator) are equal, case-sensitive.
bool SameFolder(const QString& a, const QString& b);
// Both names lie on the same file system (where a rename can move them in
// one step). For a name that does not exist yet its nearest existing parent
// counts.
bool SameDrive(const QString& a, const QString& b);

bool MoveFileWithConfirm(const QString& source, const QString& target, bool confirm);
bool DeleteFileWithConfirm(const QString& name, bool confirm, bool report);
bool DeleteFileReport(const QString& name, bool confirm);
bool CopyFileWithConfirm(const QString& source, const QString& target, bool confirm);

// The user's data folder, which the data-folder constants of
// CommonTypesUnit.h are appended to ($XDG_DATA_HOME), without a trailing
// separator.
QString GetUserDataFolder();
// GetUserDataFolder() + "/TAVIX" and + "/TAVIX/Oculen5".
QString MakerDataPath();
QString ProductDataPath();

void CreateMakerFolder();
void CreateProductFolder();
void CreateUserScriptFolders();

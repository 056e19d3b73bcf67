// The settings store that stands in for the user's registry. Keys are
// backslash paths as the program names them ("Software\TAVIX\Oculen5\Formats");
// every value is text, value names compare case-insensitively, and missing or
// non-numeric values read as the caller's default.
//
// Persistence: one INI-style file per top key under $XDG_CONFIG_HOME/TAVIX/
// (for "Software\TAVIX\Oculen5\..." the file is TAVIX/Oculen5.ini, each key
// below it a section). Files are written atomically (temporary file, then
// rename) whenever a value is written, deleted, or Flush is called.
//
// Plain C++ without Qt, so that plug-ins can link it too.
#pragma once

#include <string>
#include <vector>

namespace registry {

bool KeyExists(const std::string& key);
bool ValueExists(const std::string& key, const std::string& name);

std::string ReadString(const std::string& key, const std::string& name, const std::string& def);
int ReadInteger(const std::string& key, const std::string& name, int def);
bool ReadBool(const std::string& key, const std::string& name, bool def);
double ReadFloat(const std::string& key, const std::string& name, double def);

void WriteString(const std::string& key, const std::string& name, const std::string& value);
void WriteInteger(const std::string& key, const std::string& name, int value);
void WriteBool(const std::string& key, const std::string& name, bool value); // "0" or "1"
void WriteFloat(const std::string& key, const std::string& name, double value);

void CreateKey(const std::string& key);
void DeleteValue(const std::string& key, const std::string& name);
void DeleteKey(const std::string& key); // with its sub-keys

std::vector<std::string> ValueNames(const std::string& key);
std::vector<std::string> SubKeys(const std::string& key);

// Writes every changed file now. Normally not needed.
void Flush();
// Forgets every cached file and reads them again from disk (tests, and after
// XDG_CONFIG_HOME changed).
void Reload();

// INI-style access in the manner of a registry INI file: values of
// "<base>\<section>". Integers as decimal text, flags as "0" or "1".
class TRegIniFile {
public:
    explicit TRegIniFile(std::string base) : base_(std::move(base)) {}
    std::string ReadString(const std::string& section, const std::string& name, const std::string& def) const;
    int ReadInteger(const std::string& section, const std::string& name, int def) const;
    bool ReadBool(const std::string& section, const std::string& name, bool def) const;
    void WriteString(const std::string& section, const std::string& name, const std::string& value) const;
    void WriteInteger(const std::string& section, const std::string& name, int value) const;
    void WriteBool(const std::string& section, const std::string& name, bool value) const;
    bool ValueExists(const std::string& section, const std::string& name) const;
    void EraseSection(const std::string& section) const;
    const std::string& Base() const { return base_; }

private:
    std::string Key(const std::string& section) const;
    std::string base_;
};

// The program's own keys.
inline const char* const kTavixKey = "Software\\TAVIX";
inline const char* const kProgramKey = "Software\\TAVIX\\Oculen5";
inline const char* const kFormatsKey = "Software\\TAVIX\\Oculen5\\Formats";

} // namespace registry

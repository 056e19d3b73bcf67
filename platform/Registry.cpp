/*
 * Stores registry-style keys and values in INI files under the user's configuration folder. Locate
 * maps a key path to a file named after its top key and a section holding the rest of the path.
 * Each file is read on first use into a process-wide cache guarded by storeMutex and kept until
 * Reload. Every change rewrites the whole file at once through SafeTarget. Section and value names
 * compare case-insensitively but keep their first-written spelling and insertion order;
 * TRegIniFile prefixes a base key to its section names.
 */
#include "Registry.h"

#include "../shared/SafeTarget.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace registry {

namespace {

// ASCII only: bytes outside A to Z, UTF-8 sequences included, pass through unchanged.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool IEquals(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && Lower(a) == Lower(b);
}

// Both separators count and empty parts are dropped, so "Software\\X//Y\\" gives {"Software", "X",
// "Y"}.
std::vector<std::string> SplitKey(const std::string& key)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : key) {
        if (c == '\\' || c == '/') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

// A value with its name as first written (names compare case-insensitively).
struct Value {
    std::string name;
    std::string text;
};

struct Section {
    std::string name;                   // as first written
    std::map<std::string, Value> values; // by lower-case name, kept in name order
    std::vector<std::string> order;     // lower-case names in insertion order
};

// The path is the one actually used on disk; order holds the lower-case section names in insertion
// order, which SaveFile and SubKeys follow.
struct File {
    std::string path;
    std::map<std::string, Section> sections; // by lower-case section name
    std::vector<std::string> order;
    bool loaded = false;
};

// Each public function takes this lock itself; the helpers in this namespace assume it is held.
// ReadBool and ReadFloat take no lock of their own because they call functions that do, and
// std::mutex is not recursive.
std::mutex storeMutex;
// Keyed by the lower-cased intended path, so every spelling of a top key shares one cached File.
std::map<std::string, File>& Files()
{
    static std::map<std::string, File> files;
    return files;
}

// XDG_CONFIG_HOME when set and non-empty, else $HOME/.config, else /tmp/.config, each followed by
// a fixed vendor folder.
std::string ConfigRoot()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string root;
    if (xdg && *xdg) {
        root = xdg;
    } else {
        const char* home = std::getenv("HOME");
        root = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return root + "/TAVIX";
}

// Where a key lives: the file of its top key and the section below it.
void Locate(const std::string& key, std::string& fileName, std::string& section)
{
    // Examples: a key under Software and the program's vendor with the rest "App\View\Grid" gives
    // file "App", section "View\Grid"; "Software\Other\Tool" gives file "_Other", section "Tool";
    // the vendor key alone gives the vendor file with an empty section.
    std::vector<std::string> parts = SplitKey(key);
    if (!parts.empty() && IEquals(parts[0], "Software"))
        parts.erase(parts.begin());
    if (!parts.empty() && IEquals(parts[0], "TAVIX"))
        parts.erase(parts.begin());
    else if (!parts.empty())
        parts[0] = "_" + parts[0]; // keys of other vendors keep apart from ours
    if (parts.empty()) {
        fileName = "TAVIX";
        section.clear();
        return;
    }
    fileName = parts[0];
    section.clear();
    for (size_t i = 1; i < parts.size(); ++i) {
        if (!section.empty())
            section += '\\';
        section += parts[i];
    }
}

// Keeps each value on one line; Unescape reverses it.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Names also escape what the loader reads as structure: "=" anywhere, and a
// leading "[", ";" or "#" (a section line or a comment).
std::string EscapeName(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Examples: the name "a=b" is written "a\=b", and "[x" is written "\[x" so the loader does
        // not take it for a section line.
        if (c == '=' || (i == 0 && (c == '[' || c == ';' || c == '#'))) {
            out += '\\';
            out += c;
        } else {
            out += Escape(std::string(1, c));
        }
    }
    return out;
}

// The position of the first "=" that is not escaped, or npos.
size_t FindSeparator(const std::string& line)
{
    // The character after a backslash is skipped, so in "a\=b=c" the separator is the second "=":
    // the name reads back as "a=b" and the value as "c".
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == '=')
            return i;
    }
    return std::string::npos;
}

// An unknown escape yields the character itself, which is how "\=" and "\[" come back; a trailing
// lone backslash is kept.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

Section& AddSection(File& f, const std::string& name)
{
    std::string k = Lower(name);
    auto it = f.sections.find(k);
    if (it != f.sections.end())
        return it->second;
    f.order.push_back(k);
    Section& s = f.sections[k];
    s.name = name;
    return s;
}

// An existing value keeps its first spelling and position; only its text changes.
void SetValue(Section& s, const std::string& name, const std::string& text)
{
    std::string k = Lower(name);
    auto it = s.values.find(k);
    if (it != s.values.end()) {
        it->second.text = text;
        return;
    }
    s.order.push_back(k);
    s.values[k] = Value{name, text};
}

// No value the program writes comes near this; a longer line is a damaged
// or foreign file, and is skipped whole without being held.
constexpr size_t kMaxLineBytes = size_t(1) << 20;

// One line without its line end; false at the end of the file.
bool ReadBoundedLine(std::istream& in, std::string& line)
{
    // Answers true when any byte was read, so a last line without a line end still counts. Once
    // the limit is reached the rest up to the line end is read and dropped, so no more than
    // kMaxLineBytes bytes are ever held.
    line.clear();
    bool any = false;
    bool tooLong = false;
    // Through the stream, which turns read errors (a folder) into its state.
    for (char c; in.get(c);) {
        any = true;
        if (c == '\n')
            break;
        if (tooLong)
            continue;
        if (line.size() >= kMaxLineBytes) {
            tooLong = true;
            line.clear();
            continue;
        }
        line.push_back(char(c));
    }
    if (tooLong)
        line.clear(); // read as an empty line: skipped
    return any;
}

void LoadFile(File& f)
{
    // Set before opening, so a missing or unreadable file counts as loaded and empty and is not
    // read again until Reload.
    f.loaded = true;
    std::ifstream in(f.path);
    if (!in)
        return;
    std::string line;
    Section* cur = nullptr;
    while (ReadBoundedLine(in, line)) {
        // Strips the CR of CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            std::string name = line.substr(1, line.size() - 2);
            // "[.]" stands for the empty section, matching how SaveFile writes it.
            cur = &AddSection(f, name == "." ? std::string() : Unescape(name));
            continue;
        }
        size_t eq = FindSeparator(line);
        // Lines without a separator and value lines before any section header are dropped.
        if (eq == std::string::npos || !cur)
            continue;
        SetValue(*cur, Unescape(line.substr(0, eq)), Unescape(line.substr(eq + 1)));
    }
}

// The settings files in the folder, by lower-case name ("oculen5.ini").
std::map<std::string, std::string> FilesOnDisk(const std::string& root)
{
    std::map<std::string, std::string> names;
    DIR* dir = opendir(root.c_str());
    if (!dir)
        return names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // Only names longer than four characters ending in ".ini" in any case; of two names
        // differing only in case, emplace keeps the one readdir returns first.
        if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".ini")
            names.emplace(Lower(name), name);
    }
    closedir(dir);
    return names;
}

File& GetFile(const std::string& fileName)
{
    std::string root = ConfigRoot();
    std::string path = root + "/" + fileName + ".ini";
    File& f = Files()[Lower(path)];
    // On first use an existing file of any spelling is preferred; otherwise a new file takes the
    // spelling given here.
    if (!f.loaded) {
        // Keys compare without regard to case, so a file written under
        // another spelling of its top key is the same key.
        auto onDisk = FilesOnDisk(root);
        auto it = onDisk.find(Lower(fileName + ".ini"));
        f.path = it != onDisk.end() ? root + "/" + it->second : path;
        LoadFile(f);
    }
    return f;
}

// The top keys below "Software\TAVIX": the files of the folder and those
// written in this run, in name order.
std::vector<std::string> TopKeys()
{
    // Files on disk are added first, so their spelling wins; cached files count only when they
    // hold sections and lie directly in the folder. The vendor file itself and "_" names, other
    // vendors' keys, are left out.
    std::string root = ConfigRoot();
    std::map<std::string, std::string> keys;
    for (const auto& [lower, name] : FilesOnDisk(root))
        keys.emplace(lower.substr(0, lower.size() - 4), name.substr(0, name.size() - 4));
    for (const auto& [k, f] : Files()) {
        if (f.sections.empty() || f.path.compare(0, root.size() + 1, root + "/") != 0)
            continue;
        std::string name = f.path.substr(root.size() + 1);
        if (name.size() > 4 && name.find('/') == std::string::npos)
            keys.emplace(Lower(name.substr(0, name.size() - 4)), name.substr(0, name.size() - 4));
    }
    std::vector<std::string> result;
    for (const auto& [lower, name] : keys)
        if (lower != "tavix" && !name.empty() && name[0] != '_')
            result.push_back(name);
    return result;
}

// Creates each leading part of the path with mode 0700; parts that already exist are accepted.
bool MakeDirs(const std::string& dir)
{
    std::string cur;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            if (!cur.empty() && mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
        if (i < dir.size())
            cur += dir[i];
    }
    return true;
}

// Writes the whole file through a temporary file in the same folder.
void SaveFile(const File& f)
{
    std::string dir = f.path.substr(0, f.path.rfind('/'));
    if (!MakeDirs(dir))
        return;
    // Sections in insertion order, the empty one as "[.]", each followed by a blank line; sections
    // without values are still written, which keeps keys made by CreateKey.
    std::ostringstream out;
    for (const std::string& sk : f.order) {
        const Section& s = f.sections.at(sk);
        out << '[' << (s.name.empty() ? std::string(".") : Escape(s.name)) << "]\n";
        for (const std::string& vk : s.order) {
            const Value& v = s.values.at(vk);
            out << EscapeName(v.name) << '=' << Escape(v.text) << '\n';
        }
        out << '\n';
    }
    std::string data = out.str();
    // The settings may hold what is the user's alone: a new file is theirs
    // only. A link in the file's place gives way to the new file.
    SafeTarget file(f.path);
    file.SetNewFileMode(0600);
    const int fd = file.Open();
    if (fd < 0)
        return;
    bool ok = true;
    size_t done = 0;
    // Partial writes continue from where they stopped, and EINTR retries the call.
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        done += size_t(n);
    }
    if (close(fd) != 0)
        ok = false;
    // Commits only when every byte was written and close succeeded. Failures are not reported, and
    // the cached change remains in memory either way.
    if (ok)
        file.Commit();
}

// Matches the exact section only, not the ones below it.
const Section* FindSection(const std::string& key)
{
    std::string fileName, section;
    Locate(key, fileName, section);
    File& f = GetFile(fileName);
    auto it = f.sections.find(Lower(section));
    return it == f.sections.end() ? nullptr : &it->second;
}

const Value* FindValue(const std::string& key, const std::string& name)
{
    const Section* s = FindSection(key);
    if (!s)
        return nullptr;
    auto it = s->values.find(Lower(name));
    return it == s->values.end() ? nullptr : &it->second;
}

// Base 10; strtol allows leading whitespace and the loop allows trailing spaces and tabs. " 42\t"
// gives 42, while "42px", "" and "3000000000" are rejected.
bool ParseInt(const std::string& text, int& out)
{
    if (text.empty())
        return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(begin, &end, 10);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    if (end == begin || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = int(v);
    return true;
}

} // namespace

bool KeyExists(const std::string& key)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    std::string fileName, section;
    Locate(key, fileName, section);
    // For the vendor key itself the answer is whether any top key exists.
    if (section.empty() && fileName == "TAVIX" && !TopKeys().empty())
        return true;
    File& f = GetFile(fileName);
    std::string prefix = Lower(section);
    for (const auto& [k, s] : f.sections)
        if (k == prefix || (prefix.empty()) || k.rfind(prefix + "\\", 0) == 0)
            return true;
    return false;
}

bool ValueExists(const std::string& key, const std::string& name)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    return FindValue(key, name) != nullptr;
}

std::string ReadString(const std::string& key, const std::string& name, const std::string& def)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    const Value* v = FindValue(key, name);
    return v ? v->text : def;
}

int ReadInteger(const std::string& key, const std::string& name, int def)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    const Value* v = FindValue(key, name);
    int out = def;
    // Text that is not a whole integer gives the default, as a missing value does.
    if (v && ParseInt(v->text, out))
        return out;
    return def;
}

bool ReadBool(const std::string& key, const std::string& name, bool def)
{
    // Any non-zero integer is true; text such as "true" is not a number and gives the default.
    return ReadInteger(key, name, def ? 1 : 0) != 0;
}

double ReadFloat(const std::string& key, const std::string& name, double def)
{
    // An empty value and a missing one both give the default here.
    std::string text = ReadString(key, name, std::string());
    if (text.empty())
        return def;
    std::istringstream in(text);
    // The classic locale reads "." as decimal point whatever the user's locale; trailing
    // whitespace is accepted, any other trailing character gives the default.
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    if (in.fail() || !(in >> std::ws).eof())
        return def;
    return v;
}

// Creates the section when needed; each call rewrites the whole file.
void WriteString(const std::string& key, const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    std::string fileName, section;
    Locate(key, fileName, section);
    File& f = GetFile(fileName);
    SetValue(AddSection(f, section), name, value);
    SaveFile(f);
}

void WriteInteger(const std::string& key, const std::string& name, int value)
{
    WriteString(key, name, std::to_string(value));
}

void WriteBool(const std::string& key, const std::string& name, bool value)
{
    WriteString(key, name, value ? "1" : "0");
}

// 15 significant digits in the classic locale, which ReadFloat reads back: 0.1 is written "0.1".
void WriteFloat(const std::string& key, const std::string& name, double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(15);
    out << value;
    WriteString(key, name, out.str());
}

// The empty section is saved as a header, so KeyExists answers true for the key afterwards.
void CreateKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    std::string fileName, section;
    Locate(key, fileName, section);
    File& f = GetFile(fileName);
    AddSection(f, section);
    SaveFile(f);
}

void DeleteValue(const std::string& key, const std::string& name)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    std::string fileName, section;
    Locate(key, fileName, section);
    File& f = GetFile(fileName);
    auto it = f.sections.find(Lower(section));
    if (it == f.sections.end())
        return;
    std::string k = Lower(name);
    // Nothing is saved when no value was removed; the section remains even when it becomes empty.
    if (it->second.values.erase(k) == 0)
        return;
    auto& order = it->second.order;
    order.erase(std::remove(order.begin(), order.end(), k), order.end());
    SaveFile(f);
}

void DeleteKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    std::string fileName, section;
    Locate(key, fileName, section);
    File& f = GetFile(fileName);
    std::string prefix = Lower(section);
    bool changed = false;
    for (auto it = f.sections.begin(); it != f.sections.end();) {
        // Removes the section and all below it; an empty prefix (a top key) removes every section,
        // and the file is rewritten empty rather than removed.
        if (prefix.empty() || it->first == prefix || it->first.rfind(prefix + "\\", 0) == 0) {
            f.order.erase(std::remove(f.order.begin(), f.order.end(), it->first), f.order.end());
            it = f.sections.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        SaveFile(f);
}

std::vector<std::string> ValueNames(const std::string& key)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    std::vector<std::string> names;
    if (const Section* s = FindSection(key))
        for (const std::string& k : s->order)
            names.push_back(s->values.at(k).name);
    return names;
}

std::vector<std::string> SubKeys(const std::string& key)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    std::string fileName, section;
    Locate(key, fileName, section);
    std::vector<std::string> result;
    auto addUnique = [&](const std::string& name) {
        for (const std::string& r : result)
            if (IEquals(r, name))
                return;
        result.push_back(name);
    };
    // Sections "View\Grid" and "View\List\Cols" under the key of "View" give {"Grid", "List"},
    // with duplicates removed case-insensitively.
    if (section.empty() && fileName == "TAVIX") {
        // Below "Software\TAVIX": every top-key file is a sub-key.
        return TopKeys();
    }
    File& f = GetFile(fileName);
    std::string prefix = Lower(section);
    for (const std::string& k : f.order) {
        const Section& s = f.sections.at(k);
        std::string rest;
        if (prefix.empty())
            rest = s.name;
        else if (k.rfind(prefix + "\\", 0) == 0)
            rest = s.name.substr(prefix.size() + 1);
        else
            continue;
        if (rest.empty())
            continue;
        addUnique(rest.substr(0, rest.find('\\')));
    }
    return result;
}

// Writes every file looked up in this run, whether changed or not.
void Flush()
{
    std::lock_guard<std::mutex> lock(storeMutex);
    for (const auto& [k, f] : Files())
        if (f.loaded)
            SaveFile(f);
}

void Reload()
{
    std::lock_guard<std::mutex> lock(storeMutex);
    // Writes are saved as they happen, so clearing keeps them; the next access reads the files
    // again.
    Files().clear();
}

std::string TRegIniFile::Key(const std::string& section) const
{
    // An empty section gives the base key itself.
    return section.empty() ? base_ : base_ + "\\" + section;
}

std::string TRegIniFile::ReadString(const std::string& section, const std::string& name, const std::string& def) const
{
    return registry::ReadString(Key(section), name, def);
}

int TRegIniFile::ReadInteger(const std::string& section, const std::string& name, int def) const
{
    return registry::ReadInteger(Key(section), name, def);
}

bool TRegIniFile::ReadBool(const std::string& section, const std::string& name, bool def) const
{
    return registry::ReadBool(Key(section), name, def);
}

void TRegIniFile::WriteString(const std::string& section, const std::string& name, const std::string& value) const
{
    registry::WriteString(Key(section), name, value);
}

void TRegIniFile::WriteInteger(const std::string& section, const std::string& name, int value) const
{
    registry::WriteInteger(Key(section), name, value);
}

void TRegIniFile::WriteBool(const std::string& section, const std::string& name, bool value) const
{
    registry::WriteBool(Key(section), name, value);
}

bool TRegIniFile::ValueExists(const std::string& section, const std::string& name) const
{
    return registry::ValueExists(Key(section), name);
}

void TRegIniFile::EraseSection(const std::string& section) const
{
    // Deletes the section together with every key below it.
    registry::DeleteKey(Key(section));
}

} // namespace registry

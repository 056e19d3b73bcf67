// Writes the help page that Help > "Help..." opens: the program's menus, tool
// buttons and keys, straight from the tables the program builds them from
// (the command table, the image window's tool table and the key table), so
// the page never disagrees with them. Run by the build:
//   orvek5_helppage OUTPUT.html
#include "shell/CommandTableData.h"
#include "shell/KeyTable.h"
#include "windows/ToolTable.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// "Modify/Colors/Swap Channels" as the user reads it.
std::string PathText(const std::string& path)
{
    std::string out;
    for (char c : path)
        out += c == '/' ? std::string(" > ") : std::string(1, c);
    return out;
}

std::string Top(const std::string& path)
{
    return path.substr(0, path.find('/'));
}

std::string Below(const std::string& path)
{
    const std::size_t slash = path.find('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

// The keys of a mouse tool: its letters (with or without Shift) and digit.
std::string ToolKeys(const TToolRow& tool)
{
    std::string out;
    for (const char* k = tool.keys; *k; ++k) {
        if (!out.empty())
            out += ", ";
        out += *k;
    }
    return out;
}

const TToolRow* ToolOf(const TCommandEntry& row)
{
    if (std::string(row.menu) != "Tools")
        return nullptr;
    for (const TToolRow& tool : kToolTable)
        if (std::string(tool.caption) == row.caption)
            return &tool;
    return nullptr;
}

std::string Row(const std::string& a, const std::string& b)
{
    return "<tr><td>" + Escape(a) + "</td><td>" + Escape(b) + "</td></tr>\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.html\n", argv[0]);
        return 2;
    }
    using commandtable::kRows;
    std::ostringstream page;
    page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
            "<title>TAVIX Oculen n5 - Menus, tool buttons and keys</title>\n"
            "<style>body{font-family:sans-serif;margin:2em;max-width:60em}"
            "table{border-collapse:collapse;margin-bottom:1em}"
            "td,th{border:1px solid #bbb;padding:0.2em 0.6em;text-align:left;vertical-align:top}"
            "th{background:#eee}</style>\n</head><body>\n"
            "<h1>TAVIX Oculen n5</h1>\n"
            "<p>Every command of the menus, the tool bar and the keys. The image window shows all menus; "
            "keys with Ctrl, Alt or a function key work wherever the image window has the focus, the "
            "single letters and digits only while no text field has it.</p>\n";

    // The menus, each top menu in the order the table first names it.
    std::vector<std::string> tops;
    for (const TCommandEntry& row : kRows) {
        const std::string path = row.menu;
        if (commandtable::IsToolBarRow(row) || commandtable::DropDownOf(row) || path == commandtable::kToolBarPopup)
            continue;
        bool seen = false;
        for (const std::string& t : tops)
            seen = seen || t == Top(path);
        if (!seen)
            tops.push_back(Top(path));
    }
    page << "<h2 id=\"menus\">Menus</h2>\n";
    for (const std::string& top : tops) {
        page << "<h3>" << Escape(top) << "</h3>\n<table>\n<tr><th>Command</th><th>Key</th></tr>\n";
        for (const TCommandEntry& row : kRows) {
            const std::string path = row.menu;
            if (row.hidden || Top(path) != top || commandtable::IsToolBarRow(row) || commandtable::DropDownOf(row))
                continue;
            const std::string below = Below(path);
            const std::string item = (below.empty() ? std::string() : PathText(below) + " > ") + row.caption;
            std::string key = row.shortcut ? row.shortcut : "";
            if (const TToolRow* tool = ToolOf(row))
                key = ToolKeys(*tool);
            page << Row(item, key);
        }
        page << "</table>\n";
    }
    page << "<p>The Modify menu also holds one menu per filter library that is installed, and the Scripts "
            "menu the scripts of the program's and your own script folders.</p>\n";

    // The tool bar with the drop-downs of its buttons.
    page << "<h2 id=\"toolbar\">Tool bar</h2>\n<table>\n<tr><th>Button</th><th>Drop-down</th></tr>\n";
    for (const TCommandEntry& row : kRows) {
        if (!commandtable::IsToolBarRow(row))
            continue;
        std::string dropDown;
        for (const TCommandEntry& item : kRows) {
            const char* of = commandtable::DropDownOf(item);
            if (of && std::string(of) == row.caption)
                dropDown += (dropDown.empty() ? "" : ", ") + std::string(item.caption);
        }
        page << Row(row.caption, dropDown);
    }
    page << "</table>\n<p>The tool bar's pop-up menu:";
    for (const TCommandEntry& row : kRows)
        if (std::string(row.menu) == commandtable::kToolBarPopup)
            page << " " << Escape(row.caption);
    page << ".</p>\n";

    // The keys: those of the menu items, the mouse tools and the rest.
    page << "<h2 id=\"keys\">Keys</h2>\n<h3>Commands</h3>\n<table>\n<tr><th>Key</th><th>Command</th></tr>\n";
    for (const TCommandEntry& row : kRows)
        if (row.shortcut && !row.hidden)
            page << Row(row.shortcut, PathText(row.menu) + " > " + row.caption);
    page << "</table>\n<h3>Mouse tools</h3>\n<table>\n<tr><th>Key</th><th>Tool</th></tr>\n";
    for (const TToolRow& tool : kToolTable)
        page << Row(ToolKeys(tool), std::string(tool.caption) + " (the letters also with Shift)");
    page << "</table>\n<h3>Walking the play list and the rest</h3>\n<table>\n<tr><th>Key</th><th>What it does</th></tr>\n";
    // Keys doing the same thing share a line, in the table's order.
    std::vector<std::pair<std::string, std::string>> lines;
    for (const TNavigationKey& k : kNavigationKeys) {
        bool joined = false;
        for (auto& [keys, text] : lines)
            if (text == k.text) {
                keys += std::string(", ") + k.key;
                joined = true;
            }
        if (!joined)
            lines.emplace_back(k.key, k.text);
    }
    for (const auto& [keys, text] : lines)
        page << Row(keys, text);
    page << "</table>\n</body></html>\n";

    // Written beside, then put in place, so a broken run leaves no half page.
    const std::string target = argv[1];
    const std::string temporary = target + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << page.str();
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", target.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}

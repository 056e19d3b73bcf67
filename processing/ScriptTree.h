// The element tree a script file is read through: element names, their
// text (white space trimmed and runs of it made one blank) and their child
// elements; attributes, comments and processing instructions are dropped.
// The list holds the root element's children (the root itself only when it
// has none).
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

struct TTXTreeNode {
    QString name;
    QString text;
    std::vector<TTXTreeNode> children;
};

class TTXTreeList {
public:
    // Limits that keep a hostile file from taking the machine.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;
    static constexpr int MaxDepth = 32;
    static constexpr int MaxNodes = 200000;

    // Both answer false when the file was read and true when it could not
    // be opened or read or is not well-formed XML; Error() then tells why.
    // Nodes collected before a scan error stay in the list.
    bool LoadFromFile(const QString& fileName);
    bool LoadFromData(const QByteArray& data);

    int Count() const { return int(nodes_.size()); }
    const TTXTreeNode& GetNode(int index) const { return nodes_.at(std::size_t(index)); }
    const std::vector<TTXTreeNode>& Nodes() const { return nodes_; }
    int AddNode(const TTXTreeNode& node);
    int AddElement(const QString& name);
    static TTXTreeNode& AddChildElement(TTXTreeNode& parent, const QString& name);
    void DeleteNode(int index);
    void Clear() { nodes_.clear(); }
    const QString& Error() const { return error_; }

private:
    std::vector<TTXTreeNode> nodes_;
    QString error_;
};

// The text of the last child with that name; empty when there is none.
QString LastChildText(const TTXTreeNode& node, const QString& name);

#pragma once
// Test-side reading of an exchange document the way the import reads it: the program's own XML
// parser, then the older XML database layout (header, passwords, top group, folders by their name
// attribute, entries by their child values).
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace check {

struct Node {
    QString name;
    QList<std::pair<QString, QString>> attrs;
    QString value;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    const Node* child(const QString& n) const;
    QString childValue(const QString& n) const;
    bool hasAttr(const QString& n) const;
    QString attr(const QString& n) const;
};

// Parsed by the program's own XML parser; null when there is no root.
std::unique_ptr<Node> ParseOwnXml(const QByteArray& bytes);

struct Field {
    QString name, value;
    bool visible = true;
};

struct Entry {
    QString description;
    int type = 0;
    QString username, password, url, comment, category, templ;
    QString lastModified, expiryDate, created, lastAccessed; // texts as written
    QString lastModifiedFmt;
    QList<Field> fields;

    const Field* field(const QString& name) const;
    QString fieldValue(const QString& name) const;
};

struct Folder {
    QString name;
    std::vector<Entry> entries;
    std::vector<Folder> folders;

    const Folder* folder(const QString& name) const;
    const Entry* entry(const QString& description) const;
    int totalEntries() const;
};

// Reads the document; false with a reason when the import would reject it. The result is the
// content of the top group, whose own name goes to topName.
bool ReadExchange(const QByteArray& bytes, Folder& content, QString* topName = nullptr, QString* error = nullptr);

// Date texts read at fixed places as the import does: true with the parts when valid.
bool DateTimeParts(const QString& text, int& d, int& m, int& y, int& h, int& n, int& s);

} // namespace check

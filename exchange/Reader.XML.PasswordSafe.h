#pragma once
#include "exchange/Reader.XML.h"

#include <QHash>
#include <QStringList>

#include <vector>

class TPasswordSafeXMLReader : public TXMLReader {
public:
    struct TEntry {
        QString Group, Title, Username, Password, URL, Notes, UUID, Email;
        double CTimeX = 0, XTimex = 0;
        TEntry() = default;
        explicit TEntry(const IXMLNode& Node);
        ~TEntry();
        void Write(TPasswordSafeXMLReader& Reader, const IFerrolockKeepXMLPtr& writer) const;
    };

    void ReadDocument(const std::shared_ptr<TXmlDomDocument>& Document) override;
    // Reads the export as a stream, with the same result as ReadDocument on its tree.
    void ProcessStream(QIODevice* Input) override;
    void SaveToFerrolockKeep(const IFerrolockKeepXMLPtr& writer) override;

    // The group of a dotted path ("a.b.c"), made where missing; it becomes the current group.
    IXMLNode FindOrCreateGroup(const IFerrolockKeepXMLPtr& writer, const QString& path);

    const QStringList& EmptyGroups() const { return FEmptyGroups; }

private:
    template <class Walker>
    void ReadStream(const QByteArray& bytes);
    void AddEmptyGroup(const QString& name);
    void SortEmptyGroups();

    QStringList FEmptyGroups; // sorted, without regard to case
    std::vector<std::unique_ptr<TEntry>> FEntries;
    IXMLNode FFerrolockKeepRoot;
    QHash<QString, IXMLNode> FFerrolockKeepGroups;
};

/*
 * Holds the items of one XML export between ReadDocument, which fills the list, and
 * SaveToFerrolockKeep, which writes it out.
 */
#pragma once
#include "exchange/Reader.XML.h"

#include <vector>

class TPasswordAgentXMLReader : public TXMLReader {
public:
    struct TItem {
        QString Title, UserId, Password, Note, Link;
        double Added = 0, Modified = 0, Expires = 0;
        ~TItem();
    };

    void ReadDocument(const std::shared_ptr<TXmlDomDocument>& Document) override;
    void SaveToFerrolockKeep(const IFerrolockKeepXMLPtr& writer) override;

    const std::vector<std::unique_ptr<TItem>>& Items() const { return FItems; }

private:
    /* The destructor of TItem suppresses its implicit move, so pointers let the vector grow
       without copying the strings. */
    std::vector<std::unique_ptr<TItem>> FItems;
};

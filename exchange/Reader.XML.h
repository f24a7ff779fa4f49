#pragma once
// Base of the readers of other managers' XML exports: parse the foreign document into the
// reader's own records, then write those records through an exchange writer.
#include "exchange/Common.XML.h"
#include "exchange/Writer.XML.FerrolockKeep.h"

#include <QIODevice>

#include <memory>

class IXMLReader {
public:
    virtual ~IXMLReader() = default;
    // Parses the stream and reads it; parse errors and the reader's errors pass to the caller.
    virtual void ProcessStream(QIODevice* Input) = 0;
    virtual void SaveToFerrolockKeep(const IFerrolockKeepXMLPtr& writer) = 0;
};

using IXMLReaderPtr = std::shared_ptr<IXMLReader>;

class TXMLReader : public IXMLReader {
public:
    virtual void ReadDocument(const std::shared_ptr<TXmlDomDocument>& Document) = 0;
    void SaveToFerrolockKeep(const IFerrolockKeepXMLPtr& writer) override = 0;
    void ProcessStream(QIODevice* Input) override;
};

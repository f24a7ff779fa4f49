/*
 * Reads the stream whole, parses it, and wipes the raw bytes before the derived reader's
 * ReadDocument gets the document.
 */
#include "exchange/Reader.XML.h"

#include "platform/flWipe.h"

void TXMLReader::ProcessStream(QIODevice* Input)
{
    QByteArray bytes = Input->readAll();
    std::shared_ptr<TXmlDomDocument> doc;
    {
        fl::ScopedWipe<QByteArray> wipeBytes(bytes);
        doc = LoadXmlDocument(bytes);
    }
    ReadDocument(doc);
}

#include "exchange/Reader.XML.h"

#include "exchange/ExchangePlatform.h"

void TXMLReader::ProcessStream(QIODevice* Input)
{
    QByteArray bytes = Input->readAll();
    std::shared_ptr<TXmlDomDocument> doc;
    try {
        doc = LoadXmlDocument(bytes);
    } catch (...) {
        exch::Wipe(bytes);
        throw;
    }
    exch::Wipe(bytes);
    ReadDocument(doc);
}

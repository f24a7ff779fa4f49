#include "exchange/Reader.XML.h"

#include "platform/flWipe.h"

void TXMLReader::ProcessStream(QIODevice* Input)
{
    QByteArray bytes = Input->readAll();
    std::shared_ptr<TXmlDomDocument> doc;
    try {
        doc = LoadXmlDocument(bytes);
    } catch (...) {
        fl::SecureClear(bytes);
        throw;
    }
    fl::SecureClear(bytes);
    ReadDocument(doc);
}

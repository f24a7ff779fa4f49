// The entry readers on arbitrary bytes: custom fields, TAN lists, web-form data and permission
// records must never fail or read out of bounds, and what they read must write and read again.
#include "FuzzTarget.h"
#include "model/flAccessRights.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flXmlParser.h"

#include <QJsonDocument>
#include <cstddef>
#include <cstdint>

FL_FUZZ_TARGET(entry)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TXmlParser parser;
    parser.LoadFromBytes(bytes);

    TInfo2Item item;
    item.Fields().LoadFromXml(parser.Root());
    item.TANs().LoadFromXml(parser.Root());
    for (const auto& field : item.Fields())
        (void)field->AsString();
    (void)item.TANs().GetActiveTAN();
    (void)item.TANs().GetLastNumber();
    QByteArray written;
    item.Fields().SaveToXml(written);
    item.TANs().SaveToXml(written);
    TXmlParser again;
    again.LoadText(QStringLiteral("<item>") + QString::fromUtf8(written) + QStringLiteral("</item>"));
    TInfo2Item copy;
    copy.Fields().LoadFromXml(again.Root());
    copy.TANs().LoadFromXml(again.Root());

    item.LoadFromWebForm(parser.Text());
    (void)MatchesMask(parser.Text(), parser.Text());

    TFRDAccessRights rights;
    rights.LoadFromXML(parser.Root());
    rights.LoadFromJSON(QJsonDocument::fromJson(bytes.toByteArray()).object());
    (void)rights.SaveToJSON();
    return 0;
}

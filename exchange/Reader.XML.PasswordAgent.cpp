/*
 * Reads the items of a parsed XML tree into memory and then writes each as a password entry under
 * one import group. The two steps share only the item list, so reading must come before saving.
 */
#include "exchange/Reader.XML.PasswordAgent.h"

#include "exchange/Common.Consts.h"
#include "platform/flWipe.h"

TPasswordAgentXMLReader::TItem::~TItem()
{
    // Members are destroyed after this body ends, so the text is still present to be cleared here.
    fl::SecureClear(UserId);
    fl::SecureClear(Password);
    fl::SecureClear(Note);
}

void TPasswordAgentXMLReader::ReadDocument(const std::shared_ptr<TXmlDomDocument>& Document)
{
    const IXMLNode data = Document->DocumentElement();
    // With another root element the list stays empty, and saving then writes just the import
    // group.
    if (data.NodeName() != QLatin1String("data"))
        return;
    for (int i = 0; i < data.ChildCount(); ++i) {
        const IXMLNode node = data.Child(i);
        // Children with other names are skipped, so extra elements beside the items do no harm.
        if (!SameTextAZ(node.NodeName(), QStringLiteral("item")))
            continue;
        auto item = std::make_unique<TItem>();
        item->Title = GetChildNodeText(node, QStringLiteral("title"));
        item->UserId = GetChildNodeText(node, QStringLiteral("userId"));
        item->Password = GetChildNodeText(node, QStringLiteral("password"));
        item->Note = GetChildNodeText(node, QStringLiteral("note"));
        item->Link = GetChildNodeText(node, QStringLiteral("link"));
        item->Added = GetChildNodeDate(node, QStringLiteral("dateAdded"));
        item->Modified = GetChildNodeDate(node, QStringLiteral("dateModified"));
        item->Expires = GetChildNodeDate(node, QStringLiteral("dateExpires"));
        FItems.push_back(std::move(item));
    }
}

void TPasswordAgentXMLReader::SaveToFerrolockKeep(const IFerrolockKeepXMLPtr& writer)
{
    writer->AddSubGroup(kImportedFromFmt.arg(QStringLiteral("Password Agent")), QString(), QString(), 0);
    // Entries keep the order of the export. The three dates are passed as modified, expires,
    // added, not in the order they were read; all are doubles, so a mix-up would still compile.
    for (const auto& item : FItems)
        writer->AddPassword(item->Title, item->UserId, item->Password, item->Link, item->Note, QString(),
                            item->Modified, item->Expires, item->Added, 0);
}

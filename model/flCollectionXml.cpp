#include "model/flCollectionXml.h"

#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPropertyTables.h"
#include "model/flXmlParser.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"

#include <QIODevice>

namespace {

void WriteProps(QString& out, const TPropTable& table, void* object, const TCollectionXmlFilter& filter);

void WriteCollection(QString& out, const TPropDef& d, void* list, const TCollectionXmlFilter& filter)
{
    const TPropTable& itemTable = d.Collection->ItemTable();
    const bool entries = d.Collection == &Info2ItemsAccess();
    for (int i = 0; i < d.Collection->Count(list); ++i) {
        void* item = d.Collection->Item(list, i);
        if (entries && filter) {
            // Folders are asked too: a refused folder leaves out everything below it.
            bool allow = true;
            filter(*static_cast<TInfo2Items*>(list), *static_cast<TInfo2Item*>(item), allow);
            if (!allow) continue;
        }
        out += QLatin1String("<ci>");
        WriteProps(out, itemTable, item, filter);
        out += QLatin1String("</ci>");
    }
}

void WriteProps(QString& out, const TPropTable& table, void* object, const TCollectionXmlFilter& filter)
{
    for (const TPropDef& d : table.Props) {
        if (!d.Published || !d.Stored(object)) continue;
        out += QStringLiteral("<p name=\"%1\" kind=\"%2\">").arg(d.Name).arg(int(d.XmlKind()));
        switch (d.Kind) {
        case pkInteger: out += QString::number(d.GetOrd(object)); break;
        case pkBoolean: out += d.GetOrd(object) ? QLatin1String("True") : QLatin1String("False"); break;
        case pkEnum: {
            const int64_t v = d.GetOrd(object);
            if (v >= 0 && v < d.Names->size()) out += d.Names->at(int(v));
            break;
        }
        case pkDateTime:
        case pkCurrency: out += FloatToStr(d.GetFloat(object), CommaFormatSettings); break;
        case pkString: {
            QString value = d.GetPlain ? d.GetPlain(object) : d.GetStr(object);
            // Clear-text values keep their blanks; names and labels are trimmed.
            out += d.GetPlain ? XMLEscapeValue(value) : XMLEscape(value);
            if (d.GetPlain) fl::SecureClear(value);
            break;
        }
        case pkStrings:
            for (const QString& line : d.GetList(object))
                out += QLatin1String("<li>") + XMLEscape(line) + QLatin1String("</li>");
            break;
        case pkCollection: WriteCollection(out, d, d.GetCollection(object), filter); break;
        case pkPicture: break;
        }
        out += QLatin1String("</p>");
    }
}

int KindOf(const TXmlNode& node)
{
    bool ok = false;
    const int k = node.GetAttribute(u"kind").trimmed().toInt(&ok);
    return ok ? k : 0;
}

void FillCollection(const TCollectionAccess& access, void* list, const TXmlNode& node, int depth);

void FillObject(const TPropTable& table, void* object, const TXmlNode& node, int depth)
{
    if (depth > TXmlParser::MaxDepth) throw Exception(QStringLiteral("Invalid XML format"));
    for (const TXmlNode* child : node.ChildNodes()) {
        const TPropDef* d = table.Find(child->GetAttribute(u"name"));
        if (!d) continue;
        const int kind = KindOf(*child);
        const QString text = child->Value;
        // A kind that does not fit the property is skipped, so one odd node loses one value only.
        switch (kind) {
        case tkInteger:
        case tkInt64:
            if (d->Kind == pkInteger) d->SetOrd(object, text.trimmed().toLongLong());
            break;
        case tkEnumeration:
            if (d->Kind == pkBoolean) {
                const QString t = text.trimmed();
                if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) d->SetOrd(object, 1);
                else if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) d->SetOrd(object, 0);
            } else if (d->Kind == pkEnum) {
                for (qsizetype i = 0; i < d->Names->size(); ++i)
                    if (d->Names->at(i).compare(text.trimmed(), Qt::CaseInsensitive) == 0) {
                        d->SetOrd(object, i);
                        break;
                    }
            }
            break;
        case tkFloat:
            if (d->Kind == pkDateTime || d->Kind == pkCurrency)
                d->SetFloat(object, StrToFloatDef(XmlTrimmed(text), 0, CommaFormatSettings));
            break;
        case tkString:
        case tkLString:
        case tkWString:
        case tkUString:
            if (d->Kind == pkString) {
                if (d->SetPlain) d->SetPlain(object, text);
                else if (d->Name.compare(QLatin1String("Value"), Qt::CaseInsensitive) != 0) d->SetStr(object, text);
            }
            break;
        case tkClass:
            if (d->Kind == pkStrings) {
                QStringList lines;
                for (const TXmlNode* li : child->ChildNodes()) lines << li->Value;
                d->SetList(object, lines);
            } else if (d->Kind == pkCollection) {
                FillCollection(*d->Collection, d->GetCollection(object), *child, depth + 1);
            }
            break;
        default: break;
        }
    }
}

void FillCollection(const TCollectionAccess& access, void* list, const TXmlNode& node, int depth)
{
    access.Clear(list);
    const TPropTable& table = access.ItemTable();
    for (const TXmlNode* child : node.ChildNodes()) FillObject(table, access.Add(list), *child, depth + 1);
}

} // namespace

void SaveCollectionToXmlFile(QIODevice& Stream, TInfo2Items& List, const TCollectionXmlFilter& Filter)
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TInfo2Items>");
    TPropDef listDef;
    listDef.Collection = &Info2ItemsAccess();
    WriteCollection(out, listDef, &List, Filter);
    out += QLatin1String("</TInfo2Items>");
    const bool ok = WriteUTF8Text(Stream, out);
    fl::SecureClear(out);
    if (!ok) throw Exception(QStringLiteral("Stream write error"));
}

void LoadCollectionFromXmlFile(QIODevice& Stream, TInfo2Items& List)
{
    TXmlParser parser;
    parser.KeepTextBlanks = true;
    parser.LoadFromStream(Stream);
    const TXmlNode* root = parser.Root();
    if (!root || root->Name.isEmpty()) throw Exception(QStringLiteral("Invalid XML format"));
    FillCollection(Info2ItemsAccess(), &List, *root, 0);
    parser.SecureClear();
}

void LoadCollectionItemFromXml(const TPropTable& Table, void* Object, const TXmlNode& Node)
{
    FillObject(Table, Object, Node, 0);
}

/*
 * Writes an entry list as XML text and reads it back, driven by property tables instead of code
 * per class. For saving, WriteCollection and WriteProps call each other down the nested lists and
 * append to one shared TXmlOut, which hands the text on in blocks and needs a last Flush. For
 * loading, the document is parsed as a whole, and FillCollection and FillObject descend through
 * its nodes in the same way. A property's name finds its table row, and the kind number tells how
 * its text is read.
 */
#include "model/flCollectionXml.h"
#include "platform/flLanguageData.h"

#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPropertyTables.h"
#include "model/flProtectedValues.h"
#include "model/flXmlParser.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"

#include <QIODevice>

namespace {

// The document is handed to the stream in UTF-8 blocks as it is made, so a large list is never
// held whole; each block's text is wiped once written.
class TXmlOut {
public:
    // The spare 4096 characters take what runs past kBlock before the next flush, so values of
    // ordinary length do not make the buffer grow.
    explicit TXmlOut(QIODevice& stream) : FStream(stream) { FText.reserve(kBlock + 4096); }
    ~TXmlOut() { fl::SecureClear(FText); }
    QString& Text() { return FText; }
    // Protected values are read through one reader and one wiped buffer.
    TProtectedValueReader Reader;
    TPlainText Plain;
    void Next()
    {
        if (FText.size() >= kBlock) Flush();
    }
    // The text is wiped before a failed write is reported, so the buffer is cleared on that path
    // too. The destructor wipes but does not write: whatever is not flushed by then is lost.
    void Flush()
    {
        if (FText.isEmpty()) return;
        const bool ok = WriteUTF8Text(FStream, FText);
        fl::SecureZero(FText.data(), std::size_t(FText.size()) * sizeof(QChar));
        FText.resize(0);
        if (!ok) throw Exception(QStringLiteral("Stream write error"));
    }

private:
    static constexpr qsizetype kBlock = 64 * 1024;
    QIODevice& FStream;
    QString FText;
};

void WriteProps(TXmlOut& xml, const TPropTable& table, void* object, const TCollectionXmlFilter& filter);

void WriteCollection(TXmlOut& xml, const TPropDef& d, void* list, const TCollectionXmlFilter& filter)
{
    const TPropTable& itemTable = d.Collection->ItemTable();
    // The filter takes TInfo2Items, so only lists reached through Info2ItemsAccess may be cast and
    // asked; items of other collections are written without asking.
    const bool entries = d.Collection == &Info2ItemsAccess();
    for (int i = 0; i < d.Collection->Count(list); ++i) {
        void* item = d.Collection->Item(list, i);
        if (entries && filter) {
            // Folders are asked too: a refused folder leaves out everything below it.
            bool allow = true;
            filter(*static_cast<TInfo2Items*>(list), *static_cast<TInfo2Item*>(item), allow);
            if (!allow) continue;
        }
        xml.Text() += QLatin1String("<ci>");
        WriteProps(xml, itemTable, item, filter);
        xml.Text() += QLatin1String("</ci>");
        xml.Next();
    }
}

void WriteProps(TXmlOut& xml, const TPropTable& table, void* object, const TCollectionXmlFilter& filter)
{
    for (const TPropDef& d : table.Props) {
        // What is left out here is not reset on loading: FillObject changes only the properties it
        // finds in the node.
        if (!d.Published || !d.Stored(object)) continue;
        QString& out = xml.Text();
        out += QLatin1String("<p name=\"");
        out += d.Name;
        out += QLatin1String("\" kind=\"");
        out += QString::number(int(d.XmlKind()));
        out += QLatin1String("\">");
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
            // Clear-text values keep their blanks; names and labels are trimmed.
            if (d.ReadPlain) {
                d.ReadPlain(object, xml.Reader, xml.Plain);
                AppendXmlEncodedExact(out, xml.Plain.View());
                xml.Plain.Wipe();
            } else if (d.GetPlain) {
                // The clear copy is wiped as soon as it is encoded; the encoded copy in the block
                // goes when Flush wipes it.
                QString value = d.GetPlain(object);
                AppendXmlEncodedExact(out, value);
                fl::SecureClear(value);
            } else {
                AppendXmlEncoded(out, d.GetStr(object));
            }
            break;
        }
        case pkStrings:
            for (const QString& line : d.GetList(object)) {
                out += QLatin1String("<li>");
                AppendXmlEncoded(out, line);
                out += QLatin1String("</li>");
            }
            break;
        case pkCollection: WriteCollection(xml, d, d.GetCollection(object), filter); break;
        case pkPicture: break;
        }
        xml.Text() += QLatin1String("</p>");
        xml.Next();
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
    // Both a collection and each of its items add one to the depth, so every nested list costs two
    // levels. The limit bounds the recursion.
    if (depth > TXmlParser::MaxDepth) throw Exception(LangText("Model", "txtInvalidXml"));
    for (const TXmlNode* child : node.ChildNodes()) {
        const TPropDef* d = table.Find(child->GetAttribute(u"name"));
        if (!d) continue;
        const int kind = KindOf(*child);
        const QString text = child->Value;
        // A kind that does not fit the property is skipped, so one odd node loses one value only.
        switch (kind) {
        case tkInteger:
        case tkInt64:
            // Text that is no number becomes 0 here, whereas an unknown boolean or enum text below
            // leaves the property as it was.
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
                // A string property named Value that has no SetPlain is passed over instead of
                // going through SetStr.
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

// The old items go first, even when the node has no children. Element names are not checked, so
// each child becomes one item.
void FillCollection(const TCollectionAccess& access, void* list, const TXmlNode& node, int depth)
{
    access.Clear(list);
    const TPropTable& table = access.ItemTable();
    for (const TXmlNode* child : node.ChildNodes()) FillObject(table, access.Add(list), *child, depth + 1);
}

} // namespace

void SaveCollectionToXmlFile(QIODevice& Stream, TInfo2Items& List, const TCollectionXmlFilter& Filter)
{
    TXmlOut xml(Stream);
    xml.Text() += QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?><TInfo2Items>");
    TPropDef listDef;
    listDef.Collection = &Info2ItemsAccess();
    WriteCollection(xml, listDef, &List, Filter);
    xml.Text() += QLatin1String("</TInfo2Items>");
    xml.Flush();
}

void LoadCollectionFromXmlFile(QIODevice& Stream, TInfo2Items& List)
{
    TXmlParser parser;
    // Clear-text values must keep their blanks, so the parser has to be told before it loads;
    // numbers, booleans and enum names are trimmed in FillObject instead.
    parser.KeepTextBlanks = true;
    parser.LoadFromStream(Stream);
    const TXmlNode* root = parser.Root();
    if (!root || root->Name.isEmpty()) throw Exception(LangText("Model", "txtInvalidXml"));
    // List is cleared only in here, so a document that fails to parse or has no root leaves it as
    // it was.
    FillCollection(Info2ItemsAccess(), &List, *root, 0);
    // The nodes hold clear-text values and are wiped once the list has been filled from them.
    parser.SecureClear();
}

// Unlike a list load, this keeps the properties the node does not mention; a collection it does
// mention is replaced.
void LoadCollectionItemFromXml(const TPropTable& Table, void* Object, const TXmlNode& Node)
{
    FillObject(Table, Object, Node, 0);
}

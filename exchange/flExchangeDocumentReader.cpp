// The exchange document (the Password Safe route) read back entry by entry.
#include "exchange/flImportReaders.h"
#include "exchange/flImportReadersShared.h"

#include "exchange/Common.XML.h"
#include "exchange/flFormatSettings.h"
#include "model/flCollectionXml.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flOldXml.h"
#include "model/flPassFile.h"
#include "model/flCurFile.h"
#include "model/flXmlParser.h"
#include "platform/flAnsi.h"
#include "platform/flDateTime.h"
#include "platform/flWipe.h"
#include "services/flUtilities.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>
#include <QXmlStreamReader>

#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>


using namespace import_detail;

namespace {

// Reads the exchange document entry by entry: the document's structure from the fast walker,
// each entry (and each folder's start tag) parsed on its own by the program's own XML parser
// and read by the same routine as the whole-document reader uses.
class TExchangeReader {
public:
    explicit TExchangeReader(const QByteArray& document) : FDocument(document), FWalker(document)
    {
        FWalker.RequirePlain();
    }
    ~TExchangeReader() { FParser.SecureClear(); }
    void Read(TInfo2Items& target);

private:
    QByteArrayView Slice(qsizetype from, qsizetype to) const
    {
        return QByteArrayView(FDocument.constData() + from, to - from);
    }
    // Reads on to the end of the element just started; the offset after it.
    qsizetype SkipElement()
    {
        const int depth = FWalker.Depth();
        for (;;) {
            const TXmlStreamWalker::TEvent e = FWalker.Next();
            if (e == TXmlStreamWalker::xeDone) throw TXmlFastWalker::Unsure();
            if (e == TXmlStreamWalker::xeEnd && FWalker.Depth() < depth) return FWalker.Position();
        }
    }
    void ReadLevel(TInfo2Items& into, int depth);

    const QByteArray& FDocument;
    TXmlFastWalker FWalker;
    TXmlParser FParser;
};

void TExchangeReader::Read(TInfo2Items& target)
{
    if (FWalker.Next() != TXmlStreamWalker::xeStart) throw TXmlFastWalker::Unsure();
    bool header = false, passwords = false;
    for (;;) {
        const TXmlStreamWalker::TEvent e = FWalker.Next();
        if (e == TXmlStreamWalker::xeText) continue;
        if (e != TXmlStreamWalker::xeStart) break;
        const QStringView name = FWalker.Name();
        if (!header && name.compare(u"header", Qt::CaseInsensitive) == 0) {
            header = true;
            const qsizetype begin = FWalker.TagBegin();
            FParser.LoadFromBytes(Slice(begin, SkipElement()));
            const TXmlNode* encrypted = FParser.Root()->GetChildNode(u"encrypted");
            // Sections encrypted on their own are left to the whole-document reader.
            if (HeaderTextToBool(encrypted ? encrypted->Value : QString(), false)) throw TXmlFastWalker::Unsure();
        } else if (!passwords && name.compare(u"passwords", Qt::CaseInsensitive) == 0) {
            if (!header) throw TXmlFastWalker::Unsure();
            passwords = true;
            // The first element inside is the top group, whose content is read.
            const int depth = FWalker.Depth();
            bool group = false;
            for (;;) {
                const TXmlStreamWalker::TEvent c = FWalker.Next();
                if (c == TXmlStreamWalker::xeEnd && FWalker.Depth() < depth) break;
                if (c != TXmlStreamWalker::xeStart) continue;
                if (group) {
                    SkipElement();
                    continue;
                }
                group = true;
                ReadLevel(target, 0);
            }
            if (!group) throw TXmlFastWalker::Unsure();
        } else {
            SkipElement();
        }
    }
    if (!header || !passwords || FWalker.Depth() != 0 || FWalker.Next() != TXmlStreamWalker::xeDone)
        throw TXmlFastWalker::Unsure();
}

void TExchangeReader::ReadLevel(TInfo2Items& into, int depth)
{
    // Neighbouring entries are parsed together inside a wrapper element, a few hundred at a
    // time: the parser's set-up costs more than a small entry.
    constexpr qsizetype kBatchBytes = 256 * 1024;
    qsizetype batchBegin = -1, batchEnd = -1;
    QByteArray batch;
    auto flush = [&] {
        if (batchBegin < 0) return;
        batch.clear();
        batch.reserve(batchEnd - batchBegin + 7);
        batch.append("<B>").append(Slice(batchBegin, batchEnd)).append("</B>");
        batchBegin = -1;
        FParser.LoadFromBytes(batch);
        fl::SecureClear(batch);
        for (const TXmlNode* node : FParser.Root()->ChildNodes()) {
            TInfo2Item* item = into.Add();
            LoadOldXmlItem(*item, *node);
            if (const TXmlNode* h = node->GetChildNode(u"hitems"))
                for (const TXmlNode* hn : h->ChildNodes()) LoadOldXmlItem(*item->HistoryItems().Add(), *hn);
        }
    };
    const int level = FWalker.Depth();
    for (;;) {
        const TXmlStreamWalker::TEvent e = FWalker.Next();
        if (e == TXmlStreamWalker::xeEnd && FWalker.Depth() < level) break;
        if (e != TXmlStreamWalker::xeStart) continue;
        const qsizetype begin = FWalker.TagBegin();
        const QByteArrayView tag = Slice(begin, FWalker.Position());
        if (tag.contains('=')) {
            FParser.LoadFromBytes(tag);
            const TXmlNode* node = FParser.Root();
            if (node->HasAttribute(u"name")) {
                const QString id = node->GetAttribute(u"name"), finger = node->GetAttribute(u"fingerprint");
                flush();
                TInfo2Item* folder = into.Add();
                folder->SetIsGroup(true);
                folder->SetID(id);
                folder->SetFingerPrint(finger.isEmpty() ? NewFingerPrint() : finger);
                ReadLevel(folder->SubItems(), depth + 1);
                continue;
            }
        }
        const qsizetype end = SkipElement();
        if (batchBegin < 0) batchBegin = begin;
        batchEnd = end;
        if (batchEnd - batchBegin >= kBatchBytes) flush();
    }
    flush();
}

} // namespace

void LoadExchangeDocument(TInfo2Items& target, const QByteArray& document)
{
    // What the fast reading set before it gave up is undone, dates of the folders above included.
    const int count = target.Count();
    std::vector<std::pair<TInfo2Item*, TDateTime>> above;
    for (TInfo2Item* p = target.Owner(); p; p = p->ParentItem()) above.emplace_back(p, p->CDate());
    try {
        TExchangeReader reader(document);
        reader.Read(target);
        return;
    } catch (const TXmlFastWalker::Unsure&) {
        while (target.Count() > count) target.Delete(target.Count() - 1);
        for (const auto& [item, date] : above) item->SetCDate(date);
    }
    LoadOldXmlPassStreamWithPassword(nullptr, target, document, QString());
}

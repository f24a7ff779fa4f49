// FindItem answers from a lookup the database keeps; whatever happens to its lists, the answer
// must be the one a walk of the lists gives (first match, folders only, letter case ignored).
#include "model/flKeyTypes.h"
#include "model/flPassFile.h"

#include <gtest/gtest.h>
#include <random>

namespace {

TInfo2Item* LookupWalk(const TInfo2Items& list, const QString& finger)
{
    for (const auto& item : list) {
        if (item->FingerPrint().compare(finger, Qt::CaseInsensitive) == 0)
            return item.get();
        if (item->IsGroup() && item->IsSubItemsStored())
            if (TInfo2Item* found = LookupWalk(item->SubItems(), finger))
                return found;
    }
    return nullptr;
}

TInfo2Item* LookupWalkDatabase(const TPassFile& db, const QString& finger)
{
    for (const TInfo2Items* list : {&db.Passwords(), &db.TrashCan(), &db.InfoTemplates()})
        if (TInfo2Item* found = LookupWalk(*list, finger))
            return found;
    return nullptr;
}

// Every list of the database (folders' and non-folders' sub-lists too: an entry may carry items
// FindItem does not see), and every item in them.
void LookupLists(TInfo2Items& list, std::vector<TInfo2Items*>& lists, std::vector<TInfo2Item*>& items)
{
    lists.push_back(&list);
    for (const auto& item : list) {
        items.push_back(item.get());
        if (item->IsSubItemsStored() || (!item->IsGroup() && item->SubItems().Count() > 0))
            LookupLists(item->SubItems(), lists, items);
    }
}

// Fingerprints that meet each other without regard to case, some only by folding.
const QStringList kLookupPool = {
    QStringLiteral("{A1}"), QStringLiteral("{a1}"), QStringLiteral("{B2}"), QStringLiteral("{b2}"),
    QStringLiteral("STRASSE"), QStringLiteral("stra\u017Fse"), // long s folds to s
    QStringLiteral("\u212A1"), QStringLiteral("k1"), // Kelvin sign folds to k
    QStringLiteral("\u03A3\u03C2"), QStringLiteral("\u03C3\u03C3"), // final sigma folds to sigma
    QStringLiteral("\U00010400x"), QStringLiteral("\U00010428X"), // Deseret capital and small
    QStringLiteral("\u01C5"), QStringLiteral("\u01C6"), QString(), QStringLiteral("{C3}"),
};

int LookupSize(const TInfo2Items& list)
{
    int n = 0;
    for (const auto& item : list)
        n += 1 + (item->SubItems().Count() > 0 ? LookupSize(item->SubItems()) : 0);
    return n;
}

struct TLookupWalker {
    explicit TLookupWalker(unsigned seed) : Rng(seed) {}
    std::mt19937 Rng;
    int Pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(Rng); }
    QString Finger() { return kLookupPool[Pick(int(kLookupPool.size()))]; }

    // One change chosen at random; the name says which for a failure message.
    QString Step(TPassFile& db)
    {
        std::vector<TInfo2Items*> lists;
        std::vector<TInfo2Item*> items;
        for (TInfo2Items* root : {&db.Passwords(), &db.TrashCan(), &db.InfoTemplates()})
            LookupLists(*root, lists, items);
        TInfo2Items* list = lists[size_t(Pick(int(lists.size())))];
        TInfo2Item* item = items.empty() ? nullptr : items[size_t(Pick(int(items.size())))];
        switch (Pick(17)) {
        case 0: {
            TInfo2Item* e = list->AddEntry(icPassword);
            e->SetFingerPrint(Finger());
            return QStringLiteral("add entry");
        }
        case 1: {
            TInfo2Item* f = list->Add();
            f->SetIsGroup(true);
            if (Pick(2))
                f->SetFingerPrint(Finger());
            return QStringLiteral("add folder");
        }
        case 2:
            if (list->Count() > 0)
                list->Delete(Pick(list->Count()));
            return QStringLiteral("delete");
        case 3:
            if (item)
                item->SetCollection(list); // move, trash or restore; refused into itself
            return QStringLiteral("move");
        case 4:
            if (item)
                item->SetFingerPrint(Finger());
            return QStringLiteral("fingerprint change");
        case 5: {
            // An import: a folder made apart, with entries, joins in one piece.
            auto folder = std::make_unique<TInfo2Item>(nullptr);
            folder->SetIsGroup(true);
            folder->SetFingerPrint(Finger());
            for (int n = Pick(4); n >= 0; --n)
                folder->SubItems().AddEntry(icPassword)->SetFingerPrint(Finger());
            list->AddItem(std::move(folder));
            return QStringLiteral("import");
        }
        case 6:
            if (item && !items.empty()) {
                TInfo2Item* source = items[size_t(Pick(int(items.size())))];
                bool below = false; // neither may hold the other: a copy of itself, or freed midway
                for (const TInfo2Item* p = item; p; p = p->ParentItem())
                    below = below || p == source;
                for (const TInfo2Item* p = source; p; p = p->ParentItem())
                    below = below || p == item;
                // Copies of copies would grow the tree without end.
                if (!below && LookupSize(source->SubItems()) < 20 && items.size() < 300)
                    item->Assign(*source);
            }
            return QStringLiteral("assign item");
        case 7:
            if (item && item->IsGroup()) {
                TInfo2Items& other = *lists[size_t(Pick(int(lists.size())))];
                bool inside = false;
                for (const TInfo2Items* l = &other; l && l->Owner(); l = l->Owner()->Collection())
                    inside = inside || l->Owner() == item;
                for (const TInfo2Item* p = item; p; p = p->ParentItem())
                    inside = inside || p->Collection() == &other;
                if (!inside && &other != &item->SubItems() && LookupSize(other) < 20 && items.size() < 300)
                    item->SubItems().Assign(other);
            }
            return QStringLiteral("assign list");
        case 8:
            if (list->Count() > 1)
                list->Move(Pick(list->Count()), Pick(list->Count()));
            return QStringLiteral("reorder");
        case 9:
            if (item)
                item->SetIsGroup(!item->IsGroup());
            return QStringLiteral("folder flag");
        case 10:
            if (Pick(4) == 0)
                list->Clear();
            return QStringLiteral("clear");
        case 11: {
            // Undo of a delete: taken out, put back elsewhere.
            if (item && item->Collection()) {
                std::unique_ptr<TInfo2Item> taken = item->Collection()->Extract(item);
                if (Pick(3) > 0) {
                    TInfo2Items& into = Pick(2) ? db.Passwords() : db.TrashCan();
                    into.AddItem(std::move(taken));
                }
            }
            return QStringLiteral("extract and put back");
        }
        case 12: {
            const QString drop = Finger();
            list->DeleteIf([&](TInfo2Item* i) { return i->FingerPrint() == drop; });
            return QStringLiteral("delete if");
        }
        case 13:
            list->Insert()->SetFingerPrint(Pick(2) ? Finger() : QString());
            return QStringLiteral("insert");
        case 14:
            if (item && !items.empty()) {
                TInfo2Item* templ = items[size_t(Pick(int(items.size())))];
                bool related = false;
                for (const TInfo2Item* p = item; p; p = p->ParentItem())
                    related = related || p == templ;
                for (const TInfo2Item* p = templ; p; p = p->ParentItem())
                    related = related || p == item;
                if (!related && !templ->IsGroup() && !item->IsGroup() && LookupSize(templ->SubItems()) < 20)
                    item->ApplyTemplate(*templ);
            }
            return QStringLiteral("apply template");
        case 15:
            if (Pick(6) == 0) {
                TKey256 key{};
                db.LoadFromBytes(db.SaveToBytes(false, key), key);
            }
            return QStringLiteral("reload");
        default:
            if (Pick(3) == 0)
                db.RebuildIndex();
            return QStringLiteral("rebuild");
        }
    }
};

QString LookupDescribe(const TInfo2Item* item)
{
    return item ? QStringLiteral("%1 (%2)").arg(item->FingerPrint(), item->ID()) : QStringLiteral("none");
}

} // namespace

TEST(FingerprintLookup, RandomChangesAnswerAsAWalk)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        TPassFile db;
        TLookupWalker walker(seed);
        QStringList done;
        for (int step = 0; step < 200; ++step) {
            done << walker.Step(db);
            // Asked often enough that the lookup is made and then kept through the changes.
            QStringList asked = kLookupPool;
            for (const QString& f : kLookupPool)
                asked << f.toUpper() << f.toLower();
            std::vector<TInfo2Items*> lists;
            std::vector<TInfo2Item*> items;
            for (TInfo2Items* root : {&db.Passwords(), &db.TrashCan(), &db.InfoTemplates()})
                LookupLists(*root, lists, items);
            TInfo2Items* some = lists[size_t(walker.Pick(int(lists.size())))];
            for (const QString& f : asked) {
                const TInfo2Item* expected = LookupWalkDatabase(db, f);
                const TInfo2Item* got = db.FindItem(f);
                ASSERT_EQ(got, expected) << "seed " << seed << ", after " << done.join(QStringLiteral(", ")).toStdString()
                                         << ": \"" << f.toStdString() << "\" found " << LookupDescribe(got).toStdString()
                                         << ", a walk finds " << LookupDescribe(expected).toStdString();
                // Within one list, as the list's own walk.
                for (const TInfo2Items* list : {&db.Passwords(), &db.TrashCan(), some})
                    ASSERT_EQ(db.FindItemIn(*list, f), list->FindByFinger(f, true))
                        << "seed " << seed << ", after " << done.join(QStringLiteral(", ")).toStdString() << ": \""
                        << f.toStdString() << "\" in a list";
            }
        }
    }
}

// The key is what the comparison without regard to case makes of a fingerprint: equal keys for
// every character and its folded, upper and lower forms, different keys where the comparison
// tells two apart.
TEST(FingerprintLookup, KeyAgreesWithTheComparisonForEveryCharacter)
{
    int checked = 0;
    // Letter case exists in the first two planes only.
    for (char32_t c = 0; c <= 0x1FFFF; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QString s = QString::fromUcs4(&c, 1);
        const char32_t others[] = {QChar::toCaseFolded(c), QChar::toUpper(c), QChar::toTitleCase(c), c + 1};
        for (char32_t other : others) {
            if (QChar::isSurrogate(other) || other > 0x10FFFF)
                continue;
            const QString t = QString::fromUcs4(&other, 1);
            const bool same = s.compare(t, Qt::CaseInsensitive) == 0;
            ASSERT_EQ(FingerPrintKey(s) == FingerPrintKey(t), same) << "U+" << std::hex << uint32_t(c) << " U+"
                                                                     << uint32_t(other);
            ++checked;
        }
    }
    EXPECT_GT(checked, 400000);
}

// Items the lookup holds go with the database, and a database read anew is found as read.
TEST(FingerprintLookup, ReadingAndDestroyingLeaveNothingStale)
{
    TPassFile db;
    TInfo2Item* folder = db.Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetFingerPrint(QStringLiteral("{F}"));
    folder->SubItems().AddEntry(icPassword)->SetFingerPrint(QStringLiteral("{E}"));
    db.TrashCan().AddEntry(icPassword)->SetFingerPrint(QStringLiteral("{T}"));
    db.RebuildIndex();
    ASSERT_EQ(db.FindItem(QStringLiteral("{e}")), folder->SubItems()[0]);
    TKey256 key{};
    const QByteArray saved = db.SaveToBytes(false, key);
    db.Passwords().Clear();
    EXPECT_EQ(db.FindItem(QStringLiteral("{E}")), nullptr);
    db.LoadFromBytes(saved, key);
    for (int n = 0; n < 40; ++n) // past the walks made before the lookup
        for (const char* f : {"{f}", "{E}", "{t}"})
            ASSERT_EQ(db.FindItem(QString::fromLatin1(f)), LookupWalkDatabase(db, QString::fromLatin1(f))) << f;
    ASSERT_NE(db.FindItem(QStringLiteral("{T}")), nullptr);
}

/*
 * Collects entries and empty-group names from an XML export, then rebuilds the dotted group paths
 * as nested groups in the exchange document. Input arrives either as a tree through ReadDocument
 * or as bytes through ProcessStream; both fill the same two lists. Saving creates the import root,
 * writes the entries, each into the group of its path, and adds the empty groups last. A map from
 * path to group spares repeated walks down the tree.
 */
#include "exchange/Reader.XML.PasswordSafe.h"

#include "exchange/Common.Consts.h"
#include "platform/flWipe.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <iterator>

TPasswordSafeXMLReader::TEntry::TEntry(const IXMLNode& Node)
{
    Group = GetChildNodeText(Node, QStringLiteral("group"));
    Title = GetChildNodeText(Node, QStringLiteral("title"));
    Username = GetChildNodeText(Node, QStringLiteral("username"));
    Password = GetChildNodeText(Node, QStringLiteral("password"));
    URL = GetChildNodeText(Node, QStringLiteral("url"));
    Notes = GetChildNodeText(Node, QStringLiteral("notes"));
    UUID = GetChildNodeText(Node, QStringLiteral("uuid"));
    Email = GetChildNodeText(Node, QStringLiteral("email"));
    CTimeX = GetChildNodeDate(Node, QStringLiteral("ctimex"));
    XTimex = GetChildNodeDate(Node, QStringLiteral("xtimex"));
}

TPasswordSafeXMLReader::TEntry::~TEntry()
{
    fl::SecureClear(Username);
    fl::SecureClear(Password);
    fl::SecureClear(Notes);
}

void TPasswordSafeXMLReader::TEntry::Write(TPasswordSafeXMLReader& Reader, const IFerrolockKeepXMLPtr& writer) const
{
    // Must precede AddPassword, because it selects the group the entry goes into. An empty path
    // selects the import root.
    Reader.FindOrCreateGroup(writer, Group);
    // The first of the three dates is zero: no modification time is read from an entry.
    writer->AddPassword(Title, Username, Password, URL, Notes, QString(), 0, XTimex, CTimeX, 0);
}

void TPasswordSafeXMLReader::AddEmptyGroup(const QString& name) { FEmptyGroups.append(name); }

void TPasswordSafeXMLReader::SortEmptyGroups()
{
    // The same collator sorts and compares, because std::unique drops only neighbouring equals.
    // The stable sort keeps the spelling listed first: from "Work", "work" the name "Work"
    // remains.
    QCollator collator{QLocale::system()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(FEmptyGroups.begin(), FEmptyGroups.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    // A name listed twice adds nothing: one empty group is made either way.
    const auto last = std::unique(FEmptyGroups.begin(), FEmptyGroups.end(),
                                  [&](const QString& a, const QString& b) { return collator.compare(a, b) == 0; });
    FEmptyGroups.erase(last, FEmptyGroups.end());
}

void TPasswordSafeXMLReader::ReadDocument(const std::shared_ptr<TXmlDomDocument>& Document)
{
    const IXMLNode root = Document->DocumentElement();
    if (root.NodeName() != QLatin1String("passwordsafe"))
        return;
    for (int i = 0; i < root.ChildCount(); ++i) {
        const IXMLNode child = root.Child(i);
        if (SameTextAZ(child.NodeName(), QStringLiteral("EmptyGroups"))) {
            for (int j = 0; j < child.ChildCount(); ++j) {
                const IXMLNode g = child.Child(j);
                if (SameTextAZ(g.NodeName(), QStringLiteral("EGName")))
                    AddEmptyGroup(g.Text());
            }
        } else if (SameTextAZ(child.NodeName(), QStringLiteral("entry"))) {
            FEntries.push_back(std::make_unique<TEntry>(child));
        }
    }
    SortEmptyGroups();
}

// Rebuilds by events what ReadDocument takes from a tree. Depth 1 is the root, depth 2 an entry or
// the list of empty groups, and depth 3 a field or group name. While a wanted depth 3 element is
// open, the pointer text marks the string that receives its characters; otherwise it is null and
// text events are dropped.
template <class Walker>
void TPasswordSafeXMLReader::ReadStream(const QByteArray& bytes)
{
    Walker walker(bytes);
    // The values of an entry are those of its first child of each name.
    static const char16_t* const kNames[] = {u"group", u"title", u"username", u"password", u"url",
                                             u"notes", u"uuid",  u"email",    u"ctimex",   u"xtimex"};
    constexpr int kCount = int(std::size(kNames));
    bool read = false;
    bool inEmptyGroups = false, inName = false;
    std::unique_ptr<TEntry> entry;
    bool seen[kCount] = {};
    QString dates[2], name;
    QString* text = nullptr;
    // A missing, empty or unreadable date becomes 0 and does not stop the import.
    auto date = [](const QString& t) {
        double value = 0;
        return t.isEmpty() || !TryISO8601ToDate(t, value) ? 0.0 : value;
    };
    for (;;) {
        switch (walker.Next()) {
        case TXmlStreamWalker::xeStart: {
            const int depth = walker.Depth();
            const QStringView n = walker.Name();
            if (depth == 1) {
                // Under another root name, read stays false and the walk goes to the end without
                // collecting anything.
                read = n == u"passwordsafe";
            } else if (!read) {
            } else if (depth == 2) {
                if (SameTextAZ(n, u"EmptyGroups")) {
                    inEmptyGroups = true;
                } else if (SameTextAZ(n, u"entry")) {
                    entry = std::make_unique<TEntry>();
                    // These flags and date strings are shared by all entries, so they are reset
                    // for each; otherwise a field seen in one entry would be ignored in the next.
                    std::fill(std::begin(seen), std::end(seen), false);
                    dates[0].clear();
                    dates[1].clear();
                }
            } else if (depth == 3) {
                if (inEmptyGroups) {
                    if (SameTextAZ(n, u"EGName")) {
                        inName = true;
                        name.clear();
                        text = &name;
                    }
                } else if (entry) {
                    QString* const fields[kCount] = {&entry->Group, &entry->Title, &entry->Username, &entry->Password,
                                                     &entry->URL,   &entry->Notes, &entry->UUID,     &entry->Email,
                                                     &dates[0],     &dates[1]};
                    for (int i = 0; i < kCount; ++i)
                        if (n == QStringView(kNames[i])) {
                            // For a second title in the same entry, text stays null, so its
                            // characters are dropped and the first value stands, even if that one
                            // was empty.
                            if (!seen[i]) {
                                seen[i] = true;
                                text = fields[i];
                            }
                            break;
                        }
                }
            }
            break;
        }
        case TXmlStreamWalker::xeText:
            // Appending joins a value that comes in several text events. The depth test leaves out
            // text of elements nested inside a field.
            if (text && walker.Depth() == 3) *text += walker.Text();
            break;
        case TXmlStreamWalker::xeEnd: {
            // At an end event the walker already reports the parent's depth, so one is added to
            // get the depth of the element that closed: 2 means a field has ended.
            const int depth = walker.Depth() + 1;
            if (depth == 3) {
                if (inName) AddEmptyGroup(name);
                inName = false;
                text = nullptr;
            } else if (depth == 2) {
                // Null when the closing element was not an entry, and again after the move below,
                // so an entry is stored once.
                if (entry) {
                    // Dates are converted only here, when all of their text has been gathered.
                    entry->CTimeX = date(dates[0]);
                    entry->XTimex = date(dates[1]);
                    FEntries.push_back(std::move(entry));
                }
                inEmptyGroups = false;
            }
            break;
        }
        case TXmlStreamWalker::xeDone:
            // Sorting waits for the end of the input, when all names are known.
            if (read) SortEmptyGroups();
            return;
        }
    }
}

void TPasswordSafeXMLReader::ProcessStream(QIODevice* Input)
{
    QByteArray bytes = Input->readAll();
    // Declared after the bytes, so it is destroyed before them, also when an exception leaves the
    // function. The bytes stay intact for the second pass.
    fl::ScopedWipe<QByteArray> wipeBytes(bytes);
    try {
        ReadStream<TXmlFastWalker>(bytes);
        return;
    } catch (const TXmlFastWalker::Unsure&) {
        // The fast walker can give up after entries were already stored. Without clearing, the
        // second pass over the same bytes would add them again.
        FEntries.clear();
        FEmptyGroups.clear();
    }
    ReadStream<TXmlStreamWalker>(bytes);
}

IXMLNode TPasswordSafeXMLReader::FindOrCreateGroup(const IFerrolockKeepXMLPtr& writer, const QString& path)
{
    IXMLNode result = FFerrolockKeepRoot;
    if (!path.isEmpty()) {
        // A path met before is answered from the map. Keys are paths without empty parts, so
        // "a..b" misses here and is resolved part by part to the group of "a.b".
        const auto hit = FFerrolockKeepGroups.constFind(path);
        if (hit != FFerrolockKeepGroups.constEnd()) {
            result = hit.value();
        } else {
            writer->SetCurrentGroup(FFerrolockKeepRoot);
            // Empty parts (".a", "a..b") would make nameless groups, which the import cannot
            // read as folders; the entries behind them would be lost.
            const QStringList parts = path.split(QLatin1Char('.'), Qt::SkipEmptyParts);
            QString key;
            for (const QString& part : parts) {
                // The key grows with each level: for "a.b" it is "a", then "a.b". A later path
                // "a.c" thus finds the existing "a" and only "c" is made.
                key = key.isEmpty() ? part : key + QLatin1Char('.') + part;
                IXMLNode next = FindChildGroup(result, part);
                if (!next) {
                    const auto known = FFerrolockKeepGroups.constFind(key);
                    if (known != FFerrolockKeepGroups.constEnd()) {
                        next = known.value();
                    } else {
                        // The parent is made current first, so that the new group is added beneath
                        // it rather than under the group used last.
                        writer->SetCurrentGroup(result);
                        next = writer->AddSubGroup(part, QString(), QString(), 0);
                        if (!FFerrolockKeepGroups.contains(key))
                            FFerrolockKeepGroups.insert(key, next);
                    }
                }
                result = next;
            }
        }
    }
    // Reached on every route, since Write adds its entry to the current group. A path made only of
    // dots has no parts and ends at the import root.
    writer->SetCurrentGroup(result);
    return result;
}

void TPasswordSafeXMLReader::SaveToFerrolockKeep(const IFerrolockKeepXMLPtr& writer)
{
    // Has to be set before any entry is written, because each path is resolved starting from this
    // group.
    FFerrolockKeepRoot = writer->AddSubGroup(kImportedFromFmt.arg(QStringLiteral("Password Safe")), QString(), QString(), 0);
    for (const auto& entry : FEntries)
        entry->Write(*this, writer);
    // Entries have already made their own groups by now, so a listed name that matches one of them
    // is found again instead of being duplicated.
    for (const QString& name : FEmptyGroups)
        FindOrCreateGroup(writer, name);
}

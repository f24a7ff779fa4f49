/*
 * Looks for a stored entry that fits a captured log-in by walking the entry tree up to twice,
 * first with strict URL equality and then with the entries' own URL test. The first pass covers
 * the whole tree before the second starts, so an exact match deep in a group wins over a looser
 * one nearer the top.
 */
#include "editor/flBrowserEntryLookup.h"

#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "services/flStorageView.h"

namespace {

bool SameUserName(const QString& a, const QString& b)
{
    // The locale-aware comparison is a second chance for names whose characters differ but which
    // collate as equal.
    return a.compare(b, Qt::CaseInsensitive) == 0 || a.toLower().localeAwareCompare(b.toLower()) == 0;
}

template <typename TUrlTest>
TInfo2Item* Walk(const TInfo2Items& list, const QString& userName, const TUrlTest& urlMatches)
{
    for (const auto& child : list) {
        TInfo2Item* item = child.get();
        if (item->IsGroup()) {
            // A hit leaves all levels of the recursion at once; a group without one lets the walk
            // go on.
            if (TInfo2Item* found = Walk(item->SubItems(), userName, urlMatches))
                return found;
            continue;
        }
        // The seal test first: a sealed entry's fields are not to be read at all.
        if (item->CanRead(true) && urlMatches(*item) && SameUserName(item->GetLogin(), userName))
            return item;
    }
    return nullptr;
}

} // namespace

TInfo2Item* FindBrowserEntryIn(const TInfo2Items& tree, const QString& url, const QString& userName)
{
    if (TInfo2Item* exact = Walk(tree, userName, [&url](const TInfo2Item& e) { return SameURL(e.GetURL(), url); }))
        return exact;
    return Walk(tree, userName, [&url](const TInfo2Item& e) { return e.IsURLMatches(url); });
}

TInfo2Item* FindExistingBrowserEntry(QWidget*, const QString&, TInfo2Item* newEntry, int& choice, TInfo2Item*&)
{
    choice = 0;
    IStorageView* view = CurrentView();
    TPassFile* database = view ? view->WorkingFile() : nullptr;
    if (!database || !newEntry)
        return nullptr;
    const QString userName = newEntry->GetLogin();
    if (userName.isEmpty() || newEntry->GetPass().isEmpty())
        return nullptr;
    return FindBrowserEntryIn(database->Passwords(), newEntry->GetURL(), userName);
}

#pragma once
// The lookup a captured web log-in runs before a new entry is made: an entry of the active
// view's database for the same site and user name, so the view can offer to update it.
#include <QString>

class QWidget;
class TInfo2Item;
class TInfo2Items;

// The entry, or null when there is no working database, the captured user name or password is
// empty, or nothing matches. First pass: URL equal by SameURL; second pass (only when the first
// found nothing): TInfo2Item::IsURLMatches. Both need the same user name without regard to case
// and a readable (unsealed) entry; the tree is walked depth first, the recycle bin never.
// choice is set to 0; parentWnd, pageText and folder take no part (folder is left unchanged).
TInfo2Item* FindExistingBrowserEntry(QWidget* parentWnd, const QString& pageText, TInfo2Item* newEntry, int& choice,
                                     TInfo2Item*& folder);
// The two passes over one tree.
TInfo2Item* FindBrowserEntryIn(const TInfo2Items& tree, const QString& url, const QString& userName);

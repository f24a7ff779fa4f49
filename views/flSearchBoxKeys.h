#pragma once
// The keys of a search box above its result list, shared by the quick search and the global
// search: Return or Enter searches at once; Escape stops a running search, or clears the box when
// none runs; Down stops the search and moves to the first result.
#include <functional>

class QAbstractItemView;
class QWidget;

struct TSearchBox {
    // Cleared when a search starts; the keys set it to stop one.
    bool& AbortSearch;
    QAbstractItemView* Results;
    // Down moves to the results only while they are enabled, take the focus and are visible in it.
    const QWidget* Window;
    std::function<void()> SearchNow;
    std::function<void()> Clear;
};
// True when the key was the search box's.
bool SearchBoxKey(int key, const TSearchBox& box);

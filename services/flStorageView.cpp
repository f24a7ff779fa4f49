/*
 * Keeps one program-wide pointer to the current view, without owning it.
 */
#include "services/flStorageView.h"

namespace {
IStorageView* GCurrentView = nullptr;
} // namespace

void SetCurrentView(IStorageView* view) { GCurrentView = view; }
IStorageView* CurrentView() { return GCurrentView; }

// Placeholder of the database display of a loaded view (folder tree, entry list, details): until
// those are built, a loaded view shows its header over an empty area. The display replaces this file.
#include "views/flMainView.h"

void TMainView::LoadImageLists() {}

void TMainView::BuildTree() {}

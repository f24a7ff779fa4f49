// What the entry dialogs use of the view (IEntryEditingView): small forwarding members.
#include "views/flMainView.h"
#include "views/flMainViewHelpers.h"
#include "views/flMainViewDisplay.h"
#include "views/flViewModels.h"

#include "model/flIconItems.h"
#include "platform/flExceptions.h"
#include "services/flIconCatalogue.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"

#include <QPixmap>

namespace {
// An entry picture: a standard icon, or from the first custom index one of the database's icons.
QIcon EntryIcon(const TPassFile* database, int index, int size)
{
    if (index < kFirstCustomImageIndex)
        return CatalogueIcon(TIconSet::Entry, index);
    const int custom = index - kFirstCustomImageIndex;
    if (!database || custom >= database->IconItems().Count())
        return QIcon();
    return QIcon(QPixmap::fromImage(IconItemToBitmap(*database->IconItems()[custom], size, size)));
}
} // namespace

void TMainView::UseItem(TInfo2Item* item)
{
    if (!item)
        return;
    // A server database that logs accesses hears of it first; a refusal ends the action.
    if (WorkingFile() && IsServerDatabase() && WorkingFile()->LogAcess) {
        // Also called outside the view's commands (copies from the details panel, the top bar).
        const TViewWork work(this);
        IManager* manager = RequireEditingManager();
        manager->EnsureConnected(CurFile);
        if (!manager->AccessItem(CurFile, item))
            throw EAbort();
    }
    item->SetUsageCount(item->UsageCount() + 1);
    item->SetLastAccessed(fl::Now());
}

TInfo2Item* TMainView::ActiveInfoItem() const { return ActiveEntry(); }

QIcon TMainView::imlMainLarge(int index) const { return EntryIcon(WorkingFile(), index, 32); }

QIcon TMainView::imlMainSmall(int index) const { return EntryIcon(WorkingFile(), index, 16); }


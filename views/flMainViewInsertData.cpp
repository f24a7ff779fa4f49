// The insert-data menu: after the top bar's picking click, the active entry's values are
// offered at the clicked point; the chosen one is typed there. The menu holds each value only in
// its protected form until it is typed.
#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameClipboard.h"
#include "views/flMainView.h"
#include "views/flMainViewAutoComplete.h"
#include "views/topbar/flTopBarDrag.h"
#include "services/_langman.h"
#include "services/flGlobalTexts.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace {
// The menu item's property that holds its value in protected form.
constexpr char kHintProperty[] = "Hint";

QString SharedCaption(const QString& text, const char* english)
{
    return RemoveColons(text.isEmpty() ? QString::fromLatin1(english) : text).trimmed();
}
} // namespace

void TMainView::TimerInsertDataTimer()
{
    // One shot.
    TimerInsertData->stop();
    // The selected entry, readable and of a kind with values to insert.
    TPassFile* database = WorkingFile();
    TInfo2Item* entry = database ? ActiveEntry() : nullptr;
    if (!database || !entry || entry->IsGroup() || !dmStorage) return;
    dmStorage->CheckItemPolicy(database, entry, arRead);
    const TInfoClass kind = entry->InfoClass();
    if (kind == icInformation || kind == icEncryptedFile) return;

    // One menu row per value; a row keeps its value encrypted until it is chosen.
    pmInsertData->clear();
    auto add = [this](const QString& caption, QString& plain) {
        QAction* item = pmInsertData->addAction(caption);
        item->setProperty(kHintProperty, EncryptSettingString(plain));
        fl::SecureClear(plain);
        connect(item, &QAction::triggered, this, [this, item] { RunCommand([this, item] { InsertDataClick(item); }); });
    };
    QString value;
    fl::ScopedWipe<QString> wipe(value);
    if (kind == icPassword || kind == icCustom) {
        if (entry->HasLogin()) {
            value = entry->GetLogin();
            add(SharedCaption(strSUsername, "User name"), value);
        }
        if (entry->HasPass()) {
            value = entry->GetPass();
            add(SharedCaption(GlobalTexts().strSPassword, "Password"), value);
        }
        if (!entry->Secret().isEmpty()) {
            value = entry->GetOTP();
            add(QStringLiteral("TOTP"), value);
        }
        // Hidden custom fields too: the user asked for this entry's values.
        const TPswFields& fields = entry->GetFields();
        for (int i = 0; i < fields.Count(); ++i) {
            value = fields[i]->GetValue();
            add(fields[i]->Name(), value);
        }
    } else {
        const TPswFields& fields = entry->GetFields();
        for (int i = 0; i < fields.Count(); ++i) {
            if (!fields[i]->Visible()) continue;
            value = fields[i]->GetValue();
            add(DataModuleText(fields[i]->Name()), value);
        }
    }
    // The hooks may show the menu their own way.
    if (const auto& popup = ViewAutoTypeHooks().PopupInsertData) popup(InsertDataPoint());
    else pmInsertData->popup(InsertDataPoint());
}

void TMainView::InsertDataClick(QAction* Sender)
{
    TPassFile* database = WorkingFile();
    TInfo2Item* entry = database ? ActiveEntry() : nullptr;
    if (!database || !entry || !Sender) return;
    // The value leaves the client: the checks of a copy (use right, conditions, the guard).
    TRecordAttempt record{entry};
    if (!CheckFieldHandout(entry, cfkText)) return;
    QString text = DecryptSettingString(Sender->property(kHintProperty).toString());
    fl::ScopedWipe<QString> wipe(text);
    ResolvedViewAutoTypeHooks().ClickAndTypeAtPoint(entry, InsertDataPoint(), text);
}

/*
 * Leads the user of a sealed entry through one of three cards: ask for approval, wait for it, or
 * break the seal. The constructor reads the seal status once and derives from it both the card and
 * the result code that OK closes with. done() turns that code into the server call, so the button
 * handlers never talk to the manager themselves. The call needs the file record of the entry's
 * database, which EntryFile gets from a replaceable resolver or the main window. ExecuteSealQuery
 * runs the dialog modally and reports nothing but a broken seal as success.
 */
#include "editor/flSealQuery.h"

#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "services/flIconCatalogue.h"
#include "services/flTaskDialog.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QFont>

namespace {

// Empty until SetSealFileResolver is called; EntryFile then falls back on MainWindowFile. Shared
// by all dialogs, so a resolver stays in force until it is replaced.
TSealFileResolver GResolver;

// Returns the address of the view's record, not a copy, so use it at once and don't keep it.
const TCurFile* MainWindowFile(TPassFile* database)
{
    TfrmMain* main = MainWindow();
    if (!main || !database)
        return nullptr;
    IDatabaseView* view = main->FindFrameByFingerprint(database->FingerPrint);
    return view ? &view->CurrentFile() : nullptr;
}

// The record of the database that holds the entry (not the active tab's, which may be another
// database); the active view's only when the entry's database is found nowhere.
const TCurFile* EntryFile(TInfo2Item* entry)
{
    TPassFile* database = entry ? entry->PassFile() : nullptr;
    // A resolver that is set replaces the main window lookup completely: when it returns null, the
    // active view is tried next. It must accept a null database, which it gets for a null entry.
    const TCurFile* file = GResolver ? GResolver(database) : MainWindowFile(database);
    if (!file) {
        IDatabaseView* active = ActiveView();
        file = active ? &active->CurrentFile() : nullptr;
    }
    return file;
}

// The lines are the names of the card's labels; the form's texts give their captions.
QWidget* Card(int image, const QStringList& lines, QPlainTextEdit* reason)
{
    // The card and the reason field both start without a parent. Adding the column to the row
    // makes the card the field's parent, and the stack takes over the card.
    auto* card = new QWidget;
    auto* row = new QHBoxLayout(card);
    auto* picture = new QLabel(card);
    picture->setPixmap(CatalogueIcon(TIconSet::Main, image).pixmap(32, 32));
    picture->setAlignment(Qt::AlignTop);
    row->addWidget(picture);
    auto* column = new QVBoxLayout;
    for (int i = 0; i < lines.size(); ++i) {
        auto* label = new QLabel(card);
        label->setObjectName(lines[i]);
        label->setWordWrap(true);
        // The first name is the card's headline.
        if (i == 0) {
            QFont f = label->font();
            f.setBold(true);
            label->setFont(f);
        }
        column->addWidget(label);
    }
    if (reason) {
        auto* caption = new QLabel(card);
        caption->setObjectName(QStringLiteral("lblReason"));
        column->addWidget(caption);
        column->addWidget(reason);
    }
    column->addStretch();
    row->addLayout(column, 1);
    return card;
}

} // namespace

void SetSealFileResolver(TSealFileResolver resolver) { GResolver = std::move(resolver); }

TfrmSealQuery::TfrmSealQuery(TInfo2Item* entry, QWidget* owner) : TfrmDialogTemplate(owner), FEntry(entry)
{
    setObjectName(QStringLiteral("frmSealQuery"));
    Cards = new QStackedWidget(this);
    Cards->setObjectName(QStringLiteral("CardPanel1"));
    reReasonForAccess = new QPlainTextEdit;
    reReasonForAccess->setObjectName(QStringLiteral("reReasonForAccess"));
    Cards->addWidget(Card(66, {QStringLiteral("lblSealed1"), QStringLiteral("lblProvideReason"),
                               QStringLiteral("lblAfterApproval")},
                          reReasonForAccess));
    Cards->addWidget(Card(83, {QStringLiteral("lblSealed2"), QStringLiteral("lblWaiting")}, nullptr));
    Cards->addWidget(Card(28, {QStringLiteral("lblSealed3"), QStringLiteral("lblApproved"),
                               QStringLiteral("lblBreakQuestion")},
                          nullptr));
    FormLayout()->addWidget(Cards, 1);

    bbnOk = new QPushButton(this);
    bbnOk->setObjectName(QStringLiteral("bbnOk"));
    bbnOk->setDefault(true);
    bbnCancel = new QPushButton(this);
    bbnCancel->setObjectName(QStringLiteral("bbnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbnOk);
    buttons->addWidget(bbnCancel);
    FormLayout()->addLayout(buttons);

    // An entry that is missing counts as status 0: the first card stays in front and OK stays
    // disabled.
    FSealStatus = entry ? static_cast<short>(entry->GetSealStatus()) : 0;
    int modalResult = mrNone;
    // Ignore exists for the waiting card because done() sends nothing for it. With status 2 the
    // card at index 1 is shown, OK closes with mrIgnore, and ExecuteSealQuery returns false.
    switch (FSealStatus) {
    case 1:
        bbnOk->setMinimumWidth(160);
        modalResult = mrRetry;
        break;
    case 2:
        modalResult = mrIgnore;
        break;
    case 3:
        bbnOk->setMinimumWidth(120);
        modalResult = mrOk;
        break;
    default:
        break;
    }
    if (FSealStatus >= 1 && FSealStatus <= 3)
        Cards->setCurrentIndex(FSealStatus - 1);
    connect(bbnOk, &QPushButton::clicked, this, [this, modalResult] { done(modalResult); });
    connect(bbnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(reReasonForAccess, &QPlainTextEdit::textChanged, this, [this] { UpdateOk(); });
    UpdateOk();
    // The caption of OK depends on the status as well as the language, so it is set once here and
    // again after every change of language.
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TfrmSealQuery::UpdateTexts()
{
    bbnOk->setText(siLang.Tx(FSealStatus == 1   ? QStringLiteral("txtRequestApproval")
                             : FSealStatus == 3 ? QStringLiteral("txtBreakSeal")
                                                : QStringLiteral("txtOK")));
}

// Asking for approval needs a reason, so with status 1 OK follows the text field. Statuses 2 and 3
// need no input.
void TfrmSealQuery::UpdateOk()
{
    bbnOk->setEnabled(FSealStatus != 1 || !reReasonForAccess->toPlainText().isEmpty());
    // An unknown status has nothing to confirm.
    if (FSealStatus < 1 || FSealStatus > 3)
        bbnOk->setEnabled(false);
}

void TfrmSealQuery::showEvent(QShowEvent* event)
{
    TfrmDialogTemplate::showEvent(event);
    if (FSealStatus == 1)
        reReasonForAccess->setFocus();
}

// The server is asked before the dialog closes. Returning without the base call keeps exec()
// running, and the typed reason stays in its field for another try. Cancel and Ignore go straight
// to the base.
void TfrmSealQuery::done(int result)
{
    if (result == mrOk || result == mrRetry) {
        IManager* manager = EditingManager();
        const TCurFile* file = EntryFile(FEntry);
        // Stays false when there is no manager or no file record, so these cases end in the same
        // warning as a refusal.
        bool accepted = false;
        if (manager && file)
            accepted = result == mrOk ? manager->BreakSeal(*file, FEntry)
                                      : manager->RequestApproval(*file, FEntry, reReasonForAccess->toPlainText());
        if (!accepted) {
            // Without a record nothing was sent: the manager's last text would be another request's.
            const QString failed = siLang.Tx(result == mrOk ? QStringLiteral("txtBreakFailed")
                                                            : QStringLiteral("txtRequestFailed"));
            MessageDlg(this, QApplication::applicationDisplayName(), ServerFailureText(file ? manager : nullptr, failed),
                       TDialogIcon::Warning);
            return;
        }
    }
    TfrmDialogTemplate::done(result);
}

// An accepted approval request closes with mrRetry and so returns false: the entry is still sealed
// and the caller must not go on. A null entry returns false without showing a dialog.
bool ExecuteSealQuery(TInfo2Item* entry)
{
    if (!entry)
        return false;
    TfrmSealQuery form(entry, QApplication::activeWindow());
    // exec() of the template raises the modal-dialog counter.
    return form.exec() == mrOk;
}

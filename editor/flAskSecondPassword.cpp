/*
 * Decides whether an entry or database needs its second password now, and asks for it if so. The
 * two ask routines return true at once when nothing is set or the hash is in the key cache;
 * otherwise RunAsk shows the dialog. OK passes through done() to FormCloseQuery, which checks the
 * typed text against the item or file, so an accepted dialog means the check passed.
 * TEditorPrompts makes these routines reachable through the services' prompt interface.
 */
#include "editor/flAskSecondPassword.h"
#include "editor/flSealQuery.h"
#include "editor/flSecondPassword.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/flEntryPrompts.h"
#include "services/flTaskDialog.h"
#include "shell/flEditingSeams.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QFont>

namespace {
// Empty until SetSealQuery fills it; read at each call, so a change applies from the next query
// on.
TSealQueryFunc GSealQuery;

// One line, cut with an ellipsis at the width it is given.
class TElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the full text apart from the shown one, so that a wider label can bring back what was
    // cut.
    void SetFullText(const QString& text)
    {
        FFull = text;
        Elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Elide();
    }

private:
    void Elide() { setText(fontMetrics().elidedText(FFull, Qt::ElideRight, qMax(width(), 1))); }
    QString FFull;
};

bool KeyCached(const QString& hash)
{
    // Looks for the hash as stored and then in lower case, so an upper-case stored hash still
    // matches a lower-case cache key.
    return SecondPassKeyCache().Contains(hash) || SecondPassKeyCache().Contains(hash.toLower());
}

class TEditorPrompts : public IEntryPrompts {
public:
    // The leading :: picks the free function; without it the method would call itself.
    bool AskEntrySecondPassword(TInfo2Item* entry) override { return ::AskEntrySecondPassword(entry); }
    bool AskDatabaseSecondPassword(TPassFile* database) override { return ::AskDatabaseSecondPassword(database); }
    bool ExecuteSealQuery(TInfo2Item* entry) override { return GSealQuery ? GSealQuery(entry) : ::ExecuteSealQuery(entry); }
};

// Callers pass either an item or a file and null for the other.
bool RunAsk(TInfo2Item* item, TPassFile* file, const QString& name)
{
    TfrmAskSecondPassword form(nullptr);
    form.FItem = item;
    form.FFile = file;
    form.SetProtectedName(name);
    return form.exec() == QDialog::Accepted;
}
} // namespace

TfrmAskSecondPassword::TfrmAskSecondPassword(QWidget* owner) : TfrmPasswordDialog(owner)
{
    QVBoxLayout* l = BuildSecondPasswordHeading(this, "frmAskSecondPassword", "ask-second-password",
                                                siLang.Tx(QStringLiteral("Label1.Caption")), imgPrevent, Label1);
    QWidget* body = l->parentWidget();
    labPassword = new QLabel(body);
    labPassword->setObjectName(QStringLiteral("labPassword"));
    labPassword->setWordWrap(true);
    l->addWidget(labPassword);
    // Must stay a TElidedLabel: SetProtectedName casts the QLabel pointer back without a check.
    Label2 = new TElidedLabel(body);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont semi = Label2->font();
    semi.setWeight(QFont::DemiBold);
    Label2->setFont(semi);
    // The name is data, so any markup in it is shown as typed.
    Label2->setTextFormat(Qt::PlainText);
    // Ignores the text's width, so a long name is cut rather than widening the dialog.
    Label2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(Label2);
    auto* row = new QHBoxLayout;
    CreatePasswordEdit(body);
    row->addWidget(edbPassword, 1);
    row->addWidget(btnEye);
    l->addLayout(row);
    l->addLayout(CreateButtonRow(body));
    connect(bbnOk, &QPushButton::clicked, this, &QDialog::accept);
    edbPassword->setFocus();
    siLang.Attach(this);
}

void TfrmAskSecondPassword::SetProtectedName(const QString& name)
{
    FName = name;
    static_cast<TElidedLabel*>(Label2)->SetFullText(name);
    Label2->setToolTip(name);
}

bool TfrmAskSecondPassword::FormCloseQuery()
{
    bool ok = true;
    QString typed = edbPassword->Text();
    // An exception from the check counts as a wrong password, and the typed copy is wiped on that
    // path too.
    try {
        if (FItem)
            ok = FItem->CheckSecondKey(typed);
        else if (FFile)
            ok = FFile->CheckSecondKey(typed);
    } catch (...) {
        ok = false;
    }
    fl::SecureClear(typed);
    if (!ok) {
        MessageDlg(this, windowTitle(), siLang.Tx(QStringLiteral("txtInvalidPassword")), TDialogIcon::Warning, tcbClose);
        edbPassword->setFocus();
    }
    return ok;
}

void TfrmAskSecondPassword::done(int result)
{
    // Only OK is checked, so Cancel closes at once. Returning without the base call keeps exec()
    // running for another try.
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    TfrmPasswordDialog::done(result);
}

bool AskEntrySecondPassword(TInfo2Item* AItem)
{
    if (!AItem)
        return true;
    // A link answers for its master; Effective() stops at a link to a link, so a cycle in a
    // hostile file cannot recurse.
    TInfo2Item* target = const_cast<TInfo2Item*>(AItem->Effective());
    // An entry with no hash is still asked about when SecondEye() is set, and the cache test below
    // does not apply to it.
    if (target->Hash().isEmpty() && !target->SecondEye())
        return true;
    if (!target->Hash().isEmpty() && KeyCached(target->Hash()))
        return true;
    return RunAsk(target, nullptr, target->ID());
}

bool AskDatabaseSecondPassword(TPassFile* AFile)
{
    if (!AFile || AFile->Hash.isEmpty() || KeyCached(AFile->Hash))
        return true;
    // Stays empty when the current view offers no editing interface; the dialog then shows no
    // name.
    QString name;
    if (auto* view = dynamic_cast<IEntryEditingView*>(CurrentView()))
        name = view->CurrentFile().DisplayFileName;
    return RunAsk(nullptr, AFile, name);
}

void SetSealQuery(TSealQueryFunc query) { GSealQuery = std::move(query); }

void RegisterSecondPasswordPrompts()
{
    // Static, because the services are given a pointer that must outlive this call.
    static TEditorPrompts prompts;
    SetEntryPrompts(&prompts);
}

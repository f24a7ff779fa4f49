// The editor's Conditional access and Security pages (warning on use, server connection, second
// password) and the duplicate check before a new entry is saved.
#include "editor/flNewModPassword.h"
#include "editor/flSecondPassword.h"

#include "model/FileFunctions.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "platform/flWipe.h"
#include "services/flDialogTemplate.h"
#include "services/flTaskDialog.h"
#include "shell/flEditingSeams.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// The duplicate check: false when the folder (or one below it) holds another readable entry
// with the same URL and user name.
bool NoDuplicateIn(const TInfo2Items& list, const TInfo2Item* temp, const TInfo2Item* edited, const QString& url,
                   const QString& login)
{
    // A hit inside a subfolder only lowers this flag and the loop goes on, while a hit among this
    // folder's own entries returns at once. Either way false travels up through the recursion, and
    // an empty list gives true.
    bool result = true;
    for (const auto& item : list) {
        if (item->IsGroup()) {
            if (!NoDuplicateIn(item->SubItems(), temp, edited, url, login))
                result = false;
            continue;
        }
        // The working copy and the entry it was made from are skipped by address, otherwise an
        // edited entry would count as its own duplicate. Unreadable entries are passed over before
        // their fields are fetched.
        if (item.get() == temp || item.get() == edited || !item->CanRead(true))
            continue;
        QString otherUrl = item->GetURL();
        QString otherLogin = item->GetLogin();
        // Both fields must match, ignoring case: "Example.com" with "Anna" equals "example.com"
        // with "anna", but the same URL with "Bob" does not.
        const bool same = otherUrl.compare(url, Qt::CaseInsensitive) == 0 &&
                          otherLogin.compare(login, Qt::CaseInsensitive) == 0;
        // Wiped before the result is tested, so the early return leaves no login behind either.
        fl::SecureClear(otherLogin);
        if (same)
            return false;
    }
    return result;
}
} // namespace

void TfrmNewModPasswd::BuildConditionalPage()
{
    auto* l = new QVBoxLayout(tsConditional);
    auto* warning = new QGroupBox(tsConditional);
    warning->setObjectName(QStringLiteral("gbWarning"));
    auto* w = new QVBoxLayout(warning);
    chkShowWarning = new QCheckBox(warning);
    chkShowWarning->setObjectName(QStringLiteral("chkShowWarning"));
    memWarningMessage = new QPlainTextEdit(warning);
    memWarningMessage->setObjectName(QStringLiteral("memWarningMessage"));
    lblSeverityLvl = new QLabel(warning);
    lblSeverityLvl->setObjectName(QStringLiteral("lblSeverityLvl"));
    rbWarningLevel1 = new QRadioButton(warning);
    rbWarningLevel1->setObjectName(QStringLiteral("rbWarningLevel1"));
    // Set before the signals are connected below, so rbWarningClick does not run while
    // edtWarningVerification is still to be created.
    rbWarningLevel1->setChecked(true);
    rbWarningLevel3 = new QRadioButton(warning);
    rbWarningLevel3->setObjectName(QStringLiteral("rbWarningLevel3"));
    rbWarningLevel4 = new QRadioButton(warning);
    rbWarningLevel4->setObjectName(QStringLiteral("rbWarningLevel4"));
    edtWarningVerification = new QLineEdit(warning);
    edtWarningVerification->setObjectName(QStringLiteral("edtWarningVerification"));
    w->addWidget(chkShowWarning);
    w->addWidget(memWarningMessage, 1);
    w->addWidget(lblSeverityLvl);
    for (QWidget* level : {static_cast<QWidget*>(rbWarningLevel1), static_cast<QWidget*>(rbWarningLevel3),
                           static_cast<QWidget*>(rbWarningLevel4)})
        w->addWidget(level);
    // The 24 pixel indent places the verification field visually beneath the last radio button,
    // the one that enables it.
    auto* verify = new QHBoxLayout;
    verify->addSpacing(24);
    verify->addWidget(edtWarningVerification);
    w->addLayout(verify);
    l->addWidget(warning, 1);
    auto* limit = new QGroupBox(tsConditional);
    limit->setObjectName(QStringLiteral("gbLimit"));
    auto* lm = new QVBoxLayout(limit);
    chkServerRqrd = new QCheckBox(limit);
    chkServerRqrd->setObjectName(QStringLiteral("chkServerRqrd"));
    lm->addWidget(chkServerRqrd);
    l->addWidget(limit);
    // toggled also fires when code changes the box, so setting a different state from code updates
    // the dependent widgets too.
    connect(chkShowWarning, &QCheckBox::toggled, this, [this] { chkShowWarningClick(); });
    for (QRadioButton* level : {rbWarningLevel1, rbWarningLevel3, rbWarningLevel4})
        connect(level, &QRadioButton::toggled, this, [this] { rbWarningClick(); });
}

// Enables the warning fields only when the box is ticked and the form is not read-only.
void TfrmNewModPasswd::chkShowWarningClick()
{
    const bool on = chkShowWarning->isChecked() && !FReadOnly;
    for (QWidget* w : {static_cast<QWidget*>(memWarningMessage), static_cast<QWidget*>(lblSeverityLvl),
                       static_cast<QWidget*>(rbWarningLevel1), static_cast<QWidget*>(rbWarningLevel3),
                       static_cast<QWidget*>(rbWarningLevel4)})
        w->setEnabled(on);
    // Enabling or disabling the radio buttons emits no toggled signal, so the verification field
    // has to be refreshed by hand, after the loop has set their state.
    rbWarningClick();
}

void TfrmNewModPasswd::rbWarningClick()
{
    // Switching levels fires toggled for both the old and the new button. Running twice does no
    // harm because the result depends only on the current state.
    edtWarningVerification->setEnabled(rbWarningLevel4->isEnabled() && rbWarningLevel4->isChecked());
}

void TfrmNewModPasswd::BuildSecurityPage()
{
    auto* l = new QVBoxLayout(tsSecurity);
    pnlSecondEye = new QFrame(tsSecurity);
    pnlSecondEye->setObjectName(QStringLiteral("pnlSecondEye"));
    auto* p = new QVBoxLayout(pnlSecondEye);
    auto* text = new QLabel(pnlSecondEye);
    text->setObjectName(QStringLiteral("lblSecondEye"));
    text->setWordWrap(true);
    chkSecondEye = new QCheckBox(pnlSecondEye);
    chkSecondEye->setObjectName(QStringLiteral("chkSecondEye"));
    btnSecondEye = new QPushButton(pnlSecondEye);
    btnSecondEye->setObjectName(QStringLiteral("btnSecondEye"));
    auto* row = new QHBoxLayout;
    row->addWidget(chkSecondEye);
    row->addStretch();
    row->addWidget(btnSecondEye);
    p->addWidget(text);
    p->addLayout(row);
    l->addWidget(pnlSecondEye);
    l->addStretch();
    // clicked, unlike toggled, ignores setChecked, so the handler can correct the box without
    // calling itself. The connection is kept so that the handler can detach it while it runs.
    FSecondEyeClick = connect(chkSecondEye, &QCheckBox::clicked, this, [this] { chkSecondEyeClick(); });
    connect(btnSecondEye, &QPushButton::clicked, this, [this] { btnSecondEyeClick(); });
}

// The button follows the box, so the box must already hold the entry's state when this is called;
// a later setChecked would not update the button.
void TfrmNewModPasswd::LoadSecondEye(bool allowed)
{
    pnlSecondEye->setEnabled(allowed);
    chkSecondEye->setEnabled(allowed);
    btnSecondEye->setEnabled(allowed && chkSecondEye->isChecked());
}

namespace {
// The new second password becomes the working copy's key; the password is wiped once the key
// is derived.
void ApplySecondPassword(TInfo2Item& item, QString& password)
{
    QString hash;
    TKey128 key{};
    MakeSecondPassKey(password, hash, key);
    // The parameter is a reference, so this empties the caller's string as well.
    fl::SecureClear(password);
    item.ModifySecondKey(hash, key);
    if (!SecondPassKeyCache().Contains(hash))
        SecondPassKeyCache().Add(hash, key);
    // The local key is wiped last, after the item and the cache have been given it.
    WipeKey128(key);
    item.SetSecondEye(true);
}

void RemoveSecondPassword(TInfo2Item& item)
{
    item.ModifySecondKey(QString());
    item.SetSecondEye(false);
}
} // namespace

void TfrmNewModPasswd::chkSecondEyeClick()
{
    // Detached for the whole handler, so a click arriving while a dialog is open cannot start it a
    // second time.
    disconnect(FSecondEyeClick);
    struct TReattach {
        TfrmNewModPasswd* Form;
        // The destructor reconnects on every way out, including the early return, and sets the
        // button from the box's final state.
        ~TReattach()
        {
            Form->FSecondEyeClick =
                connect(Form->chkSecondEye, &QCheckBox::clicked, Form, [f = Form] { f->chkSecondEyeClick(); });
            Form->btnSecondEye->setEnabled(Form->chkSecondEye->isChecked());
        }
    } reattach{this};
    if (chkSecondEye->isChecked()) {
        // The click has already ticked the box. If no password is set, the working copy is left
        // without a second key and the tick is taken back; FModified is not touched here.
        if (!ChangeSecondPassword()) {
            RemoveSecondPassword(*FTempItem);
            chkSecondEye->setChecked(false);
        }
        return;
    }
    if (ConfirmRemoveSecondPassword(this)) {
        RemoveSecondPassword(*FTempItem);
        StoreFieldRows();
        FModified = true;
    } else {
        // Removal was declined, so the tick the click took away is restored and the key stays as
        // it was.
        chkSecondEye->setChecked(true);
    }
}

void TfrmNewModPasswd::btnSecondEyeClick()
{
    ChangeSecondPassword();
}

// Returns true only if a new password was applied. Both the checkbox and the button come through
// here; the checkbox handler uses the result to decide whether the tick may stay.
bool TfrmNewModPasswd::ChangeSecondPassword()
{
    // An open on-screen keyboard comes back to the editor afterwards.
    const bool keyboard = TVirtualKeyboardLink::KeyboardShown();
    QString password;
    const bool changed = ExecuteSecondPassword(FTempItem->Hash(), password);
    if (changed) {
        ApplySecondPassword(*FTempItem, password);
        StoreFieldRows();
        FModified = true;
    }
    // Covers the cancelled dialog too; after a change ApplySecondPassword has already wiped the
    // string.
    fl::SecureClear(password);
    if (keyboard)
        TVirtualKeyboardLink::ShowKeyboard(this, nullptr);
    return changed;
}

// Returns true when saving raises no conflict. Without a URL, a user name or a working file there
// is nothing to compare, so the result stays true; two entries with blank user names are therefore
// not reported.
bool TfrmNewModPasswd::CheckDuplicateEntry()
{
    const QString url = FTempItem->GetURL();
    QString login = FTempItem->GetLogin();
    bool result = true;
    if (!url.isEmpty() && !login.isEmpty())
        if (TPassFile* db = FCurrentFrame->WorkingFile())
            result = NoDuplicateIn(db->Passwords(), FTempItem, FItem, url, login);
    fl::SecureClear(login);
    return result;
}

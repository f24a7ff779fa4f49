#include "shell/flPasswordPolicy.h"

#include "model/flDictionary.h"
#include "model/flPassFile.h"
#include "platform/flProductName.h"
#include "platform/flWipe.h"
#include "services/flStorageView.h"
#include "services/flTaskDialog.h"
#include "shell/flMainFrame.h"

#include <QApplication>

namespace {
const char* const kGroupLines[4] = {"txtGroupLower", "txtGroupUpper", "txtGroupNumerals", "txtGroupSymbols"};

// Group bit of a character: 1 small letters, 2 capitals, 4 digits, 8 the 32 ASCII symbols.
int GroupOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'a' && u <= 'z') return 1;
    if (u >= 'A' && u <= 'Z') return 2;
    if (u >= '0' && u <= '9') return 4;
    if ((u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126)) return 8;
    return 0;
}
} // namespace

QString PasswordPolicyMessage(const TPassFile& database, const QString& password)
{
    if (database.DictionaryCheck) {
        QString word;
        if (FindDictionaryWord(password, word)) {
            const QString text = LangText("flPasswordPolicy", "txtPassInDic").arg(word);
            fl::SecureClear(word);
            return text;
        }
    }
    if (!database.PolicyForce)
        return QString();
    if (password.size() < database.PolicyMinLength)
        return ChooseCountForms(LangText("flPasswordPolicy", "txtTooShort"), {database.PolicyMinLength}).arg(database.PolicyMinLength);
    int occurring = 0;
    for (QChar c : password)
        occurring |= GroupOf(c);
    // Only the selected groups count, in both modes: a group that was not asked for never stands
    // in for one that was, so the groups listed below are exactly the ones enforced.
    int selected = 0, present = 0, missing = 0;
    for (int bit = 1; bit <= 8; bit <<= 1)
        if (database.PolicySelectedGroups & bit) {
            ++selected;
            if (occurring & bit) ++present;
            else ++missing;
        }
    // The dialogs never ask for more groups than are selected; a file that does is read so.
    const int required = database.PolicyIncludeAtLeast ? qMin(database.PolicyMinGroups, selected) : selected;
    if (present >= required)
        return QString();
    QString text = FillCountedText(LangText("flPasswordPolicy", "txtDoesNotComply"), {required - present, missing});
    for (int i = 0; i < 4; ++i) {
        const int bit = 1 << i;
        if ((database.PolicySelectedGroups & bit) && !(occurring & bit))
            text += QStringLiteral("\r\n") + LangText("flPasswordPolicy", kGroupLines[i]);
    }
    return text;
}

bool CheckPasswordPolicy(const TPassFile* database, const QString& password, bool hideVerification,
                         bool& ignorePolicies, bool silent)
{
    if (!database)
        return true;
    const QString message = PasswordPolicyMessage(*database, password);
    if (message.isEmpty())
        return true;
    if (silent)
        return false;
    // The main window's task dialog when there is one (its verification box keeps its state in
    // the window), else one of our own.
    TfrmMain* main = MainWindow();
    TTaskDialog own;
    TTaskDialog& dialog = main ? main->TaskDialog : own;
    if (main) main->InitTaskDialog();
    dialog.Caption = fl::kProductName;
    dialog.Title = LangText("flPasswordPolicy", "txtPolicyWarning");
    dialog.Text = message + QStringLiteral("\r\n\r\n") + LangText("flPasswordPolicy", "txtContinue");
    dialog.MainIcon = TDialogIcon::Warning;
    dialog.CommonButtons = tcbYes | tcbNo;
    if (!hideVerification) dialog.VerificationText = LangText("flPasswordPolicy", "txtMarkAsSafe");
    int result = mrNone;
    if (main) {
        main->FVerificationFlagChecked = !hideVerification && ignorePolicies;
        result = main->ExecuteTaskDialog(QApplication::activeWindow());
        if (!hideVerification) ignorePolicies = main->FVerificationFlagChecked;
    } else {
        dialog.VerificationChecked = !hideVerification && ignorePolicies;
        dialog.Execute(QApplication::activeWindow());
        result = dialog.ModalResult;
        if (!hideVerification) ignorePolicies = dialog.VerificationChecked;
    }
    return result == mrYes;
}

bool CheckPasswordPolicy(const QString& password, bool hideVerification, bool& ignorePolicies, bool silent)
{
    IStorageView* view = CurrentView();
    return CheckPasswordPolicy(view ? view->WorkingFile() : nullptr, password, hideVerification, ignorePolicies,
                               silent);
}

#include "shell/flWebPromptSeams.h"

#include "services/flTaskDialog.h"

#include <QApplication>

namespace {
TWebCredentialPrompts GPrompts;

void NotAvailable()
{
    MessageDlg(QApplication::activeWindow(), QStringLiteral("Ferrolock Keep"), QStringLiteral("Not available yet."),
               TDialogIcon::Information);
}
} // namespace

void SetWebCredentialPrompts(TWebCredentialPrompts prompts) { GPrompts = std::move(prompts); }

const TWebCredentialPrompts& WebCredentialPrompts()
{
    static TWebCredentialPrompts merged;
    merged.AskAddPassword = GPrompts.AskAddPassword ? GPrompts.AskAddPassword
                                                    : TAskAddPasswordFunc([](uint32_t, TInfo2Item*, TInfo2Items*&) {
                                                          NotAvailable();
                                                          return false;
                                                      });
    merged.AskUpdatePassword = GPrompts.AskUpdatePassword
                                   ? GPrompts.AskUpdatePassword
                                   : TAskUpdatePasswordFunc([](QWidget*, TInfo2Item*, TInfo2Item*) {
                                         NotAvailable();
                                         return false;
                                     });
    return merged;
}

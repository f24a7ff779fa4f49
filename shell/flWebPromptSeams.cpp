#include "shell/flWebPromptSeams.h"
#include "services/_langman.h"

#include "services/flTaskDialog.h"

#include <QApplication>

namespace {
TRoutineRegistry<TWebCredentialPrompts> GPromptsRegistry;

void NotAvailable()
{
    MessageDlg(QApplication::activeWindow(), QStringLiteral("Ferrolock Keep"), LangText("TfrmMain", "txtNotAvailable"),
               TDialogIcon::Information);
}
} // namespace

TRoutineRegistry<TWebCredentialPrompts>& WebCredentialPromptRegistry() { return GPromptsRegistry; }
void SetWebCredentialPrompts(TWebCredentialPrompts prompts) { GPromptsRegistry.Replace(std::move(prompts)); }

const TWebCredentialPrompts& WebCredentialPrompts()
{
    const TWebCredentialPrompts& registered = GPromptsRegistry.Registered();
    static TWebCredentialPrompts merged;
    merged.AskAddPassword = registered.AskAddPassword ? registered.AskAddPassword
                                                    : TAskAddPasswordFunc([](uint32_t, TInfo2Item*, TInfo2Items*&) {
                                                          NotAvailable();
                                                          return false;
                                                      });
    merged.AskUpdatePassword = registered.AskUpdatePassword
                                   ? registered.AskUpdatePassword
                                   : TAskUpdatePasswordFunc([](QWidget*, TInfo2Item*, TInfo2Item*) {
                                         NotAvailable();
                                         return false;
                                     });
    merged.AskAddEntry = registered.AskAddEntry ? registered.AskAddEntry
                                              : TAskAddEntryFunc([](QWidget*, TInfo2Item*, QString&, QString&) {
                                                    NotAvailable();
                                                    return 2;
                                                });
    merged.AskAddPasskey = registered.AskAddPasskey
                               ? registered.AskAddPasskey
                               : TAskAddPasskeyFunc([](QWidget*, TFLPasskeyClient&, QString&, QString&, QString&) {
                                     NotAvailable();
                                     return 2;
                                 });
    merged.AskSelectPasskey = registered.AskSelectPasskey
                                  ? registered.AskSelectPasskey
                                  : TAskSelectPasskeyFunc(
                                        [](QWidget*, TFLPasskeyClient&, const std::vector<TPasskeyChoice>&, int&) {
                                            NotAvailable();
                                            return 2;
                                        });
    return merged;
}

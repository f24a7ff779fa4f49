/*
 * Runs the two modal passkey prompts and hands the user's choice back to the caller. Each Ask
 * function raises the modal guard, builds its form, fills it from the passkey client, places it
 * over the parent and runs it. The dialog result is the return value, and the caller's output
 * arguments change only on result 1. Texts that name the relying party are set in two steps: the
 * constructor sets the title, and Fill adds the message once the names are known.
 */
#include "shell/browser/flPasskeyPrompts.h"
#include "shell/browser/flWebPrompts.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "passkeys/flPasskeyClient.h"
#include "services/flModalDialogs.h"
#include "services/flUtilitiesForms.h"
#include "shell/automation/flAutomationWindows.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <QCommandLinkButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr int kButtonHeight = 88;
constexpr int kButtonMargin = 8;
constexpr int kMaxListHeight = 400;

// Passes a view through only when it is loaded, unlocked and has a database; otherwise, and for
// null, the result is null. Fill then shows the passkey without an icon.
IDatabaseView* OpenView(IDatabaseView* v)
{
    return v && v->IsLoaded() && !v->IsLocked() && v->Database() ? v : nullptr;
}

QPushButton* Button(QHBoxLayout* row, QDialog* form, const char* name, const QString& caption, int result)
{
    return AddWebPromptButton(row, form, QLatin1String(name), caption, result);
}

} // namespace

// ---- TfrmAddPasskey ----

TfrmAddPasskey::TfrmAddPasskey(QWidget* owner) : TfrmWebTargetPrompt(owner)
{
    setObjectName(QStringLiteral("frmAddPasskey"));
    // The message contains names taken from the passkey request; as plain text, any markup in them
    // is shown literally.
    lblMessage->setTextFormat(Qt::PlainText);
    btnBrowser = LayOut({}, QStringLiteral("btnBrowser"), 4, 6);
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TfrmAddPasskey::UpdateTexts()
{
    setWindowTitle(WebPromptCaption(siLang.Tx(QStringLiteral("txtTitle"))));
    // Before Fill there are no names to insert, so a language change then updates the title alone.
    // The two-argument arg() replaces both markers in one pass, so a "%2" inside the relying
    // party's name stays as it is.
    if (FFilled) lblMessage->setText(siLang.Tx(QStringLiteral("txtMessage")).arg(FRelyingParty, FUserName));
}

void TfrmAddPasskey::Fill(TFLPasskeyClient& client, const QString& databaseFingerprint,
                          const QString& folderFingerprint, const QString& description)
{
    FillTargets(databaseFingerprint, folderFingerprint);
    FRelyingParty = client.RelyingPartyName();
    FUserName = client.UserName();
    FFilled = true;
    UpdateTexts();
    edtDescription->setText(description.isEmpty() ? client.RelyingPartyName() : description);
    StartTimeout(client.Timeout());
    UpdateButtons();
}

int AskAddPasskey(QWidget* parent, TFLPasskeyClient& client, QString& databaseFingerprint, QString& folderFingerprint,
                  QString& description)
{
    // Declared before the form, so it is released only after the form has been destroyed.
    TModalDialogGuard modal;
    TfrmAddPasskey form(parent);
    form.Fill(client, databaseFingerprint, folderFingerprint, description);
    // With no database to store into, the prompt is never shown and 3 is returned with the
    // arguments unchanged.
    if (!form.HasDatabases()) return 3;
    form.PlaceOver(parent);
    const int result = form.exec();
    if (result == 1) {
        databaseFingerprint = form.ChosenDatabase();
        folderFingerprint = form.ChosenFolder();
        description = form.edtDescription->text().trimmed();
    }
    return result;
}

// ---- TfrmSelectPasskey ----

TfrmSelectPasskey::TfrmSelectPasskey(QWidget* owner) : TfrmWebPrompt(owner)
{
    setObjectName(QStringLiteral("frmSelectPasskey"));
    lblMainInstruction = new QLabel(this);
    lblMessage = new QLabel(this);
    lblMessage->setWordWrap(true);
    lblMessage->setTextFormat(Qt::PlainText);
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* buttons = new QHBoxLayout;
    btnBrowser = Button(buttons, this, "btnBrowser", QString(), 4);
    buttons->addStretch();
    // Signs in with FSelectedIndex as it stands, which is 0, the first passkey, as long as no
    // passkey button was clicked.
    btnSignIn = Button(buttons, this, "btnSignIn", QString(), 1);
    btnSignIn->setDefault(true);
    btnCancel = Button(buttons, this, "btnCancel", QString(), 2);
    QVBoxLayout* panel = AddWebPromptPanel(this, lblMainInstruction);
    panel->addWidget(lblMessage);
    panel->addWidget(ScrollBox1);
    panel->addSpacing(6);
    panel->addLayout(buttons);
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TfrmSelectPasskey::UpdateTexts()
{
    setWindowTitle(WebPromptCaption(siLang.Tx(QStringLiteral("txtTitle"))));
    if (FFilled) lblMessage->setText(siLang.Tx(QStringLiteral("txtMessage")).arg(FRelyingParty));
}

void TfrmSelectPasskey::Fill(TFLPasskeyClient& client, const std::vector<TPasskeyChoice>& entries)
{
    FRelyingParty = client.RelyingPartyId();
    FFilled = true;
    UpdateTexts();
    if (QScreen* screen = QGuiApplication::primaryScreen()) resize(width(), screen->availableGeometry().height() / 2);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(kButtonMargin, kButtonMargin, kButtonMargin, kButtonMargin);
    column->setSpacing(2 * kButtonMargin);
    TfrmMain* main = MainWindow();
    for (size_t i = 0; i < entries.size(); ++i) {
        const TPasskeyChoice& e = entries[i];
        auto* b = new QCommandLinkButton(e.Description, e.UserName, list);
        b->setObjectName(QStringLiteral("btnPasskey%1").arg(i));
        b->setFixedHeight(kButtonHeight);
        if (IDatabaseView* v = main ? OpenView(main->FindFrameByFingerprint(e.DatabaseFingerprint)) : nullptr)
            b->setIcon(v->SmallImage(e.ImageIndex));
        // The index is captured by value, so each button keeps its own number. A click records it
        // and closes the form with 1, the same result as btnSignIn.
        const int tag = int(i);
        connect(b, &QPushButton::clicked, this, [this, tag] {
            FSelectedIndex = tag;
            done(1);
        });
        column->addWidget(b);
    }
    column->addStretch();
    // The scroll area takes ownership of the list, which is freed together with its buttons when
    // the form goes.
    ScrollBox1->setWidget(list);
    // Each entry takes 88 + 2 * 8 = 104 pixels, as the outer margins and the gaps between buttons
    // add up to 16 per entry. Three entries need 312 and fit; four need 416, so the height stops
    // at 400 and the list scrolls.
    const int wanted = int(entries.size()) * (kButtonHeight + 2 * kButtonMargin);
    ScrollBox1->setFixedHeight(std::min(wanted, kMaxListHeight));
    adjustSize();
    StartTimeout(client.Timeout());
}

int AskSelectPasskey(QWidget* parent, TFLPasskeyClient& client, const std::vector<TPasskeyChoice>& entries, int& chosen)
{
    TModalDialogGuard modal;
    TfrmSelectPasskey form(parent);
    form.Fill(client, entries);
    form.PlaceOver(parent);
    const int result = form.exec();
    // SelectedIndex() is 0 even for an empty list, so the check keeps the lookup below in range;
    // chosen then stays unchanged although 1 is returned. Otherwise the chosen passkey's
    // credential id is added to the client's allowed credentials, which ties the sign-in request
    // to that choice.
    if (result == 1 && !entries.empty()) {
        chosen = form.SelectedIndex();
        client.AllowCredentials().Add()->SetId(entries[size_t(chosen)].CredentialId);
    }
    return result;
}

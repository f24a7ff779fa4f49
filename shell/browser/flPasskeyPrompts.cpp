#include "shell/browser/flPasskeyPrompts.h"
#include "shell/browser/flWebPrompts.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "passkeys/flPasskeyClient.h"
#include "services/_langman.h"
#include "services/flUtilitiesForms.h"
#include "shell/automation/flAutomationWindows.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <QComboBox>
#include <QCommandLinkButton>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kButtonHeight = 88;
constexpr int kButtonMargin = 8;
constexpr int kMaxListHeight = 400;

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

TfrmAddPasskey::TfrmAddPasskey(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmAddPasskey"));
    lblMainInstruction = new QLabel(this);
    lblMessage = new QLabel(this);
    lblMessage->setWordWrap(true);
    lblMessage->setTextFormat(Qt::PlainText);
    auto* choose = new QLabel(this);
    choose->setObjectName(QStringLiteral("lblChoose"));
    cbFrame = new QComboBox(this);
    cbFrame->setObjectName(QStringLiteral("cbFrame"));
    cbFolder = new QComboBox(this);
    cbFolder->setObjectName(QStringLiteral("cbFolder"));
    edtDescription = new QLineEdit(this);
    edtDescription->setObjectName(QStringLiteral("edtDescription"));
    auto* fields = new QFormLayout;
    for (QWidget* field : std::initializer_list<QWidget*>{cbFrame, cbFolder, edtDescription})
        AddWebPromptRow(fields, field);
    auto* buttons = new QHBoxLayout;
    btnBrowser = Button(buttons, this, "btnBrowser", QString(), 4);
    buttons->addStretch();
    btnCreate = Button(buttons, this, "btnCreate", QString(), 1);
    btnCreate->setDefault(true);
    btnCancel = Button(buttons, this, "btnCancel", QString(), 2);
    QVBoxLayout* panel = AddWebPromptPanel(this, lblMainInstruction);
    panel->addWidget(lblMessage);
    panel->addWidget(choose);
    panel->addLayout(fields);
    panel->addSpacing(6);
    panel->addLayout(buttons);
    Timer1 = new QTimer(this);
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &TfrmAddPasskey::Timer1Timer);
    connect(cbFrame, &QComboBox::currentIndexChanged, this, &TfrmAddPasskey::cbFrameChange);
    connect(cbFolder, &QComboBox::currentIndexChanged, this, &TfrmAddPasskey::UpdateButtons);
    connect(edtDescription, &QLineEdit::textChanged, this, &TfrmAddPasskey::UpdateButtons);
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TfrmAddPasskey::UpdateTexts()
{
    setWindowTitle(WebPromptCaption(siLang.Tx(QStringLiteral("txtTitle"))));
    if (FFilled) lblMessage->setText(siLang.Tx(QStringLiteral("txtMessage")).arg(FRelyingParty, FUserName));
}

void TfrmAddPasskey::Fill(TFLPasskeyClient& client, const QString& databaseFingerprint,
                          const QString& folderFingerprint, const QString& description)
{
    FTarget = folderFingerprint;
    FillWebPromptDatabases(cbFrame, databaseFingerprint);
    cbFrameChange();
    FRelyingParty = client.RelyingPartyName();
    FUserName = client.UserName();
    FFilled = true;
    UpdateTexts();
    edtDescription->setText(description.isEmpty() ? client.RelyingPartyName() : description);
    FTimeout = client.Timeout();
    FStarted = WebPromptNow();
    Timer1->start();
    UpdateButtons();
}

bool TfrmAddPasskey::HasDatabases() const { return cbFrame->count() > 0; }
QString TfrmAddPasskey::ChosenDatabase() const { return cbFrame->currentData().toString(); }
QString TfrmAddPasskey::ChosenFolder() const { return WebPromptFolder(cbFolder); }

void TfrmAddPasskey::cbFrameChange()
{
    FillWebPromptFolders(cbFolder, ChosenDatabase(), FTarget);
    UpdateButtons();
}

void TfrmAddPasskey::UpdateButtons()
{
    btnCreate->setEnabled(cbFrame->currentIndex() >= 0 && cbFolder->currentIndex() >= 0
                          && !edtDescription->text().trimmed().isEmpty());
}

void TfrmAddPasskey::PlaceOver(QWidget* parent)
{
    FPlace = PlacePromptOverParent(this, parent);
    FPlaced = true;
}

void TfrmAddPasskey::showEvent(QShowEvent* event)
{
    TfrmDialogTemplate::showEvent(event);
    if (!FPlaced || event->spontaneous()) return;
    move(FPlace);
    BringPromptToFront(this);
}

void TfrmAddPasskey::Timer1Timer()
{
    if (WebPromptNow() - FStarted < FTimeout) return;
    Timer1->stop();
    done(5);
}

int AskAddPasskey(QWidget* parent, TFLPasskeyClient& client, QString& databaseFingerprint, QString& folderFingerprint,
                  QString& description)
{
    TModalDialogGuard modal;
    TfrmAddPasskey form(parent);
    form.Fill(client, databaseFingerprint, folderFingerprint, description);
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

TfrmSelectPasskey::TfrmSelectPasskey(QWidget* owner) : TfrmDialogTemplate(owner)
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
    btnSignIn = Button(buttons, this, "btnSignIn", QString(), 1);
    btnSignIn->setDefault(true);
    btnCancel = Button(buttons, this, "btnCancel", QString(), 2);
    QVBoxLayout* panel = AddWebPromptPanel(this, lblMainInstruction);
    panel->addWidget(lblMessage);
    panel->addWidget(ScrollBox1);
    panel->addSpacing(6);
    panel->addLayout(buttons);
    Timer1 = new QTimer(this);
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &TfrmSelectPasskey::Timer1Timer);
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
        const int tag = int(i);
        connect(b, &QPushButton::clicked, this, [this, tag] {
            FSelectedIndex = tag;
            done(1);
        });
        column->addWidget(b);
    }
    column->addStretch();
    ScrollBox1->setWidget(list);
    const int wanted = int(entries.size()) * (kButtonHeight + 2 * kButtonMargin);
    ScrollBox1->setFixedHeight(std::min(wanted, kMaxListHeight));
    adjustSize();
    FTimeout = client.Timeout();
    FStarted = WebPromptNow();
    Timer1->start();
}

void TfrmSelectPasskey::PlaceOver(QWidget* parent)
{
    FPlace = PlacePromptOverParent(this, parent);
    FPlaced = true;
}

void TfrmSelectPasskey::showEvent(QShowEvent* event)
{
    TfrmDialogTemplate::showEvent(event);
    if (!FPlaced || event->spontaneous()) return;
    move(FPlace);
    BringPromptToFront(this);
}

void TfrmSelectPasskey::Timer1Timer()
{
    if (WebPromptNow() - FStarted < FTimeout) return;
    Timer1->stop();
    done(5);
}

int AskSelectPasskey(QWidget* parent, TFLPasskeyClient& client, const std::vector<TPasskeyChoice>& entries, int& chosen)
{
    TModalDialogGuard modal;
    TfrmSelectPasskey form(parent);
    form.Fill(client, entries);
    form.PlaceOver(parent);
    const int result = form.exec();
    if (result == 1 && !entries.empty()) {
        chosen = form.SelectedIndex();
        client.AllowCredentials().Add()->SetId(entries[size_t(chosen)].CredentialId);
    }
    return result;
}

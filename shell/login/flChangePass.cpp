// The change-of-authentication wizard: its pages and controls, the buttons beside the fields,
// the password feedback and showing and hiding. The page checks are in flChangePassPages.cpp.
#include "shell/login/flChangePass.h"
#include "services/flListCommands.h"

#include "model/flEstimateQuality.h"
#include "model/flPassFile.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/flDialogTemplate.h"
#include "services/flNamedObjects.h"
#include "services/flUtilities.h"
#include "shell/login/flLoginCore.h"
#include "shell/login/flPasswordForms.h"
#include "tools/flEasyPwdGenerator.h"
#include "tools/flExtKeyGenerator.h"
#include "services/_langman.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <tuple>

namespace {

// Builds the three cards of the wizard in code and runs what surrounds their fields: navigation,
// masking, the strength display, the generators and the file pickers. The constructor creates and
// connects the controls first and then fills in their texts; showing the dialog fits the controls
// to the current record. Next asks GoForward how many cards to move, and a positive answer on the
// last card ends the dialog with accept; Back asks GoBack. The chosen authentication type decides
// which fields are enabled, and a change to it or to the new password refreshes the estimate.
// FCurFile and FNewFile carry the old and new settings, and their keys are wiped in the
// destructor.
TChangePassGenerators GGenerators;

// The tools' generators, or a test's stand-in.
bool GeneratePassword(QString& password, QString& templ)
{
    // An empty std::function tests false, so an unset member falls back to the real generator;
    // calling it without the test would throw std::bad_function_call.
    return GGenerators.GeneratePrimaryPassword ? GGenerators.GeneratePrimaryPassword(password, templ)
                                               : GeneratePrimaryPassword(password, templ);
}

bool GenerateKey(QString& fileName)
{
    return GGenerators.GenerateKeyFile ? GGenerators.GenerateKeyFile(fileName) : GenerateKeyFile(fileName);
}

// Its text comes from the language data by the name, or from the code where it depends on state.
QLabel* NewLabel(QWidget* parent, const char* name)
{
    auto* l = Make<QLabel>(parent, name);
    l->setWordWrap(true);
    return l;
}

// The hint is "<name>.Hint" of the language data; the text a symbol.
QToolButton* NewButton(QWidget* parent, const char* name, const QString& text)
{
    auto* b = Make<QToolButton>(parent, name);
    b->setText(text);
    return b;
}

// Starts masked with '*'. The cards give the matching eye buttons a Tag of 1, so the two have to
// change together.
TPasswordEditXP* NewPasswordEdit(QWidget* parent, const char* name)
{
    auto* e = Make<TPasswordEditXP>(parent, name);
    e->SetPasswordCharXP(QLatin1Char('*'));
    return e;
}

// An edit with its buttons in one row (the buttoned edits of the form).
QWidget* EditRow(QWidget* parent, std::initializer_list<QWidget*> left, QWidget* edit,
                 std::initializer_list<QWidget*> right)
{
    // Adding the controls to this layout makes them children of the row instead of the card they
    // were created on. The edit alone has a stretch factor, so it takes the spare width and the
    // buttons keep their own size.
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    for (QWidget* w : left) l->addWidget(w);
    l->addWidget(edit, 1);
    for (QWidget* w : right) l->addWidget(w);
    return row;
}

// The page's heading and text; its headings wrap, as every label of the form does.
std::pair<QLabel*, QLabel*> PageHeading(QVBoxLayout* page, const char* titleName, const char* textName)
{
    const auto labels = AddWizardHeading(page, titleName, textName);
    labels.first->setWordWrap(true);
    return labels;
}

} // namespace

// Replaces both members at once, so passing a default-constructed value brings both of the tools'
// generators back.
void SetChangePassGenerators(TChangePassGenerators generators) { GGenerators = std::move(generators); }

// Returns a reference to one static function, so assigning to it changes the dialog for both
// browse buttons and for later wizards in the same process. The file name goes in as the starting
// point, possibly empty, and holds the chosen file when the result is true.
std::function<bool(QWidget*, QString&)>& TfrmChangePass::OpenKeyDialogProbe()
{
    static std::function<bool(QWidget*, QString&)> probe = [](QWidget* parent, QString& fileName) {
        QFileDialog dlg(parent ? parent->window() : nullptr, QString(),
                        FileDialogStart(QStringLiteral("KeyFile"), fileName.isEmpty() ? QString() : QFileInfo(fileName).absolutePath()),
                        LangText("TfrmChangePass", "txtKeyFilesFilter"));
        dlg.setObjectName(QStringLiteral("OpenKeyDialog"));
        return ExecKeyFileDialog(dlg, fileName);
    };
    return probe;
}

TfrmChangePass::TfrmChangePass(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint),
      siLang(QStringLiteral("TfrmChangePass"), &LangDispatcher())
{
    setObjectName(QStringLiteral("frmChangePass"));
    setProperty("HelpKeyword", QStringLiteral("change-auth-set"));
    // Has to run before UpdateTexts, which dereferences the label, the combo box and the buttons
    // made here; those pointers have no initial value.
    FormCreate();
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

// This body runs before the QDialog destructor deletes the child widgets, so the edits still exist
// when they are cleared. A caller that wants the new key has to call ApplyChanges before the
// wizard is destroyed.
TfrmChangePass::~TfrmChangePass()
{
    // Nothing typed or derived outlives the wizard.
    for (TPasswordEditXP* e : {edbOldPassword, edbNewPassword, edbRetypeNew}) e->SecureClear();
    WipeNewKeyFile();
    fl::SecureZero(FCurFile.Key.data(), FCurFile.Key.size());
    fl::SecureZero(FNewFile.Key.data(), FNewFile.Key.size());
}

QString TfrmChangePass::Text(const char* id) const
{
    const QString key = QString::fromLatin1(id);
    // The data module's texts win where it has them (its language file may translate them).
    for (const char* shared : {"txtErrorOpeningFile", "txtError", "txtPassInComment", "txtPassInHint", "ID_PASS_WARNING"})
        if (qstrcmp(shared, id) == 0) {
            // A result equal to the id itself counts as no text: if "txtError" comes back as
            // "txtError", the lookup goes on to the login texts.
            const QString t = DataModuleText(key);
            if (!t.isEmpty() && t != key) return t;
        }
    return LoginText(siLang, id);
}

void TfrmChangePass::Say(TDialogIcon icon, const QString& text)
{
    MessageDlg(this, QApplication::applicationDisplayName(), text, icon);
}

bool TfrmChangePass::Confirm(const QString& text)
{
    // Any result other than Yes counts as a refusal.
    return MessageDlg(this, QApplication::applicationDisplayName(), text, TDialogIcon::Warning, tcbYes | tcbNo) == mrYes;
}

QString TfrmChangePass::CannotConfirmText() const { return Text("txtCannotConfirm"); }

void TfrmChangePass::UpdateTexts()
{
    lblCannotConfirm->setText(CannotConfirmText());
    // Takes the same first three captions as CreatePage2, in the same order, because the combo box
    // index is read as the authentication type.
    RetextAuthenticationList(cbAuthenticationType, AuthenticationTypeCaptions(true).mid(0, 3));
    ApplyPageCaptions();
}

void TfrmChangePass::FormCreate()
{
    auto* layout = new QVBoxLayout(this);
    CardPanel = new QStackedWidget(this);
    CardPanel->setObjectName(QStringLiteral("CardPanel"));
    layout->addWidget(CardPanel, 1);
    // The creation order gives the cards their indexes 0, 1 and 2. UpdateActions relies on the old
    // credentials being at 0, and the last index is the one where Next finishes.
    CreatePage1();
    CreatePage2();
    CreatePage3();

    // Sets the button pointers through its arguments, so the connections below and
    // ApplyPageCaptions have to come after it.
    layout->addLayout(AddWizardButtons(this, lblVKbd, btnBack, btnNext, btnCancel));
    connect(btnNext, &QPushButton::clicked, this, &TfrmChangePass::btnNextClick);
    connect(btnBack, &QPushButton::clicked, this, &TfrmChangePass::btnBackClick);

    CardPanel->setCurrentWidget(ts1);
    ApplyPageCaptions();
    lblSecsToCrack->clear();
    resize(520, 420);
}

void TfrmChangePass::CreatePage1()
{
    QVBoxLayout* l = AddWizardCard(CardPanel, "ts1", ts1);
    std::tie(Label3, Label6) = PageHeading(l, "Label3", "Label6");
    labPassword = NewLabel(ts1, "labPassword");
    edbOldPassword = NewPasswordEdit(ts1, "edbOldPassword");
    btnOldPasswordEye = NewButton(ts1, "btnOldPasswordEye", QString());
    // Tag 1 means masked and 0 means shown; OldEyeClick switches between them.
    btnOldPasswordEye->setProperty("Tag", 1);
    l->addWidget(labPassword);
    l->addWidget(EditRow(ts1, {}, edbOldPassword, {btnOldPasswordEye}));
    Label2 = NewLabel(ts1, "Label2");
    cbExtKeyFileOld = Make<QLineEdit>(ts1, "cbExtKeyFileOld");
    btnOldKeyFileBrowse = NewButton(ts1, "btnOldKeyFileBrowse", QStringLiteral("..."));
    l->addWidget(Label2);
    l->addWidget(EditRow(ts1, {}, cbExtKeyFileOld, {btnOldKeyFileBrowse}));
    lblCannotConfirm = NewLabel(ts1, "lblCannotConfirm");
    lblCannotConfirm->setVisible(false);
    l->addWidget(lblCannotConfirm);
    l->addStretch(1);
    connect(btnOldPasswordEye, &QToolButton::clicked, this, &TfrmChangePass::OldEyeClick);
    connect(btnOldKeyFileBrowse, &QToolButton::clicked, this, &TfrmChangePass::BrowseOldKeyFileClick);
    if (dmStorage) dmStorage->UpdateEyeToolButton(btnOldPasswordEye);
}

void TfrmChangePass::CreatePage2()
{
    QVBoxLayout* l = AddWizardCard(CardPanel, "ts2", ts2);
    std::tie(Label10, Label11) = PageHeading(l, "Label10", "Label11");
    Label4 = NewLabel(ts2, "Label4");
    cbAuthenticationType = new QComboBox(ts2);
    cbAuthenticationType->setObjectName(QStringLiteral("cbAuthenticationType"));
    // ChosenType returns the index of this list directly, so the order of the captions has to
    // follow the authentication type constants. Inserting or sorting entries would change which
    // type is chosen.
    cbAuthenticationType->addItems(AuthenticationTypeCaptions(true).mid(0, 3));
    cbAuthenticationType->setCurrentIndex(0);
    l->addWidget(Label4);
    l->addWidget(cbAuthenticationType);

    labNewPassword = NewLabel(ts2, "labNewPassword");
    edbNewPassword = NewPasswordEdit(ts2, "edbNewPassword");
    btnNewPasswordEye = NewButton(ts2, "btnNewPasswordEye", QString());
    btnNewPasswordEye->setProperty("Tag", 1);
    l->addWidget(labNewPassword);
    l->addWidget(EditRow(ts2, {}, edbNewPassword, {btnNewPasswordEye}));
    labRetypeNew = NewLabel(ts2, "labRetypeNew");
    edbRetypeNew = NewPasswordEdit(ts2, "edbRetypeNew");
    btnGeneratePassword =
        NewButton(ts2, "btnGeneratePassword", QStringLiteral("\u2699"));
    l->addWidget(labRetypeNew);
    l->addWidget(EditRow(ts2, {}, edbRetypeNew, {btnGeneratePassword}));

    Image1 = NewLabel(ts2, "Image1");
    // The label is a thin strip showing the bar that edbNewPasswordChange paints. Scaled contents
    // stretch that pixmap when the dialog is resized, without painting it again.
    Image1->setFixedHeight(8);
    Image1->setScaledContents(true);
    auto* quality = new QHBoxLayout;
    Image2 = NewLabel(ts2, "Image2");
    Image2->setFixedSize(24, 24);
    Image2->setScaledContents(true);
    lblSecsToCrack = NewLabel(ts2, "lblSecsToCrack");
    Button1 = new QPushButton(ts2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setEnabled(false);
    quality->addWidget(Image2);
    quality->addWidget(lblSecsToCrack, 1);
    quality->addWidget(Button1);
    l->addWidget(Image1);
    l->addLayout(quality);

    lblExtKeyFile = NewLabel(ts2, "lblExtKeyFile");
    cbExtKeyFile = Make<QLineEdit>(ts2, "cbExtKeyFile");
    btnGenerateKeyFile = NewButton(ts2, "btnGenerateKeyFile", QStringLiteral("+"));
    btnKeyFileBrowse = NewButton(ts2, "btnKeyFileBrowse", QStringLiteral("..."));
    l->addWidget(lblExtKeyFile);
    l->addWidget(EditRow(ts2, {btnGenerateKeyFile}, cbExtKeyFile, {btnKeyFileBrowse}));
    l->addStretch(1);

    // The signals are connected after all controls of the card exist. Filling an empty combo box
    // already changes its index, and a handler running at that moment would use pointers that are
    // not set yet.
    connect(cbAuthenticationType, &QComboBox::currentIndexChanged, this, &TfrmChangePass::cbAuthenticationTypeChange);
    connect(edbNewPassword, &TPasswordEditXP::textChanged, this, &TfrmChangePass::edbNewPasswordChange);
    edbNewPassword->installEventFilter(this);
    connect(btnNewPasswordEye, &QToolButton::clicked, this, &TfrmChangePass::NewEyeClick);
    connect(btnGeneratePassword, &QToolButton::clicked, this, &TfrmChangePass::GeneratePasswordClick);
    connect(btnGenerateKeyFile, &QToolButton::clicked, this, &TfrmChangePass::GenerateKeyFileClick);
    connect(btnKeyFileBrowse, &QToolButton::clicked, this, &TfrmChangePass::BrowseKeyFileClick);
    connect(Button1, &QPushButton::clicked, this, &TfrmChangePass::Button1Click);
    if (dmStorage) dmStorage->UpdateEyeToolButton(btnNewPasswordEye);
}

void TfrmChangePass::CreatePage3()
{
    QVBoxLayout* l = AddWizardCard(CardPanel, "ts3", ts3);
    std::tie(Label14, Label17) = PageHeading(l, "Label14", "Label17");
    labListComments = NewLabel(ts3, "labListComments");
    memComments = new QPlainTextEdit(ts3);
    memComments->setObjectName(QStringLiteral("memComments"));
    Label1 = NewLabel(ts3, "Label1");
    memHint = new QPlainTextEdit(ts3);
    memHint->setObjectName(QStringLiteral("memHint"));
    Label18 = NewLabel(ts3, "Label18");
    for (QWidget* w : std::initializer_list<QWidget*>{labListComments, memComments, Label1, memHint, Label18})
        l->addWidget(w);
}

int TfrmChangePass::PageIndex() const { return CardPanel->currentIndex(); }
int TfrmChangePass::ChosenType() const { return cbAuthenticationType->currentIndex(); }

void TfrmChangePass::ApplyPageCaptions()
{
    // Nothing listens for a change of card, so the code that switches cards has to call this
    // itself; otherwise Next would keep the caption of the previous card and the buttons their old
    // state.
    btnNext->setText(PageIndex() == CardPanel->count() - 1 ? Text("IDS_1") : Text("IDS_2"));
    UpdateActions();
}

void TfrmChangePass::UpdateActions()
{
    btnBack->setEnabled(PageIndex() > 0);
    // An old sign-in that cannot be confirmed here goes no further.
    btnNext->setEnabled(!(PageIndex() == 0 && FCurFile.AuthType > atIntegrated));
}

void TfrmChangePass::btnNextClick()
{
    // GoForward does the checks of the current card before anything moves. A result of 0 leaves
    // the card and the focus where they are; a positive one on the last card accepts the dialog.
    const int step = GoForward();
    if (step > 0 && PageIndex() == CardPanel->count() - 1) {
        accept();
        return;
    }
    // Keeps a larger step within the cards: with three cards, a step of 2 from index 1 gives
    // min(3, 2) = 2.
    CardPanel->setCurrentIndex(qMin(PageIndex() + step, CardPanel->count() - 1));
    ApplyPageCaptions();
    // The password field is disabled for a type that uses no password, and a disabled field cannot
    // take the focus.
    if (step > 0 && CardPanel->currentWidget() == ts2 && edbNewPassword->isEnabled()) edbNewPassword->setFocus();
    if (step > 0 && CardPanel->currentWidget() == ts3) memComments->setFocus();
}

void TfrmChangePass::btnBackClick()
{
    // Going back does no checks and leaves the typed values in place. The lower limit of 0 also
    // covers an override of GoBack that returns too large a step.
    CardPanel->setCurrentIndex(qMax(0, PageIndex() - GoBack()));
    ApplyPageCaptions();
}

int TfrmChangePass::GoBack() { return PageIndex() > 0 ? 1 : 0; }

void TfrmChangePass::cbAuthenticationTypeChange()
{
    // Fields the type does not use are disabled but not emptied, so switching back to the earlier
    // type finds the typed values again.
    const int type = ChosenType();
    for (QWidget* w : std::initializer_list<QWidget*>{lblExtKeyFile, cbExtKeyFile, btnGenerateKeyFile, btnKeyFileBrowse})
        w->setEnabled(AuthUsesKeyFile(type));
    for (QWidget* w : std::initializer_list<QWidget*>{labNewPassword, labRetypeNew, edbNewPassword, edbRetypeNew,
                                                      btnNewPasswordEye, btnGeneratePassword})
        w->setEnabled(AuthUsesPassword(type));
    edbNewPasswordChange();
}

void TfrmChangePass::edbNewPasswordChange()
{
    QString password = edbNewPassword->Text();
    int score = 0;
    // Returns the text to show and sets the score, which then selects both the bar and the icon.
    lblSecsToCrack->setText(TdmStorage::EstimatePasswordString(password, score));
    // At least 100 pixels wide, since the label may not have its final width yet and a pixmap of
    // zero width could not be painted on.
    QPixmap bar(qMax(Image1->width(), 100), 8);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be copied while it is still being painted on.
        QPainter painter(&bar);
        DrawQualityBar(painter, score);
    }
    Image1->setPixmap(bar);
    // Scores up to 20 give icon 29, 21 to 40 give 83, and 41 and above give 52.
    const int icon = score < 21 ? 29 : score <= 40 ? 83 : 52;
    Image2->setProperty("ImageIndex", icon);
    Image2->setPixmap(dmStorage ? dmStorage->svgMedium.Pixmap(icon) : QPixmap());
    Button1->setEnabled(!password.isEmpty());
    // Clears the local copy of the password once the estimate and the button state no longer need
    // it. The other handlers that take a copy end the same way.
    fl::SecureClear(password);
}

void TfrmChangePass::edbNewPasswordExit()
{
    // With a key file as the only credential the strength of a password has no meaning, so its
    // icon and text are removed; for the other types they stay.
    if (ChosenType() != atExtKeyOnly) return;
    Image2->clear();
    Image2->setProperty("ImageIndex", QVariant());
    lblSecsToCrack->clear();
}

bool TfrmChangePass::eventFilter(QObject* watched, QEvent* event)
{
    // Only observes the event: the base class result is returned, so the edit still handles its
    // own loss of focus.
    if (watched == edbNewPassword && event->type() == QEvent::FocusOut) edbNewPasswordExit();
    return QDialog::eventFilter(watched, event);
}

void TfrmChangePass::OldEyeClick()
{
    // Any value other than 1, including a missing property that reads as 0, becomes 1, so an
    // unexpected state turns masking on.
    const int tag = btnOldPasswordEye->property("Tag").toInt() == 1 ? 0 : 1;
    btnOldPasswordEye->setProperty("Tag", tag);
    edbOldPassword->SetPasswordCharXP(tag == 1 ? QLatin1Char('*') : QChar());
    if (dmStorage) dmStorage->UpdateEyeToolButton(btnOldPasswordEye);
}

void TfrmChangePass::NewEyeClick()
{
    const int tag = btnNewPasswordEye->property("Tag").toInt() == 1 ? 0 : 1;
    btnNewPasswordEye->setProperty("Tag", tag);
    // One eye button serves both new password fields, so they are masked or shown together.
    for (TPasswordEditXP* e : {edbNewPassword, edbRetypeNew}) e->SetPasswordCharXP(tag == 1 ? QLatin1Char('*') : QChar());
    if (dmStorage) dmStorage->UpdateEyeToolButton(btnNewPasswordEye);
}

void TfrmChangePass::GeneratePasswordClick()
{
    QString password, templ;
    if (GeneratePassword(password, templ)) {
        edbNewPassword->SetText(password);
        // Filling the repeat field as well spares the user from retyping a generated password.
        edbRetypeNew->SetText(password);
    }
    // Runs after a cancelled generator too, in case it had already put something into the strings.
    fl::SecureClear(password);
    fl::SecureClear(templ);
}

void TfrmChangePass::GenerateKeyFileClick()
{
    QString name;
    if (!FCurFile.LocalFileName.isEmpty()) {
        const QFileInfo info(FCurFile.LocalFileName);
        // Proposes a name beside the database with only the last extension replaced:
        // "/data/my.base.ext" gives "/data/my.base.flk". Without a local file the proposal stays
        // empty.
        name = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".flk");
    }
    if (GenerateKey(name)) cbExtKeyFile->setText(MakeProgramRelativePath(name));
}

void TfrmChangePass::BrowseKeyFileClick()
{
    // The field may hold a program-relative path, so it is expanded before the check. If it names
    // no existing file, the dialog gets an empty name and no starting folder from it.
    QString name = ExpandLocationPath(cbExtKeyFile->text());
    if (!QFileInfo(name).isFile()) name.clear();
    if (OpenKeyDialogProbe()(this, name)) cbExtKeyFile->setText(MakeProgramRelativePath(name));
}

void TfrmChangePass::BrowseOldKeyFileClick()
{
    QString name = ExpandLocationPath(cbExtKeyFileOld->text());
    if (!QFileInfo(name).isFile()) name.clear();
    // Keeps the path as the dialog returned it, unlike the new key file, whose path goes through
    // MakeProgramRelativePath.
    if (OpenKeyDialogProbe()(this, name)) cbExtKeyFileOld->setText(name);
}

void TfrmChangePass::Button1Click()
{
    QString password = edbNewPassword->Text();
    // The button is enabled only for a non-empty password, but this method is public and can be
    // called without it, so the test is repeated.
    if (!password.isEmpty() && dmStorage) dmStorage->CheckPwned(password, false);
    fl::SecureClear(password);
}

void TfrmChangePass::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Skipping them keeps the dialog where the user moved it and leaves the focus alone.
    if (!e->spontaneous()) {
        CenterOnMainForm(this);
        FormShow();
    }
}

void TfrmChangePass::FormShow()
{
    if (edbOldPassword->isEnabled()) edbOldPassword->setFocus();
    // The upper-case XML layout cannot say which key file a database needs: it stays a password one.
    if (FCurFile.FileType == ftFRLX) {
        cbAuthenticationType->setCurrentIndex(0);
        cbAuthenticationType->setEnabled(false);
    }
    // Called directly because setting the index emits no signal when it is already 0. Without this
    // call the first display would lack the enabled states and the estimate for the initial type.
    cbAuthenticationTypeChange();
}

void TfrmChangePass::closeEvent(QCloseEvent* e)
{
    if (dmStorage) dmStorage->HideBallon();
    QDialog::closeEvent(e);
}

// Covers a dialog that is hidden without being closed. Closing it runs both handlers, so the
// balloon may be hidden twice.
void TfrmChangePass::hideEvent(QHideEvent* e)
{
    // The keyboard link closes the on-screen keyboard with the form.
    if (dmStorage) dmStorage->HideBallon();
    QDialog::hideEvent(e);
}

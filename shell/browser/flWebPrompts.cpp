/*
 * Asks the user what to do with a log-in that a web page or window produced: store it as a new
 * entry, update a stored password, or ignore the address. Each Ask function builds a form on the
 * stack, fills it from the entry, runs it and turns the dialog's result code into an answer; the
 * edits reach the entry only for the codes that call for it. While a form is open it keeps
 * fingerprints of databases and folders and resolves them to views or items when needed. The
 * time-outs share one replaceable clock, and window activation goes through one set of replaceable
 * hooks.
 */
#include "shell/browser/flWebPrompts.h"
#include "platform/flProductName.h"
#include "shell/browser/flPasskeyPrompts.h"

#include "model/flInfoItems.h"
#include "model/flAccessRights.h"
#include "model/flModelUtils.h"
#include "model/flEstimateQuality.h"
#include "platform/flWipe.h"
#include "model/flPassFile.h"
#include "services/flSettingsContainer.h"
#include "platform/flWait.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"
#include "shell/flWebPromptSeams.h"
#include "shell/automation/flAutomationWindows.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrameEntry.h"
#include "platform/flX11Foreground.h"
#include "platform/flX11Windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Item data role for a folder's fingerprint, kept beside the pointer that FillFolderCombo puts in
// the default role. It must stay distinct from the other roles used on these lists,
// FolderComboImageRole among them.
constexpr int FolderFingerprintRole = Qt::UserRole + 3;
constexpr uint32_t kAddEntryTimeout = 30000;

QString AppCaption(const QString& second) { return WebPromptCaption(second); }

// Passes the view through only if it is loaded, unlocked and has a database, so callers need a
// single null test before they dereference Database().
IDatabaseView* UsableView(IDatabaseView* v) { return v && v->IsLoaded() && !v->IsLocked() && v->Database() ? v : nullptr; }

// The masked edit's right button shows or hides the text.
void AddEye(QLineEdit* edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // Without dmStorage there is no eye button: the edit simply stays masked.
    if (!dmStorage) return;
    dmStorage->UpdateEyeButtonEdit(edit);
    // The action is found by name, so this has to come after UpdateEyeButtonEdit, and a missing
    // action just leaves nothing connected. The edit is the context object, which ends the
    // connection together with the edit the lambda captures.
    if (QAction* eye = edit->findChild<QAction*>(QStringLiteral("EyeAction")))
        QObject::connect(eye, &QAction::triggered, edit, [edit] {
            // The mode is switched before UpdateEyeButtonEdit runs again, so that call sees the
            // new state.
            edit->setEchoMode(edit->echoMode() == QLineEdit::Normal ? QLineEdit::Password : QLineEdit::Normal);
            if (dmStorage) dmStorage->UpdateEyeButtonEdit(edit);
        });
}

// Labels and fields of the prompts: a gap between each label and its field, rows apart.
QFormLayout* NewPromptFields()
{
    auto* fields = new QFormLayout;
    fields->setHorizontalSpacing(12);
    fields->setVerticalSpacing(6);
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return fields;
}

QPushButton* AddButton(QHBoxLayout* row, QDialog* form, const QString& name, const QString& caption, int result)
{
    return AddWebPromptButton(row, form, name, caption, result);
}

} // namespace

std::function<uint32_t()>& WebPromptClock()
{
    // Holds an empty function until someone sets one. Callers get a reference, so an assignment
    // takes effect for prompts that are already waiting.
    static std::function<uint32_t()> clock;
    return clock;
}

// An empty std::function tests false, and then the system's tick count is used. Both sources are
// 32 bits wide and wrap, so ticks may only be compared by unsigned subtraction.
uint32_t WebPromptNow() { return WebPromptClock() ? WebPromptClock()() : fl::GetTickCount32(); }

static uint32_t PromptNow() { return WebPromptNow(); }

QString WebPromptCaption(const QString& second)
{
    return QStringLiteral("%1 - %2").arg(fl::kProgramTitle, second);
}

void AddWebPromptRow(QFormLayout* fields, QWidget* field)
{
    auto* label = new QLabel(field->parentWidget());
    label->setBuddy(field);
    fields->addRow(label, field);
}

QPushButton* AddWebPromptButton(QHBoxLayout* row, QDialog* form, const QString& name, const QString& caption, int result)
{
    auto* b = new QPushButton(caption, form);
    b->setObjectName(name);
    row->addWidget(b);
    // The form is the context object, so the connection ends with it. The result passed here is
    // what exec() returns, which makes these numbers the contract between the buttons and the Ask
    // functions.
    QObject::connect(b, &QPushButton::clicked, form, [form, result] { form->done(result); });
    return b;
}

QVBoxLayout* AddWebPromptPanel(TfrmDialogTemplate* form, QLabel* mainInstruction)
{
    auto* widget = new QWidget(form);
    widget->setObjectName(QStringLiteral("pnlPrompt"));
    auto* panel = new QVBoxLayout(widget);
    panel->setContentsMargins(12, 10, 12, 12);
    panel->setSpacing(6);
    // The heading's size is derived from the label's current font: 10 points become 12.5. A second
    // call with the same label would enlarge it again.
    QFont font = mainInstruction->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    mainInstruction->setFont(font);
    // Whatever name the label had is replaced here; a form that needs another name has to set it
    // after this call.
    mainInstruction->setObjectName(QStringLiteral("lblMainInstruction"));
    panel->addWidget(mainInstruction);
    form->FormLayout()->addWidget(widget);
    return panel;
}

void FillWebPromptDatabases(QComboBox* cbFrame, const QString& databaseFingerprint)
{
    // Clearing and adding items changes the current index, which would run the owner's handlers on
    // a half-filled list. With signals blocked the final selection is silent too, so the caller
    // must refresh whatever depends on it, as FillTargets does.
    const QSignalBlocker block(cbFrame);
    cbFrame->clear();
    if (TfrmMain* main = MainWindow())
        for (int i = 1; i < main->PageControl()->count(); ++i)
            if (IDatabaseView* v = UsableView(main->ViewOfTab(i))) {
                const int image = FileLocationImageIndex(v->Location());
                cbFrame->addItem(dmStorage && image >= 0 ? dmStorage->SVGStoragesSmall.Icon(image) : QIcon(),
                                 QFileInfo(v->LocalFileName()).fileName(), v->DatabaseFingerprint());
            }
    // findData answers -1 for an unknown fingerprint, for instance of a database closed since. The
    // first row then steps in, and an empty list gets -1, which HasDatabases and UpdateButtons
    // take as nothing to choose.
    const int selected = cbFrame->findData(databaseFingerprint);
    cbFrame->setCurrentIndex(selected >= 0 ? selected : (cbFrame->count() > 0 ? 0 : -1));
}

void FillWebPromptFolders(QComboBox* cbFolder, const QString& databaseFingerprint, const QString& folderFingerprint)
{
    const QSignalBlocker block(cbFolder);
    cbFolder->clear();
    TfrmMain* main = MainWindow();
    // The database is looked up by fingerprint on every fill. If it has been closed or locked
    // meanwhile the list stays empty with index -1, and that keeps the Create button disabled.
    if (IDatabaseView* v = main ? UsableView(main->FindFrameByFingerprint(databaseFingerprint)) : nullptr) {
        FillFolderCombo(*v->Database(), cbFolder, QStringLiteral("\\"), [](const TInfo2Item& item) { return item.ImageIndex(); });
        for (int i = 0; i < cbFolder->count(); ++i) {
            // The default role carries a raw TInfo2Items pointer, which is read only here while
            // the view is known to be usable. A list without an owner is the top level and gets an
            // empty fingerprint.
            auto* items = static_cast<TInfo2Items*>(cbFolder->itemData(i).value<void*>());
            cbFolder->setItemData(i, items && items->Owner() ? items->Owner()->FingerPrint() : QString(),
                                  FolderFingerprintRole);
            cbFolder->setItemIcon(i, v->SmallImage(cbFolder->itemData(i, FolderComboImageRole).toInt()));
        }
    }
    // The wanted folder may belong to another database than the one now shown; it is then not
    // found and the first row is selected.
    const int folder = cbFolder->findData(folderFingerprint, FolderFingerprintRole);
    cbFolder->setCurrentIndex(folder >= 0 ? folder : (cbFolder->count() > 0 ? 0 : -1));
}

// Without a selection currentData() is invalid and also gives an empty string, the same as the top
// level. Whoever must tell the two apart has to test currentIndex().
QString WebPromptFolder(const QComboBox* cbFolder) { return cbFolder->currentData(FolderFingerprintRole).toString(); }

// ---- TfrmWebPrompt ----

TfrmWebPrompt::TfrmWebPrompt(QWidget* owner) : TfrmDialogTemplate(owner)
{
    // The timer is only prepared here. It runs from StartTimeout on, so a prompt that never calls
    // that stays open until it is answered.
    Timer1 = new QTimer(this);
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &TfrmWebPrompt::Timer1Timer);
}

void TfrmWebPrompt::StartTimeout(uint32_t timeout)
{
    FTimeout = timeout;
    // The elapsed time is measured on the prompts' clock and the timer merely polls it four times
    // a second, so the prompt closes at the first poll after the limit, not exactly on it.
    FStarted = PromptNow();
    Timer1->start();
}

void TfrmWebPrompt::Timer1Timer()
{
    // Unsigned subtraction stays right when the tick wraps: started at 0xFFFFFF00 and now at
    // 0x00000100 gives 0x200, that is 512 ms.
    if (PromptNow() - FStarted < FTimeout) return;
    Timer1->stop();
    // The code 5 lets the caller tell an elapsed time-out from the buttons' own results.
    done(5);
}

void TfrmWebPrompt::PlaceOver(QWidget* parent)
{
    // Only computes and remembers the position; the move happens when the prompt is shown. The
    // placing sizes the form to its content, so the fields and texts should be filled before this
    // call.
    FPlace = PlacePromptOverParent(this, parent);
    FPlaced = true;
}

void TfrmWebPrompt::showEvent(QShowEvent* event)
{
    TfrmDialogTemplate::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Acting on them would throw the prompt back to its first place after the user had
    // moved it.
    if (!FPlaced || event->spontaneous()) return;
    move(FPlace);
    BringPromptToFront(this);
}

// ---- TfrmWebTargetPrompt ----

TfrmWebTargetPrompt::TfrmWebTargetPrompt(QWidget* owner) : TfrmWebPrompt(owner)
{
    // The shared fields are created here but not laid out, because the rows of a derived prompt
    // come after them and do not exist yet. btnCreate and btnCancel stay unset until LayOut runs,
    // so LayOut must come before FillTargets or UpdateButtons.
    lblMainInstruction = new QLabel(this);
    lblMessage = new QLabel(this);
    lblMessage->setWordWrap(true);
    FChoose = new QLabel(this);
    FChoose->setObjectName(QStringLiteral("lblChoose"));
    cbFrame = new QComboBox(this);
    cbFrame->setObjectName(QStringLiteral("cbFrame"));
    cbFolder = new QComboBox(this);
    cbFolder->setObjectName(QStringLiteral("cbFolder"));
    edtDescription = new QLineEdit(this);
    edtDescription->setObjectName(QStringLiteral("edtDescription"));
}

QPushButton* TfrmWebTargetPrompt::LayOut(std::initializer_list<QWidget*> moreFields, const QString& leftButton,
                                         int leftResult, int spacingAboveButtons)
{
    QFormLayout* fields = NewPromptFields();
    // Rows are added in this order, then the derived prompt's own fields in the order they were
    // passed.
    for (QWidget* field : std::initializer_list<QWidget*>{cbFrame, cbFolder, edtDescription})
        AddWebPromptRow(fields, field);
    for (QWidget* field : moreFields) AddWebPromptRow(fields, field);
    auto* buttons = new QHBoxLayout;
    QPushButton* left = AddWebPromptButton(buttons, this, leftButton, QString(), leftResult);
    buttons->addStretch();
    btnCreate = AddWebPromptButton(buttons, this, QStringLiteral("btnCreate"), QString(), 1);
    btnCreate->setDefault(true);
    btnCancel = AddWebPromptButton(buttons, this, QStringLiteral("btnCancel"), QString(), 2);
    // Inside the prompts' panel: the window's edges keep their margins.
    QVBoxLayout* panel = AddWebPromptPanel(this, lblMainInstruction);
    panel->addWidget(lblMessage);
    panel->addWidget(FChoose);
    panel->addLayout(fields);
    if (spacingAboveButtons > 0) panel->addSpacing(spacingAboveButtons);
    panel->addLayout(buttons);
    // The handlers use btnCreate, so they are connected only after the buttons exist.
    connect(cbFrame, &QComboBox::currentIndexChanged, this, &TfrmWebTargetPrompt::cbFrameChange);
    connect(cbFolder, &QComboBox::currentIndexChanged, this, &TfrmWebTargetPrompt::UpdateButtons);
    connect(edtDescription, &QLineEdit::textChanged, this, &TfrmWebTargetPrompt::UpdateButtons);
    return left;
}

void TfrmWebTargetPrompt::FillTargets(const QString& databaseFingerprint, const QString& folderFingerprint)
{
    // Set before the lists are filled because cbFrameChange reads it. It keeps its value
    // afterwards: switching to another database and back selects this folder again, not one the
    // user picked in between.
    FTargetFolder = folderFingerprint;
    FillWebPromptDatabases(cbFrame, databaseFingerprint);
    // Called by hand, since the database list was filled with its signals blocked and the folder
    // list would otherwise stay empty.
    cbFrameChange();
}

bool TfrmWebTargetPrompt::HasDatabases() const { return cbFrame->count() > 0; }
QString TfrmWebTargetPrompt::ChosenDatabase() const { return cbFrame->currentData().toString(); }
QString TfrmWebTargetPrompt::ChosenFolder() const { return WebPromptFolder(cbFolder); }

void TfrmWebTargetPrompt::cbFrameChange()
{
    FillWebPromptFolders(cbFolder, ChosenDatabase(), FTargetFolder);
    UpdateButtons();
}

void TfrmWebTargetPrompt::UpdateButtons()
{
    // A description of blanks only, such as "  ", counts as empty. The folder is tested by index
    // because the top level's fingerprint is empty as well.
    btnCreate->setEnabled(cbFrame->currentIndex() >= 0 && cbFolder->currentIndex() >= 0 &&
                          !edtDescription->text().trimmed().isEmpty());
}

// ---- TfrmAddEntry ----

TfrmAddEntry::TfrmAddEntry(QWidget* owner) : TfrmWebTargetPrompt(owner)
{
    setObjectName(QStringLiteral("frmAddEntry"));
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    // The edits have to exist before LayOut, which places them below the shared fields in the
    // order of its list: password first, then user name.
    AddEye(edtPassword);
    edtUsername = new QLineEdit(this);
    edtUsername->setObjectName(QStringLiteral("edtUsername"));
    // The left button ends the prompt with 7; the last argument, 0, adds no extra gap above the
    // buttons.
    btnIgnore = LayOut({edtPassword, edtUsername}, QStringLiteral("btnIgnore"), 7, 0);
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TfrmAddEntry::UpdateTexts()
{
    setWindowTitle(AppCaption(siLang.Tx(QStringLiteral("txtTitle"))));
    // A null FURL means that the prompt has not been filled yet, and the message is then left
    // alone. An empty address that is not null still produces the message.
    if (!FURL.isNull()) lblMessage->setText(siLang.Tx(QStringLiteral("txtMessage")).arg(FURL));
}

void TfrmAddEntry::Fill(TInfo2Item* entry, const QString& databaseFingerprint, const QString& folderFingerprint)
{
    FillTargets(databaseFingerprint, folderFingerprint);
    FURL = entry->GetURL();
    // An entry without an address may return a null string, which UpdateTexts would take for "not
    // filled". Turning it into an empty one keeps the two states apart.
    if (FURL.isNull()) FURL = QLatin1String("");
    UpdateTexts();
    edtDescription->setText(entry->ID());
    edtUsername->setText(entry->GetLogin());
    edtPassword->setText(entry->GetPass());
    // The time-out counts from the filling, not from the moment the window appears, so the form
    // should be run right after Fill.
    StartTimeout(kAddEntryTimeout);
    UpdateButtons();
}

int AskAddEntry(QWidget* parent, TInfo2Item* entry, QString& databaseFingerprint, QString& folderFingerprint)
{
    TModalDialogGuard modal;
    TfrmAddEntry form(parent);
    form.Fill(entry, databaseFingerprint, folderFingerprint);
    // With no usable database there is nowhere to store the entry: the answer is 3 and no window
    // appears. Otherwise the dialog's own code is returned, for instance 1 for Create, 2 for
    // Cancel, 5 for the time-out and 7 for the left button.
    if (!form.HasDatabases()) return 3;
    const int result = form.exec();
    // The two fingerprints are both input and output. They and the entry change only on Create;
    // after any other result they are as the caller passed them.
    if (result == 1) {
        databaseFingerprint = form.ChosenDatabase();
        folderFingerprint = form.ChosenFolder();
        entry->SetID(form.edtDescription->text().trimmed());
        entry->SetLogin(form.edtUsername->text().trimmed());
        entry->SetPass(form.edtPassword->text().trimmed());
    }
    return result;
}

// ---- TfrmUpdatePassword ----

TfrmUpdatePassword::TfrmUpdatePassword(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmUpdatePassword"));
    lblMainInstruction = new QLabel(this);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    imgEntryIcon = new QLabel(this);
    imgEntryIcon->setObjectName(QStringLiteral("imgEntryIcon"));
    // Sizes are given for 96 dpi and scaled: at 144 dpi the 32 pixels become 48.
    const int iconSize = qRound(32 * logicalDpiX() / 96.0);
    imgEntryIcon->setFixedSize(iconSize, iconSize);
    lblText = new QLabel(this);
    lblText->setObjectName(QStringLiteral("lblText"));
    // Titles and addresses come from outside; as plain text, something like "<b>" in them is shown
    // literally and not taken as markup.
    lblText->setTextFormat(Qt::PlainText);
    // The lines are shortened to this width before the form is laid out: unlaid, a label is 100
    // pixels wide and cut every line after a few characters.
    lblText->setMinimumWidth(qRound(380 * logicalDpiX() / 96.0));
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    AddEye(edtPassword);
    QFormLayout* fields = NewPromptFields();
    AddWebPromptRow(fields, edtPassword);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnUpdate = AddButton(buttons, this, QStringLiteral("btnUpdate"), QString(), 1);
    btnUpdate->setDefault(true);
    btnCancel = AddButton(buttons, this, QStringLiteral("btnCancel"), QString(), 2);
    QVBoxLayout* panel = AddWebPromptPanel(this, lblMainInstruction);
    panel->addWidget(lblMessage);
    auto* entryRow = new QHBoxLayout;
    entryRow->setSpacing(10);
    entryRow->addWidget(imgEntryIcon, 0, Qt::AlignTop);
    entryRow->addWidget(lblText, 1);
    panel->addSpacing(4);
    panel->addLayout(entryRow);
    panel->addSpacing(4);
    panel->addLayout(fields);
    panel->addSpacing(6);
    panel->addLayout(buttons);
    connect(edtPassword, &QLineEdit::textChanged, this, [this] { btnUpdate->setEnabled(!edtPassword->text().isEmpty()); });
    siLang.OnChangeLanguage = [this] { setWindowTitle(AppCaption(siLang.Tx(QStringLiteral("txtTitle")))); };
    siLang.Attach(this);
    // Runs the handler once by hand, so the title is set without waiting for a change of language.
    siLang.OnChangeLanguage();
}

void TfrmUpdatePassword::Fill(TInfo2Item* stored, TInfo2Item* captured)
{
    // The captured entry's image as the active database shows it, large.
    IDatabaseView* view = UsableView(ActiveView());
    // GetEntryImageIndex is called with a null database when no view is usable, so this prompt
    // also opens without an active database.
    const int image = GetEntryImageIndex(view ? view->Database() : nullptr, *captured);
    QIcon icon;
    // Not every view need offer the editing interface, and the cast of a null view is null too. In
    // both cases, or when the view returns a null icon, dmStorage's large icons are tried.
    if (auto* editing = dynamic_cast<IEntryEditingView*>(view)) icon = editing->imlMainLarge(image);
    if (icon.isNull() && dmStorage) icon = dmStorage->SVGIconsLarge.Icon(image);
    imgEntryIcon->setPixmap(icon.pixmap(imgEntryIcon->size()));
    imgEntryIcon->setProperty("ImageIndex", image);
    edtPassword->setText(captured->GetPass());
    // Needed although textChanged is connected: the edit starts empty, so setting an empty
    // password changes nothing and emits no signal, and the button would stay enabled.
    btnUpdate->setEnabled(!edtPassword->text().isEmpty());
    // The title comes from the captured entry; location, log-in and address come from the stored
    // one. A title "Mail" in the top level reads "Mail (\)".
    QString first = captured->ID();
    const QString location = stored->GetLocation();
    first += QStringLiteral(" (") + (location.isEmpty() ? QStringLiteral("\\") : location) + QLatin1Char(')');
    QString second = stored->GetLogin();
    if (!stored->GetURL().isEmpty()) second += QStringLiteral(" (") + stored->GetURL() + QLatin1Char(')');
    Lines = {first, second};
    // Each line shortened to the label's width, with "..." when cut.
    const QFontMetrics fm(lblText->font());
    // Before the layout the minimum width decides: at 96 dpi 380 - 20 = 360 pixels remain for the
    // text. The dots are appended after the measuring and are not part of those 360.
    const int width = std::max(lblText->minimumWidth(), lblText->width()) - 20;
    QStringList shown;
    for (QString line : Lines) {
        bool cut = false;
        // Drops one character at a time until the rest fits. The empty-line test ends the loop
        // even if the width is too small for a single character.
        while (!line.isEmpty() && fm.horizontalAdvance(line) > width) {
            line.chop(1);
            cut = true;
        }
        shown << (cut ? line + QStringLiteral("...") : line);
    }
    lblText->setText(shown.join(QLatin1Char('\n')));
}

bool AskUpdatePassword(QWidget* parent, TInfo2Item* stored, TInfo2Item* captured)
{
    TModalDialogGuard modal;
    TfrmUpdatePassword form(parent);
    form.Fill(stored, captured);
    // Only the update button's code counts as consent. The edited password goes into the captured
    // entry; the stored one is only read here, so applying the change is left to the caller.
    if (form.exec() != 1) return false;
    captured->SetPass(form.edtPassword->text());
    return true;
}

// ---- TfrmAddPassword ----

namespace {
constexpr uint32_t kAddPasswordTimeout = 30000;
// Has to differ from the form's other codes 1, 2 and 7, because AskAddPassword chooses the pattern
// by it.
constexpr int kIgnoreSiteResult = 13;

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The view as the entry editor sees it while the entry is not stored yet: a local database, so
// nothing of the editor reaches a server, and no use of the entry is reported.
class TLocalEditingView : public IEntryEditingView {
public:
    // Keeps a reference to the real view, so it must not outlive it. The file data is a copy:
    // changing its location below leaves the real view's data untouched, and later changes there
    // are not seen here.
    explicit TLocalEditingView(IEntryEditingView& view) : FView(view), FFile(view.CurrentFile())
    {
        FFile.Location = flLocal;
    }
    TPassFile* WorkingFile() const override { return FView.WorkingFile(); }
    const TCurFile& CurrentFile() const override { return FFile; }
    bool IsLocked() const override { return FView.IsLocked(); }
    // Still forwarded to the real view; what this wrapper alters is the file's location and
    // UseItem.
    void SetModified(bool value) override { FView.SetModified(value); }
    void LoadImageLists() override { FView.LoadImageLists(); }
    void UseItem(TInfo2Item*) override {}
    TInfo2Item* ActiveInfoItem() const override { return FView.ActiveInfoItem(); }
    QIcon imlMainLarge(int index) const override { return FView.imlMainLarge(index); }
    QIcon imlMainSmall(int index) const override { return FView.imlMainSmall(index); }
    QWidget* ViewWidget() override { return FView.ViewWidget(); }

private:
    IEntryEditingView& FView;
    TCurFile FFile;
};
} // namespace

TPromptForeground& WebPromptForeground()
{
    // One shared set of hooks. Each may be empty on its own, and its callers then fall back to X11
    // or to doing nothing.
    static TPromptForeground foreground;
    return foreground;
}

namespace {
uint32_t ForegroundWindowNow()
{
    // A hook takes precedence over the platform. The value 0 stands for no window, and
    // PlacePromptOverParent then centres the prompt on the screen.
    if (WebPromptForeground().Current) return WebPromptForeground().Current();
    return OnX11() ? fl::X11ForegroundWindow() : 0;
}

void HandForegroundTo(uint32_t window)
{
    // The hook is called even for window 0, while the X11 path skips it.
    if (WebPromptForeground().Activate) WebPromptForeground().Activate(window);
    else if (window && OnX11()) fl::X11RequestActivation(window);
}
} // namespace

QPoint PromptOverParentPosition(const QRect& parent, const QSize& size, const QRect& screen)
{
    const QRect over = parent.isEmpty() ? screen : parent;
    // Half the difference in size goes to each side: a 400 x 300 prompt over an 800 x 600 parent
    // at (100, 100) lands at (300, 250).
    int left = over.left() + (over.width() - size.width()) / 2;
    int top = over.top() + (over.height() - size.height()) / 2;
    // Buttons beyond the right or bottom edge could not be reached; left and top win.
    left = std::max(std::min(left, screen.right() + 1 - size.width()), screen.left());
    // QRect's right() and bottom() are the last pixel inside, hence the + 1: on a 1920 x 1080
    // screen at the origin, a prompt 400 wide starts at 1520 at the latest. One 2000 wide would
    // give -80, and the outer max brings it back to 0.
    top = std::max(std::min(top, screen.bottom() + 1 - size.height()), screen.top());
    return {left, top};
}

QPoint PlacePromptOverParent(QDialog* form, QWidget* parent)
{
    QRect over;
    if (parent) {
        over = parent->window()->frameGeometry();
    } else if (const uint32_t window = ForegroundWindowNow()) {
        // If neither a hook nor X11 can supply the frame, the rectangle stays empty and the prompt
        // is centred on the screen, yet the window is still made its transient parent.
        if (WebPromptForeground().Rect) over = WebPromptForeground().Rect(window);
        else if (OnX11()) over = fl::X11WindowRect(window);
        SetForeignTransientParent(form, window);
    }
    // The screen is the one under the parent's centre. A centre outside all screens, like an empty
    // rectangle, leads to the primary screen, and a fixed area serves when there is none at all.
    QScreen* screen = over.isEmpty() ? nullptr : QGuiApplication::screenAt(over.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The size is read in the next statement, so the form has to be fitted to its content first.
    form->adjustSize();
    return PromptOverParentPosition(over, form->size(), area);
}

TfrmAddPassword::TfrmAddPassword(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmAddPassword"));
    setWindowTitle(fl::kProgramTitle);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    auto* instruction = new QLabel(this);
    instruction->setObjectName(QStringLiteral("lblInstruction"));
    PassIDEdit = new QLineEdit(this);
    PassIDEdit->setObjectName(QStringLiteral("PassIDEdit"));
    cbGroup = new QComboBox(this);
    cbGroup->setObjectName(QStringLiteral("cbGroup"));
    WebSiteEdit = new QLineEdit(this);
    WebSiteEdit->setObjectName(QStringLiteral("WebSiteEdit"));
    LoginEdit = new QLineEdit(this);
    LoginEdit->setObjectName(QStringLiteral("LoginEdit"));
    PassEdit = new QLineEdit(this);
    PassEdit->setObjectName(QStringLiteral("PassEdit"));
    PassEdit->setEchoMode(QLineEdit::Password);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedHeight(8);
    Image1->setScaledContents(true);
    // With the width ignored, the pixmap's own width does not push the form wider; the scaled
    // contents stretch the bar over the column instead.
    Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lblSecsToCrack = new QLabel(this);
    lblSecsToCrack->setObjectName(QStringLiteral("lblSecsToCrack"));
    lblSecsToCrack->setWordWrap(true);
    edtWndTitle = new QLineEdit(this);
    edtWndTitle->setObjectName(QStringLiteral("edtWndTitle"));
    edtWndTitle->setMaxLength(255);
    chkDoNotAddon = new QCheckBox(this);
    chkDoNotAddon->setObjectName(QStringLiteral("chkDoNotAddon"));
    QFormLayout* fields = NewPromptFields();
    for (QWidget* field : std::initializer_list<QWidget*>{PassIDEdit, cbGroup, WebSiteEdit, LoginEdit, PassEdit})
        AddWebPromptRow(fields, field);
    // Bar and text right under the password, in its column.
    auto* quality = new QWidget(this);
    quality->setObjectName(QStringLiteral("pnlQuality"));
    auto* qualityLayout = new QVBoxLayout(quality);
    qualityLayout->setContentsMargins(0, 0, 0, 0);
    qualityLayout->setSpacing(2);
    qualityLayout->addWidget(Image1);
    qualityLayout->addWidget(lblSecsToCrack);
    // The null label leaves the label column empty, so the bar lines up with the edits.
    fields->addRow(static_cast<QWidget*>(nullptr), quality);
    AddWebPromptRow(fields, edtWndTitle);
    auto* buttons = new QHBoxLayout;
    btnAdvanced = new QPushButton(this);
    btnAdvanced->setObjectName(QStringLiteral("btnAdvanced"));
    buttons->addWidget(btnAdvanced);
    connect(btnAdvanced, &QPushButton::clicked, this, &TfrmAddPassword::btnAdvancedClick);
    buttons->addStretch();
    btnAdd = AddButton(buttons, this, QStringLiteral("btnAdd"), QString(), 1);
    btnAdd->setDefault(true);
    btnIgnoreURL = new QToolButton(this);
    btnIgnoreURL->setObjectName(QStringLiteral("btnIgnoreURL"));
    // In this mode a click on the button itself ends the prompt with 7, and only its arrow opens
    // the menu.
    btnIgnoreURL->setPopupMode(QToolButton::MenuButtonPopup);
    btnIgnoreURL->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(btnIgnoreURL, &QToolButton::clicked, this, [this] { done(7); });
    pmIgnoreURL = new QMenu(btnIgnoreURL);
    pmIgnoreURL->setObjectName(QStringLiteral("pmIgnoreURL"));
    actIgnoreURL = pmIgnoreURL->addAction(QString());
    actIgnoreSite = pmIgnoreURL->addAction(QString());
    connect(actIgnoreURL, &QAction::triggered, this, [this] { done(7); });
    connect(actIgnoreSite, &QAction::triggered, this, [this] { done(kIgnoreSiteResult); });
    btnIgnoreURL->setMenu(pmIgnoreURL);
    buttons->addWidget(btnIgnoreURL);
    btnCancel = AddButton(buttons, this, QStringLiteral("btnCancel"), QString(), 2);
    // Inside the prompts' panel: the window's edges keep their margins.
    QVBoxLayout* panel = AddWebPromptPanel(this, instruction);
    // Set a second time because AddWebPromptPanel has just renamed the label.
    instruction->setObjectName(QStringLiteral("lblInstruction"));
    instruction->setWordWrap(true);
    panel->addSpacing(4);
    panel->addLayout(fields);
    panel->addSpacing(2);
    panel->addWidget(chkDoNotAddon);
    panel->addSpacing(8);
    panel->addLayout(buttons);
    Timer1 = new QTimer(this);
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &TfrmAddPassword::Timer1Timer);
    // textEdited is emitted for the user's typing only, so values set by ShowEntry do not count as
    // activity. The buttons and the quality bar use textChanged and follow both.
    for (QLineEdit* e : {PassIDEdit, WebSiteEdit, LoginEdit, PassEdit, edtWndTitle})
        connect(e, &QLineEdit::textEdited, this, &TfrmAddPassword::Restart);
    connect(PassIDEdit, &QLineEdit::textChanged, this, &TfrmAddPassword::UpdateButtons);
    connect(PassEdit, &QLineEdit::textChanged, this, &TfrmAddPassword::UpdateQuality);
    UpdateQuality();
    connect(cbGroup, &QComboBox::currentIndexChanged, this, &TfrmAddPassword::UpdateButtons);
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TfrmAddPassword::UpdateTexts()
{
    // The patterns are empty until Fill sets them, and the menu shows its general texts until
    // then. That is why Fill calls this method again.
    actIgnoreURL->setText(FIgnoreURL.isEmpty() ? siLang.Tx(QStringLiteral("txtIgnoreURL"))
                                               : siLang.Tx(QStringLiteral("txtIgnoreURLPattern")).arg(FIgnoreURL));
    actIgnoreSite->setText(FIgnoreSite.isEmpty() ? siLang.Tx(QStringLiteral("txtIgnoreSite"))
                                                 : siLang.Tx(QStringLiteral("txtIgnoreSitePattern")).arg(FIgnoreSite));
}

void TfrmAddPassword::Fill(TInfo2Item* entry)
{
    FInfoItem = entry;
    // Without a usable active view the folder list stays empty and UpdateButtons keeps the Add
    // button disabled.
    if (IDatabaseView* v = UsableView(ActiveView())) {
        FillFolderCombo(*v->Database(), cbGroup, QStringLiteral("\\"), [](const TInfo2Item& item) { return item.ImageIndex(); });
        QString current;
        for (int i = 0; i < cbGroup->count(); ++i) {
            auto* items = static_cast<TInfo2Items*>(cbGroup->itemData(i).value<void*>());
            const QString fp = items && items->Owner() ? items->Owner()->FingerPrint() : QString();
            cbGroup->setItemData(i, fp, FolderFingerprintRole);
            // The current folder is recognised by pointer while the list is fresh, then remembered
            // by fingerprint. If it is not in the list, current stays empty and so stands for the
            // top level.
            if (items == v->CurrentFolder()) current = fp;
        }
        const int at = cbGroup->findData(current, FolderFingerprintRole);
        cbGroup->setCurrentIndex(at >= 0 ? at : 0);
    }
    ShowEntry(entry);
    // Both patterns come from the address as captured. Editing the address in the form later does
    // not change them.
    FIgnoreURL = QLatin1Char('*') + ExtractURLDirectory(entry->GetURL()) + QLatin1Char('*');
    FIgnoreSite = QLatin1Char('*') + ExtractURLHost(entry->GetURL()) + QLatin1Char('*');
    UpdateTexts();
    Restart();
    Timer1->start();
    UpdateButtons();
}

void TfrmAddPassword::ShowEntry(const TInfo2Item* entry)
{
    PassIDEdit->setText(entry->ID());
    PassEdit->setText(entry->GetPass());
    LoginEdit->setText(entry->GetLogin());
    WebSiteEdit->setText(entry->GetURL());
    edtWndTitle->setText(entry->WndTitle());
    chkDoNotAddon->setChecked(entry->DoNotAddon());
}

void TfrmAddPassword::WriteTo(TInfo2Item* entry) const
{
    // The counterpart of ShowEntry, covering the same six values. A field added to one belongs in
    // the other too, or the trip through the advanced editor would lose it.
    entry->SetID(PassIDEdit->text());
    entry->SetPass(PassEdit->text());
    entry->SetLogin(LoginEdit->text());
    entry->SetURL(WebSiteEdit->text());
    entry->SetDoNotAddon(chkDoNotAddon->isChecked());
    entry->SetWndTitle(edtWndTitle->text());
}

void TfrmAddPassword::btnAdvancedClick()
{
    // The prompt must not time out beneath the editor. Both ways out, the normal one and the
    // exception, start a fresh 30 seconds and the timer again.
    Timer1->stop();
    auto* editing = dynamic_cast<IEntryEditingView*>(UsableView(ActiveView()));
    if (FInfoItem && editing) {
        // The editor starts from what the form shows, not from the entry as it was captured.
        WriteTo(FInfoItem);
        TLocalEditingView local(*editing);
        try {
            // The editor works on the captured entry itself. If it is cancelled the form keeps its
            // values, which were written to the entry just before.
            if (EditEntry(this, &local, FInfoItem)) ShowEntry(FInfoItem);
        } catch (...) {
            Restart();
            Timer1->start();
            throw;
        }
    }
    Restart();
    Timer1->start();
}

void TfrmAddPassword::UpdateQuality()
{
    QString password = PassEdit->text();
    int score = 0;
    lblSecsToCrack->setText(TdmStorage::EstimatePasswordString(password, score));
    fl::SecureClear(password);
    FQualityScore = score;
    // Before the layout the label may have hardly any width, so the bar is drawn at least 100
    // pixels wide and scaled to the label.
    QPixmap bar(qMax(Image1->width(), 100), 8);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&bar);
        DrawQualityBar(painter, score);
    }
    Image1->setPixmap(bar);
}

QString TfrmAddPassword::ChosenFolder() const { return cbGroup->currentData(FolderFingerprintRole).toString(); }

// Only moves the start of the waiting period; it does not start a stopped timer.
void TfrmAddPassword::Restart() { FStarted = PromptNow(); }

void TfrmAddPassword::UpdateButtons()
{
    bool insert = false;
    // The right to insert is asked afresh from the active database: from the top level for an
    // empty fingerprint, else from the folder. A folder that is gone or a locked database leaves
    // insert false.
    if (IDatabaseView* v = UsableView(ActiveView())) {
        const QString fp = ChosenFolder();
        if (fp.isEmpty()) insert = v->Database()->Passwords().CanInsert();
        else if (TInfo2Item* f = v->Database()->FindItem(fp)) insert = f->CanInsert();
    }
    btnAdd->setEnabled(!PassIDEdit->text().isEmpty() && insert);
}

void TfrmAddPassword::Timer1Timer()
{
    if (PromptNow() - FStarted < kAddPasswordTimeout) return;
    Timer1->stop();
    // Ends like Cancel, so AskAddPassword stores nothing after a time-out.
    done(2);
}

bool AskAddPassword(uint32_t targetWindow, TInfo2Item* entry, TInfo2Items*& folder)
{
    TModalDialogGuard modal;
    // Cleared first, so every return of false leaves the caller with a null folder.
    folder = nullptr;
    // The window the log-in came from, else the one in the foreground now.
    const uint32_t target = targetWindow ? targetWindow : ForegroundWindowNow();
    // The main window steps aside while the prompt is up and the target window gets
    // the foreground back on every way out.
    QPointer<QWidget> main = MainWindow();
    const bool mainVisible = main && main->isVisible();
    // Does its work on every way out, exceptions included. Locals are destroyed in reverse order,
    // so the form, declared later, is gone before the foreground goes back to the target and the
    // main window reappears. The QPointer turns null if the main window was destroyed meanwhile.
    struct TRestore {
        uint32_t Target;
        QPointer<QWidget>& Main;
        bool Visible;
        ~TRestore()
        {
            HandForegroundTo(Target);
            if (Visible && Main) Main->show();
        }
    } restore{target, main, mainVisible};
    // Hidden only after the restoring object exists, so nothing that fails from here on can leave
    // the main window hidden.
    if (mainVisible) main->hide();
    TfrmAddPassword form;
    form.Fill(entry);
    // Beside the target window, with the focus in the description.
    form.adjustSize();
    PlaceBesideWindow(&form, target);
    form.PassIDEdit->setFocus();
    // Add, or ignore the address or the site; anything else stores nothing.
    const int result = form.exec();
    if (result != 1 && result != 7 && result != kIgnoreSiteResult) return false;
    // What was typed goes into the entry, whichever of the three was chosen.
    form.WriteTo(entry);
    // The database is looked up again: it may have gone while the prompt was open.
    IDatabaseView* view = UsableView(ActiveView());
    if (result == 1) {
        if (!view) return false;
        const QString fp = form.ChosenFolder();
        TInfo2Item* f = fp.isEmpty() ? nullptr : view->Database()->FindItem(fp);
        // A fingerprint that no longer resolves, or resolves to something other than a group,
        // falls back to the top level. The pointer belongs to the database, so the caller has to
        // use it while that database is open.
        folder = f && f->IsGroup() ? &f->SubItems() : &view->Database()->Passwords();
        return true;
    }
    const QString pattern = result == 7 ? form.IgnoreURLPattern() : form.IgnoreSitePattern();
    // For a database at this location the pattern goes into the application's settings; for others
    // it goes into the database, which is then marked as modified. With no usable view the pattern
    // is dropped.
    if (view && view->Location() == flFRDServer) {
        // The comparison ignores case, so a pattern that differs only in capitals is not added
        // twice.
        if (AppSettings && !AppSettings->SitesToIgnoreStatic.contains(pattern, Qt::CaseInsensitive))
            AppSettings->SitesToIgnoreStatic << pattern;
    } else if (view) {
        if (!view->Database()->SitesToIgnore.contains(pattern, Qt::CaseInsensitive))
            view->Database()->SitesToIgnore << pattern;
        view->SetModified(true);
    }
    return false;
}

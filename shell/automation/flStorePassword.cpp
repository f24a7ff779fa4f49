/*
 * Lets the user check an entry and pick its folder before it is stored. ExecuteStorePassword hides
 * the main window, loads the entry into the form, runs it, and on acceptance has SaveEntry write
 * the fields back. The caller's entry is worked on in place: the Advanced button hands the same
 * object to the full editor, after which ShowEntry reads it again. Folders travel as pointers in
 * the combo box's item data, from LoadEntry to SaveEntry.
 */
#include "shell/automation/flStorePassword.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "platform/flX11Windows.h"
#include "services/XPStdCtrls.h"
#include "services/flModalDialogs.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/automation/flAutomationWindows.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QFont>

TfrmStorePassword::TfrmStorePassword(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmStorePassword"));
    setProperty("HelpKeyword", QStringLiteral("encrypted-files-add-password"));
    // A window of its own in the task bar, not a child of the hidden main window.
    setWindowFlag(Qt::Window, true);

    lblMainInstruction = new QLabel(this);
    lblMainInstruction->setObjectName(QStringLiteral("lblMainInstruction"));
    QFont f = lblMainInstruction->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    lblMainInstruction->setFont(f);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    PassIDEdit = new QLineEdit(this);
    PassIDEdit->setObjectName(QStringLiteral("PassIDEdit"));
    labPass = new QLabel(this);
    labPass->setObjectName(QStringLiteral("labPass"));
    PassEdit = new TPasswordEditXP(this);
    PassEdit->setObjectName(QStringLiteral("PassEdit"));
    // Password and files are for display in this form; the way to change them from here is the
    // editor behind btnAdvanced.
    PassEdit->SetReadOnly(true);
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    edtFiles = new TPasswordEditXP(this);
    edtFiles->setObjectName(QStringLiteral("edtFiles"));
    edtFiles->SetReadOnly(true);
    edtFiles->SetMultiline(true);
    edtFiles->SetScrollBars(TPasswordEditXP::ssVertical);
    edtFiles->setMinimumHeight(fontMetrics().height() * 4);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    cbGroup = new QComboBox(this);
    cbGroup->setObjectName(QStringLiteral("cbGroup"));
    btnAdvanced = new QPushButton(this);
    btnAdvanced->setObjectName(QStringLiteral("btnAdvanced"));
    btnAdvanced->setAutoDefault(false);
    bbnOk = new QPushButton(this);
    bbnOk->setObjectName(QStringLiteral("bbnOk"));
    bbnOk->setDefault(true);
    bbnCancel = new QPushButton(this);
    bbnCancel->setObjectName(QStringLiteral("bbnCancel"));
    bbnCancel->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 12, 12, 12);
    grid->addWidget(lblMainInstruction, 0, 0, 1, 2);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(PassIDEdit, 1, 1);
    grid->addWidget(labPass, 2, 0);
    grid->addWidget(PassEdit, 2, 1);
    grid->addWidget(Label3, 3, 0, Qt::AlignTop);
    grid->addWidget(edtFiles, 3, 1);
    grid->addWidget(Label2, 4, 0);
    grid->addWidget(cbGroup, 4, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAdvanced);
    buttons->addStretch();
    buttons->addWidget(bbnOk);
    buttons->addWidget(bbnCancel);
    grid->addLayout(buttons, 5, 0, 1, 2);
    FormLayout()->addLayout(grid);

    connect(bbnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAdvanced, &QPushButton::clicked, this, &TfrmStorePassword::btnAdvancedClick);
    siLang.Attach(this);
    resize(qRound(460 * logicalDpiX() / 96.0), sizeHint().height());
}

void TfrmStorePassword::ShowEntry()
{
    PassIDEdit->setText(FInfoItem->ID());
    QString password = FInfoItem->GetPass();
    PassEdit->SetText(password);
    // The local copy of the plain password is wiped as soon as the field has been given it, so
    // that it does not linger in freed memory.
    fl::SecureClear(password);
    edtFiles->SetText(FInfoItem->Fields().GetFiles());
}

// FInfoItem must be set before ShowEntry, which reads from it. Without an open database the folder
// list stays empty, the index is -1, and SaveEntry later returns null.
void TfrmStorePassword::LoadEntry(TInfo2Item* entry, TInfo2Items* target)
{
    FInfoItem = entry;
    ShowEntry();
    cbGroup->clear();
    IDatabaseView* view = ActiveView();
    if (TPassFile* db = view ? view->Database() : nullptr) {
        FillFolderCombo(*db, cbGroup, GetRootFolderName(),
                        [db](const TInfo2Item& item) { return GetEntryImageIndex(db, item); });
        for (int i = 0; i < cbGroup->count(); ++i) {
            // Each level adds three leading spaces, so a folder at depth 2 is indented by six.
            const int depth = cbGroup->itemData(i, FolderComboIndentRole).toInt();
            cbGroup->setItemText(i, QString(depth * 3, u' ') + cbGroup->itemText(i));
        }
    }
    // The first item is the fallback; the target replaces it when the list contains it.
    cbGroup->setCurrentIndex(cbGroup->count() ? 0 : -1);
    const int at = FindComboItemByData(cbGroup, target);
    if (at >= 0) cbGroup->setCurrentIndex(at);
}

// Writes straight into the caller's entry with no way back, so call it only once the dialog has
// been accepted.
TInfo2Items* TfrmStorePassword::SaveEntry()
{
    FInfoItem->SetID(PassIDEdit->text());
    QString password = PassEdit->Text();
    FInfoItem->SetPass(password);
    fl::SecureClear(password);
    FInfoItem->Fields().AddFiles(edtFiles->Text());
    if (cbGroup->currentIndex() < 0) return nullptr;
    return static_cast<TInfo2Items*>(cbGroup->currentData().value<void*>());
}

void TfrmStorePassword::showEvent(QShowEvent* event)
{
    TfrmDialogTemplate::showEvent(event);
    setWindowTitle(QApplication::applicationDisplayName());
    IDatabaseView* view = ActiveView();
    // The item data holds image numbers, which the active view turns into icons; without a view
    // none are set here.
    if (view)
        for (int i = 0; i < cbGroup->count(); ++i)
            cbGroup->setItemIcon(i, view->SmallImage(cbGroup->itemData(i, FolderComboImageRole).toInt()));
    BringPromptToFront(this);
    // The editor talks to the server for a server database; the entry is not there yet.
    btnAdvanced->setEnabled(!view || view->Location() != flFRDServer);
}

void TfrmStorePassword::btnAdvancedClick()
{
    auto* view = dynamic_cast<IEntryEditingView*>(ActiveView());
    if (!view || !FInfoItem) return;
    // An abort ends silently, while other standard exceptions are reported here so that they do
    // not escape from a slot into Qt's event loop.
    try {
        // The editor gets the entry itself and not the form's fields, so after a change the fields
        // have to be read anew.
        if (EntryEditors().ModifyEntry(this, view, FInfoItem, false)) ShowEntry();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        TfrmMain::ApplicationException(QString::fromUtf8(e.what()));
    }
}

bool ExecuteStorePassword(uint32_t hWndParent, TInfo2Item* entry, TInfo2Items*& target)
{
    TModalDialogGuard modal;
    QWidget* main = MainForm();
    // Read before hide(), after which the answer would be false.
    const bool mainVisible = main && main->isVisible();
    TfrmStorePassword form;
    if (main) main->hide();
    // Declared after form, so its destructor runs before the form's, and on each way out:
    // acceptance, cancel or an exception. The calling window is asked to the front first; the main
    // window returns only if it was visible before.
    struct TRestore {
        uint32_t Parent;
        QWidget* Main;
        bool Visible;
        ~TRestore()
        {
            if (Parent) fl::X11RequestActivation(Parent);
            if (Main && Visible) Main->show();
        }
    } restore{hWndParent, main, mainVisible};
    form.LoadEntry(entry, target);
    SetForeignTransientParent(&form, hWndParent);
    if (form.exec() != QDialog::Accepted) return false;
    // Without a selected folder the target passed in stays as it was.
    if (TInfo2Items* chosen = form.SaveEntry()) target = chosen;
    return true;
}

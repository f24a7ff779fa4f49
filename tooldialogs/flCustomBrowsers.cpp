/*
 * Lets the user keep a list of extra web browsers and edit one of them in a second dialog.
 * ExecuteCustomBrowsers fills the list dialog from a working copy of the stored lines, and Add and
 * Edit go through ExecuteCustomBrowser, which splits a value into path and parameters and joins
 * them again. List rows and working lines share their index, so each change is made to both. The
 * settings get the working copy only after OK; then the options file is written and the browser
 * lists elsewhere are refreshed.
 */
#include "tooldialogs/flCustomBrowsers.h"
#include "services/flListCommands.h"

#include "services/_langman.h"
#include "services/flBrowserLaunch.h"
#include "services/flModalDialogs.h"
#include "services/flIniFile.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"
#include "services/flTaskDialog.h"
#include "shell/flMainFrame.h"

#include <QDir>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QToolBar>
#include <QToolButton>

namespace {

// Neither a space nor a printable character, so it can part path and parameters although both may
// contain spaces. ExecuteCustomBrowser both writes it and looks for it; with another character
// here, lines already stored would be read as a path alone.
const QChar ArgSeparator(1);

// The list dialog reads its lines through this and ExecuteCustomBrowsers writes them back through
// it, so both use the same container whether or not AppSettings is set.
TSettingsContainer& Settings() { return AppSettings ? *AppSettings : SettingsContainer(); }

// The OK (default) and Cancel buttons at the right of a row, closing the dialog.
QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel)
{
    // The buttons are handed back through the reference parameters, which the dialogs bind to
    // their own members. The row has no parent yet: the caller must add it to a layout of the
    // dialog.
    ok = new QPushButton(dialog);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    cancel = new QPushButton(dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}

// The first filter of the open dialog: files with the execute bit (and folders to walk into).
class TExecutableFilter : public QSortFilterProxyModel {
public:
    bool Active = true;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        // With Active off, as for the "all files" choice, rows pass untested. So do rows of a
        // source that is no QFileSystemModel, since there is no file information to ask for. The
        // row number belongs to the source model, hence the index built from fs and parent.
        if (!Active) return true;
        const auto* fs = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!fs) return true;
        const QFileInfo fi = fs->fileInfo(fs->index(row, 0, parent));
        return fi.isDir() || fi.isExecutable();
    }
};

QString ChooseProgram(QWidget* parent, const QString& preset)
{
    QFileDialog dialog(parent, LangText("TfrmCustomBrowser", "txtChooseProgram"));
    // Qt's own dialog is needed because a proxy model has no effect on the platform's native one;
    // without this the executable filter would not work.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QString executables = LangText("TfrmCustomBrowser", "txtExecutableFiles");
    const QString all = LangText("TfrmCustomBrowser", "txtAllFiles");
    dialog.setNameFilters({executables, all});
    auto* filter = new TExecutableFilter;
    dialog.setProxyModel(filter);
    // The two name filters are told apart by their displayed text, so the translations must
    // differ. After switching Active the proxy has to be invalidated, or the rows already filtered
    // would stay as they were. The text is captured by value and the filter by pointer.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [filter, executables](const QString& f) {
        filter->Active = f == executables;
        filter->invalidate();
    });
    // Programs live in the system's folders, not where this one was started.
    if (!preset.isEmpty() && QDir::isAbsolutePath(preset)) dialog.selectFile(preset);
    else dialog.setDirectory(QStringLiteral("/usr/bin"));
    // An empty string stands for cancel; BrowseClick then leaves the path field as it is.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

bool Confirm(QWidget* owner, const QString& text)
{
    // Only an explicit Yes confirms; every other result of the message box leaves the list
    // untouched.
    return MessageDlg(owner, QApplication::applicationDisplayName(), text, TDialogIcon::Question, tcbYes | tcbNo) ==
           mrYes;
}

} // namespace

QString CustomBrowserDisplay(const QString& name, const QString& value)
{
    // Both arguments are filled in by one call, so a "%2" inside a name is shown as typed and not
    // replaced by the value.
    return QStringLiteral("%1 (%2)").arg(name, value);
}

// ---------------------------------------------------------------------------------------------
// One browser

std::function<QString(QWidget*, const QString&)>& TfrmCustomBrowser::OpenBrowserDialogProbe()
{
    // Set up with ChooseProgram on the first call and returned by reference, so an assigned
    // replacement serves every later dialog of the process until another one is assigned.
    static std::function<QString(QWidget*, const QString&)> probe = ChooseProgram;
    return probe;
}

TfrmCustomBrowser::TfrmCustomBrowser(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCustomBrowser"));
    setProperty("HelpKeyword", QStringLiteral("custom-browser"));
    auto* form = new QFormLayout;
    edtDescription = new QLineEdit(this);
    edtDescription->setObjectName(QStringLiteral("edtDescription"));
    edtPath = new QLineEdit(this);
    edtPath->setObjectName(QStringLiteral("edtPath"));
    btnBrowse = new QToolButton(this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setText(QStringLiteral("..."));
    edtParameters = new QLineEdit(this);
    edtParameters->setObjectName(QStringLiteral("edtParameters"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(40, 40);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(edtPath);
    pathRow->addWidget(btnBrowse);
    form->addRow(QString(), edtDescription);
    // This label is made by hand because its field is a layout: QFormLayout sets a buddy for a
    // row's widget but not for a row's layout, and the label would otherwise not lead to edtPath.
    auto* lblPath = new QLabel(this);
    lblPath->setObjectName(QStringLiteral("lblPath"));
    lblPath->setBuddy(edtPath);
    form->addRow(lblPath, pathRow);
    form->addRow(QString(), edtParameters);
    auto* top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addLayout(form, 1);
    QHBoxLayout* buttons = OkCancelRow(this, btnOK, btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addStretch();
    all->addLayout(buttons);
    resize(460, 170);
    connect(btnBrowse, &QToolButton::clicked, this, [this] { BrowseClick(); });
    connect(edtPath, &QLineEdit::textChanged, this, [this] {
        edtPathChange();
        UpdateActions();
    });
    connect(edtDescription, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    // Run once by hand since nothing has been typed yet: both fields are empty, so OK starts
    // disabled.
    UpdateActions();
    siLang.Attach(this);
}

void TfrmCustomBrowser::UpdateActions()
{
    // Tested on trimmed text, so blanks alone do not count as a description or a path. "=" is
    // refused in the description only; in the value it does no harm because lines are split at
    // their first "=".
    const QString name = edtDescription->text().trimmed();
    btnOK->setEnabled(!name.isEmpty() && !name.contains(QLatin1Char('=')) && !edtPath->text().trimmed().isEmpty());
}

void TfrmCustomBrowser::edtPathChange()
{
    const QFileInfo fi(ExpandEnvironmentText(edtPath->text().trimmed()));
    const bool exists = !edtPath->text().trimmed().isEmpty() && fi.isFile();
    QPalette pal = edtPath->palette();
    // The normal colour comes from the dialog's palette, not from the field's. The field's own
    // palette may still carry the greyed colour from an earlier missing path, and the text would
    // then stay grey once the file is found.
    pal.setColor(QPalette::Text, exists ? palette().color(QPalette::Text) : palette().color(QPalette::Disabled, QPalette::Text));
    edtPath->setPalette(pal);
    edtPath->setProperty("Missing", !exists);
    const int size = qRound(32 * devicePixelRatioF());
    const QIcon icon = exists ? QFileIconProvider().icon(fi)
                              : QIcon::fromTheme(QStringLiteral("application-x-executable"));
    Image1->setPixmap(icon.pixmap(32, 32));
    Image1->setProperty("IconName", exists ? QString() : QStringLiteral("application-x-executable"));
    Q_UNUSED(size);
}

void TfrmCustomBrowser::BrowseClick()
{
    const QString current = edtPath->text().trimmed();
    // Only an existing file is offered as preset; with an empty one ChooseProgram starts in its
    // default folder.
    const QString preset = QFileInfo(current).isFile() ? current : QString();
    const QString chosen = OpenBrowserDialogProbe()(this, preset);
    if (!chosen.isEmpty()) edtPath->setText(chosen);
}

void TfrmCustomBrowser::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Checks the path again when the dialog appears, so colour and icon match the disk at that
    // moment, also for a dialog whose path was never set.
    edtPathChange();
}

bool ExecuteCustomBrowser(QString& name, QString& value)
{
    // Declared before the form, so it is released after the form is destroyed. When called from
    // the list dialog it lies within the guard of ExecuteCustomBrowsers.
    TModalDialogGuard modal;
    TfrmCustomBrowser form(QApplication::activeWindow());
    form.edtDescription->setText(name);
    // Without a separator the whole value is the path and the parameters stay empty.
    const qsizetype sep = value.indexOf(ArgSeparator);
    if (sep >= 0) {
        form.edtPath->setText(value.left(sep).trimmed());
        form.edtParameters->setText(value.mid(sep + 1).trimmed());
    } else {
        form.edtPath->setText(value.trimmed());
    }
    // Called directly because setting an empty path on an empty field emits no textChanged, and
    // the icon and the missing state would not be set.
    form.edtPathChange();
    if (form.exec() != QDialog::Accepted) return false;
    name = form.edtDescription->text();
    // For path "/usr/bin/x" and parameters "-n" this gives the two with U+0001 between them. With
    // no parameters the text ends in U+0001, which trimmed() leaves in place as it is not white
    // space; the next step chops it and "/usr/bin/x" remains.
    value = (form.edtPath->text().trimmed() + ArgSeparator + form.edtParameters->text().trimmed()).trimmed();
    // The separator alone is no parameter.
    if (value.endsWith(ArgSeparator)) value.chop(1);
    value = value.trimmed();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The list

TfrmCustomBrowsers::TfrmCustomBrowsers(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCustomBrowsers"));
    setProperty("HelpKeyword", QStringLiteral("manage-internetserver"));
    // A working copy: adding, editing and deleting change FList alone, so Cancel drops them
    // without touching the settings.
    FList = Settings().CustomBrowsers;
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto action = [this](const char* name, const char* icon) {
        auto* a = Named(new QAction(QIcon::fromTheme(QString::fromLatin1(icon)), QString(), this), name);
        ToolBar1->addAction(a);
        return a;
    };
    acAdd = action("acAdd", "list-add");
    acEdit = action("acEdit", "document-edit");
    acDelete = action("acDelete", "list-remove");
    acClear = action("acClear", "edit-clear");
    lbServers = new QListWidget(this);
    lbServers->setObjectName(QStringLiteral("lbServers"));
    QHBoxLayout* buttons = OkCancelRow(this, btnOK, btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addWidget(ToolBar1);
    all->addWidget(lbServers, 1);
    all->addLayout(buttons);
    resize(520, 340);
    connect(acAdd, &QAction::triggered, this, [this] { acAddExecute(); });
    connect(acEdit, &QAction::triggered, this, [this] { acEditExecute(); });
    connect(acDelete, &QAction::triggered, this, [this] { acDeleteExecute(); });
    connect(acClear, &QAction::triggered, this, [this] { acClearExecute(); });
    connect(lbServers, &QListWidget::itemDoubleClicked, this, [this] { acEditExecute(); });
    // Both signals are needed: the current row and the selection can change independently, and
    // UpdateActions looks at both.
    connect(lbServers, &QListWidget::currentRowChanged, this, [this] { UpdateActions(); });
    connect(lbServers, &QListWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    UpdateActions();
    siLang.Attach(this);
}

void TfrmCustomBrowsers::FillList()
{
    lbServers->clear();
    // Split at the first "=": "Mine=/usr/bin/x --a=b" gives the name "Mine" and the value
    // "/usr/bin/x --a=b". Rows are added in the order of FList, which keeps their indexes equal.
    for (const QString& line : std::as_const(FList))
        lbServers->addItem(CustomBrowserDisplay(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1)));
    UpdateActions();
}

void TfrmCustomBrowsers::UpdateActions()
{
    // A current row is not enough: after clearSelection an item can be current without being
    // selected, and Edit and Delete should then be off.
    const bool selected = lbServers->currentRow() >= 0 && lbServers->currentItem() && lbServers->currentItem()->isSelected();
    acEdit->setEnabled(selected);
    acDelete->setEnabled(selected);
    acClear->setEnabled(!FList.isEmpty());
}

void TfrmCustomBrowsers::acAddExecute()
{
    QString name, value;
    if (!ExecuteCustomBrowser(name, value)) return;
    const QString line = name + QLatin1Char('=') + value;
    FList << line;
    lbServers->addItem(CustomBrowserDisplay(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1)));
    UpdateActions();
}

void TfrmCustomBrowsers::acEditExecute()
{
    const int row = lbServers->currentRow();
    // Reached by double click as well as by the action, so the row is checked here and not left to
    // the action's enabled state.
    if (row < 0 || row >= FList.size()) return;
    QString name = FList[row].section(QLatin1Char('='), 0, 0), value = FList[row].section(QLatin1Char('='), 1);
    if (!ExecuteCustomBrowser(name, value)) return;
    FList[row] = name + QLatin1Char('=') + value;
    lbServers->item(row)->setText(CustomBrowserDisplay(name, value));
}

void TfrmCustomBrowsers::acDeleteExecute()
{
    const int row = lbServers->currentRow();
    if (row < 0 || row >= FList.size()) return;
    if (!Confirm(this, siLang.Tx(QStringLiteral("txtDeleteSelected")))) return;
    // The line goes before its row, because takeItem can move the current row and so run
    // UpdateActions, which must already see the shortened FList. takeItem gives the item up to the
    // caller, hence the delete.
    FList.removeAt(row);
    delete lbServers->takeItem(row);
    UpdateActions();
}

void TfrmCustomBrowsers::acClearExecute()
{
    if (!Confirm(this, siLang.Tx(QStringLiteral("txtDeleteAll")))) return;
    FList.clear();
    lbServers->clear();
    UpdateActions();
}

bool ExecuteCustomBrowsers(QString& name, QString& value)
{
    TModalDialogGuard modal;
    TfrmCustomBrowsers form(QApplication::activeWindow());
    form.FillList();
    if (form.lbServers->count() > 0) form.lbServers->setCurrentRow(form.lbServers->count() - 1);
    const QString wanted = CustomBrowserDisplay(name, value);
    // Rows are matched by their complete display text, as name and value are the only key the
    // caller has. Of equal rows the first is taken; without a match nothing is selected, so OK
    // alone does not change the caller's browser.
    const QList<QListWidgetItem*> found = form.lbServers->findItems(wanted, Qt::MatchExactly);
    if (!found.isEmpty()) {
        form.lbServers->setCurrentItem(found.first());
    } else {
        form.lbServers->setCurrentRow(-1);
        form.lbServers->clearSelection();
    }
    form.UpdateActions();
    if (form.exec() != QDialog::Accepted) return false;
    TSettingsContainer& settings = Settings();
    // The container takes the new list before the file is saved and before the installed browsers
    // and the main window are refreshed, so those steps run with the new list in place.
    settings.CustomBrowsers = form.WorkingList();
    // Kept at once: the file is written now, not only at exit.
    const TFLIniFile* ini = dmStorage ? dmStorage->IniFileObject() : nullptr;
    const QString optionsFile = ini && !ini->FileName().isEmpty() ? ini->FileName()
                                                                   : DataFolder() + QLatin1Char('/') + OptionsFileName;
    SaveUserSettings(optionsFile, Options().StoreMRU);
    if (InstalledBrowsers) GetInstalledBrowsers(*InstalledBrowsers);
    if (TfrmMain* main = MainWindow()) main->UpdateBrowsers();
    // The form still exists after exec, so its selection can be read. With no line selected name
    // and value keep what the caller passed in, and the result is still true.
    const int row = form.lbServers->currentRow();
    if (row >= 0 && row < form.WorkingList().size() && form.lbServers->currentItem()->isSelected()) {
        name = form.WorkingList()[row].section(QLatin1Char('='), 0, 0);
        value = form.WorkingList()[row].section(QLatin1Char('='), 1);
    }
    return true;
}

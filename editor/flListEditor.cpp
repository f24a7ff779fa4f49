/*
 * Lets the user edit a list of text lines in a modal dialog, and moves such lists to and from text
 * files. Lines come in through SetLines, which tidies them, live as the rows of lbList while the
 * dialog is open, and go out through Lines. The toolbar commands work on those rows and on the
 * text in edtSite, and UpdateActions derives the enabled state of the buttons from both.
 * ExecuteListEditor wraps one run of the dialog for callers, and EditDatabaseCategories uses it on
 * a database's categories and then refills a combo box.
 */
#include "editor/flListEditor.h"
#include "platform/flFileUtils.h"

#include "editor/flDialogButtons.h"
#include "model/flPassFile.h"
#include "platform/flProductName.h"
#include "services/flNamedObjects.h"
#include "shell/flEditingSeams.h"

#include "model/flXmlParser.h"
#include "platform/flAnsi.h"
#include "platform/flExceptions.h"
#include "services/flListCommands.h"
#include "services/flModalDialogs.h"
#include "services/flDialogTemplate.h"
#include "services/flTaskDialog.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QStringDecoder>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

QString TfrmIgnoreSites::FileFilter() const { return siLang.Tx(QStringLiteral("txtFileFilter")); }

// One function shared by all instances of the dialog and handed out by reference, so a caller can
// assign it. While it is empty the real file dialogs run. When set, it gets the parent, the start
// location and true for saving or false for loading, and an empty result counts as Cancel.
std::function<QString(QWidget*, const QString&, bool)>& TfrmIgnoreSites::FileDialogProbe()
{
    static std::function<QString(QWidget*, const QString&, bool)> probe;
    return probe;
}

namespace {
// Loading and saving use the same key, so both ask for and remember their folder under one entry,
// whichever list is being edited.
QString ListEditorFilePurpose() { return QStringLiteral("ListFile"); }
} // namespace

// Drops blank lines and case-insensitive duplicates, then sorts. The first spelling met wins: "b",
// "A", " a ", "" gives "A", "b".
QStringList TidyList(const QStringList& lines)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& line : lines) {
        QString t = XmlTrimmed(line).toString(); // characters up to the blank go at both ends
        if (t.isEmpty())
            continue;
        // The folded form serves only as the key for comparing; the result keeps the line as it
        // was written.
        QString key = t.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(std::move(key));
        result.append(std::move(t));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Compares by the rules of the locale, not by character codes. Lines that compare equal stay
    // in their input order.
    std::stable_sort(result.begin(), result.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return result;
}

QStringList LoadListFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(file.errorString());
    // Reading can fail after a successful open, so the error state is checked again before the
    // bytes are used.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(file.errorString());
    // The mark is removed before decoding so that it can't end up in the first line, in either of
    // the two decodings below.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless makes a sequence cut off at the end of the data count as an error; otherwise the
    // decoder would hold it back, waiting for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens when the result becomes a QString, so hasError means something only
    // after this line. One invalid sequence sends the whole file through the ANSI decoding
    // instead.
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = fl::FromAnsi(bytes);
    // The pairs must go first: replacing single "\r" first would turn "a\r\nb" into "a\n\nb", with
    // an empty line between.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line end leaves one empty piece after split, which is no line: "a\nb\n" gives two
    // lines. An empty file gives an empty list. Further blank lines stay until TidyList drops
    // them.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Writes UTF-8 without a mark and ends every line, the last one too, with CR LF, which
// LoadListFile reads back as the same lines. An empty list gives an empty file.
void SaveListFile(const QString& fileName, const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    fl::AtomicWriteFile(fileName, bytes);
}

TfrmIgnoreSites::TfrmIgnoreSites(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmIgnoreSites"));
    // The caller gives the title and the label.
    setWindowTitle(siLang.Tx(QStringLiteral("txtEditList")));
    setProperty("HelpKeyword", QStringLiteral("edit-list"));
    auto* form = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    form->addWidget(Label1);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto makeAction = [this](QAction*& action, const char* name) {
        action = Make<QAction>(this, name);
        ToolBar1->addAction(action);
    };
    makeAction(acAdd, "acAdd");
    makeAction(acReplace, "acReplace");
    makeAction(acDelete, "acDelete");
    makeAction(acClear, "acClear");
    ToolBar1->addSeparator();
    makeAction(acLoadFromFile, "acLoadFromFile");
    makeAction(acSaveToFile, "acSaveToFile");
    form->addWidget(ToolBar1);
    lbList = new QListWidget(this);
    lbList->setObjectName(QStringLiteral("lbList"));
    form->addWidget(lbList, 1);
    edtSite = new QLineEdit(this);
    edtSite->setObjectName(QStringLiteral("edtSite"));
    form->addWidget(edtSite);
    AddOkCancelButtons(this, form, btnOk, "btnOk", bbnCancel, "bbnCancel");
    siLang.Attach(this);
    // The buttons a little larger than their texts ask for, by the screen scale.
    const int extra = qRound(4 * logicalDpiX() / 96.0);
    // At 96 dpi extra is 4 pixels, at 144 dpi it is 6.
    for (QAction* a : ToolBar1->actions())
        if (QWidget* w = ToolBar1->widgetForAction(a))
            w->setMinimumSize(w->sizeHint() + QSize(extra, extra));

    connect(acAdd, &QAction::triggered, this, &TfrmIgnoreSites::acAddExecute);
    connect(acReplace, &QAction::triggered, this, &TfrmIgnoreSites::acReplaceExecute);
    connect(acDelete, &QAction::triggered, this, &TfrmIgnoreSites::acDeleteExecute);
    connect(acClear, &QAction::triggered, this, &TfrmIgnoreSites::acClearExecute);
    connect(acLoadFromFile, &QAction::triggered, this, &TfrmIgnoreSites::acLoadFromFileExecute);
    connect(acSaveToFile, &QAction::triggered, this, &TfrmIgnoreSites::acSaveToFileExecute);
    connect(lbList, &QListWidget::itemClicked, this, &TfrmIgnoreSites::lbListClick);
    connect(lbList, &QListWidget::currentRowChanged, this, &TfrmIgnoreSites::UpdateActions);
    // Rows can come or go without a change of the current row, so the model is watched as well;
    // clearing the list arrives as a reset, not as removed rows.
    connect(lbList->model(), &QAbstractItemModel::rowsInserted, this, &TfrmIgnoreSites::UpdateActions);
    connect(lbList->model(), &QAbstractItemModel::rowsRemoved, this, &TfrmIgnoreSites::UpdateActions);
    connect(lbList->model(), &QAbstractItemModel::modelReset, this, &TfrmIgnoreSites::UpdateActions);
    connect(edtSite, &QLineEdit::textChanged, this, &TfrmIgnoreSites::UpdateActions);
    // Wide enough for every tool button.
    resize(qMax(420, ToolBar1->sizeHint().width() + 40), 400);
    // None of the signals has fired for the initial state, so the buttons are set once by hand.
    UpdateActions();
}

TfrmIgnoreSites::~TfrmIgnoreSites()
{
    // The children go after this part of the form; their last signals must not reach it.
    disconnect(lbList->model(), nullptr, this, nullptr);
    disconnect(lbList, nullptr, this, nullptr);
    disconnect(edtSite, nullptr, this, nullptr);
}

// Replaces the whole content rather than merging into it. This is the only place that tidies:
// lines added later stay at the end, unsorted, until the list passes through here again.
void TfrmIgnoreSites::SetLines(const QStringList& lines)
{
    lbList->clear();
    lbList->addItems(TidyList(lines));
    lbList->setCurrentRow(-1);
    UpdateActions();
}

QStringList TfrmIgnoreSites::Lines() const
{
    QStringList lines;
    for (int i = 0; i < lbList->count(); ++i)
        lines.append(lbList->item(i)->text());
    return lines;
}

// In Qt the current row and the selection are separate, and a current row can be deselected, so
// both are checked.
bool TfrmIgnoreSites::HasSelection() const
{
    return lbList->currentRow() >= 0 && lbList->currentItem() && lbList->currentItem()->isSelected();
}

QString TfrmIgnoreSites::SelectedLine() const
{
    return HasSelection() ? lbList->currentItem()->text() : QString();
}

// An empty text is never new. Case is ignored: with "Example.com" in the list, "example.com" is
// not new, and both Add and Replace stay disabled.
bool TfrmIgnoreSites::EditLineIsNew() const
{
    const QString text = edtSite->text();
    if (text.isEmpty())
        return false;
    for (int i = 0; i < lbList->count(); ++i)
        if (lbList->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

void TfrmIgnoreSites::UpdateActions()
{
    const bool isNew = EditLineIsNew();
    acAdd->setEnabled(isNew);
    acReplace->setEnabled(isNew);
    acDelete->setEnabled(HasSelection());
    acClear->setEnabled(lbList->count() > 0);
    acSaveToFile->setEnabled(lbList->count() > 0);
}

void TfrmIgnoreSites::acAddExecute()
{
    // Refreshes the state first, so the check below also holds when the method is called directly
    // and not through the button.
    UpdateActions();
    if (!acAdd->isEnabled())
        return;
    lbList->addItem(edtSite->text());
    lbList->setCurrentRow(lbList->count() - 1);
    // The text is cleared only after it has been copied into the list.
    edtSite->clear();
    UpdateActions();
}

void TfrmIgnoreSites::acReplaceExecute()
{
    UpdateActions();
    // The enabled state of Replace depends on the text alone, so the selection has to be checked
    // here.
    if (!acReplace->isEnabled() || !HasSelection())
        return;
    lbList->currentItem()->setText(edtSite->text());
    // Changing an item's text fires none of the connected signals. The edit text is now in the
    // list, so this call disables Add and Replace.
    UpdateActions();
}

void TfrmIgnoreSites::acDeleteExecute()
{
    if (!HasSelection())
        return;
    // takeItem hands the item over to the caller, who must delete it.
    delete lbList->takeItem(lbList->currentRow());
    edtSite->clear();
    UpdateActions();
}

void TfrmIgnoreSites::acClearExecute()
{
    lbList->clear();
    UpdateActions();
}

// Copies the clicked line into the edit field as a start for Replace, or empties the field when
// the click left nothing selected.
void TfrmIgnoreSites::lbListClick()
{
    edtSite->setText(SelectedLine());
}

void TfrmIgnoreSites::ShowError(const QString& text)
{
    MessageDlg(this, QApplication::applicationDisplayName().isEmpty() ? fl::kProductName
                                                                       : QApplication::applicationDisplayName(),
               text, TDialogIcon::Warning, tcbOk);
}

void TfrmIgnoreSites::LoadFromFile(const QString& fileName)
{
    try {
        // The file is read completely before the list is touched, so a failed read leaves the rows
        // as they were.
        const QStringList lines = LoadListFile(fileName);
        SetLines(lines);
    } catch (const Exception& e) {
        ShowError(e.Message());
    }
}

void TfrmIgnoreSites::SaveToFile(const QString& fileName)
{
    try {
        SaveListFile(fileName, Lines());
    } catch (const Exception& e) {
        ShowError(e.Message());
    }
}

void TfrmIgnoreSites::acLoadFromFileExecute()
{
    const QString start = FileDialogStart(ListEditorFilePurpose());
    const QString name = FileDialogProbe() ? FileDialogProbe()(this, start, false)
                                           : QFileDialog::getOpenFileName(this, QString(), start, FileFilter());
    RememberDialogFolder(ListEditorFilePurpose(), name);
    if (!name.isEmpty())
        LoadFromFile(name);
}

void TfrmIgnoreSites::acSaveToFileExecute()
{
    const QString start = FileDialogStart(ListEditorFilePurpose());
    const QString name = FileDialogProbe() ? FileDialogProbe()(this, start, true)
                                           : QFileDialog::getSaveFileName(this, QString(), start, FileFilter());
    RememberDialogFolder(ListEditorFilePurpose(), name);
    if (!name.isEmpty())
        SaveToFile(name);
}

// AList and ASelected are both input and output, and Cancel leaves both alone. On OK the list
// comes back tidied even if the user changed nothing, and ASelected keeps its old value when no
// row is selected.
bool ExecuteListEditor(QStringList& AList, const QString& ACaption, const QString& ALabel, QString& ASelected,
                       const QString& AHelpKeyword)
{
    TModalDialogGuard modal;
    TfrmIgnoreSites form(nullptr);
    form.setWindowTitle(ACaption);
    form.setProperty("HelpKeyword", AHelpKeyword);
    form.Label1->setText(ALabel);
    form.SetLines(AList);
    CenterOnMainForm(&form);
    if (form.exec() != QDialog::Accepted)
        return false;
    AList = form.Lines();
    if (form.HasSelection())
        ASelected = form.SelectedLine();
    return true;
}

// Returns false without a view, a working file or an OK; true means OK, not that something
// changed. The box must not be null.
bool EditDatabaseCategories(IEntryEditingView* view, QComboBox* box, const QString& caption)
{
    TPassFile* db = view ? view->WorkingFile() : nullptr;
    if (!db)
        return false;
    QString selected = box->currentText();
    // The editor writes straight into db->Categories, so a copy is needed to tell whether anything
    // changed. Tidying counts too: "b", "a" comes back as "a", "b" and marks the view modified.
    const QStringList before = db->Categories;
    if (!ExecuteListEditor(db->Categories, caption, LangText("TfrmIgnoreSites", "txtCategories"), selected,
                           QStringLiteral("edit-categories")))
        return false;
    if (db->Categories != before)
        view->SetModified(true);
    // Clearing the box loses its current text, which is why it was saved in selected before and is
    // put back after the refill.
    box->clear();
    box->addItems(db->Categories);
    box->setCurrentText(selected);
    return true;
}

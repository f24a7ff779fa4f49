/*
 * Lets the user edit a database's auto-complete sequences in a dialog that works on its own copy
 * of the list. ExecuteAutoSequences loads the copy from the working file, runs the dialog and
 * stores the list back once OK is pressed. In between, the slots change the list through the
 * model, whose notifications keep the tree view in step. UpdateActions derives the enabled state
 * of Edit, Delete and Clear from the selection and the list, and the slots behind those three call
 * it first and stop if their action is disabled.
 */
#include "editor/flAddTemplateUnit.h"

#include "editor/flDialogButtons.h"
#include "editor/flEditorCallouts.h"
#include "model/flPassFile.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrame.h"
#include "services/flModalDialogs.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
} // namespace

// Builds the toolbar before the list, and the list before the connections, since UpdateActions
// reads the actions, the selection model and the sequences.
TfrmAddTemplate::TfrmAddTemplate(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmAddTemplate"));
    setProperty("HelpKeyword", QStringLiteral("add-auto-complete"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    // 720 by 480 pixels at 144 dots per inch.
    setMinimumSize(qRound(720 * logicalDpiX() / 144.0), qRound(480 * logicalDpiY() / 144.0));

    auto* body = new QVBoxLayout;
    // 8 pixels at 96 dots per inch, so 12 at 144.
    const int margin = qRound(8 * logicalDpiX() / 96.0);
    body->setContentsMargins(margin, margin, margin, margin);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Takes the action by reference, so the member pointer itself is filled in before the button
    // is added and the slot connected.
    auto makeAction = [this](QAction*& action, const char* name, void (TfrmAddTemplate::*slot)()) {
        action = Make<QAction>(this, name);
        ToolBar1->addAction(action);
        connect(action, &QAction::triggered, this, slot);
    };
    makeAction(acAdd, "acAdd", &TfrmAddTemplate::bbnAddClick);
    makeAction(acEdit, "acEdit", &TfrmAddTemplate::bbnEditClick);
    makeAction(acDelete, "acDelete", &TfrmAddTemplate::bbnRemoveClick);
    makeAction(acClear, "acClear", &TfrmAddTemplate::bbnClearAllClick);
    body->addWidget(ToolBar1);

    FSequences = new TSequenceListModel(this);
    ListBoxTemplates = new QTreeView(this);
    ListBoxTemplates->setObjectName(QStringLiteral("ListBoxTemplates"));
    ListBoxTemplates->setRootIsDecorated(false);
    ListBoxTemplates->setHeaderHidden(true);
    ListBoxTemplates->setUniformRowHeights(true);
    ListBoxTemplates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBoxTemplates->setSelectionMode(QAbstractItemView::SingleSelection);
    // The model has to be set before selectionModel() is used below, because setModel gives the
    // view a new selection model and a connection to an earlier one would be lost.
    ListBoxTemplates->setModel(FSequences);
    body->addWidget(ListBoxTemplates, 1);
    connect(ListBoxTemplates, &QAbstractItemView::doubleClicked, this, [this] { ListBoxTemplatesDblClick(); });
    connect(ListBoxTemplates->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmAddTemplate::UpdateActions);
    // A model reset clears the selection without emitting selectionChanged, so the actions need
    // this second trigger.
    connect(FSequences, &QAbstractItemModel::modelReset, this, &TfrmAddTemplate::UpdateActions);

    AddOkCancelButtons(this, body, bbnOk, "bbnOk", bbnCancel, "bbnCancel");
    FormLayout()->addLayout(body, 1);
    siLang.Attach(this);
    // FormCreate: button height one pixel plus 4 scaled pixels over the text, width that plus 4.
    const int extra = qRound(4 * logicalDpiX() / 96.0);
    for (QAction* a : ToolBar1->actions())
        if (auto* w = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(a))) {
            w->setObjectName(a->objectName() + QStringLiteral("Button"));
            const int height = w->sizeHint().height() + 1 + extra;
            w->setMinimumSize(w->sizeHint().width() + extra, height);
        }
    // Opens at the minimum size, which is 480 by 320 pixels at 96 dots per inch.
    resize(minimumSize());
    UpdateActions();
}

// The list is flat: a valid parent is itself a sequence and has no children.
int TSequenceListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FLines.size()); }

QVariant TSequenceListModel::data(const QModelIndex& index, int role) const
{
    // The tooltip repeats the whole sequence, which helps when the column is too narrow to show
    // it.
    if (!index.isValid() || index.row() >= FLines.size() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return FLines.at(index.row());
}

void TSequenceListModel::SetLines(const QStringList& lines)
{
    // Replacing the whole list is announced as a reset, which drops the selection; the single-row
    // changes below leave the other rows' selection alone.
    beginResetModel();
    FLines = lines;
    endResetModel();
}

void TSequenceListModel::Append(const QString& line)
{
    // First and last new row are both the old size: with three lines, the new one becomes row 3.
    beginInsertRows({}, int(FLines.size()), int(FLines.size()));
    FLines.append(line);
    endInsertRows();
}

void TSequenceListModel::Replace(int row, const QString& line)
{
    // The row must exist; bbnEditClick makes sure of it through the enabled state of acEdit.
    FLines[row] = line;
    emit dataChanged(index(row), index(row));
}

void TSequenceListModel::Remove(int row)
{
    beginRemoveRows({}, row, row);
    FLines.removeAt(row);
    endRemoveRows();
}

void TfrmAddTemplate::SetSequences(const QStringList& sequences)
{
    FSequences->SetLines(sequences);
    UpdateActions();
}

QStringList TfrmAddTemplate::Sequences() const { return FSequences->Lines(); }

int TfrmAddTemplate::SelectedRow() const
{
    const QModelIndexList selected = ListBoxTemplates->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// Selects whole rows, as SelectedRow counts only fully selected ones. The explicit update covers a
// row that was already selected, where no selection change is signalled.
void TfrmAddTemplate::SelectRow(int row)
{
    ListBoxTemplates->selectionModel()->setCurrentIndex(FSequences->index(row),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    UpdateActions();
}

void TfrmAddTemplate::UpdateActions()
{
    const int row = SelectedRow();
    // The row test comes first so that -1 never reaches at(). The comparison is exact, so a
    // sequence that differs from the built-in one only in case stays editable.
    const bool editable = row >= 0 && FSequences->Lines().at(row) != DefaultAutoCompleteSequence;
    acEdit->setEnabled(editable);
    acDelete->setEnabled(editable);
    acClear->setEnabled(FSequences->rowCount() > 1);
}

bool TfrmAddTemplate::EditSequence(QString& sequence)
{
    // An empty result counts as a cancel, so callers never store an empty line.
    return ExecuteSequenceEditorCallout(this, sequence, CustomFields) && !sequence.isEmpty();
}

void TfrmAddTemplate::bbnAddClick()
{
    QString sequence;
    if (!EditSequence(sequence))
        return;
    // Compares whole sequences without regard to case: "<user>" is refused when "<USER>" is
    // already listed.
    if (FSequences->Lines().contains(sequence, Qt::CaseInsensitive)) {
        MessageDlg(this, windowTitle(), siLang.Tx(QStringLiteral("txtSequenceExist")), TDialogIcon::Warning);
        return;
    }
    FSequences->Append(sequence);
    SelectRow(FSequences->rowCount() - 1);
}

void TfrmAddTemplate::bbnEditClick()
{
    // The slot can also be called directly, so the state is refreshed and tested here. Once past
    // the test, SelectedRow() is a valid row.
    UpdateActions();
    if (!acEdit->isEnabled())
        return;
    const int row = SelectedRow();
    QString sequence = FSequences->Lines().at(row);
    if (!EditSequence(sequence))
        return;
    FSequences->Replace(row, sequence);
    // The selection does not change on an edit, yet the new text may equal the built-in sequence,
    // which must then disable Edit and Delete.
    UpdateActions();
}

void TfrmAddTemplate::bbnRemoveClick()
{
    UpdateActions();
    if (!acDelete->isEnabled())
        return;
    FSequences->Remove(SelectedRow());
    UpdateActions();
}

void TfrmAddTemplate::bbnClearAllClick()
{
    UpdateActions();
    if (!acClear->isEnabled())
        return;
    // Any answer other than mrYes leaves the list as it was.
    if (MessageDlg(this, windowTitle(), siLang.Tx(QStringLiteral("IDS_17A")), TDialogIcon::Question, tcbYes | tcbNo, mrNo) != mrYes)
        return;
    // Leaves one or two lines: the built-in sequence first, then the program's default if it is
    // set and differs from it.
    QStringList lines{DefaultAutoCompleteSequence};
    if (!Options().DefaultSequence.isEmpty() && Options().DefaultSequence != DefaultAutoCompleteSequence)
        lines.append(Options().DefaultSequence);
    SetSequences(lines);
}

void TfrmAddTemplate::ListBoxTemplatesDblClick()
{
    // Goes through the action, so a double click on the built-in sequence does nothing.
    UpdateActions();
    if (acEdit->isEnabled())
        acEdit->trigger();
}

bool ExecuteAutoSequences(IEntryEditingView* view)
{
    if (TopBarActive || !view || !view->WorkingFile())
        return false;
    // Lives until the function returns and so spans the whole run of the dialog.
    TModalDialogGuard modal;
    TPassFile* database = view->WorkingFile();
    TfrmAddTemplate form(view->ViewWidget() ? view->ViewWidget()->window() : nullptr);
    form.SetSequences(database->Templates);
    if (form.exec() != QDialog::Accepted)
        return false;
    database->Templates = form.Sequences();
    view->SetModified(true);
    return true;
}

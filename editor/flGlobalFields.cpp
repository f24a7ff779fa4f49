/*
 * Edits a database's global fields in a modal dialog that works on a copy. LoadFrom fills FFields,
 * the toolbar actions change that copy, and StoreTo writes it back once the user presses OK. The
 * list model holds pointers into the same FFields, so each action that adds, deletes or moves a
 * field has to bring the rows in step as well. The selected row decides which actions are enabled,
 * and the mask state lives in the hide action, from where FillList hands it to the model.
 */
#include "editor/flGlobalFields.h"

#include "editor/flDialogButtons.h"

#include "editor/flCustomFieldEdit.h"
#include "editor/flFieldListModel.h"
#include "model/flPassFile.h"
#include "platform/flProductName.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flNamedObjects.h"
#include "services/flStorageView.h"
#include "services/flDialogTemplate.h"
#include "services/flTaskDialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

TfrmGlobalFields::TfrmGlobalFields(QWidget* owner) : QDialog(owner), FFields(nullptr)
{
    setObjectName(QStringLiteral("frmGlobalFields"));
    setProperty("HelpKeyword", QStringLiteral("global-custom-fields"));
    auto* form = new QVBoxLayout(this);
    auto* bars = new QHBoxLayout;
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    // Takes the member pointer by reference and fills it in. An image below zero leaves the action
    // without an icon; its caption is not set here.
    auto makeAction = [this](QToolBar* bar, QAction*& action, const char* name, int image) {
        action = Make<QAction>(this, name);
        if (image >= 0)
            action->setIcon(CatalogueIcon(TIconSet::Main, image));
        bar->addAction(action);
    };
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    makeAction(ToolBar1, acAdd, "acAdd", -1);
    makeAction(ToolBar1, acEDit, "acEDit", -1);
    makeAction(ToolBar1, acDelete, "acDelete", -1);
    makeAction(ToolBar1, acUp, "acUp", -1);
    makeAction(ToolBar1, acDown, "acDown", -1);
    makeAction(ToolBar2, acHide, "acHide", TdmStorage::EyeImageIndex(true));
    bars->addWidget(ToolBar1, 1);
    bars->addWidget(ToolBar2);
    form->addLayout(bars);

    FModel = new TFieldListModel(TFieldListModel::lkGlobalFields, this);
    lvFields = new QTreeView(this);
    lvFields->setObjectName(QStringLiteral("lvFields"));
    lvFields->setRootIsDecorated(false);
    lvFields->setUniformRowHeights(true);
    lvFields->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFields->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFields->setModel(FModel);
    lvFields->header()->setStretchLastSection(true);
    lvFields->setColumnWidth(0, 200);
    form->addWidget(lvFields, 1);

    AddOkCancelButtons(this, form, bbnOk, "bbnOk", bbnCancel, "bbnCancel", false);
    // The model makes its captions when asked, so after a language change the header has to be
    // told to ask again.
    siLang.OnChangeLanguage = [this] {
        emit FModel->headerDataChanged(Qt::Horizontal, 0, FModel->columnCount() - 1);
    };
    siLang.Attach(this);

    connect(acAdd, &QAction::triggered, this, &TfrmGlobalFields::acAddExecute);
    connect(acEDit, &QAction::triggered, this, &TfrmGlobalFields::acEDitExecute);
    connect(acDelete, &QAction::triggered, this, &TfrmGlobalFields::acDeleteExecute);
    connect(acUp, &QAction::triggered, this, &TfrmGlobalFields::acUpExecute);
    connect(acDown, &QAction::triggered, this, &TfrmGlobalFields::acDownExecute);
    connect(acHide, &QAction::triggered, this, &TfrmGlobalFields::acHideExecute);
    connect(lvFields, &QTreeView::doubleClicked, this, &TfrmGlobalFields::acEDitExecute);
    // The selection model exists only since setModel above; connecting earlier would miss it.
    connect(lvFields->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmGlobalFields::UpdateActions);
    // A model reset drops the selection without a selectionChanged signal, and added or removed
    // rows change which row is the last one, so these signals refresh the actions too.
    connect(FModel, &QAbstractItemModel::modelReset, this, &TfrmGlobalFields::UpdateActions);
    connect(FModel, &QAbstractItemModel::rowsInserted, this, &TfrmGlobalFields::UpdateActions);
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, &TfrmGlobalFields::UpdateActions);
    resize(520, 380);
    FModel->SetFields(&FFields);
    UpdateActions();
}

// Child objects are deleted by the QObject base, after FFields is already gone. The signals are
// cut first so that taking the model off the view cannot call UpdateActions on a half-destroyed
// form, and the view then no longer reaches rows whose fields have been destroyed.
TfrmGlobalFields::~TfrmGlobalFields()
{
    disconnect(lvFields->selectionModel(), nullptr, this, nullptr);
    disconnect(FModel, nullptr, this, nullptr);
    lvFields->setModel(nullptr);
}

bool TfrmGlobalFields::Masked() const
{
    return acHide->property("Tag").toBool();
}

// SetMasked has to come last: it ends in FillList, which rebuilds the rows from the newly assigned
// fields.
void TfrmGlobalFields::LoadFrom(const TPassFile& database)
{
    FFields.Assign(database.GlobalFields());
    const IStorageView* view = CurrentView();
    // The mask setting comes from the current view's working file; the database passed in only
    // serves when there is no view or it has no file. LastShowEditPass true gives an unmasked
    // list.
    const TPassFile* active = view && view->WorkingFile() ? view->WorkingFile() : &database;
    SetMasked(!active->LastShowEditPass);
}

void TfrmGlobalFields::StoreTo(TPassFile& database) const
{
    database.GlobalFields().Assign(FFields);
}

TPswField* TfrmGlobalFields::SelectedField() const
{
    const QModelIndexList rows = lvFields->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : FModel->FieldAt(rows.first().row());
}

// A field that has no row clears the selection instead of leaving an old one. Otherwise current
// row and selection move together, so keyboard movement goes on from the selected field.
void TfrmGlobalFields::SelectField(const TPswField* field)
{
    const int row = FModel->RowOf(field);
    if (row < 0) {
        lvFields->selectionModel()->clearSelection();
        return;
    }
    lvFields->selectionModel()->setCurrentIndex(FModel->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lvFields->scrollTo(FModel->index(row, 0));
}

void TfrmGlobalFields::FillList()
{
    // The field is remembered rather than its row number, because after Reload it may stand in
    // another row.
    const TPswField* selected = SelectedField();
    FModel->SetMasked(Masked());
    FModel->Reload();
    SelectField(selected);
    UpdateActions();
}

// Without a selection the row is -1 and all four actions are off. With three rows, row 0 turns off
// Up (0 > 0 fails) and row 2 turns off Down (2 < 2 fails).
void TfrmGlobalFields::UpdateActions()
{
    const TPswField* f = SelectedField();
    const int row = f ? FModel->RowOf(f) : -1;
    acEDit->setEnabled(f);
    acDelete->setEnabled(f);
    acUp->setEnabled(f && row > 0);
    acDown->setEnabled(f && row < FModel->rowCount() - 1);
}

void TfrmGlobalFields::acAddExecute()
{
    // The field joins the collection before the editor opens, but gets its row only after OK. On
    // cancel it is deleted again by its index, so the list never showed it.
    TPswField* field = FFields.Add();
    field->SetName(FFields.GetUniqueItemName(siLang.Tx(QStringLiteral("txtNewFieldName"))));
    if (ExecuteCustomFieldEditor(field)) {
        FModel->AppendRow(field);
        SelectField(field);
    } else {
        FFields.Delete(field->Index());
    }
    UpdateActions();
}

void TfrmGlobalFields::acEDitExecute()
{
    // A double click arrives here directly, whatever the state of acEDit, so the selection is
    // tested again.
    TPswField* field = SelectedField();
    if (field && ExecuteCustomFieldEditor(field))
        FModel->UpdateRow(FModel->RowOf(field));
}

void TfrmGlobalFields::acDeleteExecute()
{
    TPswField* field = SelectedField();
    if (!field)
        return;
    const QString text = siLang.Tx(QStringLiteral("txtDeleteField")).arg(field->Name());
    if (MessageDlg(this, fl::kProductName, text, TDialogIcon::Warning, tcbYes | tcbNo) != mrYes)
        return;
    // The row goes before the field, since it refers to the field by pointer and RowOf still has
    // to find it.
    FModel->RemoveRow(FModel->RowOf(field));
    FFields.Delete(field->Index());
    UpdateActions();
}

// Moves by position in the collection and then rebuilds the rows from it. From index 2 a delta of
// -1 gives 1; from index 0 it gives -1 and nothing happens. The field pointer stays usable for
// selecting it again at its new place.
void TfrmGlobalFields::MoveSelected(int delta)
{
    TPswField* field = SelectedField();
    if (!field)
        return;
    const int from = field->Index();
    const int to = from + delta;
    if (to < 0 || to >= FFields.Count())
        return;
    FFields.Move(from, to);
    FModel->Reload();
    SelectField(field);
    lvFields->setFocus();
    UpdateActions();
}

void TfrmGlobalFields::acUpExecute()
{
    MoveSelected(-1);
}

void TfrmGlobalFields::acDownExecute()
{
    MoveSelected(+1);
}

void TfrmGlobalFields::acHideExecute()
{
    SetMasked(!Masked());
}

void TfrmGlobalFields::SetMasked(bool masked)
{
    // The Tag is set before FillList, which reads it back through Masked to set up the model.
    acHide->setProperty("Tag", masked);
    acHide->setIcon(CatalogueIcon(TIconSet::Main, TdmStorage::EyeImageIndex(masked)));
    FillList();
}

// Returns false for a null database and on cancel, leaving the database unchanged in both cases.
// The guard is declared before the form, so it is released only after the form has been destroyed.
bool ExecuteGlobalFields(TPassFile* APassFile)
{
    if (!APassFile)
        return false;
    TModalDialogGuard modal;
    TfrmGlobalFields form(nullptr);
    form.LoadFrom(*APassFile);
    CenterOnMainForm(&form);
    if (form.exec() != QDialog::Accepted)
        return false;
    form.StoreTo(*APassFile);
    return true;
}

// The entry editor's list pages: the URLs and URL templates, the custom fields, the elements of
// an entry template, and the menu that inserts field placeholders into the command line.
#include "platform/flProductName.h"
#include "services/flNamedObjects.h"
#include "services/flUtilitiesForms.h"
#include "editor/flAddURLTemplate.h"
#include "editor/flCustomFieldEdit.h"
#include "editor/flEditorListViews.h"
#include "editor/flFieldListModel.h"
#include "editor/flNewModPassword.h"
#include "editor/flNewModPasswordFiles.h"
#include "editor/flNewModPasswordTans.h"

#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "services/_langman.h"
#include "services/flIconCatalogue.h"
#include "services/flTaskDialog.h"
#include "shell/flEditingSeams.h"

#include <QAction>
#include <QEvent>
#include <functional>
#include <QHeaderView>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {


// The caption and hint come from the language data by the action's name.
QAction* MakeAction(QObject* owner, QToolBar* bar, const char* name)
{
    auto* action = Make<QAction>(owner, name);
    // Without a tool bar the action is still made and returned, so callers connect it and set its
    // state in the same way.
    if (bar)
        bar->addAction(action);
    return action;
}

// Gives the row of the first index selectedRows() returns, or -1 for no list, no selection model
// or no selection. With several rows selected that need not be the topmost one, so code that acts
// on all of them has to walk selectedRows() itself.
int SelectedRow(const QTreeView* list)
{
    if (!list || !list->selectionModel())
        return -1;
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// The list must already have its model. A row outside 0 to rowCount() - 1 clears the selection
// instead of failing: with three rows, both -1 and 3 do so. Callers can therefore pass on the
// result of a RowOf lookup unchecked.
void SelectRow(QTreeView* list, int row)
{
    if (row < 0 || row >= list->model()->rowCount()) {
        list->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = list->model()->index(row, 0);
    // Sets the current index and the selection together. The Rows flag matters because
    // selectedRows(), which SelectedRow relies on, reports a row only when it is selected across
    // its columns.
    list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
}

// Runs a call whenever the watched window is shown (the read-only mode is set after the pages
// are loaded, so the action states are worked out again then).
class TShowWatcher : public QObject {
public:
    // The watched window becomes the parent, so the watcher is destroyed with it and needs no
    // owner of its own; eventFilter also uses the parent to recognise the window.
    TShowWatcher(QObject* watched, std::function<void()> onShow) : QObject(watched), FOnShow(std::move(onShow))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Event filters run before the window's own handler, so the call is made ahead of its
        // showEvent. Returning false lets the event go on as usual.
        if (watched == parent() && event->type() == QEvent::Show)
            FOnShow();
        return false;
    }

private:
    std::function<void()> FOnShow;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Building

void TfrmNewModPasswd::BuildListPages()
{
    // URLs
    QToolBar* urlBar = PageToolBar(tsURLs);
    // A non-null acAddURL is also the sign that the pages are built: UpdateListActions and
    // ReleaseListPages return early without it. From here until both field models exist nothing
    // may call UpdateListActions, because it uses those models without testing them.
    acAddURL = MakeAction(this, urlBar, "acAddURL");
    acEditURL = MakeAction(this, urlBar, "acEditURL");
    acDeleteURL = MakeAction(this, urlBar, "acDeleteURL");
    acClearURLs = MakeAction(this, urlBar, "acClearURLs");
    connect(acAddURL, &QAction::triggered, this, &TfrmNewModPasswd::acAddURLExecute);
    connect(acEditURL, &QAction::triggered, this, &TfrmNewModPasswd::acEditURLExecute);
    connect(acDeleteURL, &QAction::triggered, this, &TfrmNewModPasswd::acDeleteURLExecute);
    connect(acClearURLs, &QAction::triggered, this, &TfrmNewModPasswd::acClearURLsExecute);
    // A double click reaches the slot even when the action is disabled, so acEditURLExecute has to
    // repeat the read-only and selection tests itself.
    connect(lbURLs, &QListWidget::itemDoubleClicked, this, &TfrmNewModPasswd::acEditURLExecute);
    connect(lbURLs, &QListWidget::itemSelectionChanged, this, &TfrmNewModPasswd::UpdateListActions);
    // Whether the list can be cleared depends on its line count, which can change without a
    // selection change. These three signals cover lines added, lines taken out and the reset that
    // clear() causes.
    connect(lbURLs->model(), &QAbstractItemModel::rowsInserted, this, &TfrmNewModPasswd::UpdateListActions);
    connect(lbURLs->model(), &QAbstractItemModel::rowsRemoved, this, &TfrmNewModPasswd::UpdateListActions);
    connect(lbURLs->model(), &QAbstractItemModel::modelReset, this, &TfrmNewModPasswd::UpdateListActions);

    // Custom fields
    FFieldsModel = new TFieldListModel(TFieldListModel::lkCustomFields, this);
    // The lambda reads FReadOnly and FTempItem when it is called, not now, so the answer follows
    // values that are set after the pages are built.
    FFieldsModel->SetCheckAllowed([this] { return !FReadOnly && !(FTempItem && FTempItem->IsLink()); });
    // lvFields points to another view from here on. The connections to the view, its header and
    // its selection model must therefore come after this line, or they would be tied to the
    // replaced widget.
    lvFields = ReplaceListView(lvFields, FFieldsModel, QAbstractItemView::SingleSelection, false);
    QToolBar* fieldBar = PageToolBar(tsFields);
    acAddField = MakeAction(this, fieldBar, "acAddField");
    acEDitField = MakeAction(this, fieldBar, "acEDitField");
    acDeleteField = MakeAction(this, fieldBar, "acDeleteField");
    acFieldUp = MakeAction(this, fieldBar, "acFieldUp");
    acFieldDown = MakeAction(this, fieldBar, "acFieldDown");
    connect(acAddField, &QAction::triggered, this, &TfrmNewModPasswd::acAddFieldExecute);
    connect(acEDitField, &QAction::triggered, this, &TfrmNewModPasswd::acEDitFieldExecute);
    connect(acDeleteField, &QAction::triggered, this, &TfrmNewModPasswd::acDeleteFieldExecute);
    connect(acFieldUp, &QAction::triggered, this, &TfrmNewModPasswd::acFieldUpExecute);
    connect(acFieldDown, &QAction::triggered, this, &TfrmNewModPasswd::acFieldDownExecute);
    connect(lvFields, &QTreeView::doubleClicked, this, &TfrmNewModPasswd::acEDitFieldExecute);
    connect(lvFields->header(), &QHeaderView::sectionClicked, this, &TfrmNewModPasswd::lvFieldsColumnClick);
    // This connection belongs to the present selection model. Qt gives a view a new one whenever
    // setModel is called, so swapping the model later would mean connecting again.
    connect(lvFields->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmNewModPasswd::UpdateListActions);
    btnMaskField->setEnabled(true);
    connect(btnMaskField, &QToolButton::clicked, this, &TfrmNewModPasswd::btnMaskFieldClick);

    // Template elements
    FElementsModel = new TFieldListModel(TFieldListModel::lkElements, this);
    // Several elements can be selected at once, unlike the custom fields: acDeleteElementExecute
    // removes the whole selection, while edit and move work on the single row SelectedRow reports.
    lvElements = ReplaceListView(lvElements, FElementsModel, QAbstractItemView::ExtendedSelection, true);
    QToolBar* elementBar = PageToolBar(tsTemplate);
    popAdd = new QMenu(this);
    popAdd->setObjectName(QStringLiteral("popAdd"));
    btnAddElement = new QToolButton(this);
    btnAddElement->setObjectName(QStringLiteral("btnAddElement"));
    // A click opens the menu straight away. It has no entries of its own until aboutToShow runs
    // popAddPopup, which fills it each time.
    btnAddElement->setPopupMode(QToolButton::InstantPopup);
    btnAddElement->setMenu(popAdd);
    if (elementBar)
        elementBar->addWidget(btnAddElement);
    acEditElement = MakeAction(this, elementBar, "acEditElement");
    acDeleteElement = MakeAction(this, elementBar, "acDeleteElement");
    acElementUp = MakeAction(this, elementBar, "acElementUp");
    acElementDown = MakeAction(this, elementBar, "acElementDown");
    connect(popAdd, &QMenu::aboutToShow, this, &TfrmNewModPasswd::popAddPopup);
    connect(acEditElement, &QAction::triggered, this, &TfrmNewModPasswd::acEditElementExecute);
    connect(acDeleteElement, &QAction::triggered, this, &TfrmNewModPasswd::acDeleteElementExecute);
    connect(acElementUp, &QAction::triggered, this, &TfrmNewModPasswd::acElementUpExecute);
    connect(acElementDown, &QAction::triggered, this, &TfrmNewModPasswd::acElementDownExecute);
    connect(lvElements, &QTreeView::doubleClicked, this, &TfrmNewModPasswd::acEditElementExecute);
    connect(lvElements->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmNewModPasswd::UpdateListActions);
    btnMaskTemplates->setEnabled(true);
    connect(btnMaskTemplates, &QToolButton::clicked, this, &TfrmNewModPasswd::btnMaskTemplatesClick);

    // Field insertion: the right button of the command-line edit.
    pmInsertField = new QMenu(this);
    pmInsertField->setObjectName(QStringLiteral("pmInsertField"));
    connect(pmInsertField, &QMenu::aboutToShow, this, &TfrmNewModPasswd::pmInsertFieldPopup);
    connect(pmInsertField, &QMenu::triggered, this, &TfrmNewModPasswd::InsertFieldClick);
    acParamStrRightButton = edtParamStr->addAction(CatalogueIcon(TIconSet::Main, 62), QLineEdit::TrailingPosition);
    acParamStrRightButton->setObjectName(QStringLiteral("acParamStrRightButton"));
    connect(acParamStrRightButton, &QAction::triggered, this, &TfrmNewModPasswd::edtParamStrRightButtonClick);

    connect(PageControl1, &QTabWidget::currentChanged, this, &TfrmNewModPasswd::UpdateListActions);
    new TShowWatcher(this, [this] { UpdateListActions(); });
    // Gives the actions their first state. It has to follow the creation of all the actions and
    // both models, since it touches every one of them.
    UpdateListActions();
}

// Detaches the list pages from the form. The signals of these senders are cut first, so whatever
// they emit afterwards, including during the model change below, no longer reaches slots such as
// UpdateListActions. Before BuildListPages has run there is nothing to undo and it returns.
void TfrmNewModPasswd::ReleaseListPages()
{
    if (!acAddURL)
        return;
    for (QObject* sender : std::initializer_list<QObject*>{lbURLs, lbURLs->model(), lvFields->selectionModel(),
                                                           lvElements->selectionModel(), lvFields->header(),
                                                           PageControl1, popAdd, pmInsertField})
        if (sender)
            disconnect(sender, nullptr, this, nullptr);
    // The models are children of the form, not of the views. Taking them out here means neither
    // view still refers to its model when the form's children are destroyed, in whatever order
    // that happens.
    lvFields->setModel(nullptr);
    lvElements->setModel(nullptr);
}

// Loads a list only if there is an entry and the page's tab is visible; the list of a hidden tab
// is left as it was.
void TfrmNewModPasswd::LoadListPages()
{
    auto shown = [this](QWidget* page) { return PageControl1->isTabVisible(PageControl1->indexOf(page)); };
    if (FTempItem && shown(tsFields))
        LoadFieldList();
    if (FTempItem && shown(tsTemplate)) {
        if (dmStorage)
            dmStorage->UpdateEyeToolButton(btnMaskTemplates);
        LoadElementList();
    }
    // Both loaders already end with this call, but it is needed here for the case where neither
    // page was loaded.
    UpdateListActions();
}

// ---------------------------------------------------------------------------------------------
// Action states

void TfrmNewModPasswd::UpdateListActions()
{
    if (!acAddURL)
        return;
    // A link closes its custom fields to adding, editing, deleting and moving. The URL actions do
    // not depend on it.
    const bool link = FTempItem && FTempItem->IsLink();
    const bool writable = !FReadOnly;
    // In a QListWidget the current row can remain set after the line is deselected, so the current
    // row alone does not prove a selection.
    const bool urlSelected = lbURLs->currentRow() >= 0 && !lbURLs->selectedItems().isEmpty();
    acAddURL->setEnabled(writable);
    acEditURL->setEnabled(urlSelected && writable);
    acDeleteURL->setEnabled(urlSelected && writable);
    acClearURLs->setEnabled(lbURLs->count() > 0 && writable);

    const int fieldRow = SelectedRow(lvFields);
    const int fieldRows = FFieldsModel->rowCount();
    acAddField->setEnabled(writable && !link);
    acEDitField->setEnabled(fieldRow >= 0 && writable && !link);
    acDeleteField->setEnabled(fieldRow >= 0 && writable && !link);
    acFieldUp->setEnabled(fieldRow > 0 && !link);
    // The same limits as in MoveListField. With three rows, down is enabled for rows 0 and 1 and
    // up for rows 1 and 2; with a single row both are off.
    acFieldDown->setEnabled(fieldRow >= 0 && fieldRow < fieldRows - 1 && !link);

    const int elementRow = SelectedRow(lvElements);
    const int elementRows = FElementsModel->rowCount();
    acEditElement->setEnabled(elementRow >= 0);
    acDeleteElement->setEnabled(elementRow >= 0);
    acElementUp->setEnabled(elementRow > 0);
    acElementDown->setEnabled(elementRow >= 0 && elementRow < elementRows - 1);
}

// ---------------------------------------------------------------------------------------------
// URLs

void TfrmNewModPasswd::acAddURLExecute()
{
    if (FReadOnly || !FTempItem)
        return;
    // Starts from what the URL edit holds at this moment, which can differ from the entry's stored
    // URL; the stored one serves only when there is no edit.
    const QString start = edtURL ? edtURL->text() : FTempItem->GetURL();
    QString mask;
    // An empty mask counts as a cancel. A mask that is already in the list is dropped without a
    // message.
    if (!EditURLAssociation(start, mask) || mask.isEmpty())
        return;
    // The list box's own lookup ignores letter case.
    if (lbURLs->findItems(mask, Qt::MatchFixedString).isEmpty())
        lbURLs->addItem(mask);
    UpdateListActions();
}

void TfrmNewModPasswd::acEditURLExecute()
{
    QListWidgetItem* line = lbURLs->currentItem();
    if (FReadOnly || !line || !line->isSelected())
        return;
    // Cancelling and confirming an emptied text both return an empty string; only ok tells them
    // apart.
    bool ok = false;
    const QString text = QInputDialog::getText(this, siLang.Tx(QStringLiteral("txtEditURL")),
                                               siLang.Tx(QStringLiteral("txtURLTemplate")), QLineEdit::Normal, line->text(),
                                               &ok);
    if (!ok)
        return;
    lbURLs->setUpdatesEnabled(false);
    line->setText(text);
    lbURLs->setUpdatesEnabled(true);
}

void TfrmNewModPasswd::acDeleteURLExecute()
{
    if (FReadOnly || lbURLs->currentRow() < 0 || lbURLs->selectedItems().isEmpty())
        return;
    // takeItem hands ownership of the line to the caller, so it must be deleted here or it would
    // leak.
    delete lbURLs->takeItem(lbURLs->currentRow());
    UpdateListActions();
}

void TfrmNewModPasswd::acClearURLsExecute()
{
    if (FReadOnly)
        return;
    lbURLs->clear();
    UpdateListActions();
}

// ---------------------------------------------------------------------------------------------
// Custom fields

TPswField* TfrmNewModPasswd::SelectedField() const
{
    // With no selection SelectedRow gives -1 and that goes on to FieldAt, which therefore has to
    // accept it. Callers test the result for null.
    return FFieldsModel ? FFieldsModel->FieldAt(SelectedRow(lvFields)) : nullptr;
}

TPswField* TfrmNewModPasswd::SelectedElement() const
{
    return FElementsModel ? FElementsModel->FieldAt(SelectedRow(lvElements)) : nullptr;
}

void TfrmNewModPasswd::LoadFieldList()
{
    // Remembered as a pointer, not a row number, so that the same field can be found again
    // wherever it stands after the reload. Here it serves only for the lookup in RowOf.
    const TPswField* selected = SelectedField();
    FFieldsModel->SetMasked(btnMaskField->property("Tag").toInt() != 0);
    FFieldsModel->SetFields(FTempItem ? &FTempItem->GetFields() : nullptr);
    SelectRow(lvFields, FFieldsModel->RowOf(selected));
    UpdateListActions();
}

void TfrmNewModPasswd::UpdateFieldRow(int row)
{
    FFieldsModel->UpdateRow(row);
}

void TfrmNewModPasswd::StoreFieldRows()
{
    for (int row = 0; row < FFieldsModel->rowCount(); ++row)
        UpdateFieldRow(row);
}

void TfrmNewModPasswd::acAddFieldExecute()
{
    if (FReadOnly || !FTempItem || FTempItem->IsLink())
        return;
    // The editor works on a real field, so one is put into the entry's list before the dialog
    // opens. The model learns of it only after confirmation; on cancel the field is deleted again
    // and the view never showed it.
    TPswFields& fields = FTempItem->GetFields();
    TPswField* field = fields.Add();
    field->SetName(fields.GetUniqueItemName(siLang.Tx(QStringLiteral("txtNewFieldName"))));
    field->SetType_(ftPassword);
    if (ExecuteCustomFieldEditor(field)) {
        FFieldsModel->AppendRow(field);
        SelectRow(lvFields, FFieldsModel->RowOf(field));
    } else {
        fields.Delete(field->Index());
    }
    lvFields->setFocus();
    UpdateListActions();
}

void TfrmNewModPasswd::acEDitFieldExecute()
{
    TPswField* field = SelectedField();
    // The order of the tests matters: FTempItem is used only once a field is known to exist.
    // LoadFieldList gives the model no fields when there is no entry, so a selected field implies
    // one.
    if (FReadOnly || !field || FTempItem->IsLink())
        return;
    if (ExecuteCustomFieldEditor(field))
        UpdateFieldRow(FFieldsModel->RowOf(field));
    lvFields->setFocus();
}

void TfrmNewModPasswd::acDeleteFieldExecute()
{
    TPswField* field = SelectedField();
    if (FReadOnly || !field || FTempItem->IsLink())
        return;
    const QString text =
        siLang.Tx(QStringLiteral("txtDeleteField")).arg(field->Name());
    if (MessageDlg(this, fl::kProductName, text, TDialogIcon::Warning, tcbYes | tcbNo) != mrYes)
        return;
    // The model lets go of the row while the field still exists. Deleting the field first would
    // leave the model with a row for a destroyed object, and RowOf and Index() both need the
    // pointer.
    FFieldsModel->RemoveRow(FFieldsModel->RowOf(field));
    FTempItem->GetFields().Delete(field->Index());
    lvFields->setFocus();
    UpdateListActions();
}

// Moves the selected field one place and keeps it selected; both list pages use it. The delta must
// be -1 or +1, because the end checks allow for one step only. The limits are tested on view rows,
// while the move itself uses the field's own Index(), so an index of 2 with -1 becomes 1. The
// pointer taken before Reload finds the new row.
void TfrmNewModPasswd::MoveListField(QTreeView* list, TFieldListModel* model, TPswFields& fields, int delta)
{
    const int row = SelectedRow(list);
    if (row < 0 || (delta < 0 && row == 0) || (delta > 0 && row >= model->rowCount() - 1))
        return;
    TPswField* field = model->FieldAt(row);
    fields.Move(field->Index(), field->Index() + delta);
    model->Reload();
    SelectRow(list, model->RowOf(field));
    list->setFocus();
    UpdateListActions();
}

void TfrmNewModPasswd::acFieldUpExecute()
{
    if (FTempItem && !FTempItem->IsLink()) {
        MoveListField(lvFields, FFieldsModel, FTempItem->GetFields(), -1);
        LoadFieldList();
    }
}

void TfrmNewModPasswd::acFieldDownExecute()
{
    if (FTempItem && !FTempItem->IsLink()) {
        MoveListField(lvFields, FFieldsModel, FTempItem->GetFields(), +1);
        LoadFieldList();
    }
}

void TfrmNewModPasswd::lvFieldsColumnClick(int column)
{
    // Sorting gives the rows new places, so the selection is carried over by field.
    const TPswField* selected = SelectedField();
    FFieldsModel->SortByColumn(column);
    SelectRow(lvFields, FFieldsModel->RowOf(selected));
}

void TfrmNewModPasswd::btnMaskFieldClick()
{
    // The button's "Tag" property holds the mask state that LoadFieldList reads. A property never
    // set reads as 0, so clicks give 1, then 0, then 1 again. It must change before the reload, or
    // the list would show the old state.
    btnMaskField->setProperty("Tag", btnMaskField->property("Tag").toInt() != 0 ? 0 : 1);
    if (dmStorage)
        dmStorage->UpdateEyeToolButton(btnMaskField);
    LoadFieldList();
    if (lvFields->isEnabled() && lvFields->isVisible())
        lvFields->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Template elements

void TfrmNewModPasswd::LoadElementList()
{
    const TPswField* selected = SelectedElement();
    FElementsModel->SetMasked(btnMaskTemplates->property("Tag").toInt() != 0);
    // This page edits the list from Fields(), whereas the custom-field page uses GetFields();
    // adding, moving and deleting must stay with the same list as the loader.
    FElementsModel->SetFields(FTempItem ? &FTempItem->Fields() : nullptr);
    SelectRow(lvElements, FElementsModel->RowOf(selected));
    UpdateListActions();
}

void TfrmNewModPasswd::UpdateElementRow(int row)
{
    FElementsModel->UpdateRow(row);
}

bool TfrmNewModPasswd::IsFieldKindUsed(TFieldKind kind) const
{
    // Custom elements may occur any number of times; every other kind counts as used once a row of
    // the model has it, and popAddPopup then disables its menu entry.
    if (kind == fkCustom)
        return false;
    for (int row = 0; row < FElementsModel->rowCount(); ++row)
        if (const TPswField* f = FElementsModel->FieldAt(row); f && f->Kind() == kind)
            return true;
    return false;
}

void TfrmNewModPasswd::popAddPopup()
{
    // Rebuilt at each opening, so the enabled states match the present elements and the captions
    // are asked for afresh.
    popAdd->clear();
    // Relies on the kinds being numbered without gaps from fkCustom to fkTags. A kind added
    // outside that range would not be offered.
    for (int k = fkCustom; k <= fkTags; ++k) {
        const auto kind = TFieldKind(k);
        QAction* item = popAdd->addAction(CatalogueIcon(TIconSet::Main, TdmStorage::FieldKindToImageIndex(kind)),
                                          FieldKindText(kind));
        item->setData(k);
        item->setEnabled(!IsFieldKindUsed(kind));
        connect(item, &QAction::triggered, this, [this, kind] { AddElementClick(kind); });
    }
}

void TfrmNewModPasswd::AddElementClick(TFieldKind kind)
{
    if (!FTempItem)
        return;
    TPswFields& fields = FTempItem->Fields();
    TPswField* field = fields.Add();
    field->SetKind(kind);
    // Only a custom element is given a name here, made unique within the list; importance starts
    // with the value "1". As with custom fields, the model gets its row only after the editor is
    // confirmed.
    if (kind == fkCustom)
        field->SetName(fields.GetUniqueItemName(siLang.Tx(QStringLiteral("txtFieldName"))));
    else if (kind == fkImportance)
        field->SetValue(QStringLiteral("1"));
    if (ExecuteCustomFieldEditor(field)) {
        FElementsModel->AppendRow(field);
        SelectRow(lvElements, FElementsModel->RowOf(field));
    } else {
        fields.Delete(field->Index());
    }
    lvElements->setFocus();
    UpdateListActions();
}

void TfrmNewModPasswd::acEditElementExecute()
{
    TPswField* field = SelectedElement();
    if (!field)
        return;
    // Painting stays off while the editor is open. Any return added before it is switched on again
    // would leave the list frozen.
    lvElements->setUpdatesEnabled(false);
    if (ExecuteCustomFieldEditor(field))
        UpdateElementRow(FElementsModel->RowOf(field));
    lvElements->setUpdatesEnabled(true);
    lvElements->setFocus();
}

void TfrmNewModPasswd::acDeleteElementExecute()
{
    if (SelectedRow(lvElements) < 0)
        return;
    if (MessageDlg(this, fl::kProductName, siLang.Tx(QStringLiteral("txtDeleteFields")),
                   TDialogIcon::Warning, tcbYes | tcbNo) != mrYes)
        return;
    // The row numbers are copied first, because removing rows changes the selection being read.
    QList<int> rows;
    for (const QModelIndex& index : lvElements->selectionModel()->selectedRows())
        rows << index.row();
    // Going from the highest row down keeps the remaining numbers valid. For rows 1 and 3, row 3
    // goes first and 1 is still right; the other way round, the old row 3 would have become row 2
    // and the wrong element would go.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        // Must be fetched before RemoveRow, after which this row number refers to another element
        // or none.
        TPswField* field = FElementsModel->FieldAt(row);
        FElementsModel->RemoveRow(row);
        if (field)
            FTempItem->Fields().Delete(field->Index());
    }
    lvElements->setFocus();
    UpdateListActions();
}

void TfrmNewModPasswd::acElementUpExecute()
{
    if (FTempItem) {
        MoveListField(lvElements, FElementsModel, FTempItem->Fields(), -1);
        LoadElementList();
    }
}

void TfrmNewModPasswd::acElementDownExecute()
{
    if (FTempItem) {
        MoveListField(lvElements, FElementsModel, FTempItem->Fields(), +1);
        LoadElementList();
    }
}

void TfrmNewModPasswd::btnMaskTemplatesClick()
{
    btnMaskTemplates->setProperty("Tag", btnMaskTemplates->property("Tag").toInt() != 0 ? 0 : 1);
    if (dmStorage)
        dmStorage->UpdateEyeToolButton(btnMaskTemplates);
    LoadElementList();
    if (lvElements->isEnabled() && lvElements->isVisible())
        lvElements->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Field insertion

void TfrmNewModPasswd::edtParamStrRightButtonClick()
{
    // The menu opens at the lower edge, 20 scaled pixels in from the right. With a width of 300
    // and a scale of 1.5 that is x = 270.
    const QPoint at(edtParamStr->width() - qRound(20 * FScale), edtParamStr->height());
    pmInsertField->popup(edtParamStr->mapToGlobal(at));
}

void TfrmNewModPasswd::pmInsertFieldPopup()
{
    pmInsertField->clear();
    if (!FTempItem)
        return;
    auto add = [this](const QIcon& icon, const QString& caption, const QString& hint) {
        QAction* item = pmInsertField->addAction(icon, caption);
        item->setToolTip(hint);
        item->setStatusTip(hint);
        // InsertFieldClick inserts this data, not the caption, so the placeholder must be stored
        // here for the entry to have any effect.
        item->setData(hint);
        return item;
    };
    const TInfoClass kind = FTempItem->InfoClass();
    if (kind == icPassword || kind == icRDP || kind == icCustom) {
        add(CatalogueIcon(TIconSet::Main, 61), FieldKindText(fkUser), QStringLiteral("<USER>"));
        add(CatalogueIcon(TIconSet::Main, 60), FieldKindText(fkPass), QStringLiteral("<PASS>"));
    }
    for (const auto& f : FTempItem->Fields()) {
        if (f->Kind() != fkCustom)
            continue;
        // Only the listed types can be inserted. The break leaves just the switch and goes on to
        // add the entry, while the continue skips to the next field; a new type is left out until
        // it is named here.
        switch (f->Type_()) {
        case ftText: case ftPassword: case ftMemo: case ftEmail: case ftURL: case ftIBAN: case ftProtected: break;
        default: continue;
        }
        // Outside password entries the caption goes through DataModuleText, but the placeholder
        // keeps the raw name: a field named Port always gives <Port>.
        const QString caption = kind == icPassword ? f->Name() : DataModuleText(f->Name());
        QAction* item = add(CatalogueIcon(TIconSet::Main, 62), caption, u'<' + f->Name() + u'>');
        // A field without a value stays visible in the menu but cannot be chosen.
        item->setEnabled(FieldHasValue(*f));
    }
}

void TfrmNewModPasswd::InsertFieldClick(QAction* item)
{
    if (!item || PageControl1->currentWidget() != tsAdditional || edtParamStr->isReadOnly())
        return;
    // Replaces the selection, or goes in at the caret.
    edtParamStr->insert(item->data().toString());
}

// Refreshes texts after a language change without resetting the models, so views read headers and
// cells again and keep their selection. Models that do not exist yet are skipped.
void TfrmNewModPasswd::UpdateListTexts()
{
    // The models read their headers and a few cell texts from the language data.
    for (QAbstractItemModel* model : std::initializer_list<QAbstractItemModel*>{FFieldsModel, FElementsModel,
                                                                                FTansModel, FHistoryModel}) {
        if (!model)
            continue;
        if (model->columnCount() > 0)
            emit model->headerDataChanged(Qt::Horizontal, 0, model->columnCount() - 1);
        // An empty model has no valid corner indexes to report. With three rows and two columns
        // the range runs from (0, 0) to (2, 1).
        if (model->rowCount() > 0 && model->columnCount() > 0)
            emit model->dataChanged(model->index(0, 0),
                                    model->index(model->rowCount() - 1, model->columnCount() - 1));
    }
    EditorFilePages(*this).UpdateTexts();
    // Comes last because the widths depend on the header texts just announced.
    for (QTreeView* list : {lvTANs, lvHistory})
        if (list)
            FitColumnsToHeaders(list);
}

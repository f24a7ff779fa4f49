/*
 * Converts entries to another kind by way of one scratch entry, FTempItem. While the dialog is
 * open, the chosen kind and template shape the scratch entry, and its field names become the
 * choices in the mapping grid. OK runs through done into ConvertItems, which has ConvertOne
 * rebuild the scratch entry for each source entry, sends it to the server if there is one, and
 * only then assigns it to the real entry. ExecuteChangeType wraps this with the server locks,
 * which must be held before the dialog opens and are released on every way out.
 */
#include "editor/flChangeType.h"
#include "editor/flServerCopy.h"

#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "shell/flShellInterfaces.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

using namespace fl;

namespace {
std::function<void(TfrmChangeType&)> GChangeTypeShownHook;


// Value cells edit through a combo box offering the new kind's field names.
QString DisplayFieldName(const QString& name);

// Each value cell holds two things: the display role has the text to show, and Qt::UserRole has
// the field's own name. ConvertOne reads only the second, so an edit must keep both in step.
class TPickListDelegate : public QStyledItemDelegate {
public:
    explicit TPickListDelegate(TfrmChangeType* form) : QStyledItemDelegate(form), FForm(form) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // The edit triggers are on for the whole grid; a null editor keeps the column of old names
        // from being changed.
        if (index.column() != 1)
            return nullptr;
        // Standard names are shown as their texts; the field's own name travels along.
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        // The blank first choice is how a mapping is taken back: it stores an empty name, and
        // ConvertOne skips such a row.
        box->addItem(QString(), QString());
        // The list is read each time an editor opens, so it follows the kind and template chosen
        // at that moment.
        for (const QString& name : FForm->PickList())
            box->addItem(DisplayFieldName(name), name);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        // A name typed by hand is not among the items, so it is put back as plain text.
        const int i = box->findData(index.data(Qt::UserRole).toString());
        if (i >= 0)
            box->setCurrentIndex(i);
        else
            box->setCurrentText(index.data().toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        const QString text = box->currentText().trimmed();
        // Qt::MatchFixedString ignores case, so typing "card holder" picks an item shown as "Card
        // Holder" and stores that item's own field name. Text that fits no item is stored as the
        // name itself.
        const int i = box->findText(text, Qt::MatchFixedString);
        const QString name = i >= 0 ? box->itemData(i).toString() : text;
        model->setData(index, i >= 0 ? box->itemText(i) : text);
        model->setData(index, name, Qt::UserRole);
    }

private:
    TfrmChangeType* FForm;
};

// Sorting without regard to case puts equal names side by side, so comparing with the last one
// kept is enough. "Pin", "", "Code", "PIN" gives "Code" and one spelling of the pin; empty names
// are dropped.
QStringList SortedUnique(QStringList names)
{
    names.sort(Qt::CaseInsensitive);
    QStringList result;
    for (const QString& name : names)
        if (!name.isEmpty() && (result.isEmpty() || result.last().compare(name, Qt::CaseInsensitive) != 0))
            result << name;
    return result;
}

// Both ends of the range count as no expiry: values below 1, such as 0, and values from 2147483647
// up.
bool HasNoExpiry(TDateTime value) { return value < 1 || value >= 2147483647.0; }

// Does nothing when the entry has no field of that name, so the rules in ConvertOne need not check
// which fields the new kind brought along.
void SetFieldValue(TInfo2Item& entry, const char* name, const QString& value)
{
    if (TPswField* field = entry.Fields().Find(QString::fromLatin1(name)))
        field->SetValue(value);
}

// Without dmStorage the name is shown as it is.
QString DisplayFieldName(const QString& name)
{
    return dmStorage ? dmStorage->TranslateOrDefault(name) : name;
}
} // namespace

void SetChangeTypeShownHook(std::function<void(TfrmChangeType&)> hook) { GChangeTypeShownHook = std::move(hook); }

// The list must not be empty, since its first entry is read at once for the kind, the icon and the
// folder; ExecuteChangeType turns an empty list away before it gets here.
TfrmChangeType::TfrmChangeType(IEntryEditingView* view, std::vector<TInfo2Item*> items, QWidget* parent)
    : QDialog(parent), FCurrentFrame(view), FItems(std::move(items))
{
    setObjectName(QStringLiteral("frmChangeType"));
    setProperty("HelpKeyword", QStringLiteral("change-entry-type"));
    TInfo2Item* first = FItems.front();
    // The scratch entry knows the first entry's folder (for its keys) without being listed in it.
    FTempItem = std::make_unique<TInfo2Item>(first->Collection());
    FTempItem->SetHash(first->Hash());

    auto* grid = new QGridLayout;
    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    lblDescription = new QLabel(this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblType = new QLabel(this);
    lblType->setObjectName(QStringLiteral("lblType"));
    cbNewType = new QComboBox(this);
    cbNewType->setObjectName(QStringLiteral("cbNewType"));
    cbTemplates = new QComboBox(this);
    cbTemplates->setObjectName(QStringLiteral("cbTemplates"));
    vleFieldNames = new QTableWidget(0, 2, this);
    vleFieldNames->setObjectName(QStringLiteral("vleFieldNames"));
    vleFieldNames->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    vleFieldNames->verticalHeader()->hide();
    vleFieldNames->setItemDelegate(new TPickListDelegate(this));
    // With every trigger on, a cell opens its combo box as soon as it is selected; the old names
    // stay closed because their items lose the editable flag below.
    vleFieldNames->setEditTriggers(QAbstractItemView::AllEditTriggers);
    grid->addWidget(imgIcon, 0, 0, 2, 1);
    grid->addWidget(lblDescription, 0, 1, 1, 2);
    auto* lblCurrentType = new QLabel(this);
    lblCurrentType->setObjectName(QStringLiteral("lblCurrentType"));
    grid->addWidget(lblCurrentType, 1, 1);
    grid->addWidget(lblType, 1, 2);
    auto* lblConvertTo = new QLabel(this);
    lblConvertTo->setObjectName(QStringLiteral("lblConvertTo"));
    lblConvertTo->setBuddy(cbNewType);
    grid->addWidget(lblConvertTo, 2, 1);
    grid->addWidget(cbNewType, 2, 2);
    grid->addWidget(cbTemplates, 3, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    auto* lblAssociate = new QLabel(this);
    lblAssociate->setObjectName(QStringLiteral("lblAssociate"));
    layout->addWidget(lblAssociate);
    layout->addWidget(vleFieldNames, 1);
    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Filling.
    if (FItems.size() == 1) {
        imgIcon->setPixmap(view->imlMainLarge(InfoClassToImageIndex(first->InfoClass())).pixmap(32, 32));
    } else {
        // The size is 36 pixels at 96 dpi and grows with the screen: at 144 dpi it is 36 * 144 /
        // 96 = 54.
        const int side = qRound(36 * logicalDpiX() / 96.0);
        imgIcon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogListView).pixmap(side, side));
    }
    // One entry of a different kind is enough to set the flag, and UpdateTexts then shows the text
    // for several types instead of the first entry's kind.
    for (const TInfo2Item* item : FItems)
        FMultiTypes = FMultiTypes || item->InfoClass() != first->InfoClass();

    QStringList names;
    for (const TInfo2Item* item : FItems)
        for (const auto& field : item->Fields())
            names << field->Name();
    // The grid has one row for each distinct name over all the entries, so a single mapping serves
    // every entry that has the field.
    names = SortedUnique(names);
    vleFieldNames->setRowCount(static_cast<int>(names.size()));
    for (int row = 0; row < names.size(); ++row) {
        auto* key = new QTableWidgetItem(DisplayFieldName(names[row]));
        // The shown text may be a translation, which Find could not look up, so the field's own
        // name is stored beside it.
        key->setData(Qt::UserRole, names[row]);
        key->setFlags(key->flags() & ~Qt::ItemIsEditable);
        vleFieldNames->setItem(row, 0, key);
        auto* value = new QTableWidgetItem(QString());
        value->setData(Qt::UserRole, QString());
        vleFieldNames->setItem(row, 1, value);
    }

    // ChosenKind casts the list index straight back to TInfoClass, so the kinds must be added in
    // enum order, without gaps.
    for (int kind = icPassword; kind <= icCustom; ++kind)
        cbNewType->addItem(view->imlMainSmall(InfoClassToImageIndex(static_cast<TInfoClass>(kind))),
                           InfoClassToStr(static_cast<TInfoClass>(kind)));
    // A kind after icCustom has no item in the list. The box then starts with nothing selected,
    // and OK stays off until a kind is picked.
    cbNewType->setCurrentIndex(first->InfoClass() <= icCustom ? first->InfoClass() : -1);
    // The item carries the template's FingerPrint, not a pointer; ChosenTemplate uses it to find
    // the template again.
    if (TPassFile* db = view->WorkingFile())
        for (const auto& templ : db->InfoTemplates())
            cbTemplates->addItem(view->imlMainSmall(GetEntryImageIndex(db, *templ)), templ->ID(),
                                 templ->FingerPrint());
    if (cbTemplates->count() > 0)
        cbTemplates->setCurrentIndex(0);
    // The handlers are connected after the boxes are filled, so filling does not set them off. The
    // one direct call of cbNewTypeChange then brings the scratch entry, the template box and the
    // OK button into line.
    connect(cbNewType, &QComboBox::currentIndexChanged, this, [this] { cbNewTypeChange(); });
    connect(cbTemplates, &QComboBox::currentIndexChanged, this, [this] { cbTemplatesChange(); });
    cbNewTypeChange();
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TfrmChangeType::UpdateTexts()
{
    const TInfo2Item* first = FItems.front();
    const qint64 n = qint64(FItems.size());
    lblDescription->setText(n == 1 ? first->ID()
                                   : ChooseCountForms(siLang.Tx(QStringLiteral("txtObjects")), {n}).arg(n));
    lblType->setText(FMultiTypes ? siLang.Tx(QStringLiteral("txtMultipleTypes")) : InfoClassToStr(first->InfoClass()));
    // The texts are replaced in place, so the selected kind stays selected when the language
    // changes.
    for (int kind = icPassword; kind <= icCustom && kind < cbNewType->count(); ++kind)
        cbNewType->setItemText(kind, InfoClassToStr(static_cast<TInfoClass>(kind)));
}

TfrmChangeType::~TfrmChangeType() = default;

// With nothing selected the index is -1 and the result is not a real kind, so code that relies on
// it has to look at the index as well.
TInfoClass TfrmChangeType::ChosenKind() const { return static_cast<TInfoClass>(cbNewType->currentIndex()); }

// The template is looked up afresh on each call. The result is null when there is no working file,
// nothing is selected or no template has that FingerPrint any more; otherwise it points into the
// database's own list and must not be deleted.
const TInfo2Item* TfrmChangeType::ChosenTemplate() const
{
    TPassFile* db = FCurrentFrame->WorkingFile();
    if (!db || cbTemplates->currentIndex() < 0)
        return nullptr;
    const QString finger = cbTemplates->currentData().toString();
    for (const auto& templ : db->InfoTemplates())
        if (templ->FingerPrint() == finger)
            return templ.get();
    return nullptr;
}

void TfrmChangeType::cbNewTypeChange()
{
    const TInfoClass kind = ChosenKind();
    // Nothing is rebuilt when the scratch entry already has this kind. Otherwise its fields are
    // cleared before the kind is set, so that names of the former kind do not linger in the pick
    // list.
    if (cbNewType->currentIndex() >= 0 && kind != FTempItem->InfoClass()) {
        FTempItem->Fields().Clear();
        FTempItem->SetInfoClass(kind);
        // The template box usually has a selection already and sends no signal here, so the
        // template has to be applied by a direct call.
        if (kind == icCustom)
            cbTemplatesChange();
    }
    cbTemplates->setEnabled(kind == icCustom);
    cbTemplates->setVisible(kind == icCustom);
    UpdateConvertButton();
}

void TfrmChangeType::cbTemplatesChange()
{
    // The template goes onto the scratch entry because that is where PickList reads the names to
    // offer.
    if (const TInfo2Item* templ = ChosenTemplate())
        FTempItem->ApplyTemplate(*templ);
    UpdateConvertButton();
}

// OK needs a selected kind other than the first entry's and, for icCustom, a template that can
// still be found. Every handler that changes one of these choices has to end here.
void TfrmChangeType::UpdateConvertButton()
{
    const TInfoClass kind = ChosenKind();
    bool enabled = cbNewType->currentIndex() >= 0 && kind != FItems.front()->InfoClass();
    if (kind == icCustom)
        enabled = enabled && ChosenTemplate() != nullptr;
    btnOK->setEnabled(enabled);
}

QStringList TfrmChangeType::PickList() const
{
    QStringList names;
    for (const auto& field : FTempItem->Fields())
        names << field->Name();
    return SortedUnique(names);
}

// Writes the shown text and the stored name together, as the delegate does after an edit. An empty
// newName takes the mapping back, as ConvertOne then skips the row.
bool TfrmChangeType::SetMapping(const QString& oldName, const QString& newName)
{
    for (int row = 0; row < vleFieldNames->rowCount(); ++row)
        if (vleFieldNames->item(row, 0)->data(Qt::UserRole).toString().compare(oldName, Qt::CaseInsensitive) == 0) {
            vleFieldNames->item(row, 1)->setText(DisplayFieldName(newName));
            vleFieldNames->item(row, 1)->setData(Qt::UserRole, newName);
            return true;
        }
    return false;
}

// Builds the converted form of entry in FTempItem and leaves entry itself alone, so a refused
// update costs nothing. The order matters: first a full copy, then the new kind, then the fixed
// rules for that kind, and last the mappings from the grid.
void TfrmChangeType::ConvertOne(TInfo2Item& entry, TInfoClass kind, const TInfo2Item* templ)
{
    TInfo2Item& temp = *FTempItem;
    TPassFile* db = FCurrentFrame->WorkingFile();
    temp.Assign(entry);
    temp.SetInfoClass(kind);
    // An image set specially for the entry is kept. For the others the default is applied after
    // SetInfoClass, when the scratch entry already has its new kind.
    if (!entry.ImageCustom())
        ApplyDefaultImageIndex(temp);
    // One reading of the clock serves both dates, so they come out identical.
    const TDateTime now = Now();
    temp.SetCDate(now);
    temp.SetLastAccessed(now);
    temp.HistoryItems().Clear();
    SetEntryAuthorAndDate(db, temp);

    // These come from the source entry, because several kinds keep them in custom fields with
    // names of their own.
    const QString login = entry.GetLogin(), pass = entry.GetPass(), url = entry.GetURL();
    switch (kind) {
    case icPassword: {
        // Visible fields are carried; a hidden field is carried as a visible one when it holds a
        // value (a banking card's PIN would be lost otherwise); empty hidden fields are dropped.
        const bool keepNames = entry.InfoClass() == icPassword || entry.InfoClass() == icEncryptedFile;
        temp.Fields().Clear();
        for (const auto& field : entry.Fields()) {
            if (!field->Visible() && field->GetValue().isEmpty())
                continue;
            TPswField* copy = temp.Fields().Add();
            copy->Assign(*field);
            copy->SetVisible(true);
            if (!keepNames)
                copy->SetName(DisplayFieldName(field->Name()));
        }
        break;
    }
    case icCreditCard:
        SetFieldValue(temp, "IDS_CardType", QStringLiteral("0"));
        SetFieldValue(temp, "IDS_CardHolder", login);
        SetFieldValue(temp, "IDS_CardNumber", pass);
        SetFieldValue(temp, "IDS_CardURL", url);
        // A card has to show an expiry month, so an entry without one gets a date twelve months
        // from today. Converted on 15 March 2024 it expires on 15 March 2025, and the field reads
        // "03/2025". An expiry that is already set is kept and written the same way.
        if (HasNoExpiry(entry.EDate()))
            temp.SetEDate(IncMonth(Date(), 12));
        SetFieldValue(temp, "IDS_CardExpires",
                      DateTimeToQDateTime(temp.EDate()).date().toString(QStringLiteral("MM'/'yyyy")));
        break;
    case icLicense:
        SetFieldValue(temp, "IDS_LicenseUserName", login);
        SetFieldValue(temp, "IDS_LicensePassword", pass);
        SetFieldValue(temp, "IDS_LicenseURL", url);
        break;
    case icIdentity:
        SetFieldValue(temp, "IDS_IdentityName", login);
        SetFieldValue(temp, "IDS_IdentityWebsite", url);
        break;
    case icInformation:
        SetFieldValue(temp, "IDS_InformationText", entry.GetComment());
        break;
    case icECCard:
        SetFieldValue(temp, "IDS_ECHolder", login);
        break;
    case icRDP:
    case icPuTTy:
    case icTeamViewer: {
        const int at = url.indexOf(QStringLiteral("://"));
        if (at >= 0)
            temp.SetURL(url.mid(at + 3));
        break;
    }
    case icCustom:
        if (templ) {
            temp.SetInfoTemplate(templ->FingerPrint());
            temp.SetImageIndex(templ->ImageIndex());
            temp.SetImageCustom(templ->ImageCustom());
            temp.SetImageName(templ->ImageName());
            temp.Fields().Clear();
            // Custom fields are taken over with the template's values as their defaults. The
            // standard fields only fill gaps, so a user name, password or comment the entry
            // already has wins over the template's.
            for (const auto& field : templ->Fields()) {
                const QString value = field->GetValue();
                switch (field->Kind()) {
                case fkCustom: {
                    // The fields were cleared just above, so this finds something only when the
                    // template has two fields of the same name; the later one then overwrites the
                    // earlier.
                    TPswField* target = temp.Fields().Find(field->Name());
                    if (!target)
                        target = temp.Fields().Add();
                    target->Assign(*field);
                    target->SetValue(value); // protected with this entry's key
                    break;
                }
                case fkUser:
                    if (temp.GetLogin().isEmpty())
                        temp.SetLogin(value);
                    break;
                case fkPass:
                    if (temp.GetPass().isEmpty())
                        temp.SetPass(value);
                    break;
                case fkURL:
                    if (temp.GetURL().isEmpty())
                        temp.SetURL(value);
                    break;
                case fkComments:
                    if (temp.GetComment().isEmpty())
                        temp.SetComment(value);
                    break;
                case fkCategory:
                    // The category, like the tags below, is read from the template itself and not
                    // from the field's value.
                    if (temp.Category().isEmpty())
                        temp.SetCategory(templ->Category());
                    break;
                case fkTags:
                    if (temp.Tags().isEmpty())
                        temp.SetTags(templ->Tags());
                    break;
                default:
                    break;
                }
            }
        }
        break;
    default:
        break;
    }

    // The mappings come after the fixed rules, so a value the user mapped can replace one a rule
    // put there.
    for (int row = 0; row < vleFieldNames->rowCount(); ++row) {
        const QString target = vleFieldNames->item(row, 1)->data(Qt::UserRole).toString().trimmed();
        if (target.isEmpty())
            continue;
        // The rows were gathered from all the entries, so this entry may well lack the field.
        const TPswField* source = entry.Fields().Find(vleFieldNames->item(row, 0)->data(Qt::UserRole).toString());
        if (!source)
            continue;
        TPswField* field = temp.Fields().Find(target);
        if (!field) {
            // Only a password entry can gain a field under a name it does not have yet; for the
            // other kinds the row is passed over.
            if (kind != icPassword)
                continue;
            field = temp.Fields().Add();
            field->SetName(target);
        }
        if (kind == icCustom) {
            field->SetValue(source->GetValue());
        } else {
            field->Assign(*source);
            field->SetValue(source->GetValue());
        }
    }
}

bool TfrmChangeType::ConvertItems(IManager* manager)
{
    const TInfoClass kind = ChosenKind();
    const TInfo2Item* templ = kind == icCustom ? ChosenTemplate() : nullptr;
    const bool server = FCurrentFrame->IsServerDatabase();
    const TCurFile& cur = FCurrentFrame->CurrentFile();
    bool all = true;
    for (TInfo2Item* entry : FItems) {
        // This check is also what makes a second try work: entries converted the first time now
        // have the chosen kind and are skipped.
        if (entry->InfoClass() == kind)
            continue;
        ConvertOne(*entry, kind, templ);
        if (server) {
            if (!manager)
                return false;
            // After a reconnect the entry may have changed on the server: its copy is read first.
            const TServerCopyStep step = ReadServerCopyFirst(this, manager, cur, *entry, *FTempItem);
            // A closed question stops the whole run, while a refused update below only skips its
            // own entry.
            if (step == TServerCopyStep::StayOpen)
                return false;
            if (step == TServerCopyStep::Send && !manager->UpdateItem(cur, FTempItem.get())) {
                MessageDlg(this, siLang.Tx(QStringLiteral("txtUpdateError")),
                           ServerFailureText(manager, siLang.Tx(QStringLiteral("txtEntryNotChanged"))
                                                          .arg(entry->ID())),
                           TDialogIcon::Warning);
                // The entry is passed over before the Assign below and so stays as it was, and the
                // loop goes on. If the second of three is refused, the first and third are
                // converted, the result is false, and only the second is left for another try.
                all = false;
                continue;
            }
        }
        entry->Assign(*FTempItem);
        FConverted = true;
    }
    return all;
}

void TfrmChangeType::done(int result)
{
    if (result == QDialog::Accepted) {
        // The entries are converted with the dialog open: one the server refused, or a question
        // closed, leaves the choices here to try again; those converted are not touched again.
        try {
            if (!ConvertItems(FCurrentFrame->IsServerDatabase() ? EditingManager() : nullptr))
                return;
        } catch (...) {
            // An exception must not travel through Qt's event loop. It is kept here, the dialog
            // closes as rejected, and ExecuteChangeType raises it again after exec has returned.
            FFailure = std::current_exception();
            result = QDialog::Rejected;
        }
    }
    QDialog::done(result);
}

bool ExecuteChangeType(IEntryEditingView* view, const std::vector<TInfo2Item*>& items)
{
    if (items.empty() || !view)
        return false;
    const bool server = view->IsServerDatabase();
    IManager* manager = server ? EditingManager() : nullptr;
    std::vector<TInfo2Item*> locked;
    // Unlocks whatever is in the list when it goes out of scope. The list is held by reference and
    // filled later, so if the third of three locks fails, the first two are released as EAbort
    // leaves the function.
    struct TUnlock {
        IManager* Manager;
        const TCurFile& File;
        std::vector<TInfo2Item*>& Items;
        ~TUnlock()
        {
            for (TInfo2Item* item : Items)
                Manager->UnlockItem(File, item);
        }
    };
    std::unique_ptr<TUnlock> unlock;
    if (server) {
        if (!manager)
            return false;
        // Made only once the manager is known to exist, since the destructor uses it without a
        // check. A local database gets no such object and takes no locks.
        unlock.reset(new TUnlock{manager, view->CurrentFile(), locked});
        for (TInfo2Item* item : items) {
            if (!manager->LockItem(view->CurrentFile(), item))
                throw EAbort();
            locked.push_back(item);
        }
    }
    // Locals are destroyed in reverse order: the form first, then this guard, and the locks last,
    // so the entries stay locked for as long as the form lives.
    TModalDialogGuard guard;
    TfrmChangeType form(view, items, view->ViewWidget() ? view->ViewWidget()->window() : nullptr);
    // A zero timer fires only once exec has its event loop running. The hook is tested again
    // inside because it may have been taken away in the meantime.
    if (GChangeTypeShownHook)
        QTimer::singleShot(0, &form, [&form] {
            if (GChangeTypeShownHook)
                GChangeTypeShownHook(form);
        });
    const bool accepted = form.exec() == QDialog::Accepted;
    if (form.FFailure)
        std::rethrow_exception(form.FFailure);
    // Entries converted before a refusal stay converted, also when the dialog is then cancelled.
    return accepted || form.FConverted;
}

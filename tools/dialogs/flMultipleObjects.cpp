/*
 * Edits the common properties of several entries or folders in one dialog. ExecuteMultipleObjects
 * locks the items on a server database, loads them into the form, runs it and on OK writes the
 * values back, with the unlocking tied to the end of the function. LoadFromItems shows a value the
 * items share and a "Multiple ..." text where they differ. SaveToItems recognises those texts, or
 * the flags for icon and expiry date, and leaves such properties of the items alone.
 */
#include "tools/dialogs/flMultipleObjects.h"

#include "tools/dialogs/flToolDialogCommon.h"

#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "services/_langman.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryFileSeams.h"
#include "shell/flShellInterfaces.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tooldialogs;

namespace {
// These texts are shown and also tested: SaveToItems takes a field that still holds its text as
// untouched. Loading and saving must therefore use the same constants.
const QString strSMultipleTypes = QStringLiteral("Multiple types");
const QString strSMultipleCategories = QStringLiteral("Multiple categories");
const QString strSMultipleImportances = QStringLiteral("Multiple importances");
const QString strSMultipleComments = QStringLiteral("Multiple comments");
const QString strSMultipleTags = QStringLiteral("Multiple tags");
const QString strSMultipleURLs = QStringLiteral("Multiple URLs");
const QString strSMultipleExpiry = QStringLiteral("Multiple expiry dates");
// Stands for an entry that does not expire; UpdateExpiryLabel shows this value and anything above
// it as "Never".
constexpr TDateTime kNever = 2147483647.0;

// Whether any item after the first differs from the first in the value.
template <typename F>
bool Differs(const std::vector<TInfo2Item*>& items, F value)
{
    // Comparing with the first item is enough to find any difference. With one item or none the
    // loop does not run and the answer is false.
    for (size_t i = 1; i < items.size(); ++i)
        if (!(value(*items[i]) == value(*items[0])))
            return true;
    return false;
}
} // namespace

// Empty unless somebody sets it, and then the real date is used. Returned by reference so that it
// can be assigned.
std::function<TDateTime()>& TfrmMultipleObjects::TodayProbe()
{
    static std::function<TDateTime()> probe;
    return probe;
}

// When set, it is called with the loaded form in place of exec, and its result is treated like the
// dialog's.
std::function<int(TfrmMultipleObjects&)>& TfrmMultipleObjects::RunProbe()
{
    static std::function<int(TfrmMultipleObjects&)> probe;
    return probe;
}

TfrmMultipleObjects::TfrmMultipleObjects(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMultipleObjects"));
    setWindowTitle(QStringLiteral("Multiple Objects Properties"));
    setProperty("HelpKeyword", QStringLiteral("multiple-objects"));
    resize(520, 480);
    auto* layout = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setToolTip(QStringLiteral("Change icon"));
    imgIcon->setFixedSize(40, 40);
    imgIcon->setCursor(Qt::PointingHandCursor);
    // A label has no clicked signal, so eventFilter turns the mouse release into the click.
    imgIcon->installEventFilter(this);
    head->addWidget(imgIcon);
    edtDescription = new QLineEdit(this);
    edtDescription->setObjectName(QStringLiteral("edtDescription"));
    edtDescription->setReadOnly(true);
    head->addWidget(edtDescription, 1);
    layout->addLayout(head);

    auto* form = new QFormLayout;
    lblType = new QLabel(this);
    lblType->setObjectName(QStringLiteral("lblType"));
    lblLocation = new QLabel(this);
    lblLocation->setObjectName(QStringLiteral("lblLocation"));
    cbCategory = new QComboBox(this);
    cbCategory->setObjectName(QStringLiteral("cbCategory"));
    cbCategory->setEditable(true);
    cbImportance = new QComboBox(this);
    cbImportance->setObjectName(QStringLiteral("cbImportance"));
    // The position is the stored importance: 0 is High, 1 Medium and 2 Low. LoadFromItems and
    // SaveToItems use the index directly, so the order must not change.
    cbImportance->addItems({QStringLiteral("High"), QStringLiteral("Medium"), QStringLiteral("Low")});
    edtTags = new QLineEdit(this);
    edtTags->setObjectName(QStringLiteral("edtTags"));
    edtURL = new QLineEdit(this);
    edtURL->setObjectName(QStringLiteral("edtURL"));
    memComments = new QPlainTextEdit(this);
    memComments->setObjectName(QStringLiteral("memComments"));
    edtExpiry = new QLabel(this);
    edtExpiry->setObjectName(QStringLiteral("edtExpiry"));
    btnExtend = new QToolButton(this);
    btnExtend->setObjectName(QStringLiteral("btnExtend"));
    btnExtend->setText(QStringLiteral("Extend"));
    btnExtend->setPopupMode(QToolButton::MenuButtonPopup);
    popExtendExpiry = new QMenu(this);
    popExtendExpiry->setObjectName(QStringLiteral("popExtendExpiry"));
    // The number is the tag given to InsertExpireClick, mostly a count of days. There 30 and 365
    // mean calendar months and -1 means never, so a new period must not reuse these values by
    // accident.
    const std::pair<const char*, int> periods[] = {{"1 day", 1},     {"5 days", 5},      {"1 week", 7},
                                                   {"2 weeks", 14},  {"1 month", 30},    {"3 months", 91},
                                                   {"6 months", 182}, {"1 year", 365},   {"Never", -1}};
    for (const auto& [caption, tag] : periods) {
        QAction* a = popExtendExpiry->addAction(QString::fromLatin1(caption));
        a->setData(tag);
        // A structured binding cannot be captured by a lambda before C++20, hence the plain copy.
        const int t = tag;
        connect(a, &QAction::triggered, this, [this, t] { InsertExpireClick(t); });
    }
    btnExtend->setMenu(popExtendExpiry);
    // The button itself sends 0, which picks the default expiry date; the periods are in its menu.
    connect(btnExtend, &QToolButton::clicked, this, [this] { InsertExpireClick(0); });
    auto* expiry = new QHBoxLayout;
    expiry->addWidget(edtExpiry, 1);
    expiry->addWidget(btnExtend);

    form->addRow(QStringLiteral("Type:"), lblType);
    form->addRow(QStringLiteral("Location:"), lblLocation);
    form->addRow(QStringLiteral("Category:"), cbCategory);
    form->addRow(QStringLiteral("Importance:"), cbImportance);
    form->addRow(QStringLiteral("Tags:"), edtTags);
    form->addRow(QStringLiteral("URL:"), edtURL);
    form->addRow(QStringLiteral("Comments:"), memComments);
    form->addRow(QStringLiteral("Expiry date:"), expiry);
    layout->addLayout(form, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool TfrmMultipleObjects::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imgIcon && event->type() == QEvent::MouseButtonRelease) {
        Guarded(this, [this] { imgIconClick(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Needs FCurrentFrame set beforehand, since the categories and the icon come from it. It also
// expects a fresh form, because the extra importance item is appended to the fixed three. An empty
// list leaves the fields as they are.
void TfrmMultipleObjects::LoadFromItems(const std::vector<TInfo2Item*>& items)
{
    FItems = items;
    if (items.empty())
        return;
    const TInfo2Item& first = *items.front();
    TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
    FMultiTypes = Differs(items, [](const TInfo2Item& e) { return e.InfoClass(); });
    FMultiCategories = Differs(items, [](const TInfo2Item& e) { return e.Category(); });
    FMultiImportance = Differs(items, [](const TInfo2Item& e) { return e.Importance(); });
    FMultiComments = Differs(items, [](const TInfo2Item& e) { return e.StoredComment(); });
    FMultiExpiry = Differs(items, [](const TInfo2Item& e) { return e.EDate(); });
    FMultiURLs = Differs(items, [](const TInfo2Item& e) { return e.StoredURL(); });
    FMultiTags = Differs(items, [](const TInfo2Item& e) { return e.Tags(); });
    // Index and custom flag are compared together: the same index means another picture when one
    // item uses a custom image and the other does not.
    FMultiIcons = Differs(items, [](const TInfo2Item& e) { return std::make_pair(e.ImageIndex(), e.ImageCustom()); });

    edtDescription->setText(QStringLiteral("%1 objects").arg(items.size()));
    lblType->setText(FMultiTypes ? strSMultipleTypes
                                 : QStringLiteral("All of the type %1").arg(InfoClassToStr(first.InfoClass())));
    // The location already starts with the separator.
    const QString location = first.GetLocation();
    lblLocation->setText(GetRootFolderName() + (location.startsWith(QLatin1Char('\\')) ? QString() : QStringLiteral("\\"))
                         + location);
    cbCategory->clear();
    if (db)
        cbCategory->addItems(db->Categories);
    // Set after the list is filled, because adding items to an empty combo box makes the first one
    // current and would put its text in the field.
    cbCategory->setEditText(FMultiCategories ? strSMultipleCategories : first.Category());
    edtURL->setText(FMultiURLs ? strSMultipleURLs : first.GetURL());
    edtTags->setText(FMultiTags ? strSMultipleTags : first.Tags());
    if (FMultiImportance) {
        // The marker becomes the fourth item, index 3, and exists only when the items differ.
        // SaveToItems recognises it by its text, so 3 is never written as an importance.
        cbImportance->addItem(strSMultipleImportances);
        cbImportance->setCurrentIndex(cbImportance->count() - 1);
    } else {
        cbImportance->setCurrentIndex(first.Importance());
    }
    memComments->setPlainText(FMultiComments ? strSMultipleComments : first.GetComment());
    // Only a placeholder when the dates differ: FMultiExpiry keeps it from being shown or saved
    // until a period is chosen.
    FExpiryDate = FMultiExpiry ? kNever : first.EDate();
    if (FMultiIcons) {
        FImageIndex = -1;
        FImageCustom = false;
        FImageName.clear();
        imgIcon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(32, 32));
    } else {
        FImageIndex = first.ImageIndex();
        FImageCustom = first.ImageCustom();
        FImageName = first.ImageName();
        if (FCurrentFrame)
            imgIcon->setPixmap(FCurrentFrame->imlMainLarge(GetEntryImageIndex(db, first)).pixmap(32, 32));
    }
    UpdateExpiryLabel();
}

void TfrmMultipleObjects::UpdateExpiryLabel()
{
    // The flag goes first, since FExpiryDate then holds the placeholder and would read as "Never".
    // Otherwise a date must lie above 1 and below kNever to be shown, so 0 reads as "Never" too.
    if (FMultiExpiry)
        edtExpiry->setText(strSMultipleExpiry);
    else if (FExpiryDate > 1 && FExpiryDate < kNever)
        edtExpiry->setText(ShortDateStr(FExpiryDate));
    else
        edtExpiry->setText(QStringLiteral("Never"));
}

void TfrmMultipleObjects::InsertExpireClick(int tag)
{
    // Choosing a period ends the mixed state, and SaveToItems then gives this date to all items.
    FMultiExpiry = false;
    // Periods count from today and not from the present expiry date. The time of day is cut off a
    // probe's value.
    const TDateTime today = TodayProbe() ? fl::DateOf(TodayProbe()()) : fl::Date();
    switch (tag) {
    case 0: FExpiryDate = DefaultExpiryDate(); break;
    case -1: FExpiryDate = kNever; break;
    // A calendar month and not 30 days: from 15 March it leads to 15 April, where 30 days would
    // give 14 April. The year below is twelve such months, while 91 and 182 are added as days.
    case 30: FExpiryDate = fl::IncMonth(today, 1); break;
    case 365: FExpiryDate = fl::IncMonth(today, 12); break;
    default: FExpiryDate = today + tag; break;
    }
    if (FExpiryDate >= kNever)
        FExpiryDate = kNever;
    UpdateExpiryLabel();
}

void TfrmMultipleObjects::imgIconClick()
{
    // The picker works on copies, so the form keeps its icon when the picker reports false.
    int index = FImageIndex;
    bool custom = FImageCustom;
    QString name = FImageName;
    bool needRebuild = false;
    if (!EntryFileRoutines().ExecuteIconPicker(FCurrentFrame, index, custom, name, needRebuild, false))
        return;
    FImageIndex = index;
    FImageCustom = custom;
    FImageName = name;
    // From here on the icon counts as chosen, and SaveToItems writes it to all items even if
    // theirs differed before.
    FMultiIcons = false;
    if (needRebuild && FCurrentFrame) {
        // The lists are loaded again before the new icon is drawn from them below. This happens at
        // once and does not wait for OK.
        FCurrentFrame->LoadImageLists();
        FCurrentFrame->SetModified(true);
    }
    // Custom images follow the built-in ones in the list: custom image 2 is found at
    // kFirstCustomImageIndex + 2.
    if (FCurrentFrame)
        imgIcon->setPixmap(FCurrentFrame->imlMainLarge(FImageIndex + (FImageCustom ? kFirstCustomImageIndex : 0))
                               .pixmap(32, 32));
}

// Writes every property that is not in its mixed state to each item and, on a server database,
// sends the item once its fields are set.
void TfrmMultipleObjects::SaveToItems(const std::vector<TInfo2Item*>& items)
{
    const bool server = FCurrentFrame && FCurrentFrame->IsServerDatabase();
    IManager* manager = server ? EditingManager() : nullptr;
    for (TInfo2Item* item : items) {
        // The try block is inside the loop, so an exception is reported for its item and the next
        // one still gets its turn. Fields set before the exception keep their new values, and the
        // failed item is not sent.
        try {
            if (edtURL->text().compare(strSMultipleURLs, Qt::CaseInsensitive) != 0)
                item->SetURL(edtURL->text());
            if (cbCategory->currentText() != strSMultipleCategories)
                item->SetCategory(cbCategory->currentText());
            if (edtTags->text() != strSMultipleTags)
                item->SetTags(edtTags->text());
            if (cbImportance->currentText() != strSMultipleImportances)
                item->SetImportance(cbImportance->currentIndex());
            if (memComments->toPlainText() != strSMultipleComments)
                item->SetComment(memComments->toPlainText());
            if (!FMultiIcons) {
                item->SetImageIndex(FImageIndex);
                item->SetImageCustom(FImageCustom);
                item->SetImageName(FImageName);
            }
            if (!FMultiExpiry)
                item->SetEDate(FExpiryDate);
            if (manager) {
                const TCurFile& file = FCurrentFrame->CurrentFile();
                // Folders and entries have separate server calls. A refusal is shown with the
                // server's answer and the loop goes on.
                const bool sent = item->IsGroup() ? manager->UpdateFolder(file, item) : manager->UpdateItem(file, item);
                if (!sent)
                    MessageDlg(this, QStringLiteral("Error updating the object on the server."),
                               manager->LastServerResponse(), TDialogIcon::Warning);
            }
        } catch (const Exception& e) {
            MessageDlg(this, QApplication::applicationDisplayName(), e.Message(), TDialogIcon::Warning);
        }
    }
}

// Returns true only after the values were saved. False covers a missing view, file or manager, an
// empty list, a refused lock and a cancelled dialog.
bool ExecuteMultipleObjects(IEntryEditingView* view, const std::vector<TInfo2Item*>& items)
{
    if (!view || !view->WorkingFile() || items.empty())
        return false;
    const bool server = view->IsServerDatabase();
    IManager* manager = server ? EditingManager() : nullptr;
    if (server && !manager)
        return false;
    const TCurFile& file = view->CurrentFile();
    std::vector<TInfo2Item*> locked;
    if (server) {
        for (TInfo2Item* item : items) {
            // All items are locked or none: if the third of three is refused, the first two are
            // unlocked again and the dialog does not open.
            if (!manager->LockItem(file, item)) {
                for (TInfo2Item* l : locked)
                    manager->UnlockItem(file, l);
                return false;
            }
            locked.push_back(item);
        }
    }
    // Unlocks in its destructor, so each way out below gives the locks back, an exception
    // included. Being declared before the form, it runs after the form is gone and the items are
    // saved. For a local file the manager is null and nothing happens.
    struct TUnlock {
        IManager* Manager;
        const TCurFile& File;
        const std::vector<TInfo2Item*>& Items;
        ~TUnlock()
        {
            if (Manager)
                for (TInfo2Item* item : Items)
                    Manager->UnlockItem(File, item);
        }
    } unlock{manager, file, locked};
    TModalDialogGuard guard;
    TfrmMultipleObjects form(view->ViewWidget());
    // Must come before LoadFromItems, which reads the working file and the icons through it.
    form.FCurrentFrame = view;
    form.LoadFromItems(items);
    const int result = TfrmMultipleObjects::RunProbe() ? TfrmMultipleObjects::RunProbe()(form) : form.exec();
    if (result != QDialog::Accepted)
        return false;
    form.SaveToItems(items);
    return true;
}

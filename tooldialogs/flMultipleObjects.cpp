/*
 * Edits the common fields of several entries in one dialog. ExecuteMultipleObjects() locks the
 * entries when the database is on a server, fills the form with LoadFromItems(), runs it, and on
 * OK writes back with SaveToItems() before the locks are released. A field whose values differ
 * between entries shows a "multiple" marker text, and saving skips a field that still holds its
 * marker. Icon and expiry have no editable text, so the flags FMultiIcons and FMultiExpiry play
 * that part until the user picks a value. The marker texts depend on the language, so
 * UpdateTexts() has to keep the fields in step with them.
 */
#include "tooldialogs/flMultipleObjects.h"

#include "tooldialogs/flToolDialogCommon.h"

#include "editor/flImagesEditor.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "services/flModalDialogs.h"
#include "services/flNamedObjects.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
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
// The expiry value for "never": UpdateExpiryLabel() shows it as such, and InsertExpireClick() cuts
// anything later down to it.
constexpr TDateTime kNever = 2147483647.0;

// Whether any item after the first differs from the first in the value.
template <typename F>
bool Differs(const std::vector<TInfo2Item*>& items, F value)
{
    // The first item is the reference, so an empty list or a single item never differs. With the
    // values 3, 3, 5 the loop returns true at index 2.
    for (size_t i = 1; i < items.size(); ++i)
        if (!(value(*items[i]) == value(*items[0])))
            return true;
    return false;
}
} // namespace

// Returns a reference to one shared function, so a caller can assign to it. While it is set,
// InsertExpireClick() counts from its date instead of the clock's; empty means the real date.
std::function<TDateTime()>& TfrmMultipleObjects::TodayProbe()
{
    static std::function<TDateTime()> probe;
    return probe;
}

// When set, this function is called with the filled form in place of exec(), and its return value
// is taken as the dialog result.
std::function<int(TfrmMultipleObjects&)>& TfrmMultipleObjects::RunProbe()
{
    static std::function<int(TfrmMultipleObjects&)> probe;
    return probe;
}

TfrmMultipleObjects::TfrmMultipleObjects(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMultipleObjects"));
    setProperty("HelpKeyword", QStringLiteral("multiple-objects"));
    resize(520, 480);
    auto* layout = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setFixedSize(40, 40);
    imgIcon->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so eventFilter() catches the mouse release.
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
    // Editable, because the marker and newly typed categories are not in the list.
    cbCategory->setEditable(true);
    cbImportance = new QComboBox(this);
    cbImportance->setObjectName(QStringLiteral("cbImportance"));
    // The index of an item is the importance value itself, 0 to 2. LoadFromItems() adds a fourth
    // item at index 3 for mixed values, so the order and number of these three must stay.
    cbImportance->addItems({QString(), QString(), QString()});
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
    btnExtend->setPopupMode(QToolButton::MenuButtonPopup);
    popExtendExpiry = new QMenu(this);
    popExtendExpiry->setObjectName(QStringLiteral("popExtendExpiry"));
    // The tags are days, except that InsertExpireClick() treats 30 and 365 as calendar months and
    // -1 as never. The tag 0 is missing here because the button itself sends it for the default
    // period.
    const std::pair<const char*, int> periods[] = {{"mi1Day", 1},     {"mi5Days", 5},      {"mi1Week", 7},
                                                   {"mi2Weeks", 14},  {"mi1Month", 30},    {"mi3Months", 91},
                                                   {"mi6Months", 182}, {"mi1Year", 365},   {"miNever", -1}};
    for (const auto& [name, tag] : periods) {
        QAction* a = Named(popExtendExpiry->addAction(QString()), name);
        a->setData(tag);
        // A plain copy, since a structured binding cannot be captured by a lambda before C++20.
        const int t = tag;
        connect(a, &QAction::triggered, this, [this, t] { InsertExpireClick(t); });
    }
    btnExtend->setMenu(popExtendExpiry);
    connect(btnExtend, &QToolButton::clicked, this, [this] { InsertExpireClick(0); });
    auto* expiry = new QHBoxLayout;
    expiry->addWidget(edtExpiry, 1);
    expiry->addWidget(btnExtend);

    for (QWidget* field : std::initializer_list<QWidget*>{lblType, lblLocation, cbCategory, cbImportance, edtTags,
                                                          edtURL, memComments})
        form->addRow(QString(), field);
    auto* lblExpiry = new QLabel(this);
    lblExpiry->setObjectName(QStringLiteral("lblExpiry"));
    form->addRow(lblExpiry, expiry);
    layout->addLayout(form, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
}

void TfrmMultipleObjects::UpdateTexts()
{
    // A language change can arrive before LoadFromItems() has run; front() on the empty list would
    // be undefined.
    if (FItems.empty())
        return;
    const TInfo2Item& first = *FItems.front();
    const qint64 n = qint64(FItems.size());
    edtDescription->setText(ChooseCountForms(siLang.Tx(QStringLiteral("txtObjects")), {n}).arg(n));
    lblType->setText(FMultiTypes ? Marker("strSMultipleTypes")
                                 : siLang.Tx(QStringLiteral("txtAllOfType")).arg(InfoClassToStr(first.InfoClass())));
    // A field the user has not changed keeps saying "multiple" in the new language.
    auto follow = [this](const char* id, const QString& shown, const std::function<void(const QString&)>& set) {
        // FMarkers holds the marker last used for each field. If the field still shows exactly
        // that text, it is replaced by the new language's marker; text the user typed differs and
        // stays. Without this, SaveToItems() would compare an old marker with the new one, find a
        // difference and write the marker text into every entry.
        const QString key = QString::fromLatin1(id);
        const QString now = Marker(id);
        if (FMarkers.contains(key) && shown == FMarkers[key] && shown != now)
            set(now);
        // Recorded even when the field was left alone, so the next language change compares with
        // the latest marker.
        FMarkers[key] = now;
    };
    follow("strSMultipleCategories", cbCategory->currentText(), [this](const QString& t) { cbCategory->setEditText(t); });
    follow("strSMultipleURLs", edtURL->text(), [this](const QString& t) { edtURL->setText(t); });
    follow("strSMultipleTags", edtTags->text(), [this](const QString& t) { edtTags->setText(t); });
    follow("strSMultipleComments", memComments->toPlainText(), [this](const QString& t) { memComments->setPlainText(t); });
    if (FMultiImportance && cbImportance->count() > 3)
        cbImportance->setItemText(3, Marker("strSMultipleImportances"));
    UpdateExpiryLabel();
}

bool TfrmMultipleObjects::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imgIcon && event->type() == QEvent::MouseButtonRelease) {
        Guarded(this, [this] { imgIconClick(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmMultipleObjects::LoadFromItems(const std::vector<TInfo2Item*>& items)
{
    // Only the pointers are copied. The entries must stay alive while the dialog is open, because
    // UpdateTexts() reads the first one again on a language change.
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
    // The index alone is not enough: index 4 among the standard icons and index 4 among the custom
    // ones are different pictures.
    FMultiIcons = Differs(items, [](const TInfo2Item& e) { return std::make_pair(e.ImageIndex(), e.ImageCustom()); });

    // The location already starts with the separator.
    const QString location = first.GetLocation();
    lblLocation->setText(GetRootFolderName() + (location.startsWith(QLatin1Char('\\')) ? QString() : QStringLiteral("\\"))
                         + location);
    cbCategory->clear();
    if (db)
        cbCategory->addItems(db->Categories);
    cbCategory->setEditText(FMultiCategories ? Marker("strSMultipleCategories") : first.Category());
    edtURL->setText(FMultiURLs ? Marker("strSMultipleURLs") : first.GetURL());
    edtTags->setText(FMultiTags ? Marker("strSMultipleTags") : first.Tags());
    if (FMultiImportance) {
        cbImportance->addItem(Marker("strSMultipleImportances"));
        cbImportance->setCurrentIndex(cbImportance->count() - 1);
    } else {
        // The importance is used directly as the index of the list.
        cbImportance->setCurrentIndex(first.Importance());
    }
    memComments->setPlainText(FMultiComments ? Marker("strSMultipleComments") : first.GetComment());
    // With mixed dates this is only a filler; it is not saved while FMultiExpiry is set.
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
    // With no markers recorded, the follow step in UpdateTexts() only notes the current ones and
    // leaves the fields just filled as they are.
    FMarkers.clear();
    UpdateTexts();
}

void TfrmMultipleObjects::UpdateExpiryLabel()
{
    // The flag is tested first because FExpiryDate has no meaning while the dates are mixed.
    // Values of 1 or less count as "never" too, so an entry with date 0 does not show a calendar
    // date.
    if (FMultiExpiry)
        edtExpiry->setText(Marker("strSMultipleExpiry"));
    else if (FExpiryDate > 1 && FExpiryDate < kNever)
        edtExpiry->setText(ShortDateStr(FExpiryDate));
    else
        edtExpiry->setText(siLang.Tx(QStringLiteral("txtNever")));
}

void TfrmMultipleObjects::InsertExpireClick(int tag)
{
    // Picking a period settles the date for all entries, so SaveToItems() will now write it.
    FMultiExpiry = false;
    const TDateTime today = TodayProbe() ? fl::DateOf(TodayProbe()()) : fl::Date();
    // One month from 15 March is 15 April, 31 days later, while the tag 91 simply adds 91 days to
    // today.
    switch (tag) {
    case 0: FExpiryDate = DefaultExpiryDate(); break;
    case -1: FExpiryDate = kNever; break;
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
    // The picker works on copies, so cancelling it leaves the chosen icon and the "multiple" state
    // untouched.
    int index = FImageIndex;
    bool custom = FImageCustom;
    QString name = FImageName;
    bool needRebuild = false;
    if (!ExecuteIconPicker(FCurrentFrame, index, custom, name, needRebuild, false))
        return;
    FImageIndex = index;
    FImageCustom = custom;
    FImageName = name;
    FMultiIcons = false;
    // The image lists must be reloaded before the picture is fetched below, or the new icon would
    // not be in them. The database is marked modified at once, and that remains even if this
    // dialog is then cancelled.
    if (needRebuild && FCurrentFrame) {
        FCurrentFrame->LoadImageLists();
        FCurrentFrame->SetModified(true);
    }
    // Custom icons follow the standard ones in the image list: custom index 2 is found at
    // kFirstCustomImageIndex + 2.
    if (FCurrentFrame)
        imgIcon->setPixmap(FCurrentFrame->imlMainLarge(FImageIndex + (FImageCustom ? kFirstCustomImageIndex : 0))
                               .pixmap(32, 32));
}

void TfrmMultipleObjects::SaveToItems(const std::vector<TInfo2Item*>& items)
{
    const bool server = FCurrentFrame && FCurrentFrame->IsServerDatabase();
    IManager* manager = server ? EditingManager() : nullptr;
    for (TInfo2Item* item : items) {
        // The try block covers one entry. An exception skips the rest of that entry's steps, keeps
        // the values already set, shows the message and lets the loop go on with the next entry.
        try {
            if (edtURL->text().compare(Marker("strSMultipleURLs"), Qt::CaseInsensitive) != 0)
                item->SetURL(edtURL->text());
            if (cbCategory->currentText() != Marker("strSMultipleCategories"))
                item->SetCategory(cbCategory->currentText());
            if (edtTags->text() != Marker("strSMultipleTags"))
                item->SetTags(edtTags->text());
            // The marker sits at index 3, which is not an importance, so it must not reach
            // SetImportance().
            if (cbImportance->currentText() != Marker("strSMultipleImportances"))
                item->SetImportance(cbImportance->currentIndex());
            if (memComments->toPlainText() != Marker("strSMultipleComments"))
                item->SetComment(memComments->toPlainText());
            if (!FMultiIcons) {
                item->SetImageIndex(FImageIndex);
                item->SetImageCustom(FImageCustom);
                item->SetImageName(FImageName);
            }
            if (!FMultiExpiry)
                item->SetEDate(FExpiryDate);
            // The entry is sent after all its fields are set, so one update carries them together.
            // If the server refuses, the user is warned but the local changes stay.
            if (manager) {
                const TCurFile& file = FCurrentFrame->CurrentFile();
                const bool sent = item->IsGroup() ? manager->UpdateFolder(file, item) : manager->UpdateItem(file, item);
                if (!sent)
                    MessageDlg(this, siLang.Tx(QStringLiteral("txtServerUpdateError")),
                               manager->LastServerResponse(), TDialogIcon::Warning);
            }
        } catch (const Exception& e) {
            MessageDlg(this, QApplication::applicationDisplayName(), e.Message(), TDialogIcon::Warning);
        }
    }
}

// Returns false when there is nothing to edit, a lock is refused or the user cancels. True means
// that SaveToItems() ran, even if it had to warn about single entries.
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
        // All entries are locked or none: if the third of three is refused, the first two are
        // unlocked again and the dialog does not open. This loop must do it by hand, as the
        // TUnlock object does not exist yet.
        for (TInfo2Item* item : items) {
            if (!manager->LockItem(file, item)) {
                for (TInfo2Item* l : locked)
                    manager->UnlockItem(file, l);
                return false;
            }
            locked.push_back(item);
        }
    }
    // Releases the locks on every way out from here, including cancel and exceptions. It is
    // created before the form and so destroyed after it, which keeps the entries locked until the
    // updates are sent. For a local database Manager is null and nothing happens.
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
    form.FCurrentFrame = view;
    form.LoadFromItems(items);
    const int result = TfrmMultipleObjects::RunProbe() ? TfrmMultipleObjects::RunProbe()(form) : form.exec();
    if (result != QDialog::Accepted)
        return false;
    form.SaveToItems(items);
    return true;
}

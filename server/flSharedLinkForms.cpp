/*
 * Carries the shared-link dialogs, from picking people to showing the secret, together with the
 * functions that run them. The creation wizard gathers choices page by page, fills a TSharedLink,
 * has the manager register it and builds the addresses from the server's JSON reply. The approval
 * dialog's decision is written back into its link, while the reveal dialog asks the manager for
 * the entry and turns its fields into read-only rows. Directory objects and the revealed entry are
 * held as raw pointers that the dialogs do not delete, so they have to outlive the forms. Two
 * TfrmManager methods at the end join lookup, dialog and follow-up.
 */
#include "server/flSharedLinkForms.h"

#include "model/flAccessRights.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flOTPAuth.h"
#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "server/flManager.h"
#include "server/flServerData.h"
#include "server/flServerForms.h"
#include "server/flSharedLinks.h"
#include "services/flNamedObjects.h"
#include "services/flPromptBody.h"
#include "services/flEntryPrompts.h"
#include "services/flTaskDialog.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesClipboard.h"
#include "services/flUtilitiesForms.h"
#include "services/flUtilitiesLaunch.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMainFrameEntry.h"
#include "shell/flSharedLinkSeams.h"

#include <stdexcept>
#include <QApplication>
#include <QTextCursor>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>

namespace {

// The link's issuer by its directory name; "<Unknown>" when the link names none or the
// directory does not know it.
QString IssuerName(const TFLServerData& dir, const TSharedLink& link)
{
    // An issuer the directory cannot name comes back empty and falls into the same branch as a
    // link without one.
    const QString name = link.Author.isEmpty() ? QString() : dir.UserOrGroupName(link.Author);
    return name.isEmpty() ? LangText("TfrmOpenSharedLink", "txtUnknown") : name;
}

// A fingerprint from the secure generator, hashed: the identifiers are the link's secret.
QString SecretIdentifier()
{
    unsigned char bytes[16];
    // RAND_bytes reports success with 1 and nothing else. Without that check a failed call would
    // leave the identifier built from whatever the buffer held.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw Exception(LangText("TfrmCreateSharedLink", "txtNoRandom"));
    QString guid = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), 16).toHex().toUpper());
    fl::SecureZero(bytes, sizeof bytes);
    // The dashes go in from right to left, so each insertion leaves the positions still to come
    // unchanged. The 32 hex digits end up in groups of 8, 4, 4, 4 and 12.
    guid.insert(20, QLatin1Char('-'));
    guid.insert(16, QLatin1Char('-'));
    guid.insert(12, QLatin1Char('-'));
    guid.insert(8, QLatin1Char('-'));
    // SHA-1 over the dashed text gives 20 bytes, so the identifier is 40 lowercase hex digits. The
    // text it came from is wiped before returning.
    const QString id = QString::fromLatin1(QCryptographicHash::hash(guid.toUtf8(), QCryptographicHash::Sha1).toHex());
    fl::SecureClear(guid);
    return id;
}

// A string list's delimited text: entries with delimiters or blanks quoted.
QString DelimitedIds(const QStringList& ids)
{
    // An entry holding a comma, a blank or a quote is put in quotes with inner quotes doubled, so
    // that the joining commas stay unambiguous. The ids a and b c become a,"b c", and x"y becomes
    // "x""y". An empty list gives an empty string.
    QStringList out;
    for (const QString& id : ids) {
        if (id.contains(QLatin1Char(',')) || id.contains(QLatin1Char(' ')) || id.contains(QLatin1Char('"'))) {
            QString q = id;
            q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            out << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            out << id;
        }
    }
    return out.join(QLatin1Char(','));
}

QIcon UserIcon() { return QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon); }
QIcon GroupIcon() { return QApplication::style()->standardIcon(QStyle::SP_DirIcon); }

// The object role has two uses: in the picker it holds the address of the directory object, in the
// wizard's lists the object's ID as a string. The kind role is 0 for a user and 1 for a group.
constexpr int kObjectRole = Qt::UserRole + 1;
constexpr int kKindRole = Qt::UserRole + 2;

// Groups stand before users in either direction; the type column orders nothing further.
class TDirectoryRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Qt reverses the result of this comparison for a descending sort, so the kind test has to be
    // reversed too if groups are to stay on top. Ascending, a group (1) counts as less than a user
    // (0); descending, the user counts as less and therefore comes last.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int a = data(0, kKindRole).toInt(), b = other.data(0, kKindRole).toInt();
        const QTreeWidget* tree = treeWidget();
        const bool descending = tree && tree->header()->sortIndicatorOrder() == Qt::DescendingOrder;
        const int column = tree ? tree->sortColumn() : 0;
        if (a != b) return descending ? a < b : a > b;
        // Answering false both ways makes two rows of the same kind equal in the type column,
        // which keeps the ordering consistent.
        if (column == 1) return false;
        return QString::localeAwareCompare(text(column), other.text(column)) < 0;
    }
};

QString TimeText(TDateTime value)
{
    return QLocale().toString(fl::DateTimeToQDateTime(value), QLocale::ShortFormat);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Picker

TfrmSelectUsers::TfrmSelectUsers(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmSelectUsers"));
    auto* body = new QWidget(this);
    auto* grid = new QGridLayout(body);
    cbType = new QComboBox(body);
    cbType->setObjectName(QStringLiteral("cbType"));
    cbType->addItems(siLang.Tx("cbType.Items").split(QLatin1Char('\n')));
    edFilter = new QLineEdit(body);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    // The key releases seen by the event filter start the delayed refill, while textChanged below
    // only updates the buttons.
    edFilter->installEventFilter(this);
    btnClearFilter = new QToolButton(body);
    btnClearFilter->setObjectName(QStringLiteral("btnClearFilter"));
    vtUsers = new QTreeWidget(body);
    vtUsers->setObjectName(QStringLiteral("vtUsers"));
    vtUsers->setColumnCount(4);
    vtUsers->setRootIsDecorated(false);
    vtUsers->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vtUsers->setSortingEnabled(true);
    vtUsers->sortByColumn(0, Qt::AscendingOrder);
    grid->addWidget(cbType, 0, 0);
    grid->addWidget(edFilter, 0, 1);
    grid->addWidget(btnClearFilter, 0, 2);
    grid->addWidget(vtUsers, 1, 0, 1, 3);
    FormLayout()->addWidget(body);
    QHBoxLayout* buttons = AddPromptButtonRow(this);
    btnOK = new QPushButton(buttons->parentWidget());
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(buttons->parentWidget());
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    // A quarter of a second after the last key release the list is filled again. Each further
    // release restarts the wait, so fast typing costs a single refill.
    TimerFilter = NewTimer(this, QStringLiteral("TimerFilter"), 250, true);
    connect(TimerFilter, &QTimer::timeout, this, [this] {
        TimerFilter->stop();
        FillTree();
    });
    connect(cbType, &QComboBox::currentIndexChanged, this, [this](int index) { SetMode(index); });
    // Clearing by button produces no key release, so the list is refilled here directly. Stopping
    // the timer drops a refill still waiting from earlier typing, which would only repeat the work
    // and lose a new selection.
    connect(btnClearFilter, &QToolButton::clicked, this, [this] {
        edFilter->clear();
        TimerFilter->stop();
        FillTree();
    });
    connect(edFilter, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    // Keeps FOrder in the order in which rows were picked. Objects no longer selected are dropped
    // first, then new ones are appended: picking A, C and B and then releasing A leaves C, B.
    // SelectedObjects returns this list and not the order on screen.
    connect(vtUsers, &QTreeWidget::itemSelectionChanged, this, [this] {
        QList<TFLServerObject*> now;
        for (QTreeWidgetItem* row : vtUsers->selectedItems()) now << ObjectOf(row);
        FOrder.erase(std::remove_if(FOrder.begin(), FOrder.end(), [&](TFLServerObject* o) { return !now.contains(o); }),
                     FOrder.end());
        for (TFLServerObject* o : now)
            if (!FOrder.contains(o)) FOrder << o;
        UpdateButtons();
    });
    // A double click counts as OK, but only under the same condition as the button itself.
    connect(vtUsers, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (btnOK->isEnabled()) accept();
    });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (btnOK->isEnabled()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(620, 420);
    // The first SetMode gives the form its title, headers and rows. The language handler calls it
    // again with the current mode, which also drops the selection because the list is rebuilt.
    SetMode(0);
    siLang.OnChangeLanguage = [this] { SetMode(FMode); };
    siLang.Attach(this);
}

bool TfrmSelectUsers::eventFilter(QObject* watched, QEvent* event)
{
    // The filter waits for a pause in typing.
    if (watched == edFilter && event->type() == QEvent::KeyRelease) TimerFilter->start();
    return TfrmDialogTemplate::eventFilter(watched, event);
}

// Mode 0 lists users and groups, 1 users and 2 groups; values outside are clamped, so 5 acts as 2.
// The mode also indexes the lines of cbType.Items and the header text of the third column, so
// these need the same order.
void TfrmSelectUsers::SetMode(int mode)
{
    FMode = qBound(0, mode, 2);
    static const char* third[] = {"txtColFullNameOrDescription", "txtColFullName", "txtColDescription"};
    setWindowTitle(siLang.Tx("cbType.Items").split(QLatin1Char('\n')).value(FMode));
    vtUsers->setHeaderLabels(
        {siLang.Tx("txtColName"), siLang.Tx("txtColType"), siLang.Tx(QLatin1String(third[FMode])), siLang.Tx("txtColEmail")});
    {
        // Without the blocker, setting the index would send currentIndexChanged and bring the call
        // straight back into SetMode.
        const QSignalBlocker quiet(cbType);
        cbType->setCurrentIndex(FMode);
    }
    FillTree();
}

void TfrmSelectUsers::FillTree()
{
    // The list's signals are held back while its rows are replaced, so the selection handler does
    // not run halfway through. For that reason FOrder is emptied by hand and UpdateButtons is
    // called at the end.
    const QSignalBlocker quiet(vtUsers);
    vtUsers->clear();
    FOrder.clear();
    const QString filter = edFilter->text().trimmed();
    // One text containing the filter is enough, and case does not matter. An empty or blank filter
    // lets everything through.
    auto match = [&](std::initializer_list<QString> texts) {
        if (filter.isEmpty()) return true;
        for (const QString& t : texts)
            if (t.contains(filter, Qt::CaseInsensitive)) return true;
        return false;
    };
    // The user who owns the open session is left out of the list by comparing with the ID in the
    // working file. Without a current view or file the ID stays empty and nobody is left out on
    // that account.
    QString ownId;
    if (IStorageView* view = CurrentView())
        if (TPassFile* db = view->WorkingFile()) ownId = db->UserID;
    TFLServerData& data = FLServerData();
    // With sorting on, the tree would move rows as they are inserted, before their kind is set,
    // and TDirectoryRow compares by kind first. Turning it on again below sorts the finished rows
    // once.
    vtUsers->setSortingEnabled(false);
    if (FMode != 2)
        for (int i = 0; i < data.ServerUsers.Count(); ++i) {
            TFLServerUser* u = data.ServerUsers.Items(i);
            if (u->IsSuperAdmin()) continue;
            if (!ownId.isEmpty() && u->ID.compare(ownId, Qt::CaseInsensitive) == 0) continue;
            if (!match({u->Name, u->FullName, u->Email})) continue;
            auto* row = new TDirectoryRow(vtUsers, {u->Name, siLang.Tx("txtUser"), u->FullName, u->Email});
            row->setIcon(0, UserIcon());
            // The row keeps only the address of the directory's own object, so the list must not
            // be used after the directory has been loaded anew.
            row->setData(0, kObjectRole, QVariant::fromValue<void*>(u));
            row->setData(0, kKindRole, 0);
        }
    if (FMode != 1)
        for (int i = 0; i < data.ServerGroups.Count(); ++i) {
            TFLServerGroup* g = data.ServerGroups.Items(i);
            if (!match({g->Name, g->Description, g->Email})) continue;
            auto* row = new TDirectoryRow(vtUsers, {g->Name, siLang.Tx("txtGroup"), g->Description, g->Email});
            row->setIcon(0, GroupIcon());
            row->setData(0, kObjectRole, QVariant::fromValue<void*>(g));
            row->setData(0, kKindRole, 1);
        }
    vtUsers->setSortingEnabled(true);
    UpdateButtons();
}

TFLServerObject* TfrmSelectUsers::ObjectOf(const QTreeWidgetItem* row) const
{
    return row ? static_cast<TFLServerObject*>(row->data(0, kObjectRole).value<void*>()) : nullptr;
}

QList<TFLServerObject*> TfrmSelectUsers::SelectedObjects() const { return FOrder; }

void TfrmSelectUsers::UpdateButtons()
{
    // The icon of the clear button follows the raw text, while FillTree trims it: a filter of
    // blanks can be cleared although it hides nothing.
    btnOK->setEnabled(!vtUsers->selectedItems().isEmpty());
    const bool text = !edFilter->text().isEmpty();
    btnClearFilter->setEnabled(text);
    btnClearFilter->setIcon(QApplication::style()->standardIcon(text ? QStyle::SP_LineEditClearButton
                                                                     : QStyle::SP_FileDialogContentsView));
}

void TfrmSelectUsers::SetPresenter(std::function<int(TfrmSelectUsers&)> presenter)
{
    PresenterOf<TfrmSelectUsers>() = std::move(presenter);
}

// AUsers is replaced only when the picker is accepted, so a caller's list survives a cancel. The
// pointers handed out belong to the server directory and not to the form, which is gone on return.
bool SelectUsers(QList<TFLServerObject*>& AUsers, int AMode)
{
    TfrmSelectUsers form(QApplication::activeWindow());
    form.SetMode(AMode);
    if (RunPresented(form, true) != QDialog::Accepted) return false;
    AUsers = form.SelectedObjects();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Wizard

namespace {

// The page's bold title is "<name>Title".
QWidget* AddPage(QStackedWidget* pages, const QString& name, QVBoxLayout*& layout)
{
    // Pages are found by their index, so the order of the AddPage calls has to match the pg
    // constants used with setCurrentIndex. The layout comes back through the reference for the
    // caller to fill.
    auto* page = new QWidget(pages);
    page->setObjectName(name);
    layout = new QVBoxLayout(page);
    auto* caption = NewCaption(page, name + QStringLiteral("Title"));
    layout->addWidget(caption);
    pages->addWidget(page);
    return page;
}

QTreeWidget* List(QWidget* parent, const QString& name, int columns)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setColumnCount(columns);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

} // namespace

TfrmCreateSharedLink::TfrmCreateSharedLink(TfrmManager& manager, IEntryEditingView* view, TInfo2Item* entry,
                                           TSharedLink& link, QWidget* owner)
    : TfrmDialogTemplate(owner), FManager(manager), FView(view), FEntry(entry), FLink(link)
{
    // View and entry may both be null here: the labels then stay empty, and without a database
    // none of its sharing rules apply.
    setObjectName(QStringLiteral("frmCreateSharedLink"));
    TPassFile* db = view ? view->WorkingFile() : nullptr;
    pcPages = new QStackedWidget(this);
    pcPages->setObjectName(QStringLiteral("pcPages"));
    QVBoxLayout* l = nullptr;

    AddPage(pcPages, QStringLiteral("tsProtocol"), l);
    auto* entryRow = new QHBoxLayout;
    imgEntry = new QLabel(pcPages);
    imgEntry->setObjectName(QStringLiteral("imgEntry"));
    lblEntry = new QLabel(entry ? entry->ID() : QString(), pcPages);
    lblEntry->setObjectName(QStringLiteral("lblEntry"));
    lblEntryType = new QLabel(entry ? InfoClassToStr(entry->InfoClass()) : QString(), pcPages);
    lblEntryType->setObjectName(QStringLiteral("lblEntryType"));
    if (view && entry) imgEntry->setPixmap(view->imlMainLarge(entry->ImageIndex()).pixmap(32, 32));
    entryRow->addWidget(imgEntry);
    entryRow->addWidget(lblEntry, 1);
    entryRow->addWidget(lblEntryType);
    l->addLayout(entryRow);
    btnHttps = new QPushButton(pcPages);
    btnHttps->setObjectName(QStringLiteral("btnHttps"));
    lblHttps = new QLabel(pcPages);
    lblHttps->setObjectName(QStringLiteral("lblHttps"));
    btnFlServer = new QPushButton(pcPages);
    btnFlServer->setObjectName(QStringLiteral("btnFlServer"));
    lblFlServer = new QLabel(pcPages);
    lblFlServer->setObjectName(QStringLiteral("lblFlServer"));
    for (QWidget* w : std::initializer_list<QWidget*>{btnHttps, lblHttps, btnFlServer, lblFlServer}) l->addWidget(w);
    l->addStretch();

    AddPage(pcPages, QStringLiteral("tsRecipients"), l);
    vtRecipients = List(pcPages, QStringLiteral("vtRecipients"), 4);
    auto* recipientButtons = new QHBoxLayout;
    btnAdd = new QPushButton(pcPages);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnRemove = new QPushButton(pcPages);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    btnClear = new QPushButton(pcPages);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    recipientButtons->addWidget(btnAdd);
    recipientButtons->addWidget(btnRemove);
    recipientButtons->addWidget(btnClear);
    recipientButtons->addStretch();
    lblRecipients = new QLabel(pcPages);
    lblRecipients->setObjectName(QStringLiteral("lblRecipients"));
    l->addWidget(vtRecipients, 1);
    l->addLayout(recipientButtons);
    l->addWidget(lblRecipients);

    AddPage(pcPages, QStringLiteral("tsApproval"), l);
    chkApproval = new QCheckBox(pcPages);
    chkApproval->setObjectName(QStringLiteral("chkApproval"));
    seQuorumN = new QSpinBox(pcPages);
    seQuorumN->setObjectName(QStringLiteral("seQuorumN"));
    // These are the limits without a database rule; the rules further down can narrow them or move
    // the starting value.
    seQuorumN->setRange(1, 7);
    seQuorumN->setValue(1);
    lblSupervisors = new QLabel(pcPages);
    lblSupervisors->setObjectName(QStringLiteral("lblSupervisors"));
    vtSupervisors = List(pcPages, QStringLiteral("vtSupervisors"), 3);
    lblApprovalInfo = new QLabel(pcPages);
    lblApprovalInfo->setObjectName(QStringLiteral("lblApprovalInfo"));
    lblApprovalInfo->setWordWrap(true);
    auto* nRow = new QHBoxLayout;
    nRow->addWidget(chkApproval);
    auto* lblQuorumN = new QLabel(pcPages);
    lblQuorumN->setObjectName(QStringLiteral("lblQuorumN"));
    nRow->addWidget(lblQuorumN);
    nRow->addWidget(seQuorumN);
    l->addLayout(nRow);
    l->addWidget(lblSupervisors);
    l->addWidget(vtSupervisors, 1);
    l->addWidget(lblApprovalInfo);

    AddPage(pcPages, QStringLiteral("tsOptions"), l);
    auto* form = new QFormLayout;
    seMaxOpen = new QSpinBox(pcPages);
    seMaxOpen->setObjectName(QStringLiteral("seMaxOpen"));
    seMaxOpen->setRange(1, 30);
    seMaxOpen->setValue(1);
    seLifeTime = new QSpinBox(pcPages);
    seLifeTime->setObjectName(QStringLiteral("seLifeTime"));
    seLifeTime->setRange(1, 240);
    seLifeTime->setValue(72);
    chk2FA = new QCheckBox(pcPages);
    chk2FA->setObjectName(QStringLiteral("chk2FA"));
    mmNotes = new QPlainTextEdit(pcPages);
    mmNotes->setObjectName(QStringLiteral("mmNotes"));
    form->addRow(QString(), seMaxOpen);
    form->addRow(QString(), seLifeTime);
    form->addRow(chk2FA);
    form->addRow(QString(), mmNotes);
    l->addLayout(form);
    // Notes are cut to 1024 characters even when a longer text is pasted. The blocker keeps
    // setPlainText from calling this handler again, and the cursor goes to the end because
    // replacing the text moves it to the start.
    connect(mmNotes, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = mmNotes->toPlainText();
        if (text.size() > 1024) {
            const QSignalBlocker quiet(mmNotes);
            mmNotes->setPlainText(text.left(1024));
            mmNotes->moveCursor(QTextCursor::End);
        }
    });

    AddPage(pcPages, QStringLiteral("tsResult"), l);
    edRevealLink = new QLineEdit(pcPages);
    edRevealLink->setObjectName(QStringLiteral("edRevealLink"));
    edRevealLink->setReadOnly(true);
    edApproveLink = new QLineEdit(pcPages);
    edApproveLink->setObjectName(QStringLiteral("edApproveLink"));
    edApproveLink->setReadOnly(true);
    btnCopyReveal = new QPushButton(pcPages);
    btnCopyReveal->setObjectName(QStringLiteral("btnCopyReveal"));
    btnCopyApprove = new QPushButton(pcPages);
    btnCopyApprove->setObjectName(QStringLiteral("btnCopyApprove"));
    auto* lblRevealLink = new QLabel(pcPages);
    lblRevealLink->setObjectName(QStringLiteral("lblRevealLink"));
    l->addWidget(lblRevealLink);
    l->addWidget(edRevealLink);
    l->addWidget(btnCopyReveal, 0, Qt::AlignRight);
    auto* lblApproveLink = new QLabel(pcPages);
    lblApproveLink->setObjectName(QStringLiteral("lblApproveLink"));
    l->addWidget(lblApproveLink);
    l->addWidget(edApproveLink);
    l->addWidget(btnCopyApprove, 0, Qt::AlignRight);
    l->addStretch();

    FormLayout()->addWidget(pcPages, 1);
    QHBoxLayout* row = AddPromptButtonRow(this);
    btnBack = new QPushButton(row->parentWidget());
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnNext = new QPushButton(row->parentWidget());
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnNext->setDefault(true);
    btnCancel = new QPushButton(row->parentWidget());
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    row->addWidget(btnBack);
    row->addWidget(btnNext);
    row->addWidget(btnCancel);

    // The database's sharing rules.
    const int channels = db ? db->Channels : 3;
    // Bit 1 of the channels allows https and bit 2 the server protocol. A value of 2 leaves only
    // the server button enabled; without a database 3 is assumed, which enables both.
    btnHttps->setEnabled(channels & 1);
    btnFlServer->setEnabled(channels & 2);
    // The server protocol is the preset whenever it is allowed, so pressing Next on the first page
    // takes it without a click on either protocol button.
    FProtocol = btnFlServer->isEnabled() ? 1 : 0;
    if (db) {
        // Rule 1 fixes the box as checked and rule 2 as unchecked, in both cases taking the choice
        // from the user. Other values leave the box free.
        auto lock = [](QCheckBox* box, int rule) {
            if (rule == 1 || rule == 2) {
                box->setChecked(rule == 1);
                box->setEnabled(false);
            }
        };
        lock(chkApproval, db->ApprovalRequired);
        lock(chk2FA, db->Require2FA);
        // A required quorum becomes both the lower limit and the preset: with a rule of 3 the box
        // runs from 3 to 7 and starts at 3.
        if (db->QuorumN > 0) {
            seQuorumN->setMinimum(db->QuorumN);
            seQuorumN->setValue(db->QuorumN);
        }
        // The database's limit replaces the general maximum of 30, yet the preset stays at one
        // opening.
        if (db->MaxOpen > 0) {
            seMaxOpen->setMaximum(db->MaxOpen);
            seMaxOpen->setValue(1);
        }
        // The rule is in minutes and the box in hours. A rule of 1440 gives a maximum of 24, and
        // the spin box itself pulls the preset 72 down to it. A rule of 7200 gives 120, which is
        // above 72, so the value is raised to the full 120.
        if (db->LifeTime > 0) {
            const int hours = db->LifeTime / 60;
            seLifeTime->setMaximum(hours);
            if (hours > seLifeTime->value()) seLifeTime->setValue(hours);
        }
    }

    connect(btnHttps, &QPushButton::clicked, this, [this] { ChooseProtocol(0); });
    connect(btnFlServer, &QPushButton::clicked, this, [this] { ChooseProtocol(1); });
    connect(btnNext, &QPushButton::clicked, this, [this] { Next(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { Back(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAdd, &QPushButton::clicked, this, [this] { AddRecipients(); });
    // Deleting an item also takes it out of its tree. The page is updated afterwards so that the
    // count and the Next button follow the rows that remain.
    connect(btnRemove, &QPushButton::clicked, this, [this] {
        qDeleteAll(vtRecipients->selectedItems());
        UpdatePageState();
    });
    connect(btnClear, &QPushButton::clicked, this, [this] {
        vtRecipients->clear();
        UpdatePageState();
    });
    connect(vtRecipients, &QTreeWidget::itemSelectionChanged, this, [this] { UpdatePageState(); });
    connect(chkApproval, &QCheckBox::toggled, this, [this] { UpdatePageState(); });
    connect(seQuorumN, &QSpinBox::valueChanged, this, [this] { UpdatePageState(); });
    // Ticking a supervisor arrives as itemChanged, and this is what lets Next react to the number
    // of ticks.
    connect(vtSupervisors, &QTreeWidget::itemChanged, this, [this] { UpdatePageState(); });
    connect(btnCopyReveal, &QPushButton::clicked, this, [this] {
        if (!edRevealLink->text().isEmpty()) CopyServerLinkToClipboard(edRevealLink->text());
    });
    connect(btnCopyApprove, &QPushButton::clicked, this, [this] {
        if (!edApproveLink->text().isEmpty()) CopyServerLinkToClipboard(edApproveLink->text());
    });
    resize(640, 480);
    pcPages->setCurrentIndex(pgProtocol);
    UpdatePageState();
    // Texts composed at run time are renewed here. The recipients' type column needs its own loop,
    // because those words were written into the rows when they were added; the kind role tells
    // which word belongs to each.
    siLang.OnChangeLanguage = [this] {
        UpdatePageState();
        for (int i = 0; i < vtRecipients->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = vtRecipients->topLevelItem(i);
            row->setText(1, siLang.Tx(row->data(0, kKindRole).toInt() ? "txtGroup" : "txtUser"));
        }
    };
    siLang.Attach(this);
}

int TfrmCreateSharedLink::Page() const { return pcPages->currentIndex(); }

// Choosing a protocol and moving on are one step. Next makes an exception for this page, so the
// state of the Next button does not hold the move back.
void TfrmCreateSharedLink::ChooseProtocol(int protocol)
{
    FProtocol = protocol;
    Next();
}

void TfrmCreateSharedLink::FillSupervisors()
{
    // Filling sets check states and data, each of which would otherwise send itemChanged and
    // update the page for a half-built list.
    const QSignalBlocker quiet(vtSupervisors);
    vtSupervisors->clear();
    TPassFile* db = FView ? FView->WorkingFile() : nullptr;
    if (!db) return;
    const QString own = FManager.Client().CurrentServerUser().ID;
    // Of the database's supervisors, blank lines, the current user and IDs the directory does not
    // know are left out. The list can therefore be shorter than the one in the database, and the
    // approval page compares the quorum with what is left.
    for (const QString& line : db->DBSupervisors) {
        const QString id = line.trimmed();
        if (id.isEmpty() || id.compare(own, Qt::CaseInsensitive) == 0) continue;
        TFLServerUser* u = FLServerData().ServerUsers.FindById(id);
        if (!u) continue;
        auto* row = new QTreeWidgetItem(vtSupervisors, {u->Name, u->FullName, u->Email});
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
        row->setData(0, kObjectRole, u->ID);
    }
}

// The picker opens on users, but its type box can switch to groups, so both kinds are handled
// below.
void TfrmCreateSharedLink::AddRecipients()
{
    QList<TFLServerObject*> chosen;
    if (!SelectUsers(chosen, 1)) return;
    for (TFLServerObject* o : chosen) {
        bool present = false;
        // IDs are compared, not addresses or names, so picking the same person twice in separate
        // rounds gives one row.
        for (int i = 0; i < vtRecipients->topLevelItemCount(); ++i)
            present = present || vtRecipients->topLevelItem(i)->data(0, kObjectRole).toString() == o->ID;
        if (present) continue;
        auto* u = dynamic_cast<TFLServerUser*>(o);
        auto* g = dynamic_cast<TFLServerGroup*>(o);
        if (!u && !g) continue;
        auto* row = new QTreeWidgetItem(vtRecipients, {o->Name, siLang.Tx(u ? "txtUser" : "txtGroup"),
                                                       u ? u->FullName : g->Description, u ? u->Email : g->Email});
        // The kind is stored beside the ID because the row holds no pointer to the directory
        // object; the language handler depends on it.
        row->setData(0, kKindRole, u ? 0 : 1);
        row->setIcon(0, u ? UserIcon() : GroupIcon());
        row->setData(0, kObjectRole, o->ID);
    }
    UpdatePageState();
}

// Counts ticks and not selected rows. The comparison adds 1 for a ticked row and 0 for the others.
int TfrmCreateSharedLink::CheckedSupervisors() const
{
    int n = 0;
    for (int i = 0; i < vtSupervisors->topLevelItemCount(); ++i)
        n += vtSupervisors->topLevelItem(i)->checkState(0) == Qt::Checked;
    return n;
}

void TfrmCreateSharedLink::Next()
{
    // Guards against calls that do not come from the button, so that a page with missing input
    // cannot be skipped.
    if (!btnNext->isEnabled() && Page() != pgProtocol) return;
    switch (Page()) {
    case pgProtocol:
        // The supervisors are listed afresh each time the first page is left. Going back that far
        // and forward again therefore clears the ticks made before.
        FillSupervisors();
        // Recipients are chosen only for the server protocol; an https link goes straight to
        // approval. Back takes the same branch in reverse.
        pcPages->setCurrentIndex(FProtocol == 1 ? pgRecipients : pgApproval);
        break;
    case pgRecipients: pcPages->setCurrentIndex(pgApproval); break;
    case pgApproval: pcPages->setCurrentIndex(pgOptions); break;
    case pgOptions:
        // The link is registered on leaving the options page. If the server refuses, the wizard
        // stays there with the entries intact and Next can be pressed again.
        if (!Register()) return;
        pcPages->setCurrentIndex(pgResult);
        break;
    case pgResult: accept(); return;
    default: break;
    }
    UpdatePageState();
}

// The first and the result page fall into the default branch: before one there is nothing, and
// after the other the link is already registered.
void TfrmCreateSharedLink::Back()
{
    switch (Page()) {
    case pgRecipients: pcPages->setCurrentIndex(pgProtocol); break;
    case pgApproval: pcPages->setCurrentIndex(FProtocol == 1 ? pgRecipients : pgProtocol); break;
    case pgOptions: pcPages->setCurrentIndex(pgApproval); break;
    default: return;
    }
    UpdatePageState();
}

// Sets the buttons and texts that depend on the current page and its input. It has to run after a
// page change and after each change of input, since Next trusts the enabled state of its button.
void TfrmCreateSharedLink::UpdatePageState()
{
    const int page = Page();
    btnNext->setText(page == pgResult ? siLang.Tx("txtFinish") : siLang.Tx("txtNext"));
    lblSupervisors->setEnabled(chkApproval->isChecked());
    vtSupervisors->setEnabled(chkApproval->isChecked());
    btnRemove->setEnabled(!vtRecipients->selectedItems().isEmpty());
    btnClear->setEnabled(vtRecipients->topLevelItemCount() > 0);
    switch (page) {
    case pgProtocol:
        btnNext->setEnabled(btnHttps->isEnabled() || btnFlServer->isEnabled());
        btnBack->setEnabled(false);
        break;
    case pgRecipients: {
        const int n = vtRecipients->topLevelItemCount();
        lblRecipients->setText(n ? siLang.Tx("txtRecipientCount").arg(n) : siLang.Tx("txtAddRecipient"));
        btnNext->setEnabled(n > 0);
        btnBack->setEnabled(true);
        break;
    }
    case pgApproval: {
        // With a quorum of 2, a single listed supervisor gives the "too few" text, three listed
        // with one ticked ask for more, and two ticks show the count and enable Next. Without
        // approval Next is free at once.
        const int n = seQuorumN->value(), m = CheckedSupervisors();
        const bool approval = chkApproval->isChecked();
        if (approval && vtSupervisors->topLevelItemCount() < n)
            lblApprovalInfo->setText(siLang.Tx("txtTooFewSupervisors"));
        else if (approval && m < n)
            lblApprovalInfo->setText(ChooseCountForms(siLang.Tx("txtSelectSupervisors"), {n}).arg(n));
        else
            lblApprovalInfo->setText(siLang.Tx("txtSelectedSupervisors").arg(m));
        btnNext->setEnabled(!approval || m >= n);
        btnBack->setEnabled(true);
        break;
    }
    case pgOptions:
        // An https link carries no code option, as FillSharedLink sets Options for the server
        // protocol alone, so the box is cleared and locked to show that.
        if (FProtocol == 0) {
            chk2FA->setChecked(false);
            chk2FA->setEnabled(false);
        }
        btnBack->setEnabled(true);
        btnNext->setEnabled(true);
        break;
    case pgResult:
        btnBack->setEnabled(false);
        btnNext->setEnabled(true);
        break;
    default: break;
    }
}

// Copies the wizard's choices into the link and creates its identifiers. It runs on each attempt
// to register, so a second try after a refusal goes out with a new ID and new secret identifiers.
void TfrmCreateSharedLink::FillSharedLink()
{
    TPassFile* db = FView ? FView->WorkingFile() : nullptr;
    const TDateTime now = fl::Now();
    FLink.Created = now;
    // TDateTime counts in days, so hours are divided by 24: the preset 72 gives exactly 3.0 days
    // after Created. Both times come from one reading of the clock, which keeps the difference
    // exact.
    FLink.Expires = now + seLifeTime->value() / 24.0;
    FLink.AccessMax = seMaxOpen->value();
    FLink.Type = sltEntry;
    FLink.DBID = db ? db->FingerPrint : QString();
    FLink.EntryID = FEntry ? FEntry->FingerPrint() : QString();
    FLink.InfoClass = FEntry ? FEntry->InfoClass() : icPassword;
    FLink.Proto = FProtocol == 1 ? slpFlServer : slpHttps;
    FLink.ID = NewFingerPrint();
    FLink.ApprovalRequired = chkApproval->isChecked();
    FLink.UUID = SecretIdentifier();
    FLink.Notes = mmNotes->toPlainText();
    if (FView) {
        const TCurFile& cur = FView->CurrentFile();
        // The remote name wins when the file has one; a local file is given by its bare name, so
        // the local folder does not go into the link.
        FLink.DBName = cur.RemoteFileName.isEmpty() ? QFileInfo(cur.LocalFileName).fileName() : cur.RemoteFileName;
    }
    FLink.EntryPath = FEntry ? FEntry->FullPath() : QString();
    FLink.EntryUser = FEntry ? FEntry->GetLogin() : QString();
    if (FLink.ApprovalRequired) {
        // Approval has a secret identifier of its own, so someone holding the approval address
        // does not thereby hold the one that reveals the entry.
        FLink.UUIA = SecretIdentifier();
        FLink.QuorumN = seQuorumN->value();
        QStringList ids;
        for (int i = 0; i < vtSupervisors->topLevelItemCount(); ++i)
            if (vtSupervisors->topLevelItem(i)->checkState(0) == Qt::Checked)
                ids << vtSupervisors->topLevelItem(i)->data(0, kObjectRole).toString();
        FLink.Approvers = DelimitedIds(ids);
        // QuorumM is the number of supervisors ticked and QuorumN how many of them must agree. The
        // approval page keeps N from exceeding M before this point.
        FLink.QuorumM = int(ids.size());
    }
    if (FProtocol == 1) {
        QStringList ids;
        for (int i = 0; i < vtRecipients->topLevelItemCount(); ++i)
            ids << vtRecipients->topLevelItem(i)->data(0, kObjectRole).toString();
        // The recipients' IDs form the scope. An empty scope is what the approval dialog shows as
        // anyone.
        FLink.Scope = DelimitedIds(ids);
        FLink.Options = chk2FA->isChecked() ? kSharedLinkNeedsCode : 0;
    }
}

// Fills the link, sends it and, on success, builds the addresses for the result page from the
// server's answer. On failure the server's text is shown and no address is changed.
bool TfrmCreateSharedLink::Register()
{
    FillSharedLink();
    const TCurFile file = FView ? FView->CurrentFile() : TCurFile();
    if (!FManager.CreateSharedLink(file, FEntry, FLink)) {
        MessageDlg(this, ProgramTitle(), FManager.LastServerResponse(), TDialogIcon::Warning, tcbClose);
        return false;
    }
    // The answer is read again as JSON. A text that does not parse gives an empty object, so the
    // values below would be empty strings and zeros and no exception is raised.
    const QJsonObject reply = QJsonDocument::fromJson(FManager.LastServerResponse().toUtf8()).object();
    const QString host = reply.value(QStringLiteral("servername")).toString();
    // Going through a variant accepts the port both as a JSON number and as a string of digits,
    // where a plain toInt on the JSON value would give 0 for the string.
    const int port = reply.value(QStringLiteral("portnumber")).toVariant().toInt();
    const int rest = reply.value(QStringLiteral("portrest")).toVariant().toInt();
    const QString uuid = reply.value(QStringLiteral("uuid")).toString();
    const QString uuia = reply.value(QStringLiteral("uuia")).toString();
    // Slots 0 and 1 hold the revealing addresses and 2 and 3 the approving ones, each time https
    // first and the server protocol second. The https ones use the REST port and the others the
    // server's own port.
    FLinks[0] = QStringLiteral("https://%1:%2/shared/open/%3").arg(host).arg(rest).arg(uuid);
    FLinks[1] = QStringLiteral("fl-server://%1:%2/shared/open/%3").arg(host).arg(port).arg(uuid);
    // The approval slots are emptied first, so that an earlier attempt with approval leaves
    // nothing behind for one without.
    for (int i = 2; i < 4; ++i) FLinks[i].clear();
    if (FLink.ApprovalRequired) {
        FLinks[2] = QStringLiteral("https://%1:%2/shared/approve/%3").arg(host).arg(rest).arg(uuia);
        FLinks[3] = QStringLiteral("fl-server://%1:%2/shared/approve/%3").arg(host).arg(port).arg(uuia);
    }
    // The revealing address follows the chosen protocol, whereas approval is offered through the
    // server protocol alone. Without approval that field stays empty and its copy button does
    // nothing.
    edRevealLink->setText(FLink.Proto == slpFlServer ? FLinks[1] : FLinks[0]);
    edApproveLink->setText(FLinks[3]);
    return true;
}

void TfrmCreateSharedLink::SetPresenter(std::function<int(TfrmCreateSharedLink&)> presenter)
{
    PresenterOf<TfrmCreateSharedLink>() = std::move(presenter);
}

bool ShowCreateSharedLink(TfrmManager& AManager, IEntryEditingView* AView, TInfo2Item* AEntry,
                          TSharedLink& ASharedLink)
{
    TfrmCreateSharedLink form(AManager, AView, AEntry, ASharedLink,
                              AView && AView->ViewWidget() ? AView->ViewWidget()->window() : QApplication::activeWindow());
    return RunPresented(form, true) == QDialog::Accepted && form.Page() == TfrmCreateSharedLink::pgResult;
}

bool ShowCreateSharedLink(IEntryEditingView* AView, TInfo2Item* AEntry, TSharedLink& ASharedLink)
{
    // The cast goes from the editing interface to the concrete server manager, and a null result
    // is turned into an exception before it could be dereferenced.
    auto* manager = dynamic_cast<TfrmManager*>(EditingManager());
    // The client's manager is always the server client's.
    if (!manager) throw std::logic_error("the shared secret needs the server client's manager");
    return ShowCreateSharedLink(*manager, AView, AEntry, ASharedLink);
}

// Shares a single entry: groups and missing arguments are refused before a form is made. The link
// lives only for this call, so the caller learns whether it worked but does not get the link.
bool CreateSharedLinkForEntry(IEntryEditingView* AView, TInfo2Item* AEntry)
{
    if (!AView || !AEntry || AEntry->IsGroup()) return false;
    TSharedLink link;
    return ShowCreateSharedLink(AView, AEntry, link);
}

// ---------------------------------------------------------------------------------------------
// Approval

TfrmApproveSharedLink::TfrmApproveSharedLink(const TSharedLink& link, QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmApproveSharedLink"));
    auto* body = new QWidget(this);
    auto* form = new QFormLayout(body);
    // Each row's label is "<field>.Label".
    auto field = [&](const char* name, const QString& value) {
        auto* e = Named(new QLineEdit(value, body), name);
        e->setReadOnly(true);
        form->addRow(QString(), e);
        return e;
    };
    TFLServerData& dir = FLServerData();
    edIssuer = field("edIssuer", IssuerName(dir, link));
    edProtocol = field("edProtocol", SharedLinkProtocolName(link.Proto));
    // The flag is kept for the language handler, because only the word for "anyone" is translated;
    // real recipient names stay as they are.
    const bool anyone = link.Scope.isEmpty();
    edRecipients = field("edRecipients", anyone ? siLang.Tx("txtAnyone") : dir.UserOrGroupNames(link.Scope));
    mmNotes = new QPlainTextEdit(link.Notes, body);
    mmNotes->setObjectName(QStringLiteral("mmNotes"));
    mmNotes->setReadOnly(true);
    form->addRow(QString(), mmNotes);
    edDatabase = field("edDatabase", link.DBName);
    edType = field("edType", InfoClassToStr(link.InfoClass));
    edPath = field("edPath", link.EntryPath);
    edAccount = field("edAccount", link.EntryUser);
    edExpires = field("edExpires", TimeText(link.Expires));
    chkExtend = new QCheckBox(body);
    chkExtend->setObjectName(QStringLiteral("chkExtend"));
    seExtend = new QSpinBox(body);
    seExtend->setObjectName(QStringLiteral("seExtend"));
    seExtend->setRange(1, 240);
    seExtend->setValue(72);
    seExtend->setEnabled(false);
    form->addRow(chkExtend, seExtend);
    lblQuorum = new QLabel(body);
    lblQuorum->setObjectName(QStringLiteral("lblQuorum"));
    form->addRow(lblQuorum);
    FormLayout()->addWidget(body);
    QHBoxLayout* row = AddPromptButtonRow(this);
    btnApprove = new QPushButton(row->parentWidget());
    btnApprove->setObjectName(QStringLiteral("btnApprove"));
    btnApprove->setDefault(true);
    btnReject = new QPushButton(row->parentWidget());
    btnReject->setObjectName(QStringLiteral("btnReject"));
    btnCancel = new QPushButton(row->parentWidget());
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    row->addWidget(btnApprove);
    row->addWidget(btnReject);
    row->addWidget(btnCancel);
    // The hours can be edited only while the extension is ticked, and ShowApproveSharedLink reads
    // them under the same condition.
    connect(chkExtend, &QCheckBox::toggled, seExtend, &QWidget::setEnabled);
    // Three results are needed here, so the buttons end the dialog through done with codes of
    // their own in place of accept and reject.
    connect(btnApprove, &QPushButton::clicked, this, [this] { done(ResultApprove); });
    connect(btnReject, &QPushButton::clicked, this, [this] { done(ResultReject); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(ResultCancel); });
    // The numbers are copied so that the language handler does not depend on the link reference
    // after the constructor has ended.
    const int n = link.QuorumN, m = link.QuorumM;
    siLang.OnChangeLanguage = [this, anyone, n, m] {
        if (anyone) edRecipients->setText(siLang.Tx("txtAnyone"));
        lblQuorum->setText(FillCountedText(siLang.Tx("txtQuorum"), {n, m}));
    };
    lblQuorum->setText(FillCountedText(siLang.Tx("txtQuorum"), {n, m}));
    siLang.Attach(this);
}

void TfrmApproveSharedLink::SetPresenter(std::function<int(TfrmApproveSharedLink&)> presenter)
{
    PresenterOf<TfrmApproveSharedLink>() = std::move(presenter);
}

int ShowApproveSharedLink(TSharedLink& ASharedLink)
{
    TfrmApproveSharedLink form(ASharedLink, QApplication::activeWindow());
    int result = RunPresented(form, true);
    // Closing the window or any other result counts as cancel, and the link is then left
    // untouched. Only a clear decision writes to it.
    if (result != TfrmApproveSharedLink::ResultApprove && result != TfrmApproveSharedLink::ResultReject)
        return TfrmApproveSharedLink::ResultCancel;
    ASharedLink.IsApproved = result == TfrmApproveSharedLink::ResultApprove;
    // The box holds hours and the link takes minutes: 72 becomes 4320. Zero stands for no
    // extension.
    ASharedLink.ExtendMinutes = form.chkExtend->isChecked() ? form.seExtend->value() * 60 : 0;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Reveal

namespace {

// The kind decides how AddRow shows a value and which buttons the row gets. Memo and document rows
// return early and have neither copy nor reveal button, and grey rows are disabled.
enum TRowKind { rkPlain, rkPassword, rkURL, rkDate, rkGrey, rkTOTP, rkMemo, rkDocument, rkCard, rkIBAN };

// The mask has a fixed length, so it does not give away how long the hidden password is.
constexpr int kMaskLength = 12;

// A standard field's caption from its identifier ("IDS_CardHolder": "Holder", "IDS_LicenseUserName":
// "User name"); custom fields keep their names.
QString FieldCaption(const QString& name)
{
    if (!name.startsWith(QStringLiteral("IDS_"))) return name;
    QString rest = name.mid(4);
    for (const char* kind : {"Card", "License", "Identity", "Information", "EC", "PuTTy", "TeamViewer", "Passkey",
                             "Document"}) {
        const QString k = QString::fromLatin1(kind);
        // A prefix is removed only when a capital follows it, which shows that a new word begins.
        // CardHolder loses Card, but a name like Cardinal would stay whole. The first match ends
        // the search.
        if (rest.startsWith(k) && rest.size() > k.size() && rest.at(k.size()).isUpper()) {
            rest = rest.mid(k.size());
            break;
        }
    }
    QStringList words;
    QString word;
    for (int i = 0; i < rest.size(); ++i) {
        const QChar c = rest.at(i);
        const bool boundary = c.isUpper() && !word.isEmpty() &&
                              (word.back().isLower() || (i + 1 < rest.size() && rest.at(i + 1).isLower()));
        if (boundary) {
            words << word;
            word.clear();
        }
        word += c;
    }
    if (!word.isEmpty()) words << word;
    // Words after the first are put in small letters unless they are abbreviations in capitals; a
    // single letter is not taken for one. User, Name becomes "User name", while a PIN in second
    // place stays as it is.
    for (int i = 1; i < words.size(); ++i)
        if (words[i] != words[i].toUpper() || words[i].size() == 1) words[i] = words[i].toLower();
    return words.join(QLatin1Char(' '));
}

} // namespace

TfrmOpenSharedLink::TfrmOpenSharedLink(TfrmManager& manager, const TSharedLink& link, QWidget* owner)
    : TfrmDialogTemplate(owner), FManager(manager), FLink(link)
{
    setObjectName(QStringLiteral("frmOpenSharedLink"));
    pcPages = new QStackedWidget(this);
    auto* info = new QWidget(pcPages);
    info->setObjectName(QStringLiteral("tsInfo"));
    auto* il = new QVBoxLayout(info);
    TFLServerData& dir = FLServerData();
    lblShared = new QLabel(info);
    lblShared->setObjectName(QStringLiteral("lblShared"));
    lblTimes = new QLabel(info);
    lblTimes->setObjectName(QStringLiteral("lblTimes"));
    lblExpires = new QLabel(info);
    lblExpires->setObjectName(QStringLiteral("lblExpires"));
    // The link's facts in the current language.
    const QString issuer = IssuerName(dir, link);
    // The cast comes first so that the subtraction is done in 64 bits. Three allowed openings with
    // one used leave 2.
    const int64_t left = int64_t(link.AccessMax) - link.AccessCount;
    const QDateTime expires = fl::DateTimeToQDateTime(link.Expires);
    // The lambda holds copies of the issuer, the count and the time, since it runs again at each
    // language change. The count of openings is the one at the time the dialog was made. Once an
    // entry is revealed, the button's text has to be renewed as well.
    auto facts = [this, issuer, left, expires] {
        lblShared->setText(siLang.Tx("txtShared").arg(issuer));
        lblTimes->setText(ChooseCountForms(siLang.Tx("txtTimes"), {left}).arg(left));
        lblExpires->setText(siLang.Tx("txtExpires").arg(QLocale().toString(expires.date(), QLocale::ShortFormat),
                                                        QLocale().toString(expires.time(), QLocale::ShortFormat)));
        if (FRevealed) btnOpen->setText(siLang.Tx("txtOK"));
    };
    lblPath = new QLabel(link.EntryPath, info);
    lblPath->setObjectName(QStringLiteral("lblPath"));
    for (QLabel* l : {lblShared, lblTimes, lblExpires, lblPath}) {
        l->setWordWrap(true);
        il->addWidget(l);
    }
    il->addStretch();
    pcPages->addWidget(info);
    auto* secret = new QWidget(pcPages);
    secret->setObjectName(QStringLiteral("tsSecret"));
    auto* sl = new QVBoxLayout(secret);
    lblRevealed = NewCaption(secret, QStringLiteral("lblRevealed"));
    sl->addWidget(lblRevealed);
    auto* scroll = new QScrollArea(secret);
    scroll->setWidgetResizable(true);
    pnlRows = new QWidget(scroll);
    pnlRows->setObjectName(QStringLiteral("pnlRows"));
    new QVBoxLayout(pnlRows);
    scroll->setWidget(pnlRows);
    sl->addWidget(scroll, 1);
    pcPages->addWidget(secret);
    FormLayout()->addWidget(pcPages, 1);
    QHBoxLayout* row = AddPromptButtonRow(this);
    btnOpen = new QPushButton(row->parentWidget());
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnOpen->setDefault(true);
    btnCancel = new QPushButton(row->parentWidget());
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    row->addWidget(btnOpen);
    row->addWidget(btnCancel);
    TimerTOTP = NewTimer(this, QStringLiteral("TimerTOTP"), 1000);
    // One button serves both pages: first it opens the secret, and after that it closes the
    // dialog.
    connect(btnOpen, &QPushButton::clicked, this, [this] {
        if (FRevealed) accept();
        else OpenSecret();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 440);
    siLang.Attach(this);
    facts();
    siLang.OnChangeLanguage = facts;
}

// The timer's handlers read the revealed entry, so it is stopped before the form's controls are
// taken apart.
TfrmOpenSharedLink::~TfrmOpenSharedLink() { TimerTOTP->stop(); }

void TfrmOpenSharedLink::OpenSecret()
{
    // Disabled before the request, so that a second click cannot open the secret twice. It is
    // enabled again only on success.
    btnOpen->setEnabled(false);
    FRevealed = FManager.OpenSharedSecret(FLink.UUID, QString());
    if (!FRevealed) return; // the manager said why; only Cancel is left
    BuildRows();
    pcPages->setCurrentIndex(1);
    btnOpen->setText(siLang.Tx("txtOK"));
    btnOpen->setEnabled(true);
}

// Builds one row for a value; an empty value gives no row, which lets BuildRows call it without
// testing first. For passwords the value passed is the stored form, and the plain text is fetched
// through the secret callback only when the user reveals or copies it.
void TfrmOpenSharedLink::AddRow(const QString& caption, int kind, const QString& value,
                                std::function<QString()> secret)
{
    if (value.isEmpty()) return;
    if (kind == rkDate) {
        // Day numbers below 2 and the "no date" value show nothing.
        bool ok = false;
        const double day = value.toDouble(&ok);
        // Dates arrive as day numbers in text form. Text that is not a number, a 0 or 1, and the
        // "no date" constant all leave the row out.
        if (!ok || day < 2 || day == double(kNoDate)) return;
    }
    auto* layout = static_cast<QVBoxLayout*>(pnlRows->layout());
    // Sizes are given for 96 dpi and scaled up: at 144 dpi the factor is 1.5 and a row of 32
    // becomes 48 pixels high.
    const double scale = logicalDpiX() / 96.0;
    auto* panel = new QWidget(pnlRows);
    panel->setObjectName(QStringLiteral("pnlRow%1").arg(layout->count()));
    // The caption and shown properties are what Rows reads back, so each branch has to set both
    // before it adds the panel.
    panel->setProperty("caption", caption);
    if (kind == rkMemo) {
        auto* v = new QVBoxLayout(panel);
        v->setContentsMargins(0, 0, 0, 0);
        if (!caption.isEmpty()) v->addWidget(new QLabel(caption, panel));
        auto* memo = new QPlainTextEdit(value, panel);
        memo->setObjectName(QStringLiteral("mmValue"));
        memo->setReadOnly(true);
        memo->setFrameShape(QFrame::NoFrame);
        memo->setFixedHeight(int(200 * scale));
        memo->setLineWrapMode(Options().WordWrapMemo ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        v->addWidget(memo);
        panel->setProperty("shown", value);
        layout->addWidget(panel);
        return;
    }
    panel->setFixedHeight(int(32 * scale));
    auto* h = new QHBoxLayout(panel);
    h->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(panel);
    label->setObjectName(QStringLiteral("lblCaption"));
    label->setFixedWidth(int(140 * scale));
    label->setText(label->fontMetrics().elidedText(caption, Qt::ElideRight, label->width()));
    label->setToolTip(caption);
    h->addWidget(label);
    auto* edit = new QLineEdit(panel);
    edit->setObjectName(QStringLiteral("edValue"));
    edit->setReadOnly(true);
    h->addWidget(edit, 1);
    // The pointer is captured by the handlers below and must stay valid as long as the row exists.
    // OpenSharedSecret clears the manager's secret only after the form is gone.
    TInfo2Item* entry = FRevealed;
    QString shown = value;
    switch (kind) {
    case rkPassword: shown = QString(kMaskLength, QLatin1Char('*')); break;
    case rkCard: shown = FormatCardNumber(value); break;
    case rkIBAN: shown = FormatIBAN(value); break;
    case rkDate: shown = QLocale().toString(fl::DateTimeToQDateTime(value.toDouble()).date(), QLocale::ShortFormat); break;
    case rkTOTP: break;
    // The edit has a single line, so a line break is shown as two blanks. Copying takes the value
    // itself and keeps the break.
    default: shown.replace(QStringLiteral("\r\n"), QStringLiteral("  "));
    }
    if (kind == rkGrey) edit->setEnabled(false);
    // A document has no text to show, so a link takes the edit's place and the content is
    // requested on the click. Errors are caught in the handler, because Qt does not support
    // exceptions leaving a slot.
    if (kind == rkDocument) {
        edit->hide();
        auto* link = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(siLang.Tx("txtViewDocument")), panel);
        link->setObjectName(QStringLiteral("lblDocument"));
        h->addWidget(link, 1);
        connect(link, &QLabel::linkActivated, this, [this] {
            try {
                ShowSharedDocument(this, FRevealed ? FRevealed->ID() : QString(), FManager.SharedDocument());
            } catch (const std::exception& e) {
                MessageDlg(this, ProgramTitle(), QString::fromUtf8(e.what()), TDialogIcon::Warning, tcbOk);
            }
        });
        shown = value;
        panel->setProperty("shown", shown);
        layout->addWidget(panel);
        return;
    }
    if (kind == rkTOTP) {
        auto refresh = [edit, entry] {
            // An entry without a period uses 30 seconds. The time left is counted from the Unix
            // clock: at second 100 with a period of 30, 100 % 30 is 10, so 20 seconds remain and
            // the code is followed by [20].
            const int period = entry->TotpPeriod() ? entry->TotpPeriod() : 30;
            const qint64 left = period - QDateTime::currentSecsSinceEpoch() % period;
            edit->setText(entry->GetOTP() + QStringLiteral(" [%1]").arg(left));
        };
        refresh();
        // The edit is the context object, so the connection ends with the row. The timer starts
        // only when a one-time code is actually shown.
        connect(TimerTOTP, &QTimer::timeout, edit, refresh);
        TimerTOTP->start();
        shown = edit->text();
    } else {
        edit->setText(shown);
    }
    // Records what the row displayed when it was built: the mask for a password and the first code
    // for a one-time code, which is not renewed here as the timer ticks.
    panel->setProperty("shown", shown);
    // The reveal button exists only if the entry may be read; otherwise the password stays masked,
    // though the row itself is shown.
    if (kind == rkPassword && entry->CanRead(true)) {
        auto* reveal = new QToolButton(panel);
        reveal->setObjectName(QStringLiteral("btnReveal"));
        reveal->setText(QStringLiteral("\u25C9"));
        h->addWidget(reveal);
        // The plain text is visible only while the button is held down. An entry second password
        // that is not confirmed ends the handler before the text is fetched, and the local copy is
        // wiped once the edit has its own.
        connect(reveal, &QToolButton::pressed, this, [edit, entry, secret] {
            if (IEntryPrompts* prompts = EntryPrompts())
                if (!prompts->AskEntrySecondPassword(entry)) return;
            QString plain = secret ? secret() : QString();
            edit->setText(plain);
            fl::SecureClear(plain);
        });
        connect(reveal, &QToolButton::released, this, [edit] {
            QString shownText = edit->text();
            edit->setText(QString(kMaskLength, QLatin1Char('*')));
            fl::SecureClear(shownText);
        });
    }
    if (kind != rkGrey) {
        auto* copy = new QToolButton(panel);
        copy->setObjectName(QStringLiteral("btnCopy"));
        copy->setToolTip(siLang.Tx("txtCopy"));
        copy->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogSaveButton));
        h->addWidget(copy);
        // The text is fetched at the moment of the click, so a one-time code is the current one.
        // Card numbers, IBANs and dates are copied as stored, without the formatting of the
        // display.
        connect(copy, &QToolButton::clicked, this, [this, kind, value, entry, secret] {
            QString text = kind == rkPassword ? (secret ? secret() : QString())
                           : kind == rkTOTP   ? entry->GetOTP()
                                              : value;
            try {
                // An abort ends silently, so its branch has to stand before the general one. The
                // text is wiped after either outcome, since the handlers let control run on to the
                // last line.
                CopyFieldToClipboard(entry, cfkText, text);
            } catch (const EAbort&) {
            } catch (const std::exception& e) {
                MessageDlg(this, ProgramTitle(), QString::fromUtf8(e.what()), TDialogIcon::Warning, tcbOk);
            }
            fl::SecureClear(text);
        });
    }
    if (kind == rkURL) {
        edit->setCursor(Qt::PointingHandCursor);
        auto* open = new QToolButton(panel);
        open->setObjectName(QStringLiteral("btnOpenURL"));
        open->setText(QStringLiteral("\u2197"));
        // Position 2 comes after the caption and the edit, which puts this button before the copy
        // button added earlier.
        h->insertWidget(2, open);
        connect(open, &QToolButton::clicked, this, [entry, value] { OpenEntryURL(entry, value, 0); });
    }
    layout->addWidget(panel);
}

// Chooses the rows and their order by the kind of entry. Standard fields are addressed by their
// index in the entry's list, so the numbers below depend on the field order of each kind, and the
// sequence of calls is the sequence on screen.
void TfrmOpenSharedLink::BuildRows()
{
    TInfo2Item* e = FRevealed;
    const TPswFields& fields = e->GetFields();
    // Standard field n: its own name and value; protected texts stay in their stored form.
    auto field = [&](int n, int kind = rkPlain, const QString& caption = QString()) {
        // An entry with fewer fields than its kind expects simply gets fewer rows.
        if (n < 0 || n >= fields.Count()) return;
        const TPswField* f = fields[n];
        const bool secret = kind == rkPassword;
        // A password field passes its stored form, which serves to tell whether there is a value
        // at all, and a callback for the plain text. The callback keeps a pointer to the field, so
        // the entry has to stay unchanged while the rows exist.
        if (secret)
            AddRow(caption.isEmpty() ? FieldCaption(f->Name()) : caption, kind, f->StoredValue(),
                   [f] { return f->GetValue(); });
        else
            AddRow(caption.isEmpty() ? FieldCaption(f->Name()) : caption, kind, f->GetValue());
    };
    const QString user = siLang.Tx("txtUserName"), pass = siLang.Tx("txtPassword"), url = QStringLiteral("URL");
    auto expiry = [&] {
        // The day alone, as the details panel shows it: the time of day is no part of an expiry.
        if (e->EDate() > 1.0 && e->EDate() != kNoDate)
            AddRow(siLang.Tx("txtExpiryDate"), rkGrey,
                   QLocale().toString(fl::DateTimeToQDateTime(e->EDate()).date(), QLocale::ShortFormat));
    };
    switch (e->InfoClass()) {
    case icPassword:
    case icRDP:
    case icCustom: {
        AddRow(user, rkPlain, e->GetLogin());
        AddRow(pass, rkPassword, e->StoredPass(), [e] { return e->GetPass(); });
        QString address = e->GetURL();
        // A remote desktop address is shown with two leading backslashes unless it already has
        // them. An empty address stays empty, so that AddRow still leaves the row out.
        if (e->InfoClass() == icRDP && !address.isEmpty() && !address.startsWith(QStringLiteral("\\\\")))
            address.prepend(QStringLiteral("\\\\"));
        AddRow(url, rkURL, address);
        for (int i = 0; i < fields.Count(); ++i) {
            const TPswField* f = fields[i];
            // Only custom fields are listed here, because the standard values of these kinds were
            // added above from the entry itself. Password and protected types share the masked
            // row.
            if (f->Kind() != fkCustom) continue;
            switch (f->Type_()) {
            case ftPassword:
            case ftProtected: AddRow(f->Name(), rkPassword, f->StoredValue(), [f] { return f->GetValue(); }); break;
            case ftURL: AddRow(f->Name(), rkURL, f->GetValue()); break;
            case ftDate: AddRow(f->Name(), rkDate, f->GetValue()); break;
            case ftMemo: AddRow(f->Name(), rkMemo, f->GetValue()); break;
            case ftCardNumber: AddRow(f->Name(), rkCard, f->GetValue()); break;
            case ftIBAN: AddRow(f->Name(), rkIBAN, f->GetValue()); break;
            default: AddRow(f->Name(), rkPlain, f->GetValue()); break;
            }
        }
        // The stored secret is passed only as a value that is not empty; the row shows the codes
        // the entry makes from it.
        if (!e->Secret().isEmpty()) AddRow(QStringLiteral("TOTP"), rkTOTP, e->Secret());
        break;
    }
    case icCreditCard:
        // The first field holds a code for the card's issuer, so its readable name is shown
        // instead, in a grey row that cannot be copied.
        if (fields.Count() > 0) AddRow(FieldCaption(fields[0]->Name()), rkGrey, CreditCardIssuerName(fields[0]->GetValue()));
        field(1);
        field(2, rkCard);
        field(3);
        field(4, rkPassword);
        field(5);
        field(6, rkURL);
        field(7);
        field(8);
        field(9, rkPassword);
        break;
    case icLicense:
        // The list gives the order on screen, which differs from the order in the entry: field 11
        // comes between 2 and 3.
        for (int n : {0, 1, 2, 11, 3, 4}) field(n);
        field(5, rkURL);
        field(7);
        field(8, rkPassword);
        field(9, rkDate);
        field(10);
        expiry();
        break;
    case icIdentity: {
        for (int n : {0, 2, 3, 1}) field(n);
        field(12, rkURL);
        if (fields.Count() > 13 && !fields[13]->GetValue().isEmpty()) {
            bool ok = false;
            fields[13]->GetValue().toDouble(&ok);
            AddRow(FieldCaption(fields[13]->Name()), rkDate, ok ? fields[13]->GetValue() : QString::number(std::floor(fl::Now())));
        }
        for (int n : {4, 5, 16, 6, 7, 8, 9, 10, 11, 14, 15}) field(n);
        break;
    }
    case icInformation:
        if (fields.Count() > 0) AddRow(QString(), rkMemo, fields[0]->GetValue());
        break;
    case icECCard:
        for (int n : {0, 1, 2, 3, 4}) field(n);
        field(5, rkIBAN);
        AddRow(url, rkURL, e->GetURL());
        AddRow(user, rkPlain, e->GetLogin());
        AddRow(pass, rkPassword, e->StoredPass(), [e] { return e->GetPass(); });
        for (int n : {6, 7, 8}) field(n);
        field(9, rkPassword);
        expiry();
        break;
    case icDocument: {
        AddRow(siLang.Tx("txtName"), rkGrey, e->ID());
        bool ok = false;
        const double size = fields.Count() > 0 ? fields[0]->GetValue().toDouble(&ok) : 0;
        // The size is held in bytes and shown in units of 1024, so 1536 becomes 1.50 KB. A size
        // that is not a number is shown as zero.
        AddRow(siLang.Tx("txtSize"), rkGrey, QLocale().toString((ok ? size : 0) / 1024.0, 'f', 2) + QStringLiteral(" KB"));
        // The link text is passed as the value so that the row is not dropped as empty; the link
        // itself takes its text from the same translation.
        AddRow(QString(), rkDocument, siLang.Tx("txtViewDocument"));
        break;
    }
    case icPuTTy:
        AddRow(siLang.Tx("txtHost"), rkURL, e->GetURL());
        AddRow(user, rkPlain, e->GetLogin());
        AddRow(pass, rkPassword, e->StoredPass(), [e] { return e->GetPass(); });
        if (fields.Count() > 0) AddRow(FieldCaption(fields[0]->Name()), rkPlain, PuTTYProtocolName(fields[0]->GetValue()));
        field(1);
        field(2, rkPassword);
        break;
    case icTeamViewer: {
        AddRow(siLang.Tx("txtPartnerId"), rkPlain, e->GetURL());
        AddRow(pass, rkPassword, e->StoredPass(), [e] { return e->GetPass(); });
        if (fields.Count() > 0) {
            const QStringList modes = siLang.Tx("txtTeamViewerModes").split(QLatin1Char('\n'));
            bool ok = false;
            const int mode = fields[0]->GetValue().toInt(&ok);
            // The number picks one of the three translated modes. Anything else gives an empty
            // text, and AddRow then leaves the row out.
            AddRow(FieldCaption(fields[0]->Name()), rkPlain, ok && mode >= 0 && mode <= 2 ? modes.value(mode) : QString());
        }
        break;
    }
    case icCertificate: AddRow(pass, rkPassword, e->StoredPass(), [e] { return e->GetPass(); }); break;
    case icPasskey:
        AddRow(user, rkPlain, e->GetLogin());
        AddRow(url, rkURL, e->GetURL());
        if (fields.Count() > 3) AddRow(siLang.Tx("txtRelyingParty"), rkGrey, fields[3]->GetValue());
        break;
    default: break;
    }
    // The stretch comes last and keeps a short list of rows at the top of the scroll area.
    static_cast<QVBoxLayout*>(pnlRows->layout())->addStretch();
}

QList<TfrmOpenSharedLink::TRow> TfrmOpenSharedLink::Rows() const
{
    QList<TRow> rows;
    // Only direct children that carry a caption property count as rows. A memo without a caption
    // is still included, because an empty string is a valid property value.
    for (QWidget* w : pnlRows->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->property("caption").isValid()) rows << TRow{w->property("caption").toString(), w->property("shown").toString(), w};
    return rows;
}

void TfrmOpenSharedLink::SetPresenter(std::function<int(TfrmOpenSharedLink&)> presenter)
{
    PresenterOf<TfrmOpenSharedLink>() = std::move(presenter);
}

// The dialog's own result is ignored: what counts is whether the secret was revealed, even if the
// user then closed the window with Cancel.
bool ShowOpenSharedLink(TfrmManager& AManager, TSharedLink& ASharedLink)
{
    TfrmOpenSharedLink form(AManager, ASharedLink, QApplication::activeWindow());
    RunPresented(form, true);
    return form.Revealed() != nullptr;
}

// ---------------------------------------------------------------------------------------------
// The main window's link actions

void TfrmManager::OpenSharedSecret(const QString& linkId)
{
    std::unique_ptr<TSharedLink> link = CanOpenSharedSecret(linkId);
    if (!link) return;
    // By the time the secret is cleared, the form and the handlers pointing at the entry no longer
    // exist. If nothing was revealed, the clearing step is skipped.
    if (ShowOpenSharedLink(*this, *link)) ClearSharedSecret();
}

void TfrmManager::ApproveSharedSecret(const QString& linkId)
{
    std::unique_ptr<TSharedLink> link = CanApproveSharedSecret(linkId);
    if (!link) return;
    const int result = ShowApproveSharedLink(*link);
    // Without a decision the action ends with the silent abort exception, so nothing is sent.
    // Approval and rejection both go on to the call below, which reads the choice from the link.
    if (result != TfrmApproveSharedLink::ResultApprove && result != TfrmApproveSharedLink::ResultReject) throw EAbort();
    ApproveSharedSecret(*link);
}

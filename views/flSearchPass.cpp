// The advanced search dialog: criteria controls, the search run, the result list with its
// layout in the options file, and the commands on a hit.
#include "views/flSearchPass.h"

#include "model/flAccessRights.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "services/_langman.h"
#include "services/flBrowserLaunch.h"
#include "services/flIniFile.h"
#include "services/flNamedObjects.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMainFrameEntry.h"
#include "views/flMainView.h"
#include "views/flMainViewDisplay.h"
#include "views/flViewTexts.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString kSection = QStringLiteral("Search");
// The dialog that ExecuteSearchPass is running now, null when there is none. It points to an
// object on that function's stack, so it must be put back before the function leaves.
TfrmSearchPass* GActive = nullptr;

// Makes a date and time picker that follows its check box. The box must exist before the picker,
// and the picker starts disabled because toggled is emitted only on a change, not for the initial
// unchecked state.
QDateTimeEdit* DatePicker(QWidget* parent, const char* name, QCheckBox* check)
{
    auto* edit = Make<QDateTimeEdit>(parent, name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
                           QLocale().timeFormat(QLocale::ShortFormat));
    edit->setEnabled(false);
    QObject::connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
    return edit;
}

} // namespace

// The probe is returned by reference so that a caller can assign it. While it holds a function,
// Notice calls that instead of opening a message box, which would wait for the user.
std::function<void(QWidget*, const QString&)>& TfrmSearchPass::NoticeProbe()
{
    static std::function<void(QWidget*, const QString&)> probe;
    return probe;
}

TfrmSearchPass* ActiveSearchPass() { return GActive; }

TfrmSearchPass::TfrmSearchPass(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmSearchPass"));
    setProperty("HelpKeyword", QStringLiteral("search"));
    setSizeGripEnabled(true);

    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    auto* top = new QHBoxLayout;
    bodyLayout->addLayout(top);

    // Criteria, in the order of the form.
    auto* grid = new QGridLayout;
    top->addLayout(grid, 3);
    int row = 0;
    // A row's label is named after its control ("lbl" + name) and takes its text from the data.
    auto addRow = [&](QWidget* control, int column = 0) {
        auto* label = new QLabel(body);
        label->setObjectName(QStringLiteral("lbl") + control->objectName());
        label->setBuddy(control);
        grid->addWidget(label, row, column);
        grid->addWidget(control, row, column + 1);
    };
    cbGroup = new QComboBox(body);
    cbGroup->setObjectName(QStringLiteral("cbGroup"));
    addRow(cbGroup);
    // Adding the combo again replaces the single cell that addRow gave it with a span over columns
    // 1 to 3.
    grid->addWidget(cbGroup, row, 1, 1, 3);
    ++row;
    chkSubGroups = new QCheckBox(body);
    chkSubGroups->setObjectName(QStringLiteral("chkSubGroups"));
    // Searching subfolders is on from the start. bbnClearClick leaves this box and chkHistory as
    // the user set them.
    chkSubGroups->setChecked(true);
    chkHistory = new QCheckBox(body);
    chkHistory->setObjectName(QStringLiteral("chkHistory"));
    grid->addWidget(chkSubGroups, row, 1);
    grid->addWidget(chkHistory, row, 3);
    ++row;
    // The target is a reference to the member pointer, so the new edit is stored in the form
    // before addRow reads its name.
    auto edit = [&](QLineEdit*& target, const char* name, int column) {
        target = Make<QLineEdit>(body, name);
        target->setClearButtonEnabled(true);
        addRow(target, column);
    };
    edit(edtDescription, "edtDescription", 0);
    edit(edtUserName, "edtUserName", 2);
    ++row;
    edit(edtPassword, "edtPassword", 0);
    edtPassword->setEchoMode(QLineEdit::Password);
    edit(edtURL, "edtURL", 2);
    ++row;
    edit(edtCustomFields, "edtCustomFields", 0);
    edit(edtComments, "edtComments", 2);
    ++row;
    edit(edtTags, "edtTags", 0);
    cbCategory = new QComboBox(body);
    cbCategory->setObjectName(QStringLiteral("cbCategory"));
    cbCategory->setEditable(true);
    addRow(cbCategory, 2);
    ++row;
    // A date criterion: its check box beside the picker, which it enables.
    auto dateRow = [&](QCheckBox*& check, QDateTimeEdit*& picker, const char* checkName, const char* pickerName,
                       int column) {
        check = Make<QCheckBox>(body, checkName);
        picker = DatePicker(body, pickerName, check);
        grid->addWidget(check, row, column);
        grid->addWidget(picker, row, column + 1);
    };
    dateRow(chkCDate, CDatePicker, "chkCDate", "CDatePicker", 0);
    dateRow(chkCDate2, CDatePicker2, "chkCDate2", "CDatePicker2", 2);
    ++row;
    dateRow(chkEDate, EDatePicker, "chkEDate", "EDatePicker", 0);
    dateRow(chkEDate2, EDatePicker2, "chkEDate2", "EDatePicker2", 2);
    ++row;
    cboxImportance = new QComboBox(body);
    cboxImportance->setObjectName(QStringLiteral("cboxImportance"));
    // The four empty items only reserve the indexes: Criteria passes on the index of the chosen
    // item, not its text, so the order of the items carries the meaning.
    cboxImportance->addItems({QString(), QString(), QString(), QString()}); // texts: cboxImportance.Items
    addRow(cboxImportance);
    chkAttachments = new QCheckBox(body);
    chkAttachments->setObjectName(QStringLiteral("chkAttachments"));
    seAttachments = new QSpinBox(body);
    seAttachments->setObjectName(QStringLiteral("seAttachments"));
    seAttachments->setRange(0, 2097151);
    seAttachments->setEnabled(false);
    connect(chkAttachments, &QCheckBox::toggled, seAttachments, &QWidget::setEnabled);
    grid->addWidget(chkAttachments, row, 2);
    grid->addWidget(seAttachments, row, 3);
    ++row;
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // Kinds and the tip.
    auto* right = new QVBoxLayout;
    top->addLayout(right, 2);
    chkTypes = new QListWidget(body);
    chkTypes->setObjectName(QStringLiteral("chkTypes"));
    // Two columns of kinds.
    chkTypes->setFlow(QListView::TopToBottom);
    chkTypes->setWrapping(true);
    chkTypes->setResizeMode(QListView::Adjust);
    // As wide as the longest kind name of the language (German and Dutch run longer).
    int typeWidth = 0;
    for (int k = 0; k < kInfoClassCount; ++k)
        typeWidth = std::max(typeWidth, fontMetrics().horizontalAdvance(InfoClassToStr(TInfoClass(k))));
    // The fixed text sets a lower limit for the width, and the 40 pixels are added once, after the
    // longest text is known.
    typeWidth = std::max(typeWidth, fontMetrics().horizontalAdvance(QStringLiteral("Software License"))) + 40;
    const int typeHeight = fontMetrics().height() + 6;
    chkTypes->setGridSize(QSize(typeWidth, typeHeight));
    // Both scroll bars are off, so the fixed size must hold all kinds. The + 1 rounds the rows up:
    // 15 kinds would need (15 + 1) / 2 = 8 rows, 14 kinds 7.
    chkTypes->setFixedSize(2 * typeWidth + 8, (kInfoClassCount + 1) / 2 * typeHeight + 8);
    chkTypes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chkTypes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chkTypes->setContextMenuPolicy(Qt::CustomContextMenu);
    right->addWidget(chkTypes);
    auto* tip = new QHBoxLayout;
    auto* tipImage = new QLabel(body);
    tipImage->setObjectName(QStringLiteral("imgTip"));
    tipImage->setPixmap(TSvgImageList(TIconSet::Main).Icon(64).pixmap(16, 16));
    Label2 = new QLabel(body);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    tip->addWidget(tipImage, 0, Qt::AlignTop);
    tip->addWidget(Label2, 1, Qt::AlignTop);
    right->addLayout(tip);
    right->addStretch(1);

    auto* buttons = new QVBoxLayout;
    top->addLayout(buttons);
    auto button = [&](QPushButton*& target, const char* name) {
        target = Make<QPushButton>(body, name);
        // Push buttons in a dialog are auto-default unless told otherwise, and Return would click
        // one of them. keyPressEvent decides what Return does here.
        target->setAutoDefault(false);
        buttons->addWidget(target);
    };
    button(bbnSearch, "bbnSearch");
    button(bbnClear, "bbnClear");
    button(bbnClose, "bbnClose");
    buttons->addStretch(1);

    // Results.
    FModel = new TSearchPassModel(this);
    vtEntries = new QTreeView(body);
    vtEntries->setObjectName(QStringLiteral("vtEntries"));
    vtEntries->setRootIsDecorated(false);
    vtEntries->setUniformRowHeights(true);
    vtEntries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vtEntries->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtEntries->setContextMenuPolicy(Qt::CustomContextMenu);
    vtEntries->setModel(FModel);
    vtEntries->header()->setSortIndicatorShown(true);
    vtEntries->header()->setSectionsClickable(true);
    // The indicator is set before sorting is enabled, because setSortingEnabled(true) sorts at
    // once by the section that the indicator shows.
    vtEntries->header()->setSortIndicator(TSearchPassModel::colDescription, Qt::AscendingOrder);
    // The fixed mode also keeps this column's width out of the options file: SaveListLayout and
    // RestoreListLayout skip the width of fixed sections.
    vtEntries->header()->setSectionResizeMode(TSearchPassModel::colImportance, QHeaderView::Fixed);
    vtEntries->header()->resizeSection(TSearchPassModel::colImportance, 24);
    vtEntries->header()->resizeSection(TSearchPassModel::colDescription, 180);
    vtEntries->header()->resizeSection(TSearchPassModel::colModified, 140);
    vtEntries->setSortingEnabled(true);
    // The list would handle Return itself, so eventFilter has to see the key first.
    vtEntries->installEventFilter(this);
    bodyLayout->addWidget(vtEntries, 1);

    auto* status = new QStatusBar(body);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    lblStatus = new QLabel(status);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    status->addWidget(lblStatus, 1);
    bodyLayout->addWidget(status);
    FormLayout()->addWidget(body, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto menuItem = [&](QAction*& target, const char* name) {
        target = Named(PopupMenu1->addAction(QString()), name);
    };
    menuItem(pmiOpen, "pmiOpen");
    menuItem(pmiModify, "pmiModify");
    PopupMenu1->addSeparator();
    menuItem(pmiCopyPass, "pmiCopyPass");
    menuItem(pmiCopyUser, "pmiCopyUser");
    menuItem(pmiCopyURL, "pmiCopyURL");
    PopupMenu1->addSeparator();
    menuItem(pmiOpenURL, "pmiOpenURL");
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    // The order is a contract with CheckTypes, which gets the index: 0 checks all, 1 unchecks all,
    // 2 inverts.
    const char* const checkItems[] = {"pmiCheckAll", "pmiUncheckAll", "pmiInvertChecks"};
    for (int i = 0; i < 3; ++i) {
        QAction* a = PopupMenu2->addAction(QString());
        a->setObjectName(QString::fromLatin1(checkItems[i]));
        connect(a, &QAction::triggered, this, [this, i] { CheckTypes(i); });
    }

    connect(bbnSearch, &QPushButton::clicked, this, &TfrmSearchPass::bbnSearchClick);
    connect(bbnClear, &QPushButton::clicked, this, &TfrmSearchPass::bbnClearClick);
    connect(bbnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(pmiOpen, &QAction::triggered, this, &TfrmSearchPass::pmiOpenClick);
    connect(pmiModify, &QAction::triggered, this, &TfrmSearchPass::pmiModifyClick);
    connect(pmiCopyPass, &QAction::triggered, this, [this] { CopyField(cfkPassword); });
    connect(pmiCopyUser, &QAction::triggered, this, [this] { CopyField(cfkUserName); });
    connect(pmiCopyURL, &QAction::triggered, this, [this] { CopyField(cfkURL); });
    connect(pmiOpenURL, &QAction::triggered, this, &TfrmSearchPass::pmiOpenURLClick);
    connect(vtEntries, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            pmiModifyClick();
    });
    connect(vtEntries, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Brings the enabled state of the commands in line with the selection just before the menu
        // shows.
        UpdateActions();
        PopupMenu1->popup(vtEntries->viewport()->mapToGlobal(pos));
    });
    connect(chkTypes, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu2->popup(chkTypes->viewport()->mapToGlobal(pos)); });
    // Must come after setModel, which gives the view a new selection model. A connection made
    // earlier would stay with the old one.
    connect(vtEntries->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrmSearchPass::UpdateActions);

    // The size is meant for 96 dpi and scaled to the screen: at 144 dpi 900 x 640 becomes 1350 x
    // 960. A size stored in the options file can replace it in showEvent.
    resize(qRound(900 * logicalDpiX() / 96.0), qRound(640 * logicalDpiY() / 96.0));
    UpdateActions();
    // The status line, the headers and the cell texts are produced by code, so after a language
    // change they are built or requested again. The cells are announced only when there are rows,
    // since the last row's index would otherwise be -1.
    siLang.OnChangeLanguage = [this] {
        UpdateStatusText();
        emit FModel->headerDataChanged(Qt::Horizontal, 0, TSearchPassModel::colCount - 1);
        // The values' texts (dates) change with the language too.
        if (FModel->rowCount() > 0)
            emit FModel->dataChanged(FModel->index(0, 0),
                                     FModel->index(FModel->rowCount() - 1, TSearchPassModel::colCount - 1));
        FitColumnsToTexts(vtEntries, 1);
    };
    siLang.Attach(this);
}

// FFound tells three states apart: -1 before a search or after Clear, 0 when no entry was hit, and
// above that the number of entries. Whether anything was found is decided by the rows: 3 entries
// and 2 folders give 5 rows but a text with 3, and folders alone still give the "found" text, with
// 0.
void TfrmSearchPass::UpdateStatusText()
{
    if (FFound < 0)
        return; // no search yet
    // The list may hold folders too; the text counts what it names, the entries.
    lblStatus->setText(FModel->rowCount() > 0 ? ChooseCountForms(siLang.Tx(QStringLiteral("txtFound")), {FFound}).arg(FFound)
                                              : siLang.Tx(QStringLiteral("txtNothingFound")));
}

// Fills the form for one view, between construction and exec. The order counts: the combos are
// filled first, bbnClearClick then resets the criteria, and the start folder is chosen last
// because the reset goes back to the first folder.
void TfrmSearchPass::Initialize(TMainView* view, TInfo2Items* startFolder)
{
    FCurrentFrame = view;
    TPassFile* db = view ? view->WorkingFile() : nullptr;
    TMainViewDisplay* display = view ? view->Display : nullptr;
    // The model and the folder combo refer to the view's file and its objects without owning them,
    // and the icon function below keeps a plain pointer to the display. The view and its file must
    // therefore outlast the dialog.
    FModel->Database = db;
    if (display)
        FModel->Images = [display](int index) { return display->imlMainSmall().Icon(index); };
    if (db) {
        FillFolderCombo(*db, cbGroup, GetRootFolderName(),
                        [db](const TInfo2Item& item) { return GetEntryImageIndex(db, item); });
        for (int i = 0; i < cbGroup->count(); ++i) {
            // The combo draws no tree: the depth shows as indentation of the caption.
            const int depth = cbGroup->itemData(i, FolderComboIndentRole).toInt();
            // Three spaces for each level of depth: a folder at depth 2 is moved in by 6 spaces.
            // The folder itself is found through the item's data, so the changed caption does not
            // matter to the search.
            cbGroup->setItemText(i, QString(depth * 3, u' ') + cbGroup->itemText(i));
            if (display)
                cbGroup->setItemIcon(i, display->imlMainSmall().Icon(cbGroup->itemData(i, FolderComboImageRole).toInt()));
        }
        cbGroup->setCurrentIndex(0);
        // An empty combo selects the first item it gets, which would put that category into the
        // edit field as a criterion. bbnClearClick below empties the text again.
        cbCategory->addItems(db->Categories);
    }
    bbnClearClick();
    // Set directly because unchecking a box that is already unchecked emits no toggled signal.
    seAttachments->setEnabled(chkAttachments->isChecked());
    // Row k has to stand for the kind k, as Criteria reads the check marks by row. Emptying the
    // list first keeps this true if Initialize runs again.
    chkTypes->clear();
    for (int k = 0; k < kInfoClassCount; ++k) {
        auto* item = new QListWidgetItem(InfoClassToStr(TInfoClass(k)), chkTypes);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    // Without a match the first folder, chosen by the reset above, stays selected.
    const int start = FindComboItemByData(cbGroup, startFolder);
    if (start >= 0)
        cbGroup->setCurrentIndex(start);
}

void TfrmSearchPass::showEvent(QShowEvent* event)
{
    // A spontaneous show comes from the window system, for example when a minimized window
    // returns. Restoring then would throw away the size and columns the user has changed since the
    // dialog opened.
    if (!event->spontaneous()) {
        if (TFLIniFile* ini = OptionsIniFile())
            RestoreFormSettings(*ini, this, kSection);
        RestoreListLayout();
        edtDescription->setFocus();
    }
    TfrmDialogTemplate::showEvent(event);
}

void TfrmSearchPass::hideEvent(QHideEvent* event)
{
    // The counterpart of showEvent: minimizing does not store anything, closing does, whether the
    // dialog was accepted or rejected.
    if (!event->spontaneous()) {
        SaveListLayout();
        if (TFLIniFile* ini = OptionsIniFile())
            SaveFormSettings(*ini, this, kSection);
    }
    TfrmDialogTemplate::hideEvent(event);
}

// Stores the width, position and visibility of the columns under their logical index, so the keys
// stay with a column wherever the user drags it. Without an options file nothing is stored.
void TfrmSearchPass::SaveListLayout()
{
    TFLIniFile* ini = OptionsIniFile();
    if (!ini)
        return;
    QHeaderView* header = vtEntries->header();
    // Widths are stored as for 96 dpi, so they fit a screen of another scale: 180 pixels at 144
    // dpi are stored as 120 and come back as 240 at 192 dpi.
    const double scale = 96.0 / logicalDpiX();
    for (int i = 0; i < TSearchPassModel::colCount; ++i) {
        if (header->sectionResizeMode(i) != QHeaderView::Fixed)
            ini->WriteInteger(kSection, QStringLiteral("wm%1").arg(i), qRound(header->sectionSize(i) * scale));
        ini->WriteInteger(kSection, QStringLiteral("pm%1").arg(i), header->visualIndex(i));
        ini->WriteBool(kSection, QStringLiteral("vm%1").arg(i), !header->isSectionHidden(i));
    }
    // Only the direction of the sort is stored, not the column. RestoreListLayout applies it to
    // the section that the indicator shows at that time.
    ini->WriteInteger(kSection, QStringLiteral("sdm"), int(header->sortIndicatorOrder()));
}

void TfrmSearchPass::RestoreListLayout()
{
    TFLIniFile* ini = OptionsIniFile();
    if (!ini)
        return;
    QHeaderView* header = vtEntries->header();
    const double scale = logicalDpiX() / 96.0;
    const int count = TSearchPassModel::colCount;
    for (int i = 0; i < count; ++i) {
        if (header->sectionResizeMode(i) != QHeaderView::Fixed) {
            // A missing key gives -1, and a column that was hidden when saved has the size 0.
            // Neither is above 0, so the column keeps the width it has.
            const int width = ini->ReadInteger(kSection, QStringLiteral("wm%1").arg(i), -1);
            if (width > 0)
                header->resizeSection(i, qRound(width * scale));
        }
        header->setSectionHidden(i, !ini->ReadBool(kSection, QStringLiteral("vm%1").arg(i), true));
    }
    // Positions in visual order, so earlier moves do not shift later ones.
    std::vector<std::pair<int, int>> positions;
    // The default is the column's own index, so a file without positions leaves the columns in
    // their built-in order.
    for (int i = 0; i < count; ++i)
        positions.emplace_back(ini->ReadInteger(kSection, QStringLiteral("pm%1").arg(i), i, 0, count - 1), i);
    std::sort(positions.begin(), positions.end());
    // If columns 0, 1, 2 are stored at the positions 2, 0, 1, the sorted pairs move column 1 to 0
    // (order 1, 0, 2), then column 2 to 1 (order 1, 2, 0), and column 0 is then already at 2. Two
    // columns with the same stored position are taken in logical order.
    for (const auto& [position, logical] : positions)
        header->moveSection(header->visualIndex(logical), position);
    // Read within 0 to 1, the values of Qt::AscendingOrder and Qt::DescendingOrder, because the
    // number is cast to the enum below.
    const int order = ini->ReadInteger(kSection, QStringLiteral("sdm"), 0, 0, 1);
    header->setSortIndicator(header->sortIndicatorSection(), Qt::SortOrder(order));
    // A width stored in a language of shorter headers grows to show this one's.
    FitColumnsToTexts(vtEntries, 1);
}

// Resets the criteria and drops the results, so the form is back in its state before a search.
// Initialize uses it too, when the list of kinds is still empty; the check marks of the kinds are
// not touched here.
void TfrmSearchPass::bbnClearClick()
{
    if (cbGroup->count() > 0)
        cbGroup->setCurrentIndex(0);
    for (QLineEdit* e : {edtDescription, edtUserName, edtPassword, edtURL, edtCustomFields, edtComments, edtTags})
        e->clear();
    cboxImportance->setCurrentIndex(0);
    cbCategory->setEditText(QString());
    const QDateTime now = QDateTime::currentDateTime();
    // The pickers get useful starting ranges, the past month for the first pair and the coming
    // month for the second. They stay without effect as long as their boxes, unchecked below, are
    // off.
    CDatePicker->setDateTime(now.addMonths(-1));
    CDatePicker2->setDateTime(now);
    EDatePicker->setDateTime(now);
    EDatePicker2->setDateTime(now.addMonths(1));
    for (QCheckBox* box : {chkCDate, chkCDate2, chkEDate, chkEDate2, chkAttachments})
        box->setChecked(false);
    seAttachments->setValue(0);
    FModel->SetItems({});
    FItem = nullptr;
    lblStatus->clear();
    // Marks that no search has run, so a later language change does not write "nothing found" into
    // the empty status line.
    FFound = -1;
    UpdateActions();
}

// Takes a snapshot of the controls. Dates and the attachment size are copied even when their boxes
// are off; the Use flags beside them carry that choice. The result holds the password in plain
// text, so the caller has to wipe it, as bbnSearchClick does.
TSearchPassCriteria TfrmSearchPass::Criteria() const
{
    TSearchPassCriteria c;
    c.Description = edtDescription->text();
    c.UserName = edtUserName->text();
    c.Password = edtPassword->text();
    c.URL = edtURL->text();
    c.CustomFields = edtCustomFields->text();
    c.Comments = edtComments->text();
    c.Tags = edtTags->text();
    c.UseCDateAfter = chkCDate->isChecked();
    c.CDateAfter = fl::QDateTimeToDateTime(CDatePicker->dateTime());
    c.UseCDateBefore = chkCDate2->isChecked();
    c.CDateBefore = fl::QDateTimeToDateTime(CDatePicker2->dateTime());
    c.UseEDateAfter = chkEDate->isChecked();
    c.EDateAfter = fl::QDateTimeToDateTime(EDatePicker->dateTime());
    c.UseEDateBefore = chkEDate2->isChecked();
    c.EDateBefore = fl::QDateTimeToDateTime(EDatePicker2->dateTime());
    c.Importance = cboxImportance->currentIndex();
    c.Category = cbCategory->currentText();
    c.UseAttachments = chkAttachments->isChecked();
    c.AttachmentsKB = seAttachments->value();
    c.WithHistory = chkHistory->isChecked();
    c.SubFolders = chkSubGroups->isChecked();
    // Limited by the list as well, since it has no rows before Initialize has filled it and
    // item(k) would be null.
    for (int k = 0; k < kInfoClassCount && k < chkTypes->count(); ++k)
        c.Kinds[size_t(k)] = chkTypes->item(k)->checkState() == Qt::Checked;
    return c;
}

// Runs the search on the calling thread and returns when the list is filled. The disabled button
// also tells keyPressEvent to ignore Return; it is enabled again on the normal path and when the
// scan throws.
void TfrmSearchPass::bbnSearchClick()
{
    bbnSearch->setEnabled(false);
    lblStatus->clear();
    // Paints at once, because the scan holds up the event loop and a normal update would show only
    // after it.
    repaint();
    std::vector<TInfo2Item*> hits;
    FItem = nullptr;
    try {
        TSearchPassCriteria criteria = Criteria();
        // The guard wipes the password at the end of the block, also after an exception. The
        // matcher is declared after it and is therefore destroyed first, while the criteria it was
        // built from are still whole.
        fl::ScopedWipe<QString> wipePassword(criteria.Password);
        const TSearchPassMatcher matcher(criteria);
        // The combo stores the folder as an untyped pointer, so what was put in must be a
        // TInfo2Items pointer for this cast to hold. Without a current folder the pointer is null,
        // nothing is scanned and the search ends with no hits.
        if (auto* collection = static_cast<TInfo2Items*>(cbGroup->currentData().value<void*>()))
            matcher.Scan(*collection, hits);
    } catch (...) {
        bbnSearch->setEnabled(true);
        throw;
    }
    // Counted before the move below, which hands the vector's contents to the model.
    const int found = int(std::count_if(hits.begin(), hits.end(), [](const TInfo2Item* e) { return !e->IsGroup(); }));
    vtEntries->setUpdatesEnabled(false);
    FModel->SetItems(std::move(hits));
    vtEntries->setUpdatesEnabled(true);
    FFound = found;
    UpdateStatusText();
    bbnSearch->setEnabled(true);
    QHeaderView* header = vtEntries->header();
    // The hits come in the order of the scan, so the sort that the header shows is applied again.
    // This has to happen before row 0 is selected below, so that the selected hit is the first one
    // on screen.
    FModel->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    // The found values show whole where the list has room for them.
    FitColumnsToTexts(vtEntries, 1);
    // With the focus in the list, the next Return opens the selected hit through eventFilter
    // instead of searching again.
    if (vtEntries->isEnabled() && vtEntries->isVisible())
        vtEntries->setFocus();
    if (FModel->rowCount() > 0)
        vtEntries->selectionModel()->setCurrentIndex(FModel->index(0, 0), QItemSelectionModel::ClearAndSelect |
                                                                              QItemSelectionModel::Rows);
    // Needed when there are no hits: nothing gets selected then, and the commands must still be
    // disabled.
    UpdateActions();
}

// The selection model returns the rows in no useful order, so they are sorted: with rows 7 and 2
// selected, row 2 is returned. The commands act on this topmost entry only, even when several are
// selected. Null means that nothing is selected.
TInfo2Item* TfrmSearchPass::FirstSelected() const
{
    QModelIndexList rows = vtEntries->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    std::sort(rows.begin(), rows.end());
    return FModel->Item(rows.first().row());
}

// Also refreshes FItem, which stays null while nothing is selected. It runs on selection changes,
// before the context menu opens and after a search or a reset.
void TfrmSearchPass::UpdateActions()
{
    FItem = FirstSelected();
    const TInfo2Item* item = FItem;
    pmiModify->setEnabled(item);
    pmiOpen->setEnabled(item);
    pmiCopyPass->setEnabled(item && item->HasPass());
    pmiCopyUser->setEnabled(item && item->HasLogin());
    // Tests the stored text, while opening uses what GetURL makes of it. That result may still be
    // empty, so pmiOpenURLClick checks again.
    const bool url = item && !item->StoredURL().isEmpty();
    pmiCopyURL->setEnabled(url);
    pmiOpenURL->setEnabled(url);
}

void TfrmSearchPass::Notice(const QString& text)
{
    if (NoticeProbe())
        NoticeProbe()(this, text);
    else
        TMessageBox::information(this, QApplication::applicationDisplayName(), text);
}

// Ends the dialog as accepted, and ExecuteSearchPass then returns FItem to its caller. Without a
// selection the dialog stays open.
void TfrmSearchPass::pmiOpenClick()
{
    FItem = FirstSelected();
    if (FItem)
        accept();
}

// Edits the topmost selected entry while the dialog stays open. Double-click, Return in the list
// and the menu lead here, so the checks are made here and do not rely on the menu item being
// disabled.
void TfrmSearchPass::pmiModifyClick()
{
    FItem = FirstSelected();
    if (!FItem || !FCurrentFrame)
        return;
    try {
        // A refusal has shown the data module's warning; the dialog stays open.
        dmStorage->CheckItemPolicy(FCurrentFrame->WorkingFile(), FItem, arRead);
    } catch (const EAbort&) {
        return;
    }
    if (EditEntry(this, FCurrentFrame, FItem)) {
        // Only noted here; ExecuteSearchPass marks the view as modified once the dialog has
        // closed. The repaint shows new values, but the row is neither sorted again nor tested
        // against the criteria.
        FModified = true;
        vtEntries->viewport()->update();
    }
}

void TfrmSearchPass::CopyField(int kind)
{
    TInfo2Item* item = FirstSelected();
    if (!item)
        return;
    // EAbort ends the copy without a message, while the text of other standard exceptions is
    // shown. None of them leaves this slot, where Qt's event loop would be the next to meet it.
    try {
        CopyFieldToClipboard(item, kind);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        Notice(QString::fromUtf8(e.what()));
    }
}

void TfrmSearchPass::pmiOpenURLClick()
{
    TInfo2Item* item = FirstSelected();
    if (!item)
        return;
    QString url = item->GetURL();
    if (url.isEmpty())
        return;
    // The use is reported before the launch, so it counts even if the browser does not start.
    if (FCurrentFrame)
        FCurrentFrame->UseItem(item);
    QString error;
    // A failed launch with an empty error text stays silent; a message needs both a failure and a
    // text.
    if (!OpenURLInBrowser(item, PrimaryBrowserCommand, error, url) && !error.isEmpty())
        Notice(error);
}

void TfrmSearchPass::CheckTypes(int how)
{
    for (int i = 0; i < chkTypes->count(); ++i) {
        QListWidgetItem* item = chkTypes->item(i);
        // With how = 2 a checked item becomes unchecked and the others checked. With how = 1 both
        // parts are false, so all items end up unchecked.
        const bool checked = how == 0 || (how == 2 && item->checkState() != Qt::Checked);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

// Gets the keys that the focused control did not use. Return is swallowed even while the button is
// disabled, so QDialog's own handling of the key does not run.
void TfrmSearchPass::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (bbnSearch->isEnabled())
            bbnSearch->click();
        return;
    }
    TfrmDialogTemplate::keyPressEvent(event);
}

// Runs before the list handles the key. Returning true stops the event there, so a Return in the
// list edits the hit and does not travel on to keyPressEvent, which would start a search.
bool TfrmSearchPass::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == vtEntries && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            pmiModifyClick();
            return true;
        }
    }
    return TfrmDialogTemplate::eventFilter(watched, event);
}

// Runs the dialog modally and returns the chosen entry, or null when it was closed without a
// choice or the view has no file. The entry is not a copy: it belongs to the searched file, so the
// pointer outlives the dialog but not the entry.
TInfo2Item* ExecuteSearchPass(TMainView* view, TInfo2Items* startFolder)
{
    if (!view || !view->WorkingFile())
        return nullptr;
    TfrmSearchPass form(view->window());
    form.Initialize(view, startFolder);
    // Kept so that a search opened while another one runs gives the outer dialog back when it
    // ends.
    TfrmSearchPass* previous = GActive;
    GActive = &form;
    int result = QDialog::Rejected;
    try {
        result = form.exec();
    } catch (...) {
        // The form is destroyed as the exception passes through, so the global must stop pointing
        // to it first. Edits already made are reported here too, or the view would not know that
        // its file has changed.
        GActive = previous;
        if (form.FModified)
            view->SetModified(true);
        throw;
    }
    GActive = previous;
    if (form.FModified)
        view->SetModified(true);
    return result == QDialog::Accepted ? form.FItem : nullptr;
}

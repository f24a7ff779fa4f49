/*
 * Runs the wizard that writes entries of the open database to an XML, CSV, text, HTML or encrypted
 * database file. ExecuteExportWizard creates the form, Prepare presets the choice of entries, and
 * the form then runs modally through four cards: target and format, entries, CSV layout, result.
 * The work hangs on the Next button: StepForward does what the current card calls for and returns
 * how many cards to advance, with 0 for staying. Leaving the entries card collects the items and
 * writes the file, except for CSV, which is written when its own card is left. The writers take
 * the choice of entries from the state of the radio buttons, the folder box and the entry list.
 */
#include "exchange/forms/flExportWizard.h"
#include "services/flListCommands.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flDatabaseToolSeams.h"
#include "shell/flEditingSeams.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The wizard that the free function IsInExportScope asks. Prepare sets it and the destructor
// clears it; while it is null, every item counts as in scope.
TfrmExportWizard* GRunning = nullptr;

// Section of the options file for the recent targets and the last format. The two arrays below are
// indexed by the format code, which is also the row in cbFormat, so all three must keep the same
// order.
const char* const kWizardSection = "ExportWizard";
const char* const kExtensions[] = {".xml", ".csv", ".txt", ".html", ".frle"};
// The result text of each format.
const char* const kResults[] = {"txtResultXML", "txtResultCSV", "txtResultText", "txtResultHTML", "txtResultFRLE"};
// The CSV fields by their codes 1 to 13; their captions are "txtField<code>".
constexpr int kFieldCount = 13;

// Holds the plain pointer to the entry behind a row; the tree does not own it.
constexpr int kEntryRole = Qt::UserRole + 10;
// Holds the field code of a CSV row, which stays with the row when it is moved.
constexpr int kCodeRole = Qt::UserRole + 11;

// Gives null for a null node and for a node that carries no entry, so callers have to test the
// result.
TInfo2Item* EntryOf(const QTreeWidgetItem* node)
{
    return node ? static_cast<TInfo2Item*>(node->data(0, kEntryRole).value<void*>()) : nullptr;
}

// Folders first, then the column: importance by number, texts by the locale.
class TEntryNode : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const TInfo2Item* a = EntryOf(this);
        const TInfo2Item* b = EntryOf(&other);
        if (!a || !b) return false;
        if (a->IsGroup() != b->IsGroup()) return a->IsGroup();
        // Column 0 shows only icons and has no text to compare, hence its own rule by number. A
        // node outside a tree compares by column 1, the name.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 1;
        if (column == 0) return a->Importance() < b->Importance();
        return QString::localeAwareCompare(text(column), other.text(column)) < 0;
    }
};

// The result ends in a slash whichever way it was found, so callers append a file name directly.
// Without a configured folder the home folder is used.
QString ExportDatabasesFolder()
{
    QString folder = ExpandLocationPath(Options().Passwords);
    if (folder.isEmpty()) folder = QDir::homePath();
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

// A dot counts as the start of an extension only after the last slash. With ".csv", "/a/x.xml" has
// its dot at 4 and slash at 2 and gives "/a/x.csv"; "/a.b/file" has its dot at 2 and slash at 4
// and gives "/a.b/file.csv".
QString ChangeFileExt(const QString& name, const QString& ext)
{
    const int slash = int(name.lastIndexOf(QLatin1Char('/')));
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    if (dot > slash) return name.left(dot) + ext;
    return name + ext;
}

void WarnException(QWidget* owner, const QString& text)
{
    MessageDlg(owner, QApplication::applicationName(), text, TDialogIcon::Warning, tcbOk);
}

} // namespace

// ---- delimited text ----

QString JoinDelimitedText(const QStringList& items)
{
    // Writes a list that SplitDelimitedText reads back. Items with a blank, control character,
    // comma or quote are put in quotes: the items a, b c and d"e become a,"b c","d""e".
    QStringList out;
    for (const QString& item : items) {
        // An empty item is quoted as well. A list of one empty item would otherwise give an empty
        // text, which reads back as no items.
        bool quote = item.isEmpty();
        for (const QChar c : item)
            if (c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"')) quote = true;
        if (!quote) {
            out << item;
            continue;
        }
        QString q = item;
        q.replace(QLatin1String("\""), QLatin1String("\"\""));
        out << QLatin1Char('"') + q + QLatin1Char('"');
    }
    return out.join(QLatin1Char(','));
}

// Reads comma-separated items, quoted or not. An empty text gives an empty list, not a list with
// one empty item.
QStringList SplitDelimitedText(const QString& text)
{
    QStringList items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (n == 0) return items;
    // The bound includes n so that a comma at the end yields a last, empty item: "a," has n = 2,
    // the comma at 1 moves i to 2, and one more pass adds the empty item. For "a" i is already 2
    // with n = 1, and the loop ends.
    while (i <= n) {
        QString item;
        if (i < n && text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    // Two quotes in a row inside a quoted item stand for one quote character and
                    // do not close the item.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    // Closes the item; whatever stands between this quote and the next comma is
                    // dropped.
                    ++i;
                    break;
                }
                item += text[i++];
            }
            while (i < n && text[i] != QLatin1Char(',')) ++i;
        } else {
            while (i < n && text[i] != QLatin1Char(',')) item += text[i++];
        }
        items << item;
        ++i; // the comma
    }
    return items;
}

// ---- the form ----

TfrmExportWizard::TfrmExportWizard(IEntryEditingView* view, QWidget* owner)
    : QDialog(owner), FCurrentFrame(view), FTempCollection(std::make_unique<TInfo2Items>())
{
    setObjectName(QStringLiteral("frmExportWizard"));
    setProperty("HelpKeyword", QStringLiteral("export"));
    auto* main = new QVBoxLayout(this);
    // The cards are addressed by index throughout, so they have to be added in the order of the
    // card codes: 0 welcome, 1 entries, 2 CSV, 3 finish.
    pcWizard = new QStackedWidget(this);
    pcWizard->setObjectName(QStringLiteral("pcWizard"));
    main->addWidget(pcWizard, 1);

    // Card 0
    auto* tsWelcome = new QWidget;
    tsWelcome->setObjectName(QStringLiteral("tsWelcome"));
    {
        auto* l = new QVBoxLayout(tsWelcome);
        auto* title = new QLabel(tsWelcome);
        title->setObjectName(QStringLiteral("lblWelcome"));
        QFont f = title->font();
        f.setPointSizeF(f.pointSizeF() * 1.4);
        f.setBold(true);
        title->setFont(f);
        l->addWidget(title);
        auto* formatLabel = new QLabel(tsWelcome);
        formatLabel->setObjectName(QStringLiteral("lblFormat"));
        l->addWidget(formatLabel);
        cbFormat = new QComboBox(tsWelcome);
        cbFormat->setObjectName(QStringLiteral("cbFormat"));
        // The five formats; their texts come with the language.
        for (int i = 0; i < 5; ++i) cbFormat->addItem(QString());
        l->addWidget(cbFormat);
        auto* targetLabel = new QLabel(tsWelcome);
        targetLabel->setObjectName(QStringLiteral("lblTarget"));
        l->addWidget(targetLabel);
        auto* row = new QHBoxLayout;
        edtSource = new QComboBox(tsWelcome);
        edtSource->setObjectName(QStringLiteral("edtSource"));
        edtSource->setEditable(true);
        // Typed targets do not enter the list by themselves; done puts the final one into the
        // stored list.
        edtSource->setInsertPolicy(QComboBox::NoInsert);
        btnBrowse = new QPushButton(tsWelcome);
        btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
        row->addWidget(edtSource, 1);
        row->addWidget(btnBrowse);
        l->addLayout(row);
        l->addStretch();
        lblStart = new QLabel(tsWelcome);
        lblStart->setObjectName(QStringLiteral("lblStart"));
        l->addWidget(lblStart);
    }
    pcWizard->addWidget(tsWelcome);

    // Card 1
    auto* tsEntries = new QWidget;
    tsEntries->setObjectName(QStringLiteral("tsEntries"));
    {
        auto* l = new QVBoxLayout(tsEntries);
        auto* question = new QLabel(tsEntries);
        question->setObjectName(QStringLiteral("lblWhich"));
        l->addWidget(question);
        rbPrintAll = new QRadioButton(tsEntries);
        rbPrintAll->setObjectName(QStringLiteral("rbPrintAll"));
        rbPrintSelected = new QRadioButton(tsEntries);
        rbPrintSelected->setObjectName(QStringLiteral("rbPrintSelected"));
        rbCurrentView = new QRadioButton(tsEntries);
        rbCurrentView->setObjectName(QStringLiteral("rbCurrentView"));
        cbGroup = new QComboBox(tsEntries);
        cbGroup->setObjectName(QStringLiteral("cbGroup"));
        chkRecursive = new QCheckBox(tsEntries);
        chkRecursive->setObjectName(QStringLiteral("chkRecursive"));
        chkSelectedEntries = new QCheckBox(tsEntries);
        chkSelectedEntries->setObjectName(QStringLiteral("chkSelectedEntries"));
        l->addWidget(rbPrintAll);
        auto* row = new QHBoxLayout;
        row->addWidget(rbPrintSelected);
        row->addWidget(cbGroup, 1);
        l->addLayout(row);
        l->addWidget(rbCurrentView);
        auto* checks = new QHBoxLayout;
        checks->addWidget(chkRecursive);
        checks->addWidget(chkSelectedEntries);
        checks->addStretch();
        l->addLayout(checks);
        vtEntries = new QTreeWidget(tsEntries);
        vtEntries->setObjectName(QStringLiteral("vtEntries"));
        vtEntries->setRootIsDecorated(false);
        vtEntries->setColumnCount(6);
        vtEntries->setSortingEnabled(true);
        vtEntries->sortByColumn(1, Qt::AscendingOrder);
        // The importance column holds an icon only; the description gets the room.
        vtEntries->header()->resizeSection(0, vtEntries->iconSize().width() > 0 ? vtEntries->iconSize().width() + 16 : 32);
        vtEntries->header()->resizeSection(1, 180);
        vtEntries->setContextMenuPolicy(Qt::ActionsContextMenu);
        acCheckAll = new QAction(vtEntries);
        acCheckAll->setObjectName(QStringLiteral("acCheckAll"));
        acUncheckAll = new QAction(vtEntries);
        acUncheckAll->setObjectName(QStringLiteral("acUncheckAll"));
        acInvertSelection = new QAction(vtEntries);
        acInvertSelection->setObjectName(QStringLiteral("acInvertSelection"));
        vtEntries->addActions({acCheckAll, acUncheckAll, acInvertSelection});
        l->addWidget(vtEntries, 1);
    }
    pcWizard->addWidget(tsEntries);

    // Card 2
    auto* tsCSV = new QWidget;
    tsCSV->setObjectName(QStringLiteral("tsCSV"));
    {
        auto* l = new QVBoxLayout(tsCSV);
        auto* title = new QLabel(tsCSV);
        title->setObjectName(QStringLiteral("lblCSV"));
        l->addWidget(title);
        auto* row = new QHBoxLayout;
        clbFields = new QListWidget(tsCSV);
        clbFields->setObjectName(QStringLiteral("clbFields"));
        // Each row carries its code from 1 to 13 because the user can reorder the rows. Position
        // gives the column order, the code gives the field.
        for (int code = 1; code <= kFieldCount; ++code) {
            auto* item = new QListWidgetItem(clbFields);
            item->setData(kCodeRole, code);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
        clbFields->setCurrentRow(0);
        auto* moves = new QVBoxLayout;
        btnMoveUp = new QPushButton(tsCSV);
        btnMoveUp->setObjectName(QStringLiteral("btnMoveUp"));
        btnMoveDown = new QPushButton(tsCSV);
        btnMoveDown->setObjectName(QStringLiteral("btnMoveDown"));
        moves->addWidget(btnMoveUp);
        moves->addWidget(btnMoveDown);
        moves->addStretch();
        row->addWidget(clbFields, 1);
        row->addLayout(moves);
        l->addLayout(row, 1);
        auto* form = new QFormLayout;
        edtSepartor = new QLineEdit(QStringLiteral(";"), tsCSV);
        edtSepartor->setObjectName(QStringLiteral("edtSepartor"));
        // The limit is an upper one: the field can also be left empty.
        edtSepartor->setMaxLength(1);
        edtQuote = new QLineEdit(QStringLiteral("\""), tsCSV);
        edtQuote->setObjectName(QStringLiteral("edtQuote"));
        edtQuote->setMaxLength(1);
        form->addRow(new QLabel(edtSepartor->parentWidget()), edtSepartor);
        form->addRow(new QLabel(edtQuote->parentWidget()), edtQuote);
        l->addLayout(form);
        chkFirstLine = new QCheckBox(tsCSV);
        chkFirstLine->setObjectName(QStringLiteral("chkFirstLine"));
        chkFirstLine->setChecked(true);
        chkIncludePaths = new QCheckBox(tsCSV);
        chkIncludePaths->setObjectName(QStringLiteral("chkIncludePaths"));
        l->addWidget(chkFirstLine);
        l->addWidget(chkIncludePaths);
    }
    pcWizard->addWidget(tsCSV);

    // Card 3
    auto* tsFinish = new QWidget;
    tsFinish->setObjectName(QStringLiteral("tsFinish"));
    {
        auto* l = new QVBoxLayout(tsFinish);
        auto* title = new QLabel(tsFinish);
        title->setObjectName(QStringLiteral("lblFinish"));
        l->addWidget(title);
        auto* result = new QLabel(tsFinish);
        result->setObjectName(QStringLiteral("lblResult"));
        l->addWidget(result);
        lblResults = new QLabel(tsFinish);
        lblResults->setObjectName(QStringLiteral("lblResults"));
        lblResults->setWordWrap(true);
        l->addWidget(lblResults);
        l->addStretch();
        chkShowTheFile = new QCheckBox(tsFinish);
        chkShowTheFile->setObjectName(QStringLiteral("chkShowTheFile"));
        chkShowTheFile->setChecked(true);
        l->addWidget(chkShowTheFile);
    }
    pcWizard->addWidget(tsFinish);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnBack = new QPushButton(this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setEnabled(false);
    btnNext = new QPushButton(this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnNext->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    main->addLayout(buttons);

    connect(btnNext, &QPushButton::clicked, this, &TfrmExportWizard::btnNextClick);
    connect(btnBack, &QPushButton::clicked, this, &TfrmExportWizard::btnBackClick);
    // Cancel goes through done like every other result, so it asks before quitting.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmExportWizard::btnBrowseClick);
    connect(btnMoveUp, &QPushButton::clicked, this, &TfrmExportWizard::btnMoveUpClick);
    connect(btnMoveDown, &QPushButton::clicked, this, &TfrmExportWizard::btnMoveDownClick);
    // This signal also comes when code changes the index, which is why showEvent and
    // btnBrowseClick block it while they set the format.
    connect(cbFormat, &QComboBox::currentIndexChanged, this, &TfrmExportWizard::cbFormatChange);
    connect(edtSource, &QComboBox::editTextChanged, this, &TfrmExportWizard::UpdateActions);
    // The clicked signal comes from the user only, not from setChecked. Code that sets a button
    // has to call rbPrintAllClick itself, as Prepare does.
    for (QRadioButton* rb : {rbPrintAll, rbPrintSelected, rbCurrentView})
        connect(rb, &QRadioButton::clicked, this, &TfrmExportWizard::rbPrintAllClick);
    connect(chkRecursive, &QCheckBox::clicked, this, &TfrmExportWizard::chkRecursiveClick);
    connect(chkSelectedEntries, &QCheckBox::clicked, this, &TfrmExportWizard::chkRecursiveClick);
    // Like clicked above, activated is not sent when code sets the index.
    connect(cbGroup, &QComboBox::activated, this, &TfrmExportWizard::cbGroupChange);
    connect(clbFields, &QListWidget::currentRowChanged, this, &TfrmExportWizard::UpdateActions);
    connect(acCheckAll, &QAction::triggered, this, &TfrmExportWizard::acCheckAllExecute);
    connect(acUncheckAll, &QAction::triggered, this, &TfrmExportWizard::acUncheckAllExecute);
    connect(acInvertSelection, &QAction::triggered, this, &TfrmExportWizard::acInvertSelectionExecute);

    // The folder box: the view's database tree, root first.
    if (FCurrentFrame && FCurrentFrame->WorkingFile()) {
        const TPassFile* db = FCurrentFrame->WorkingFile();
        // Each row keeps a pointer to its folder's collection as data; the list, the collecting
        // and the filter read it from there. The rows are thus valid only as long as those folders
        // exist.
        FillFolderCombo(*db, cbGroup, GetRootFolderName(),
                        [db](const TInfo2Item& item) { return GetEntryImageIndex(db, item); });
        cbGroup->setCurrentIndex(0);
    }
    resize(720, 560);
    pcWizard->setCurrentIndex(cdWelcome);
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

// Renews the texts this class sets itself, both at the start and after a change of language. Rows
// are named by their code, so a changed order survives.
void TfrmExportWizard::UpdateTexts()
{
    for (int i = 0; i < clbFields->count(); ++i) {
        QListWidgetItem* item = clbFields->item(i);
        item->setText(siLang.Tx(QStringLiteral("txtField%1").arg(item->data(kCodeRole).toInt())));
    }
    // The result text is renewed only once an export has finished and left its format code in
    // FResult.
    if (FResult >= 0) lblResults->setText(siLang.Tx(QString::fromLatin1(kResults[FResult])));
    UpdateActions();
    // Grows where the language needs more room than the first size gives.
    resize(size().expandedTo(minimumSizeHint()));
}

TfrmExportWizard::~TfrmExportWizard()
{
    // Clears the pointer only if it is this wizard's, so the end of one form does not cut off
    // another that was prepared later.
    if (GRunning == this) GRunning = nullptr;
}

// Replaces the save dialog when a function is assigned; empty, the real dialog is used.
// ShowFileProbe below works the same way for showing the finished file.
TfrmExportWizard::TSaveDialog& TfrmExportWizard::SaveDialogProbe()
{
    static TSaveDialog probe;
    return probe;
}

std::function<void(const QString&)>& TfrmExportWizard::ShowFileProbe()
{
    static std::function<void(const QString&)> probe;
    return probe;
}

// Presets the entries card for the folder the export was started from and registers this form as
// the running one. It has to be called before the form is shown.
void TfrmExportWizard::Prepare(TInfo2Items* collection)
{
    GRunning = this;
    TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
    const int index = FindComboItemByData(cbGroup, collection);
    // A collection that is not in the box selects the first row, the root.
    cbGroup->setCurrentIndex(index >= 0 ? index : 0);
    cbGroupChange();
    // Starting from the root means the whole database; from another folder, that folder with its
    // subfolders.
    if (db && collection == &db->Passwords()) {
        rbPrintAll->setChecked(true);
    } else {
        rbPrintSelected->setChecked(true);
        chkRecursive->setChecked(true);
    }
    // Setting the buttons above sent no clicked signal, so the controls and the list are brought
    // in line here.
    rbPrintAllClick();
}

void TfrmExportWizard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The settings are loaded at the first show only; a later one would overwrite what the user
    // has entered.
    if (FShown) return;
    FShown = true;
    TFLIniFile* ini = OptionsIniFile();
    // Recent targets, blanks dropped.
    QStringList recent = ini ? SplitDelimitedText(ini->ReadString(QString::fromUtf8(kWizardSection),
                                                                  QStringLiteral("edtSource"), QString()))
                             : QStringList();
    // Runs backwards, so a removal does not shift the rows still to be looked at.
    for (qsizetype i = recent.size() - 1; i >= 0; --i)
        if (recent[i].trimmed().isEmpty()) recent.removeAt(i);
    edtSource->clear();
    edtSource->addItems(recent);
    const int format = ini ? ini->ReadInteger(QString::fromUtf8(kWizardSection), QStringLiteral("cbFormat"), 0) : 0;
    // Without the block the change would adjust the extension of a target that is about to be
    // replaced. cbFormatChange is called by hand once the new target stands.
    const QSignalBlocker block(cbFormat);
    cbFormat->setCurrentIndex(format >= 0 && format < cbFormat->count() ? format : 0);
    // The default target always: the databases folder, the database's name and "_export".
    QString name;
    if (FCurrentFrame) name = QFileInfo(FCurrentFrame->CurrentFile().LocalFileName).completeBaseName();
    if (name.isEmpty()) name = QStringLiteral("export");
    // The name still lacks its extension: for a database "Work.db" the target ends in
    // "Work_export", and cbFormatChange below makes it "Work_export.csv" when the stored format is
    // 1.
    SetTarget(ExportDatabasesFolder() + name + QStringLiteral("_export"));
    cbFormatChange();
    UpdateActions();
}

QString TfrmExportWizard::Target() const { return edtSource->currentText(); }

void TfrmExportWizard::SetTarget(const QString& target)
{
    edtSource->setEditText(target);
    UpdateActions();
}

int TfrmExportWizard::Format() const { return cbFormat->currentIndex(); }

// Keeps the target's extension in step with the format. An empty target stays empty, so that it
// does not turn into a bare extension.
void TfrmExportWizard::cbFormatChange()
{
    const int f = Format();
    if (!Target().isEmpty() && f >= 0 && f <= 4) SetTarget(ChangeFileExt(Target(), QString::fromUtf8(kExtensions[f])));
    UpdateActions();
}

void TfrmExportWizard::btnBrowseClick()
{
    const QString filter = siLang.Tx(QStringLiteral("txtSaveFilter"));
    // Filters count from 1 and formats from 0: CSV, format 1, is filter 2.
    int index = Format() + 1;
    QString chosen;
    if (SaveDialogProbe()) {
        chosen = SaveDialogProbe()(this, siLang.Tx(QStringLiteral("txtExportEntries")), filter, Target(), index);
    } else {
        const QStringList filters = filter.split(QStringLiteral(";;"));
        QString selected = filters.value(index - 1);
        // The dialog does not ask about an existing file, because ConfirmOverwrite does so when
        // the file is about to be written.
        chosen = QFileDialog::getSaveFileName(this, siLang.Tx(QStringLiteral("txtExportEntries")),
                                              FileDialogStart(QStringLiteral("Export"), Target()), filter, &selected,
                                              QFileDialog::DontConfirmOverwrite);
        // A filter that is not in the list gives -1 + 1 = 0, which the check below turns away
        // together with a cancelled dialog.
        index = int(filters.indexOf(selected)) + 1;
    }
    if (chosen.isEmpty() || index < 1 || index > 5) return;
    // The chosen filter decides the format, and its extension replaces the one in the chosen name.
    SetTarget(ChangeFileExt(chosen, QString::fromUtf8(kExtensions[index - 1])));
    // The target already has the right extension, so the format box changes without its signal.
    const QSignalBlocker block(cbFormat);
    cbFormat->setCurrentIndex(index - 1);
    UpdateActions();
}

// Derives the state of the buttons from the current card and its input. It has to run after each
// change of card, target or CSV row.
void TfrmExportWizard::UpdateActions()
{
    const int card = pcWizard->currentIndex();
    btnBack->setEnabled(card != cdWelcome);
    btnNext->setText(siLang.Tx(card == cdFinish ? QStringLiteral("txtFinish") : QStringLiteral("txtNext")));
    if (card == cdWelcome) {
        const bool ready = !Target().isEmpty();
        btnNext->setEnabled(ready);
        // On the first card CSV announces a further step, since its layout card still comes after
        // the choice of entries.
        lblStart->setText(siLang.Tx(Format() == efCSV ? QStringLiteral("txtContinue") : QStringLiteral("txtStart")));
        lblStart->setVisible(ready);
    } else if (card == cdCSV) {
        // Is -1 without a current row, which disables both move buttons.
        const int row = clbFields->currentRow();
        btnMoveUp->setEnabled(row > 0);
        btnMoveDown->setEnabled(row >= 0 && row < clbFields->count() - 1);
        btnNext->setEnabled(true);
    } else {
        btnNext->setEnabled(true);
    }
}

void TfrmExportWizard::GoTo(int card)
{
    // Keeps the index within the existing cards, whatever step is asked for.
    pcWizard->setCurrentIndex(qBound(0, card, pcWizard->count() - 1));
    UpdateActions();
}

void TfrmExportWizard::btnNextClick()
{
    if (pcWizard->currentIndex() == cdFinish) {
        accept();
        return;
    }
    // The work of the card is done inside this call. 0 means it failed, was declined or has no
    // next card, and the wizard stays where it is.
    const int steps = StepForward();
    if (steps > 0) GoTo(pcWizard->currentIndex() + steps);
}

void TfrmExportWizard::btnBackClick()
{
    const int steps = StepBack();
    if (steps > 0) GoTo(pcWizard->currentIndex() - steps);
}

// Returns the number of cards to move on. From the entries card, 2 skips the CSV card (1 to 3) and
// 1 opens it (1 to 2). Exceptions end here: an abort is silent, others show a warning, and both
// return 0 so the user can correct the input and try again.
int TfrmExportWizard::StepForward()
{
    const int card = pcWizard->currentIndex();
    try {
        switch (card) {
        case cdWelcome: {
            const QString t = Target();
            // True when the text has no folder part; a bare "list.csv" then goes to the databases
            // folder and not to the working directory of the process.
            if (QFileInfo(t).fileName() == t) SetTarget(ExportDatabasesFolder() + t);
            return 1;
        }
        case cdEntries: {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            setEnabled(false);
            // Undoes the disabled form and the wait cursor on every way out. On an exception it
            // runs before the handlers below, so a warning appears over an enabled form with the
            // normal cursor.
            struct TRestore {
                TfrmExportWizard* F;
                ~TRestore()
                {
                    F->setEnabled(true);
                    QApplication::restoreOverrideCursor();
                }
            } restore{this};
            // Must come before the writers, since CSV, text and HTML read the FCollection it sets.
            CollectExportItems();
            switch (Format()) {
            case efXML: ExportXML(); return 2;
            // Only collects; ExportCSV runs from the next card. Going back and forward again
            // collects anew.
            case efCSV: return 1;
            case efText: ExportText(); return 2;
            case efHTML: ExportHTML(); return 2;
            case efFRLE: ExportEncryptedDatabase(); return 2;
            default: return 0;
            }
        }
        case cdCSV:
            if (Format() == efCSV) ExportCSV();
            return 1;
        default: return 0;
        }
    } catch (const EAbort&) {
        return 0;
    } catch (const Exception& e) {
        WarnException(this, e.Message());
    } catch (const std::exception& e) {
        WarnException(this, QString::fromUtf8(e.what()));
    }
    return 0;
}

int TfrmExportWizard::StepBack()
{
    // Mirrors StepForward: from the finish card, 3 - 1 = 2 returns to the CSV card, while the
    // other formats go 3 - 2 = 1 to the entries.
    if (pcWizard->currentIndex() == cdFinish) return Format() == efCSV ? 1 : 2;
    return 1;
}

// Accepting and rejecting both end up here, so this is the one place that can still keep the form
// open.
void TfrmExportWizard::done(int result)
{
    // When all modal dialogs are being closed, a question would hold that up, so the form closes
    // at once and stores nothing.
    if (ClosingModalDialogs()) {
        QDialog::done(result);
        return;
    }
    // Any answer but Yes returns without calling the base class, which leaves the wizard open.
    if (result != QDialog::Accepted) {
        if (MessageDlg(this, QApplication::applicationName(), siLang.Tx(QStringLiteral("txtQuit")),
                       TDialogIcon::Question, tcbYes | tcbNo) != mrYes)
            return;
    } else if (Options().StoreMRU && !Target().isEmpty()) {
        const QString target = Target();
        QStringList items;
        for (int i = 0; i < edtSource->count(); ++i) items << edtSource->itemText(i);
        // Removing the target first moves a repeated one to the front without a duplicate. The
        // list is then cut to 10, oldest last: with A, B, C stored, exporting to C gives C, A, B.
        items.removeAll(target);
        items.prepend(target);
        while (items.size() > 10) items.removeLast();
        if (TFLIniFile* ini = OptionsIniFile()) {
            // showEvent reads this back with SplitDelimitedText; the quoting keeps paths with
            // blanks or commas in one piece.
            ini->WriteString(QString::fromUtf8(kWizardSection), QStringLiteral("edtSource"), JoinDelimitedText(items));
            ini->WriteInteger(QString::fromUtf8(kWizardSection), QStringLiteral("cbFormat"), Format());
        }
    }
    QDialog::done(result);
}

// ---- choice of entries ----

void TfrmExportWizard::rbPrintAllClick()
{
    // The folder box, the two checks and the list belong to the choice by folder only. The other
    // two choices disable them and empty the list.
    const bool selected = rbPrintSelected->isChecked();
    cbGroup->setEnabled(selected);
    chkRecursive->setEnabled(selected);
    chkSelectedEntries->setEnabled(selected);
    vtEntries->setEnabled(selected);
    if (selected)
        cbGroupChange();
    else
        vtEntries->clear();
}

void TfrmExportWizard::chkRecursiveClick()
{
    // The box is enabled only while the choice by folder is active, so otherwise there is no list
    // to rebuild.
    if (cbGroup->isEnabled()) cbGroupChange();
}

// Adds the entries of a folder as one flat list. Folders get no row of their own; with the
// recursive check their content is added in their place, otherwise they are passed over.
void TfrmExportWizard::ListFolder(TInfo2Items& collection)
{
    for (const auto& owned : collection) {
        TInfo2Item* item = owned.get();
        if (item->IsGroup()) {
            if (chkRecursive->isChecked()) ListFolder(item->SubItems());
            continue;
        }
        // An entry whose password may not be read is not offered.
        if (!item->CanReadPass()) continue;
        auto* node = new TEntryNode;
        node->setData(0, kEntryRole, QVariant::fromValue<void*>(item));
        node->setText(1, item->ID());
        node->setText(2, item->GetLogin());
        node->setText(3, item->GetURL());
        node->setText(4, InfoClassToStr(item->InfoClass()));
        node->setText(5, item->FullPath());
        if (FCurrentFrame) node->setIcon(1, FCurrentFrame->imlMainSmall(GetEntryImageIndex(FCurrentFrame->WorkingFile(), *item)));
        if (item->Importance() == 0) node->setIcon(0, FCurrentFrame ? FCurrentFrame->imlMainSmall(120) : QIcon());
        if (item->Importance() == 2) node->setIcon(0, FCurrentFrame ? FCurrentFrame->imlMainSmall(121) : QIcon());
        // The boxes start checked, so the whole list is exported unless the user takes entries
        // out.
        if (chkSelectedEntries->isChecked()) {
            node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
            node->setCheckState(0, Qt::Checked);
        }
        vtEntries->addTopLevelItem(node);
    }
}

// Rebuilds the list from the folder in the box. Checks the user has changed are lost, as the rows
// are made anew.
void TfrmExportWizard::cbGroupChange()
{
    vtEntries->clear();
    auto* collection = static_cast<TInfo2Items*>(cbGroup->currentData().value<void*>());
    if (!collection) return;
    // With sorting on, rows would be sorted while they are added; switching it on again afterwards
    // sorts the finished list once.
    vtEntries->setSortingEnabled(false);
    ListFolder(*collection);
    vtEntries->setSortingEnabled(true);
}

void TfrmExportWizard::acCheckAllExecute()
{
    for (int i = 0; i < vtEntries->topLevelItemCount(); ++i)
        if (vtEntries->topLevelItem(i)->flags() & Qt::ItemIsUserCheckable) vtEntries->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void TfrmExportWizard::acUncheckAllExecute()
{
    for (int i = 0; i < vtEntries->topLevelItemCount(); ++i)
        if (vtEntries->topLevelItem(i)->flags() & Qt::ItemIsUserCheckable)
            vtEntries->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

void TfrmExportWizard::acInvertSelectionExecute()
{
    for (int i = 0; i < vtEntries->topLevelItemCount(); ++i) {
        QTreeWidgetItem* n = vtEntries->topLevelItem(i);
        if (n->flags() & Qt::ItemIsUserCheckable)
            n->setCheckState(0, n->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

void TfrmExportWizard::btnMoveUpClick()
{
    const int row = clbFields->currentRow();
    if (row <= 0) return;
    // takeItem hands the row over and insertItem gives it back to the list. Its code and check
    // mark move along with it.
    QListWidgetItem* item = clbFields->takeItem(row);
    clbFields->insertItem(row - 1, item);
    clbFields->setCurrentRow(row - 1);
    UpdateActions();
}

void TfrmExportWizard::btnMoveDownClick()
{
    const int row = clbFields->currentRow();
    // Needs a row below the current one; the last row and no row at all are both turned away.
    if (row < 0 || row >= clbFields->count() - 1) return;
    QListWidgetItem* item = clbFields->takeItem(row);
    clbFields->insertItem(row + 1, item);
    clbFields->setCurrentRow(row + 1);
    UpdateActions();
}

// Copies the state of the controls into a plain value, which the CSV, text and HTML writers
// receive along with the items.
TExportScope TfrmExportWizard::Scope() const
{
    TExportScope s;
    s.All = rbPrintAll->isChecked();
    s.CurrentView = rbCurrentView->isChecked();
    s.Recursive = chkRecursive->isChecked();
    s.SelectedEntries = chkSelectedEntries->isChecked();
    return s;
}

bool TfrmExportWizard::IsInExportScope(const TInfo2Item& item) const { return Scope().IsInExportScope(item); }

// Points FCollection at what the writers shall read: either a collection of the database itself or
// FTempCollection with copies. It throws when no database is open, which keeps the wizard on its
// card.
void TfrmExportWizard::CollectExportItems()
{
    TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
    if (!db) throw Exception(siLang.Tx(QStringLiteral("txtNoDatabase")));
    // The copies all go into one flat list, without the folders they came from.
    auto copyOf = [this](const TInfo2Item& entry) {
        TInfo2Item* copy = FTempCollection->Add();
        entry.CopyPropsTo(*copy);
    };
    if (rbPrintAll->isChecked()) {
        FCollection = &db->Passwords();
    } else if (rbPrintSelected->isChecked() && chkSelectedEntries->isChecked()) {
        // Needed because the user can go back and collect again; the earlier copies would
        // otherwise be exported too.
        FTempCollection->Clear();
        for (int i = 0; i < vtEntries->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* n = vtEntries->topLevelItem(i);
            if (n->checkState(0) == Qt::Checked)
                if (const TInfo2Item* e = EntryOf(n)) copyOf(*e);
        }
        FCollection = FTempCollection.get();
    } else if (rbPrintSelected->isChecked()) {
        FCollection = static_cast<TInfo2Items*>(cbGroup->currentData().value<void*>());
        // A row without a folder falls back to the whole database.
        if (!FCollection) FCollection = &db->Passwords();
    } else {
        // The current view is a list of single entries from the view. Folders in it are left out,
        // and so are null pointers.
        FTempCollection->Clear();
        for (const TInfo2Item* e : FCurrentFrame->ViewListEntries())
            if (e && !e->IsGroup()) copyOf(*e);
        FCollection = FTempCollection.get();
    }
}

// Collects the fingerprints that ExportItemFilter lets through for the XML and encrypted formats.
// For the whole database the set stays empty, as the filter then passes everything.
void TfrmExportWizard::FillItemsToExport()
{
    FItemsToExport.clear();
    auto addWithFolders = [this](const TInfo2Item* item) {
        // Climbs from the item to the folder that owns its collection until there is no owner. An
        // entry E in folder B inside A adds E, B and A, so the path to it passes the filter as
        // well. A null item adds nothing.
        for (; item; item = item->Collection() ? item->Collection()->Owner() : nullptr)
            FItemsToExport.insert(item->FingerPrint());
    };
    if (rbCurrentView->isChecked()) {
        for (const TInfo2Item* e : FCurrentFrame->ViewListEntries())
            if (e && !e->IsGroup()) addWithFolders(e);
    } else if (rbPrintSelected->isChecked()) {
        auto* folder = static_cast<TInfo2Items*>(cbGroup->currentData().value<void*>());
        // Adds the chosen folder itself, so it passes the filter even when none of its entries
        // does.
        if (folder) addWithFolders(folder->Owner());
        const bool checkedOnly = chkSelectedEntries->isChecked();
        for (int i = 0; i < vtEntries->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* n = vtEntries->topLevelItem(i);
            if (!checkedOnly || n->checkState(0) == Qt::Checked) addWithFolders(EntryOf(n));
        }
    }
}

bool TfrmExportWizard::ExportItemFilter(const TInfo2Item& item) const
{
    return rbPrintAll->isChecked() || FItemsToExport.contains(item.FingerPrint());
}

// ---- writers ----

void TfrmExportWizard::ConfirmOverwrite(const QString& target)
{
    // A declined question throws an abort. StepForward catches it without a message, so nothing is
    // written and the user stays on the card.
    if (!QFileInfo::exists(target)) return;
    if (MessageDlg(this, QApplication::applicationName(),
                   siLang.Tx(QStringLiteral("txtOverwrite")).arg(target),
                   TDialogIcon::Question, tcbYes | tcbNo) != mrYes)
        throw EAbort();
}

// Shared start of all five exports. The corrected name goes into the field before the question, so
// the file asked about, the file written and the file shown at the end are the same.
QString TfrmExportWizard::TargetWithExtension(const QString& extension)
{
    const QString target = ChangeFileExt(Target(), extension);
    SetTarget(target);
    ConfirmOverwrite(target);
    return target;
}

void TfrmExportWizard::ExportXML()
{
    const QString target = TargetWithExtension(QStringLiteral(".xml"));
    // Has to be filled before the export call, whose filter looks each item up in this set.
    FillItemsToExport();
    // Gets the whole database with a filter, not FCollection, so the folders are there to be kept.
    ExportXMLFile(target, *FCurrentFrame->WorkingFile(), [this](const TInfo2Item& i) { return ExportItemFilter(i); });
    // Reached only if the export did not throw, so the finish card shows no result for a failed
    // one.
    FResult = efXML;
    lblResults->setText(siLang.Tx(QString::fromLatin1(kResults[efXML])));
}

void TfrmExportWizard::ExportEncryptedDatabase()
{
    const QString target = TargetWithExtension(QStringLiteral(".frle"));
    FillItemsToExport();
    // Passes the open database's own key, so the wizard does not ask for a new password.
    ExportEncryptedDatabaseFile(target, *FCurrentFrame->WorkingFile(), FCurrentFrame->CurrentFile().Key,
                                [this](const TInfo2Item& i) { return ExportItemFilter(i); });
    FResult = efFRLE;
    lblResults->setText(siLang.Tx(QString::fromLatin1(kResults[efFRLE])));
}

void TfrmExportWizard::ExportCSV()
{
    const QString target = TargetWithExtension(QStringLiteral(".csv"));
    TCsvOptions o;
    // Rows are taken from top to bottom, so their order becomes the column order. Fields and
    // captions are added together and stay parallel: rows with codes 3, 1 and 2, of which 1 is
    // unchecked, give the fields 3 and 2.
    for (int i = 0; i < clbFields->count(); ++i) {
        const QListWidgetItem* item = clbFields->item(i);
        if (item->checkState() != Qt::Checked) continue;
        o.Fields << item->data(kCodeRole).toInt();
        o.Captions << item->text();
    }
    o.Delimiter = edtSepartor->text();
    o.Qualifier = edtQuote->text();
    o.FirstLine = chkFirstLine->isChecked();
    o.IncludePaths = chkIncludePaths->isChecked();
    const TExportScope scope = Scope();
    WriteExportFile(target, [&](QIODevice& d) { WriteCSV(d, *FCollection, scope, o); });
    FResult = efCSV;
    lblResults->setText(siLang.Tx(QString::fromLatin1(kResults[efCSV])));
}

void TfrmExportWizard::ExportText()
{
    const QString target = TargetWithExtension(QStringLiteral(".txt"));
    // What a text export contains is ruled by the print options; the wizard has no settings of its
    // own for it.
    const TOptionValues& op = Options();
    TTextOptions o;
    o.Title = op.PrintTitle;
    o.DatabaseName = FCurrentFrame->CurrentFile().DisplayFileName;
    o.DatabaseComments = FCurrentFrame->WorkingFile()->Comments;
    o.Description = op.PrintDescription;
    o.Importance = op.PrintImportance;
    o.Password = op.PrintPassword;
    o.CreationDate = op.PrintCreationDate;
    o.ExpiryDate = op.PrintExpiryDate;
    o.UserName = op.PrintUserName;
    o.URL = op.PrintURL;
    o.Comment = op.PrintComment;
    o.Category = op.PrintCategory;
    const TExportScope scope = Scope();
    WriteExportFile(target, [&](QIODevice& d) { WriteText(d, *FCollection, scope, o); });
    FResult = efText;
    lblResults->setText(siLang.Tx(QString::fromLatin1(kResults[efText])));
}

void TfrmExportWizard::ExportHTML()
{
    const QString target = TargetWithExtension(QStringLiteral(".html"));
    THtmlOptions o;
    o.AppTitle = QApplication::applicationName();
    o.LocalFileName = FCurrentFrame->CurrentFile().LocalFileName;
    o.DisplayName = FCurrentFrame->CurrentFile().DisplayFileName;
    const TExportScope scope = Scope();
    // The writer runs inside the call, while the scope, the options and FCollection it refers to
    // still exist.
    WriteExportFile(target, [&](QIODevice& d) { WriteHTML(d, *FCollection, scope, o); });
    FResult = efHTML;
    lblResults->setText(siLang.Tx(QString::fromLatin1(kResults[efHTML])));
}

// ---- unit routines ----

bool IsInExportScope(const TInfo2Item& item) { return !GRunning || GRunning->IsInExportScope(item); }

// Returns true only when the wizard was finished. The grant is tested first and is therefore used
// up even when there turns out to be no open file.
bool ExecuteExportWizard(IEntryEditingView* view, TInfo2Items* collection)
{
    // Only right after the proof the view asked for.
    if (!ConsumeExchangeGrant(view, TExchangeGrant::Export) || !view->WorkingFile()) return false;
    TModalDialogGuard modal;
    TfrmExportWizard form(view, nullptr);
    form.Prepare(collection);
    const bool ok = form.exec() == QDialog::Accepted;
    // The form still exists after exec, so its fields can be read. The check for the file covers a
    // target that is gone or was changed by the time the wizard closes.
    if (ok && form.chkShowTheFile->isChecked() && QFileInfo::exists(form.Target())) {
        if (TfrmExportWizard::ShowFileProbe())
            TfrmExportWizard::ShowFileProbe()(form.Target());
        else
            ShowFileInExplorer(form.Target());
    }
    return ok;
}

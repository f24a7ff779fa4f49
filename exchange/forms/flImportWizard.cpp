/*
 * Runs an import as a three-card dialog: choose format and file, map CSV columns, show the result.
 * CSV passes through the mapping card, while the other formats are read at once and jump to the
 * result. Readers fill the temporary collection FTmpCollection, and the open database receives the
 * entries only after the dialog is accepted, through InsertImportedItems. FRows holds the column
 * mapping, the grid mirrors it row by row, and TSyncEditLink lays a combo box over a grid cell to
 * change it. UpdatePageState must run after a change of card or input, because it sets the buttons
 * and the FNextIsFinish flag that the step logic reads.
 */
#include "exchange/forms/flImportWizard.h"

#include "model/flAccessRights.h"
#include "model/flCurFile.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flProductName.h"
#include "services/_langman.h"
#include "services/flDialogTemplate.h"
#include "services/flModalDialogs.h"
#include "services/flNamedObjects.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flDatabaseToolSeams.h"
#include "shell/flEditingSeams.h"
#include "shell/flShellInterfaces.h"
#include "shell/login/flPasswordPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {


QLabel* Title(const char* name, QWidget* parent)
{
    // Bold is set on a copy of the label's own font, so family and size stay as the style gave
    // them.
    auto* label = Make<QLabel>(parent, name);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// The open dialog's name filter of a format text: Qt splits patterns at blanks, not at ";".
QString NameFilter(const QString& text)
{
    QString filter = text;
    const qsizetype open = filter.indexOf(QLatin1Char('('));
    const qsizetype close = filter.indexOf(QLatin1Char(')'), open);
    // Only the first pair of brackets is changed: "Text (*.csv;*.txt)" becomes "Text (*.csv
    // *.txt)". A text without a complete pair comes back unchanged, and the test on open also
    // covers a failed first search, where open is -1.
    if (open >= 0 && close > open)
        for (qsizetype i = open; i < close; ++i)
            if (filter.at(i) == QLatin1Char(';')) filter[i] = QLatin1Char(' ');
    return filter;
}

} // namespace

// ---------------------------------------------------------------- TSyncEditLink

TSyncEditLink::TSyncEditLink(QComboBox* list, TfrmImportWizard* owner) : QObject(owner), FComboBox(list), FOwner(owner)
{
    // The link belongs to the wizard, but the combo box is moved into the grid's viewport for an
    // edit. The event filter lets the link see Enter, Escape and the arrow keys before the combo
    // box does.
    FComboBox->setEditable(false);
    FComboBox->hide();
    FComboBox->installEventFilter(this);
    // Choosing in the open list ends the edit as Enter does.
    connect(FComboBox, &QComboBox::activated, this, [this] {
        if (FEditing) EndEdit();
    });
}

// First of three calls: PrepareEdit picks the row, SetBounds places the combo box, BeginEdit shows
// it. False means nothing may be edited: a column other than 2, no tree, or a row outside FRows.
// The caller must then skip the other two calls.
bool TSyncEditLink::PrepareEdit(QTreeView* tree, int row, int column)
{
    FComboBox->hide();
    if (column != 2 || !tree || row < 0 || row >= FOwner->FRows.size()) return false;
    FEditTree = tree;
    FEditNode = row;
    // The combo box lists the fields in the order of their enum values, so the field's number is
    // also its index. Setting the index from code does not emit activated, so this does not end an
    // edit.
    FComboBox->setCurrentIndex(int(FOwner->FRows[row].FlField));
    // visualRect gives viewport coordinates, so the combo box has to be a child of the viewport
    // for SetBounds to place it properly. Qt hides a widget when its parent is set, and BeginEdit
    // shows it again.
    FComboBox->setParent(tree->viewport());
    return true;
}

void TSyncEditLink::SetBounds()
{
    if (!FEditTree) return;
    const QRect cell = FEditTree->visualRect(FEditTree->model()->index(FEditNode, 2));
    const int height = FComboBox->sizeHint().height();
    // A combo box taller than its row starts at the cell's top and covers part of the next row:
    // with a wanted height of 24 and a cell of 18 it reaches 6 pixels below the cell.
    const int top = height < cell.height() ? cell.top() + (cell.height() - height) / 2 : cell.top();
    FComboBox->setGeometry(cell.left(), top, cell.width(), std::max(height, cell.height()));
}

void TSyncEditLink::BeginEdit()
{
    FComboBox->show();
    FComboBox->setFocus();
    FEditing = true;
}

// Stores the choice through the wizard, then hides the combo box and gives the focus back to the
// grid. With no edit open it does nothing and still returns true, so callers need not test first.
bool TSyncEditLink::EndEdit()
{
    if (FEditing) {
        // Cleared before anything else, so that a call arriving while focus and visibility change
        // finds no edit open and does not store a second time.
        FEditing = false;
        if (FComboBox->currentIndex() >= 0) FOwner->StoreRowField(FEditNode, FComboBox->currentIndex());
        FComboBox->hide();
        if (FEditTree) FEditTree->setFocus();
        // From here the tree and row are forgotten. A caller that needs them after the edit must
        // copy them beforehand, as the arrow keys in eventFilter do.
        FEditTree = nullptr;
        FEditNode = -1;
    }
    return true;
}

// Ends the edit like EndEdit but leaves FRows as it was. It is called before the rows are reloaded
// and when going back, so that FEditNode does not outlive the row it points to.
bool TSyncEditLink::CancelEdit()
{
    if (FEditing) {
        FEditing = false;
        FComboBox->hide();
        if (FEditTree) FEditTree->setFocus();
        FEditTree = nullptr;
        FEditNode = -1;
    }
    return true;
}

bool TSyncEditLink::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FComboBox) return false;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: EndEdit(); return true;
        // The key press is swallowed so that the dialog does not take Escape as Cancel. The edit
        // itself is dropped when the key is released.
        case Qt::Key_Escape: return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // A plain Up or Down with the list closed stores the choice and moves to the
            // neighbouring row. With the list open, or with a modifier held, the key goes on to
            // the combo box.
            if (key->modifiers() == Qt::NoModifier && FEditTree && !FComboBox->view()->isVisible()) {
                QTreeView* tree = FEditTree;
                // Worked out before EndEdit, which resets FEditNode to -1. In a grid of three
                // rows, Down on row 2 gives 3, which is out of range: the edit still ends but the
                // current row stays.
                const int row = FEditNode + (key->key() == Qt::Key_Up ? -1 : 1);
                EndEdit();
                if (row >= 0 && row < tree->model()->rowCount()) tree->setCurrentIndex(tree->model()->index(row, 0));
                return true;
            }
            return false;
        default: return false;
        }
    }
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        CancelEdit();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- the form

TfrmImportWizard::TfrmImportWizard(QWidget* parent) : QDialog(parent), FTmpCollection(std::make_unique<TInfo2Items>())
{
    setObjectName(QStringLiteral("frmImportWizard"));
    auto* main = new QVBoxLayout(this);
    // The order in which the cards are added is fixed: 0 is the start card, 1 the CSV card, 2 the
    // result. UpdatePageState and the step counts of StepForward and StepBack work with these
    // indices.
    PageControl = new QStackedWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    main->addWidget(PageControl, 1);

    // First card.
    tsWelcome = new QWidget(PageControl);
    tsWelcome->setObjectName(QStringLiteral("tsWelcome"));
    {
        auto* v = new QVBoxLayout(tsWelcome);
        v->addWidget(Title("lblWelcome", tsWelcome));
        auto* info = new QLabel(tsWelcome);
        info->setObjectName(QStringLiteral("lblWelcomeInfo"));
        v->addWidget(info);
        auto* form = new QFormLayout;
        cbFormat = new QComboBox(tsWelcome);
        cbFormat->setObjectName(QStringLiteral("cbFormat"));
        // The index in this list is used as the format number: StepForward compares it directly
        // with the ifm constants, so the texts must keep that order.
        cbFormat->addItems(ImportFormatTexts());
        // No format is preselected, and Next stays disabled until one is chosen. The change
        // signals are connected at the end of the constructor, because UpdatePageState needs
        // controls that do not exist yet.
        cbFormat->setCurrentIndex(-1);
        // Every format text shows whole (the file patterns tell the formats apart); the dialog
        // is made wide enough for the longest below.
        cbFormat->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        form->addRow(new QLabel(cbFormat->parentWidget()), cbFormat);
        auto* source = new QHBoxLayout;
        edtSource = new QLineEdit(tsWelcome);
        edtSource->setObjectName(QStringLiteral("edtSource"));
        btnBrowse = new QPushButton(tsWelcome);
        btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
        // Without this the button could become the default one while it has the focus, and Enter
        // would press it instead of Next.
        btnBrowse->setAutoDefault(false);
        source->addWidget(edtSource, 1);
        source->addWidget(btnBrowse);
        // The row's field is a layout: its label is named.
        auto* sourceLabel = new QLabel(tsWelcome);
        sourceLabel->setObjectName(QStringLiteral("lblSource"));
        form->addRow(sourceLabel, source);
        cbGroup = new QComboBox(tsWelcome);
        cbGroup->setObjectName(QStringLiteral("cbGroup"));
        form->addRow(new QLabel(cbGroup->parentWidget()), cbGroup);
        v->addLayout(form);
        chkSkipDuplicates = new QCheckBox(tsWelcome);
        chkSkipDuplicates->setObjectName(QStringLiteral("chkSkipDuplicates"));
        v->addWidget(chkSkipDuplicates);
        v->addStretch(1);
        lblStart = new QLabel(tsWelcome);
        lblStart->setObjectName(QStringLiteral("lblStart"));
        lblStart->hide();
        v->addWidget(lblStart);
    }
    PageControl->addWidget(tsWelcome);

    // CSV card.
    tsCSV = new QWidget(PageControl);
    tsCSV->setObjectName(QStringLiteral("tsCSV"));
    {
        auto* v = new QVBoxLayout(tsCSV);
        v->addWidget(Title("lblCSV", tsCSV));
        auto* info = new QLabel(tsCSV);
        info->setObjectName(QStringLiteral("lblCSVInfo"));
        v->addWidget(info);
        chkFirstLine = new QCheckBox(tsCSV);
        chkFirstLine->setObjectName(QStringLiteral("chkFirstLine"));
        v->addWidget(chkFirstLine);
        auto* row = new QHBoxLayout;
        edtSepartor = new QLineEdit(QStringLiteral(";"), tsCSV);
        edtSepartor->setObjectName(QStringLiteral("edtSepartor"));
        // Delimiter and quote are single characters, and AssignCSVColumns reads just the first one
        // of each box.
        edtSepartor->setMaxLength(1);
        edtQuote = new QLineEdit(QStringLiteral("\""), tsCSV);
        edtQuote->setObjectName(QStringLiteral("edtQuote"));
        edtQuote->setMaxLength(1);
        btnClearAssign = new QPushButton(tsCSV);
        btnClearAssign->setObjectName(QStringLiteral("btnClearAssign"));
        btnClearAssign->setAutoDefault(false);
        auto* delimiter = new QLabel(tsCSV);
        delimiter->setObjectName(QStringLiteral("lblDelimiter"));
        auto* qualifier = new QLabel(tsCSV);
        qualifier->setObjectName(QStringLiteral("lblQualifier"));
        row->addWidget(delimiter);
        row->addWidget(edtSepartor);
        row->addWidget(qualifier);
        row->addWidget(edtQuote);
        row->addStretch(1);
        row->addWidget(btnClearAssign);
        v->addLayout(row);
        vtCSV = new QTreeView(tsCSV);
        vtCSV->setObjectName(QStringLiteral("vtCSV"));
        vtCSV->setRootIsDecorated(false);
        vtCSV->setItemsExpandable(false);
        vtCSV->setSelectionBehavior(QAbstractItemView::SelectRows);
        // The view's own editors stay off, since cells are edited through FEditLink alone.
        vtCSV->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Column 0 shows the CSV column's number, column 1 its name and column 2 the assigned
        // field. Column 2 is the one the edit link accepts.
        FGridModel = new QStandardItemModel(0, 3, vtCSV);
        vtCSV->setModel(FGridModel);
        vtCSV->installEventFilter(this);
        v->addWidget(vtCSV, 1);
        cbFlField = new QComboBox(vtCSV->viewport());
        cbFlField->setObjectName(QStringLiteral("cbFlField"));
        // Filled in enum order, so that an index can be turned into a TImportField and back
        // without a table.
        for (int i = 0; i < kImportFieldCount; ++i) cbFlField->addItem(ImportFieldName(TImportField(i)));
        FEditLink = new TSyncEditLink(cbFlField, this);
    }
    PageControl->addWidget(tsCSV);

    // Finish card.
    tsFinish = new QWidget(PageControl);
    tsFinish->setObjectName(QStringLiteral("tsFinish"));
    {
        auto* v = new QVBoxLayout(tsFinish);
        v->addWidget(Title("lblFinish", tsFinish));
        auto* form = new QFormLayout;
        lblResults = new QLabel(tsFinish);
        lblResults->setObjectName(QStringLiteral("lblResults"));
        lblResults->setWordWrap(true);
        lblResults2 = new QLabel(tsFinish);
        lblResults2->setObjectName(QStringLiteral("lblResults2"));
        lblResults2->setWordWrap(true);
        form->addRow(new QLabel(lblResults->parentWidget()), lblResults);
        form->addRow(new QLabel(lblResults2->parentWidget()), lblResults2);
        v->addLayout(form);
        v->addStretch(1);
        lblInsert = new QLabel(tsFinish);
        lblInsert->setObjectName(QStringLiteral("lblInsert"));
        // Longer in other languages than the page is wide.
        lblInsert->setWordWrap(true);
        lblInsert->hide();
        v->addWidget(lblInsert);
    }
    PageControl->addWidget(tsFinish);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnBack = new QPushButton(this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setAutoDefault(false);
    btnNext = new QPushButton(this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnNext->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    main->addLayout(buttons);

    OpenDialog = new QFileDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog->setFileMode(QFileDialog::ExistingFile);
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);

    connect(btnNext, &QPushButton::clicked, this, &TfrmImportWizard::btnNextClick);
    connect(btnBack, &QPushButton::clicked, this, &TfrmImportWizard::btnBackClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmImportWizard::reject);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmImportWizard::btnBrowseClick);
    connect(cbFormat, &QComboBox::currentIndexChanged, this, &TfrmImportWizard::UpdatePageState);
    connect(edtSource, &QLineEdit::textChanged, this, &TfrmImportWizard::UpdatePageState);
    // A changed delimiter or quote reads the columns again, with automatic off, unlike the first
    // arrival on the card. The exception is caught here because it must not travel through Qt's
    // signal delivery.
    auto reassign = [this] {
        if (PageControl->currentWidget() != tsCSV) return;
        try {
            AssignCSVColumns(false);
        } catch (const Exception& e) {
            MessageDlg(this, fl::kProductName, e.Message(), TDialogIcon::Warning);
        }
    };
    connect(edtSepartor, &QLineEdit::textChanged, this, reassign);
    connect(edtQuote, &QLineEdit::textChanged, this, reassign);
    connect(btnClearAssign, &QPushButton::clicked, this, reassign);
    // The edit is queued so that the view finishes handling the click before the combo box takes
    // the focus. The row number is captured instead of the model index, which could become invalid
    // while waiting.
    connect(vtCSV, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == 2 && !FEditLink->Editing())
            QMetaObject::invokeMethod(this, [this, row = index.row()] { StartRowEdit(row); }, Qt::QueuedConnection);
    });
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TfrmImportWizard::UpdateTexts()
{
    const QStringList formats = ImportFormatTexts();
    // The texts are replaced in place, so the selected format survives a change of language.
    for (int i = 0; i < cbFormat->count() && i < formats.size(); ++i) cbFormat->setItemText(i, formats[i]);
    // Sizes as the style draws them; every format text shows whole (the file patterns tell the
    // formats apart).
    ensurePolished();
    cbFormat->setMinimumWidth(0);
    cbFormat->setMinimumWidth(cbFormat->sizeHint().width());
    for (int i = 0; i < cbFlField->count(); ++i) cbFlField->setItemText(i, ImportFieldName(TImportField(i)));
    FGridModel->setHorizontalHeaderLabels({QStringLiteral("#"), siLang.Tx(QStringLiteral("txtCSVColumn")),
                                           siLang.Tx(QStringLiteral("txtFLField"))});
    for (int row = 0; row < FRows.size(); ++row)
        if (QStandardItem* cell = FGridModel->item(row, 2)) cell->setText(ImportFieldName(FRows[row].FlField));
    // FResultId keeps the reader's untranslated text, which lets a result already on show be
    // translated again.
    if (!FResultId.isEmpty()) lblResults->setText(ResultText(FResultId));
    UpdatePageState();
    FitSize();
}

void TfrmImportWizard::FitSize()
{
    // Fixed in size, at least as large as its longest texts need in the language.
    auto* main = layout();
    // The fixed size of an earlier call must be lifted first, or the dialog could not follow texts
    // that became longer or shorter. A layout needing 720 by 400 gives a dialog of 720 by 460, as
    // 600 and 460 are the lower limits.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    main->invalidate();
    main->activate();
    setFixedSize(std::max(600, main->totalMinimumSize().width()), std::max(460, main->totalMinimumSize().height()));
}

void TfrmImportWizard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Shown, the controls have their final fonts and style.
    FitSize();
}

// Translates the known result texts. For an error just the part up to the colon and blank is
// exchanged, and the detail after it is kept as the reader wrote it. Any other text is returned
// unchanged.
QString TfrmImportWizard::ResultText(const QString& text) const
{
    // The readers' result texts, shown in the active language.
    if (text == txtImported) return siLang.Tx(QStringLiteral("txtImported"));
    if (text == IDS_410) return siLang.Tx(QStringLiteral("IDS_410"));
    const QString prefix = txtImportError + QStringLiteral(": ");
    if (text.startsWith(prefix)) return siLang.Tx(QStringLiteral("txtImportError")) + QStringLiteral(": ") + text.mid(prefix.size());
    return text;
}

TfrmImportWizard::~TfrmImportWizard() = default;

// Derives the help keyword, the button states and the hint text from the current card and its
// inputs. It changes no card itself, so it may be called at any time after the controls exist.
void TfrmImportWizard::UpdatePageState()
{
    const int card = PageControl->currentIndex();
    // F1 opens the help page of the card shown.
    static const char* const keywords[] = {"import-wizard-start", "import-wizard-csv", "import-wizard-finished"};
    if (card >= 0 && card < 3) setProperty("HelpKeyword", QString::fromLatin1(keywords[card]));
    btnBack->setEnabled(card > 0);
    // btnNextClick and StepForward decide by this flag, so it has to match the card shown.
    FNextIsFinish = card == 2;
    btnNext->setText(siLang.Tx(FNextIsFinish ? QStringLiteral("IDS_1") : QStringLiteral("IDS_2")));
    if (card == 0) {
        const QString file = edtSource->text();
        // The source must be an existing file, not a folder, and a format must be chosen. Whether
        // the content fits the format shows when it is read.
        const bool ready = !file.isEmpty() && QFileInfo(file).isFile() && cbFormat->currentIndex() >= 0;
        btnNext->setEnabled(ready);
        // The hint follows the file's extension and not the chosen format: "data.XML" gets the
        // first text, "data.csv" the second.
        lblStart->setText(QFileInfo(file).suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0
                              ? siLang.Tx(QStringLiteral("ids_startimport"))
                              : siLang.Tx(QStringLiteral("ids_continue")));
        lblStart->setVisible(ready);
    } else if (card == 1) {
        // With no columns found there is nothing to map, so Next stays disabled until a changed
        // delimiter or quote yields rows.
        btnNext->setEnabled(!FRows.isEmpty());
    } else {
        btnNext->setEnabled(true);
    }
}

void TfrmImportWizard::btnNextClick()
{
    // Has to come before the test below, as it refreshes FNextIsFinish for the current card. A
    // failed step returns 0, so the same card stays.
    const int step = StepForward();
    if (FNextIsFinish) {
        // Accepting does not pass through reject, so finishing asks no closing question.
        accept();
        return;
    }
    PageControl->setCurrentIndex(PageControl->currentIndex() + step);
    UpdatePageState();
}

void TfrmImportWizard::btnBackClick()
{
    // An edit still open is dropped, not stored.
    FEditLink->CancelEdit();
    PageControl->setCurrentIndex(std::max(0, PageControl->currentIndex() - StepBack()));
    UpdatePageState();
}

// Mirrors the way forward: from the result card, CSV goes 2 - 1 = 1 to the mapping, while other
// formats go 2 - 2 = 0 to the start, because they skipped the CSV card.
int TfrmImportWizard::StepBack()
{
    if (PageControl->currentWidget() == tsFinish) return cbFormat->currentIndex() == ifmCSV ? 1 : 2;
    return 1;
}

// Does the work of the current card and returns how many cards to advance: 1 for the CSV cards, 2
// for formats read directly, 0 on the last card or after an error. Exceptions from the readers end
// here as a message box.
int TfrmImportWizard::StepForward()
{
    UpdatePageState();
    if (FNextIsFinish) return 0;
    int result = 0;
    try {
        // Without a view there is no database. The import can still be read and counted, and
        // InsertImportedItems later returns false.
        TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
        FTmpCollection->SetPassFile(db);
        const int format = cbFormat->currentIndex();
        if (PageControl->currentWidget() == tsWelcome) {
            FRunningNumber = 0;
            if (format < 0) return 0;
            if (format == ifmCSV) {
                // For CSV the start card reads just the column layout. The entries follow when the
                // mapping card is left.
                AssignCSVColumns(true);
                result = 1;
            } else {
                switch (format) {
                case ifmOwnXML: ImportOwnXML(); break;
                case ifmDatabase: ImportDatabaseFile(); break;
                case ifmKaspersky: ImportKaspersky(); break;
                case ifmKeePass: ImportKeePass(); break;
                case ifmAmP: ImportAmP(); break;
                case ifm1Password: Import1Password(); break;
                case ifmLastPass: ImportLastPass(); break;
                case ifmSafeInCloud: ImportSafeInCloud(); break;
                case ifmZoho: ImportZoho(); break;
                case ifmCustom1: ImportCustom1(); break;
                case ifmMateso: ImportMateso(); break;
                case ifmCustom2: ImportCustom2(); break;
                case ifmCustom3: ImportCustom3(); break;
                case ifmBitDefender: ImportBitDefender(); break;
                case ifmBitwarden: ImportBitwarden(); break;
                // Formats without a method of their own are looked up as a converter. If there is
                // none, ImportConverted throws and the step fails with a message.
                default: ImportConverted(ImportFormatConverter(format)); break;
                }
                result = 2;
            }
        } else if (PageControl->currentWidget() == tsCSV) {
            // A field choice still open in the grid is stored first, since ImportCSV takes its
            // copy of FRows right after.
            FEditLink->EndEdit();
            if (format == ifmCSV) ImportCSV();
            result = 1;
        }
        // Preparation comes before counting, so the number shown is that of the collection as it
        // stands after the duplicates option was applied, not the reader's own running number.
        PrepareImportedItems(*FTmpCollection, db, chkSkipDuplicates->isChecked());
        FTmpCollection->UpdateItemsCount();
        FRunningNumber = CountImportedEntries(*FTmpCollection);
        lblResults2->setText(QString::number(FRunningNumber));
        lblInsert->setVisible(FRunningNumber > 0);
    } catch (const Exception& e) {
        MessageDlg(this, fl::kProductName, e.Message(), TDialogIcon::Warning);
        return 0;
    } catch (const std::exception& e) {
        MessageDlg(this, fl::kProductName, QString::fromUtf8(e.what()), TDialogIcon::Warning);
        return 0;
    }
    return result;
}

void TfrmImportWizard::btnBrowseClick()
{
    QStringList filters;
    // The filters are built in the order of cbFormat, so a filter's place in the list is also the
    // format's index.
    for (int i = 0; i < cbFormat->count(); ++i) filters << NameFilter(cbFormat->itemText(i));
    OpenDialog->setWindowTitle(siLang.Tx(QStringLiteral("ID_Import")));
    OpenDialog->setNameFilters(filters);
    // Qt tidies the filters it is given (a double blank becomes one): the chosen one is found by
    // its place in the dialog's own list.
    const QStringList shown = OpenDialog->nameFilters();
    if (QFileInfo(edtSource->text()).isFile())
        OpenDialog->selectFile(edtSource->text());
    else
        OpenDialog->setDirectory(GetUserFilesFolder());
    // With no format chosen the index is -1, and the first filter is taken instead.
    OpenDialog->selectNameFilter(shown.value(std::max(0, cbFormat->currentIndex())));
    if (OpenDialog->exec() != QDialog::Accepted || OpenDialog->selectedFiles().isEmpty()) return;
    edtSource->setText(OpenDialog->selectedFiles().constFirst());
    const int chosen = int(shown.indexOf(OpenDialog->selectedNameFilter()));
    // The filter picked in the dialog also sets the format, so both inputs of the start card can
    // be filled in one go.
    if (chosen >= 0) cbFormat->setCurrentIndex(chosen);
    // Called explicitly because choosing the same file and format again emits no change signal,
    // although the file may have appeared or vanished in the meantime.
    UpdatePageState();
}

// Reads the CSV columns with the delimiter and quote of the card and rebuilds the mapping. FRows
// is replaced as a whole, so assignments made by hand are not carried over here.
void TfrmImportWizard::AssignCSVColumns(bool automatic)
{
    FEditLink->CancelEdit();
    cbFlField->hide();
    const QString delimiter = edtSepartor->text().trimmed();
    const QString quote = edtQuote->text().trimmed();
    // An empty or blank box counts as a semicolon.
    FFieldList.Delimiter = delimiter.isEmpty() ? QLatin1Char(';') : delimiter.at(0);
    // An empty quote box switches quoting off. QuoteChar then keeps its former value, so HasQuote
    // has to be tested first.
    FFieldList.HasQuote = !quote.isEmpty();
    if (!quote.isEmpty()) FFieldList.QuoteChar = quote.at(0);
    FFieldList.StrictDelimiter = true;
    // If reading throws, FRows is not assigned and the grid is not refilled, so the two still
    // match.
    FRows = AssignCSVColumnsFromFile(edtSource->text(), FFieldList, automatic);
    FillGrid();
    UpdatePageState();
}

void TfrmImportWizard::FillGrid()
{
    // Grid rows are appended in the order of FRows and are not sorted here, so a grid row number
    // can be used as an index into FRows. StoreRowField and the edit link depend on this.
    FGridModel->setRowCount(0);
    for (const TEntry& row : FRows) {
        // CsvIndex counts from 0 and is shown from 1.
        QList<QStandardItem*> cells{new QStandardItem(QString::number(row.CsvIndex + 1)),
                                    new QStandardItem(row.CsvName), new QStandardItem(ImportFieldName(row.FlField))};
        cells[0]->setTextAlignment(Qt::AlignCenter);
        FGridModel->appendRow(cells);
    }
}

void TfrmImportWizard::StartRowEdit(int row)
{
    // The call arrives through the event queue, so an edit may have begun since it was posted. A
    // row that no longer exists is turned away by PrepareEdit.
    if (FEditLink->Editing()) return;
    if (FEditLink->PrepareEdit(vtCSV, row, 2)) {
        FEditLink->SetBounds();
        FEditLink->BeginEdit();
    }
}

// Writes a choice to FRows and to the grid cell together, so that the two do not drift apart.
// Numbers outside the rows or the field list are ignored, which also guards the cast to the enum.
void TfrmImportWizard::StoreRowField(int row, int field)
{
    if (row < 0 || row >= FRows.size() || field < 0 || field >= kImportFieldCount) return;
    FRows[row].FlField = TImportField(field);
    if (QStandardItem* cell = FGridModel->item(row, 2)) cell->setText(ImportFieldName(TImportField(field)));
}

bool TfrmImportWizard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == vtCSV) {
        if (event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Enter opens the edit on release, and the press is swallowed further down so that it
            // does not reach the dialog.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && vtCSV->currentIndex().isValid()) {
                if (!FEditLink->Editing())
                    QMetaObject::invokeMethod(this, [this, row = vtCSV->currentIndex().row()] { StartRowEdit(row); },
                                              Qt::QueuedConnection);
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
        } else if (event->type() == QEvent::FocusIn) {
            // Enter in the grid edits; it must not press Next.
            btnNext->setDefault(false);
        } else if (event->type() == QEvent::FocusOut) {
            // This also runs when the combo box takes the focus for an edit. Enter does not press
            // Next then, because the link's own filter swallows it.
            btnNext->setDefault(true);
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TfrmImportWizard::ConfirmClose()
{
    // When the program itself is closing its dialogs, no question may hold it up.
    if (ClosingModalDialogs()) return true;
    return MessageDlg(this, fl::kProductName, siLang.Tx(QStringLiteral("IDS_0")), TDialogIcon::Question, tcbYes | tcbNo) == mrYes;
}

// Cancel, Escape and the window's close button meet here, so the question is asked in one place.
void TfrmImportWizard::reject()
{
    if (ConfirmClose()) QDialog::reject();
}

void TfrmImportWizard::closeEvent(QCloseEvent* event)
{
    // QDialog's handler calls reject. If the user answers No, the dialog stays visible and Qt
    // ignores the close event.
    QDialog::closeEvent(event);
}

// ---------------------------------------------------------------- the importers

void TfrmImportWizard::RunReader(const std::function<void(TImportRun&)>& reader)
{
    // The reader works on a run object and not on the wizard: inputs are copied in, results copied
    // back after it returns. If it throws, the number, field list and result text keep their old
    // values, but Target is the real collection and may already hold entries.
    TImportRun run;
    run.FileName = edtSource->text();
    run.Target = FTmpCollection.get();
    run.RunningNumber = FRunningNumber;
    run.FieldList = FFieldList;
    RunImporter(run, reader);
    FRunningNumber = run.RunningNumber;
    FFieldList = run.FieldList;
    FResultId = run.ResultText;
    lblResults->setText(ResultText(run.ResultText));
}

void TfrmImportWizard::Run(void (*reader)(TImportRun&))
{
    RunReader(reader);
}

// These readers need nothing beyond the run object, so they share one path. ImportCSV and
// ImportConverted have further arguments and hand a lambda to RunReader instead.
void TfrmImportWizard::ImportOwnXML() { Run(&ImportOwnXMLFile); }
void TfrmImportWizard::ImportKaspersky() { Run(&ImportKasperskyFile); }
void TfrmImportWizard::ImportKeePass() { Run(&ImportKeePassFile); }
void TfrmImportWizard::ImportAmP() { Run(&ImportAmPFile); }
void TfrmImportWizard::ImportSafeInCloud() { Run(&ImportSafeInCloudFile); }
void TfrmImportWizard::Import1Password() { Run(&Import1PasswordFile); }
void TfrmImportWizard::ImportBitwarden() { Run(&ImportBitwardenFile); }
void TfrmImportWizard::ImportLastPass() { Run(&ImportLastPassFile); }
void TfrmImportWizard::ImportZoho() { Run(&ImportZohoFile); }
void TfrmImportWizard::ImportBitDefender() { Run(&ImportBitDefenderFile); }
void TfrmImportWizard::ImportMateso() { Run(&ImportMatesoFile); }
void TfrmImportWizard::ImportCustom1() { Run(&ImportCustom1File); }
void TfrmImportWizard::ImportCustom2() { Run(&ImportCustom2File); }
void TfrmImportWizard::ImportCustom3() { Run(&ImportCustom3File); }

void TfrmImportWizard::ImportCSV()
{
    const QList<TEntry> rows = FRows;
    const bool firstLine = chkFirstLine->isChecked();
    // The lambda refers to the local copies above, so the reader has to finish before RunReader
    // returns.
    RunReader([&](TImportRun& run) { ImportCSVFile(run, rows, firstLine); });
}

void TfrmImportWizard::ImportConverted(TConvertProc convert)
{
    if (!convert) throw Exception(InvalidDataText());
    RunReader([convert](TImportRun& run) { ImportConvertedFile(run, convert); });
}

// Takes the entries from another database file, which is opened with a password prompt. It
// bypasses RunReader and therefore has to set the number and the result text itself.
void TfrmImportWizard::ImportDatabaseFile()
{
    TCurFile file;
    file.DisplayFileName = edtSource->text();
    file.LocalFileName = ExpandLocationPath(edtSource->text());
    file.Location = flLocal;
    std::unique_ptr<TPassFile> opened = OpenPasswordFileWithPrompt(file, this);
    // Cancelled or unreadable (the prompt said why): the warning box of the step, first card.
    if (!opened) throw EAbort();
    TInfo2Items& top = opened->Passwords();
    // Goes backwards because Extract shortens the list: with three items it takes 2, 1, 0, while a
    // forward loop would skip the former item 1 after removing item 0. The items must be taken out
    // here, since the opened file is destroyed when the method returns.
    for (int i = top.Count() - 1; i >= 0; --i) FTmpCollection->AddItem(top.Extract(top[i]));
    FRunningNumber = CountImportedEntries(*FTmpCollection);
    FResultId = txtImported;
    lblResults->setText(ResultText(txtImported));
}

// Moves the accepted entries into the folder chosen on the start card. Target is overwritten with
// that folder before the rights are checked, so it may have changed even when false is returned.
// Without a database it stays untouched.
bool TfrmImportWizard::InsertImportedItems(TInfo2Items*& target)
{
    TPassFile* db = FCurrentFrame ? FCurrentFrame->WorkingFile() : nullptr;
    if (!db) return false;
    const int index = cbGroup->currentIndex();
    TInfo2Items* folder = index >= 0 ? static_cast<TInfo2Items*>(cbGroup->itemData(index).value<void*>()) : nullptr;
    // No selection, or an entry without a folder pointer, means the top level of the database.
    if (!folder) folder = &db->Passwords();
    target = folder;
    TInfo2Item* group = folder->Owner();
    // Rights are checked before anything is changed. A folder with an owning item is checked
    // against that item's policy, the top level has no such item and depends on CanInsert.
    if (group) {
        dmStorage->CheckItemPolicy(db, group, arModify); // a refusal shows its message and aborts
    } else if (!db->CanInsert) {
        return false;
    }
    // For a server database the import goes through the manager, and the local steps below are
    // skipped. A missing manager counts as a failure and shows the same message.
    if (FCurrentFrame->IsServerDatabase()) {
        IManager* manager = EditingManager();
        const bool ok = manager && manager->MakeImport(FCurrentFrame->CurrentFile(), FTmpCollection.get(), group);
        if (!ok)
            MessageDlg(QApplication::activeWindow(), siLang.Tx(QStringLiteral("IDS_15")),
                       ServerFailureText(manager, siLang.Tx(QStringLiteral("txtServerStore"))),
                       TDialogIcon::Warning);
        return ok;
    }
    LandImportedItems(*FTmpCollection, *folder);
    // Rebuilt after the entries are in place, so that the index covers them.
    db->RebuildIndex();
    return true;
}

// ---------------------------------------------------------------- entry

bool ExecuteImportWizard(IEntryEditingView* view, TInfo2Items*& folder)
{
    TModalDialogGuard modal;
    // Owned by the main window for the window system: kept above it, also while a message of its
    // own shows.
    TfrmImportWizard form(MainForm());
    // Must be set before the dialog runs, because StepForward takes the database from it. The
    // wizard does not own the view.
    form.FCurrentFrame = view;
    TPassFile* db = view ? view->WorkingFile() : nullptr;
    if (db) {
        FillFolderCombo(*db, form.cbGroup, GetRootFolderName(),
                        [db](const TInfo2Item& item) { return GetEntryImageIndex(db, item); });
        // FillFolderCombo leaves an image number with each item, which is turned into an icon of
        // the view here.
        for (int i = 0; i < form.cbGroup->count(); ++i)
            form.cbGroup->setItemIcon(i, view->imlMainSmall(form.cbGroup->itemData(i, FolderComboImageRole).toInt()));
        form.cbGroup->setCurrentIndex(0);
        // A folder that is not in the list leaves the top level chosen.
        const int index = FindComboItemByData(form.cbGroup, folder);
        if (index >= 0) form.cbGroup->setCurrentIndex(index);
        form.FTmpCollection->SetPassFile(db);
    }
    // An accepted dialog with no entries returns false and leaves folder unchanged. The form lives
    // until the insertion is done, as it owns the temporary collection; after a cancel the
    // collection goes with it.
    if (form.exec() == QDialog::Accepted && form.FTmpCollection->Count() > 0) return form.InsertImportedItems(folder);
    return false;
}

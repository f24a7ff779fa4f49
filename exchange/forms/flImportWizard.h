#pragma once
// The import wizard: a format and a file chosen, the file read into a temporary collection (with
// a column assignment for generic CSV), the result shown, and on Finish the collection landed in
// a folder of the open database or sent to the enterprise server.
#include "exchange/flImportReaders.h"
#include "services/flLangTexts.h"

#include <QDialog>

#include <memory>
#include <QWidget>

class IEntryEditingView;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeView;
class QStandardItemModel;
class TInfo2Item;
class TInfo2Items;
class TfrmImportWizard;

// The in-place editor of the grid's third column: the hidden drop-down list shown over the cell.
class TSyncEditLink : public QObject {
    Q_OBJECT
public:
    explicit TSyncEditLink(QComboBox* list, TfrmImportWizard* owner);
    bool PrepareEdit(QTreeView* tree, int row, int column);
    void SetBounds();
    void BeginEdit();
    bool EndEdit();
    bool CancelEdit();
    bool Editing() const { return FEditing; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* FComboBox;
    TfrmImportWizard* FOwner;
    bool FEditing = false;
    QTreeView* FEditTree = nullptr;
    int FEditNode = -1;
};

class TfrmImportWizard : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImportWizard(QWidget* parent = nullptr);
    ~TfrmImportWizard() override;

    // ---- controls, by the names of the form ----
    QStackedWidget* PageControl = nullptr;
    QWidget* tsWelcome = nullptr;
    QWidget* tsCSV = nullptr;
    QWidget* tsFinish = nullptr;
    QComboBox* cbFormat = nullptr;
    QLineEdit* edtSource = nullptr;
    QPushButton* btnBrowse = nullptr;
    QComboBox* cbGroup = nullptr;
    QCheckBox* chkSkipDuplicates = nullptr;
    QLabel* lblStart = nullptr;
    QCheckBox* chkFirstLine = nullptr;
    QLineEdit* edtSepartor = nullptr;
    QLineEdit* edtQuote = nullptr;
    QPushButton* btnClearAssign = nullptr;
    QTreeView* vtCSV = nullptr;
    QComboBox* cbFlField = nullptr;
    QLabel* lblResults = nullptr;
    QLabel* lblResults2 = nullptr;
    QLabel* lblInsert = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;
    QFileDialog* OpenDialog = nullptr;

    IEntryEditingView* FCurrentFrame = nullptr;
    std::unique_ptr<TInfo2Items> FTmpCollection;
    // The splitting settings of the CSV-based importers; they stay for later imports.
    TFieldListSettings FFieldList;
    int FRunningNumber = 0;
    QList<TEntry> FRows;
    TLangTexts siLang{QStringLiteral("TfrmImportWizard"), &LangDispatcher()};
    // The texts that depend on the state, in the active language; the size that they need.
    void UpdateTexts();

    // ---- steps ----
    void UpdatePageState();
    void btnNextClick();
    void btnBackClick();
    void btnBrowseClick();
    int StepForward();
    int StepBack();
    void AssignCSVColumns(bool automatic);
    bool InsertImportedItems(TInfo2Items*& target);
    // The grid row being shown; the edit of a row's target starts here (after the current event).
    void StartRowEdit(int row);
    void StoreRowField(int row, int field);

    // ---- the importers ----
    void ImportOwnXML();
    void ImportCSV();
    void ImportDatabaseFile();
    void ImportConverted(TConvertProc convert);
    void ImportKaspersky();
    void ImportKeePass();
    void ImportAmP();
    void ImportSafeInCloud();
    void Import1Password();
    void ImportBitwarden();
    void ImportLastPass();
    void ImportZoho();
    void ImportBitDefender();
    void ImportMateso();
    void ImportCustom1();
    void ImportCustom2();
    void ImportCustom3();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Run(void (*reader)(TImportRun&));
    void RunReader(const std::function<void(TImportRun&)>& reader);
    bool ConfirmClose();
    void FillGrid();
    TSyncEditLink* FEditLink = nullptr;
    QStandardItemModel* FGridModel = nullptr;
    bool FNextIsFinish = false;
    // The reader's result text (English) that the finish card shows translated.
    QString FResultId;
    QString ResultText(const QString& text) const;
    void FitSize();
};

// The only entry: imports into the view's database; folder comes in as the preselected target
// and goes out as the chosen one. True when entries were landed.
bool ExecuteImportWizard(IEntryEditingView* view, TInfo2Items*& folder);

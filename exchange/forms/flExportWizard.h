#pragma once
// The export wizard: the format and target, the choice of entries, the CSV columns, and the
// result. Each format is written through a secret temporary file beside the target.
#include "exchange/forms/flExportWriters.h"
#include "services/flLangTexts.h"

#include <QDialog>
#include <QSet>
#include <functional>
#include <memory>
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
class IEntryEditingView;
class TInfo2Item;
class TInfo2Items;

class TfrmExportWizard : public QDialog {
    Q_OBJECT
public:
    enum TFormat { efXML = 0, efCSV = 1, efText = 2, efHTML = 3, efFRLE = 4 };
    enum TCard { cdWelcome = 0, cdEntries = 1, cdCSV = 2, cdFinish = 3 };

    explicit TfrmExportWizard(IEntryEditingView* view, QWidget* owner = nullptr);
    ~TfrmExportWizard() override;

    // The work of the current card on "Next": how many cards to move forward (0: stay).
    virtual int StepForward();
    virtual int StepBack();

    // Card 0
    QStackedWidget* pcWizard;
    QComboBox* cbFormat;
    QComboBox* edtSource;
    QPushButton* btnBrowse;
    QLabel* lblStart;
    // Card 1
    QRadioButton* rbPrintAll;
    QRadioButton* rbPrintSelected;
    QRadioButton* rbCurrentView;
    QComboBox* cbGroup;
    QCheckBox* chkRecursive;
    QCheckBox* chkSelectedEntries;
    QTreeWidget* vtEntries;
    QAction* acCheckAll;
    QAction* acUncheckAll;
    QAction* acInvertSelection;
    // Card 2
    QListWidget* clbFields;
    QPushButton* btnMoveUp;
    QPushButton* btnMoveDown;
    QLineEdit* edtSepartor;
    QLineEdit* edtQuote;
    QCheckBox* chkFirstLine;
    QCheckBox* chkIncludePaths;
    // Card 3
    QLabel* lblResults;
    QCheckBox* chkShowTheFile;

    QPushButton* btnBack;
    QPushButton* btnNext;
    QPushButton* btnCancel;

    IEntryEditingView* FCurrentFrame;
    TInfo2Items* FCollection = nullptr;
    std::unique_ptr<TInfo2Items> FTempCollection;
    QSet<QString> FItemsToExport;

    // Selects the folder whose collection this is (the root when none) and sets the choice.
    void Prepare(TInfo2Items* collection);
    QString Target() const;
    void SetTarget(const QString& target);
    int Format() const;

    void btnNextClick();
    void btnBackClick();
    void btnBrowseClick();
    void btnMoveUpClick();
    void btnMoveDownClick();
    void cbFormatChange();
    void rbPrintAllClick();
    void chkRecursiveClick();
    void cbGroupChange();
    void acCheckAllExecute();
    void acUncheckAllExecute();
    void acInvertSelectionExecute();
    // Enables and captions the buttons for the current card.
    void UpdateActions();

    bool IsInExportScope(const TInfo2Item& item) const;
    TExportScope Scope() const;
    void CollectExportItems();
    void FillItemsToExport();
    bool ExportItemFilter(const TInfo2Item& item) const;

    void ExportXML();
    void ExportCSV();
    void ExportText();
    void ExportHTML();
    void ExportEncryptedDatabase();

    // The save dialog; tests replace it: (parent, title, filter, folder/name, in out filter index
    // 1..5) -> chosen name, empty when cancelled.
    using TSaveDialog = std::function<QString(QWidget*, const QString&, const QString&, const QString&, int&)>;
    static TSaveDialog& SaveDialogProbe();
    // The shell step after Finish; tests replace it.
    static std::function<void(const QString& file)>& ShowFileProbe();

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

public:
    TLangTexts siLang{QStringLiteral("TfrmExportWizard"), &LangDispatcher()};
    // The texts that depend on the state, in the active language.
    void UpdateTexts();

private:
    // Asks before an existing file is replaced; anything but Yes ends the writer silently.
    void ConfirmOverwrite(const QString& target);
    // The target with the format's extension, put back into the box.
    QString TargetWithExtension(const QString& extension);
    void GoTo(int card);
    void ListFolder(TInfo2Items& collection);
    bool FShown = false;
    // The format of the last export (its result text), or -1.
    int FResult = -1;
};

// True when the item is in the running wizard's choice (true when no wizard runs).
bool IsInExportScope(const TInfo2Item& item);
// Runs the wizard on the view's database; true when it ended with Finish. Opens only for a grant
// the view issued for an export.
bool ExecuteExportWizard(IEntryEditingView* view, TInfo2Items* collection);

// Recent targets as one comma-separated text (items with blanks, commas or quotes quoted).
QString JoinDelimitedText(const QStringList& items);
QStringList SplitDelimitedText(const QString& text);

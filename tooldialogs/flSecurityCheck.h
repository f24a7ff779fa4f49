#pragma once
// The "Security Check" wizard: rates the passwords of a folder, the database or the active
// view's list (strength, dictionary share, optionally the breach count of the range service).
#include "model/flFields.h"
#include "services/flLangTexts.h"
#include "tooldialogs/flCheckedItemsModel.h"
#include "model/flDictionary.h"
#include "model/flEstimateQuality.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>
#include <functional>
#include <memory>
#include <vector>
#include <QWidget>

class IEntryEditingView;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeView;
class TInfo2Item;
class TInfo2Items;

// Rated: password may be read, a password or custom entry, a stored password, and not expired
// while expired ones are excluded.
bool IsSecurityCheckEligible(const TInfo2Item& entry, bool excludeExpired);
// The same with today's date given (asked once for a whole list).
bool IsSecurityCheckEligible(const TInfo2Item& entry, bool excludeExpired, double today);

// Rates passwords with EstimatePasswordQuality and one dictionary reader for a whole series
// (opening and mapping the dictionary per password costs more than rating it).
class TQualityRater {
public:
    // The dictionary is opened here, on the thread that makes the rater; Rate may run on another.
    TQualityRater();
    ~TQualityRater();
    int Rate(const QString& password, double& bits, double& match, TPasswordStrength& strength);

private:
    std::unique_ptr<TDictionaryReader> FReader; // null without a dictionary
};

struct TSecurityRow {
    TInfo2Item* Entry = nullptr;
    int Bits = 0;
    int Breaches = 0;
    int Score = 0;
    double Match = 0;
    TPasswordStrength Strength = psWeak;
    int Length = 0;
    bool Hidden = false;
};

// Card 1: the entries of the chosen folder with check boxes.
class TSecurityEntriesModel : public TCheckedItemsModel {
    Q_OBJECT
public:
    enum { colImportance, colDescription, colUserName, colURL, colType, colPath, colCount };
    TSecurityEntriesModel(IEntryEditingView* view, QObject* parent);
    void SetEntries(std::vector<TInfo2Item*> entries) { SetItems(std::move(entries), true); }
    const std::vector<TInfo2Item*>& Entries() const { return Items(); }
    void Sort(int column, bool ascending);
    static QString CellText(const TInfo2Item& e, int column);

    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

// Card 2: one row per rated entry.
class TSecurityResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { colImportance, colDescription, colEntropy, colDictionary, colBreaches, colQuality, colStrength, colLength,
           colCount };
    TSecurityResultsModel(IEntryEditingView* view, QObject* parent);
    void Clear();
    // Rows are added quietly and shown in batches by Flush (a signal per row of 100 000 would
    // cost more than rating them); Flush returns the first row it showed.
    int Append(const TSecurityRow& row);
    int Flush();
    TSecurityRow& Row(int row) { return FRows.at(size_t(row)); }
    const TSecurityRow& Row(int row) const { return FRows.at(size_t(row)); }
    int Count() const { return int(FRows.size()); }
    void RowChanged(int row);
    void Sort(int column, bool ascending);
    QString CellText(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    IEntryEditingView* FView;
    std::vector<TSecurityRow> FRows;
    int FShown = 0;
};

class TfrmSecurityCheck : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSecurityCheck(QWidget* parent = nullptr);
    ~TfrmSecurityCheck() override;

    QStackedWidget* Pages;
    QRadioButton* rbPrintSelected;
    QRadioButton* rbPrintAll;
    QRadioButton* rbCurrentView;
    QComboBox* cbGroup;
    QCheckBox* chkRecursive;
    QTreeView* vtEntries;
    TSecurityEntriesModel* EntriesModel;
    QCheckBox* chkPowned;
    QCheckBox* chkExcludeExpired;
    QLabel* lblAnalyzed;
    QLabel* lblWait;
    QTreeView* vtResults;
    TSecurityResultsModel* ResultsModel;
    QCheckBox* chkShowWeak;
    QPushButton* btnBack;
    QPushButton* btnNext;
    QPushButton* btnCancel;
    QAction* acCheckAll;
    QAction* acUncheckAll;
    QAction* acInvertSelection;
    QAction* acEdit;

    void LoadFromView(IEntryEditingView* view, TInfo2Items* collection);
    void rbPrintAllClick();
    void cbGroupChange();
    void btnNextClick();
    void btnBackClick();
    void UpdateButtons();
    TInfo2Items* CollectEntries();
    void AnalyzeEntries(TInfo2Items& collection);
    void AnalyzeNode(int row);
    void chkShowWeakClick();
    void acEditExecute();
    void ApplyHidden();
    // Shows the rows added since the last call, hidden ones hidden.
    void FlushResults();
    // Widths and order of both lists' columns (again after a model change).
    void LayOutColumns();
    // The collection analysed last.
    TInfo2Items* FCollection = nullptr;

    // The clock of the pause after each breach answer (milliseconds) and the pause; tests set both.
    static std::function<uint32_t()>& ClockProbe();
    static int& PwnedPauseMs();

    TLangTexts siLang{QStringLiteral("TfrmSecurityCheck"), &LangDispatcher()};

private:
    bool CopyScope() const;

    IEntryEditingView* FCurrentFrame = nullptr;
    std::unique_ptr<TInfo2Items> FTempCollection;
    // Breach counts of this analysis by the password's digest: each distinct password is
    // asked once.
    QHash<QByteArray, int> FBreachCache;
    // The dictionary reader of this analysis.
    std::unique_ptr<TQualityRater> FRater;
    // Rates the rows without breach lookups, several at a time.
    void RateInParallel(const std::vector<TInfo2Item*>& entries, const QString& progressText);
    int FSortColumn = -1;
    bool FSortAscending = true;
    int FEntriesSortColumn = TSecurityEntriesModel::colDescription;
    bool FEntriesSortAscending = true;
};

void ExecuteSecurityCheck(IEntryEditingView* view, TInfo2Items* collection);

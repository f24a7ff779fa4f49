#pragma once
// The clean-up window: lists the entries of one open database that match a set of filters
// (expired, never or long unused, big attachments, change history, custom icon) and applies bulk
// actions to the checked ones.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"
#include "platform/flDateTime.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <atomic>
#include <functional>
#include <vector>
#include <QWidget>

class IEntryEditingView;
class QAction;
class QCheckBox;
class QDateEdit;
class QLabel;
class QMenu;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QTreeView;
class TInfo2Item;
class TInfo2Items;
class TPassFile;

// The filter of the window; dates compare by day.
struct TCleanUpFilter {
    bool AndMode = false;
    bool Expired = false;
    TDateTime ExpiredBefore = 0;
    bool NeverUsed = false;
    bool Attachments = false;
    int64_t AttachmentsKB = 10;
    bool WithHistory = false;
    bool NotUsed = false;
    TDateTime NotUsedAfter = 0;
    bool CustomIcon = false;

    bool AnyCriterion() const;
    bool Matches(const TInfo2Item& entry) const;
};

// The matching readable entries of a tree (folders descended, never listed), in tree order. A set
// cancel flag ends the walk early.
std::vector<TInfo2Item*> FilterCleanUpEntries(const TInfo2Items& tree, const TCleanUpFilter& filter,
                                              const std::atomic<bool>* cancel = nullptr);

class TOldPasswordsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TOldPasswordsModel(IEntryEditingView* view, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    void SetEntries(std::vector<TInfo2Item*> entries);
    void RemoveEntries(const std::vector<TInfo2Item*>& entries);
    TInfo2Item* Entry(int row) const { return FRows.at(static_cast<size_t>(row)).Entry; }
    bool Checked(int row) const { return FRows.at(static_cast<size_t>(row)).Checked; }
    void SetChecked(int row, bool checked);
    void SetAllChecked(bool checked);
    bool HeaderChecked() const { return FHeaderChecked; }
    // The checked entries in list order.
    std::vector<TInfo2Item*> CheckedEntries() const;
    void Refresh();

private:
    struct TRow {
        TInfo2Item* Entry;
        bool Checked = false;
    };
    IEntryEditingView* FView;
    std::vector<TRow> FRows;
    bool FHeaderChecked = false;
};

class TfrmOldPasswords : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmOldPasswords"), &LangDispatcher()};
    // The status and the list headers again after a change of language.
    void UpdateTexts();
    explicit TfrmOldPasswords(IEntryEditingView* view, bool checkExpired, QWidget* parent = nullptr);
    ~TfrmOldPasswords() override;

    IEntryEditingView* FCurrentFrame;
    bool FCheckExpired;
    bool FModified = false;

    QCheckBox* chkShowExpired = nullptr;
    QDateEdit* dtExpiredBefore = nullptr;
    QCheckBox* chkShowNeverUsed = nullptr;
    QCheckBox* chkAttachments = nullptr;
    QSpinBox* seAttachments = nullptr;
    QCheckBox* chkWithHistory = nullptr;
    QCheckBox* chkShowNotUsed = nullptr;
    QDateEdit* dtNotUsedAfter = nullptr;
    QCheckBox* chkWithIcon = nullptr;
    QRadioButton* rbAND = nullptr;
    QRadioButton* rbOR = nullptr;
    QTreeView* vtEntries = nullptr;
    TOldPasswordsModel* Model = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QMenu* pmEntries = nullptr;
    QAction* acDeleteAttach = nullptr;
    QAction* acDeleteHistory = nullptr;
    QAction* acDelete = nullptr;
    QAction* acResetIcon = nullptr;
    QAction* acClose = nullptr;
    QAction* acExport = nullptr;
    QAction* acModify = nullptr;
    QAction* acOpenURL = nullptr;
    QString HelpKeyword = QStringLiteral("clean-up");
    // The name chosen in the export dialog of this window; kept for the next export.
    QString ExportFileName;

    // The filter the controls describe.
    TCleanUpFilter CurrentFilter() const;
    void applyFilter();
    void UpdateActions();
    void UpdateStatus();
    void acDeleteAttachExecute();
    void acDeleteHistoryExecute();
    void acResetIconExecute();
    void acDeleteExecute();
    void acModifyExecute();
    void acOpenURLExecute();
    void acExportExecute();
    // A click on a header section: "!" sets every check box, others sort.
    void HeaderClick(int section);

    // The export's save dialog; tests replace it. Empty: cancelled.
    static std::function<QString(QWidget* parent, const QString& proposed)>& SaveDialogProbe();
    // Opens the URL of an entry (after the rights check and marking it used); tests replace it.
    static std::function<void(TInfo2Item* entry, const QString& url)>& OpenURLProbe();

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class TBulk { Attachments, History, Icon };
    void BulkChange(TBulk kind);
    TPassFile* Database() const;
    bool FShown = false;
    int FSortColumn = 1;
    bool FSortAscending = true;
    Qt::SortOrder SortOrder() const { return FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder; }
};

// Modal, one call; true when entries changed. The view passes false for checkExpired and, on
// true, marks itself modified and refreshes its list.
bool ShowCleanUpPasswords(IEntryEditingView* view, bool checkExpired);

// Registers the clean-up, grant-access and capture-lookup routines with the shell's seams.
void RegisterEntryDialogs();

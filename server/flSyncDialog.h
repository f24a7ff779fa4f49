#pragma once
// Two open databases compared, their differences reviewed and applied to both.
#include "services/flLangTexts.h"
#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>
#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class IEntryEditingView;
class TInfo2Item;
class TInfo2Items;
class TPassFile;

// The import wizard has an editor of the same name; this one edits the action column.
namespace flsync {

enum TSyncAction : uint32_t {
    saAddToFirst = 3,
    saAddToSecond = 5,
    saSkip = 15,
    saMoveInFirst = 91,
    saMoveInSecond = 92,
    saUpdateFirst = 126,
    saUpdateSecond = 127,
    saDelete = 135,
};

enum TSyncGroup : int32_t { sgMissing = -1, sgModified = -2, sgMoved = -3 };

struct TSyncNode {
    TInfo2Item* Entry1 = nullptr;
    TInfo2Item* Entry2 = nullptr;
    int32_t GroupKind = 0; // group rows only
    uint32_t Action = 0;
    bool Checked = false;
    TSyncNode* Parent = nullptr;
    std::vector<std::unique_ptr<TSyncNode>> Children;
};

// The text of an action code; empty for an unknown one.
QString SyncActionName(uint32_t action);

class TfrmSyncFiles;

// The in-place editor of the action column: a drop-down of the actions the row's group offers.
class TSyncEditLink {
public:
    explicit TSyncEditLink(QComboBox* box);
    ~TSyncEditLink();
    // Only column 2 of an entry row; fills the box and preselects the row's action when offered.
    bool PrepareEdit(TSyncNode* node, int column);
    void BeginEdit();
    // The row takes the selected item's action.
    bool EndEdit();
    void CancelEdit();
    QComboBox* Box() const { return FBox; }

private:
    QComboBox* FBox;
    bool FEditing = false;
    int FEditColumn = -1;
    TSyncNode* FEditNode = nullptr;
};

class TfrmSyncFiles : public QDialog {
public:
    TLangTexts siLang{QStringLiteral("TfrmSyncFiles"), &LangDispatcher()};
    explicit TfrmSyncFiles(QWidget* parent = nullptr);
    ~TfrmSyncFiles() override;

    // Raises EFLException when a database's rights forbid synchronising.
    void Prepare(IEntryEditingView* view1, IEntryEditingView* view2);
    void CompareDatabases();
    void RecommendedActions();
    void ResetActions();
    void CheckAll();
    void UncheckAll();
    void InvertChecks();
    // Applies the checked rows; the counts of applied steps per side.
    void ApplyActions(int& count1, int& count2);
    // "Synchronize": applies and compares again when anything was applied.
    void Synchronize();

    // The three groups in order (moved, missing, modified); those without rows are dropped.
    const std::vector<std::unique_ptr<TSyncNode>>& Groups() const { return FGroups; }
    int AppliedCount() const { return FCount1 + FCount2; }
    QString LogText() const;
    QString CountText() const;
    QTreeWidget* Tree() const { return VT; }
    QPushButton* SynchronizeButton() const { return FSyncButton; }
    TSyncEditLink* EditLink() const { return FEditLink.get(); }
    // The row of a tree item; null for none.
    TSyncNode* NodeOf(QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOf(const TSyncNode* node) const;
    // Column widths follow the dialog's width.
    void ResizeColumns();
    // Dates and actions as wide as their texts (once per dialog).
    void FitNarrowColumns();
    // The version comparison of the selected row's two entries.
    void ViewDifferences();
    // The popup's actions as they stand for the selected row.
    void PopupMenuPopup();
    QMenu* PopupMenu() const { return FPopup; }
    QAction* ViewDifferencesAction() const { return acViewDifferences; }

    // Starts editing the action of that row (what a click on the action column or Enter posts).
    static constexpr uint32_t WM_EDIT_ACTION = 0x04B2;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool FNarrowColumnsFitted = false;
    TSyncNode* AddDifferenceNode(TSyncNode* group, TInfo2Item* e1, TInfo2Item* e2);
    void FindMovedEntries(const TInfo2Items& items);
    void FindMissingAndChangedEntries(const TInfo2Items& items, bool first);
    void ExpandOrDropGroups();
    void FillTree();
    void RefreshRow(const TSyncNode* node);
    // The headers, group rows, rows and count in the current language.
    void UpdateTexts();
    void UpdateButtons();
    void LogAction(const QString& step, const QString& result);
    void ApplyRow(TSyncNode* node, int& count1, int& count2);
    void AddEntry(TSyncNode* node, bool toFirst);
    void MoveEntry(TSyncNode* node, bool inFirst);
    void UpdateEntry(TSyncNode* node, bool first);
    void DeleteEntry(TSyncNode* node, int side);
    void OnItemClicked(QTreeWidgetItem* item, int column);
    void StartEdit(TSyncNode* node);
    void FinishEdit(bool accept);
    void PostEditAction(QTreeWidgetItem* item);
    TSyncNode* SelectedNode() const;

    IEntryEditingView* FFrame1 = nullptr;
    IEntryEditingView* FFrame2 = nullptr;
    int FCount1 = 0;
    int FCount2 = 0;
    QString FCaption1, FCaption2;
    std::vector<std::unique_ptr<TSyncNode>> FGroups;
    QTreeWidget* VT = nullptr;
    QTextEdit* memLog = nullptr;
    QLabel* FCountLabel = nullptr;
    QPushButton* FSyncButton = nullptr;
    QComboBox* FActionBox = nullptr;
    std::unique_ptr<TSyncEditLink> FEditLink;
    QHash<const TSyncNode*, QTreeWidgetItem*> FItems; // the tree's item of each row
    // Copies of the pictures shown: the two views' small entry images and the action images.
    QIcon Picture(int list, int index);
    QHash<int, QIcon> FImages[3];
    QMenu* FPopup = nullptr;
    QAction* acViewDifferences = nullptr;
    bool FFilling = false;
};

} // namespace flsync

// True when at least one step was applied while the dialog was open.
bool ExecuteSyncFiles(IEntryEditingView* view1, IEntryEditingView* view2);

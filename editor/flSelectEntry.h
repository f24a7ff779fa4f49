#pragma once
// Picks one entry of the open database from its folder tree. Folders are loaded when they are
// first expanded; links, unreadable entries and kinds other than password and custom are left out.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"
#include "services/flStorageView.h"
#include <QAbstractItemModel>
#include <QDialog>
#include <QIcon>
#include <functional>
#include <memory>
#include <vector>
#include <QWidget>

class IStorageView;
class QPushButton;
class QTreeView;
class TInfo2Item;
class TInfo2Items;
class TPassFile;

class TSelectEntryModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum TColumn { colName, colType, colUsername, colURL, kColumnCount };

    explicit TSelectEntryModel(QObject* parent = nullptr);
    ~TSelectEntryModel() override;

    // Shows the top level of the database (nullptr: empty).
    void SetDatabase(TPassFile* database);
    TPassFile* Database() const { return FDatabase; }
    // The pictures of the view's small image list (standard then custom icons) by index.
    void SetImageSource(std::function<QIcon(int)> source) { FImages = std::move(source); }
    TInfo2Item* ItemAt(const QModelIndex& index) const;
    // The node of the item among the loaded children of the parent; invalid when not listed.
    QModelIndex FindChild(const QModelIndex& parent, const TInfo2Item* item) const;
    // Listed at all (whatever folder it is in).
    static bool IsListed(const TInfo2Item& item);
    bool IsLoaded(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Folders first; then by the column (kind order for "Type"), texts by the locale's
    // case-sensitive comparison. Each text is made once per list and sort.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct TNode;
    TNode* NodeOf(const QModelIndex& index) const;
    void LoadChildren(TNode* node, const TInfo2Items& items);
    void SortChildren(TNode* node, bool recursive);

    TPassFile* FDatabase = nullptr;
    std::function<QIcon(int)> FImages;
    std::unique_ptr<TNode> FRoot;
    int FSortColumn = colName;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};

class TfrmSelectEntry : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmSelectEntry"), &LangDispatcher()};
    explicit TfrmSelectEntry(QWidget* owner = nullptr);
    ~TfrmSelectEntry() override;

    void SetView(IStorageView* view);
    // Expands the folders above the item and selects it; nothing when it is not listed.
    void Preselect(const TInfo2Item* item);
    // The selected entry; nullptr for none or a folder.
    TInfo2Item* SelectedEntry() const;

    IStorageView* FCurrentFrame = nullptr;
    TSelectEntryModel* FModel;
    QTreeView* vtEntries;
    QPushButton* btnOK;
    QPushButton* btnCancel;

public slots:
    void UpdateActions();
    void vtEntriesDblClick(const QModelIndex& index);
};

// True on OK, with the chosen entry in AItem (the entry to preselect on entry; may be nullptr).
bool SelectEntry(IStorageView* AView, TInfo2Item*& AItem);

#pragma once
// The report on the differences between two entries, property by property.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"
#include <QAbstractItemModel>
#include <QDialog>
#include <QIcon>
#include <functional>
#include <memory>
#include <vector>
#include <QWidget>

class QCheckBox;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QTreeView;
class TInfo2Item;
class TPassFile;

// One row of the report: a property, or a group or sub-item that carries only its text.
struct TCompareRow {
    QString Property;
    QString Value1;
    QString Value2;
    int32_t Image1 = 0;
    int32_t Image2 = 0;
    bool Sensitive = false;
    TCompareRow* Parent = nullptr;
    std::vector<std::unique_ptr<TCompareRow>> Children;

    TCompareRow* Add(const QString& property, const QString& v1 = {}, const QString& v2 = {}, bool sensitive = false);
    // Overwrites the values before they go.
    ~TCompareRow();
};

// Appends the rows of the differences between the two entries, in the fixed order. The picture
// indexes of the "Image" row are asked of the database.
void BuildDifferenceRows(TCompareRow& root, const TInfo2Item& item1, const TInfo2Item& item2,
                         const TPassFile* database);

// Pictures by index of an image list.
using TCompareImages = std::function<QIcon(int index)>;

class TCompareTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TCompareTreeModel(QObject* parent);
    TCompareRow& Root() { return FRoot; }
    void Reset(std::function<void(TCompareRow&)> fill);
    void SetMasked(bool masked);
    void SetImages(TCompareImages images1, TCompareImages images2);
    void SetTitles(const QString& title1, const QString& title2);
    TCompareRow* Row(const QModelIndex& index) const;
    // The shown text of a cell (stars for a masked sensitive value).
    QString CellText(const TCompareRow& row, int column) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TCompareRow FRoot;
    bool FMasked = true;
    TCompareImages FImages1, FImages2;
    QString FTitles[3];
};

class TfrmCompareDetails : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmCompareDetails"), &LangDispatcher()};
    explicit TfrmCompareDetails(QWidget* owner = nullptr);

    QLabel* Label1;
    QTreeView* VT;
    QCheckBox* CheckBox1;
    QPushButton* bbnOk;
    QMenu* PopupMenu1;
    QAction* tbCopyToClipboard;
    TCompareTreeModel* FModel;

    const TInfo2Item* FItem1 = nullptr;
    const TInfo2Item* FItem2 = nullptr;
    const TPassFile* FDatabase = nullptr;

    void FormCreate(const TPassFile* database);
    void BuildDifferenceReport();
    void CheckBox1Click();
    void PopupMenu1Popup();
    void tbCopyToClipboardClick();
};

// Shows the report of item 1 (column 1, pictures from images1) against item 2 (column 2,
// pictures from images2). The picture indexes and the masking start come from the database.
void ShowCompareDetails(const TInfo2Item* item1, const TInfo2Item* item2, TCompareImages images1,
                        TCompareImages images2, const TPassFile* database);

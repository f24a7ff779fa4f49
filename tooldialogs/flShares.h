#pragma once
// "Shared entries": the access rights the signed-in user granted on a server database, with
// revoking on the server.
#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>
#include <array>
#include <functional>
#include <vector>
#include <QWidget>

#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"

class IEntryEditingView;
class QAction;
class QTreeView;
class TFRDAccessRights;
class TInfo2Item;

// RightsText: X (use), R, M, I, D; "-" for a clear bit.
QString RightsText(uint32_t rights);

class TSharesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { colDescription, colPath, colSharedWith, colValidFrom, colValidTo, colRights, colCount };
    TSharesModel(IEntryEditingView* view, QObject* parent);

    // Rows for the rights issued by the database's signed-in user.
    void FillList();
    void Sort(int column, bool ascending);
    TFRDAccessRights* RightAt(int row) const { return FRows.at(size_t(row)); }
    void RemoveRow(int row);
    QString CellText(int row, int column) const { return FTexts.at(size_t(row))[column]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    IEntryEditingView* FView;
    std::vector<TFRDAccessRights*> FRows;
    std::vector<std::array<QString, colCount>> FTexts;
    std::vector<int> FImages;
    QHash<QString, TInfo2Item*> FByFingerprint; // one index per dialog
};

class TfrmShares : public QDialog {
    Q_OBJECT
public:
    TfrmShares(IEntryEditingView* view, QWidget* parent = nullptr);

    QTreeView* lvPermissions;
    TSharesModel* Model;
    QAction* acRevoke;
    QAction* acClose;

    void acRevokeExecute();
    void HeaderClicked(int column);
    // The remembered sort for the run of the program; "Path" ascending at start.
    static int& SortColumn();
    static bool& SortAscending();

    TLangTexts siLang{QStringLiteral("TfrmShares"), &LangDispatcher()};

private:
    IEntryEditingView* FCurrentFrame;
};

void ExecuteShares(IEntryEditingView* view);

#pragma once
// The top bar's search results (entries of a database matched by a search text, listed with
// description, user name and URL; a click on a column header sorts by it) and the enterprise
// server's databases its database picker lists.
#include <QAbstractItemModel>
#include <QString>
#include <functional>
#include <vector>

class TInfo2Item;
class TPassFile;
class TViewImageList;

class TTopBarSearchModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TTopBarSearchModel(QObject* parent = nullptr);
    void SetImages(const TViewImageList* images) { FImages = images; }
    void SetDatabase(const TPassFile* database) { FDatabase = database; }
    // Replaces the results (one reset).
    void SetResults(std::vector<TInfo2Item*> results);
    void Clear() { SetResults({}); }
    const std::vector<TInfo2Item*>& Results() const { return FResults; }
    TInfo2Item* ItemAt(const QModelIndex& index) const;
    QModelIndex IndexOf(const TInfo2Item* item) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Description, user name or URL, case-sensitive in the user's locale.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    QString CellText(const TInfo2Item* item, int column) const;
    std::vector<TInfo2Item*> FResults;
    const TPassFile* FDatabase = nullptr;
    const TViewImageList* FImages = nullptr;
};

// The entries of the database (all folders, not the folders themselves) that a search text
// finds: readable with the seal check, not hidden as expired when hideExpired is on, matched by
// the search engine. A text of blanks finds nothing.
std::vector<TInfo2Item*> FindTopBarSearchResults(TPassFile* database, const QString& text, bool hideExpired);

// A server-supplied database name becomes a file name in the local-copy folder: one holding "/",
// "\", NUL, or being "." or "..", is refused.
bool IsSafeServerDatabaseName(const QString& name);

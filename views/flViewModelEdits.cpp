// Changes of the view's models made by the entry and folder commands: a folder renamed in place,
// many entry nodes removed at once.
#include "views/flViewModels.h"

#include <algorithm>

bool TFolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || !OnNewText)
        return false;
    if (!OnNewText(index, value.toString()))
        return false;
    emit dataChanged(index, index);
    return true;
}

void TEntryListModel::DeleteItems(const QSet<const TInfo2Item*>& items, bool dropEmptyHeaders)
{
    auto gone = [&](const TNode* node) { return node->Data.Entry && items.contains(node->Data.Entry); };
    // A list that shows none of them keeps its selection and expansion.
    if (items.isEmpty() || std::none_of(FNodes.begin(), FNodes.end(), [&](const TNode& node) { return gone(&node); }))
        return;
    beginResetModel();
    auto renumber = [](std::vector<TNode*>& list) {
        for (size_t i = 0; i < list.size(); ++i)
            list[i]->Row = int(i);
    };
    for (TNode* top : FTop) {
        if (top->Data.Entry)
            continue;
        auto& children = top->Children;
        children.erase(std::remove_if(children.begin(), children.end(), gone), children.end());
        renumber(children);
    }
    FTop.erase(std::remove_if(FTop.begin(), FTop.end(),
                              [&](const TNode* node) {
                                  return gone(node) || (dropEmptyHeaders && !node->Data.Entry && node->Children.empty());
                              }),
               FTop.end());
    renumber(FTop);
    for (TNode& node : FNodes) {
        if (!gone(&node))
            continue;
        if (node.Hidden)
            --FHidden;
        ForgetNode(node);
    }
    endResetModel();
}

void TEntryListModel::ForgetNode(TNode& node)
{
    --FTotal;
    node.Data.Entry = nullptr;
    node.Hidden = true;
    node.Data.GroupCaption.clear();
    node.Data.GroupID = INT32_MIN; // a dead node is no header either
}

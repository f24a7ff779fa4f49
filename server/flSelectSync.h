#pragma once
// The choice of the second database among the other open ones.
#include "model/flFields.h"
#include "services/flLangTexts.h"
#include <QDialog>
#include <QString>

#include <vector>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class IEntryEditingView;

class TfrmSelectSync : public QDialog {
public:
    TLangTexts siLang{QStringLiteral("TfrmSelectSync"), &LangDispatcher()};
    // One database row (the manager's file lists have a record of the same name).
    struct TNodeFile {
        QString Name;
        QString Location;
        double Date = 0;
        uint32_t Size = 0;
        IEntryEditingView* Frame = nullptr;
    };

    explicit TfrmSelectSync(QWidget* parent = nullptr);
    // The starting view and the other open database views (the main window's tabs after Home).
    void FillDatabases(IEntryEditingView* base, const std::vector<IEntryEditingView*>& others);
    // The view of the selected row; null when it has no loaded database.
    IEntryEditingView* GetSelectedView() const;
    QTreeWidget* Tree() const { return FTree; }
    QPushButton* SelectButton() const { return FSelect; }
    const std::vector<TNodeFile>& Rows() const { return FRows; }

private:
    void UpdateButtons();

    IEntryEditingView* FBaseFrame = nullptr;
    QTreeWidgetItem* FBaseNode = nullptr;
    QTreeWidget* FTree = nullptr;
    QPushButton* FSelect = nullptr;
    std::vector<TNodeFile> FRows;
};

// The other open databases of the main window (tabs after the first) with a loaded database.
std::vector<IEntryEditingView*> OpenSyncCandidates(IEntryEditingView* base);
// Null when the user chose none.
IEntryEditingView* SelectSyncPartner(IEntryEditingView* view);

#pragma once
// The choice among several entries that fit a request: which entry holds the password of the
// encrypted files another program asks about.
#include "services/flDialogTemplate.h"

#include <cstdint>
#include <vector>

class QCheckBox;
class QPushButton;
class QTimer;
class QTreeWidget;
class TInfo2Item;

class TfrmSelectPassword : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmSelectPassword(QWidget* owner = nullptr);

    // One row per entry, sorted by the column and direction of the last dialog of this run.
    void Fill(const std::vector<TInfo2Item*>& entries);
    // The entry of the first selected row; null when none.
    TInfo2Item* SelectedEntry() const;
    QString SelectedFingerPrint() const;

    // The run's sort state: column (0 Description … 4 Comments) and 1 ascending, -1 descending.
    static int SortColumn();
    static int SortDirection();
    static void ResetSortState();

    QLabel* lblMainInstruction;
    QTreeWidget* lvPasswords;
    QCheckBox* chkAutoClosePasswordSelect;
    QPushButton* btnIgnore;
    QPushButton* bbnCancel;
    QPushButton* bbnOk;
    QTimer* Timer1;
    int FCounter = 10;
    // One second of the auto-close count.
    void Timer1Timer();

    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ResetCounter();
    void UpdateCounterText();
    void HeaderClick(int column);
    void ApplySort();
    void UpdateButtons();

    TLangTexts siLang{QStringLiteral("TfrmSelectPassword"), &LangDispatcher()};
    bool FWasActive = false;
    bool FClosing = false; // the deactivation of our own closing is no cancel
};

// The entry of the active database for the files (file names one per line): the one encrypted-
// file entry the user may read that lists one of them; of several, the entry last used in the
// program when it is among them, else the user's choice (null while another modal dialog is
// open). Null without a database, without a match, or when the user does not choose.
TInfo2Item* SelectPasswordEntry(uint32_t parentWindow, const QString& fileNames);

#pragma once
// The chooser "Multiple entries found": one of several entries found for a target window.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"

#include <QDialog>
#include <cstdint>
#include <vector>
#include <QWidget>

class QPushButton;
class QTreeWidget;
class TInfo2Item;

class TfrmSuggestPasswords : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSuggestPasswords(QWidget* parent = nullptr);
    void Fill(const std::vector<TInfo2Item*>& AEntries);
    // The entry of the selected row; null when none.
    TInfo2Item* SelectedEntry() const;

    QTreeWidget* lvPasswords = nullptr;
    QPushButton *btnOk = nullptr, *btnCancel = nullptr;
    uint32_t FTargetWindow = 0;
    bool FOldVisible = false;

protected:
    void showEvent(QShowEvent* e) override;

private:
    TLangTexts siLang{QStringLiteral("TfrmSuggestPasswords"), &LangDispatcher()};
    void TakeForeground();
    std::vector<TInfo2Item*> FEntries;
};

// The open chooser (or null).
TfrmSuggestPasswords* SuggestPasswordsForm();
// Chooses an entry for the target window (X11 window id); hides the main window meanwhile (or
// pauses the top bar's refresh) and gives it back its visibility; then asks the window manager
// to activate the target window. Null when cancelled.
TInfo2Item* SelectSuggestedEntry(uint32_t ATargetWindow, const std::vector<TInfo2Item*>& AEntries);
// The same without touching the main window, the top bar or the target window.
TInfo2Item* SelectSuggestedEntryModal(uint32_t ATargetWindow, const std::vector<TInfo2Item*>& AEntries);

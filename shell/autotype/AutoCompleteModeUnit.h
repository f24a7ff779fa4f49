#pragma once
// The hint window shown while the user picks the target of an auto-complete (or of a password
// suggestion) by clicking into another program's window. The view or the top bar runs the pick
// with a mouse grab; this window shows what is filled and offers the way out: Cancel and Esc
// release the grab and emit CancelRequested, on which the picker ends and frees the window.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"

#include <QDialog>
#include <QWidget>

class QLabel;
class QPushButton;
class TInfo2Item;

class TfrmAutoCompleteMode : public QWidget {
    Q_OBJECT
public:
    explicit TfrmAutoCompleteMode(QWidget* parent = nullptr);
    // Description and icon of the entry (icon from the active view's small image list).
    void ShowEntry(TInfo2Item* AItem);
    bool SuggestMode() const { return FSuggestMode; }
    void SetSuggestMode(bool value);
    // Places the window in the "AutoCompletePos" corner of the work area, 4 px from the edges.
    void PlaceInCorner();

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* btnCancel = nullptr;

signals:
    void CancelRequested();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void UpdateTexts();
    TLangTexts siLang{QStringLiteral("TfrmAutoCompleteMode"), &LangDispatcher()};
    void Cancel();
    bool FSuggestMode = false;
};

// The one mode window (or null); whoever ends the pick frees it (deleteLater) and sets it null.
extern TfrmAutoCompleteMode* AutoCompleteModeForm;
// Creates the window, shows the entry in it and shows it non-modally.
void ShowAutoCompleteMode(TInfo2Item* AItem);
// The same in suggest mode.
void ShowAutoCompleteSuggestMode();

#pragma once
// "Customize Top Bar": which of the top bar's buttons are shown and in which order, and whether
// the user name and the password show as text buttons. Every change goes to the live tool bar
// and the options at once; the caller stores the layout when the dialog ends with Save.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"

#include <QDialog>
#include <functional>
#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QToolButton;
class TTopBarToolBar;
class TfrmTopBar;

class TfrmCustomizeTopBar : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCustomizeTopBar(QWidget* parent = nullptr);

    QListWidget* lbAvailable = nullptr;
    QListWidget* lbCurrent = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnReset = nullptr;
    QPushButton* btnMoveUp = nullptr;
    QPushButton* btnMoveDown = nullptr;
    QCheckBox* chkTopBarUserTextButton = nullptr;
    QCheckBox* chkTopBarPasswordTextButton = nullptr;
    QLabel* lblTopBarLengthTextButton = nullptr;
    QSpinBox* seTopBarLengthTextButton = nullptr;

    // Fills the lists from the tool bar's buttons (shown: current, hidden: available) and the
    // three options.
    void LoadButtons(TTopBarToolBar* AToolbar);
    void FormShow();
    void btnAddClick();
    void btnRemoveClick();
    void btnMoveUpClick();
    void btnMoveDownClick();
    void btnResetClick();
    void chkTopBarUserTextButtonClick();
    void chkTopBarPasswordTextButtonClick();
    void seTopBarLengthTextButtonChange();
    // The enabled state of the four list buttons.
    void UpdateActions();

    // The button of a list item.
    static QToolButton* ItemButton(const QListWidgetItem* item);

protected:
    void showEvent(QShowEvent* e) override;

private:
    TLangTexts siLang{QStringLiteral("TfrmCustomizeTopBar"), &LangDispatcher()};
    // The top bar whose tool bar is edited.
    TfrmTopBar* TopBar() const;
    void AfterChange();
    void TextOptionsChanged();
    QListWidgetItem* NewItem(QToolButton* button) const;
    TTopBarToolBar* FToolbar = nullptr;
    bool FLoading = false;
};

// Runs the dialog modally on the tool bar; true when it was closed with Save.
bool ExecuteCustomizeTopBar(TTopBarToolBar* AToolbar);
// "Customize Top Bar" of the options dialog: on the shown top bar in top-bar mode, otherwise on a
// temporary, never shown one; the layout is stored when the dialog ends with Save.
void CustomizeTopBarFromOptions();
// Runs instead of the modal loop while set (tests): gets the filled dialog, returns its result.
std::function<int(TfrmCustomizeTopBar&)>& CustomizeTopBarPresenter();

#pragma once
// The partial-password builder: the entry's password one character per column, the user ticks
// the positions a site asks for and copies the result or drags it onto another program's field.
#include "services/flDialogTemplate.h"

#include <QList>
#include <QRect>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class TInfo2Item;
class TPasswordEditXP;

class TfrmPartialPassword : public TfrmDialogTemplate {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmPartialPassword"), &LangDispatcher()};
    // The row captions' panel as wide as its captions, again after a change of language.
    void UpdateTexts();
    int FPanel2Width = 90;
    explicit TfrmPartialPassword(QWidget* owner = nullptr);
    ~TfrmPartialPassword() override;

    // One column per character of the entry's password. A character is a Unicode code point,
    // so a surrogate pair (an emoji, say) takes one position.
    void BuildColumns(TInfo2Item* AItem);
    int ColumnCount() const { return int(FColumnEdits.size()); }
    QCheckBox* ColumnCheck(int position) const { return FColumnChecks.value(position - 1); }
    TPasswordEditXP* ColumnEdit(int position) const { return FColumnEdits.value(position - 1); }
    // A copy of the partial password; the caller wipes it.
    QString PartialPassword() const;
    bool Dragging() const { return FDragging; }

    // Why typing at the drop point is unavailable (no typing routine yet, Wayland, no display);
    // empty when it may work. Tests replace it.
    static std::function<QString()>& TypingUnavailableProbe();
    // Whether a window other than the dialog lies under a screen point. Tests replace it.
    static std::function<bool(QWidget* dialog, const QPoint& point)>& TargetWindowProbe();

    QLabel* lblMainInstruction;
    QScrollArea* ScrollBox1;
    QWidget* Panel2;
    QLabel* Label4;
    TPasswordEditXP* edtPassword;
    QCheckBox* chkHide;
    QCheckBox* chkTopMost;
    QPushButton* btnOK;
    QPushButton* btnClose;
    QTimer* DragDetectTimer;

    TInfo2Item* FSelectedItem = nullptr;
    bool FMainFormVisible = false;
    QRect FDragRect;
    qint64 FDragStartTick = 0;
    bool FDragStarted = false;
    bool FDragging = false;

public slots:
    void chkHideClick();
    void chkTopMostClick();
    void SelectionClick();
    void UpdateActions();
    void DragDetectTimerTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddColumn(int position, const QString& character);
    void edtPasswordMouseDown();
    void edtPasswordMouseUp();
    void MoveDragImage();

    QWidget* FColumnsHost;
    QLabel* lblPosition;
    QLabel* lblSelect;
    QLabel* lblPassword;
    QList<TPasswordEditXP*> FColumnEdits;
    QList<QCheckBox*> FColumnChecks;
    QLabel* FDragImage = nullptr;
    QString FDragUnavailable;
};

// Shows the builder for the entry's password (the main window hides meanwhile); on "Copy to
// Clipboard" the partial password goes to the clipboard for the entry. True on OK.
bool ExecutePartialPassword(TInfo2Item* AItem);

#pragma once
// The body of the small prompts under the product header: a picture of the main image list beside
// a bold, wrapped title, and a right-aligned button row below.
#include "services/flDialogTemplate.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QWidget;
class QPushButton;
class QShowEvent;

struct TPromptBody {
    QWidget* Body;
    QGridLayout* Grid; // the form's own rows go from row 1 in column 1
    QLabel* Icon;
    QLabel* Title;
};

// Adds the body (picture and title in row 0) to the form's layout.
TPromptBody AddPromptBody(TfrmDialogTemplate* form, int image);
// Adds the button row after it; the form adds its buttons in order.
QHBoxLayout* AddPromptButtonRow(TfrmDialogTemplate* form);

// A small prompt, 440 pixels wide at least: the warning picture beside a bold,
// wrapped title, the form's own rows below them, then a right-aligned row of buttons; its window
// title is the program's.
class TfrmServerPrompt : public TfrmDialogTemplate {
public:
    QLabel* imgIcon;
    QLabel* lblTitle;

protected:
    TfrmServerPrompt(QWidget* owner, const char* name);
    // A wrapped text in the given row under the title.
    QLabel* AddText(const char* name, int row);
    // A widget of the form's own in that row; Body() is its parent.
    void AddRow(QWidget* widget, int row);
    QWidget* Body() const;
    // The next button of the row.
    QPushButton* AddButton(const char* name);
    void showEvent(QShowEvent* event) override;

private:
    QWidget* FBody;
    QGridLayout* FGrid;
    QHBoxLayout* FButtons = nullptr;
};

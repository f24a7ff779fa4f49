#pragma once
// The body of the small server prompts under the product header: a picture of the main image
// list beside a bold, wrapped title, and a right-aligned button row below.
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QWidget;
class TfrmDialogTemplate;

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

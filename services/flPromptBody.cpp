/*
 * Lays out the small prompts in two blocks of the form's layout: a grid with picture and title,
 * then a row of buttons. TfrmServerPrompt builds the grid in its constructor and keeps the
 * pointers, so derived forms add texts, widgets and buttons without touching the layouts.
 */
#include "services/flPromptBody.h"

#include "services/flDialogTemplate.h"
#include "services/flIconCatalogue.h"
#include "services/flNamedObjects.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QFont>

TPromptBody AddPromptBody(TfrmDialogTemplate* form, int image)
{
    TPromptBody b;
    b.Body = new QWidget(form);
    b.Body->setObjectName(QStringLiteral("pnlBody"));
    b.Grid = new QGridLayout(b.Body);
    b.Grid->setContentsMargins(16, 16, 16, 8);
    b.Grid->setHorizontalSpacing(12);
    b.Icon = new QLabel(b.Body);
    b.Icon->setObjectName(QStringLiteral("imgIcon"));
    b.Icon->setPixmap(CatalogueIcon(TIconSet::Main, image).pixmap(32, 32));
    b.Title = new QLabel(b.Body);
    b.Title->setObjectName(QStringLiteral("lblTitle"));
    b.Title->setWordWrap(true);
    QFont bold = b.Title->font();
    bold.setBold(true);
    b.Title->setFont(bold);
    // The picture stands level with the title.
    b.Grid->addWidget(b.Icon, 0, 0, Qt::AlignTop);
    b.Grid->addWidget(b.Title, 0, 1);
    // Column 1 takes all spare width, so the picture column stays narrow and wrapped texts use the
    // rest.
    b.Grid->setColumnStretch(1, 1);
    form->FormLayout()->addWidget(b.Body);
    return b;
}

QHBoxLayout* AddPromptButtonRow(TfrmDialogTemplate* form)
{
    auto* buttons = new QWidget(form);
    buttons->setObjectName(QStringLiteral("pnlButtons"));
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(16, 8, 16, 16);
    // The leading stretch pushes the buttons added later to the right edge.
    row->addStretch();
    // Appended at the end of the form's layout, so AddPromptBody must have run first for the row
    // to stand below the body.
    form->FormLayout()->addWidget(buttons);
    return row;
}

namespace {
constexpr int kWarningImage = 66; // the shared image list's warning picture
}

TfrmServerPrompt::TfrmServerPrompt(QWidget* owner, const char* name) : TfrmDialogTemplate(owner)
{
    setObjectName(QLatin1String(name));
    const TPromptBody header = AddPromptBody(this, kWarningImage);
    imgIcon = header.Icon;
    lblTitle = header.Title;
    FBody = header.Body;
    FGrid = header.Grid;
    setMinimumWidth(440);
}

QWidget* TfrmServerPrompt::Body() const { return FBody; }

QLabel* TfrmServerPrompt::AddText(const char* name, int row)
{
    auto* label = Make<QLabel>(FBody, name);
    label->setWordWrap(true);
    AddRow(label, row);
    return label;
}

// Column 1 lines the widget up under the title. Row 0 is taken by picture and title, so rows start
// at 1.
void TfrmServerPrompt::AddRow(QWidget* widget, int row) { FGrid->addWidget(widget, row, 1); }

QPushButton* TfrmServerPrompt::AddButton(const char* name)
{
    // The row is created with the first button; a prompt that adds none has no empty strip at the
    // bottom.
    if (!FButtons) FButtons = AddPromptButtonRow(this);
    // The layout's parent widget is the pnlButtons panel, which thereby owns the button.
    auto* button = Make<QPushButton>(FButtons->parentWidget(), name);
    FButtons->addWidget(button);
    return button;
}

void TfrmServerPrompt::showEvent(QShowEvent* event)
{
    TfrmDialogTemplate::showEvent(event);
    // Set after the base class has handled the event and again at every show, so it replaces a
    // title set earlier.
    setWindowTitle(QApplication::applicationDisplayName());
}

#include "server/flServerForms.h"

#include "services/flPromptBody.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace {
constexpr int kWarningImage = 66; // the shared image list's warning picture
}

QString AppTitle()
{
    const QString title = QApplication::applicationDisplayName();
    return title.isEmpty() ? QStringLiteral("Ferrolock Keep 19") : title;
}

QTimer* NewTimer(QObject* owner, const QString& name, int interval, bool singleShot)
{
    auto* timer = new QTimer(owner);
    timer->setObjectName(name);
    timer->setInterval(interval);
    timer->setSingleShot(singleShot);
    return timer;
}

QLabel* NewCaption(QWidget* parent, const QString& name, qreal larger)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    QFont f = label->font();
    f.setBold(true);
    if (larger != 0) f.setPointSizeF(f.pointSizeF() + larger);
    label->setFont(f);
    return label;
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
    auto* label = new QLabel(FBody);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    AddRow(label, row);
    return label;
}

void TfrmServerPrompt::AddRow(QWidget* widget, int row) { FGrid->addWidget(widget, row, 1); }

QPushButton* TfrmServerPrompt::AddButton(const char* name)
{
    if (!FButtons) FButtons = AddPromptButtonRow(this);
    auto* button = new QPushButton(FButtons->parentWidget());
    button->setObjectName(QLatin1String(name));
    FButtons->addWidget(button);
    return button;
}

void TfrmServerPrompt::showEvent(QShowEvent* event)
{
    TfrmDialogTemplate::showEvent(event);
    setWindowTitle(QApplication::applicationDisplayName());
}

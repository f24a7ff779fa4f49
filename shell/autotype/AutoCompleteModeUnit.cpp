// The hint window of the auto-complete target pick.
#include "shell/autotype/AutoCompleteModeUnit.h"

#include "model/flInfoItems.h"
#include "services/_langman.h"
#include "services/flOptions.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

TfrmAutoCompleteMode* AutoCompleteModeForm = nullptr;

namespace {
const char* const kProduct = "Ferrolock Keep";
} // namespace

TfrmAutoCompleteMode::TfrmAutoCompleteMode(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmAutoCompleteMode"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(16, 16);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, &TfrmAutoCompleteMode::Cancel);

    auto* entry = new QHBoxLayout;
    entry->addWidget(Image1);
    entry->addWidget(Label2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(entry);
    layout->addLayout(buttons);
    setFixedWidth(360);
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

// Suggest mode sets all four texts. Normal mode leaves Label2 alone, because ShowEntry puts the
// entry's description there and a language change must not lose it.
void TfrmAutoCompleteMode::UpdateTexts()
{
    if (FSuggestMode) {
        setWindowTitle(siLang.Tx(QStringLiteral("txtSuggestCaption")));
        Label1->setText(siLang.Tx(QStringLiteral("txtSuggestHint")));
        btnCancel->setText(siLang.Tx(QStringLiteral("txtSuggestCancel")));
        Label2->setText(siLang.Tx(QStringLiteral("txtSuggestPassword")));
        return;
    }
    // The product name goes in when the window shows.
    QString caption = siLang.Tx(QStringLiteral("txtCaption"));
    // Serves a language change while the window is open, when no further showEvent would fill the
    // placeholder.
    if (isVisible()) caption.replace(QStringLiteral("%s"), QString::fromLatin1(kProduct));
    setWindowTitle(caption);
    Label1->setText(siLang.Tx(QStringLiteral("txtHint")));
    btnCancel->setText(siLang.Tx(QStringLiteral("txtCancel")));
}

void TfrmAutoCompleteMode::ShowEntry(TInfo2Item* AItem)
{
    if (!AItem) return;
    Label2->setText(AItem->ID());
    // The icon needs an active view that supports entry editing; without one the description still
    // appears and the icon stays as it was.
    if (auto* view = dynamic_cast<IEntryEditingView*>(ActiveView()))
        Image1->setPixmap(view->imlMainSmall(AItem->ImageIndex()).pixmap(16, 16));
}

// Turning the mode off just clears the flag: the texts stay until the next UpdateTexts, and the
// icon stays too.
void TfrmAutoCompleteMode::SetSuggestMode(bool value)
{
    FSuggestMode = value;
    if (!value) return;
    UpdateTexts();
    if (dmStorage) Image1->setPixmap(dmStorage->svgSmall.Icon(0).pixmap(16, 16));
}

void TfrmAutoCompleteMode::PlaceInCorner()
{
    QScreen* screen = nullptr;
    // Prefers the screen of the program's active window, unless that is this one, and falls back
    // to the primary screen.
    if (QWidget* active = QApplication::activeWindow(); active && active != this) screen = active->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    adjustSize();
    const QRect area = screen->availableGeometry();
    // The frame counts: the window's outer edge keeps 4 px from the work area's edge.
    const QRect frame = frameGeometry();
    const QSize outer = frame.size();
    const QPoint inner = pos() - frame.topLeft();
    QPoint topLeft;
    // QRect's right() and bottom() name the last pixel inside, hence the + 1. On a 1920 x 1040
    // work area at 0,0 a window of 370 x 150 in case 1 gets x = 1920 - 4 - 370 = 1546 and y = 1040
    // - 4 - 150 = 886. Values other than 0, 1 and 3 mean top right.
    switch (Options().AutoCompletePos) {
    case 0: topLeft = QPoint(area.left() + 4, area.bottom() + 1 - 4 - outer.height()); break;
    case 1: topLeft = QPoint(area.right() + 1 - 4 - outer.width(), area.bottom() + 1 - 4 - outer.height()); break;
    case 3: topLeft = QPoint(area.left() + 4, area.top() + 4); break;
    default: topLeft = QPoint(area.right() + 1 - 4 - outer.width(), area.top() + 4); break;
    }
    move(topLeft + inner);
}

void TfrmAutoCompleteMode::showEvent(QShowEvent* e)
{
    if (!FSuggestMode)
        setWindowTitle(siLang.Tx(QStringLiteral("txtCaption")).replace(QStringLiteral("%s"), QString::fromLatin1(kProduct)));
    PlaceInCorner();
    QWidget::showEvent(e);
}

void TfrmAutoCompleteMode::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        Cancel();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TfrmAutoCompleteMode::Cancel()
{
    // The picker holds the pointer grab; losing it ends the pick, which frees this window.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    // This object is still used after the grab is released, so a picker that ends the pick there
    // must free it with deleteLater and not with delete.
    emit CancelRequested();
}

void ShowAutoCompleteMode(TInfo2Item* AItem)
{
    // Removes a window left from an earlier pick, so that two never stand side by side; deleting
    // null does nothing.
    delete AutoCompleteModeForm;
    AutoCompleteModeForm = new TfrmAutoCompleteMode;
    AutoCompleteModeForm->ShowEntry(AItem);
    AutoCompleteModeForm->show();
}

void ShowAutoCompleteSuggestMode()
{
    delete AutoCompleteModeForm;
    AutoCompleteModeForm = new TfrmAutoCompleteMode;
    // Set before show(), because showEvent chooses the title by the mode and measures the window
    // to place it.
    AutoCompleteModeForm->SetSuggestMode(true);
    AutoCompleteModeForm->show();
}

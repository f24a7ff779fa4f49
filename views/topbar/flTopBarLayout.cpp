// The top bar's layout from the options, its colours and the button layout kept in TopBarLayout.
#include "views/topbar/flTopBar.h"

#include "services/flOptions.h"
#include "shell/flMainFrame.h"
#include "services/_langman.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QToolButton>
#include <QTreeView>

// A colour of the options file: a system colour (0x80000000 + its number) or 0x00BBGGRR.
QColor OptionColor(int value, const QPalette& palette)
{
    if (value < 0) {
        switch (value & 0xFF) {
        case 5: return palette.color(QPalette::Base);        // window background
        case 8: return palette.color(QPalette::WindowText);  // window text
        case 18: return palette.color(QPalette::ButtonText); // button text
        default: return palette.color(QPalette::Button);     // button face and the rest
        }
    }
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// The tool bar

TTopBarToolBar::TTopBarToolBar(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
}

void TTopBarToolBar::AddButton(QToolButton* button)
{
    button->setParent(this);
    FButtons.append(button);
    Relayout();
}

void TTopBarToolBar::MoveButton(QToolButton* button, int index)
{
    const int from = int(FButtons.indexOf(button));
    if (from < 0) return;
    FButtons.removeAt(from);
    FButtons.insert(std::clamp(index, 0, int(FButtons.size())), button);
    Relayout();
}

bool TTopBarToolBar::IsShown(const QToolButton* button)
{
    return button && button->parentWidget() && button->isVisibleTo(button->parentWidget());
}

void TTopBarToolBar::Relayout()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    while (row->count() > 0) delete row->takeAt(0);
    for (QToolButton* b : std::as_const(FButtons)) row->addWidget(b);
    row->invalidate();
    adjustSize();
}

int TTopBarToolBar::ButtonHeight() const
{
    int h = 0;
    for (const QToolButton* b : FButtons) h = std::max(h, b->iconSize().height() + 6);
    return std::max(h, 18);
}

QList<QToolButton*> TTopBarToolBar::VisibleButtons() const
{
    QList<QToolButton*> shown;
    for (QToolButton* b : FButtons)
        if (IsShown(b)) shown.append(b);
    return shown;
}

// ---------------------------------------------------------------------------------------------
// Options

void TfrmTopBar::InitBackground()
{
    const TOptionValues& o = Options();
    QPalette p = QApplication::palette(this);
    QColor back, text;
    if (o.DefaultColor) {
        back = p.color(QPalette::Window);
        text = p.color(QPalette::WindowText);
    } else {
        back = OptionColor(o.TopBarColor1, p);
        text = OptionColor(o.TopBarColor2, p);
    }
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::ButtonText, text);
    for (QWidget* w : std::initializer_list<QWidget*>{Panel1, ToolBar1, lblDatabase, lblFolder, lblEntry}) {
        w->setPalette(p);
        w->setAutoFillBackground(!o.DefaultColor);
    }
    setPalette(p);
    setAutoFillBackground(true);
}

void TfrmTopBar::ApplyOptions()
{
    struct TFirstTime {
        bool& Flag;
        ~TFirstTime() { Flag = false; }
    } firstTime{FFirstTime};
    const TOptionValues& o = Options();
    // Modes 1 and 2 dock the bar at the top or bottom edge; only a floating bar is moved by its panel.
    FullScreen = o.TopBarMode == 1 || o.TopBarMode == 2;
    InitBackground();
    Panel1->setCursor(FullScreen ? Qt::ArrowCursor : Qt::SizeAllCursor);
    for (QLabel* l : {lblDatabase, lblFolder, lblEntry}) l->setVisible(o.TopBarShowCaptions);
    cbDatabases->setFixedWidth(o.TopBarDatabaseWidth);
    cbFolder->setFixedWidth(o.TopBarFolderWidth);
    cbEntry->setFixedWidth(o.TopBarPasswordWidth);
    edtSearch->setFixedWidth(o.TopBarSearchWidth);
    edtSearch->setVisible(o.ShowSearchBox);
    // Medium or small images (each list has its disabled variant drawn by the icon).
    const int imageSize = o.LargeTopbarButtons ? (dmStorage ? dmStorage->svgMedium.Width : 24)
                                               : (dmStorage ? dmStorage->svgSmall.Width : 16);
    setWindowOpacity(o.TopBarTransparency != 0 ? (255 - o.TopBarTransparency) / 255.0 : 1.0);
    // Text buttons show the entry's value in a fixed-width font.
    for (auto [button, action, on, placeholder] :
         {std::tuple{tbUser, acUser, o.TopBarUserTextButton, "<USER>"},
          std::tuple{tbPass, acPassword, o.TopBarPasswordTextButton, "<PASS>"}}) {
        button->setProperty("TextButton", on);
        button->setToolButtonStyle(on ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        if (on) action->setText(FitTextButtonCaption(QString::fromLatin1(placeholder)));
        else action->setText(action->property("Caption").toString());
    }
    // The program icon at 16 pixels.
    Image1->setFixedHeight(16);
    Image1->setPixmap(QApplication::windowIcon().pixmap(16, 16));
    // Image buttons a little wider than high.
    QFont captions(QStringLiteral("Courier New"));
    captions.setStyleHint(QFont::TypeWriter);
    for (int i = 0; i < ToolBar1->ButtonCount(); ++i) {
        QToolButton* b = ToolBar1->Button(i);
        b->setIconSize(QSize(imageSize, imageSize));
        b->setFont(captions);
    }
    const int buttonHeight = ToolBar1->ButtonHeight();
    const int buttonWidth = buttonHeight + 2 * ScaleToMain(1);
    for (int i = 0; i < ToolBar1->ButtonCount(); ++i) {
        QToolButton* b = ToolBar1->Button(i);
        b->setFixedHeight(buttonHeight);
        if (b->property("TextButton").toBool()) {
            b->setMinimumWidth(0);
            b->setMaximumWidth(QWIDGETSIZE_MAX);
            b->adjustSize();
        } else {
            b->setFixedWidth(buttonWidth + (b->popupMode() == QToolButton::MenuButtonPopup ? buttonHeight / 2 : 0));
        }
    }
    ToolBar1->Relayout();
    // The controls are centred in the panel's height.
    Panel1->setFixedHeight(2 * ScaleToMain(1) + buttonHeight);
    // The panel takes its controls' width; the bar its panel's plus the padding.
    Panel1->layout()->activate();
    FitPickersToScreen();
    Panel1->setFixedWidth(Panel1->layout()->sizeHint().width());
    const int barHeight = Panel1->height() + 4;
    if (!FullScreen) {
        setFixedSize(Panel1->width() + 4, barHeight);
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    SetDefaultBarHeight(barHeight);
    // The first layout places the bar by its mode (floating on top, or docked at an edge); a later
    // one brings it to the front.
    if (!FFirstTime) {
        raise();
        PostActivate(WA_CLICKACTIVE);
    } else if (!Customizing) {
        switch (o.TopBarMode) {
        case 0: SetAlwaysOnTop(true); break;
        case 1: InitializeBar(abeTop, o.TopBarAutoHide, o.TopBarAlwaysOnTop); break;
        case 2: InitializeBar(abeBottom, o.TopBarAutoHide, o.TopBarAlwaysOnTop); break;
        default: break;
        }
    }
}

void TfrmTopBar::FitPickersToScreen()
{
    // A bar wider than its monitor would lose its last buttons off the edge: the pickers and the
    // search box give up width evenly, none below the smallest stored width (100).
    constexpr int kNarrowest = 100;
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = !WorkArea().isEmpty() ? WorkArea() : (s ? s->availableGeometry() : QRect());
    if (area.isEmpty()) return;
    int excess = Panel1->layout()->sizeHint().width() + 4 - area.width();
    QList<QWidget*> pickers;
    for (QWidget* w : std::initializer_list<QWidget*>{cbDatabases, cbFolder, cbEntry, edtSearch})
        if (w->isVisibleTo(Panel1)) pickers << w;
    while (excess > 0) {
        QList<QWidget*> wide;
        for (QWidget* w : std::as_const(pickers))
            if (w->maximumWidth() > kNarrowest) wide << w;
        if (wide.isEmpty()) break;
        const int n = int(wide.size()), each = excess / n, rest = excess % n;
        for (int i = 0; i < n; ++i) {
            QWidget* w = wide[i];
            const int cut = std::min(each + (i < rest ? 1 : 0), w->maximumWidth() - kNarrowest);
            w->setFixedWidth(w->maximumWidth() - cut);
            excess -= cut;
        }
    }
    Panel1->layout()->activate();
}

// ---------------------------------------------------------------------------------------------
// The button layout

void TfrmTopBar::LoadToolbar()
{
    for (int i = 0; i < ToolBar1->ButtonCount(); ++i) ToolBar1->Button(i)->setVisible(false);
    // Visible buttons go to the end in slot order; a later slot of the same button wins.
    const TTopBarLayout& layout = Options().TopBarLayout;
    for (const TTopBarButton& slot : layout) {
        QToolButton* b = ButtonByTag(slot.Id);
        if (!b) continue;
        b->setVisible(slot.Visible);
        if (slot.Visible) ToolBar1->MoveButton(b, ToolBar1->ButtonCount());
    }
    // Beginner mode has no TAN button.
    if (Options().Mode == 1) tbTAN->setVisible(false);
    ToolBar1->Relayout();
}

void TfrmTopBar::SaveToolbar()
{
    TTopBarLayout& layout = Options().TopBarLayout;
    const int count = std::min(ToolBar1->ButtonCount(), kTopBarButtonCount - 1);
    for (int i = 0; i < count; ++i) {
        const QToolButton* b = ToolBar1->Button(i);
        layout[i] = {b->property("Tag").toInt(), TTopBarToolBar::IsShown(b)};
    }
    // The bar has one button fewer than the layout has slots: the last slot keeps what it held.
    TOptionValues& o = Options();
    if (FFolderForm) {
        o.TopBarGroupsDropDownWidth = FFolderForm->width();
        o.TopBarGroupsDropDownHeight = FFolderForm->height();
    }
    if (FSearchForm) {
        o.TopBarSearchDropDownWidth = FSearchForm->width();
        o.TopBarSearchDropDownHeight = FSearchForm->height();
        o.TopBarSearchCol0 = vtSearch->columnWidth(0);
        o.TopBarSearchCol1 = vtSearch->columnWidth(1);
    }
}

void TfrmTopBar::ResetToolbar()
{
    Options().TopBarLayout = DefaultTopBarLayout();
    LoadToolbar();
    ApplyOptions();
}

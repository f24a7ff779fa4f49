// The main window's frame: the title bar with the logo, the menu buttons and the command buttons,
// the status bar, the accent colours, and the rescaling on a screen of another DPI.
#include "platform/flProductName.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameInternal.h"

#include "services/flDialogTemplate.h"
#include "services/flIconCatalogue.h"
#include "services/flTheme.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "services/_langman.h"

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

namespace {

// The system's hot-light colour: background of a pressed title-bar or menu button.
const QColor HotLight(0x00, 0x66, 0xCC);
constexpr int StatusFixedWidths[3] = {140, 140, 180};

} // namespace

// ---------------------------------------------------------------------------------------------
// Title bar

// The custom title bar: accent colour, logo and product name, the menu tool bar to their right
// and the three command buttons at the right end.
class TTitleBarPanel : public QWidget {
public:
    explicit TTitleBarPanel(TfrmMain* owner) : QWidget(owner), FOwner(owner)
    {
        setObjectName(QStringLiteral("TitleBarPanel1"));
    }
    QFont TitleFont() const
    {
        QFont f = font();
        f.setPointSizeF(font().pointSizeF() + 1);
        return f;
    }
    int TextWidth() const { return QFontMetrics(TitleFont()).horizontalAdvance(fl::kProgramTitle); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        FOwner->TitleBarPanel1Paint(p);
    }

private:
    TfrmMain* FOwner;
};

// A command button of the title bar: its picture (the Tag in the header image list), 16 pixels
// at 96 dpi, centred, always drawn in the light-on-dark variant since the bar is the accent colour.
class TTitleBarButton : public QToolButton {
public:
    TTitleBarButton(QWidget* parent, int tag) : QToolButton(parent)
    {
        setProperty("Tag", tag);
        FPicture.load(IconSvg(TIconSet::Main, tag, true));
    }
    QSize sizeHint() const override
    {
        const int h = qRound(48 * logicalDpiX() / 96.0);
        return {h, h};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // TitleBarButtonPaint: background by state, then the picture; drawing errors are ignored.
        QPainter p(this);
        const QPalette& pal = palette();
        QColor back = property("AccentColor").value<QColor>();
        if (isDown()) back = HotLight;
        else if (underMouse() && isEnabled()) back = pal.color(QPalette::Highlight);
        p.fillRect(rect(), back);
        const int size = qRound(16 * logicalDpiX() / 96.0);
        const QRectF target((width() - size) / 2.0, (height() - size) / 2.0, size, size);
        if (FPicture.isValid()) FPicture.render(&p, target);
    }

private:
    QSvgRenderer FPicture;
};

QWidget* TfrmMain::TitleBar() const { return TitleBarPanel1; }

// The hint of a title-bar button: its command's caption and status text.
QString ButtonHint(const QAction* command)
{
    return command->text().remove(QLatin1Char('&')) +
           (command->statusTip().isEmpty() ? QString() : QStringLiteral(": ") + command->statusTip());
}

void TfrmMain::TitleBarPanel1Paint(QPainter& p)
{
    const QRect r = TitleBarPanel1->rect();
    p.fillRect(r, QColor(FAccentColor));
    const int h = r.height();
    p.setRenderHint(QPainter::Antialiasing);
    // The logo fills the square at the left end, less 10 pixels at 96 dpi on every side.
    const int inset = Scaled(this, 10);
    if (FLogo && FLogo->isValid() && h > 2 * inset) FLogo->render(&p, QRectF(inset, inset, h - 2 * inset, h - 2 * inset));
    p.setFont(TitleBarPanel1->TitleFont());
    p.setPen(Qt::white);
    const int right = ToolBarMenu ? ToolBarMenu->geometry().left() : h + TitleBarPanel1->TextWidth();
    p.drawText(QRect(h, 0, std::max(0, right - h), h), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               fl::kProductName);
}

QToolButton* TfrmMain::AddTitleBarButton(const QString& name, int tag, QAction* command)
{
    auto* b = new TTitleBarButton(TitleBarPanel1, tag);
    b->setObjectName(name);
    b->setProperty("Command", command->objectName());
    b->setAutoRaise(true);
    b->setProperty("AccentColor", QColor(FAccentColor));
    b->setToolTip(ButtonHint(command));
    b->setStatusTip(command->statusTip());
    b->setEnabled(command->isEnabled());
    connect(b, &QToolButton::clicked, command, &QAction::trigger);
    connect(command, &QAction::changed, b, [b, command] { b->setEnabled(command->isEnabled()); });
    TitleBarPanel1->layout()->addWidget(b);
    return b;
}

void TfrmMain::CreateTitleBar()
{
    TitleBarPanel1 = new TTitleBarPanel(this);
    TitleBarPanel1->setFixedHeight(Scaled(this, 48));
    auto* layout = new QHBoxLayout(TitleBarPanel1);
    layout->setContentsMargins(Scaled(this, 48) + TitleBarPanel1->TextWidth(), 0, 0, 0);
    layout->setSpacing(0);
    ToolBarMenu = new QToolBar(TitleBarPanel1);
    ToolBarMenu->setObjectName(QStringLiteral("ToolBarMenu"));
    ToolBarMenu->setMovable(false);
    ToolBarMenu->setFloatable(false);
    for (QMenu* m : std::as_const(FMainMenu)) {
        auto* b = new QToolButton(ToolBarMenu);
        b->setObjectName(QStringLiteral("btn") + m->objectName());
        b->setMenu(m);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setAutoRaise(true);
        b->setText(m->title());
        ToolBarMenu->addWidget(b);
        connect(m, &QMenu::aboutToShow, this, &TfrmMain::pmMainPopup);
        // The open menu grabs the pointer, so the title never hears the pointer leave it and
        // would stay lit after the menu closes: it asks where the pointer is once the menu is gone.
        connect(m, &QMenu::aboutToHide, b, [b] {
            QTimer::singleShot(0, b, [b] {
                if (b->underMouse() && !b->rect().contains(b->mapFromGlobal(QCursor::pos()))) {
                    b->setAttribute(Qt::WA_UnderMouse, false);
                    b->update();
                }
            });
        });
    }
    layout->addWidget(ToolBarMenu, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

void TfrmMain::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 5; ++i) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setTextFormat(Qt::PlainText);
        // The counters keep their design width and grow with a longer text; the two hint panels
        // share what is left.
        if (i >= 2) panel->setMinimumWidth(Scaled(this, StatusFixedWidths[i - 2]));
        else panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        bar->addWidget(panel, i < 2 ? 1 : 0);
        FStatusPanels << panel;
    }
    FStatusPanels[0]->setText(fl::kProgramTitle);
}

QLabel* TfrmMain::StatusPanel(int index) const { return FStatusPanels.value(index); }

// ---------------------------------------------------------------------------------------------
// Presentation

void TfrmMain::UpdateStyleColors(bool darkMode)
{
    FAccentColor = darkMode ? QStringLiteral("#030A14") : QStringLiteral("#0D4E88");
    // The dialogs made from now on paint their headers in it too.
    SetHeaderColor(darkMode ? HeaderColorDark : HeaderColorLight);
    const QString css = QStringLiteral(
        "#ToolBarMenu { background: %1; border: none; spacing: 0px; padding: 12px 0px 4px 0px; }"
        "#ToolBarMenu QToolButton { color: palette(highlighted-text); background: %1; border: none; padding: 4px 2px; }"
        "#ToolBarMenu QToolButton:hover { background: palette(highlight); color: palette(highlighted-text); }"
        "#ToolBarMenu QToolButton:pressed, #ToolBarMenu QToolButton:open { background: %2; "
        "color: palette(highlighted-text); }"
        "#ToolBarMenu QToolButton::menu-indicator { image: none; width: 0; }")
                            .arg(FAccentColor, HotLight.name());
    if (TitleBarPanel1) {
        TitleBarPanel1->setStyleSheet(css);
        for (QToolButton* b : {FOptionsButtonItem, FLockAllButtonItem, FSearchButtonItem})
            if (b) {
                b->setProperty("AccentColor", QColor(FAccentColor));
                b->update();
            }
        TitleBarPanel1->update();
    }
    if (FManager) FManager->SetAccentColor(FAccentColor);
}

void TfrmMain::AdjustMainMenu()
{
    if (!ToolBarMenu) return;
    // The product name keeps its place left of the menu.
    TitleBarPanel1->layout()->setContentsMargins(TitleBarPanel1->TextWidth() + TitleBarPanel1->height(), 0, 0, 0);
    // Menu buttons sit 12 pixels below the top and 4 above the bottom of the bar (style sheet).
    ToolBarMenu->setFixedHeight(TitleBarPanel1->height());
    int width = 0;
    for (QAction* a : ToolBarMenu->actions())
        if (auto* b = qobject_cast<QToolButton*>(ToolBarMenu->widgetForAction(a))) {
            const QString caption = b->menu()->title().remove(QLatin1Char('&')).trimmed();
            b->setText(QLatin1Char(' ') + caption + QStringLiteral("  "));
            width += b->sizeHint().width() + Scaled(this, 2);
        }
    ToolBarMenu->setFixedWidth(width);
    TitleBarPanel1->update();
    // The window grows to hold its title bar: a longer language's menu captions would slide under
    // the buttons on the right.
    setMinimumWidth(MinimumWindowWidth());
}

int TfrmMain::MinimumWindowWidth() const
{
    int width = Scaled(this, 800);
    if (TitleBarPanel1 && ToolBarMenu) {
        int bar = TitleBarPanel1->layout()->contentsMargins().left() + ToolBarMenu->width();
        for (auto* b : TitleBarPanel1->findChildren<TTitleBarButton*>(Qt::FindDirectChildrenOnly))
            if (!b->isHidden()) bar += b->sizeHint().width();
        width = std::max(width, bar);
    }
    return width;
}

void TfrmMain::UpdateTitle()
{
    if (IsPortable()) Action(QStringLiteral("acUpdateManager"))->setEnabled(false);
    SetProgramTitle(fl::kProgramTitle);
    setWindowTitle(QString());
}

void TfrmMain::StatusBar1Resize()
{
    // Panels 0 and 1 take equal shares of what the counters leave through their stretch; fixed
    // widths here would cut a counter whose text grows later.
    if (FStatusPanels.size() < 5) return;
    statusBar()->updateGeometry();
}

// ---------------------------------------------------------------------------------------------
// A screen of another DPI

void TfrmMain::FormAfterMonitorDpiChanged()
{
    if (!FDpiHandlerInstalled) return;
    const QScreen* s = windowHandle() ? windowHandle()->screen() : screen();
    MainScaleFactor = s ? s->logicalDotsPerInch() / 96.0 : logicalDpiX() / 96.0;
    TimerDPIChanged->start();
}

void TfrmMain::TimerDPIChangedTimer()
{
    TimerDPIChanged->stop();
    setUpdatesEnabled(false);
    try {
        if (dmStorage) {
            dmStorage->ScaleFactor = MainScaleFactor;
            dmStorage->InitImageLists();
        }
        RefreshToolbars();
        AdjustMainMenu();
        TitleBarPanel1->setFixedHeight(Scaled(this, 48));
        TitleBarPanel1->update();
    } catch (...) {
        setUpdatesEnabled(true);
        throw;
    }
    setUpdatesEnabled(true);
}

#include "services/flTheme.h"

#include "model/flEstimateQuality.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyle>
#include <QStyleFactory>
#include <array>

namespace {

std::function<bool()> GProbe;
bool GDark = false;
QString GActive;

QPalette DarkPalette()
{
    const QColor window(32, 33, 36), base(24, 25, 28), text(230, 230, 230), disabled(120, 120, 120);
    // Frame shades (light, mid, dark, shadow) derived from the dark button colour.
    QPalette p(QColor(45, 46, 50), window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(45, 46, 50));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(100, 160, 230));
    p.setColor(QPalette::Highlight, QColor(13, 78, 136));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, disabled);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    // Disabled texts are etched with the light shade; on a dark window that doubles them.
    p.setColor(QPalette::Disabled, QPalette::Light, window);
    return p;
}

// Fusion outlines edits, check and radio boxes in a shade of the window colour that barely shows
// (about 1.1:1 on the dark window, 2:1 on the light one); the frames get a border that stands out
// at least 3:1 from the window and the field.
class TFlStyle : public QProxyStyle {
public:
    TFlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        switch (element) {
        case PE_FrameLineEdit:
            if (!(option->state & State_HasFocus))
                Outline(painter, option->rect, 2);
            break;
        case PE_Frame:
            // Memo boxes are edits too.
            if (qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget))
                Outline(painter, option->rect, 1);
            break;
        case PE_IndicatorCheckBox:
        case PE_IndicatorItemViewItemCheck:
            Outline(painter, option->rect, 1);
            break;
        case PE_IndicatorRadioButton: {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(QPen(FieldBorder(), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            break;
        }
        default: break;
        }
    }

    // The pictures Fusion shows for icons every start asks for (the tool bars' extension arrows,
    // the storage manager's navigation and file lists), read as the PNG files they are: Fusion's own
    // reading lets every image-format plugin test the file first, which loads all of them.
    // Where the desktop's icon theme has the icon, Fusion's choice stands.
    QIcon standardIcon(StandardPixmap sp, const QStyleOption* option, const QWidget* widget) const override
    {
        const bool rtl = (option ? option->direction : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
        struct TPictures {
            const char* Theme; // nullptr: none in the desktop's themes
            const char* Name;
            std::array<int, 3> Sizes;
        };
        TPictures p{};
        switch (sp) {
        case SP_ToolBarHorizontalExtensionButton:
            p = {nullptr, rtl ? "toolbar-ext-h-rtl-%1.png" : "toolbar-ext-h-%1.png", {8, 16, 32}};
            break;
        case SP_ToolBarVerticalExtensionButton: p = {nullptr, "toolbar-ext-v-%1.png", {5, 10, 20}}; break;
        case SP_ArrowBack:
            p = {rtl ? "go-next" : "go-previous", rtl ? "right-%1.png" : "left-%1.png", {16, 32, 128}};
            break;
        case SP_ArrowForward:
            p = {rtl ? "go-previous" : "go-next", rtl ? "left-%1.png" : "right-%1.png", {16, 32, 128}};
            break;
        case SP_FileDialogToParent: p = {"go-up", "up-%1.png", {16, 32, 128}}; break;
        case SP_FileIcon: p = {"text-x-generic", "file-%1.png", {16, 32, 128}}; break;
        default: return QProxyStyle::standardIcon(sp, option, widget);
        }
        if (p.Theme && QGuiApplication::desktopSettingsAware() && !QIcon::themeName().isEmpty() &&
            QIcon::hasThemeIcon(QLatin1String(p.Theme)))
            return QProxyStyle::standardIcon(sp, option, widget);
        QIcon icon;
        for (int size : p.Sizes) {
            QImageReader reader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/") +
                                    QString::fromLatin1(p.Name).arg(size),
                                "png");
            reader.setAutoDetectImageFormat(false);
            const QImage image = reader.read();
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image));
        }
        return icon.isNull() ? QProxyStyle::standardIcon(sp, option, widget) : icon;
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if ((control == CC_SpinBox || control == CC_ComboBox) && !(option->state & State_HasFocus)) {
            const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
            // A drop-down list without an edit is a button; its face sets it apart already.
            if (control == CC_SpinBox || (combo && combo->editable))
                Outline(painter, option->rect, 2);
        }
    }

private:
    static void Outline(QPainter* painter, const QRect& rect, qreal radius)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(FieldBorder(), 1));
        painter->setBrush(Qt::NoBrush);
        if (radius > 1)
            painter->drawRoundedRect(rect.adjusted(0, 0, -1, -1), radius, radius);
        else
            painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

} // namespace

QColor FieldBorder()
{
    return GDark ? QColor(0x8a, 0x8d, 0x93) : QColor(0x76, 0x78, 0x7c);
}

void SetColorSchemeProbe(std::function<bool()> probe)
{
    GProbe = std::move(probe);
}

bool IsWindowsDarkMode()
{
    if (GProbe)
        return GProbe();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
        call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
        const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            QVariant value = reply.arguments().first();
            // The portal wraps the value in a variant once or twice.
            while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
                value = value.value<QDBusVariant>().variant();
            return value.toUInt() == 1;
        }
    }
    return qEnvironmentVariable("GTK_THEME").contains(QLatin1String(":dark"), Qt::CaseInsensitive);
}

void ApplyTheme(int option)
{
    GDark = option == 1 ? false : option == 2 ? true : IsWindowsDarkMode();
    const QString wanted = GDark ? DarkStyleName : LightStyleName;
    if (GActive.compare(wanted, Qt::CaseInsensitive) == 0)
        return;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Our styles are built in: Fusion drawn with our palettes. The first theme keeps the style
        // the program started with, which is ours already.
        if (!GActive.isEmpty() || !dynamic_cast<TFlStyle*>(QApplication::style()))
            QApplication::setStyle(new TFlStyle);
        QApplication::setPalette(GDark ? DarkPalette() : QApplication::style()->standardPalette());
        Q_UNUSED(app);
    }
    SetQualityBarDarkTheme(GDark);
    GActive = wanted;
}

void UseProgramStyle()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && !dynamic_cast<TFlStyle*>(QApplication::style()))
        QApplication::setStyle(new TFlStyle);
}

bool DarkStyle()
{
    return GDark;
}

QString ActiveStyleName()
{
    return GActive;
}

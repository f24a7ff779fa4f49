#pragma once
// What a menu shows for each item: the caption with its access key and the key drawn at its right,
// read from the style options the menu lays its items out with (whatever way the key got there).
#include <gtest/gtest.h>

#include <QAction>
#include <QList>
#include <QMenu>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <memory>

namespace fl::test {

struct TShownMenuItem {
    QAction* Action = nullptr;
    QString Caption; // with its "&"
    QString Key;     // as shown; empty without one
};

// The menu's visible items in order, separators left out.
inline QList<TShownMenuItem> ShownMenuItems(QMenu* menu)
{
    class TProbe : public QProxyStyle {
    public:
        mutable QStringList Texts;
        QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                               const QWidget* widget) const override
        {
            if (type == CT_MenuItem)
                if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
                    item && item->menuItemType != QStyleOptionMenuItem::Separator)
                    Texts << item->text;
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        }
    };
    auto probe = std::make_unique<TProbe>();
    // A new style lays the items out again.
    menu->setStyle(probe.get());
    menu->sizeHint();
    menu->setStyle(nullptr);
    QList<QAction*> visible;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isVisible())
            visible << a;
    if (visible.size() != probe->Texts.size()) {
        ADD_FAILURE() << "the menu laid out " << probe->Texts.size() << " items, not " << visible.size();
        return {};
    }
    QList<TShownMenuItem> shown;
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const QString& text = probe->Texts[i];
        shown.append({visible[i], text.section(QLatin1Char('\t'), 0, 0), text.section(QLatin1Char('\t'), 1)});
    }
    return shown;
}

} // namespace fl::test

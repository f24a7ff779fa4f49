#pragma once
// Small helpers that several of the editor's files use; one definition here, so the files of a
// unity batch share it instead of each keeping a copy under a name of its own.
#include "model/flInfoItems.h"
#include "platform/flDateTime.h"
#include "services/flNamedObjects.h"

#include <QAction>
#include <QMenu>
#include <QString>

// Sets a standard field of the entry by its position; an entry with fewer fields keeps them.
inline void SetFieldText(TInfo2Item* item, int index, const QString& value)
{
    if (index < item->Fields().Count())
        item->Fields()[index]->SetValue(value);
}

// A stored day number as whole-day text; text that is not a number gives today.
inline QString DayNumber(const QString& stored)
{
    bool ok = false;
    const double value = stored.trimmed().toDouble(&ok);
    return QString::number(ok ? value : fl::Date(), 'f', 0);
}

// A menu item named for the language data (which gives its caption unless one is given here).
inline QAction* MenuAction(QMenu* menu, const char* name, const QString& caption = QString())
{
    return Named(menu->addAction(caption), name);
}

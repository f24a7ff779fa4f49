#pragma once
// Small helpers that several of the editor's files use; one definition here, so the files of a
// unity batch share it instead of each keeping a copy under a name of its own.
#include "model/flInfoItems.h"
#include "platform/flDateTime.h"
#include "services/flNamedObjects.h"

#include <QAction>
#include <QMenu>
#include <QString>
#include <QVariant>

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

// A text box shows a stored value in its own form (line breaks as LF, rich text as plain). It
// keeps the value it was loaded with and what it showed for it, so that a value the user did not
// touch goes back byte for byte and counts as no change.
template <class Box>
void LoadKeptText(Box* box, const QString& stored, const QString& shown)
{
    box->setPlainText(shown);
    box->setProperty("KeptValue", stored);
    box->setProperty("KeptShown", box->toPlainText());
}

// What the box holds as a value to store: the loaded value while the box still shows it.
template <class Box>
QString KeptText(const Box* box)
{
    const QString shown = box->toPlainText();
    const QVariant kept = box->property("KeptValue");
    if (kept.isValid() && shown == box->property("KeptShown").toString())
        return kept.toString();
    return shown;
}

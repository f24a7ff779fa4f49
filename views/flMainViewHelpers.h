#pragma once
// Small helpers that several of the view's files use; one definition here, so the files of a unity
// batch share it instead of each keeping a copy under a name of its own.
#include "shell/flMainFrame.h"
#include "views/topbar/flTopBar.h"

#include <QString>

// The top bar while it stands for the main window and shows that database; null otherwise. Then
// the bar's choice of folder and entry is the view's.
inline TfrmTopBar* ShowingTopBar(const TPassFile* database)
{
    TfrmTopBar* bar = TopBarActive ? TopBarForm() : nullptr;
    return bar && database && bar->WorkingFile == database ? bar : nullptr;
}

// The first "%s" of a text takes value (a "%s" inside value stays as it is); a text with several
// placeholders is filled one call per placeholder, in their order.
inline QString ArgS(QString text, const QString& value)
{
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    return at < 0 ? text : text.replace(at, 2, value);
}

// The first "%d" of a text takes the number.
inline QString ArgD(QString text, qint64 value)
{
    const qsizetype at = text.indexOf(QLatin1String("%d"));
    return at < 0 ? text : text.replace(at, 2, QString::number(value));
}

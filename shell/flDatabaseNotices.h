#pragma once
// Tells every window that keeps items of an open database (result lists, pickers, the top bar)
// that the database goes: its view locks or closes, or reads it anew. Such a window lets the
// view's items go at once, whatever made the database go, so nothing later reads a freed entry.
#include <QObject>

class IDatabaseView;
class TPassFile;

class TDatabaseNotices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Sent right before the view frees the database; a receiver must not pump events.
    void DatabaseGoes(IDatabaseView* view, TPassFile* database);
};

TDatabaseNotices& DatabaseNotices();

// The queue of entry and folder changes of a view without the view: one event for a burst, each
// object once, changes of another database or of gone objects dropped.
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flMessages.h"
#include "views/flViewChangeQueue.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

namespace {

// Counts the queue's events it receives and takes the changes on each, as the view does.
class TReceiver : public QObject {
public:
    TViewChangeQueue Queue{this};
    int Own = 0;
    std::vector<std::vector<TViewChangeQueue::TChange>> Taken;
    // Run on delivery before the changes are taken (a change pushed while they are shown).
    std::function<void()> OnDelivery;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != fl::TPrivateMessageEvent::EventType())
            return QObject::event(e);
        if (Queue.IsOwnEvent(*e)) {
            ++Own;
            Taken.push_back(Queue.Take());
            if (OnDelivery)
                std::exchange(OnDelivery, nullptr)();
        }
        return true;
    }
};

QStringList Items(const std::vector<TViewChangeQueue::TChange>& changes)
{
    QStringList items;
    for (const auto& c : changes)
        items << c.Item;
    return items;
}

TEST(ViewChangeQueue, ABurstIsTakenByOneEventAndLaterChangesByTheNext)
{
    TReceiver r;
    for (const char* item : {"a", "b", "a", "c"})
        r.Queue.Post(false, QStringLiteral("db"), QString::fromLatin1(item));
    // A message of the same number from elsewhere takes nothing.
    fl::PostPrivateMessage(&r, TViewChangeQueue::MessageId);
    r.OnDelivery = [&] { r.Queue.Post(true, QStringLiteral("db"), QStringLiteral("d")); };
    QCoreApplication::sendPostedEvents(&r);
    ASSERT_EQ(r.Own, 1);
    EXPECT_EQ(Items(r.Taken[0]), (QStringList{"a", "b", "a", "c"}));
    // The change made while the first ones were shown waits for its own event.
    QCoreApplication::sendPostedEvents(&r);
    ASSERT_EQ(r.Own, 2);
    ASSERT_EQ(r.Taken[1].size(), 1u);
    EXPECT_TRUE(r.Taken[1][0].Folder);
    QCoreApplication::sendPostedEvents(&r);
    EXPECT_EQ(r.Own, 2);
}

TEST(ViewChangeQueue, AnUndeliveredEventLetsTheNextChangePostAgain)
{
    TReceiver r;
    r.Queue.Post(false, QStringLiteral("db"), QStringLiteral("a"));
    // The target's events thrown away (the view hidden in a dialog's modal run, say).
    QCoreApplication::removePostedEvents(&r);
    r.Queue.Post(false, QStringLiteral("db"), QStringLiteral("b"));
    QCoreApplication::sendPostedEvents(&r);
    ASSERT_EQ(r.Own, 1);
    EXPECT_EQ(Items(r.Taken[0]), (QStringList{"a", "b"}));
}

TEST(ViewChangeQueue, FindKeepsWhatTheDatabaseStillHoldsOnceInOrder)
{
    TPassFile db;
    db.FingerPrint = QStringLiteral("DB-1");
    TInfo2Item* folder = db.Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetFingerPrint(QStringLiteral("F1"));
    TInfo2Item* first = folder->SubItems().AddEntry(icPassword);
    first->SetFingerPrint(QStringLiteral("E1"));
    TInfo2Item* second = db.Passwords().AddEntry(icPassword);
    second->SetFingerPrint(QStringLiteral("E2"));
    auto byMark = [&](const QString& mark) -> TInfo2Items* {
        if (mark.isEmpty())
            return &db.Passwords();
        TInfo2Item* f = db.FindItem(mark);
        return f && f->IsGroup() ? &f->SubItems() : nullptr;
    };
    const std::vector<TViewChangeQueue::TChange> changes{
        {false, "DB-1", "E2"},   {false, "DB-1", "e1"}, {false, "DB-2", "E1"}, // another database
        {false, "", "E1"},                                                     // no database at all
        {false, "DB-1", "gone"}, {false, "DB-1", "E2"},                        // gone; twice
        {true, "DB-1", "F1"},    {true, "DB-1", ""},    {true, "DB-1", "f1"},  // the top level; again
        {true, "DB-1", "E1"},    {true, "DB-2", ""},                           // no folder; another database
    };
    const TViewChangeQueue::TFound found = TViewChangeQueue::Find(changes, &db, byMark);
    EXPECT_EQ(found.Entries, (std::vector<TInfo2Item*>{second, first}));
    EXPECT_EQ(found.Folders, (std::vector<TInfo2Items*>{&folder->SubItems(), &db.Passwords()}));
    // Without a database nothing is found.
    const TViewChangeQueue::TFound none = TViewChangeQueue::Find(changes, nullptr, byMark);
    EXPECT_TRUE(none.Entries.empty());
    EXPECT_TRUE(none.Folders.empty());
}

} // namespace

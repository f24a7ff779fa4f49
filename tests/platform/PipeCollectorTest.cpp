// How one add-on connection's pipe messages become requests: framing, discarding and the bounds
// of what a peer may make the client hold.
#include "platform/flPipeServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using fl::TPipeCollector;

struct TStep {
    QByteArray Message;
    TPipeCollector::TResult Result;
    QByteArray Collected; // after a complete message
};

QByteArray Start() { return fl::PipeControlBlock(fl::PipeControlStart); }
QByteArray End() { return fl::PipeControlBlock(fl::PipeControlEnd); }

void Collect(const std::vector<TStep>& steps)
{
    QByteArray collection;
    TPipeCollector collector(collection);
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const TStep& s = steps[i];
        ASSERT_EQ(collector.Feed(s.Message.constData(), s.Message.size()), s.Result);
        if (s.Result == TPipeCollector::pcComplete) {
            EXPECT_EQ(collection, s.Collected);
            collector.Recycle();
        }
    }
}

} // namespace

TEST(PipeCollectorTest, FramedAndUnframedMessages)
{
    using R = TPipeCollector::TResult;
    const QByteArray other = fl::PipeControlBlock(0x58585858);
    // One message on its own, one in pieces, an end block with nothing open (ignored), a control
    // block of another kind (drops what was collected), a start block again (starts afresh).
    Collect({{"{\"cmd\":1}", R::pcComplete, "{\"cmd\":1}"},
         {Start(), R::pcMore, {}},
         {"ab", R::pcMore, {}},
         {"cd", R::pcMore, {}},
         {End(), R::pcComplete, "abcd"},
         {End(), R::pcMore, {}},
         {Start(), R::pcMore, {}},
         {"lost", R::pcMore, {}},
         {other, R::pcMore, {}},
         {"alone", R::pcComplete, "alone"},
         {Start(), R::pcMore, {}},
         {"old", R::pcMore, {}},
         {Start(), R::pcMore, {}},
         {"new", R::pcMore, {}},
         {End(), R::pcComplete, "new"}});
    // A block of 16 bytes that is no control block is a message.
    Collect({{QByteArray(16, 'x'), R::pcComplete, QByteArray(16, 'x')}});
}

TEST(PipeCollectorTest, BoundsOfAMessageAndOfACollection)
{
    using R = TPipeCollector::TResult;
    const QByteArray largest(fl::PipeMaxMessage, 'm');
    const QByteArray tooLarge(fl::PipeMaxMessage + 1, 'm');
    Collect({{largest, R::pcComplete, largest}});
    Collect({{tooLarge, R::pcTooLarge, {}}});
    Collect({{Start(), R::pcMore, {}}, {tooLarge, R::pcTooLarge, {}}});

    // Pieces up to the collection's bound are taken; one byte more drops the connection.
    const int pieces = int(fl::PipeMaxCollection / fl::PipeMaxMessage);
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over);
        QByteArray collection;
        TPipeCollector collector(collection);
        ASSERT_EQ(collector.Feed(Start().constData(), 16), R::pcMore);
        for (int i = 0; i < pieces; ++i) ASSERT_EQ(collector.Feed(largest.constData(), largest.size()), R::pcMore);
        if (over) {
            EXPECT_EQ(collector.Feed("x", 1), R::pcTooLarge);
        } else {
            ASSERT_EQ(collector.Feed(End().constData(), 16), R::pcComplete);
            EXPECT_EQ(collection.size(), fl::PipeMaxCollection);
        }
    }
}

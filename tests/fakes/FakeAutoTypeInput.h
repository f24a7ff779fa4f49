/*
 * Turns calls that would drive the keyboard, the pointer and the clipboard into lines of text kept
 * in call order, so a whole auto-type run can be compared as a string list. Nothing is typed and
 * no time passes. Clipboard and Pointer carry state between calls: a paste line quotes whatever
 * was put on the clipboard last.
 */
#pragma once
// An auto-type input that records what would reach the target window, one line per step.
#include "shell/flMainFrameAutoType.h"

#include <QStringList>

class RecordingAutoTypeInput : public IAutoTypeInput {
public:
    QString Reason;       // non-empty: typing unavailable
    QStringList Log;
    QPoint Pointer;
    QString Clipboard;
    QString UnavailableReason() override { return Reason; }
    void PressNamedKey(const QString& AName) override { Log << QStringLiteral("key ") + AName; }
    void ClearField() override { Log << QStringLiteral("clear"); }
    void PasteKeys(bool ACtrlV) override
    {
        // Both values go in with one call, so a "%1" inside the clipboard text is not taken for a
        // marker.
        Log << QStringLiteral("paste %1 of \"%2\"").arg(ACtrlV ? QStringLiteral("ctrl+v") : QStringLiteral("shift+insert"), Clipboard);
    }
    void TypeCharacters(const QString& AText, int ABetweenMs, bool AUnicodeOnly) override
    {
        // The text goes in last for the same reason. "ab" with 5 ms and no Unicode gives: keys/5
        // "ab".
        Log << QStringLiteral("%1/%2 \"%3\"").arg(AUnicodeOnly ? QStringLiteral("unicode") : QStringLiteral("keys")).arg(ABetweenMs).arg(AText);
    }
    void MovePointer(const QPoint& APoint) override
    {
        Pointer = APoint;
        Log << QStringLiteral("move %1,%2").arg(APoint.x()).arg(APoint.y());
    }
    QPoint PointerPos() override { return Pointer; }
    void ClickPrimary(int AClicks, int APauseMs) override { Log << QStringLiteral("click %1 apart %2").arg(AClicks).arg(APauseMs); }
    void Sleep(int AMilliseconds) override { Log << QStringLiteral("sleep %1").arg(AMilliseconds); }
    void WaitProcessingEvents(int AMilliseconds) override { Log << QStringLiteral("wait %1").arg(AMilliseconds); }
    // Leaves no line of its own; the text shows up in the next paste line.
    void PutOnClipboard(const QString& AText) override { Clipboard = AText; }
    void EmptyClipboard() override
    {
        Clipboard.clear();
        Log << QStringLiteral("clipboard emptied");
    }
    void ShowUnavailable(const QString& AReason) override { Log << QStringLiteral("says: ") + AReason; }

    // The log without the pauses of the given length (the "DragDelay" steps).
    QStringList Steps(int dragDelay) const
    {
        QStringList steps;
        // Whole lines are compared: with 50, "sleep 50" goes, while "sleep 500" and "wait 50"
        // stay.
        for (const QString& line : Log)
            if (line != QStringLiteral("sleep %1").arg(dragDelay)) steps << line;
        return steps;
    }
};

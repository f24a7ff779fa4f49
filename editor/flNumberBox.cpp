/*
 * Provides a spin box for whole or decimal numbers that keeps no value of its own: the text of the
 * line edit is the value, which the getters parse and the setters format. Whole numbers are held
 * between FMin and FMax, while decimal numbers ignore that range and are rounded to FDecimals
 * places. Qt calls the validate, fixup and step methods during input. Set the mode before the
 * range, because SetRange() adjusts the text only in integer mode.
 */
#include "editor/flNumberBox.h"

#include <QLineEdit>
#include <QLocale>
#include <cmath>

namespace {

bool ParseFloatText(const QString& text, double& value)
{
    bool ok = false;
    // The user's locale goes first, so "1.234" is 1234 in a German locale; the C notation is tried
    // only if that fails. Infinity and NaN are refused below.
    value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value);
}

} // namespace

TNumberBox::TNumberBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(true);
    SetIntValue(0);
}

void TNumberBox::SetMode(TNumberMode mode)
{
    FMode = mode;
}

void TNumberBox::SetRange(int64_t minimum, int64_t maximum)
{
    FMin = minimum;
    // A maximum below the minimum is raised to it, as std::clamp needs ordered limits: 5 and 3
    // give the range 5 to 5.
    FMax = std::max(minimum, maximum);
    if (FMode == nbmInteger)
        SetIntValue(IntValue());
}

int64_t TNumberBox::IntValue() const
{
    bool ok = false;
    const qlonglong v = lineEdit()->text().trimmed().toLongLong(&ok);
    // Unreadable or empty text counts as 0, moved into the range: with 5 to 10 it gives 5.
    if (!ok)
        return std::clamp<int64_t>(0, FMin, FMax);
    return std::clamp<int64_t>(v, FMin, FMax);
}

void TNumberBox::SetIntValue(int64_t value)
{
    lineEdit()->setText(QString::number(std::clamp(value, FMin, FMax)));
}

double TNumberBox::FloatValue() const
{
    double v = 0;
    if (!ParseFloatText(lineEdit()->text(), v))
        return 0;
    // What the box shows is what counts.
    const double scale = std::pow(10.0, FDecimals);
    const double rounded = std::round(v * scale) / scale;
    // Scaling a huge number can overflow to infinity; the unrounded value is returned then.
    return std::isfinite(rounded) ? rounded : v;
}

void TNumberBox::SetFloatValue(double value)
{
    lineEdit()->setText(QLocale().toString(std::isfinite(value) ? value : 0.0, 'f', FDecimals));
}

void TNumberBox::stepBy(int steps)
{
    if (FMode == nbmInteger) {
        const int64_t v = IntValue();
        int64_t next;
        // A sum beyond 64 bits goes to the end of the range in the step's direction; smaller
        // overshoots are clamped by SetIntValue().
        if (__builtin_add_overflow(v, int64_t(steps), &next))
            next = steps > 0 ? FMax : FMin;
        SetIntValue(next);
    } else {
        SetFloatValue(FloatValue() + steps);
    }
    selectAll();
}

QValidator::State TNumberBox::validate(QString& input, int&) const
{
    const QString t = input.trimmed();
    if (t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+"))
        return QValidator::Intermediate;
    if (FMode == nbmInteger) {
        bool ok = false;
        const qlonglong v = t.toLongLong(&ok);
        if (!ok) {
            // Digits beyond the 64-bit range are refused outright, anything else too.
            return QValidator::Invalid;
        }
        // Out-of-range input may stay while typing if its sign fits the range. With 10 to 500, "5"
        // can still become "50", and "600" is left for fixup() to turn into 500; "-3" is refused.
        if (v < FMin || v > FMax)
            return (v < 0 && FMin < 0) || (v > 0 && FMax > 0) ? QValidator::Intermediate : QValidator::Invalid;
        return QValidator::Acceptable;
    }
    double v = 0;
    if (ParseFloatText(t, v))
        return QValidator::Acceptable;
    const QChar dp = QLocale().decimalPoint().at(0);
    if (t.endsWith(dp) || t.endsWith(u'e') || t.endsWith(u'E'))
        return QValidator::Intermediate;
    return QValidator::Invalid;
}

void TNumberBox::fixup(QString& input) const
{
    if (FMode == nbmInteger) {
        bool ok = false;
        const qlonglong v = input.trimmed().toLongLong(&ok);
        input = QString::number(ok ? std::clamp<int64_t>(v, FMin, FMax) : std::clamp<int64_t>(0, FMin, FMax));
    } else {
        double v = 0;
        if (!ParseFloatText(input, v))
            v = 0;
        input = QLocale().toString(v, 'f', FDecimals);
    }
}

QAbstractSpinBox::StepEnabled TNumberBox::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    // Decimal numbers have no limits here, so both arrows stay on.
    if (FMode == nbmFloat)
        return StepUpEnabled | StepDownEnabled;
    StepEnabled result = StepNone;
    const int64_t v = IntValue();
    if (v < FMax)
        result |= StepUpEnabled;
    if (v > FMin)
        result |= StepDownEnabled;
    return result;
}

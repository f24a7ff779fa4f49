#pragma once
// A number box with compact spin buttons for whole numbers of 64 bits (beyond QSpinBox's int)
// or for decimals shown with a fixed number of places.
#include <QAbstractSpinBox>
#include <cstdint>

class TNumberBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    enum TNumberMode { nbmInteger, nbmFloat };

    explicit TNumberBox(QWidget* parent = nullptr);

    TNumberMode Mode() const { return FMode; }
    void SetMode(TNumberMode mode);
    void SetDecimals(int decimals) { FDecimals = decimals; }
    // Range of integer mode; values are clamped into it.
    void SetRange(int64_t minimum, int64_t maximum);

    // The value as typed (an unreadable text counts as 0, clamped in integer mode).
    int64_t IntValue() const;
    void SetIntValue(int64_t value);
    double FloatValue() const;
    void SetFloatValue(double value);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

protected:
    StepEnabled stepEnabled() const override;

private:
    TNumberMode FMode = nbmInteger;
    int FDecimals = 2;
    int64_t FMin = INT64_MIN;
    int64_t FMax = INT64_MAX;
};

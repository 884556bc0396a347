#include "app/session/formatting.h"

#include <QMetaType>

#include <cmath>

namespace lanzhou::app {

namespace {

const QString NO_NUMBER = QStringLiteral("—");

}  // namespace

QString win_rate(const std::optional<double>& value) {
    // An infinite rate is as meaningless on screen as NaN.
    if (!value || !std::isfinite(*value)) return NO_NUMBER;
    return QString::number(*value * 100.0, 'f', 1) + QLatin1Char('%');
}

QString win_rate(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return NO_NUMBER;
    bool ok = false;
    double number = 0;
    const int type = value.metaType().id();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        // Text from published JSON may carry blanks around the number.
        number = value.toString().trimmed().toDouble(&ok);
    } else {
        number = value.toDouble(&ok);
    }
    return ok ? win_rate(std::optional<double>(number)) : NO_NUMBER;
}

QString group_digits(long long value) {
    // The magnitude as unsigned, so that the smallest long long has one too.
    unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    const QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (value < 0) out += QLatin1Char('-');
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

}  // namespace lanzhou::app

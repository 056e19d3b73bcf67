// EConvertError: the program's conversion error, raised where a text is not
// a number of the kind asked for (a filter parameter read from a script, a
// version text, a page suffix). Callers that read user files catch it and
// report its Message().
#pragma once

#include <QString>

#include <stdexcept>

class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    const QString& Message() const { return message_; }

    // The usual texts: "'abc' is not a valid integer value" and
    // "'abc' is not a valid floating point value".
    static EConvertError NotInteger(const QString& text)
    {
        return EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
    static EConvertError NotFloat(const QString& text)
    {
        return EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    }

private:
    QString message_;
};

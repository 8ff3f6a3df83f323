// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commandline.h"

#include "strings/uistrings.h"

namespace quavrel {

namespace {

enum class Request { Help, Version };

std::optional<Request> requestOf(QChar shortName) {
    if (shortName == QLatin1Char('h'))
        return Request::Help;
    if (shortName == QLatin1Char('v'))
        return Request::Version;
    return std::nullopt;
}

std::optional<Request> requestOf(QStringView longName) {
    if (longName == u"help")
        return Request::Help;
    if (longName == u"version")
        return Request::Version;
    return std::nullopt;
}

} // namespace

std::optional<CommandLineAnswer>
answerCommandLine(const QStringList &arguments, const QString &version, const QString &musicHost) {
    // Only the text after the last slash names the program. An empty argument list, or a path
    // ending in a slash, falls back to quavrel.
    QString program = arguments.value(0).section(QLatin1Char('/'), -1);
    if (program.isEmpty())
        program = QStringLiteral("quavrel");

    const auto wrong = [&](const char *message, const QString &argument) {
        // A wrong argument gets exit status 2, with its message and the pointer to help going to
        // standard error.
        return CommandLineAnswer{2,
                                 {},
                                 QString::fromUtf8(message).arg(program, argument) +
                                     QString::fromUtf8(ui::SeeHelp).arg(program) +
                                     QLatin1Char('\n')};
    };
    const auto answer = [&](Request request) {
        if (request == Request::Version)
            return CommandLineAnswer{0, QStringLiteral("Quavrel %1\n").arg(version), {}};
        return CommandLineAnswer{0, QString::fromUtf8(ui::Help).arg(program, musicHost), {}};
    };

    // As getopt does: options in order, the first that decides wins.
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // An empty argument, a lone "-", any argument not starting with "-", or anything after
        // "--" is an extra operand.
        if (optionsEnded || argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            return wrong(ui::ExtraOperand, argument);
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            // The name stops before any '='. For "--help=x", equals is 6, so mid(2, 4) gives
            // "help".
            const QStringView name = QStringView(argument).mid(2, equals < 0 ? -1 : equals - 2);
            const std::optional<Request> request = requestOf(name);
            if (!request)
                return wrong(ui::UnknownOption, argument);
            // A known option given a value is reported by its name alone: "--help=x" becomes
            // "--help".
            if (equals >= 0)
                return wrong(ui::UnexpectedValue, argument.left(equals));
            return answer(*request);
        } else {
            // In a cluster such as -hv the first letter decides.
            const std::optional<Request> request = requestOf(argument.at(1));
            if (!request)
                return wrong(ui::UnknownOption, QLatin1Char('-') + argument.at(1));
            return answer(*request);
        }
    }
    // Only a bare program name, or one followed by a single "--", reaches here, and the program
    // runs.
    return std::nullopt;
}

} // namespace quavrel

#include "app/commandline.h"

namespace quavrel {

namespace {

// %1 the program's name, %2 the music site's host.
const char16_t HelpText[] = u"用法：%1 [选项]\n"
                            u"浏览 http://%2/ 上的音乐网站并保存其中的歌曲。\n"
                            u"\n"
                            u"选项：\n"
                            u"  -h, --help     显示此帮助并退出\n"
                            u"  -v, --version  显示版本信息并退出\n";
// %1 the program's name, %2 the argument.
const char16_t UnknownOption[] = u"%1: 无法识别的选项 '%2'";
const char16_t UnexpectedValue[] = u"%1: 选项 '%2' 不接受参数";
const char16_t ExtraOperand[] = u"%1: 多余的参数 '%2'";
const char16_t SeeHelp[] = u"；请用 '%1 --help' 查看用法";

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
    QString program = arguments.value(0).section(QLatin1Char('/'), -1);
    if (program.isEmpty())
        program = QStringLiteral("quavrel");

    const auto wrong = [&](const char16_t *message, const QString &argument) {
        return CommandLineAnswer{2,
                                 {},
                                 QString::fromUtf16(message).arg(program, argument) +
                                     QString::fromUtf16(SeeHelp).arg(program) + QLatin1Char('\n')};
    };
    const auto answer = [&](Request request) {
        if (request == Request::Version)
            return CommandLineAnswer{0, QStringLiteral("Quavrel %1\n").arg(version), {}};
        return CommandLineAnswer{0, QString::fromUtf16(HelpText).arg(program, musicHost), {}};
    };

    // As getopt does: options in order, the first that decides wins.
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnded || argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            return wrong(ExtraOperand, argument);
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            const QStringView name = QStringView(argument).mid(2, equals < 0 ? -1 : equals - 2);
            const std::optional<Request> request = requestOf(name);
            if (!request)
                return wrong(UnknownOption, argument);
            if (equals >= 0)
                return wrong(UnexpectedValue, argument.left(equals));
            return answer(*request);
        } else {
            // In a cluster such as -hv the first letter decides.
            const std::optional<Request> request = requestOf(argument.at(1));
            if (!request)
                return wrong(UnknownOption, QLatin1Char('-') + argument.at(1));
            return answer(*request);
        }
    }
    return std::nullopt;
}

} // namespace quavrel

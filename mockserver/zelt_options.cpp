// zelt's options.
#include "mockserver/zelt_options.h"

#include <cmath>
#include <limits>

namespace {

constexpr int kSourcePort = 27015;
constexpr int kQuake3Port = 27960;
constexpr int kMaxCount = 255;  // the players fields are one byte wide
constexpr double kMaxSeconds = std::numeric_limits<int>::max() / 1000.0;

bool same(const QString& arg, const char* option)
{
    return arg.compare(QLatin1String(option), Qt::CaseInsensitive) == 0;
}

class Reader {
public:
    Reader(const QStringList& args, ZeltOptions& out) : m_args(args), m_out(out) {}

    // The argument after the option at `i`, or nothing (with a problem) when the line ends.
    std::optional<QString> valueAfter(qsizetype i, qsizetype words = 1) const
    {
        if (i + words < m_args.size())
            return m_args.at(i + words);
        m_out.problems << QStringLiteral("%1 needs a value").arg(optionText(i, words));
        return std::nullopt;
    }

    std::optional<int> number(qsizetype i, int low, int high, qsizetype words = 1) const
    {
        const std::optional<QString> text = valueAfter(i, words);
        if (!text)
            return std::nullopt;
        bool ok = false;
        const int value = text->toInt(&ok);
        if (ok && value >= low && value <= high)
            return value;
        m_out.problems << QStringLiteral("%1 %2: not a number from %3 to %4").arg(optionText(i, words), *text).arg(low).arg(high);
        return std::nullopt;
    }

    std::optional<int> milliseconds(qsizetype i) const
    {
        const std::optional<QString> text = valueAfter(i);
        if (!text)
            return std::nullopt;
        bool ok = false;
        const double seconds = text->toDouble(&ok);
        if (ok && std::isfinite(seconds) && seconds >= 0 && seconds <= kMaxSeconds)
            return static_cast<int>(std::lround(seconds * 1000));
        m_out.problems << QStringLiteral("%1 %2: not a number of seconds").arg(m_args.at(i), *text);
        return std::nullopt;
    }

private:
    QString optionText(qsizetype i, qsizetype words) const { return m_args.mid(i, words).join(QLatin1Char(' ')); }

    const QStringList& m_args;
    ZeltOptions& m_out;
};

template <typename T>
void take(std::optional<T> value, T& into)
{
    if (value)
        into = *value;
}

}  // namespace

ZeltOptions parseZeltOptions(const QStringList& args)
{
    ZeltOptions o;
    const Reader r(args, o);
    std::optional<int> sourcePort;
    std::optional<int> quakePort;
    std::optional<QString> sourceAddress;
    std::optional<QString> quakeAddress;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (same(a, "-game")) {
            take(r.valueAfter(i), o.game);
        } else if (same(a, "-port") || same(a, "+port")) {
            if (const auto port = r.number(i, 1, 65535))
                sourcePort = port;
        } else if (same(a, "+ip")) {
            if (const auto address = r.valueAfter(i))
                sourceAddress = address;
        } else if (same(a, "+set") && i + 1 < args.size() && same(args.at(i + 1), "net_port")) {
            if (const auto port = r.number(i, 1, 65535, 2))
                quakePort = port;
        } else if (same(a, "+set") && i + 1 < args.size() && same(args.at(i + 1), "net_ip")) {
            if (const auto address = r.valueAfter(i, 2))
                quakeAddress = address;
        } else if (same(a, "-players")) {
            take(r.number(i, 0, kMaxCount), o.players);
        } else if (same(a, "-maxplayers") || same(a, "+maxplayers")) {
            take(r.number(i, 0, kMaxCount), o.maxPlayers);
        } else if (same(a, "+map")) {
            take(r.valueAfter(i), o.map);
        } else if (same(a, "-hostname")) {
            take(r.valueAfter(i), o.hostname);
        } else if (same(a, "-password")) {
            o.password = true;
        } else if (same(a, "+sv_password")) {
            if (const auto secret = r.valueAfter(i); secret && !secret->isEmpty())
                o.password = true;
        } else if (same(a, "-freeze-after")) {
            if (const auto ms = r.milliseconds(i))
                o.freezeAfterMs = ms;
        } else if (same(a, "-crash-after")) {
            if (const auto ms = r.milliseconds(i))
                o.crashAfterMs = ms;
        } else if (same(a, "-dialog-after")) {
            if (const auto ms = r.milliseconds(i))
                o.dialogAfterMs = ms;
        }
    }
    if (o.game.compare(QLatin1String("q3"), Qt::CaseInsensitive) == 0)
        o.protocol = StatusProtocol::Quake3;
    // Each game takes its port and address the way that game does, the other way as a fall-back.
    const bool quake = o.protocol == StatusProtocol::Quake3;
    o.port = quake ? quakePort.value_or(sourcePort.value_or(kQuake3Port)) : sourcePort.value_or(kSourcePort);
    if (const auto address = quake ? (quakeAddress ? quakeAddress : sourceAddress) : sourceAddress)
        o.address = *address;
    return o;
}

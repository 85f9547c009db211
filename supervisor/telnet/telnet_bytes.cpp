// Telnet option answers and the text of received bytes.
#include "supervisor/telnet/telnet_bytes.h"

namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kTerminalType = 24;

// BINARY (0) is refused: a client that sends binary must end its lines with a bare CR, and a
// server in binary mode passes CR and LF to the shell as two line ends, so every command would
// be followed by an empty one and a second prompt.
bool agreed(unsigned char option)
{
    return option == kEcho || option == kTerminalType;
}

void answer(QByteArray& out, unsigned char verb, unsigned char option)
{
    out.append(static_cast<char>(kIac));
    out.append(static_cast<char>(verb));
    out.append(static_cast<char>(option));
}

}  // namespace

TelnetInput readTelnetInput(QByteArrayView data)
{
    TelnetInput in;
    const qsizetype n = data.size();
    auto at = [&](qsizetype i) { return static_cast<unsigned char>(data[i]); };
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = at(i);
        if (b == kIac) {
            if (i + 1 >= n)
                break;
            const unsigned char command = at(i + 1);
            if (command == kIac) {
                in.text.append(static_cast<char>(kIac));
                i += 2;
            } else if (command == kSb) {
                if (i + 3 >= n)
                    break;
                if (at(i + 2) == kTerminalType) {
                    in.answers.append(static_cast<char>(kIac));
                    in.answers.append(static_cast<char>(kSb));
                    in.answers.append(static_cast<char>(kTerminalType));
                    in.answers.append('\0');
                    in.answers.append("dumb");
                    in.answers.append(static_cast<char>(kIac));
                    in.answers.append(static_cast<char>(kSe));
                }
                i += 4;
            } else if (command >= kWill) {
                if (i + 2 >= n)
                    break;
                const unsigned char option = at(i + 2);
                if (command == kDo)
                    answer(in.answers, agreed(option) ? kWill : kWont, option);
                else if (command == kWill)
                    answer(in.answers, agreed(option) ? kDo : kDont, option);
                i += 3;
            } else {
                i += 2;
            }
            continue;
        }
        if (b == 0) {
            if (!in.text.isEmpty() && !in.text.endsWith('\r'))
                in.text.chop(1);
        } else if (b == 7) {
            // The bell: no text, and no sound from a supervisor that may have no display.
        } else if (b == 9 || b == 10 || b == 13 || b >= 32) {
            in.text.append(static_cast<char>(b));
        } else {
            in.text.append('^');
            in.text.append(static_cast<char>(b + 64));
        }
        ++i;
    }
    in.consumed = i;
    return in;
}

void appendReceived(QByteArray& buffer, const QByteArray& text)
{
    if (buffer.size() + text.size() > kTelnetBufferMax)
        buffer = buffer.right(kTelnetBufferTail);
    buffer.append(text);
    if (buffer.size() > kTelnetBufferMax)
        buffer = buffer.right(kTelnetBufferMax);
}

// The bytes a telnet server sends: option answers, printable text, the receive buffer's bounds.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

/// What one piece of received bytes amounts to.
struct TelnetInput {
    /// The printable text, to be appended to the receive buffer.
    QByteArray text;
    /// Option answers to send back, in the order the requests came.
    QByteArray answers;
    /// Bytes used; the rest is a command cut off at the end of the piece, to be put before the
    /// next piece (at most 3 bytes).
    qsizetype consumed = 0;
};

/// Reads `data` byte by byte. IAC IAC is a data byte 255; IAC SB <option> <byte> is taken whole
/// and answered with the terminal type "dumb" for option 24; DO and WILL are agreed to for ECHO
/// (1) and TERMINAL-TYPE (24) and refused for every other option; WONT and DONT get no answer.
/// A NUL removes the character before it unless that is a CR; BEL is dropped; other control
/// bytes but TAB, LF and CR are shown as "^" and a letter. Never reads past `data`.
TelnetInput readTelnetInput(QByteArrayView data);

/// Receive buffer bounds: one that would grow past kTelnetBufferMax is first cut to its last kTelnetBufferTail.
inline constexpr qsizetype kTelnetBufferMax = 30000;
inline constexpr qsizetype kTelnetBufferTail = 5000;
/// Appends received text to the buffer within those bounds.
void appendReceived(QByteArray& buffer, const QByteArray& text);

// The supervisor's own leading options, one token at a time.
#pragma once

#include <optional>

#include <QString>

enum class CommandOption { L0, L1, P1, P2, P3, P4, P5, P6, FR, RD, DUMP, UPTK, NOS, NR, SC, SR, SLEEP, Unknown };

struct OptionToken {
    CommandOption option;
    QString token;  // upper-cased, without its blank ("/FR30")
    QString rest;   // what follows the option's name in the token ("30")
    QString written;  // the token as it stood in the line ("/fr30")
};

/// Takes the next option token off the front of `line` (trimmed of leading blanks before and
/// after). Nothing, with `line` trimmed, when the front does not qualify as an option token:
/// the rest is the server command line.
std::optional<OptionToken> takeOption(QString& line);

/// The whole token rest as a number rounded half to even; nothing when it is not a number.
std::optional<double> optionNumber(const QString& rest);

// Numbers as the settings file writes and reads them.
#pragma once

#include <optional>

#include <QString>

/// The leading number of a line: blanks skipped, an optional sign, digits with at most one
/// full stop, an optional exponent, or &H and hexadecimal digits. 0 when there is none.
/// Nothing when the number overflows.
std::optional<double> parseLeadingNumber(const QString& line);

/// Round half to even.
double roundHalfEven(double value);

/// Shortest decimal text, full stop as the decimal mark, no zero before it below 1
/// (0.5 is ".5", -0.5 is "-.5"), no leading blank.
QString numberText(double value);

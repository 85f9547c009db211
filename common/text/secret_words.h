// Passwords on a server's command line, hidden wherever the line is shown.
#pragma once

#include <QString>

/// The text with each password value replaced by "********": the value after an option whose
/// name holds "password" (`+rcon_password x`, `-sv_password x`, `+set g_password x`,
/// `+seta rconpassword x`, and the short `-pw x`, `-pwd x`, `-pass x`) and the value of
/// `name=value` pairs of such names (`?AdminPassword=x`). Only for texts that are or quote a
/// command line: it knows the words of a command line, not those of prose. The command line
/// itself, stored and launched, keeps its values.
QString maskSecrets(const QString& text);

inline const QString kSecretMask = QStringLiteral("********");

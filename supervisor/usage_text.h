// What `tallowick --help` prints.
#pragma once

#include <QString>

QString tallowickUsage();

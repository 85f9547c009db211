// tkcontrol --help.
#pragma once

#include <QString>

QString tkcontrolUsage();

// $VISUAL, else xdg-open.
#pragma once

#include "platform/editor.h"

class DesktopEditor : public Editor {
public:
    bool open(const QString& path) override;
};

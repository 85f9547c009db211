// Questions and error boxes on the desktop.
#pragma once

#include "platform/prompter.h"

class QWidget;

class DialogPrompter : public Prompter {
public:
    explicit DialogPrompter(QWidget* parent = nullptr) : m_parent(parent) {}
    PromptAnswer ask(const QString& title, const QString& text, PromptButtons buttons,
                     PromptIcon icon, PromptAnswer defaultAnswer) override;
    /// Non-modal: supervision never waits for a click on an error box.
    void showErrorBox(const QString& text) override;

private:
    QWidget* m_parent;
};

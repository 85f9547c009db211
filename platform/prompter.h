// Questions and message boxes. The desktop shows them; headless runs log them and take the default.
#pragma once

#include <QString>

enum class PromptButtons { Ok, OkCancel, YesNoCancel };
enum class PromptIcon { Information, Question, Exclamation, Critical };
enum class PromptAnswer { Ok, Cancel, Yes, No };

class Prompter {
public:
    virtual ~Prompter() = default;
    /// Asks and waits for the answer (events keep running meanwhile).
    virtual PromptAnswer ask(const QString& title, const QString& text, PromptButtons buttons,
                             PromptIcon icon, PromptAnswer defaultAnswer) = 0;
    /// Shows the program's standard error box without waiting for it.
    virtual void showErrorBox(const QString& text) = 0;
};

// The prompter of a run without a desktop: every question is logged and takes its default.
#pragma once

#include "platform/prompter.h"

class LogSink;

class LoggingPrompter : public Prompter {
public:
    explicit LoggingPrompter(LogSink& log) : m_log(log) {}
    PromptAnswer ask(const QString& title, const QString& text, PromptButtons buttons,
                     PromptIcon icon, PromptAnswer defaultAnswer) override;
    /// The error report has already logged the text.
    void showErrorBox(const QString&) override {}

private:
    LogSink& m_log;
};

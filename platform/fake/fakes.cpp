// Test doubles.
#include "platform/fake/fakes.h"

#include <QCoreApplication>

void FakeEventWait::runPendingEvents()
{
    QCoreApplication::processEvents();
}

void FakeEventWait::waitWithEvents(int ms)
{
    waits.push_back(ms);
    if (m_clock)
        m_clock->advanceMs(ms);
    if (duringWait)
        duringWait();
}

std::optional<QString> MemoryRegistryStore::readValue(const QString& key, const QString& name)
{
    if (failing)
        return std::nullopt;
    const auto it = values.find(key + QLatin1Char('\\') + name);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

bool MemoryRegistryStore::writeValue(const QString& key, const QString& name, const QVariant& value)
{
    if (failing)
        return false;
    values[key + QLatin1Char('\\') + name] = value.toString();
    return true;
}

bool MemoryRegistryStore::removeValue(const QString& key, const QString& name)
{
    if (failing)
        return false;
    return values.erase(key + QLatin1Char('\\') + name) > 0;
}

bool FakeInstanceLocks::acquire()
{
    if (!m_held) {
        m_held = true;
        ++*m_tally;
    }
    return true;
}

void FakeInstanceLocks::release()
{
    if (m_held) {
        m_held = false;
        --*m_tally;
    }
}

PromptAnswer ScriptedPrompter::ask(const QString& title, const QString& text, PromptButtons buttons,
                                   PromptIcon icon, PromptAnswer defaultAnswer)
{
    questions.push_back({title, text, buttons, icon});
    if (answers.empty())
        return defaultAnswer;
    const PromptAnswer a = answers.front();
    answers.erase(answers.begin());
    return a;
}

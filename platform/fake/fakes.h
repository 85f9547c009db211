// Test doubles for the platform interfaces.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QDateTime>
#include <QStringList>

#include "platform/autorun.h"
#include "platform/clock.h"
#include "platform/editor.h"
#include "platform/error_report.h"
#include "platform/event_wait.h"
#include "platform/instance_locks.h"
#include "platform/log_sink.h"
#include "platform/own_process.h"
#include "platform/prompter.h"
#include "platform/registry_store.h"

class FakeClock : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 12, 24), QTime(9, 5, 7)))
        : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    void set(QDateTime t) { m_now = std::move(t); }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
};

/// Advances the fake clock instead of waiting; records every wait.
class FakeEventWait : public EventWait {
public:
    explicit FakeEventWait(FakeClock* clock = nullptr) : m_clock(clock) {}
    void waitWithEvents(int ms) override;
    void runPendingEvents() override;
    std::vector<int> waits;
    /// Runs during each wait, as a timer or socket event would.
    std::function<void()> duringWait;

private:
    FakeClock* m_clock;
};

class MemoryRegistryStore : public RegistryStore {
public:
    std::optional<QString> readValue(const QString& key, const QString& name) override;
    bool writeValue(const QString& key, const QString& name, const QVariant& value) override;
    bool removeValue(const QString& key, const QString& name) override;
    std::map<QString, QString> values;  // "key\name" -> text
    bool failing = false;
};

/// Several fake instances that count one another through a shared tally.
class FakeInstanceLocks : public InstanceLocks {
public:
    explicit FakeInstanceLocks(std::shared_ptr<int> tally = std::make_shared<int>(0))
        : m_tally(std::move(tally)) {}
    bool acquire() override;
    void release() override;
    int count() override { ++counts; return *m_tally; }
    std::shared_ptr<int> tally() const { return m_tally; }
    int counts = 0;  // count() calls

private:
    std::shared_ptr<int> m_tally;
    bool m_held = false;
};

class FakeOwnProcess : public OwnProcess {
public:
    qint64 pid() const override { return fakePid; }
    bool lowerOwnPriority() override { lowered = true; return true; }
    qint64 fakePid = 4242;
    bool lowered = false;
};

/// Answers questions from a script (the default answer when the script runs out).
class ScriptedPrompter : public Prompter {
public:
    struct Question { QString title; QString text; PromptButtons buttons; PromptIcon icon; };
    PromptAnswer ask(const QString& title, const QString& text, PromptButtons buttons,
                     PromptIcon icon, PromptAnswer defaultAnswer) override;
    void showErrorBox(const QString& text) override { errorBoxes << text; }
    std::vector<Question> questions;
    std::vector<PromptAnswer> answers;
    QStringList errorBoxes;
};

class RecordingLog : public LogSink {
public:
    void append(const QString& entry) override { entries << entry; }
    QStringList entries;
};

class RecordingErrorReport : public ErrorReport {
public:
    void report(const QString& text) override { reports << text; }
    QStringList reports;
};

/// Autostart entries kept in memory: name -> words.
class FakeAutorun : public Autorun {
public:
    int install(const QString& name, const QStringList& words) override
    {
        entries[name] = words;
        return 0;
    }
    void remove(const QString& name) override { entries.erase(name); }
    std::map<QString, QStringList> entries;
};

/// Records the files it was asked to open.
class FakeEditor : public Editor {
public:
    void open(const QString& path, Failed failed) override
    {
        opened << path;
        if (!failure.isEmpty() && failed)
            failed(failure);
    }
    void browse(const QString& url, Failed failed) override
    {
        browsed << url;
        if (!failure.isEmpty() && failed)
            failed(failure);
    }
    QStringList opened;
    QStringList browsed;
    /// When set, every open fails with this text.
    QString failure;
};

// Restart notices by mail: what the supervisor tells the mail notifier after a restart.
#pragma once

struct EngineContext;
struct MailNotice;
class MailNotifier;
class RestartPacer;

class MailLink {
public:
    MailLink(const EngineContext& context, MailNotifier& notifier, const RestartPacer& pacer)
        : m_context(context), m_notifier(notifier), m_pacer(pacer)
    {
    }

    /// After an automatic restart: a notice when a mail server is set.
    void noticeRestart();
    /// Hands a notice over with the restart's own log line.
    void send(const MailNotice& notice);
    /// Start-up: notices that failed before the last close are tried again.
    void takeUpQueue();

    static constexpr const char* kQueueFileName = "mailqueue.txt";

private:
    void fillAccount(MailNotice& notice) const;

    const EngineContext& m_context;
    MailNotifier& m_notifier;
    const RestartPacer& m_pacer;
};

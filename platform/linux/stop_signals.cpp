// Self-pipe for stop signals: nothing happens inside the handler but one write.
#include "platform/linux/stop_signals.h"

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

int g_pipe[2] = {-1, -1};

// Every signal whose default would end the program and that is not a fault of its own (SEGV, BUS,
// ILL, FPE, ABRT, TRAP): ended by default, the server would be orphaned with its PID files.
const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                            SIGSTKFLT, SIGPWR, SIGSYS, SIGIO};
// XFSZ: a write past the file size limit then fails with EFBIG, which the writer reports.
const int kHarmlessSignals[] = {SIGPIPE, SIGUSR1, SIGUSR2, SIGXFSZ};

template <typename F>
void forEachStopSignal(F f)
{
    for (const int sig : kStopSignals)
        f(sig);
    // Real-time signals end the program by default as well; none of them is ours to use.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        f(sig);
}

// Replaces the default action (ending the program) without SIG_IGN, which servers would inherit.
extern "C" void onHarmlessSignal(int) {}

extern "C" void onStopSignal(int sig)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::onReadable);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    forEachStopSignal([&action](int sig) { sigaction(sig, &action, nullptr); });
    // A write to a closed pipe (tallowick | head) is an error to handle, not the end.
    action.sa_handler = onHarmlessSignal;
    for (const int sig : kHarmlessSignals)
        sigaction(sig, &action, nullptr);
}

StopSignals::~StopSignals()
{
    // The harmless ones stay harmless: the last log entries are written after this, and a write
    // past the file size limit must not end the program on its way out.
    forEachStopSignal([](int sig) { signal(sig, SIG_DFL); });
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool StopSignals::hurriesStop(int signalNumber)
{
    return signalNumber == SIGTERM || signalNumber == SIGINT || signalNumber == SIGQUIT;
}

void StopSignals::onReadable()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit stopRequested(byte);
}

// The settings dialog's five pages: their controls, captions and layout.
#include "common/settings_dialog/settings_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/settings/settings_file.h"

namespace {

QLineEdit* numberBox(const char* name, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setMaxLength(12);
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    box->setAlignment(Qt::AlignRight);
    return box;
}

QLineEdit* textBox(const char* name, QWidget* parent, bool secret = false)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    if (secret)
        box->setEchoMode(QLineEdit::Password);
    return box;
}

QCheckBox* checkBox(const char* name, const QString& caption, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// A caption with a box in the middle of it: "Restart delay [  ] Seconds (0 to disable)".
QHBoxLayout* sentence(const QString& before, QWidget* box, const QString& after, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    if (!before.isEmpty())
        row->addWidget(new QLabel(before, parent));
    row->addWidget(box);
    if (!after.isEmpty())
        row->addWidget(new QLabel(after, parent));
    row->addStretch(1);
    return row;
}

// The page holds one titled box, edge to edge.
QGroupBox* titledPage(const QString& title, QWidget* page)
{
    auto* box = new QGroupBox(title, page);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);
    return box;
}

struct PriorityOption {
    const char* name;
    const char* caption;
    int code;
};
constexpr PriorityOption kPriorities[] = {
    {"priorityLow", "Low", 1},
    {"priorityBelowNormal", "Below Normal", 4},
    {"priorityNormal", "Normal", 0},
    {"priorityAboveNormal", "Above Normal", 5},
    {"priorityHigh", "High", 2},
    {"priorityRealtime", "Realtime (Careful)", 3},
};

}  // namespace

void SettingsDialog::buildGeneralPage(QWidget* page)
{
    QGroupBox* box = titledPage(QStringLiteral("General"), page);
    auto* l = new QVBoxLayout(box);
    m_startMinimized = checkBox("startMinimized", QStringLiteral("Start Tallowick minimized"), box);
    auto* minimized = new QHBoxLayout;
    minimized->addWidget(m_startMinimized);
    minimized->addWidget(nextStartNote(box));
    minimized->addStretch(1);
    l->addLayout(minimized);
    m_windowModeButton = new QPushButton(box);
    m_windowModeButton->setObjectName(QStringLiteral("serverWindowMode"));
    m_windowModeButton->setMinimumWidth(
        m_windowModeButton->fontMetrics().horizontalAdvance(QStringLiteral("Minimized")) + 24);
    l->addLayout(sentence(QStringLiteral("Start Server"), m_windowModeButton, QString(), box));
    m_writeLogFile = checkBox("writeLogFile", QStringLiteral("Write Logfile (Tallowick.log)"), box);
    l->addWidget(m_writeLogFile);
    addOverrideNote(l, SettingsFile::WriteLogLine);
    m_frozenCheckOff = checkBox(
        "frozenCheckOff", QStringLiteral("Disable Extra Checking (tick if server is running but keeps restarting)"), box);
    l->addWidget(m_frozenCheckOff);

    m_loopCrashes = numberBox("loopCrashes", box);
    m_loopMinutes = numberBox("loopMinutes", box);
    auto* loop = new QHBoxLayout;
    loop->addWidget(new QLabel(QStringLiteral("Disable restarting after"), box));
    loop->addWidget(m_loopCrashes);
    loop->addWidget(new QLabel(QStringLiteral("crashes in"), box));
    loop->addWidget(m_loopMinutes);
    loop->addWidget(new QLabel(QStringLiteral("Mins (0 to disable)"), box));
    loop->addStretch(1);
    l->addLayout(loop);
    addRangeLine(l, m_loopCrashes);
    addRangeLine(l, m_loopMinutes);

    m_startupDelay = numberBox("startupDelay", box);
    QHBoxLayout* startup = sentence(QStringLiteral("On tallowick startup, wait"), m_startupDelay,
                                    QStringLiteral("seconds before starting server."), box);
    startup->insertWidget(startup->count() - 1, nextStartNote(box));
    l->addLayout(startup);
    addRangeLine(l, m_startupDelay);
    m_restartMinutes = numberBox("restartMinutes", box);
    l->addLayout(sentence(QStringLiteral("Force restart of program every"), m_restartMinutes,
                          QStringLiteral("mins (0 to disable)"), box));
    addRangeLine(l, m_restartMinutes);
    addOverrideNote(l, SettingsFile::RestartMinsLine);
    m_restartDelay = numberBox("restartDelay", box);
    l->addLayout(sentence(QStringLiteral("Restart delay"), m_restartDelay, QStringLiteral("Seconds (0 to disable)"), box));
    addRangeLine(l, m_restartDelay);
    addOverrideNote(l, SettingsFile::RestartDelayLine);
    m_checkInterval = numberBox("checkInterval", box);
    l->addLayout(sentence(QStringLiteral("Check server is running every"), m_checkInterval,
                          QStringLiteral("Seconds  (5 to 60)"), box));
    addRangeLine(l, m_checkInterval);
    l->addStretch(1);
}

void SettingsDialog::buildAffinityPage(QWidget* page)
{
    QGroupBox* box = titledPage(QStringLiteral("Server Priority and CPU Affinity"), page);
    auto* l = new QVBoxLayout(box);
    auto* heading = new QLabel(QStringLiteral("Server Priority"), box);
    heading->setStyleSheet(QStringLiteral("font-weight: bold"));
    l->addWidget(heading);
    m_priorityGroup = new QButtonGroup(box);
    auto* grid = new QGridLayout;
    int i = 0;
    for (const PriorityOption& p : kPriorities) {
        auto* option = new QRadioButton(QString::fromLatin1(p.caption), box);
        option->setObjectName(QLatin1String(p.name));
        m_priorityGroup->addButton(option, p.code);
        grid->addWidget(option, i / 3, i % 3);
        ++i;
    }
    l->addLayout(grid);
    addOverrideNote(l, SettingsFile::PriorityLine);
    m_softStartOff = checkBox("softStartOff",
                              QStringLiteral("Disable Softstart (starts process at low priority then switches to "
                                             "above setting. Used to reduce cpu hogging on startup)"),
                              box);
    m_softStartOff->setStyleSheet(QStringLiteral("QCheckBox { }"));
    l->addWidget(m_softStartOff);

    auto* cpuHeading = new QLabel(QStringLiteral("CPU Affinity"), box);
    cpuHeading->setStyleSheet(QStringLiteral("font-weight: bold"));
    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(cpuHeading);
    headingRow->addWidget(new QLabel(QStringLiteral("- Ensure server is running to set/change."), box));
    headingRow->addStretch(1);
    l->addLayout(headingRow);
    auto* cpus = new QGridLayout;
    cpus->setHorizontalSpacing(2);
    for (int n = 1; n <= kCpus; ++n) {
        auto* cpu = new QCheckBox(box);
        cpu->setObjectName(QStringLiteral("cpu%1").arg(n));
        cpu->setToolTip(QString::number(n));
        const int row = (n - 1) / 10;
        cpus->addWidget(cpu, row, 1 + (n - 1) % 10);
        m_cpuBoxes[static_cast<size_t>(n - 1)] = cpu;
    }
    cpus->addWidget(new QLabel(QStringLiteral("1"), box), 0, 0, Qt::AlignRight);
    cpus->addWidget(new QLabel(QStringLiteral("10"), box), 0, 11);
    cpus->addWidget(new QLabel(QStringLiteral("11"), box), 1, 0, Qt::AlignRight);
    cpus->addWidget(new QLabel(QStringLiteral("20"), box), 1, 11);
    cpus->setColumnStretch(12, 1);
    l->addLayout(cpus);
    m_allCpus = checkBox("allCpus", QStringLiteral("Run on All Cpus"), box);
    l->addWidget(m_allCpus);
    m_affinityOnlyOnStart = checkBox("affinityOnlyOnStart", QString(), box);
    m_affinityOnlyOnStartLabel = new QLabel(QStringLiteral("Start the server on selected CPU then swap to ALL CPU's"), box);
    auto* onlyOnStart = new QHBoxLayout;
    onlyOnStart->addWidget(m_affinityOnlyOnStart);
    onlyOnStart->addWidget(m_affinityOnlyOnStartLabel, 1);
    l->addLayout(onlyOnStart);
    l->addStretch(1);
}

void SettingsDialog::buildLinuxPage(QWidget* page)
{
    QGroupBox* box = titledPage(QStringLiteral("Linux"), page);
    auto* l = new QVBoxLayout(box);
    l->addWidget(note(QStringLiteral("Linux Control (LX: commands) in testing"), box));
    l->addWidget(note(QStringLiteral("Ensure user has access to start the command/server"), box));
    auto* grid = new QGridLayout;
    m_linuxHost = textBox("linuxHost", box);
    m_telnetUser = textBox("telnetUser", box);
    m_telnetPassword = textBox("telnetPassword", box, true);
    grid->addWidget(new QLabel(QStringLiteral("Linux Server IP address (telnet)"), box), 0, 0);
    grid->addWidget(m_linuxHost, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Username"), box), 1, 0);
    grid->addWidget(m_telnetUser, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Password"), box), 2, 0);
    grid->addWidget(m_telnetPassword, 2, 1);
    l->addLayout(grid);
    l->addStretch(1);
}

void SettingsDialog::buildQueryPage(QWidget* page)
{
    QGroupBox* box = titledPage(QStringLiteral("Query checks, Private/public and maxplayer enforcement."), page);
    auto* l = new QVBoxLayout(box);
    m_queryDisabled =
        checkBox("queryDisabled", QStringLiteral("Disable Query checking if no response received when server starts"), box);
    l->addWidget(m_queryDisabled);
    m_allowPublicServers = checkBox("allowPublicServers", QStringLiteral("Allow public servers"), box);
    l->addWidget(m_allowPublicServers);
    m_maxClients = numberBox("maxClients", box);
    l->addLayout(sentence(QStringLiteral("Allow a max of"), m_maxClients, QStringLiteral("clients"), box));
    addRangeLine(l, m_maxClients);
    m_maxQueryFails = numberBox("maxQueryFails", box);
    l->addLayout(sentence(QStringLiteral("Allow"), m_maxQueryFails,
                          QStringLiteral("continuous query fails before restarting server"), box));
    addRangeLine(l, m_maxQueryFails);
    l->addWidget(new QLabel(QStringLiteral("Server will be restarted after:"), box));
    m_startupQueryFailTime = numberBox("startupQueryFailTime", box);
    m_startupQueryFailTime->setReadOnly(true);
    l->addLayout(sentence(QString(), m_startupQueryFailTime,
                          QStringLiteral("Seconds of continuous query failure during startup"), box));
    m_queryFailTime = numberBox("queryFailTime", box);
    m_queryFailTime->setReadOnly(true);
    l->addLayout(sentence(QString(), m_queryFailTime, QStringLiteral("Seconds of continuous query failure."), box));
    l->addWidget(new QLabel(QStringLiteral("or violations in above public/private/max client settings."), box));
    l->addStretch(1);
}

void SettingsDialog::buildEmailPage(QWidget* page)
{
    QGroupBox* box = titledPage(QStringLiteral("Email Settings"), page);
    auto* l = new QVBoxLayout(box);
    auto* grid = new QGridLayout;
    m_smtpServer = textBox("smtpServer", box);
    m_emailAddress = textBox("emailAddress", box);
    grid->addWidget(new QLabel(QStringLiteral("SMTP Server:"), box), 0, 0);
    grid->addWidget(m_smtpServer, 0, 1);
    grid->addWidget(note(QStringLiteral("Leave server field blank to disable email crash/restart notification."), box),
                    1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Send email to:"), box), 2, 0);
    grid->addWidget(m_emailAddress, 2, 1);
    l->addLayout(grid);
    m_emailLog = checkBox("emailLog", QStringLiteral("Also email latest entries from tallowick log with crash notification"),
                          box);
    l->addWidget(m_emailLog);
    m_mailLogin = new QWidget(box);
    auto* login = new QGridLayout(m_mailLogin);
    login->setContentsMargins(0, 0, 0, 0);
    m_emailUser = textBox("emailUser", m_mailLogin);
    m_emailPassword = textBox("emailPassword", m_mailLogin, true);
    login->addWidget(new QLabel(QStringLiteral("If SMTP server requires user/pass:-"), m_mailLogin), 0, 0, 1, 2);
    login->addWidget(new QLabel(QStringLiteral("User Name:"), m_mailLogin), 1, 0);
    login->addWidget(m_emailUser, 1, 1);
    login->addWidget(new QLabel(QStringLiteral("Password:"), m_mailLogin), 2, 0);
    login->addWidget(m_emailPassword, 2, 1);
    l->addWidget(m_mailLogin);
    l->addStretch(1);
}
